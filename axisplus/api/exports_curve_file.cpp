// The short curve exports and the process-wide curve options: appends
// without mark and index (the forms a curve-file run uses), the speed
// parameters with a line velocity, the XYC rotation record, the planner's
// speed mode and the planner version; the jog of a tool in the coordinates
// of an editor's inverse kinematics; the run, radius compensation and
// self-test of JSON curve files. Each curve export holds the editor of iCurve
// from the curve table for the call and opens its timing scope.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/frame/forkanticatch.h"
#include "axisplus/machine/calib_pose.h"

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

int ZR_Controler_Extend::Set_Curve_Param(int iCurve, double fLine_Vel, int nAxis_Count, const int* pAxis_ID,
                                         const double* pfVel, const double* pfAcc, const double* pfJerk,
                                         const int* pbCombined) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Curve_Param", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Curve_Param(iCurve, fLine_Vel, nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

int ZR_Controler_Extend::Curve_Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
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

int ZR_Controler_Extend::Curve_Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID,
                                                    const double* pPos, double fLine_Vel, double fEnd_Vel) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Append_FreeCurve_Pos", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    MY_ASSERT(nAxis_Count >= 1);
    MY_ASSERT(pAxis_ID != nullptr);
    MY_ASSERT(pPos != nullptr);
    const CAxisRow row(pAxis_ID, pPos, nAxis_Count);
    return curve->Append_FreeCurve_Pos_Ex(row.ids, row.pos, fLine_Vel, fEnd_Vel);
}

int ZR_Controler_Extend::Curve_Append_Wait_Time(int iCurve, double fWait_Time) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Append_Wait_Time", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    MY_ASSERT(!(fWait_Time < 0));
    return curve->Append_Wait_Time(fWait_Time);
}

int ZR_Controler_Extend::Get_Curve_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID,
                                            double* pfPos) {
    return Curve_Get_Axis_Pos(iCurve, nCmd_Index, nEnd_Point, pAxis_ID, pfPos);
}

int ZR_Controler_Extend::Set_Rotate_Axis(int iCurve, int nAxis_X, int nAxis_Y, int nAxis_C, double fX_Offset,
                                         double fX_Scale, double fY_Offset, double fY_Scale, double fC_Offset,
                                         double fC_Scale, int bEnable) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Rotate_Axis", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Rotate_Axis(nAxis_X, nAxis_Y, nAxis_C, fX_Offset, fX_Scale, fY_Offset, fY_Scale, fC_Offset,
                                  fC_Scale, bEnable);
}

int ZR_Controler_Extend::Curve_Set_Vel_Mode(int iCurve, int nVel_Mode) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Vel_Mode", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Vel_Mode(nVel_Mode);
}

int ZR_Controler_Extend::Curve_Set_Version(int nVersion) {
    // The version is an atomic of the option record: set it while no curve
    // is being planned; a planning that runs meanwhile keeps the version it
    // read.
    MY_ASSERT(CurveEdit_Option.SetCurveVersion(nVersion) == 1);
    return 1;
}

int ZR_Controler_Extend::Curve_Inv_JogGo(int iCurve, int iThread, int iThread_Follow, int nAxisID,
                                         const double* pfVector, const double* pfPoint, double fStep,
                                         double fLimitPos, int bStep) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Inv_JogGo", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    // The editor reads the vector and the point (three doubles each) and
    // never writes them.
    return curve->Inv_JogGo(iThread, iThread_Follow, nAxisID, const_cast<double*>(pfVector),
                            const_cast<double*>(pfPoint), fStep, fLimitPos, bStep);
}

int ZR_Controler_Extend::Curve_Inv_JogStop(int iCurve, int iThread, int iThread_Follow, int nAxisID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Inv_JogStop", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Inv_JogStop(iThread, iThread_Follow, nAxisID);
}

int ZR_Controler_Extend::Curve_Exec_File(const WCHAR* pInFile, const WCHAR* pOutFile) {
    int result = 0;
    auto body = [&] { result = CCurve_Format::Exec_File(pInFile, pOutFile); };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Controler_Extend::Curve_Radius_Compensation(const WCHAR* pInFile, const WCHAR* pOutFile) {
    int result = 0;
    auto body = [&] { result = CCurve_Format::Curve_Radius_Compensation(pInFile, pOutFile); };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Controler_Extend::Curve_Test_File(const WCHAR* pInFile, const WCHAR* pOutFile) {
    // The self-test runs on a fixed input and creates no file.
    return CCurve_Format::Test(pInFile, pOutFile);
}

int ZR_Controler_Extend::ExecuseBJ(int iCurve, int iThread_Curve, int iThread_Follow, int nAxisID, double fRatio) {
    auto curve = Get_Curve_Object(iCurve);
    // The threads Check_Finish watches from now on.
    curve->m_nTrajectory_Thread = iThread_Curve;
    curve->m_nTrig_Thread = iThread_Follow;
    CBJ_Test runner;
    runner.ImportCurve(*curve);
    return runner.Execuse(iThread_Curve, iThread_Follow, nAxisID, fRatio);
}
