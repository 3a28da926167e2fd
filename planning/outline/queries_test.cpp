/*
 * Tests the outline functions for point spacing, sampling, normalising, axis rates, extents and
 * joining. An outline is a matrix with one column per section: row 0 holds the cumulative end
 * time, then each dimension has six quintic coefficients, highest power first, in time counted
 * from the section's start. Inputs come from RandomOutline, Polyline or coefficients set by hand.
 * Results are compared with worked numbers or with positions evaluated by another route, and the
 * random generators have constant seeds, so a failure can be repeated.
 */
#include "planning/outline/queries.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/outline/polyline_testhelper.h"

namespace {

// A random quintic outline, continuous in position at its break times.
void RandomOutline(EmxMat& o, std::mt19937& g, int D, int N) {
    // Section lengths start at 0.2, so a random outline has no zero-length section; tests that
    // need one build it by hand.
    std::uniform_real_distribution<double> u(-1, 1), len(0.2, 2);
    o.Resize(1 + 6 * D, N);
    double t = 0;
    for (int k = 0; k < N; ++k) {
        const double L = len(g);
        t += L;
        o(0, k) = t;
        for (int r = 1; r < o.rows(); ++r) o(r, k) = u(g);
        if (k == 0) continue;
        // Row 0 is cumulative, so the length of section k - 1 is the difference of two break
        // times, with 0 standing in before the first section.
        const double Lp = o(0, k - 1) - (k > 1 ? o(0, k - 2) : 0);
        for (int d = 0; d < D; ++d) {
            double p = 0;
            for (int c = 0; c < 6; ++c) p = p * Lp + o(1 + 6 * d + c, k - 1);
            // The drawn constant term is replaced by the previous section's value at its end,
            // found by Horner's rule at Lp. Only the position is joined this way; velocity and
            // higher derivatives still jump at the breaks.
            o(1 + 6 * d + 5, k) = p;
        }
    }
}

std::vector<double> Row(const emxArray_real_T* m) { return std::vector<double>(m->data, m->data + m->size[0] * m->size[1]); }

}  // namespace

TEST(LineInterSpace, EvenPointsExactEndsAndErrors) {
    EmxMat out;
    const double s[2] = {0, 0}, e[2] = {10, -4};
    LineInterSpace(s, 2, e, 2, 3, out.rec());
    // Points are stored one per column, so the column-major data lists both coordinates of a point
    // together: (0,0), (5,-2), (10,-4).
    EXPECT_EQ(Row(out.rec()), (std::vector<double>{0, 0, 5, -2, 10, -4}));
    const double a = -2, b = 2;
    LineInterSpace(&a, 1, &b, 1, 5, out.rec());
    EXPECT_EQ(Row(out.rec()), (std::vector<double>{-2, -1, 0, 1, 2}));
    // Needed beside the comparison above because -0.0 == 0.0 holds; only the sign bit shows that
    // the middle point is a positive zero.
    EXPECT_TRUE(std::signbit(out(0, 2)) == false);
    LineInterSpace(s, 2, e, 2, 1, out.rec());
    // With a count of one the single point is the end, not the start.
    EXPECT_EQ(Row(out.rec()), (std::vector<double>{10, -4}));
    LineInterSpace(s, 2, e, 2, 0, out.rec());
    // A count of zero still keeps the row count of the points, giving 2 x 0 and not 0 x 0.
    EXPECT_EQ(out.rows(), 2);
    EXPECT_EQ(out.cols(), 0);
    EXPECT_TRUE(RaisesReport([&] { LineInterSpace(s, 2, e, 2, -1, out.rec()); }));
    EXPECT_TRUE(RaisesReport([&] { LineInterSpace(s, 2, e, 1, 3, out.rec()); }));
    // Huge values of opposite signs stay finite.
    const double h1 = -1.5e308, h2 = 1.7e308;
    // The plain difference h2 - h1 is 3.2e308, beyond the largest double of about 1.8e308, so a
    // step computed that way would be infinite.
    LineInterSpace(&h1, 1, &h2, 1, 4, out.rec());
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(out(0, k)));
}

