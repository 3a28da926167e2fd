// Crossing-line target correction of the curve editor's configuration:
// pose generation, the correction of the working chain, the crossing point
// of recorded tool lines.
#include "axisplus/curve/curve_crossline.h"

#include <time.h>

#include <atomic>
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/myrandom.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

using tConv = C_CoordConv_Extend::tConv;

namespace {

// The monotonic clock does not jump when the wall clock is set. The seconds are widened before the
// multiplication so that it runs in 64 bits: 12 s and 345678901 ns give 12345.
uint64_t MonotonicMillis() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Null stands for the monotonic clock. The pointer is atomic, so it can be exchanged while another
// thread generates poses.
std::atomic<uint64_t (*)()> g_pCrosslineTick{nullptr};

// Counts rejections in a row, not in total: an accepted pose sets the count back to 0.
constexpr int kMaxRejectedAttempts = 1000;
constexpr double kTwoPi = 6.283185307179586;

// One draw: seed = Rand_Int32(seed - 2^31) (32-bit wrap-around).
int NextSeed(int seed) {
    // The subtraction is done unsigned because a signed one would overflow for negative seeds,
    // which is undefined. Seed 0 becomes -2147483648 and seed 1 becomes -2147483647.
    return Rand_Int32(static_cast<int>(static_cast<uint32_t>(seed) - 0x80000000u));
}

// The recorded poses as the chain's unit positions (radians for the
// rotation axes). The offset is subtracted as in every kinematics query,
// so the calibration sees the machine poses that were recorded.
CMyArray<CMyArray<double>> PosesToChain(const CCurve_Edit::C_Conv& rec, const C_CoordConv_Extend& chain,
                                        CMyArray<CMyArray<double>> poses) {
    const int n = chain.GetAxisCount();
    MY_ASSERT(rec.gfPhy_Offset.GetSize() == n);
    MY_ASSERT(rec.gfPhy_Ratio.GetSize() == n);
    const bool ordered = rec.giPhy_Order.GetSize() == rec.cConv.GetAxisCount();
    for (int i = 0; i < poses.GetSize(); ++i) {
        CMyArray<double>& p = poses[i];
        MY_ASSERT(p.GetSize() == n);
        // With offset 3 and ratio 2 a recorded 7 becomes 2. This comes before the reordering
        // because offsets and ratios are indexed in the user's axis order.
        for (int l = 0; l < n; ++l) p[l] = (p[l] - rec.gfPhy_Offset[l]) / rec.gfPhy_Ratio[l];
        if (!ordered) continue;
        p.ReOrderArray(rec.giPhy_Order);
        // nType is indexed in chain order, so the factor can be applied after the reordering and
        // not before. A rotary position of 0.25 turns becomes about 1.5708.
        for (int l = 0; l < n; ++l)
            if (chain.m_gcConv[l].nType == C_CoordConv_Extend::kRotateAxis) p[l] *= kTwoPi;
    }
    return poses;
}

}  // namespace

void CurveEdit_SetCrosslineTick(uint64_t (*tick)()) { g_pCrosslineTick.store(tick); }

// Each attempt tilts the tool direction of the mid-range pose at random, places the tool point on
// the line through cCross at half of fLineLen, and solves back to axis positions. Solutions within
// the ranges become rows of cPos.
int CCurve_Edit::GenPos_Modify_Inv_Target_Crossline(__int64, CMyPoint<3> cCross, double fLineLen,
                                                      CMyArray<double> gfMin, CMyArray<double> gfMax, int nCount,
                                                      CMyMatx& cPos) {
    uint64_t (*tick)() = g_pCrosslineTick.load();
    // Dropping the high bits makes the seed repeat after 2^32 ms, about 49.7 days.
    int seed = static_cast<int>(static_cast<uint32_t>(tick != nullptr ? tick() : MonotonicMillis()));
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    const C_CoordConv_Extend base = m_gcInv_Conv[0].cConv_Org;
    const int n = base.GetAxisCount();
    MY_ASSERT(gfMin.GetSize() == n);
    MY_ASSERT(gfMax.GetSize() == n);
    MY_ASSERT(nCount >= 0);
    CMyArray<double> middle;
    // The middle of the ranges supplies the reference direction and is also the start of each
    // solve.
    for (int i = 0; i < n; ++i) middle.Add((gfMin[i] + gfMax[i]) / 2);
    CMyArray<CMyVector<3>> vectors;
    CMyPoint<3> point;
    Axis2Coord(middle, vectors, point, 0);
    MY_ASSERT(vectors.GetSize() >= 1);
    const CMyVector<3> a = vectors[0];
    // All rows are allocated up front. With nCount 0 the loop is skipped, and the result is 1 with
    // an empty matrix of n columns.
    cPos.CreateMatrix(nCount, n);
    int r = 0;
    int rejected = 0;
    while (r < nCount) {
        if (rejected >= kMaxRejectedAttempts) {
            // The rows from r on were not filled, so they are removed and cPos keeps the accepted
            // poses alone.
            cPos.DeleteRows(r, nCount - r);
            CMyStringW text(u"no pose reaches the crossing point within the ranges; stopped at row ");
            text << r;
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.GetBuffer());
            return 0;
        }
        CMyVector<3> rnd;
        for (int c = 0; c < 3; ++c) {
            seed = NextSeed(seed);
            rnd.m_Val[c] = seed * 1e-9;
        }
        rnd.Norm();
        CMyVector<3> d;
        // Adding a random unit vector to a unit direction halves the angle between them: a
        // perpendicular one tilts the tool by 45 degrees.
        for (int c = 0; c < 3; ++c) d.m_Val[c] = a.m_Val[c] + rnd.m_Val[c];
        d.Norm();
        vectors[0] = d;
        seed = NextSeed(seed);
        // A further draw picks the side of the crossing point on which the tool point lies.
        const double sign = (seed & 8) != 0 ? 1.0 : -1.0;
        CMyPoint<3> p;
        for (int c = 0; c < 3; ++c) p.m_Val[c] = cCross.m_Val[c] + d.m_Val[c] * sign * (fLineLen / 2);
        CMyArray<double> result;
        bool ok = Coord2Axis(middle, vectors, p, result, 0) == 1 && result.GetSize() == n;
        // Starting from ok keeps result from being indexed when the solve failed or returned
        // another size. The bounds are inclusive, and a NaN position fails the comparison.
        for (int i = 0; ok && i < n; ++i) ok = gfMin[i] <= result[i] && result[i] <= gfMax[i];
        if (!ok) {
            // The seed has moved on, so the next attempt tries another direction for the same row.
            ++rejected;
            continue;
        }
        cPos.RowAssign(r, 0, n - 1, result.GetData());
        ++r;
        rejected = 0;
    }
    return 1;
}

