// Building a curve through the flat exports: speed parameters, the start
// point, lines, arcs, space arcs, free curves and waits. Each export works
// on the curve editor of iCurve from the curve table and holds it for the
// call; the caller's arrays are copied into CMyArray before the editor runs,
// so no caller memory is kept. None opens the call scope (the curve editor
// does not use the extension engine).
#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"

namespace {

// Reads n elements from p, so the caller's array must hold at least that many; the exports test
// for missing arrays before they copy.
template <class T>
CMyArray<T> Copy(const T* p, int n) {
    CMyArray<T> a;
    a.SetData(p, n);
    return a;
}

// nRows rows of nCols doubles, row after row.
CMyArray<CMyArray<double>> CopyRows(const double* p, int nRows, int nCols) {
    CMyArray<CMyArray<double>> rows;
    // A count of zero or less gives an empty list and the loop below does not run, so p is not
    // read.
    rows.SetArraySize(nRows > 0 ? nRows : 0);
    // Row r begins at r * nCols: with 3 columns, row 2 begins at element 6. The cast comes before
    // the multiplication so that the product is not formed in int, where large lists could
    // overflow.
    for (int r = 0; r < nRows; ++r) rows[r] = Copy(p + static_cast<ptrdiff_t>(r) * nCols, nCols);
    return rows;
}

// The report with an empty text for an axis count below 1 or a missing array.
void RequireAxesAndArrays(int nAxis_Count, const void* a, const void* b, const void* c) {
    // Has to run before the arrays are copied, as the copy reads through the pointers. An export
    // with only two arrays passes one of them twice.
    MY_ASSERT(nAxis_Count >= 1);
    MY_ASSERT(a != nullptr);
    MY_ASSERT(b != nullptr);
    MY_ASSERT(c != nullptr);
}

}  // namespace

// `timing` is declared before `curve`, so it is destroyed after it: the curve is let go first on
// return. The other exports use the same order.
int ZR_Extend_Work::Curve_Set_Param(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pfVel,
                                    const double* pfAcc, const double* pfJerk, const int* pbCombined) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Param", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Curve_Param(iCurve, 0, nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

// These parameters are not for the whole curve. They wait in the editor until the next move
// command is stored, which takes them and leaves none for the one after.
int ZR_Extend_Work::Curve_Set_Section_AxisSpeed(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pfVel,
                                                const double* pfAcc, const double* pfJerk, const int* pbCombined) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Section_AxisSpeed", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_SectionCurve_Param(nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

int ZR_Extend_Work::Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                    double fLine_Vel, double fEnd_Vel, int nMark, int& nCmdIndex) {
    const char* const kName = "ZR_Controler_Extend::Append_Line_Pos";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Line_Pos", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // These checks stand before the copies below, which read nAxis_Count elements from both
    // arrays.
    CCheckUserVar::Check(kName, "nAxis_Count", nAxis_Count, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "pAxis_ID", pAxis_ID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pPos", pPos, ArgRulePresent(), 1);
    return curve->Append_Line_Pos(Copy(pAxis_ID, nAxis_Count), Copy(pPos, nAxis_Count), fLine_Vel, fEnd_Vel, nMark,
                                  nCmdIndex);
}

int ZR_Extend_Work::Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                         double fLine_Vel, double fEnd_Vel, int nMark, int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_FreeCurve_Pos", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // There are only two arrays here, so pPos fills the third place as well.
    RequireAxesAndArrays(nAxis_Count, pAxis_ID, pPos, pPos);
    return curve->Append_FreeCurve_Pos(Copy(pAxis_ID, nAxis_Count), Copy(pPos, nAxis_Count), fLine_Vel, fEnd_Vel, nMark,
                                       nCmdIndex);
}

// pCenter holds two values, one for each of the first two axes, whatever nAxis_Count is; pPos
// holds one value for each axis.
int ZR_Extend_Work::Append_Arc_Center(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pCenter,
                                      const double* pPos, int nDir, int nRound, double fLine_Vel, double fEnd_Vel,
                                      int nMark, int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Arc_Center", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    RequireAxesAndArrays(nAxis_Count, pAxis_ID, pCenter, pPos);
    return curve->Append_Arc_Center(Copy(pAxis_ID, nAxis_Count), Copy(pCenter, 2), Copy(pPos, nAxis_Count), nDir,
                                    nRound, fLine_Vel, fEnd_Vel, nMark, nCmdIndex);
}

