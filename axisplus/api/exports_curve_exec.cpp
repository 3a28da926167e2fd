// Running a built curve and asking about it: the hand-over to the editor's
// queued worker, the finished query, the user mark reached, pause and resume
// of the running curve, the clear of queued work, and the queries of the
// planned curve (length and time positions, axis positions, axis ranges,
// trigger times, the plot window). Every export holds the editor of iCurve
// from the curve table for the call. The planning queries run their body on
// a worker thread (Fork_Anti_Catch); a report raised there leaves the
// caller with the result's initial value (0 or 0.0).
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/curve_work.h"

// ---- execution and run control ----

int ZR_Controler_Extend::Exec_Curve(int iCurve, int nThread_Curve, int nThread_Trig, int bWait) {
    return ZR_Extend_Work::Exec_Curve(iCurve, nThread_Curve, nThread_Trig, bWait);
}

void ZR_Controler_Extend::Curve_Clear_Exec(int iCurve, int nQueue) { ZR_Extend_Work::Curve_Clear_Exec(iCurve, nQueue); }

void ZR_Controler_Extend::Clear_Exec(int iCurve) { ZR_Extend_Work::Clear_Exec(iCurve); }

int ZR_Controler_Extend::Check_Finish(int iCurve) { return ZR_Extend_Work::Check_Finish(iCurve); }

int ZR_Controler_Extend::Get_Current_Mark(int iCurve, int* pnMark) {
    return ZR_Extend_Work::Get_Current_Mark(iCurve, pnMark);
}

int ZR_Controler_Extend::Pause_Interpolation(int iCurve, int iThread, int nIoOut_Count, const int* pgiIoOut,
                                             const int* pgbIoOutState, const double* pfRatio, int bWait) {
    return ZR_Extend_Work::Pause_Interpolation(iCurve, iThread, nIoOut_Count, pgiIoOut, pgbIoOutState, pfRatio, bWait);
}

int ZR_Controler_Extend::Resume_Interpolation(int iCurve, int iThread, int nIoOut_Count, const int* pgiIoOut,
                                              const int* pgbIoOutState, const double* pfRatio) {
    return ZR_Extend_Work::Resume_Interpolation(iCurve, iThread, nIoOut_Count, pgiIoOut, pgbIoOutState, pfRatio);
}

// ---- queries of the planned curve ----

double ZR_Controler_Extend::Curve_Get_LengthPos(int iCurve, int nIndex) {
    return ZR_Extend_Work::Curve_Get_LengthPos(iCurve, nIndex);
}

double ZR_Controler_Extend::Curve_Get_TimePos(int iCurve, int nIndex) {
    return ZR_Extend_Work::Curve_Get_TimePos(iCurve, nIndex);
}

int ZR_Controler_Extend::Curve_Get_Limit(int iCurve, int nStart, int nEnd, int* pAxis_ID, double* pfMax,
                                         double* pfMin) {
    return ZR_Extend_Work::Curve_Get_Limit(iCurve, nStart, nEnd, pAxis_ID, pfMax, pfMin);
}

int ZR_Controler_Extend::Curve_Get_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos) {
    return ZR_Extend_Work::Curve_Get_Axis_Pos(iCurve, nCmd_Index, nEnd_Point, pAxis_ID, pfPos);
}

double ZR_Controler_Extend::Curve_Get_Trig_TimePos(int iCurve, int nRef_Point, double fPos_Offset,
                                                   double fTime_Offset) {
    return ZR_Extend_Work::Curve_Get_Trig_TimePos(iCurve, nRef_Point, fPos_Offset, fTime_Offset);
}

int ZR_Controler_Extend::Curve_DispXY(int iCurve, int nAxis_X, int nAxis_Y, double fVector_Len) {
    return ZR_Extend_Work::Curve_DispXY(iCurve, nAxis_X, nAxis_Y, fVector_Len);
}

int ZR_Controler_Extend::Curve_Append_Wait_Axis_State(int iCurve, int nAxisID, int nState) {
    return ZR_Extend_Work::Curve_Append_Wait_Axis_State(iCurve, nAxisID, nState);
}

int ZR_Controler_Extend::Curve_Set_FreeCurvePoint_Breakout_Count(int nCount) {
    return ZR_Extend_Work::Curve_Set_FreeCurvePoint_Breakout_Count(nCount);
}
