// The short curve exports' work: appends without mark and index (the forms a
// curve-file run uses), the speed parameters with a line velocity, and the
// planner version. Each curve function holds the editor of iCurve from the
// curve table for the call and opens its timing scope.
#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"

namespace {

// nAxis_Count axis IDs and positions as the editor takes them.
struct CAxisRow {
    CMyArray<int> ids;
    CMyArray<double> pos;
    CAxisRow(const int* pAxis_ID, const double* pPos, int n) {
        ids.SetData(pAxis_ID, n);
        pos.SetData(pPos, n);
    }
};

}  // namespace

int ZR_Extend_Work::Set_Curve_Param(int iCurve, double fLine_Vel, int nAxis_Count, const int* pAxis_ID,
                                    const double* pfVel, const double* pfAcc, const double* pfJerk,
                                    const int* pbCombined) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Curve_Param", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Curve_Param(iCurve, fLine_Vel, nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

int ZR_Extend_Work::Curve_Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                          double fLine_Vel, double fEnd_Vel) {
    const char* const kName = "ZR_Controler_Extend::Curve_Append_Line_Pos";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Append_Line_Pos", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    CCheckUserVar::Check(kName, "nAxis_Count", nAxis_Count, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "pAxis_ID", pAxis_ID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pPos", pPos, ArgRulePresent(), 1);
    const CAxisRow row(pAxis_ID, pPos, nAxis_Count);
    return curve->Append_Line_Pos_Ex(row.ids, row.pos, fLine_Vel, fEnd_Vel);
}

int ZR_Extend_Work::Curve_Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                               double fLine_Vel, double fEnd_Vel) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Append_FreeCurve_Pos", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    MY_ASSERT(nAxis_Count >= 1);
    MY_ASSERT(pAxis_ID != nullptr);
    MY_ASSERT(pPos != nullptr);
    const CAxisRow row(pAxis_ID, pPos, nAxis_Count);
    return curve->Append_FreeCurve_Pos_Ex(row.ids, row.pos, fLine_Vel, fEnd_Vel);
}

int ZR_Extend_Work::Curve_Append_Wait_Time(int iCurve, double fWait_Time) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Append_Wait_Time", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    MY_ASSERT(!(fWait_Time < 0));
    return curve->Append_Wait_Time(fWait_Time);
}

int ZR_Extend_Work::Curve_Set_Version(int nVersion) {
    // The version is an atomic of the option record: set it while no curve
    // is being planned; a planning that runs meanwhile keeps the version it
    // read.
    MY_ASSERT(CurveEdit_Option.SetCurveVersion(nVersion) == 1);
    return 1;
}

int ZR_Extend_Work::Get_Curve_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos) {
    return Curve_Get_Axis_Pos(iCurve, nCmd_Index, nEnd_Point, pAxis_ID, pfPos);
}

int ZR_Extend_Work::Curve_Inv_JogGo(int iCurve, int iThread, int iThread_Follow, int nAxisID, const double* pfVector,
                                    const double* pfPoint, double fStep, double fLimitPos, int bStep) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Inv_JogGo", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // The editor reads the vector and the point (three doubles each) and
    // never writes them.
    return curve->Inv_JogGo(iThread, iThread_Follow, nAxisID, const_cast<double*>(pfVector),
                            const_cast<double*>(pfPoint), fStep, fLimitPos, bStep);
}

int ZR_Extend_Work::Curve_Inv_JogStop(int iCurve, int iThread, int iThread_Follow, int nAxisID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Inv_JogStop", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Inv_JogStop(iThread, iThread_Follow, nAxisID);
}
