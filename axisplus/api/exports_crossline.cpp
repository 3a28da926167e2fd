// Cross-line targets through the flat exports: a point in space is found by
// pointing the tool of the curve editor's inverse-kinematics configuration
// at it from several poses. Generate the poses, drive and measure them, then
// correct the chain's target from the measured poses; or compute where the
// recorded tool lines cross.
//
// Pose lists cross the interface flat: nPoseCount poses of nAxisCount user
// axis positions each, pose after pose. They are copied into lists of
// lists, and every value must be a usable double (0, or finite with
// DBL_MIN < |x| <= 1e20) before the editor sees them. None of these exports
// opens the call scope.
#include <cstddef>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/curve/inv_copyof.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/frame/forkanticatch.h"

using inv_exports::CopyOf;

namespace {

// The poses of a flat list (counts above 0): the pointer must be there and
// every value usable, the first bad one names its pose and axis in the report.
CMyArray<CMyArray<double>> CheckedPoses(const char* function, const double* p, int nPoseCount, int nAxisCount) {
    CCheckUserVar::Check(function, "pfAxisPos", p, ArgRulePresent(), 1);
    CMyMatx flat;
    flat.CreateMatrix(nPoseCount, nAxisCount);
    flat.SetData(p);
    CCheckUserVar::Check(function, "pfAxisPos", flat, ArgRuleFinite(), 1);
    CMyArray<CMyArray<double>> poses;
    poses.SetArraySize(nPoseCount);
    for (int r = 0; r < nPoseCount; ++r) poses[r] = CopyOf(p + static_cast<ptrdiff_t>(r) * nAxisCount, nAxisCount);
    return poses;
}

// The crossing-point exports on the calling thread: counts not above 0 give
// 0.0 at once; else the checked poses go to compute on the editor of iCurve
// with the point at 0, 0, 0 and an empty value list, and the point (3
// doubles) and the per-pose values are copied into the outputs given.
template <class F>
double Crossing(const char* function, int iCurve, int nAxisCount, int nPoseCount, const double* pfAxisPos,
                double* pfCrossPoint, double* pfLineDistance, F compute) {
    if (nAxisCount <= 0 || nPoseCount <= 0) return 0.0;
    CMyArray<CMyArray<double>> poses = CheckedPoses(function, pfAxisPos, nPoseCount, nAxisCount);
    auto curve = Get_Curve_Object(iCurve);
    CMyPoint<3> cross(0, 0, 0);
    CMyArray<double> values;
    const double r = compute(*curve, poses, cross, values);
    if (pfCrossPoint != nullptr)
        for (int c = 0; c < 3; ++c) pfCrossPoint[c] = cross.m_Val[c];
    if (pfLineDistance != nullptr)
        for (int i = 0; i < values.GetSize(); ++i) pfLineDistance[i] = values[i];
    return r;
}

}  // namespace

double ZR_Controler_Extend::Curve_Cal_Inv_Target_Crossline(int iCurve, int64_t nReserved, int nAxisCount,
                                                           int nPoseCount, double* pfAxisPos, double* pfCrossPoint,
                                                           double* pfLineDistance) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Cal_Inv_Target_Crossline", g_fInterfaceTimeThreshold);
    return Crossing("ZR_Controler_Extend::Curve_Cal_Inv_Target_Crossline", iCurve, nAxisCount, nPoseCount, pfAxisPos,
                    pfCrossPoint, pfLineDistance,
                    [&](CCurve_Edit& e, CMyArray<CMyArray<double>>& poses, CMyPoint<3>& cross,
                        CMyArray<double>& values) {
                        return e.Cal_Inv_Target_Crossline(nReserved, poses, cross, values);
                    });
}

double ZR_Controler_Extend::Curve_Cal_Inv_Target_Crossline2(int iCurve, int nAxisCount, int nPoseCount,
                                                            double* pfAxisPos, double* pfCrossPoint,
                                                            double* pfLineDistance) {
    CCalInterfaceTime timing(u"Curve_Cal_Inv_Target_Crossline2", g_fInterfaceTimeThreshold);
    return Crossing("ZR_Controler_Extend::Curve_Cal_Inv_Target_Crossline2", iCurve, nAxisCount, nPoseCount, pfAxisPos,
                    pfCrossPoint, pfLineDistance,
                    [](CCurve_Edit& e, CMyArray<CMyArray<double>>& poses, CMyPoint<3>& cross,
                       CMyArray<double>& values) {
                        double error = 0.0;
                        e.Cal_Inv_Target_Crossline2(poses, cross, values, error);
                        return error;
                    });
}

double ZR_Controler_Extend::Curve_Modify_Inv_Target_Crossline(int iCurve, int64_t nInvID, int nAxisCount,
                                                              int nPoseCount, double* pfAxisPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Modify_Inv_Target_Crossline", g_fInterfaceTimeThreshold);
    double result = 0.0;
    auto body = [&] {
        if (nAxisCount <= 0 || nPoseCount <= 0) return;
        CMyArray<CMyArray<double>> poses = CheckedPoses(
            "ZR_Controler_Extend::Curve_Modify_Inv_Target_Crossline::operator ()", pfAxisPos, nPoseCount, nAxisCount);
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Modify_Inv_Target_Crossline(nInvID, poses);
    };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Controler_Extend::Curve_GenPos_Modify_Inv_Target_Crossline(int iCurve, const double* pfTargetPoint,
                                                                  double fLineLength, const double* pfMinPos,
                                                                  const double* pfMaxPos, int nPoseCount,
                                                                  double* pfOutAxisPos) {
    int result = 0;
    auto body = [&] {
        const char* const kName = "ZR_Controler_Extend::Curve_GenPos_Modify_Inv_Target_Crossline::operator ()";
        if (nPoseCount <= 0) return;
        CCheckUserVar::Check(kName, "pfTargetPoint", pfTargetPoint, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfMinPos", pfMinPos, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfMaxPos", pfMaxPos, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfOutAxisPos", pfOutAxisPos, ArgRulePresent(), 1);
        // Every try places a tool point on the line through the target: with
        // a target or length that is no number all of them would fail, each
        // after a full inverse conversion.
        CCheckUserVar::Check(kName, "pfTargetPoint", pfTargetPoint, 3, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "fLineLength", fLineLength, ArgRuleFinite(), 1);
        auto curve = Get_Curve_Object(iCurve);
        // The kinds of the configured chain give its axis count; an editor
        // without a configuration has none.
        CMyArray<int> rotate, vector;
        const int kinds = curve->Get_Inv_Param(rotate, vector);
        MY_ASSERT(kinds == 1 && rotate.GetSize() >= 1, "Curve_GenPos_Modify_Inv_Target_Crossline: no inverse-kinematics configuration");
        const int n = rotate.GetSize();
        const CMyPoint<3> target(pfTargetPoint[0], pfTargetPoint[1], pfTargetPoint[2]);
        CMyMatx poses;
        result = curve->GenPos_Modify_Inv_Target_Crossline(0, target, fLineLength, CopyOf(pfMinPos, n),
                                                           CopyOf(pfMaxPos, n), nPoseCount, poses);
        if (result != 1) return;
        const ptrdiff_t count = static_cast<ptrdiff_t>(poses.nRow) * poses.nCol;
        for (ptrdiff_t i = 0; i < count; ++i) pfOutAxisPos[i] = poses.gfData[i];
    };
    Fork_Anti_Catch(body);
    return result;
}
