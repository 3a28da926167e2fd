// The triggers a curve performs along its path.
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Shows the text and gives false when v is not usable.
bool Usable(double v, const char16_t* text) {
    // Returning before the text is wrapped means a usable value never shows a box.
    if (CurveEdit_IsValidValue(v)) return true;
    CurveEdit_ShowMessageBox(CMyStringW(text));
    return false;
}

// The offset tests every setter runs first.
bool OffsetsUsable(double fPos_Offset, double fTime_Offset) {
    // The && stops at the first failure, so one call shows at most one box: with both offsets
    // unusable only the fPos_Offset text appears.
    return Usable(fPos_Offset, u"fPos_Offset 不是有效的值 .") && Usable(fTime_Offset, u"fTime_Offset 不是有效的值 .");
}

CCurve_Edit::CTrig_Info MakeTrig(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAttr, int nTarget,
                                 int nValue, double fValue) {
    // Fields not assigned below, such as gfSpeed and fTrig_Time, keep what the default constructor
    // gives them; fTrig_Time is filled later by Cal_Trig_Time.
    CCurve_Edit::CTrig_Info t;
    t.nRef_Point = nRef_Cmd;
    t.fPos_Offset = fPos_Offset;
    t.fTime_Offset = fTime_Offset;
    t.nAttr = nAttr;
    t.nTarget = nTarget;
    t.nValue = nValue;
    t.fValue = fValue;
    return t;
}

}  // namespace

int CCurve_Edit::Add_Trig(const CTrig_Info& t) {
    m_gcTrig.Add(t);
    // A new trigger makes earlier planning stale, so a higher state falls back to 1, for example
    // from 3.
    Set_State(1);
    return 1;
}

int CCurve_Edit::Set_Trig_Output(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nIoOut, int nState) {
    if (!OffsetsUsable(fPos_Offset, fTime_Offset)) return 0;
    // Placed after the offset tests, so a refused offset leaves even an executed curve untouched.
    // It has to precede Add_Trig, because after an execution it starts a new curve and drops the
    // triggers held so far.
    Begin_Append();
    // Only the lower bound is tested here. Cal_Trig_Time asserts the upper one against the command
    // count.
    MY_ASSERT(nRef_Cmd >= 0);
    MY_ASSERT(nIoOut >= 0);
    MY_ASSERT(nState == 0 || nState == 1);
    return Add_Trig(MakeTrig(nRef_Cmd, fPos_Offset, fTime_Offset, CTrig_Info::kSetOutput, nIoOut, nState, 0.0));
}

int CCurve_Edit::Set_Trig_Output_Pulse(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nIoOut,
                                       int nState, double fPulse_Time) {
    if (!OffsetsUsable(fPos_Offset, fTime_Offset)) return 0;
    Begin_Append();
    MY_ASSERT(nRef_Cmd >= 0);
    MY_ASSERT(nIoOut >= 0);
    MY_ASSERT(nState == 0 || nState == 1);
    return Add_Trig(
        MakeTrig(nRef_Cmd, fPos_Offset, fTime_Offset, CTrig_Info::kOutputPulse, nIoOut, nState, fPulse_Time));
}

int CCurve_Edit::Set_Trig_Axis_Run(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAxis, double fVel,
                                   double fAcc, double fJerk, double fTarget_Pos, int nInc_Mode) {
    if (!OffsetsUsable(fPos_Offset, fTime_Offset)) return 0;
    if (!Usable(fTarget_Pos, u"fTarget_Pos 不是有效的值 .")) return 0;
    Begin_Append();
    MY_ASSERT(nRef_Cmd >= 0);
    MY_ASSERT(nAxis >= 0);
    // The comparison is also false for NaN, so a NaN speed throws here instead of showing a box as
    // fTarget_Pos does.
    MY_ASSERT(fVel > 0);
    MY_ASSERT(fAcc > 0);
    MY_ASSERT(fJerk > 0);
    MY_ASSERT(nInc_Mode == 0 || nInc_Mode == 1);
    // Mode 1 stores fTarget_Pos as a distance, mode 0 as a position; other modes have already
    // thrown.
    const int attr = nInc_Mode == 1 ? CTrig_Info::kAxisMoveDist : CTrig_Info::kAxisMovePos;
    CTrig_Info t = MakeTrig(nRef_Cmd, fPos_Offset, fTime_Offset, attr, nAxis, -1, fTarget_Pos);
    // Readers find the three limits by index, so the order velocity, acceleration, jerk must stay.
    t.gfSpeed.Add(fVel);
    t.gfSpeed.Add(fAcc);
    t.gfSpeed.Add(fJerk);
    return Add_Trig(t);
}

int CCurve_Edit::Set_Trig_Axis_Stop(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAxis) {
    if (!OffsetsUsable(fPos_Offset, fTime_Offset)) return 0;
    Begin_Append();
    MY_ASSERT(nRef_Cmd >= 0);
    MY_ASSERT(nAxis >= 0);
    // A stop needs just the axis, so nValue gets the filler -1 and fValue 0.0.
    return Add_Trig(MakeTrig(nRef_Cmd, fPos_Offset, fTime_Offset, CTrig_Info::kAxisStop, nAxis, -1, 0.0));
}

int CCurve_Edit::Set_Trig_Reg(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nReg_Thread,
                              int nReg_Index, double fReg_Value) {
    if (!OffsetsUsable(fPos_Offset, fTime_Offset)) return 0;
    Begin_Append();
    MY_ASSERT(nRef_Cmd >= 0);
    // Thread numbers -2 and -1 are accepted besides the ordinary ones; -3 throws.
    MY_ASSERT(nReg_Thread >= -2);
    MY_ASSERT(nReg_Index >= 0);
    // The thread travels in nTarget and the register index in nValue: thread -2, index 40 and
    // value 1.25 become nTarget -2, nValue 40, fValue 1.25.
    return Add_Trig(
        MakeTrig(nRef_Cmd, fPos_Offset, fTime_Offset, CTrig_Info::kSetRegister, nReg_Thread, nReg_Index, fReg_Value));
}

int CCurve_Edit::Set_Trig_Axis_TrackLength(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAxis,
                                           double fTrack_Value) {
    if (!OffsetsUsable(fPos_Offset, fTime_Offset)) return 0;
    Begin_Append();
    MY_ASSERT(nRef_Cmd >= 0);
    MY_ASSERT(nAxis >= 0);
    return Add_Trig(
        MakeTrig(nRef_Cmd, fPos_Offset, fTime_Offset, CTrig_Info::kAxisFollowLength, nAxis, -1, fTrack_Value));
}
