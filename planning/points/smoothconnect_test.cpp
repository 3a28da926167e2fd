/*
 * Checks the break point fit against exact polynomial derivatives, and the connection on two sine
 * outlines with a gap between them. The curves have unit line times, so point m sits at time m - 1
 * and can be compared before and after by evaluating both outlines at one time.
 */
#include "planning/points/smoothconnect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/points/outlineinfo.h"

namespace {

// A 2-D outline through n points of a gentle curve starting at (x0, y0), at
// line times 0, 1, ..., n - 1.
void CurveOutline(ArcInterSpaceFrom3PointStackData* SD, EmxMat& o, int n, double x0, double y0) {
    EmxMat pos(2, n), t(1, n);
    for (int k = 0; k < n; ++k) {
        pos(0, k) = x0 + k;
        pos(1, k) = y0 + std::sin(0.3 * k);
        t(0, k) = k;
    }
    GetOutLineInformationFromPosAndTime(SD, pos.rec(), t.rec(), o.rec());
}

std::vector<double> At(const EmxMat& o, double t) { return GetPositionFromLenPos(View(o.rec()), t); }

}  // namespace

TEST(BreakPointState, CubicFitOnAQuinticOutline) {
    std::mt19937 g(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    // One section in one column: row 0 holds its line time, 2, followed by six coefficients per
    // dimension, highest power first.
    EmxMat o(13, 1);
    o(0, 0) = 2;
    for (int r = 1; r < 13; ++r) o(r, 0) = u(g);
    for (double t : {0.0, 0.7, 2.0}) {
        double p[2], v[2], a[2];
        GetBreakPointPosVelAcc(t, View(o.rec()), p, v, a);
        for (int d = 0; d < 2; ++d) {
            const double* c = &o(1 + 6 * d, 0);
            const double P = ((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5];
            const double V = (((5 * c[0] * t + 4 * c[1]) * t + 3 * c[2]) * t + 2 * c[3]) * t + c[4];
            const double A = ((20 * c[0] * t + 12 * c[1]) * t + 6 * c[2]) * t + 2 * c[3];
            const double scale = 10;
            EXPECT_NEAR(p[d], P, 1e-12 * scale);
            // Each derivative divides the rounding of the positions by another step near 1e-4, so
            // the limits loosen from order to order.
            EXPECT_NEAR(v[d], V, 1e-8 * scale);
            EXPECT_NEAR(a[d], A, 1e-5 * scale);
        }
    }
}

TEST(SmoothConnect, MovesOnlyTheReservedPointsAndJoinsTheOutlines) {
    PlanningStateFixture f;
    EmxMat o1, o2, n1, n2;
    CurveOutline(&f.sd, o1, 11, 0, 0);
    // The first outline ends at (10, sin 3), about (10, 0.141), so the segment has to close 0.3 in
    // x.
    CurveOutline(&f.sd, o2, 11, 10.3, 0.2);  // a jump at the joint
    ASSERT_EQ(o1.cols(), 10);
    SmoothConnectOutLine(&f.sd, View(o1.rec()), View(o2.rec()), 3, 20, n1.rec(), n2.rec());
    ASSERT_EQ(n1.cols(), o1.cols());
    ASSERT_EQ(n2.cols(), o2.cols());
    // Row 0, the line times, must come through the rebuild unchanged.
    for (int k = 0; k < o1.cols(); ++k) EXPECT_NEAR(n1(0, k), o1(0, k), 1e-12);
    for (int k = 0; k < o2.cols(); ++k) EXPECT_NEAR(n2(0, k), o2(0, k), 1e-12);
    const std::vector<double> e1 = At(n1, 10), s2 = At(n2, 0);
    for (int d = 0; d < 2; ++d) EXPECT_NEAR(e1[d], s2[d], 1e-12);
    // Points 1 to 7 of the first outline stay, 8 to 11 move (i1 = 8).
    for (int m = 0; m < 7; ++m)
        for (int d = 0; d < 2; ++d) EXPECT_NEAR(At(n1, m)[d], At(o1, m)[d], 1e-9) << m;
    // Time 9 is point 10, two time units into the segment.
    EXPECT_GT(std::fabs(At(n1, 9)[0] - At(o1, 9)[0]) + std::fabs(At(n1, 9)[1] - At(o1, 9)[1]), 1e-3);
    // The second moves points 1 to 6 (i2 = 6), keeps 7 to 11.
    for (int m = 6; m < 11; ++m)
        for (int d = 0; d < 2; ++d) EXPECT_NEAR(At(n2, m)[d], At(o2, m)[d], 1e-9) << m;
    EXPECT_GT(std::fabs(At(n2, 2)[0] - At(o2, 2)[0]) + std::fabs(At(n2, 2)[1] - At(o2, 2)[1]), 1e-3);
    // A one-section first outline is replaced from its start.
    EmxMat one;
    // Two points give i1 = max(1, 1) = 1, so both points of the first outline lie on the segment;
    // the reserve of 3 gives i2 = min(6, 4) = 4.
    CurveOutline(&f.sd, one, 2, 9, std::sin(2.7));
    SmoothConnectOutLine(&f.sd, View(one.rec()), View(o2.rec()), 1, 3, n1.rec(), n2.rec());
    for (int d = 0; d < 2; ++d) {
        EXPECT_NEAR(At(n1, 0)[d], At(one, 0)[d], 1e-9);
        EXPECT_NEAR(At(n1, 1)[d], At(n2, 0)[d], 1e-12);
    }
    // No reserved point on either side.
    for (const int reserve : {0, 1}) {
        // The loop calls with reserves (0, 3) and then (1, 0), so each side is refused on its own.
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
                                   SmoothConnectOutLine(&f.sd, View(o1.rec()), View(o2.rec()), reserve, 3 - 3 * reserve,
                                                        n1.rec(), n2.rec());
                               }),
                               kRtAssertionFailedText))
            << reserve;
    }
}
