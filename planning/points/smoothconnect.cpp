/*
 * Samples both outlines at their points, picks a break point in each and bridges the breaks with
 * one quintic over the line time between them. GetBreakPointPosVelAcc supplies the state at each
 * break, which fixes that quintic. The sampled points from the breaks to the joint are then
 * overwritten with points of the quintic. Each outline is fitted again through its full list, so
 * the points that stay also shape the new curves.
 */
#include "planning/points/smoothconnect.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/rterror.h"
#include "planning/core/smalllinalg.h"
#include "planning/outline/queries.h"
#include "planning/points/outlineinfo.h"
#include "planning/scurve/uniqinterp.h"

void GetBreakPointPosVelAcc(double t, MatView o, double* Pos, double* Vel, double* Acc) {
    const int D = OutLineDims(o.rows);
    // The spread is symmetric about zero, which centres the fit on t; at the ends of an outline it
    // asks for positions up to 0.0002 outside the time range.
    static constexpr double kDelta[5] = {-0.0002, -0.0001, 0, 0.0001, 0.0002};
    double A[20];  // 5 x 4, columns delta^3, delta^2, delta, 1
    for (int j = 0; j < 5; ++j) {
        const double d = kDelta[j];
        A[j] = d * d * d;
        A[j + 5] = d * d;
        A[j + 10] = d;
        A[j + 15] = 1;
    }
    std::vector<double> pts(static_cast<size_t>(D) * 5);  // D x 5
    for (int j = 0; j < 5; ++j) {
        int cnt = 0;
        GetPositionFromLenPos(o, t + kDelta[j], &pts[static_cast<size_t>(D) * j], &cnt);
    }
    double B[5], X[4];
    for (int d = 0; d < D; ++d) {
        for (int j = 0; j < 5; ++j) B[j] = pts[d + static_cast<size_t>(D) * j];
        SmallQrpSolve(5, 4, A, 1, B, 5 * DBL_EPSILON, X);
        // In powers of delta, the fit at delta = 0 leaves the constant term as position, the
        // linear one as first derivative and twice the quadratic one as second.
        Pos[d] = X[3];
        Vel[d] = X[2];
        Acc[d] = 2 * X[1];
    }
}

void SmoothConnectOutLine(ArcInterSpaceFrom3PointStackData* SD, MatView o1, MatView o2, int nReserve1,
                          int nReserve2, emxArray_real_T* New1, emxArray_real_T* New2) {
    OutLineSamples s1, s2;
    GetAllOutLineMoveDirection(o1, 0, 0.0, &s1);
    GetAllOutLineMoveDirection(o2, 0, 0.0, &s2);
    if (s1.D != s2.D) rtSizeMismatch(ZR_RT_HERE, 1, s1.D, s2.D);
    if (nReserve1 < 1 || nReserve2 < 1) rtAssertionFailed(ZR_RT_HERE);
    if (nReserve2 == INT_MAX) rtIntegerOverflowError(ZR_RT_HERE);
    const int D = s1.D, P1 = s1.P, P2 = s2.P;
    // 1-based break points.
    const int i1 = std::max(P1 - nReserve1, static_cast<int>(std::round(P1 * 0.5)));
    // With 11 points on each side and reserves 3 and 20, i1 = max(8, 6) = 8 and i2 = min(6, 21) =
    // 6.
    const int i2 = std::min(static_cast<int>(std::round(P2 * 0.5)), nReserve2 + 1);
    const std::vector<double>& T1 = s1.OutLineTimes;
    const std::vector<double>& T2 = s2.OutLineTimes;
    std::vector<double> b(6 * static_cast<size_t>(D));  // Pos1 Pos2 Vel1 Vel2 Acc1 Acc2
    double* Pos1 = b.data();
    double* Pos2 = Pos1 + D;
    double* Vel1 = Pos2 + D;
    double* Vel2 = Vel1 + D;
    double* Acc1 = Vel2 + D;
    double* Acc2 = Acc1 + D;
    GetBreakPointPosVelAcc(T1[i1 - 1], o1, Pos1, Vel1, Acc1);
    GetBreakPointPosVelAcc(T2[i2 - 1], o2, Pos2, Vel2, Acc2);
    // The first outline's time after its break plus the second's time up to its own: 10 - 7 + 5 =
    // 8 for those breaks at unit spacing.
    const double T = o1(0, o1.cols - 1) - T1[i1 - 1] + T2[i2 - 1];
    std::vector<double> seg(static_cast<size_t>(D) * 6);  // D x 6, highest power first
    Get5TimesTimeLineFromBeginAndEndStatus_And_Time(Pos1, Pos2, Vel1, Vel2, Acc1, Acc2, D, T, seg.data());
    auto onSegment = [&](double tau, double* out) {
        for (int d = 0; d < D; ++d) {
            double p = 0;
            for (int c = 0; c < 6; ++c) p = p * tau + seg[d + static_cast<size_t>(D) * c];
            out[d] = p;
        }
    };
    for (int m = i1; m <= P1; ++m) onSegment(T1[m - 1] - T1[i1 - 1], &s1.PosList[static_cast<size_t>(D) * (m - 1)]);
    // Continues the segment's clock where the first outline ends, so with T2 starting at 0 both
    // sides get the same joint point.
    for (int m = 1; m <= i2; ++m)
        onSegment(T1[P1 - 1] - T1[i1 - 1] + T2[m - 1], &s2.PosList[static_cast<size_t>(D) * (m - 1)]);
    EmxMat pos(D, P1), times(1, P1);
    std::copy(s1.PosList.begin(), s1.PosList.end(), pos.data());
    std::copy(T1.begin(), T1.end(), times.data());
    GetOutLineInformationFromPosAndTime(SD, pos.rec(), times.rec(), New1);
    pos.Resize(D, P2);
    times.Resize(1, P2);
    std::copy(s2.PosList.begin(), s2.PosList.end(), pos.data());
    std::copy(T2.begin(), T2.end(), times.data());
    GetOutLineInformationFromPosAndTime(SD, pos.rec(), times.rec(), New2);
}