TEST(CopyMatrixColumns, JoinsAndReportsInconsistentRows) {
    EmxMat a(3, 2), b(0, 0), c, d(2, 4);
    for (int i = 0; i < 6; ++i) a.data()[i] = i + 1;
    // A 0 x 0 operand adds nothing on either side, although its row count differs from 3; the
    // 2-row matrix d at the end has columns and is refused.
    CopyMatrixColumns(a.rec(), b.rec(), c.rec());
    EXPECT_EQ(c.rows(), 3);
    EXPECT_EQ(Row(c.rec()), Row(a.rec()));
    CopyMatrixColumns(b.rec(), a.rec(), c.rec());
    EXPECT_EQ(Row(c.rec()), Row(a.rec()));
    CopyMatrixColumns(a.rec(), a.rec(), c.rec());
    EXPECT_EQ(c.cols(), 4);
    EXPECT_EQ(c(2, 3), 6);
    EXPECT_NE(PlanningFailureText([&] { CopyMatrixColumns(a.rec(), d.rec(), c.rec()); })
                  .find("Dimensions of arrays being concatenated are not consistent."),
              std::string::npos);
}

TEST(OutLineSampling, CountsIndicesAndMatchesTheOutline) {
    std::mt19937 g(5489);
    EmxMat o;
    RandomOutline(o, g, 2, 3);
    const MatView v = View(o.rec());
    OutLineSamples s;
    GetAllOutLineMoveDirection(v, 0, 0, &s);
    EXPECT_EQ(s.P, 4);
    EXPECT_EQ(s.OrgPosPointIndex, (std::vector<int>{0, 1, 2, 3}));
    GetAllOutLineMoveDirection(v, 4, 0, &s);
    // Four inserted points cut each section into five steps: 3 * 5 steps plus the start give 16
    // samples, and the section ends fall on every fifth index.
    EXPECT_EQ(s.P, 3 * 5 + 1);
    EXPECT_EQ(s.OrgPosPointIndex, (std::vector<int>{0, 5, 10, 15}));
    for (int j = 0; j < s.P; ++j) {
        double dir[2], pos[2];
        // Each sample is evaluated again from its time alone, so the lists must agree with the
        // single-point query. Both lists hold the two dimensions of sample j side by side from
        // index 2 * j.
        GetOutLineDirAndPosFromLineTime(v, s.OutLineTimes[j], dir, pos);
        for (int d = 0; d < 2; ++d) {
            EXPECT_NEAR(s.PosList[2 * j + d], pos[d], 1e-12) << j;
            EXPECT_NEAR(s.DirList[2 * j + d], dir[d], 1e-12) << j;
        }
    }
    EmxMat one;
    Polyline(one, 1, {1}, {{0}, {1}});
    GetAllOutLineMoveDirection(View(one.rec()), 3, 0, &s);
    EXPECT_EQ(s.OutLineTimes, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(s.OrgPosPointIndex, (std::vector<int>{0, 4}));
    // Nine inserted points would give steps of 0.1, below the minimum of 0.3. Three steps are the
    // most that fit in a length of 1, so the samples lie at 0, 1/3, 2/3 and 1.
    GetAllOutLineMoveDirection(View(one.rec()), 9, 0.3, &s);
    ASSERT_EQ(s.P, 4);
    EXPECT_DOUBLE_EQ(s.OutLineTimes[1], 1.0 / 3);
    EXPECT_DOUBLE_EQ(s.OutLineTimes[2], 2.0 / 3);
    // A zero-length section repeats its start.
    EmxMat z;
    Polyline(z, 1, {1, 1, 2}, {{0}, {1}, {1}, {3}});
    GetAllOutLineMoveDirection(View(z.rec()), 3, 0, &s);
    // With three inserted points each section has four steps, so samples 5 to 8 belong to the
    // zero-length section, and their times stay at 1.
    for (int j = 5; j < 8; ++j) {
        EXPECT_EQ(s.OutLineTimes[j], 1);
        EXPECT_EQ(s.PosList[j], 1);
    }
    EmxMat none(7, 0);
    EXPECT_TRUE(RaisesReport([&] { GetAllOutLineMoveDirection(View(none.rec()), 0, 0, &s); }));
    // Eight rows cannot be one time row plus six rows per dimension.
    EmxMat bad(8, 1);
    EXPECT_TRUE(RaisesReport([&] { GetAllOutLineMoveDirection(View(bad.rec()), 0, 0, &s); }));
}

// The samples are counted before storage is taken: a huge count per section
// that the minimum step thins out gives the thinned samples (the same as any
// count the step thins to the same number), and a count beyond the sample
// lists' int sizes is refused, never allocated.
TEST(OutLineSampling, HugeInsertCountsAreThinnedOrRefusedWithoutTheirStorage) {
    EmxMat o;
    Polyline(o, 1, {1, 1, 2}, {{0}, {1}, {1}, {3}});
    OutLineSamples small, huge;
    GetAllOutLineMoveDirection(View(o.rec()), 50, 0.1, &small);
    GetAllOutLineMoveDirection(View(o.rec()), 2000000000, 0.1, &huge);
    EXPECT_EQ(huge.P, small.P);
    EXPECT_EQ(huge.OutLineTimes, small.OutLineTimes);
    EXPECT_EQ(huge.PosList, small.PosList);
    EXPECT_EQ(huge.DirList, small.DirList);
    EXPECT_EQ(huge.OrgPosPointIndex, small.OrgPosPointIndex);
    // Equal contents would not show a large temporary reservation in the list itself, so the
    // capacity is checked too.
    EXPECT_LT(huge.OutLineTimes.capacity(), 1000u);
    // The minimum step is 0 here, so nothing is thinned. INT_MAX + 1 steps per section already
    // leave the int range; 2^30 + 1 steps fit one section, but three sections need about 3.2e9
    // samples.
    for (const int n : {INT_MAX, 1 << 30}) {
        const std::string text = PlanningFailureText([&] { GetAllOutLineMoveDirection(View(o.rec()), n, 0, &huge); });
        EXPECT_NE(text.find("Outline sampling refused: "), std::string::npos) << n << ": " << text;
    }
    EXPECT_TRUE(RaisesReport([&] { GetAllOutLineMoveDirection(View(o.rec()), -2, 0, &huge); }));
}

TEST(NormOutLine, UnitVectorsInTheSameDirections) {
    PlanningStateFixture f;
    EmxMat o;
    // Vectors of length 2 turning in the xy plane.
    Polyline(o, 3, {1, 2}, {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}});
    OutLineSamples before;
    // Sampled first because NormOutLine overwrites the outline in place; these positions are the
    // only record of the directions before the call.
    GetAllOutLineMoveDirection(View(o.rec()), 6, 0, &before);
    NormOutLine(&f.sd, o.rec());
    ASSERT_EQ(o.rows(), 19);
    const MatView v = View(o.rec());
    for (int j = 0; j < before.P; ++j) {
        const std::vector<double> p = GetPositionFromLenPos(v, before.OutLineTimes[j]);
        const double* q = &before.PosList[3 * j];
        // Length 2 is given only at the break points, so every expected vector is divided by the
        // length of its own sample.
        const double lq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(p[d], q[d] / lq, 1e-9) << j;
    }
    EmxMat z;
    // The second section stays on one vector for its whole duration. The call must report this and
    // leave the matrix as it was, which the comparison with keep confirms.
    Polyline(z, 3, {1, 1}, {{2, 0, 0}, {0, 2, 0}, {0, 2, 0}});
    const std::vector<double> keep = Row(z.rec());
    EXPECT_TRUE(RaisesReport([&] { NormOutLine(&f.sd, z.rec()); }));
    EXPECT_EQ(Row(z.rec()), keep);
    EmxMat two;
    Polyline(two, 2, {1}, {{1, 0}, {0, 1}});
    // Only the number of dimensions is wrong here; both vectors have unit length.
    EXPECT_TRUE(RaisesReport([&] { NormOutLine(&f.sd, two.rec()); }));
}

