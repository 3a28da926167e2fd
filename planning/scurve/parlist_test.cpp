#include "planning/core/planningstate_testhelper.h"
#include "planning/scurve/parlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "planning/core/rterror.h"
#include "planning/scurve/cubicrange.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using StateFixture = PlanningStateFixture;

std::string FirstErrorLine(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    const std::string s = testing::internal::GetCapturedStderr();
    return s.substr(0, s.find('\n'));
}

}  // namespace

TEST(ParListQuery, PositionsInsideAPiece) {
    StateFixture f;
    // Piece of duration 2 from position 1: acceleration 1, velocity 0.5, jerk 0.6.
    const double piece[5] = {2.0, 0.1, 0.5, 0.5, 1.0};
    PieceQuery q = GetVelAndAccFromLineParAndPosList(&f.sd, piece, 5, 1.0);
    EXPECT_EQ(q.t, 0.0);
    EXPECT_EQ(q.vel, 0.5);
    EXPECT_EQ(q.acc, 1.0);
    EXPECT_NEAR(q.jerk, 0.6, 1e-15);
    const double pEnd = ((0.1 * 2 + 0.5) * 2 + 0.5) * 2 + 1.0;
    q = GetVelAndAccFromLineParAndPosList(&f.sd, piece, 5, pEnd + 0.5e-5);
    EXPECT_EQ(q.t, 2.0);  // a root slightly above T is clamped
    const double tm = GetVelAndAccFromLineParAndPosList(&f.sd, piece, 5, 2.0).t;
    EXPECT_NEAR(((0.1 * tm + 0.5) * tm + 0.5) * tm + 1.0, 2.0, 1e-12);
    EXPECT_EQ(FirstErrorLine([&] { GetVelAndAccFromLineParAndPosList(&f.sd, piece, 5, pEnd + 2e-5); }),
              kRtExplicitErrorText);
    EXPECT_EQ(FirstErrorLine([&] { GetVelAndAccFromLineParAndPosList(&f.sd, piece, 5, 0.9); }), kRtExplicitErrorText);

    // A piece that decelerates to rest at its end: velocity matching with vExp = 0.
    // v(t) = 3 c3 t^2 + 2 c2 t + c1 with v(T) = 0 and a(T) = 0: c3 = 1/6, c2 = -1/2, c1 = 1/2, T = 1.
    const double rest[5] = {1.0, 1.0 / 6, -0.5, 0.5, 0.0};
    const double pRest = 1.0 / 6 - 0.5 + 0.5;
    q = GetVelAndAccFromLineParAndPosList(&f.sd, rest, 5, pRest, 0.0);
    EXPECT_NEAR(q.vel, 0.0, 1e-12);
    EXPECT_NEAR(q.t, 1.0, 1e-6);
}

TEST(ParListQuery, LocatingThePieceInAList) {
    StateFixture f;
    // Two pieces of constant velocity 1 then 2: [0, 1) and [1, 3).
    const double list[10] = {1, 0, 0, 1, 0, 1, 0, 0, 2, 1};
    PieceQuery q = Get_Vel_Acc_Jerk_From_ParList_And_Pos(&f.sd, list, 5, 2, 0.5);
    EXPECT_NEAR(q.vel, 1.0, 1e-15);
    q = Get_Vel_Acc_Jerk_From_ParList_And_Pos(&f.sd, list, 5, 2, 1.0);  // a boundary uses the later piece
    EXPECT_NEAR(q.vel, 2.0, 1e-15);
    // The form at position 0 over a segment table: a piece from -1 to 1 at velocity 2.
    const double table[10] = {1, 0, 0, 2, -1, 1, 0, 0, 2, 1};
    q = Get_Vel_Acc_Jerk_From_ParList_And_Pos(&f.sd, table, 2);
    EXPECT_NEAR(q.t, 0.5, 1e-15);
    EXPECT_NEAR(q.vel, 2.0, 1e-15);
    EXPECT_EQ(FirstErrorLine([&] { Get_Vel_Acc_Jerk_From_ParList_And_Pos(&f.sd, list, 5, 2, -0.5); }),
              "Index exceeds array dimensions. Index value 0 exceeds valid range [1-2] for array 'ParList'.");
}

