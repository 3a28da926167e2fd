// The disconnect action of the looping program: what the controller does by
// itself once the PC client's connection is lost. Register 3 of the loop's
// thread holds the state: 0 watching the connection, 2 paused and waiting for
// the listed axes to stand, 4 stopped and waiting for the client to return.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {
constexpr int kDisconnectStateReg = 3;
}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::DisConnectEvent_Pause_Ins(int iThread, const CMyArray<int>& axes,
                                                                       const CMyArray<int>& outputs,
                                                                       const CMyArray<int>& levels) {
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread);
    const int r = s[0];
    port.USE_LOCAL_REG(iThread);
    int count = 1;
    for (int i = 0; i < axes.GetSize(); ++i) {
        const int a = axes[i];
        // An unmapped axis is skipped: AXIS_PAUSE on it is a controller
        // error that would stop the loop just when the action is needed.
        port.CHECK_BE_AXIS_MAP(iThread, a, r);
        port.CONDITION_NEG_JMP(iThread, r, 1.0, 11);
        count += 2;
        // The pause of the pause service, after the map check: that service
        // pauses without asking and would stop the loop on an unmapped axis.
        count += General_AxisPause_Ins(iThread, a, r);
    }
    DisConnectEvent_Outputs(iThread, outputs, levels);
    return count;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::DisConnectEvent_Outputs(int iThread, const CMyArray<int>& outputs,
                                                                      const CMyArray<int>& levels) {
    General_Outputs(iThread, outputs, levels);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_DisConnectEvent(int iThread) {
    tStop_Var stop;
    {
        CEngineReadLock read(m_csEngine);
        stop = m_cConfig.cStopVar;
    }
    CAxisLinkPort& port = AxisLinkPort();
    if (stop.gnThread.GetSize() == 0 && stop.gnAxis.GetSize() == 0 && stop.gnOutput.GetSize() == 0 &&
        stop.gnOutLevel.GetSize() == 0) {
        port.SET_REG_VAL(iThread, kDisconnectStateReg, 0.0);
        Sign_Thread_Ins(iThread, 1);
        return;
    }
    // Checked before anything is emitted: a report halfway would leave half a section.
    MY_ASSERT(stop.gnOutput.GetSize() == stop.gnOutLevel.GetSize(),
              u"UpdateLoop_DisConnectEvent: the output and state lists differ in length");
    for (int i = 0; i < stop.gnOutput.GetSize(); ++i)
        MY_ASSERT(stop.gnOutput[i] >= 0 && (stop.gnOutLevel[i] == 0 || stop.gnOutLevel[i] == 1),
                  u"UpdateLoop_DisConnectEvent: an output below 0 or a state other than 0 and 1");

    ZR_Controller_Stack s(iThread);
    const int c = s[0], r = s[1];
    int count = 0;
    ZR_Controller_Jmp state;
    count += state.IF_EQUAL(iThread, kDisconnectStateReg, 0.0);
    {
        port.CHECK_BE_CONNECT_CLIENT(iThread, c);
        ++count;
        ZR_Controller_Jmp lost;
        count += lost.IF_EQUAL(iThread, c, 0.0);
        count += DisConnectEvent_Pause_Ins(iThread, stop.gnAxis, stop.gnOutput, stop.gnOutLevel);
        port.SET_REG_VAL(iThread, kDisconnectStateReg, 2.0);
        ++count;
        count += lost.END_IF();
    }
    count += state.ELSE_IF_EQUAL(kDisconnectStateReg, 2.0);
    {
        port.SET_REG_VAL(iThread, c, 0.0);
        ++count;
        for (int i = 0; i < stop.gnAxis.GetSize(); ++i) {
            // An unmapped axis stands (and may not be asked: a controller error).
            port.CHECK_BE_AXIS_MAP(iThread, stop.gnAxis[i], r);
            port.CONDITION_NEG_JMP(iThread, r, 1.0, 3);
            port.CHECK_BE_AXIS_PHYSICS_RUN(iThread, stop.gnAxis[i], r);
            port.ADD_R_R(iThread, c, r, c);
            count += 4;
        }
        ZR_Controller_Jmp resting;
        count += resting.IF_EQUAL(iThread, c, 0.0);
        for (int i = 0; i < stop.gnThread.GetSize(); ++i) {
            // The loop's own thread is never cleared: that would end the
            // loop, and with it every safety function and this very action.
            if (stop.gnThread[i] == iThread) continue;
            port.CLEAR_THREAD_INS(iThread, stop.gnThread[i]);
            ++count;
        }
        DisConnectEvent_Outputs(iThread, stop.gnOutput, stop.gnOutLevel);
        port.SET_REG_VAL(iThread, kDisconnectStateReg, 4.0);
        ++count;
        count += resting.END_IF();
    }
    count += state.ELSE_IF_EQUAL(kDisconnectStateReg, 4.0);
    {
        port.CHECK_BE_CONNECT_CLIENT(iThread, c);
        ++count;
        ZR_Controller_Jmp back;
        count += back.IF_EQUAL(iThread, c, 1.0);
        port.SET_REG_VAL(iThread, kDisconnectStateReg, 0.0);
        ++count;
        count += back.END_IF();
    }
    count += state.END_IF();
    Sign_Thread_Ins(iThread, count);
}