TEST(AxisRates, ScaleWithPowersOfTheLineSpeed) {
    std::mt19937 g(5489);
    EmxMat o;
    RandomOutline(o, g, 2, 3);
    const int both[2] = {1, 2};
    SectionBounds ref, s2, s0;
    GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{both, 2}, &ref);
    GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(View(o.rec()), 2, DimIndexList{both, 2}, &s2);
    GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(View(o.rec()), 0, DimIndexList{both, 2}, &s0);
    ASSERT_EQ(s2.vel.size(), ref.vel.size());
    for (size_t i = 0; i < ref.vel.size(); ++i) {
        // Velocity, acceleration and jerk grow with the first, second and third power of the line
        // speed, so speed 2 gives factors 2, 4 and 8. Multiplying by a power of two only changes
        // the exponent, which allows exact comparison.
        EXPECT_EQ(s2.vel[i], 2 * ref.vel[i]);
        EXPECT_EQ(s2.acc[i], 4 * ref.acc[i]);
        EXPECT_EQ(s2.jert[i], 8 * ref.jert[i]);
        EXPECT_EQ(s0.vel[i] + s0.acc[i] + s0.jert[i], 0);
    }
}

TEST(OutLineExtents, StraightPeakAndEmpty) {
    PlanningStateFixture f;
    EmxMat o;
    Polyline(o, 1, {1, 3}, {{0}, {10}, {0}});
    OutLineExtents e;
    GetMinAndMaxPosFromOutLineInformation(&f.sd, View(o.rec()), &e);
    EXPECT_EQ(e.minPos[0], 0);
    EXPECT_EQ(e.minTime[0], 0);  // the earliest of the two zeros
    EXPECT_EQ(e.maxPos[0], 10);
    EXPECT_EQ(e.maxTime[0], 1);
    // p = -(tau - 0.7)^2 + 1 on [0, 2]: peak 1 at 0.7, minimum at the end.
    EmxMat q(7, 1);
    // Rows 4, 5 and 6 are the square, linear and constant terms: -(tau - 0.7)^2 + 1 expands to
    // -tau^2 + 1.4 tau + 0.51. The end value is 1 - 1.3^2 = -0.69. The rows left unset must hold
    // zeros.
    q(0, 0) = 2;
    q(4, 0) = -1;
    q(5, 0) = 1.4;
    q(6, 0) = 1 - 0.49;
    GetMinAndMaxPosFromOutLineInformation(&f.sd, View(q.rec()), &e);
    EXPECT_NEAR(e.maxPos[0], 1, 1e-14);
    EXPECT_NEAR(e.maxTime[0], 0.7, 1e-12);
    EXPECT_NEAR(e.minPos[0], 1 - 1.69, 1e-14);
    EXPECT_EQ(e.minTime[0], 2);
    // A matrix with only the time row has sections but no dimensions, so the extents must come
    // back as empty lists.
    EmxMat z(1, 2);
    z(0, 0) = 1;
    z(0, 1) = 2;
    GetMinAndMaxPosFromOutLineInformation(&f.sd, View(z.rec()), &e);
    EXPECT_TRUE(e.minPos.empty() && e.maxTime.empty());
}