int ZR_Extend_Work::Append_Arc_3Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pMidPos,
                                    const double* pPos, int nFull_Circle, double fLine_Vel, double fEnd_Vel, int nMark,
                                    int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Arc_3Pos", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    RequireAxesAndArrays(nAxis_Count, pAxis_ID, pMidPos, pPos);
    // The editor tests only for nFull_Circle > 0 and stores the number as it is, so a negative one
    // is refused here. The editor has not run yet, and nCmdIndex keeps its value.
    if (nFull_Circle < 0) {
        CMyStringW text;
        text.Format(u"ZR_Controler_Extend::Append_Arc_3Pos(nFull_Circle) 应该不小于 0 , 当前值 %d", nFull_Circle);
        CurveEdit_ShowMessageBox(text);
        return 0;
    }
    // The editor takes the end point by non-const reference, which a temporary cannot bind to,
    // hence the named copy.
    CMyArray<double> end = Copy(pPos, nAxis_Count);
    return curve->Append_Arc_3Pos(Copy(pAxis_ID, nAxis_Count), Copy(pMidPos, 2), end, nFull_Circle, fLine_Vel, fEnd_Vel,
                                  nMark, nCmdIndex);
}

// Here the arguments are examined before the curve is fetched, so a missing array returns 0
// without looking up iCurve.
int ZR_Extend_Work::Append_SpaceArc(int iCurve, int nAxis_Count, const int* pAxisID, int nPointCount,
                                    const double* pPos, const double* pfMax_Vel, double fEnd_Vel, int nMark,
                                    int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_SpaceArc", g_fInterfaceTimeThreshold);
    MY_ASSERT(nAxis_Count >= 1);
    // Only the first missing array is named: with pAxisID and pPos both null the text is that of
    // pAxisID.
    const WCHAR* missing = pAxisID == nullptr     ? u"0 == pAxisID"
                           : pPos == nullptr      ? u"0 == pPos"
                           : pfMax_Vel == nullptr ? u"0 == pfMax_Vel"
                                                  : nullptr;
    if (missing != nullptr) {
        CurveEdit_ShowMessageBox(CMyStringW(missing));
        return 0;
    }
    auto curve = Get_Curve_Object(iCurve);
    // A point count of zero or less is passed on as empty lists. The editor makes a command of
    // that which stays where the curve stands, provided the previous command has every axis. The
    // arrays must be present even then, because they are tested above whatever the count.
    return curve->Append_SpaceArc_Pos(Copy(pAxisID, nAxis_Count), CopyRows(pPos, nPointCount, nAxis_Count),
                                      Copy(pfMax_Vel, nPointCount > 0 ? nPointCount : 0), fEnd_Vel, nMark, nCmdIndex);
}

// The argument checks run before the timing object exists, so their duration is not part of the
// measured call.
int ZR_Extend_Work::Append_Free_Curve(int iCurve, int nAxis_Count, const int* pAxis_ID, int nPointCount,
                                      const double* pPos, const double* pfMax_Vel, double fEnd_Vel, int nMark,
                                      int& nCmdIndex) {
    const char* const kName = "ZR_Controler_Extend::Append_Free_Curve";
    CCheckUserVar::Check(kName, "nAxis_Count", nAxis_Count, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "pAxis_ID", pAxis_ID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pPos", pPos, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfMax_Vel", pfMax_Vel, ArgRulePresent(), 1);
    // The point count goes through the same rule as the axis count, whereas Append_SpaceArc turns
    // a count below 1 into empty lists.
    CCheckUserVar::Check(kName, "nPointCount", nPointCount, ArgRuleCount(), 1);
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Free_Curve", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // pPos is read as nPointCount rows of nAxis_Count values, so 3 points on 2 axes take 6
    // doubles, and pfMax_Vel supplies one speed for each point.
    return curve->Append_Free_Curve(Copy(pAxis_ID, nAxis_Count), CopyRows(pPos, nPointCount, nAxis_Count),
                                    Copy(pfMax_Vel, nPointCount), fEnd_Vel, nMark, nCmdIndex);
}

int ZR_Extend_Work::Append_Wait_Time(int iCurve, double fWait_Time, int nMark, int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Wait_Time", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // The wait for a time reports no index: the caller's stays as it was.
    int nUnused = -1;
    (void)nCmdIndex;
    return curve->Append_Wait_Time(fWait_Time, nMark, nUnused);
}

// Unlike the wait for a time, this passes the caller's nCmdIndex to the editor, and so does the
// wait for an axis state below.
int ZR_Extend_Work::Append_Wait_IoIn(int iCurve, int iIoIn, int nState, int nMark, int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Wait_IoIn", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Append_Wait_IoIn(iIoIn, nState, nMark, nCmdIndex);
}

int ZR_Extend_Work::Append_Wait_Axis_State(int iCurve, int nAxisID, int nState, int nMark, int& nCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_Wait_Axis_State", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Append_Wait_Axis_State(nAxisID, nState, nMark, nCmdIndex);
}

// The number is that of commands, not of position rows: a line with a start row and a target
// counts once. Indices begin at 0, so the last command has the index count - 1.
int ZR_Extend_Work::Get_Curve_Point_Count(int iCurve) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Curve_Point_Count", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Get_Cmd_Count();
}
