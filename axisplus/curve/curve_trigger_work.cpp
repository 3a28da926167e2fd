// Triggers along a curve through the flat exports. The plain forms name the
// reference command; the Cur forms refer to the last command appended so
// far: from its end (bRef_End 1: reference n - 1, the position offset
// negated, so a positive offset lies before the end) or from its start (any
// other value: reference n - 2, the offset unchanged).
#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/frame/calinterfacetime.h"

namespace {

// Starts a new curve when the last one was handed to execution, then
// places the Cur form's reference; 0 (with its box) when the curve has too
// few commands.
int Cur_Reference(CCurveTable_Object& curve, int bRef_End, int& nRef_Point, double& fPos_Offset) {
    // Must run before the count is read. After an execution it empties the curve, so n is 0 and
    // the call is refused, instead of n counting commands that the setter's own Begin_Append would
    // then remove. The new curve stays started even when 0 is returned.
    curve.Begin_Append();
    const int n = curve.Get_Cmd_Count();
    // Exactly 1 selects the end; values such as 2 or -1 fall through to the start form.
    if (bRef_End == 1) {
        if (n < 1) {
            CurveEdit_ShowMessageBox(CMyStringW(u"当前点数量不足 1 , 不存在当前曲线 ."));
            return 0;
        }
        // With three commands and an offset of 2.0 this gives reference 2 and offset -2.0.
        // Planning adds the offset to the line position of the reference's end, so the trigger
        // lies 2.0 before the end of the last command.
        nRef_Point = n - 1;
        fPos_Offset = -fPos_Offset;
        return 1;
    }
    // The start of the last command is expressed as the end of the one before it, so a single
    // command is not enough here.
    if (n < 2) {
        CurveEdit_ShowMessageBox(CMyStringW(u"当前点数量不足 2 , 不存在当前曲线 ."));
        return 0;
    }
    // With three commands and an offset of 2.0 the reference is 1 and the trigger lies 2.0 past
    // the end of command 1, which is 2.0 into command 2.
    nRef_Point = n - 2;
    return 1;
}

}  // namespace

int ZR_Extend_Work::Curve_Set_Trig_Output(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                          int nOutIoID, int bVal) {
    // This local lives until the return, so its span covers the curve lookup, the setter and any
    // box shown on the way. It is declared first for that reason.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Trig_Output", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // The setter's result is passed on: 1 when the trigger was added, 0 when an offset was not
    // usable. An assert that throws is not caught here.
    return curve->Set_Trig_Output(nRef_Point, fPos_Offset, fTime_Offset, nOutIoID, bVal);
}

int ZR_Extend_Work::Curve_Set_Cur_Trig_Output(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                              int nOutIoID, int bVal) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Cur_Trig_Output", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // Cur_Reference replaces -1 on success. Should it ever reach the setter, the assert on
    // nRef_Cmd would reject it.
    int nRef = -1;
    // fPos_Offset is this function's own copy, so the sign change made through the reference does
    // not reach the caller. On failure the box has already been shown and the setter is not
    // called.
    if (!Cur_Reference(*curve, bRef_End, nRef, fPos_Offset)) return 0;
    return curve->Set_Trig_Output(nRef, fPos_Offset, fTime_Offset, nOutIoID, bVal);
}

int ZR_Extend_Work::Curve_Set_Trig_Output_Pulse(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                                int nOutIoID, int bVal, double fWidth_s) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Trig_Output_Pulse", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // fWidth_s arrives as fPulse_Time and ends in the trigger's fValue.
    return curve->Set_Trig_Output_Pulse(nRef_Point, fPos_Offset, fTime_Offset, nOutIoID, bVal, fWidth_s);
}

int ZR_Extend_Work::Curve_Set_Cur_Trig_Output_Pulse(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                                    int nOutIoID, int bVal, double fWidth_s) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Cur_Trig_Output_Pulse", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    int nRef = -1;
    // The reference is settled before any value is tested, so on a curve that is too short an
    // unusable offset is not reported; the box is about the command count.
    if (!Cur_Reference(*curve, bRef_End, nRef, fPos_Offset)) return 0;
    return curve->Set_Trig_Output_Pulse(nRef, fPos_Offset, fTime_Offset, nOutIoID, bVal, fWidth_s);
}

int ZR_Extend_Work::Set_Trig_Axis_Run(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nAxisID,
                                      double fVel, double fAcc, double fJerk, double fTarget_Pos, int bIncrease) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Trig_Axis_Run", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // bIncrease becomes nInc_Mode: 1 makes fTarget_Pos a distance, 0 a position, and other values
    // throw.
    return curve->Set_Trig_Axis_Run(nRef_Point, fPos_Offset, fTime_Offset, nAxisID, fVel, fAcc, fJerk, fTarget_Pos,
                                    bIncrease);
}

int ZR_Extend_Work::Set_Cur_Trig_Axis_Run(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                          int nAxisID, double fVel, double fAcc, double fJerk, double fTarget_Pos,
                                          int bIncrease) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Cur_Trig_Axis_Run", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    int nRef = -1;
    if (!Cur_Reference(*curve, bRef_End, nRef, fPos_Offset)) return 0;
    // nRef and the possibly negated fPos_Offset belong together. Passing the caller's original
    // sign with reference n - 1 would put the trigger beyond the end of the last command.
    return curve->Set_Trig_Axis_Run(nRef, fPos_Offset, fTime_Offset, nAxisID, fVel, fAcc, fJerk, fTarget_Pos,
                                    bIncrease);
}

int ZR_Extend_Work::Set_Trig_Axis_Stop(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                       int nAxisID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Trig_Axis_Stop", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Trig_Axis_Stop(nRef_Point, fPos_Offset, fTime_Offset, nAxisID);
}

int ZR_Extend_Work::Set_Cur_Trig_Axis_Stop(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                           int nAxisID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Cur_Trig_Axis_Stop", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    int nRef = -1;
    if (!Cur_Reference(*curve, bRef_End, nRef, fPos_Offset)) return 0;
    return curve->Set_Trig_Axis_Stop(nRef, fPos_Offset, fTime_Offset, nAxisID);
}

int ZR_Extend_Work::Set_Trig_SetReg(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                    int nTargetThreadID, int nTargetRegID, double fVal) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Trig_SetReg", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // The setter accepts thread numbers from -2 upward and register indexes from 0; anything lower
    // throws.
    return curve->Set_Trig_Reg(nRef_Point, fPos_Offset, fTime_Offset, nTargetThreadID, nTargetRegID, fVal);
}

int ZR_Extend_Work::Set_Cur_Trig_SetReg(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                        int nTargetThreadID, int nTargetRegID, double fVal) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Cur_Trig_SetReg", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    int nRef = -1;
    // Register triggers follow the same placement rule, so one written at the same bRef_End and
    // offsets as an output refers to the same point of the path.
    if (!Cur_Reference(*curve, bRef_End, nRef, fPos_Offset)) return 0;
    return curve->Set_Trig_Reg(nRef, fPos_Offset, fTime_Offset, nTargetThreadID, nTargetRegID, fVal);
}

int ZR_Extend_Work::Curve_Set_Trig_Axis_TrackLength(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                                    int nAxisID, double fTarget_Var) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Trig_Axis_TrackLength", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // fTarget_Var is stored in fValue of a kAxisFollowLength trigger, with nAxisID as its target.
    return curve->Set_Trig_Axis_TrackLength(nRef_Point, fPos_Offset, fTime_Offset, nAxisID, fTarget_Var);
}