TEST(OutLineExtents, SeededQuinticsEncloseDenseSamples) {
    PlanningStateFixture f;
    std::mt19937 g(5489);
    for (int trial = 0; trial < 40; ++trial) {
        EmxMat o;
        // The remainders by 4 and 5 run through all 20 pairs of 1 to 4 dimensions and 1 to 5
        // sections, each pair twice in 40 trials.
        const int D = 1 + trial % 4, N = 1 + trial % 5;
        RandomOutline(o, g, D, N);
        const MatView v = View(o.rec());
        OutLineExtents e;
        GetMinAndMaxPosFromOutLineInformation(&f.sd, v, &e);
        for (int d = 0; d < D; ++d) {
            const double scale = std::max(1.0, std::fabs(e.maxPos[d]) + std::fabs(e.minPos[d]));
            // The reported time has to reproduce the reported extreme, which catches a right value
            // paired with a wrong time. The tolerance grows with the size of the extremes.
            EXPECT_NEAR(GetPositionFromLenPos(v, e.maxTime[d])[d], e.maxPos[d], 1e-12 * scale);
            EXPECT_NEAR(GetPositionFromLenPos(v, e.minTime[d])[d], e.minPos[d], 1e-12 * scale);
        }
        for (int k = 0; k < N; ++k) {
            const double S = k ? o(0, k - 1) : 0, L = o(0, k) - S;
            for (int i = 0; i <= 10000; ++i) {
                const double tau = L * i / 10000;
                for (int d = 0; d < D; ++d) {
                    double p = 0;
                    // Evaluates the coefficients directly in section time, independent of the
                    // position query, so an error shared by the query and the extents search would
                    // still show.
                    for (int c = 0; c < 6; ++c) p = p * tau + o(1 + 6 * d + c, k);
                    const double slack = 1e-12 * std::max(1.0, std::fabs(p));
                    ASSERT_LE(p, e.maxPos[d] + slack);
                    ASSERT_GE(p, e.minPos[d] - slack);
                }
            }
        }
    }
}

