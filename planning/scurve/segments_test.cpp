// Rest-to-rest closed form, velocity-change phases and end correction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "planning/core/rterror.h"
#include "planning/scurve/correctpdata.h"
#include "planning/scurve/resttorest.h"
#include "planning/scurve/segtable.h"
#include "planning/scurve/velocityphases.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

double Jerk(const double* PData, int i) { return 6.0 * PData[5 * i + 1]; }

}  // namespace

TEST(RestToRestSCurve, ShapesByDistanceAndLimits) {
    double P[35];
    int n = -1;
    RestToRestSCurve(1, 1, 1, 2.5, 2.5, P, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(P[0], 0.0);
    EXPECT_EQ(P[4], 2.5);

    // A^2/J < V, long move: 7 rows with jerks sJ, 0, -sJ, 0, -sJ, 0, sJ.
    const double J = 2, A = 1, V = 3;
    for (double s : {1.0, -1.0}) {
        RestToRestSCurve(J, A, V, 1.0, 1.0 + s * 40.0, P, &n);
        ASSERT_EQ(n, 7);
        const double jerks[7] = {J, 0, -J, 0, -J, 0, J};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(Jerk(P, i), s * jerks[i]) << i;
        const SegState end = SegRowEnd(P + 30);
        EXPECT_NEAR(end.p, 1.0 + s * 40.0, 1e-12);
        EXPECT_NEAR(end.v, 0.0, 1e-12);
        EXPECT_NEAR(P[5 * 3 + 3], s * V, 1e-12);  // cruise at +-V
    }
    // A^2/J >= V: 5 rows.
    RestToRestSCurve(1, 2, 1, 0, 40, P, &n);
    EXPECT_EQ(n, 5);
    // Short move whose pure-jerk peak exceeds A: 5 rows, middle jerk segment 2 Tj.
    RestToRestSCurve(1, 0.5, 100, 0, 3, P, &n);
    ASSERT_EQ(n, 5);
    EXPECT_NEAR(P[10], 2 * 0.5, 1e-15);
    EXPECT_EQ(Jerk(P, 1), 0.0);
    EXPECT_NEAR(SegRowEnd(P + 20).p, 3.0, 1e-12);
    // Short move within A: 3 rows T, 2T, T.
    RestToRestSCurve(1, 10, 100, 0, 2, P, &n);
    ASSERT_EQ(n, 3);
    EXPECT_NEAR(P[5], 2 * P[0], 1e-15);
    // Exactly long enough to reach V: no cruise (half = dacc), 3 rows when A^2/J >= V.
    RestToRestSCurve(1, 2, 1, 0, 2.0, P, &n);  // T1 = 1, the phase covers 1
    EXPECT_EQ(n, 3);
    // A pure-jerk peak exactly at A (J T = A, T = 1) stays the 3-row shape.
    RestToRestSCurve(1, 1, 10, 0, 2.0, P, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(P[0], 1.0);
    EXPECT_EQ(P[5], 2.0);
    // Moves onto position 0 (where the end check cannot be relative), each shape.
    for (double p0 : {0.3, -0.7, 10.1, -40.3}) {
        RestToRestSCurve(1, 1, 1, p0, 0.0, P, &n);
        ASSERT_GE(n, 3) << p0;
        EXPECT_NEAR(SegRowEnd(P + 5 * (n - 1)).p, 0.0, 1e-12) << p0;
    }
}

TEST(StartStatusToVel, ZeroChangeGivesTwoZeroRowsAndAHighStartAccelerationComesDownFirst) {
    double P[15], es[4];
    int ps[2], esz[2];
    StartStatusToVel(2, 1, 1, 0, 0.7, 0.7, P, ps, es, esz);
    ASSERT_EQ(ps[0], 2);
    ASSERT_EQ(ps[1], 5);
    const double expect[10] = {0, 0, -2.0 / 6, 2.0 / 6, 0, 0, 0.7, 0.7, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(P[i], expect[i]) << i;
    EXPECT_EQ(es[0], 2.0);
    EXPECT_EQ(es[1], 0.0);
    EXPECT_EQ(es[2], 0.7);
    EXPECT_EQ(es[3], 0.0);
    // a_s = 1.5 above A = 1: the first segment has jerk -J and brings it to A.
    StartStatusToVel(2, 1, 1, 1.5, 0, 10, P, ps, es, esz);
    ASSERT_EQ(ps[0], 3);
    EXPECT_EQ(6.0 * P[3], -2.0);
    EXPECT_NEAR(P[0], 0.25, 1e-15);
    EXPECT_NEAR(es[1], 0.0, 1e-12);
    EXPECT_NEAR(es[2], 10.0, 1e-12);
    // VelToEndStatus reaches its target state.
    // A plateau of exactly zero time (v_t - v_s = A^2 / J) ends the search:
    // three rows, the middle one of duration 0.
    StartStatusToVel(1, 1, 1, 0, 0, 1, P, ps, es, esz);
    ASSERT_EQ(ps[0], 3);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_NEAR(es[2], 1.0, 1e-15);
    VelToEndStatus(2, 1, 1.5, 3, -0.5, -2, P, ps, es, esz);
    EXPECT_NEAR(es[1], -0.5, 1e-12);
    EXPECT_NEAR(es[2], -2, 1e-12);
    // A target acceleration above A leaves the plateau shape a negative last
    // duration: the two-segment shape reaches the target instead.
    VelToEndStatus(2, 1, 1.5, 3, 1.5, 5, P, ps, es, esz);
    ASSERT_EQ(ps[0], 2);
    for (int i = 0; i < 2; ++i) EXPECT_GE(P[i], 0.0) << i;
    EXPECT_NEAR(es[1], 1.5, 1e-12);
    EXPECT_NEAR(es[2], 5, 1e-12);
    testing::internal::CaptureStderr();
    EXPECT_THROW(StartStatusToVel2Seg(-1, 0, 0, 1, P, es), CMy_Assert_Exception);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(kRtExplicitErrorText, 0), 0u);
}

TEST(CorrectPData, CorrectionsAndRejection) {
    double P[35] = {};
    int n = 1;
    P[4] = 3.0;
    CorrectPData(P, &n, 5.0, 1.0, true);  // zero total time: nothing changes
    EXPECT_EQ(n, 1);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_EQ(P[4], 3.0);
    // A total time below 1e-20 counts as zero as well.
    P[0] = 5e-21;
    CorrectPData(P, &n, 5.0, 1.0, true);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_EQ(P[4], 3.0);
    P[0] = 0.0;

    // A rest-to-rest table on target is unchanged.
    int m;
    RestToRestSCurve(1, 1, 1, 0, 10, P, &m);
    double Q[35];
    std::copy(P, P + 35, Q);
    const SegState end = SegRowEnd(P + 5 * (m - 1));
    CorrectPData(P, &m, end.p, end.v, true);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(P[i], Q[i]) << i;

    // A pure position error: k3 = -2 ep / T^3, k2 = 3 ep / T^2; c0, c1 of row 1 stay.
    double Ttot = 0;
    for (int i = 0; i < m; ++i) Ttot += P[5 * i];
    const double ep = 1e-3;
    PDataCorrection k;
    CorrectPData(P, &m, end.p + ep, end.v, true, &k);
    EXPECT_NEAR(k.k3, -2 * ep / (Ttot * Ttot * Ttot), 1e-15);
    EXPECT_NEAR(k.k2, 3 * ep / (Ttot * Ttot), 1e-15);
    EXPECT_EQ(P[3], Q[3]);
    EXPECT_EQ(P[4], Q[4]);
    const SegState e2 = SegRowEnd(P + 5 * (m - 1));
    EXPECT_NEAR(e2.p, end.p + ep, 1e-12);
    EXPECT_NEAR(e2.v, end.v, 1e-12);

    // A correction 1001 times the largest jerk coefficient: rejected or applied.
    std::copy(Q, Q + 35, P);
    double c3max = 0;
    for (int i = 0; i < 7; ++i) c3max = std::max(c3max, std::fabs(Q[5 * i + 1]));
    const double big = 1001.0 * c3max * Ttot * Ttot * Ttot / 2.0;  // |k3| = 2 ep / T^3
    int r = m;
    CorrectPData(P, &r, end.p + big, end.v, true);
    EXPECT_EQ(r, 0);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(P[i], Q[i]);
    r = m;
    CorrectPData(P, &r, end.p + big, end.v, false);
    EXPECT_EQ(r, m);
    EXPECT_NEAR(SegRowEnd(P + 5 * (m - 1)).p, end.p + big, 1e-9 * big);

    // A short move (total time well below a millisecond) is corrected too.
    RestToRestSCurve(1e6, 1e3, 1, 0, 1e-6, P, &m);
    ASSERT_EQ(m, 3);
    ASSERT_LT(P[0] + P[5] + P[10], 1e-3);
    CorrectPData(P, &m, 1e-6 + 1e-9, 1e-7, true);
    ASSERT_EQ(m, 3);
    const SegState shortEnd = SegRowEnd(P + 10);
    EXPECT_NEAR(shortEnd.p, 1e-6 + 1e-9, 1e-18);
    EXPECT_NEAR(shortEnd.v, 1e-7, 1e-15);

    for (int bad : {0, 8}) {
        int c = bad;
        testing::internal::CaptureStderr();
        EXPECT_THROW(CorrectPData(P, &c, 0, 0, true), CMy_Assert_Exception);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Index exceeds array dimensions. Index value " + std::to_string(bad), 0), 0u) << err;
    }
}
