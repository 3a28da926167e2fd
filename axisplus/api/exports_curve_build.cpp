// Building a curve through the flat exports: speed parameters, the start
// point, lines, arcs, space arcs, free curves and waits. Each export works
// on the curve editor of iCurve from the curve table and holds it for the
// call; the caller's arrays are copied into CMyArray before the editor runs,
// so no caller memory is kept. None opens the call scope (the curve editor
// does not use the extension engine).
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/curve_work.h"

// Forwards each curve-building call, with its arguments in the same order, to the function of the
// same name in ZR_Extend_Work and hands that function's int back unchanged. Nothing is checked,
// copied, timed or looked up at this level, so array pointers arrive there exactly as the caller
// gave them. The functions share no state here; what links one call to the next is iCurve, which
// names the curve they all work on. Where there is an nCmdIndex, it is passed on by reference, so
// a value written below lands directly in the caller's variable.
int ZR_Controler_Extend::Curve_Set_Param(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pfVel,
                                         const double* pfAcc, const double* pfJerk, const int* pbCombined) {
    // The ZR_Extend_Work qualifier is essential: unqualified, the name would resolve to this
    // member function and the call would recurse without end.
    return ZR_Extend_Work::Curve_Set_Param(iCurve, nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

int ZR_Controler_Extend::Curve_Set_Section_AxisSpeed(int iCurve, int nAxis_Count, const int* pAxis_ID,
                                                     const double* pfVel, const double* pfAcc, const double* pfJerk,
                                                     const int* pbCombined) {
    return ZR_Extend_Work::Curve_Set_Section_AxisSpeed(iCurve, nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

int ZR_Controler_Extend::Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                         double fLine_Vel, double fEnd_Vel, int nMark, int& nCmdIndex) {
    // nCmdIndex gets no starting value here, so if the call below leaves it alone, the caller
    // still sees what the variable held before.
    return ZR_Extend_Work::Append_Line_Pos(iCurve, nAxis_Count, pAxis_ID, pPos, fLine_Vel, fEnd_Vel, nMark, nCmdIndex);
}

int ZR_Controler_Extend::Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                              double fLine_Vel, double fEnd_Vel, int nMark, int& nCmdIndex) {
    return ZR_Extend_Work::Append_FreeCurve_Pos(iCurve, nAxis_Count, pAxis_ID, pPos, fLine_Vel, fEnd_Vel, nMark,
                                                nCmdIndex);
}

int ZR_Controler_Extend::Append_Arc_Center(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pCenter,
                                           const double* pPos, int nDir, int nRound, double fLine_Vel, double fEnd_Vel,
                                           int nMark, int& nCmdIndex) {
    // pCenter and pPos have the same type, as do nDir and nRound, so swapping either pair would
    // still compile; keep the order equal to the signature.
    return ZR_Extend_Work::Append_Arc_Center(iCurve, nAxis_Count, pAxis_ID, pCenter, pPos, nDir, nRound, fLine_Vel,
                                             fEnd_Vel, nMark, nCmdIndex);
}

int ZR_Controler_Extend::Append_Arc_3Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pMidPos,
                                         const double* pPos, int nFull_Circle, double fLine_Vel, double fEnd_Vel,
                                         int nMark, int& nCmdIndex) {
    // Here the point before pPos is pMidPos, not a centre, and one int, nFull_Circle, stands where
    // the centre form takes nDir and nRound.
    return ZR_Extend_Work::Append_Arc_3Pos(iCurve, nAxis_Count, pAxis_ID, pMidPos, pPos, nFull_Circle, fLine_Vel,
                                           fEnd_Vel, nMark, nCmdIndex);
}

int ZR_Controler_Extend::Append_SpaceArc(int iCurve, int nAxis_Count, const int* pAxisID, int nPointCount,
                                         const double* pPos, const double* pfMax_Vel, double fEnd_Vel, int nMark,
                                         int& nCmdIndex) {
    // Unlike the line and arc calls, the velocity limit is a pointer, pfMax_Vel, while the end
    // velocity stays a single value.
    return ZR_Extend_Work::Append_SpaceArc(iCurve, nAxis_Count, pAxisID, nPointCount, pPos, pfMax_Vel, fEnd_Vel, nMark,
                                           nCmdIndex);
}

int ZR_Controler_Extend::Append_Free_Curve(int iCurve, int nAxis_Count, const int* pAxis_ID, int nPointCount,
                                           const double* pPos, const double* pfMax_Vel, double fEnd_Vel, int nMark,
                                           int& nCmdIndex) {
    return ZR_Extend_Work::Append_Free_Curve(iCurve, nAxis_Count, pAxis_ID, nPointCount, pPos, pfMax_Vel, fEnd_Vel,
                                             nMark, nCmdIndex);
}

int ZR_Controler_Extend::Append_Wait_Time(int iCurve, double fWait_Time, int nMark, int& nCmdIndex) {
    return ZR_Extend_Work::Append_Wait_Time(iCurve, fWait_Time, nMark, nCmdIndex);
}

int ZR_Controler_Extend::Append_Wait_IoIn(int iCurve, int iIoIn, int nState, int nMark, int& nCmdIndex) {
    // iIoIn, nState and nMark are all plain ints, so the compiler cannot catch a changed order.
    return ZR_Extend_Work::Append_Wait_IoIn(iCurve, iIoIn, nState, nMark, nCmdIndex);
}

int ZR_Controler_Extend::Append_Wait_Axis_State(int iCurve, int nAxisID, int nState, int nMark, int& nCmdIndex) {
    return ZR_Extend_Work::Append_Wait_Axis_State(iCurve, nAxisID, nState, nMark, nCmdIndex);
}

// With no output parameter, the returned int is the only channel for both the count and any
// failure.
int ZR_Controler_Extend::Get_Curve_Point_Count(int iCurve) { return ZR_Extend_Work::Get_Curve_Point_Count(iCurve); }
