// Optic-centre calibration of the convertor-form chain (the shared fit and
// search, the chain's own cache in the auto-saved variable store) and the
// rigid transfer of targets between two poses.
#include "axisplus/coordconv/coordconv2_calib.h"

#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "axisplus/coordconv/coordconv_opticfit.h"
#include "axisplus/math/smallmath.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"

using namespace coordconv_detail;

namespace coordconv2_optic {

// Every calibration in the process shares this one object; ResetCacheForTest empties the same one.
tCache& Cache() {
    static tCache cache;
    return cache;
}

void ResetCacheForTest() { Cache().Reset(); }

}  // namespace coordconv2_optic

namespace {

// The store's key of the cache; kept byte for byte across versions.
constexpr const WCHAR* kCacheName = u"C_CoordConv_2::CalTargetPoint_OpticCenter";
// Find and Add must be given the same name and signature pair, so this text stays as it is even if
// the method's parameters change.
constexpr const WCHAR* kCacheSig =
    u"int __cdecl C_CoordConv_2::CalTargetPoint_OpticCenter(class CMyArray<class CMyArray<double> >,class "
    u"CMyVector<3>,class C_CoordConv_2::tCalTargetPoint_Export &)";

CMyArray<double> Filled(int n, double value) {
    CMyArray<double> a;
    a.SetArraySize(n);
    a.Fill(value);
    return a;
}

// A tool target of the origin with the vectors a, b and c.
C_CoordConv_2::tTarget FrameTarget(const CMyVector<3>& a, const CMyVector<3>& b, const CMyVector<3>& c) {
    // The order matters: callers read the converted vectors back as Vector[0] to Vector[2] in the
    // order a, b, c, and the frame's origin as Point[0].
    C_CoordConv_2::tTarget t;
    t.Point.Add(CMyPoint<3>(0, 0, 0));
    t.Vector.Add(a);
    t.Vector.Add(b);
    t.Vector.Add(c);
    return t;
}

}  // namespace

// Each chain converts its own OrgTarget, so chains with equal axes but different tool targets
// count as different. Without axes the conversion returns the target itself, and only the targets
// are compared.
int C_CoordConv_2::BeSameConv(const C_CoordConv_2& o) const {
    const int n = Get_Axis_Count();
    if (n != o.Get_Axis_Count()) return 0;
    // Zero, a quarter and half a turn: half a turn alone cannot tell a
    // rotation axis from the same axis reversed (+pi and -pi meet).
    for (const double probe : {0.0, 0.25, 0.5}) {
        // All axes take the probe value together; a translation axis simply moves by 0, 0.25 or
        // 0.5 of its unit.
        const CMyArray<double> p = Filled(n, probe);
        if (Conv_RotateUnitRound(p, nullptr).BeSame(o.Conv_RotateUnitRound(p, nullptr)) != 1) return 0;
    }
    return 1;
}

// Converts a tool frame, whose third vector is the viewing direction, at every pose and fits r to
// the resulting frames. On entry r must already hold the viewing direction in
// cModifyOrgTargetVector.
double C_CoordConv_2::CalTargetPoint_Fit(tCalTargetPoint_Export& r, const CMyArray<CMyArray<double>>& poses,
                                         DEZUvavevUzavurodu& c) const {
    using namespace coordconv_optic;
    CMyVector<3> w = r.cModifyOrgTargetVector;
    CMyVector<3> u, v;
    ToolFrame(w, u, v);
    r.cModifyOrgTargetVector = w;

    // CopyChain takes over neither the slot nor the offset lists. The slot is therefore set by
    // hand, since the search later reads that slot of c, and no target-point offset is added on
    // upload.
    C_CoordConv_2 frame;
    frame.CopyChain(*this);
    frame.m_iConversionSlot = m_iConversionSlot;
    frame.OrgTarget = FrameTarget(u, v, w);
    frame.AddBuffer2Controller(c);
    // This loads the object's own OrgTarget, not the frame's. The frame's single point sets the
    // point count, so all vectors but only the first point reach c.
    frame.AddTarget2Controller(c, OrgTarget);

    CMyArray<tFitPose> frames;
    for (int j = 0; j < poses.GetSize(); ++j) {
        // The conversion borrows another controller, so what was just loaded into c for the search
        // stays in place.
        const tTarget f = frame.Conv_RotateUnitRound(poses[j], nullptr);
        tFitPose p;
        p.u = f.Vector[0];
        p.v = f.Vector[1];
        p.w = f.Vector[2];
        p.origin = f.Point[0];
        frames.Add(p);
    }
    tFitResult fit;
    const double spread = SolveFit(frames, u, v, w, fit);
    TakeFit(fit, r);
    return spread;
}

