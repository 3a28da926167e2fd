// The axis self-tests of the extension engine: position triggers on a
// virtual axis that four bound axes follow, set and run pass after pass while
// a non-modal dialog shows how many have fired; slaves bound to a master with
// a delay and soft limits; and moves after the engine's own self-test.
#include <chrono>
#include <thread>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr int kMoveThread = 0;
constexpr int kFirstVirtual = 4;
constexpr int kTrigOut = 0;

// Closes the dialog on every way out of the self-test, a report included.
struct CCloseDlg {
    CParameterActiveInOutDlg& dlg;
    ~CCloseDlg() { dlg.Sync_CloseWindow(0); }
};

// Inputs 0 .. 3 of channel 6 of CAN device 1 and axes 0 .. 3 of the device
// (1000 counts per unit), mapped on the move thread.
void MapInputsAndAxes(CAxisLinkPort& port) {
    for (int k = 0; k < 4; ++k) port.SET_IOIN_MAP(kMoveThread, 1, 6, k, 0, k);
    for (int i = 0; i < 4; ++i) {
        port.SET_AXIS_MAP(kMoveThread, 1, i, i);
        port.SET_AXIS_SCALE(kMoveThread, i, 1000.0);
        port.SET_MAX_VEL(kMoveThread, i, 1000.0);
        port.SET_MAX_ACC(kMoveThread, i, 10000.0);
        port.SET_MAX_JERK(kMoveThread, i, 1000000.0);
    }
    MY_ASSERT(port.WaitForAllInsFinish(kMoveThread) == 1);
}

// Axes 0 .. 3 bound to the virtual axes 4 .. 7, each fed from a register of
// the scan thread.
void BindToVirtualAxes(ZR_VovoziVuzodoverExtend_Client_Internal& e) {
    for (int i = 0; i < 4; ++i) {
        MY_ASSERT(e.Try_Map_Virtual_Axis_2_Buffer(kMoveThread, kFirstVirtual + i, 1000.0, 10000.0, 1000000.0) == 1);
        MY_ASSERT(e.Set_Axis_Bind(i, kFirstVirtual + i, 0, 1) == 1);
    }
}

}  // namespace