TEST(CubicRange, AccelerationAndVelocityRanges) {
    double lo, hi;
    const double one[5] = {2, 1, -3, 0, 0};  // v = 3t^2 - 6t, a = 6t - 6
    Get3TimesLinesMaxAndMinAcc(one, 1, &lo, &hi);
    EXPECT_EQ(lo, -6);
    EXPECT_EQ(hi, 6);
    Get3TimesLinesMaxAndMinVel(one, 5, 1, &lo, &hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 0);
    const double two[10] = {1, 0, 2.5, 0, 0, 1, 0, -1, 0, 0};
    const double owt[10] = {1, 0, -1, 0, 0, 1, 0, 2.5, 0, 0};
    for (const double* p : {two, owt}) {
        Get3TimesLinesMaxAndMinAcc(p, 2, &lo, &hi);
        EXPECT_EQ(lo, -2);
        EXPECT_EQ(hi, 5);
    }
    const double nanPiece[10] = {1, NAN, 1, 4, 0, 1, 0, 0.5, 3, 0};
    Get3TimesLinesMaxAndMinAcc(nanPiece, 2, &lo, &hi);
    EXPECT_EQ(lo, 1);  // the NaN piece gives only its start value 2
    EXPECT_EQ(hi, 2);
    Get3TimesLinesMaxAndMinVel(nanPiece, 5, 2, &lo, &hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4);
    double seven[35] = {};
    for (int i = 0; i < 7; ++i) seven[5 * i] = 1, seven[5 * i + 2] = i;
    Get3TimesLinesMaxAndMinAcc(seven, 7, &lo, &hi);
    EXPECT_EQ(hi, 12);
    EXPECT_EQ(FirstErrorLine([&] { Get3TimesLinesMaxAndMinAcc(seven, 0, &lo, &hi); }), kRtAssertionFailedText);
    EXPECT_EQ(FirstErrorLine([&] { Get3TimesLinesMaxAndMinVel(seven, 5, 0, &lo, &hi); }),
              "If the working dimension of MAX or MIN is variable in length, it must not have zero length at runtime.");
}

// The limit test the move planner makes on a candidate's accelerations gives
// what the range gives (hi > upper or lo < lower): on the edges, with
// not-a-number pieces, and over seeded tables of up to five pieces.
TEST(CubicRange, AccelerationLimitTestAgreesWithTheRange) {
    const double nan = std::nan("");
    auto byRange = [](const double* p, int n, double lower, double upper) {
        double lo, hi;
        Get3TimesLinesMaxAndMinAcc(p, n, &lo, &hi);
        return hi > upper || lo < lower;
    };
    const double one[5] = {2, 1, -3, 0, 0};  // a from -6 to 6
    const double nanPiece[10] = {1, NAN, 1, 4, 0, 1, 0, 0.5, 3, 0};
    const double allNan[5] = {NAN, NAN, NAN, 0, 0};
    struct Case {
        const double* p;
        int n;
        double lower, upper;
        bool leaves;
    } cases[] = {{one, 1, -6, 6, false},   {one, 1, -5.9, 6, true},      {one, 1, -6, 5.9, true},
                 {nanPiece, 2, 1, 2, false}, {nanPiece, 2, 1.5, 2, true}, {allNan, 1, 0, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(LinesAccelerationLeaves(c.p, c.n, c.lower, c.upper), c.leaves) << c.lower << " " << c.upper;
        EXPECT_EQ(byRange(c.p, c.n, c.lower, c.upper), c.leaves) << c.lower << " " << c.upper;
    }
    std::mt19937 gen(5489u);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 3000; ++trial) {
        double p[25];
        const int n = 1 + trial % 5;
        for (double& x : p) x = u(gen);
        if (trial % 7 == 0) p[5 * (trial % n) + 1 + trial % 2] = nan;
        const double lower = -1.01 * std::fabs(u(gen)), upper = 1.01 * std::fabs(u(gen));
        ASSERT_EQ(LinesAccelerationLeaves(p, n, lower, upper), byRange(p, n, lower, upper)) << "trial " << trial;
    }
    EXPECT_EQ(FirstErrorLine([&] { LinesAccelerationLeaves(one, 0, -1, 1); }), kRtAssertionFailedText);
}