int C_CoordConv_2::CalTargetPoint_OpticCenter(CMyArray<CMyArray<double>> poses, CMyVector<3> view,
                                              tCalTargetPoint_Export& result) {
    using namespace coordconv2_optic;
    // Held to the end because the fit leaves its chain in this controller and the search continues
    // from it; the holder also returns it when an assertion unwinds.
    CPooledController held;
    DEZUvavevUzavurodu& c = held.Get();

    const int m = poses.GetSize();
    MY_ASSERT(m >= 1);
    const int n = poses[0].GetSize();
    MY_ASSERT(n >= 1);
    for (int j = 0; j < m; ++j) MY_ASSERT(poses[j].GetSize() == n);
    MY_ASSERT(n == Get_Axis_Count());
    MY_ASSERT(OrgTarget.Point.GetSize() >= 1);
    CMyMatx radians;
    radians.CreateMatrix(m, n);
    for (int j = 0; j < m; ++j) {
        const CMyArray<double> row = Unit2Arc(poses[j]);
        for (int k = 0; k < n; ++k) radians(j, k) = row[k];
    }
    // Set before the lookup, so it changes even when the call returns 0. The cache compares this
    // matrix, so it must be in place before Add receives *this.
    m_cMatx_ModifyTarget_OpticCenter = radians;

    tCache& cache = Cache();
    auto same = [&](const C_CoordConv_2& entry) {
        return BeSameConv(entry) == 1 && entry.m_cMatx_ModifyTarget_OpticCenter == radians;
    };
    if (cache.Find(kCacheName, kCacheSig, same, result) == 1) return 1;

    // On this path only fMaxAbsError of result is written; its other fields keep what the caller
    // passed in.
    if (m < 4) {
        CMyStringW(u"输入姿态数量应大于 4 .").Message_Box(MB_OK);
        result.fMaxAbsError = kNaN;
        return 0;
    }

    result.cModifyOrgTargetVector = view;
    CalTargetPoint_Fit(result, poses, c);

    // The search works on a copy, so result keeps the first fit if the search fails or the depth
    // test rejects its outcome.
    tCalTargetPoint_Export refined = result;
    if (coordconv_optic::RunSearch(c, m_iConversionSlot, radians, refined.cTargetPoint,
                                   refined.cModifyOrgTargetPoint, refined.cModifyOrgTargetVector,
                                   refined.fMaxAbsError) == 1) {
        // The refit starts from the searched vector and overwrites only this second copy, leaving
        // refined as the search returned it.
        tCalTargetPoint_Export check = refined;
        const double spread = CalTargetPoint_Fit(check, poses, c);
        // A spread of 50 with an error of 2 gives 25 and accepts the search; a spread of 15 gives
        // 7.5 and keeps the first fit. A NaN ratio also fails the comparison.
        if (spread / check.fMaxAbsError > 10) {
            result = refined;
        } else {
            CMyStringW text(u"景深不足 .\n\n景深 ");
            text << spread << u"\n定位误差 " << refined.fMaxAbsError << u"\n比 " << spread / refined.fMaxAbsError;
            text.Message_Box(MB_OK);
        }
    } else {
        CMyStringW(u"修正向量异常 , 1182 .").Message_Box(MB_OK);
    }

    // Reached after a warning box too, so repeating the same poses on an equal chain returns the
    // stored result without showing the box again.
    cache.Add(kCacheName, kCacheSig, *this, result);
    return 1;
}

void C_CoordConv_2::TargetTransfer2(CMyArray<double> posA, CMyArray<double> posB, tTarget& target) const {
    C_CoordConv_2 frame(*this);
    frame.OrgTarget = FrameTarget(CMyVector<3>(1, 0, 0), CMyVector<3>(0, 1, 0), CMyVector<3>(0, 0, 1));
    auto frameAt = [&](const CMyArray<double>& pos) {
        tTarget f = frame.Conv_RotateUnitRound(pos, nullptr);
        for (int k = 0; k < 3; ++k) {
            // A zero vector has no direction to normalise, so it raises the report first.
            MY_ASSERT(f.Vector[k].GetLength() > 0);
            f.Vector[k] = f.Vector[k].GetNormVector();
        }
        return f;
    };
    const tTarget a = frameAt(posA);
    const tTarget b = frameAt(posB);
    CMyArray<CMyArray<double>> rows;
    for (int i = 0; i < 3; ++i) {
        CMyArray<double> row;
        // The frame vectors at posA form the columns, so solving against point minus origin yields
        // the point's components along them.
        for (int k = 0; k < 3; ++k) row.Add(a.Vector[k][i]);
        rows.Add(row);
    }
    for (int p = 0; p < target.Point.GetSize(); ++p) {
        CMyPoint<3>& q = target.Point[p];
        CMyArray<double> rhs;
        for (int i = 0; i < 3; ++i) rhs.Add(q[i] - a.Point[0][i]);
        double rms = kNaN;
        const CMyArray<double> x = C_Small_Math::Least_Square(rows, rhs, CMyArray<double>(), &rms, nullptr);
        // A NaN residual fails this test as well, so a point that the frame cannot reproduce
        // raises the report.
        MY_ASSERT(x.GetSize() == 3 && rms < 1e-6);
        for (int i = 0; i < 3; ++i) {
            // With origin (10, 0, 0) and unaligned turns absent at posA, point (12, 0, 0) has
            // components (2, 0, 0). If posB has origin (0, 5, 0) and first vector (0, 1, 0), it
            // lands at (0, 7, 0).
            double value = b.Point[0][i];
            for (int k = 0; k < 3; ++k) value += x[k] * b.Vector[k][i];
            q[i] = value;
        }
    }
    for (int r = 0; r < target.Vector.GetSize(); ++r) {
        // The given coordinates are used directly as tool-frame components, so posA has no
        // influence here: (1, 0, 0) becomes the first frame vector at posB.
        const CMyVector<3> given = target.Vector[r];
        CMyVector<3> moved(0, 0, 0);
        for (int k = 0; k < 3; ++k) moved = CMyVector<3>(moved + b.Vector[k] * given[k]);
        target.Vector[r] = moved;
    }
}

void C_CoordConv_2::TargetTransfer(CMyArray<double> posA, CMyArray<double> posB, CMyPoint<3>& point) const {
    tTarget t;
    t.Point.Add(point);
    TargetTransfer2(posA, posB, t);
    point = t.Point[0];
}
