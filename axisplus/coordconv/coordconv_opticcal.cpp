// The optic-centre calibration of the chain (linear fit, minimum search on a
// forked thread, process-wide cache kept in the auto-saved variable store),
// the transfer of a point attached to the last axis and the choice of a
// direction that is not parallel to a given one.
#include "axisplus/coordconv/coordconv_opticcal.h"
#include "axisplus/coordconv/coordconv_opticfit.h"

#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "axisplus/math/smallmath.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"

using namespace coordconv_detail;

namespace coordconv_optic {

void RealSearch(DEZUvavevUzavurodu& controller, int iConversionSlot, double* pVectors, double* pPoints,
                double* pUserPoints, int iActuatorOutLineSlot, double fMaxCalTime, WCHAR* pSaveFileName,
                WCHAR* pLoadFileName, int& nRet_MainWhileLoopCount, double& fRet_MaxAbsError) {
    controller.CalibrationInvSerialTranslation_OpticUserData(iConversionSlot, pVectors, pPoints, pUserPoints,
                                                             iActuatorOutLineSlot, fMaxCalTime, pSaveFileName,
                                                             pLoadFileName, nRet_MainWhileLoopCount, fRet_MaxAbsError);
}

tSearchEntry& SearchEntry() {
    static tSearchEntry entry = &RealSearch;
    return entry;
}

tCache& Cache() {
    static tCache cache;
    return cache;
}

void ResetCacheForTest() { Cache().Reset(); }

}  // namespace coordconv_optic

namespace {

using namespace coordconv_optic;

// The store's key of the cache; kept byte for byte across versions.
constexpr const WCHAR* kCacheName = u"C_CoordConv_Extend::CalTargetPoint_OpticCenter";
constexpr const WCHAR* kCacheSig =
    u"int __cdecl C_CoordConv_Extend::CalTargetPoint_OpticCenter(const class CMyArray<class CMyArray<double> > "
    u"&,class CMyVector<3>,class C_CoordConv_Extend::tCalTargetPoint_Export &)";

constexpr double kEps = 2.220446049250313e-16;

// Cosine of the angle between a and b; a product of lengths below 2^-52
// counts as 0 (the cosine is then infinite or NaN).
double CosineOf(const CPointND<double, 3>& a, const CPointND<double, 3>& b) {
    // With the product forced to 0 the division gives infinity or NaN, so a vector too short to
    // have a usable direction fails the caller's test against 0.99.
    double product = a.GetLength() * b.GetLength();
    if (product < kEps) product = 0.0;
    return a.DotProduct(b) / product;
}

C_CoordConv_Extend::tConv PointWithVector(int bindAxis, const CMyVector<3>& vector) {
    C_CoordConv_Extend::tConv e;
    e.nType = C_CoordConv_Extend::kTargetPointWithCoord;
    e.nBindAxis = bindAxis;
    e.cPoint = CMyPoint<3>(0, 0, 0);
    e.cVector = vector;
    return e;
}

}  // namespace

CMyVector<3> C_CoordConv_Extend::GetUnParallelVector(const CMyVector<3>& v) {
    CMyVector<3> u(1, 0, 0);
    for (int next = 1;; ++next) {
        if (std::fabs(CosineOf(v, u)) < 0.99) return u;
        MY_ASSERT(next <= 2);
        u[next] = 1.0;
    }
}

// Solves for the target point with the direction in r held fixed and returns the depth spread. The
// poses come from m_cMatx_ModifyTarget_OpticCenter, one per row, so that matrix must be filled
// first.
double C_CoordConv_Extend::CalTargetPoint_Fit(tCalTargetPoint_Export& r) const {
    CMyVector<3> d = r.cModifyOrgTargetVector;
    CMyVector<3> e1, e2;
    ToolFrame(d, e1, e2);
    // ToolFrame can change d: a zero direction comes back as (1, 1, 1). The result has to carry
    // the direction the fit really used.
    r.cModifyOrgTargetVector = d;

    const int n = GetAxisCount();
    // The three frame directions become the targets of a copy, so this chain keeps its own. The
    // order in which they are added is the order in which conv[0] to conv[2] are read below.
    C_CoordConv_Extend frame = *this;
    frame.m_gcOrgTarget.SetArraySize(0);
    frame.m_gcOrgTarget.Add(PointWithVector(n - 1, e1));
    frame.m_gcOrgTarget.Add(PointWithVector(n - 1, e2));
    frame.m_gcOrgTarget.Add(PointWithVector(n - 1, d));

    const CMyMatx& poses = m_cMatx_ModifyTarget_OpticCenter;
    const int m = poses.GetRowCount();
    const int cols = poses.GetColCount();
    CMyArray<tFitPose> frames;
    for (int j = 0; j < m; ++j) {
        CMyArray<double> pos;
        for (int c = 0; c < cols; ++c) pos.Add(poses(j, c));
        const CMyArray<tConv> conv = frame.Conv(pos);
        MY_ASSERT(conv.GetSize() == 3);
        tFitPose f;
        f.origin = conv[0].cPoint;
        f.u = conv[0].cVector;
        f.v = conv[1].cVector;
        f.w = conv[2].cVector;
        frames.Add(f);
    }
    tFitResult fit;
    const double spread = SolveFit(frames, e1, e2, d, fit);
    TakeFit(fit, r);
    return spread;
}

int C_CoordConv_Extend::CalTargetPoint_Refine(tCalTargetPoint_Export& e) const {
    CPooledController held;
    DEZUvavevUzavurodu& controller = held.Get();
    // The chain has to be in the controller before the search runs on it.
    Add2Controller(controller, CMyArray<double>(), CMyArray<double>());
    return RunSearch(controller, kConvertorSlot, m_cMatx_ModifyTarget_OpticCenter, e.cTargetPoint,
                     e.cModifyOrgTargetPoint, e.cModifyOrgTargetVector, e.fMaxAbsError);
}