void ZR_VovoziVuzodoverExtend_Client_Internal::Test_Axis_Trig(int nMaxPass) {
    CAxisLinkPort& port = AxisLinkPort();
    MapInputsAndAxes(port);
    // Outputs 1 .. 3 of channel 6 of CAN device 1; output 0 there is the
    // precise output the triggers switch.
    for (int k = 1; k < 4; ++k) port.SET_IOOUT_MAP(kMoveThread, 1, 6, k, k);
    MY_ASSERT(DigitOut_PreciousTrig_Init(1, 6, 0, 100, 101, 102, 0.0, kTrigOut) == 1);
    BindToVirtualAxes(*this);
    MY_ASSERT(Update_Loop_Ins(1) == 1);

    int nTrigged = 0;
    int nPass = 0;
    CParameterActiveInOutDlg dlg;
    dlg.AddDataDisp(u"已触发次数", 0, 6, nTrigged, 1, 0, nullptr);
    dlg.AddDataDisp(u"nPass", 0, 6, nPass, 1, 0, nullptr);
    dlg.SetCaptionName(u"Test_Axis_Trig");
    dlg.Async_DoParameterDlg(0, 0, 1.0f, 0, nullptr);
    CCloseDlg closer{dlg};
    while (dlg.BeParameterDlgValidate() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const int axis = kFirstVirtual;
    int nBefore = 0;
    MY_ASSERT(Axis_Get_Trigged_Count(axis, nBefore) == 1);
    // The dialog's thread shows both counts as they change: each written whole.
    for (; nPass < nMaxPass && dlg.Sync_WaitCloseWindow(0) != 1; StoreBoundValue(nPass, nPass + 1)) {
        // On when the axis rises through 0.001, off when it rises through 99.999.
        MY_ASSERT(Set_Axis_Trig_Output(axis, 0, 0.001, 1.0, 1, kTrigOut, 1, 0.0) == 1);
        MY_ASSERT(Set_Axis_Trig_Output(axis, 0, 99.999, 1.0, 1, kTrigOut, 0, 0.0) == 1);
        port.USE_LOCAL_REG(kMoveThread);
        port.SGO(kMoveThread, axis, 100.0);
        port.TILLSTOP(kMoveThread, axis);
        port.SGO(kMoveThread, axis, 0.0);
        port.TILLSTOP(kMoveThread, axis);
        MY_ASSERT(port.WaitForAllInsFinish(kMoveThread) == 1);
        // The worker mirrors the count and the triggers' remaining counts in
        // the same pass: once both have fired there, none is left.
        const int nExpected = nBefore + 2;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int nNow = nBefore;
        while (Axis_Get_Trigged_Count(axis, nNow) == 1 && nNow < nExpected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MY_ASSERT(Get_Axis_Trig_Count(axis) == 0, u"Test_Axis_Trig: a trigger did not fire");
        MY_ASSERT(Axis_Get_Trigged_Count(axis, nNow) == 1);
        StoreBoundValue(nTrigged, nNow);
        nBefore = nNow;
    }
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Test_Axis_Move(double fLastX) {
    General_Test();
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(kMoveThread);
    // A step of 10 from 0: the count avoids summing rounding errors.
    for (int k = 0; 10.0 * k <= fLastX; ++k) {
        const double x = 10.0 * k;
        port.SGO(kMoveThread, 0, x);
        port.TILLTIME(kMoveThread, 200);
        port.SGO(kMoveThread, 1, 400.0);
        port.TILLSTOP(kMoveThread, 0);
        port.TILLSTOP(kMoveThread, 1);
        port.SGO(kMoveThread, 0, x + 0.5);
        port.TILLTIME(kMoveThread, 200);
        port.SGO(kMoveThread, 1, 0.0);
        port.TILLSTOP(kMoveThread, 0);
        port.TILLSTOP(kMoveThread, 1);
    }
    port.WaitForAllInsFinish(kMoveThread);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Test_Axis_Bind_Delay(int nPass) {
    CAxisLinkPort& port = AxisLinkPort();
    MapInputsAndAxes(port);
    // The precise outputs and the delay slot live in the scan thread's
    // registers: the loop is started before they are set up.
    MY_ASSERT(Start_Buffer_Sync(0) == 1);
    MY_ASSERT(DigitOut_PreciousTrig_Init(1, 6, 0, 100, 101, 102, 0.0, 0) == 1);
    MY_ASSERT(DigitOut_PreciousTrig_Init(1, 6, 1, 100, 103, 104, 0.0, 1) == 1);
    MY_ASSERT(Set_Axis_Bind(1, 0, 0, 1) == 1);
    MY_ASSERT(Set_Axis_Bind(2, 0, 0, 1) == 1);
    MY_ASSERT(Set_Axis_Delay(2, 0.0105) == 1);
    MY_ASSERT(Set_Axis_Limit_Pos(1, 0, 0, 1, 40.0) == 1);
    MY_ASSERT(Set_Axis_Limit_Pos(1, 0, 1, 1, 60.0) == 1);
    MY_ASSERT(Update_Loop_Ins(1) == 1);

    for (int pass = 0; pass < nPass; ++pass) {
        MY_ASSERT(Set_Axis_Trig_Output(0, 0, 50.0, 1.0, 1, 0, 1, 0.0) == 1);
        MY_ASSERT(Set_Axis_Trig_Output(0, 1, 50.0, -1.0, 1, 1, 1, 0.0) == 1);
        port.USE_LOCAL_REG(kMoveThread);
        port.SGO(kMoveThread, 0, 100.0);
        port.TILLSTOP(kMoveThread, 0);
        port.SGO(kMoveThread, 0, 10.0);
        port.TILLSTOP(kMoveThread, 0);
        MY_ASSERT(port.WaitForAllInsFinish(kMoveThread) == 1);
        MY_ASSERT(Set_Axis_Delay(2, pass % 2 == 0 ? 0.0 : 0.0105) == 1);
    }
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Test_Axis_Trig_Endurance(int nMaxPass) {
    CAxisLinkPort& port = AxisLinkPort();
    constexpr int kLongThread = 1;
    MapInputsAndAxes(port);
    MY_ASSERT(DigitOut_PreciousTrig_Init(1, 6, 0, 100, 101, 102, 0.0, kTrigOut) == 1);
    BindToVirtualAxes(*this);
    MY_ASSERT(Update_Loop_Ins(1) == 1);
    // The long move runs beside the passes, on a thread of its own.
    port.USE_LOCAL_REG(kLongThread);
    port.SGO(kLongThread, kFirstVirtual + 3, 100000.0);

    const int axis = kFirstVirtual;
    for (int pass = 0; pass < nMaxPass; ++pass) {
        for (double at : {10.0, 20.0, 30.0}) {
            MY_ASSERT(Set_Axis_Trig_Output(axis, 0, at, 1.0, 1, kTrigOut, 1, 0.0) == 1);
            MY_ASSERT(Set_Axis_Trig_Output(axis, 0, at + 3.0, 1.0, 1, kTrigOut, 0, 0.0) == 1);
        }
        port.USE_LOCAL_REG(kMoveThread);
        port.SGO(kMoveThread, axis, 100.0);
        port.TILLSTOP(kMoveThread, axis);
        port.SGO(kMoveThread, axis, 0.0);
        port.TILLSTOP(kMoveThread, axis);
        if (port.WaitForAllInsFinish(kMoveThread) != 1) break;
    }
}