TEST(CombineOutLine, CodesAndShiftedSections) {
    EmxMat a, b, out;
    Polyline(a, 1, {2}, {{0}, {1}});
    Polyline(b, 1, {3}, {{1}, {4}});
    EXPECT_EQ(CombineOutLine(View(a.rec()), View(b.rec()), out.rec()), kCombined);
    EXPECT_EQ(out.cols(), 2);
    EXPECT_EQ(out(0, 0), 2);
    EXPECT_EQ(out(0, 1), 5);
    struct Case {
        double start, T1, T2;
        int code;
    };
    // The gap tolerance lies between 0.5e-5 and 2e-5. When both outlines have zero duration, the
    // code for the first one wins.
    const Case cases[] = {{1 + 2e-5, 2, 3, kCombineGap}, {1 + 0.5e-5, 2, 3, kCombined},
                          {1, 0, 0, kCombineFirstEmpty}, {1, 2, 0, kCombineSecondEmpty}};
    for (const Case& c : cases) {
        Polyline(a, 1, {c.T1}, {{0}, {1}});
        // Gives the zero-duration outline the end position 1, where the second begins, so the
        // expected code cannot be due to a gap.
        if (c.T1 == 0) a(6, 0) = 1;
        Polyline(b, 1, {c.T2}, {{c.start}, {4}});
        EXPECT_EQ(CombineOutLine(View(a.rec()), View(b.rec()), out.rec()), c.code);
        if (c.code != kCombined) EXPECT_EQ(out.rows() + out.cols(), 0);
        else EXPECT_EQ(out(6, 1), c.start);
    }
    EmxMat closed;
    Polyline(closed, 2, {1, 2}, {{0, 0}, {1, 1}, {0, 0}});
    const std::vector<double> keep = Row(closed.rec());
    // The output is also both inputs, so the call has to read the sections before it overwrites
    // them. Two copies of a 2-second outline end at 4.
    EXPECT_EQ(CombineOutLine(View(closed.rec()), View(closed.rec()), closed.rec()), kCombined);
    EXPECT_EQ(closed.cols(), 4);
    EXPECT_EQ(closed(0, 3), 4);
    EmxMat c2;
    Polyline(c2, 2, {1, 2}, {{0, 0}, {1, 1}, {0, 0}});
    EXPECT_EQ(Row(c2.rec()), keep);
    EmxMat other;
    Polyline(other, 2, {1}, {{0, 0}, {1, 1}});
    EXPECT_TRUE(RaisesReport([&] { CombineOutLine(View(a.rec()), View(other.rec()), out.rec()); }));
}

TEST(CombineOutLineInDimension, SideBySideOverSharedBreaks) {
    EmxMat a, b, out;
    Polyline(a, 1, {1, 3}, {{0}, {2}, {-1}});
    Polyline(b, 1, {2, 3}, {{5}, {4}, {7}});
    CombineOutLineInDimension(View(a.rec()), View(b.rec()), out.rec());
    // One shared time row plus six rows for each of the two dimensions gives 13; the breaks 1, 3
    // and 2, 3 merge into 1, 2, 3.
    ASSERT_EQ(out.rows(), 13);
    ASSERT_EQ(out.cols(), 3);
    EXPECT_EQ(out(0, 0), 1);
    EXPECT_EQ(out(0, 1), 2);
    EXPECT_EQ(out(0, 2), 3);
    const MatView v = View(out.rec());
    for (int i = 0; i <= 30; ++i) {
        const double t = 0.1 * i;
        const std::vector<double> p = GetPositionFromLenPos(v, t);
        // Splitting a section at the other input's break moves its time origin, so its
        // coefficients change while its positions must not.
        EXPECT_NEAR(p[0], GetPositionFromLenPos(View(a.rec()), t)[0], 1e-12) << t;
        EXPECT_NEAR(p[1], GetPositionFromLenPos(View(b.rec()), t)[0], 1e-12) << t;
    }
    // Unequal totals.
    Polyline(b, 1, {2, 3 + 1e-12}, {{5}, {4}, {7}});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { CombineOutLineInDimension(View(a.rec()), View(b.rec()), out.rec()); }),
                           kRtAssertionFailedText));
    // Ends 1e-13 apart give a section of that length.
    Polyline(b, 1, {1 + 1e-13, 3}, {{5}, {4}, {7}});
    CombineOutLineInDimension(View(a.rec()), View(b.rec()), out.rec());
    ASSERT_EQ(out.cols(), 3);
    // Doubles just above 1 are about 2.2e-16 apart, so the stored break is off by about 8e-17,
    // which the 1e-16 tolerance just admits.
    EXPECT_NEAR(out(0, 1) - out(0, 0), 1e-13, 1e-16);
    // A jump inside an input at a break time is reported, not returned empty.
    Polyline(b, 1, {2, 3}, {{5}, {4}, {7}});
    b(6, 1) = 9;  // the second section starts at 9 instead of 4
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { CombineOutLineInDimension(View(a.rec()), View(b.rec()), out.rec()); }),
                           kRtExplicitErrorText));
}
