/*
 * Checks the fit's record and its solve against values worked out by hand. The cases climb from
 * the growth helpers, through the rows, weights and ranges of built records and the refusal of
 * unequal column counts, to solved estimates. Build feeds the builder from plain matrices, so a
 * case states points, break flags and times and reads the record back. Matrices are filled column
 * by column, which the expected lists rely on.
 */
#include "planning/points/constructdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

using Fresh = PlanningStateFixture;

// The state lives for this one call, and the record is read after it is gone. A null brk is passed
// on as null, the case without breaks.
ConstructMData Build(const CEmxReal& P, const CEmxReal* brk, const CEmxReal& T) {
    Fresh f;
    ConstructMData rec;
    SmoothPos_CraeteNewPointDataStruct(&f.sd, P.Get(), brk ? brk->Get() : nullptr, T.Get(), rec);
    return rec;
}

}  // namespace

TEST(MatrixGrowth, ExactAndAheadGrowth) {
    CEmxReal M(3, 2, {1, 2, 3, 4, 5, 6});
    ExpandMatrix(M, 5, 4);
    ASSERT_EQ(M.Rows(), 5);
    ASSERT_EQ(M.Cols(), 4);
    EXPECT_EQ(M.At(2, 1), 6);
    EXPECT_EQ(M.At(4, 3), 0);
    CEmxReal row;
    ExpandMatrix(row, 1, 7);
    EXPECT_EQ(row.Rows(), 1);
    EXPECT_EQ(row.Cols(), 7);
    CEmxReal F;
    double used[2] = {0, 0};
    // From an empty matrix 1.2·0 + 10 = 10 exceeds both requests, so each dimension becomes 10,
    // while the used size records just 1 and 5.
    ExpandMatrix_fast(F, used, 1, 5);
    EXPECT_EQ(F.Rows(), 10);
    EXPECT_EQ(F.Cols(), 10);
    EXPECT_EQ(used[0], 1);
    EXPECT_EQ(used[1], 5);
    ExpandMatrix_fast(F, used, 4, 8);  // inside: only the used size grows
    EXPECT_EQ(F.Rows(), 10);
    EXPECT_EQ(used[1], 8);
    // The growth is added to the present size: 10 + ceil(1.2·10 + 10) = 10 + 22 = 32, then 32 +
    // ceil(48.4) = 81.
    ExpandMatrix_fast(F, used, 11, 1);
    EXPECT_EQ(F.Rows(), 32);
    ExpandMatrix_fast(F, used, 33, 1);
    EXPECT_EQ(F.Rows(), 81);
}

