// Conversions between axis positions and tool coordinates through the curve
// editor's inverse-kinematics configuration: forward (a pose to its tool
// point and tool vectors) and inverse (a tool point and vectors to a pose,
// from a start pose), each for one pose or a batch.
//
// Layouts: a pose is n doubles in the configuration's physical-axis order
// (user units); the v tool vectors of a pose are 3v doubles, vector j at 3j;
// a point is 3 doubles. Batches are pose-major: pose i at i*n, its vector j
// at 3(i*v + j), its point at 3i. n and v come from the configuration at
// every call; without one (n = 0) a box says so and the inverse exports
// answer 0, the forward ones write NaN points.
//
// The bodies copy the caller's arrays before the editor runs and write the
// results back only when the editor succeeded. None opens the call scope.
#include <limits>

#include "axisplus/curve/conversion_work.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/curve/inv_copyof.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"
#include "basekit/serialize/autosavevar.h"

using namespace conv_exports;
using inv_exports::CopyOf;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The signatures under which the inverse conversions are recorded.
constexpr char16_t kSigCoord2Axis[] =
    u"int CCurve_Edit::Coord2Axis(CMyArray<double>, CMyArray<CMyVector<3> >, CMyPoint<3>&, CMyArray<double>&, int)";
constexpr char16_t kSigCoord2Axis2[] = u"int CCurve_Edit::Coord2Axis_2(CMyArray<double>, CMyMatx&, CMyMatx&, CMyMatx&)";

// The forward conversion of one pose; bLog is the editor's record flag.
void Axis2CoordOne(int iCurve, const double* pfAxisPos, double* pfOutVector, double* pfOutPoint, int bLog) {
    MY_ASSERT(pfAxisPos != nullptr, "pfAxisPos==0");
    MY_ASSERT(pfOutVector != nullptr, "pfOutVector==0");
    MY_ASSERT(pfOutPoint != nullptr, "pfOutPoint==0");
    auto curve = Get_Curve_Object(iCurve);
    Counts k;
    if (!Configured(*curve, k)) {
        Write(CMyPoint<3>(kNaN, kNaN, kNaN), pfOutPoint);
        return;
    }
    CMyArray<CMyVector<3>> vectors;
    CMyPoint<3> point(kNaN, kNaN, kNaN);
    curve->Axis2Coord(CopyOf(pfAxisPos, k.n), vectors, point, bLog);
    Write(vectors, pfOutVector);
    Write(point, pfOutPoint);
}

// The inverse conversion of one pose (the checks of Curve_Coord2Axis when
// kName is given; the recorded form without them).
int Coord2AxisOne(const char* kName, int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                  const double* pfTargetPoint, double* pfOutAxisPos, int bLog) {
    MY_ASSERT(pfInitAxisPos != nullptr, "pfInitAxisPos==0");
    MY_ASSERT(pfTargetVector != nullptr, "pfTargetVector==0");
    MY_ASSERT(pfTargetPoint != nullptr, "pfTargetPoint==0");
    MY_ASSERT(pfOutAxisPos != nullptr, "pfOutAxisPos==0");
    auto curve = Get_Curve_Object(iCurve);
    Counts k;
    if (!Configured(*curve, k)) return 0;
    CMyArray<double> gfAxisPos = CopyOf(pfInitAxisPos, k.n);
    CMyArray<CMyVector<3>> gcTargetVector = Vectors(pfTargetVector, k.v);
    CMyPoint<3> cTargetPoint = Point(pfTargetPoint);
    if (kName != nullptr) {
        CCheckUserVar::Check(kName, "gfAxisPos", gfAxisPos, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "pfTargetVector", pfTargetVector, 3 * k.v, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "pfTargetPoint", pfTargetPoint, 3, ArgRuleFinite(), 1);
    }
    // The editor takes the record flag but records nothing itself: the
    // recorded form writes the call and its solution to the store here,
    // under the editor's operation.
    if (bLog == 1) {
        CCurve_Edit::C_Conv config = curve->m_gcInv_Conv[0];
        CAutoSaveVar2File::RecordArgs(u"CCurve_Edit::Coord2Axis", kSigCoord2Axis, gfAxisPos, gcTargetVector,
                                      cTargetPoint, config);
    }
    const CMyArray<double> start = gfAxisPos;
    if (curve->Coord2Axis(start, gcTargetVector, cTargetPoint, gfAxisPos, bLog) != 1) return 0;
    MY_ASSERT(gfAxisPos.GetSize() == k.n, "CCurve_Edit::Coord2Axis: solution size");
    if (bLog == 1) CAutoSaveVar2File::RecordArgs(u"CCurve_Edit::Coord2Axis_Out", kSigCoord2Axis, gfAxisPos);
    Write(gfAxisPos, pfOutAxisPos);
    return 1;
}

}  // namespace

void ZR_Extend_Work::Curve_Axis2Coord(int iCurve, const double* pfAxisPos, double* pfOutVector, double* pfOutPoint) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Axis2Coord", g_fInterfaceTimeThreshold);
    Axis2CoordOne(iCurve, pfAxisPos, pfOutVector, pfOutPoint, 0);
}