// Returns 1 with a cached or fitted result and 0 for fewer than four poses. The first fit, made
// with the given direction, is the fallback; the searched direction replaces it only if the search
// succeeds and its own fit passes the depth test.
int C_CoordConv_Extend::CalTargetPoint_OpticCenter(const CMyArray<CMyArray<double>>& poses, CMyVector<3> direction,
                                                   tCalTargetPoint_Export& result) {
    const int m = poses.GetSize();
    MY_ASSERT(m >= 1);
    const int n = poses[0].GetSize();
    MY_ASSERT(n >= 1);
    for (int i = 0; i < m; ++i) MY_ASSERT(poses[i].GetSize() == n);
    // Filled before the cache lookup, because the lookup compares it and the fit and the search
    // read the poses from it. A call refused below for too few poses has therefore already
    // replaced it.
    m_cMatx_ModifyTarget_OpticCenter.CreateMatrix(m, n);
    for (int i = 0; i < m; ++i) m_cMatx_ModifyTarget_OpticCenter.RowAssign(i, 0, n - 1, poses[i].GetData());

    tCache& cache = Cache();
    auto same = [&](const C_CoordConv_Extend& entry) {
        return entry == *this && entry.m_cMatx_ModifyTarget_OpticCenter == m_cMatx_ModifyTarget_OpticCenter;
    };
    if (cache.Find(kCacheName, kCacheSig, same, result) == 1) return 1;

    if (m < 4) {
        CMyStringW(u"输入姿态数量应不少于 4 .").Message_Box(MB_OK);
        result.fMaxAbsError = kNaN;
        return 0;
    }

    result.cModifyOrgTargetVector = direction;
    CalTargetPoint_Fit(result);

    // The search works on a copy, so a refused refinement leaves the first fit in result intact.
    tCalTargetPoint_Export refined = result;
    if (CalTargetPoint_Refine(refined) == 1) {
        const double spread = CalTargetPoint_Fit(refined);
        const double ratio = spread / refined.fMaxAbsError;
        // The depth spread must exceed ten times the largest error: 20 over 1 is taken, 20 over 4
        // gives 5 and shows the box. A zero error with a positive spread gives infinity and
        // passes; zero over zero is NaN and does not.
        if (ratio > 10) {
            result = refined;
        } else {
            CMyStringW text(u"景深不足 .\n\n景深 ");
            text << spread << u"\n定位误差 " << refined.fMaxAbsError << u"\n比 " << ratio;
            text.Message_Box(MB_OK);
        }
    } else {
        CMyStringW(u"修正向量异常 , 535 .").Message_Box(MB_OK);
    }

    // Stored whichever of the two results was kept, so asking again with the same chain and poses
    // brings neither a new search nor a box.
    cache.Add(kCacheName, kCacheSig, *this, result);
    return 1;
}

// Finds the point's coordinates x in the frame of the last axis at fromPos, then rebuilds the
// point from that frame at toPos and writes it back in place. If the frame just shifts by (5, 0,
// 0), so does the point.
int C_CoordConv_Extend::TargetTransfer(CMyArray<double> fromPos, CMyArray<double> toPos, CMyPoint<3>& point) const {
    C_CoordConv_Extend frame = *this;
    frame.m_gcOrgTarget.SetArraySize(1);
    tConv& t = frame.m_gcOrgTarget[0];
    t = PointWithVector(GetAxisCount() - 1, CMyVector<3>(0, 0, 1));
    t.gcCoordVector.SetArraySize(0);
    t.gcCoordVector.Add(CMyVector<3>(1, 0, 0));
    t.gcCoordVector.Add(CMyVector<3>(0, 1, 0));
    t.gcCoordVector.Add(CMyVector<3>(0, 0, 1));

    auto frameAt = [&](const CMyArray<double>& pos, CMyPoint<3>& origin, CMyVector<3> axes[3]) {
        // Rotary positions are in turns here, 0.25 being a quarter turn, whereas the Conv used by
        // the fit takes radians.
        const CMyArray<tConv> conv = frame.Conv_RotateUnitRound(pos);
        MY_ASSERT(conv.GetSize() == 1);
        MY_ASSERT(conv[0].gcCoordVector.GetSize() == 3);
        for (int l = 0; l < 3; ++l) axes[l] = conv[0].gcCoordVector[l].GetNormVector();
        origin = conv[0].cPoint;
    };
    CMyPoint<3> o1, o2;
    CMyVector<3> w1[3], w2[3];
    frameAt(fromPos, o1, w1);
    CMyArray<CMyArray<double>> rows;
    CMyArray<double> rhs;
    for (int k = 0; k < 3; ++k) {
        // Row k says that the k components of the three axes, weighted by x, add up to the point's
        // offset from the origin in coordinate k.
        CMyArray<double> row;
        for (int l = 0; l < 3; ++l) row.Add(w1[l][k]);
        rows.Add(row);
        rhs.Add(point[k] - o1[k]);
    }
    // Starts as NaN so that the check below fails if the solver leaves it unset.
    double rms = kNaN;
    const CMyArray<double> x = C_Small_Math::Least_Square(rows, rhs, CMyArray<double>(), &rms, nullptr);
    MY_ASSERT(x.GetSize() == 3 && rms < 1e-6);
    frameAt(toPos, o2, w2);
    for (int k = 0; k < 3; ++k) {
        double v = o2[k];
        for (int l = 0; l < 3; ++l) v += x[l] * w2[l][k];
        point[k] = v;
    }
    return 1;
}
