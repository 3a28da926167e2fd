// The short curve exports and the process-wide curve options: appends
// without mark and index (the forms a curve-file run uses), the speed
// parameters with a line velocity, the XYC rotation record, the planner's
// speed mode and the planner version; the jog of a tool in the coordinates
// of an editor's inverse kinematics; the run, radius compensation and
// self-test of JSON curve files. Each curve export holds the editor of iCurve
// from the curve table for the call and opens its timing scope.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/frame/forkanticatch.h"
#include "axisplus/machine/calib_pose.h"

int ZR_Controler_Extend::Set_Curve_Param(int iCurve, double fLine_Vel, int nAxis_Count, const int* pAxis_ID,
                                         const double* pfVel, const double* pfAcc, const double* pfJerk,
                                         const int* pbCombined) {
    return ZR_Extend_Work::Set_Curve_Param(iCurve, fLine_Vel, nAxis_Count, pAxis_ID, pfVel, pfAcc, pfJerk, pbCombined);
}

int ZR_Controler_Extend::Curve_Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos,
                                               double fLine_Vel, double fEnd_Vel) {
    return ZR_Extend_Work::Curve_Append_Line_Pos(iCurve, nAxis_Count, pAxis_ID, pPos, fLine_Vel, fEnd_Vel);
}

int ZR_Controler_Extend::Curve_Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID,
                                                    const double* pPos, double fLine_Vel, double fEnd_Vel) {
    return ZR_Extend_Work::Curve_Append_FreeCurve_Pos(iCurve, nAxis_Count, pAxis_ID, pPos, fLine_Vel, fEnd_Vel);
}

int ZR_Controler_Extend::Curve_Append_Wait_Time(int iCurve, double fWait_Time) {
    return ZR_Extend_Work::Curve_Append_Wait_Time(iCurve, fWait_Time);
}

int ZR_Controler_Extend::Get_Curve_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos) {
    return ZR_Extend_Work::Get_Curve_Axis_Pos(iCurve, nCmd_Index, nEnd_Point, pAxis_ID, pfPos);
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

int ZR_Controler_Extend::Curve_Set_Version(int nVersion) { return ZR_Extend_Work::Curve_Set_Version(nVersion); }

int ZR_Controler_Extend::Curve_Inv_JogGo(int iCurve, int iThread, int iThread_Follow, int nAxisID,
                                         const double* pfVector, const double* pfPoint, double fStep, double fLimitPos,
                                         int bStep) {
    return ZR_Extend_Work::Curve_Inv_JogGo(iCurve, iThread, iThread_Follow, nAxisID, pfVector, pfPoint, fStep,
                                           fLimitPos, bStep);
}

int ZR_Controler_Extend::Curve_Inv_JogStop(int iCurve, int iThread, int iThread_Follow, int nAxisID) {
    return ZR_Extend_Work::Curve_Inv_JogStop(iCurve, iThread, iThread_Follow, nAxisID);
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
