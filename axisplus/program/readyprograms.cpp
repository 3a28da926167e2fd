// Ready-made programs over single axes: the device kind, the stop by the
// axis's limits and the jog moves.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

constexpr int kDeviceHWRegister = 254;
constexpr tDeviceHW kLastDeviceHW = 12;
constexpr int kJogPauseMs = 200;

// The step, in one section: R0 = the start position (the output position,
// or the end position of the move in progress), R2 = p + fDistance, never
// past the limit in the step's direction and p itself when p is already
// beyond it; the move to R2, and for the held jog its end and the pause.
void EmitJogStep(int iThread, int iAxis, double fDistance, double fLimitPos, bool bFromEndPos) {
    CAxisLinkPort& port = AxisLinkPort();
    CLock_AtomThreadIns section(iThread);
    port.USE_LOCAL_REG(iThread);
    ZR_Controller_Stack s(iThread, 3);
    const int R0 = s[0], R1 = s[1], R2 = s[2];
    if (bFromEndPos) {
        port.GET_AXIS_END_POS(iThread, iAxis, R0);
    } else {
        port.GET_OUTPUT_POS(iThread, iAxis, R0);
    }
    if (fDistance > 0) {
        MAX_R_C(iThread, R0, R1, fLimitPos);
        port.ADD_R_C(iThread, R0, R0, fDistance);
        MIN_R_R(iThread, R0, R1, R2);
    } else {
        MIN_R_C(iThread, R0, R1, fLimitPos);
        port.ADD_R_C(iThread, R0, R0, fDistance);
        MAX_R_R(iThread, R0, R1, R2);
    }
    port.SGO_R(iThread, iAxis, R2);
    if (!bFromEndPos) {
        port.TILLSTOP(iThread, iAxis);
        port.TILLTIME(iThread, kJogPauseMs);
    }
}

}  // namespace

tDeviceHW ReadDeviceHW(int nCanID) {
    unsigned short value = 0;
    int success = 0;
    if (AxisLinkPort().ReadDeviceReg(nCanID, kDeviceHWRegister, &value, sizeof(value), success) != 1 ||
        success != 1)
        return kDeviceHWUnreadable;
    CString text;
    text.Format(u"ReadDeviceHW: device %d reports the unknown kind %d", nCanID, static_cast<int>(value));
    MY_ASSERT(value != 0 && value <= kLastDeviceHW, text);
    return value;
}

void STOP_AXIS_BY_LIMITS(int iThread, int iAxis) {
    CLock_AtomThreadIns section(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    ZR_Controller_Stack s(iThread);
    const int R0 = s;
    // Jump distances count from the jump itself: 8 and 6 skip to the end, 3
    // to the trapezoid stop.
    port.GET_MAX_VEL(iThread, iAxis, R0);
    port.CONDITION_JMP(iThread, R0, 0, 8);
    port.GET_MAX_ACC(iThread, iAxis, R0);
    port.CONDITION_JMP(iThread, R0, 0, 6);
    port.GET_MAX_JERK(iThread, iAxis, R0);
    port.CONDITION_JMP(iThread, R0, 0, 3);
    port.STOP_S(iThread, iAxis);
    port.JMP(iThread, 2);
    port.STOP_T(iThread, iAxis);
}

void JOG_GO(int iThread, int iAxis, double fDistance, double fLimitPos) {
    if (fDistance != 0) EmitJogStep(iThread, iAxis, fDistance, fLimitPos, false);  // a NaN step as well
    // Outside the section: the axis runs on towards the limit until a stop.
    AxisLinkPort().SGO(iThread, iAxis, fLimitPos);
}

void JOG_STEP(int iThread, int iAxis, double fDistance, double fLimitPos) {
    if (fDistance != 0) EmitJogStep(iThread, iAxis, fDistance, fLimitPos, true);
}

int JOG_STOP(int iThread, int iAxis) {
    int thread = iThread, axis = iAxis;
    return ZR_Controler_Extend::General_Stop(1, &thread, 1, &axis, 0, nullptr, nullptr);
}

}  // namespace ZR_Controller_Extend_Cmd