void ZR_Extend_Work::Curve_Axis2Coord_2Log(int iCurve, const double* pfAxisPos, double* pfOutVector,
                                           double* pfOutPoint) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Axis2Coord_2Log", g_fInterfaceTimeThreshold);
    Axis2CoordOne(iCurve, pfAxisPos, pfOutVector, pfOutPoint, 1);
}

// The result: 1 when converted (or when the NaN points of a missing
// configuration were written), else the editor's answer.
int ZR_Extend_Work::Curve_BatchAxis2Coord(int iCurve, int nPointCount, const double* pfAxisPos, double* pfOutVector,
                                          double* pfOutPoint) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_BatchAxis2Coord", g_fInterfaceTimeThreshold);
    return Forked([&] {
        MY_ASSERT(pfAxisPos != nullptr);
        MY_ASSERT(pfOutVector != nullptr);
        MY_ASSERT(pfOutPoint != nullptr);
        // A negative count has no poses to convert or write.
        if (nPointCount < 0) {
            CMyStringW text(u"ZR_Controler_Extend::Curve_BatchAxis2Coord: nPointCount == ");
            text << nPointCount << u" < 0";
            MY_ASSERT(false, text.GetBuffer());
        }
        auto curve = Get_Curve_Object(iCurve);
        Counts k;
        if (!Configured(*curve, k)) {
            for (int i = 0; i < nPointCount; ++i) Write(CMyPoint<3>(kNaN, kNaN, kNaN), pfOutPoint + 3 * i);
            return 1;
        }
        CMyMatx cMatx_Axis, cMatx_Vector, cMatx_Point;
        cMatx_Axis.CreateMatrix(nPointCount, k.n);
        cMatx_Axis.SetData(pfAxisPos);
        const int r = curve->Axis2Coord_2(cMatx_Axis, cMatx_Vector, cMatx_Point);
        if (r != 1) return r;
        Write(cMatx_Vector, pfOutVector);
        Write(cMatx_Point, pfOutPoint);
        return 1;
    });
}

int ZR_Extend_Work::Curve_Coord2Axis(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                                     const double* pfTargetPoint, double* pfOutAxisPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Coord2Axis", g_fInterfaceTimeThreshold);
    return Forked([&] {
        return Coord2AxisOne("ZR_Controler_Extend::Curve_Coord2Axis::operator ()", iCurve, pfInitAxisPos,
                             pfTargetVector, pfTargetPoint, pfOutAxisPos, 0);
    });
}

int ZR_Extend_Work::Curve_Coord2Axis_2Log(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                                          const double* pfTargetPoint, double* pfOutAxisPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Coord2Axis_2Log", g_fInterfaceTimeThreshold);
    return Forked(
        [&] { return Coord2AxisOne(nullptr, iCurve, pfInitAxisPos, pfTargetVector, pfTargetPoint, pfOutAxisPos, 1); });
}

int ZR_Extend_Work::Curve_BatchCoord2Axis(int iCurve, const double* pfInitAxisPos, int nPointCount,
                                          const double* pfTargetVector, const double* pfTargetPoint,
                                          double* pfOutAxisPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_BatchCoord2Axis", g_fInterfaceTimeThreshold);
    return Forked([&] {
        const char* const kName = "ZR_Controler_Extend::Curve_BatchCoord2Axis::operator ()";
        CCheckUserVar::Check(kName, "pfInitAxisPos", pfInitAxisPos, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "nPointCount", nPointCount, ArgRuleCount(), 1);
        CCheckUserVar::Check(kName, "pfTargetVector", pfTargetVector, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfTargetPoint", pfTargetPoint, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfOutAxisPos", pfOutAxisPos, ArgRulePresent(), 1);
        MY_ASSERT(pfInitAxisPos != nullptr);
        MY_ASSERT(pfTargetVector != nullptr);
        MY_ASSERT(pfTargetPoint != nullptr);
        MY_ASSERT(pfOutAxisPos != nullptr);
        auto curve = Get_Curve_Object(iCurve);
        Counts k;
        if (!Configured(*curve, k)) return 0;
        CMyArray<double> gfAxisPos = CopyOf(pfInitAxisPos, k.n);
        CMyMatx gcVector, gcPoint, gcAxis;
        gcVector.CreateMatrix(k.v * nPointCount, 3);
        gcVector.SetData(pfTargetVector);
        gcPoint.CreateMatrix(nPointCount, 3);
        gcPoint.SetData(pfTargetPoint);
        gcAxis.CreateMatrix(nPointCount, k.n);
        CCheckUserVar::Check(kName, "gfAxisPos", gfAxisPos, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "gcVector", gcVector, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "gcPoint", gcPoint, ArgRuleFinite(), 1);
        // Recorded here under the editor's operation, which records nothing.
        CAutoSaveVar2File::RecordArgs(u"CCurve_Edit::Coord2Axis_2", kSigCoord2Axis2, gfAxisPos, gcVector, gcPoint);
        const int r = curve->Coord2Axis_2(gfAxisPos, gcVector, gcPoint, gcAxis);
        if (r != 1) return r;
        CAutoSaveVar2File::RecordArgs(u"CCurve_Edit::Coord2Axis_2_Out", kSigCoord2Axis2, gcAxis);
        Write(gcAxis, pfOutAxisPos);
        return 1;
    });
}