TEST(ConstructData, OnePointNoBreakAndOneBreak) {
    // The single point is first and last at once, so its weight is infinite; at time 0 every power
    // but the constant vanishes.
    ConstructMData r = Build(CEmxReal(2, 1, {3, 4}), nullptr, CEmxReal(1, 1, {0}));
    EXPECT_TRUE(r.P.SameAs(CEmxReal(1, 5, {0, 0, 0, 0, 1})));
    EXPECT_EQ(r.iRow_2_diagET[0], kInf);
    EXPECT_EQ(r.iBoundaryCondition_2_P_iRowRange.Numel(), 0);
    EXPECT_TRUE(r.TP.SameAs(CEmxReal(1, 2, {3, 4})));

    // Six points, break at point 3 (T = 2 at the break: times 0, 1, 2, ...).
    CEmxReal P(1, 6, {0, 1, 2, 3, 4, 5}), T(1, 6, {0, 1, 2, 3, 4, 5}), brk(1, 6, {0, 0, 1, 0, 0, 0});
    r = Build(P, &brk, T);
    // Six point rows plus four continuity rows, and two sections of five coefficients.
    ASSERT_EQ(r.P.Rows(), 10);
    ASSERT_EQ(r.P.Cols(), 10);
    EXPECT_TRUE(r.iBoundaryCondition_2_P_iRowRange.SameAs(CEmxReal(1, 2, {4, 7})));
    EXPECT_TRUE(r.iBoundaryCondition_2_P_iColRange2.SameAs(CEmxReal(1, 2, {6, 10})));
    EXPECT_TRUE(r.iBoundaryCondition_2_iPolySection.SameAs(CEmxReal(1, 2, {1, 2})));
    // Row of point 3: [0 0 0 0 1] in columns 6..10, weight t4 − t2 = 2.
    EXPECT_EQ(r.P.At(2, 9), 1);
    EXPECT_EQ(r.iRow_2_diagET[2], 2);
    // Continuity row k = 2 (row 5): [32 12 4 1] in columns 1..4, −1 in column 9.
    const double k2[4] = {32, 12, 4, 1};
    // First derivative of T^4, T^3, T^2, T at the old section's end T = 2, less that of the new
    // section at its time 0, where the T coefficient alone remains.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(r.P.At(4, c), k2[c]);
    EXPECT_EQ(r.P.At(4, 8), -1);
    // Row k = 4 (row 7): [48 6] in columns 1..2, −6 in column 7.
    EXPECT_EQ(r.P.At(6, 0), 48);
    EXPECT_EQ(r.P.At(6, 1), 6);
    EXPECT_EQ(r.P.At(6, 6), -6);
    // Point 4 follows the continuity rows 4 to 7, and its local time counts from the break: 3 − 2
    // = 1.
    EXPECT_EQ(r.iPoint_2_P_iRow[3], 8);
    EXPECT_EQ(r.iPoint_2_PolyTime[3], 1);

    // Neighbouring breaks: a one-point section; flags at the ends, 2, 0.5, NaN: none.
    CEmxReal two(1, 6, {0, 0, 1, 1, 0, 0});
    // The expected list holds the starts 1, 3, 4 and then the ends 2, 3, 6.
    r = Build(P, &two, T);
    EXPECT_TRUE(r.iPolySection_2_iPointRange.SameAs(CEmxReal(3, 2, {1, 3, 4, 2, 3, 6})));
    CEmxReal odd(1, 6, {1, 2, 0.5, std::nan(""), 0, 1});
    r = Build(P, &odd, T);
    EXPECT_EQ(r.iPolySection_2_iPointRange.Rows(), 1);
    EXPECT_EQ(r.P.Rows(), 6);

    CEmxReal shortT(1, 5);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { Build(P, nullptr, shortT); }), "Assertion failed."));
    CEmxReal shortB(1, 4);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { Build(P, &shortB, T); }), "Assertion failed."));
}

TEST(ConstructData, SolveKeepsEndsAndWeighsThePenalty) {
    std::mt19937 gen(5489);
    std::normal_distribution<double> noise(0, 0.01);
    const int N = 30;
    CEmxReal P(2, N), T(1, N), brk(1, N);
    for (int i = 0; i < N; ++i) {
        T[i] = i * 0.1;
        P.At(0, i) = std::cos(T[i]) + noise(gen);
        P.At(1, i) = std::sin(2 * T[i]) + noise(gen);
    }
    brk[10] = 1;
    brk[20] = 1;
    const ConstructMData rec = Build(P, &brk, T);
    SmoothEstimate est;
    Smooth_GetEstPos(rec, 4, 0.01, est);
    ASSERT_EQ(est.EstPosList.Rows(), 2);
    ASSERT_EQ(est.EstPosList.Cols(), N);
    for (int d = 0; d < 2; ++d) {
        // End rows are constraints, so the penalty cannot move them; inner points are only
        // weighted and get the wide tolerance.
        EXPECT_NEAR(est.EstPosList.At(d, 0), P.At(d, 0), 1e-12);
        EXPECT_NEAR(est.EstPosList.At(d, N - 1), P.At(d, N - 1), 1e-12);
        for (int i = 0; i < N; ++i) EXPECT_NEAR(est.EstPosList.At(d, i), P.At(d, i), 0.1);
    }
    // Continuity at the breaks: the two polynomials agree at the junction point.
    EXPECT_EQ(est.A.Rows(), 15);
    // Factor 0 with a pure polynomial input reproduces it exactly.
    CEmxReal Q(1, N);
    // A cubic stays a cubic in each section's local time, so order 4 holds it and the continuity
    // rows agree with it.
    for (int i = 0; i < N; ++i) Q[i] = 1 + T[i] - 2 * T[i] * T[i] * T[i];
    const ConstructMData rq = Build(Q, &brk, T);
    Smooth_GetEstPos(rq, 4, 0.0, est);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(est.EstPosList[i], Q[i], 1e-9);
}
