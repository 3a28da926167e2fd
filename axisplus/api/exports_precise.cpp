// Exports of the precise-trigger outputs (edges stamped with a time and
// queued in the output device's FIFO), their PWM trains and the direct
// switching of an output, and of the axis position triggers the looping
// program fires.
#include <atomic>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_hints.h"
#include "axisplus/engine/precise_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Callers construct their CLockImpUse first and use the reference within that scope; the pointer
// is loaded anew on each call.
ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

// The trigger exports may take as long as the loop's regeneration.
constexpr double kTrigThreshold_ms = 1000.0;

// Set by the first call with a trigger count of 0: only that one shows
// the hint (a test-and-set, so two first calls cannot both show it).
std::atomic<bool> g_bZeroCountShown{false};

}  // namespace

// Arms the hint again, so a test does not depend on whether an earlier one in the process used it
// up.
void ResetTrigZeroCountHintForTest() { g_bZeroCountShown.store(false); }

// Switch-on times later go to nFallChannel and switch-off times to nRiseChannel, because the
// device learns the level from the channel. An output that is already set up, or an nOutIoID
// outside 0 to 5000, gives a message box and 0; a channel outside 0 to 255 raises a report.
int ZR_Controler_Extend::DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex, int nTimeChannel,
                                                    int nFallChannel, int nRiseChannel, double fSyncTime,
                                                    int nOutIoID) {
    return ZR_Extend_Work::DigitOut_PreciousTrig_Init(nCanID, nChannel, iOutIoIndex, nTimeChannel, nFallChannel,
                                                      nRiseChannel, fSyncTime, nOutIoID);
}

// The edge is stamped with the thread's time plus the delay, in microseconds: at 50 ms with a
// delay of 10 the device gets 60000. An output without the precise set-up ignores the delay. A
// level other than 0 or 1, or a negative or NaN delay, is refused before anything is appended to
// the thread.
void ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms, int bVal) {
    ZR_Extend_Work::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(iThread, nOutIoID, fDelay_ms, bVal);
}

// Delay and level come from two registers, which must differ; the same number for both is refused.
void ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(int iThread, int nOutIoID, int nDelayReg, int nValReg) {
    ZR_Extend_Work::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, nOutIoID, nDelayReg, nValReg);
}

// Inverts the level last scheduled, not the one on the output now: after a switch-on that is still
// pending, it schedules a switch-off.
void ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms) {
    ZR_Extend_Work::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(iThread, nOutIoID, fDelay_ms);
}

// High 4, low 6 and count 3 switch on at t, t + 10 and t + 20 ms, and off 4 ms after each. The
// thread is held while the train is scheduled. A count of 0 schedules nothing; negative values are
// refused.
void ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(int iThread, int nOutIoID, double fHigh_ms,
                                                                  double fLow_ms, int nCount) {
    ZR_Extend_Work::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(iThread, nOutIoID, fHigh_ms, fLow_ms, nCount);
}

// The same train with its times and count taken from registers; a negative register number is
// refused.
void ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(int iThread, int nOutIoID, int nHighReg,
                                                                    int nLowReg, int nCountReg) {
    ZR_Extend_Work::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(iThread, nOutIoID, nHighReg, nLowReg, nCountReg);
}

// The three lists are copied (nOutCount entries each) before the engine
// checks the period, the lengths, the count and every phase.
void ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(int iThread, int nOutCount,
                                                                             double fPeriod_ms, int* pnOutIoID,
                                                                             double* pfStart_ms, double* pfWidth_ms,
                                                                             int nCount) {
    // With period 10, starts 0 and 5 and widths 5, the first output goes off at 5 just as the
    // second goes on, and the second goes off at 10. A start of 6 would end at 11, past the
    // period, and is refused.
    ZR_Extend_Work::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(iThread, nOutCount, fPeriod_ms, pnOutIoID,
                                                                       pfStart_ms, pfWidth_ms, nCount);
}

// Switches without a delay, and calls in quick succession take effect in call order. An output
// number outside 0 to 8192 gives a message box and 0, while a bVal other than 0 or 1 raises a
// report.
int ZR_Controler_Extend::DigitOut_PreciousTrig_SetCurIoOutput(int nOutIoID, int bVal) {
    return ZR_Extend_Work::DigitOut_PreciousTrig_SetCurIoOutput(nOutIoID, bVal);
}

int ZR_Controler_Extend::Axis_Set_Trig_Output(int nAxisID, int nTrig_Mode, double fTrig_FirstPos,
                                              double fTrig_Increment, int nTrig_Count, int nTrig_Target,
                                              int nTrig_Action, double fTrig_Param) {
    // Answered before the engine is touched, so the other arguments go unchecked and triggers set
    // earlier on the axis stay as they are.
    if (nTrig_Count == 0) {
        if (!g_bZeroCountShown.exchange(true))
            ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(
                u"ZR_Controler_Extend::Axis_Set_Trig_Output 触发次数 nTrig_Count=0 没有实际行为 , 请留意");
        return 1;
    }
    // Declared before the scope and so destroyed after it: the measured time includes entering and
    // leaving the scope.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Axis_Set_Trig_Output", kTrigThreshold_ms);
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_Set_Trig_Output");
    return Engine().Set_Axis_Trig_Output(nAxisID, nTrig_Mode, fTrig_FirstPos, fTrig_Increment, nTrig_Count,
                                         nTrig_Target, nTrig_Action, fTrig_Param);
}

int ZR_Controler_Extend::Axis_Clear_Trig(int nAxisID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Axis_Clear_Trig", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_Clear_Trig");
    return Engine().Axis_Clear_Trig(nAxisID);
}

int ZR_Controler_Extend::Axis_Get_Trigged_Count(int nAxisID, int* pnTrigged_Count) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Axis_Get_Trigged_Count", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_Get_Trigged_Count");
    // The engine fills a local, so the caller's variable changes only on a result of 1. The
    // pointer is checked only then too; a failed query returns its result even with a null
    // pointer.
    int count = 0;
    const int result = Engine().Axis_Get_Trigged_Count(nAxisID, count);
    if (result == 1) {
        MY_ASSERT(pnTrigged_Count != nullptr, u"Axis_Get_Trigged_Count: pnTrigged_Count == NULL");
        *pnTrigged_Count = count;
    }
    return result;
}
