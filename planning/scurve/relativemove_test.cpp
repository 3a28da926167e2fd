/*
 * Checks that the status columns agree with the segment matrix and that neighbouring segments join
 * without a jump in velocity or position, first for a move of no length, then for three distances.
 */
#include "planning/scurve/relativemove.h"

#include <gtest/gtest.h>

#include <cmath>
#include "planning/core/planningstate_testhelper.h"

TEST(Move2Target2PointOfPosAndVelAncAcc_SLine, StatusColumnsFollowTheSegments) {
    PlanningStateFixture f;
    ArcInterSpaceFrom3PointStackData& sd = f.sd;
    double P[35], S[28];
    int ps[2], ss[2];
    Move2Target2PointOfPosAndVelAncAcc_SLine(&sd, 1, 1, 1, 0, 0, 0, P, ps, S, ss);
    ASSERT_EQ(ps[0], 1);
    ASSERT_EQ(ss[1], 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(P[i], 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(S[i], 0.0);

    // Unequal, non-zero end velocities keep these moves out of the closed form between rests.
    for (double p1 : {0.3, 5.0, 40.0}) {
        Move2Target2PointOfPosAndVelAncAcc_SLine(&sd, 2, 1, 3, 0.5, 0.2, p1, P, ps, S, ss);
        const int n = ps[0];
        ASSERT_GE(n, 1);
        ASSERT_EQ(ss[0], 4);
        ASSERT_EQ(ss[1], n);
        EXPECT_EQ(P[4 * n], 0.0);  // relative to 0: the first c0
        for (int i = 0; i < n; ++i) {
            // Column major: the five values of one segment lie n apart.
            const double T = P[i], c3 = P[i + n], c2 = P[i + 2 * n], c1 = P[i + 3 * n], c0 = P[i + 4 * n];
            EXPECT_DOUBLE_EQ(S[4 * i], 6 * c3);
            EXPECT_NEAR(S[4 * i + 3], ((c3 * T + c2) * T + c1) * T + c0, 1e-12);
            if (i + 1 < n) {
                // At its local time 0 a segment has velocity c1 and position c0.
                EXPECT_NEAR(S[4 * i + 2], P[i + 1 + 3 * n], 1e-12);  // next segment starts at this velocity
                EXPECT_NEAR(S[4 * i + 3], P[i + 1 + 4 * n], 1e-12);
            }
        }
        // Tighter than the 1e-5 the function itself accepts.
        EXPECT_NEAR(S[4 * (n - 1) + 3], p1, 1e-9);
        EXPECT_NEAR(S[4 * (n - 1) + 2], 0.2, 1e-9);
    }
}
