// Triggers along a curve through the flat exports. The plain forms name the
// reference command; the Cur forms refer to the last command appended so
// far: from its end (bRef_End 1: reference n - 1, the position offset
// negated, so a positive offset lies before the end) or from its start (any
// other value: reference n - 2, the offset unchanged).
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/curve_work.h"

// Adds no check, curve lookup or timing scope of its own: the arguments go on unchanged and the
// worker's result is the caller's result.
int ZR_Controler_Extend::Curve_Set_Trig_Output(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                               int nOutIoID, int bVal) {
    // The ZR_Extend_Work qualifier is essential: an unqualified call would find this function
    // itself and recurse without end.
    return ZR_Extend_Work::Curve_Set_Trig_Output(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nOutIoID, bVal);
}

// The reference is relative to the commands present at the time of the call, so call it after the
// append it belongs to and before the next one. With five commands and fPos_Offset 3, bRef_End 1
// gives reference 4 and offset -3, while 0 gives reference 3 and offset 3.
int ZR_Controler_Extend::Curve_Set_Cur_Trig_Output(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                                   int nOutIoID, int bVal) {
    // bRef_End and the offset pass through raw because the worker does the conversion; negating
    // the offset here too would cancel it.
    return ZR_Extend_Work::Curve_Set_Cur_Trig_Output(iCurve, bRef_End, fPos_Offset, fTime_Offset, nOutIoID, bVal);
}

int ZR_Controler_Extend::Curve_Set_Trig_Output_Pulse(int iCurve, int nRef_Point, double fPos_Offset,
                                                     double fTime_Offset, int nOutIoID, int bVal, double fWidth_s) {
    return ZR_Extend_Work::Curve_Set_Trig_Output_Pulse(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nOutIoID, bVal,
                                                       fWidth_s);
}

// Its third parameter is an int just as in the plain form, so a command index passed here by
// mistake still compiles and is read as bRef_End.
int ZR_Controler_Extend::Curve_Set_Cur_Trig_Output_Pulse(int iCurve, int bRef_End, double fPos_Offset,
                                                         double fTime_Offset, int nOutIoID, int bVal, double fWidth_s) {
    return ZR_Extend_Work::Curve_Set_Cur_Trig_Output_Pulse(iCurve, bRef_End, fPos_Offset, fTime_Offset, nOutIoID, bVal,
                                                           fWidth_s);
}

// Four doubles follow nAxisID, so the compiler cannot catch a swap; keep the order velocity,
// acceleration, jerk, target.
int ZR_Controler_Extend::Set_Trig_Axis_Run(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                           int nAxisID, double fVel, double fAcc, double fJerk, double fTarget_Pos,
                                           int bIncrease) {
    return ZR_Extend_Work::Set_Trig_Axis_Run(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nAxisID, fVel, fAcc, fJerk,
                                             fTarget_Pos, bIncrease);
}

// Only the value 1 selects the end; a bRef_End of 2 or -1 counts as the start.
int ZR_Controler_Extend::Set_Cur_Trig_Axis_Run(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                               int nAxisID, double fVel, double fAcc, double fJerk, double fTarget_Pos,
                                               int bIncrease) {
    return ZR_Extend_Work::Set_Cur_Trig_Axis_Run(iCurve, bRef_End, fPos_Offset, fTime_Offset, nAxisID, fVel, fAcc,
                                                 fJerk, fTarget_Pos, bIncrease);
}

int ZR_Controler_Extend::Set_Trig_Axis_Stop(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                            int nAxisID) {
    return ZR_Extend_Work::Set_Trig_Axis_Stop(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nAxisID);
}

// Only the position offset changes sign with bRef_End 1; the time offset keeps the sign the caller
// gave.
int ZR_Controler_Extend::Set_Cur_Trig_Axis_Stop(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                                int nAxisID) {
    return ZR_Extend_Work::Set_Cur_Trig_Axis_Stop(iCurve, bRef_End, fPos_Offset, fTime_Offset, nAxisID);
}

// Thread comes before register, both plain ints, so a swapped pair would compile unnoticed.
int ZR_Controler_Extend::Set_Trig_SetReg(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                         int nTargetThreadID, int nTargetRegID, double fVal) {
    return ZR_Extend_Work::Set_Trig_SetReg(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nTargetThreadID, nTargetRegID,
                                           fVal);
}

// With a single command on the curve, the start form works out to reference -1, as n - 2 needs two
// commands to reach index 0.
int ZR_Controler_Extend::Set_Cur_Trig_SetReg(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                             int nTargetThreadID, int nTargetRegID, double fVal) {
    return ZR_Extend_Work::Set_Cur_Trig_SetReg(iCurve, bRef_End, fPos_Offset, fTime_Offset, nTargetThreadID,
                                               nTargetRegID, fVal);
}

// There is no Cur form beside this one, so the caller works out the reference: for 3 before the
// end of the last of five commands, pass nRef_Point 4 and fPos_Offset -3.
int ZR_Controler_Extend::Curve_Set_Trig_Axis_TrackLength(int iCurve, int nRef_Point, double fPos_Offset,
                                                         double fTime_Offset, int nAxisID, double fTarget_Var) {
    return ZR_Extend_Work::Curve_Set_Trig_Axis_TrackLength(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nAxisID,
                                                           fTarget_Var);
}