double CCurve_Edit::Modify_Inv_Target_Crossline(__int64, CMyArray<CMyArray<double>> gcPos) {
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    C_Conv& rec = m_gcInv_Conv[0];
    // Stored before the calibration runs, so the poses are kept even when it fails.
    rec.gcModify_Target = gcPos;
    // Starting from the given chain keeps repeated corrections from piling up on each other.
    C_CoordConv_Extend copy = rec.cConv_Org;
    const CMyArray<CMyArray<double>> poses = PosesToChain(rec, copy, gcPos);
    // Target 0 is the point being corrected, target 1 supplies the tool direction.
    MY_ASSERT(copy.m_gcOrgTarget.GetSize() >= 2);
    const CMyVector<3> direction = copy.m_gcOrgTarget[1].cVector;
    C_CoordConv_Extend::tCalTargetPoint_Export result;
    if (copy.CalTargetPoint_OpticCenter(poses, direction, result) == 1) {
        for (int c = 0; c < 3; ++c) copy.m_gcOrgTarget[0].cPoint.m_Val[c] = -result.cModifyOrgTargetPoint.m_Val[c];
        CMyVector<3> shift;
        // Moves the chain so that the crossing point becomes the origin: found at (3,4,5), the
        // shift is (-3,-4,-5).
        for (int c = 0; c < 3; ++c) shift.m_Val[c] = -result.cTargetPoint.m_Val[c];
        copy.TranslateAllConv(shift);
        rec.cConv = copy;
        // The new chain was made from cConv_Org and has no mechanical offset yet, so it is added
        // once here, after the assignment.
        rec.Add_Conv_Offset();
    }
    return result.fMaxAbsError;
}

// Uses the working chain, so a correction made earlier is part of the result.
void CCurve_Edit::Cal_Inv_Target_Crossline2(CMyArray<CMyArray<double>> gcPos, CMyPoint<3>& cCross,
                                            CMyArray<double>& gfDistance, double& fError) {
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    const C_Conv& rec = m_gcInv_Conv[0];
    const C_CoordConv_Extend copy = rec.cConv;
    const int m = gcPos.GetSize();
    CMyArray<double> P, V;
    for (int i = 0; i < m; ++i) {
        // The offset is subtracted here too (see PosesToChain).
        const CMyArray<tConv> t = copy.Conv_RotateUnitRound(rec.UserAxisPos2Unit(gcPos[i], 1));
        MY_ASSERT(t.GetSize() == 2);
        for (int c = 0; c < 3; ++c) {
            // Packed flat: component c of pose i lies at 3 * i + c, matching the dimension 3 and
            // count m given to the controller.
            P.Add(t[0].cPoint.m_Val[c]);
            V.Add(t[1].cVector.m_Val[c]);
        }
    }
    // The holder has to outlive each use of controller and of q, which points to data obtained
    // from it.
    CPooledController holder;
    DEZUvavevUzavurodu& controller = holder.Get();
    copy.Add2Controller(controller, CMyArray<double>(), CMyArray<double>());
    controller.SetDataList(0, V.GetData(), 3, m);
    controller.SetDataList(1, P.GetData(), 3, m);
    controller.NormalizeVectorsInPlane(0, 1, 2);
    double* q = nullptr;
    int dem = 0, count = 0;
    controller.GetDataList(2, q, dem, count);
    // The loop below reads q up to index 3 * m - 1, so dimension and count are checked first.
    MY_ASSERT(dem == 3 && count == m);
    gfDistance.SetArraySize(0);
    for (int i = 0; i < m; ++i) {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += (q[3 * i + c] - P[3 * i + c]) * (q[3 * i + c] - P[3 * i + c]);
        gfDistance.Add(std::sqrt(s));
    }
    controller.GetIntersectinoPointOfVectorsInPlane(0, 2, cCross.m_Val, fError, nullptr);
}

// Checks that each pose yields a point and a direction, then shows a message and returns 0. The
// output parameters are unnamed and keep the caller's values.
double CCurve_Edit::Cal_Inv_Target_Crossline(__int64, CMyArray<CMyArray<double>> gcPos, CMyPoint<3>&,
                                             CMyArray<double>&) {
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    const C_Conv& rec = m_gcInv_Conv[0];
    const C_CoordConv_Extend copy = rec.cConv;
    for (int i = 0; i < gcPos.GetSize(); ++i)
        MY_ASSERT(copy.Conv_RotateUnitRound(rec.UserAxisPos2Unit(gcPos[i], 0)).GetSize() == 2);
    CurveEdit_ShowMessageBox(CMyStringW(u"方法未生效 , 1277"));
    return 0.0;
}
