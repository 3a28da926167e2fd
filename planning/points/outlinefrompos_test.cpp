#include "planning/points/outlinefrompos.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/points/linedistance.h"

namespace {
void Fill(EmxMat& m, int rows, int cols, const std::vector<double>& v) {
    m.Resize(rows, cols);
    for (size_t i = 0; i < v.size(); ++i) m.data()[i] = v[i];
}
}  // namespace

TEST(CloserPoint, FirstPairCloserThanOneTenThousandthInTheListedAxes) {
    const int xy[] = {1, 2};
    struct Case {
        std::vector<double> pos;  // 3 rows
        int a, b;
    };
    const Case cases[] = {
        {{0, 0, 0, 1e-4, 0, 0, 2, 0, 0}, -1, -1},        // exactly 1e-4 is not close
        {{0, 0, 0, 0, 0, 9, 2, 0, 0}, 1, 2},             // apart only in an unlisted axis
        {{0, 0, 0, 1, 0, 0, 1, 5e-5, 0, 3, 0, 0}, 2, 3},  // first pair reported
        {{0, 0, 0, NAN, 0, 0, 2, 0, 0}, -1, -1},         // NaN is not close
    };
    for (const Case& c : cases) {
        EmxMat m;
        Fill(m, 3, static_cast<int>(c.pos.size() / 3), c.pos);
        int ci[2];
        CheckCloserPoint(m.rec(), DimIndexList{xy, 2}, ci);
        EXPECT_EQ(ci[0], c.a);
        EXPECT_EQ(ci[1], c.b);
    }
}

TEST(CloserPoint, OutlineIsRefusedForACloseOrFittedOtherwise) {
    PlanningStateFixture f;
    const int xy[] = {1, 2};
    EmxMat pos, out;
    int ci[2];
    Fill(pos, 2, 3, {0, 0, 1, 0, 1, 0.00005});
    GetOutLineParFromPosList(&f.sd, pos.rec(), DimIndexList{xy, 2}, out.rec(), ci);
    EXPECT_EQ(ci[0], 2);
    EXPECT_EQ(out.rows(), 0);
    EXPECT_EQ(out.cols(), 0);
    // Two equal points are fitted; one point is doubled into one section.
    Fill(pos, 2, 2, {1, 2, 1, 2});
    GetOutLineParFromPosList(&f.sd, pos.rec(), DimIndexList{xy, 2}, out.rec(), ci);
    EXPECT_EQ(ci[0], -1);
    EXPECT_EQ(out.rows(), 13);
    EXPECT_EQ(out.cols(), 1);
    Fill(pos, 2, 1, {1, 2});
    GetOutLineParFromPosList(&f.sd, pos.rec(), DimIndexList{xy, 2}, out.rec(), ci);
    EXPECT_EQ(ci[0], -1);
    ASSERT_EQ(out.cols(), 1);
    EXPECT_EQ(out(6, 0), 1);
    EXPECT_EQ(out(12, 0), 2);
    EXPECT_EQ(pos.cols(), 1);  // the caller's list is not changed
    // A curve: row 1 ends at the sum of the section lengths; positions hit.
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) pts.insert(pts.end(), {std::cos(0.3 * i), std::sin(0.3 * i)});
    Fill(pos, 2, 9, pts);
    GetOutLineParFromPosList(&f.sd, pos.rec(), DimIndexList{xy, 2}, out.rec(), ci);
    ASSERT_EQ(out.cols(), 8);
    EXPECT_NEAR(out(0, 7), 2.4, 1e-3);  // about the arc length
    for (int k = 1; k < 8; ++k) EXPECT_GT(out(0, k), out(0, k - 1));
}

TEST(LineDistance, PointsLinesAndBulges) {
    const double A[] = {0, 0}, B[] = {2, 0}, P[] = {3, 4}, Q[] = {5, 0};
    EXPECT_DOUBLE_EQ(GetDistanceFormPointAndLine(A, A, P, 2), 5);
    EXPECT_DOUBLE_EQ(GetDistanceFormPointAndLine(A, B, Q, 2), 0);
    EXPECT_DOUBLE_EQ(GetDistanceFormPointAndLine(A, B, P, 2), 4);
    // Ten coordinates (past the direction's inline room): the same distance,
    // and one line measured for many points gives each point's distance.
    double A10[10] = {}, B10[10] = {}, P10[10] = {};
    B10[9] = 2;
    P10[9] = 3;
    P10[4] = 4;
    EXPECT_DOUBLE_EQ(GetDistanceFormPointAndLine(A10, B10, P10, 10), 4);
    const PointLineDistance line(A, B, 2);
    EXPECT_DOUBLE_EQ(line(P), 4);
    EXPECT_DOUBLE_EQ(line(Q), 0);
    // The root of the largest square is the largest distance, bit for bit.
    const double C[] = {0.1, 0.7}, D[] = {1.9, -2.3};
    const PointLineDistance slanted(C, D, 2);
    double largest = 0, largestSquare = 0;
    for (int k = 0; k < 200; ++k) {
        const double X[] = {std::sin(k * 1.7) * 3, std::cos(k * 0.9) * 2};
        largest = std::max(largest, slanted(X));
        largestSquare = std::max(largestSquare, slanted.Squared(X));
        EXPECT_EQ(slanted(X), GetDistanceFormPointAndLine(C, D, X, 2));
    }
    EXPECT_EQ(std::sqrt(largestSquare), largest);
    // Zero-length and NaN sections bulge by 0; a parabola by its height.
    const double topt[] = {0, NAN, 1};
    std::vector<double> par(2 * 6 * 3, 0.0);
    auto at = [&](int d, int c, int k) -> double& { return par[d + 2 * (c + 6 * k)]; };
    at(0, 4, 2) = 1;   // x = t
    at(1, 3, 2) = -1;  // y = t - t^2
    at(1, 4, 2) = 1;
    const double pos[] = {0, 0, 0, 0, 0, 0, 1, 0};
    double out[3];
    GetLineMaxErrorDistance(topt, 3, par.data(), 2, pos, 2, 4, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(out[2], 0.25, 1e-12);
    // Nearer line around a vertex.
    const double poly[] = {0, 0, 1, 0, 2, 0};
    double pair[2];
    const double pt[] = {0.5, 1};
    EXPECT_DOUBLE_EQ(GetMinDisLenWithCloseLine(1, poly, 2, 3, pt, pair), 1);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
    GetMinDisLenWithCloseLine(2, poly, 2, 3, pt, pair);  // equal distances: the line before
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
}

TEST(LineDistance, ContinuityCheckOfCubicListsPassesItsLimitsExactly) {
    // Column: T, a3, a2, a1, a0; the first piece rests at position 0.
    auto list = [](double gapPos, double gapVel, double) {
        return std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, gapVel, gapPos};
    };
    auto fails = [](const std::vector<double>& l) {
        try {
            testing::internal::CaptureStderr();
            CheckLineContinued(l.data(), 2);
            testing::internal::GetCapturedStderr();
            return false;
        } catch (const CMy_Assert_Exception&) {
            testing::internal::GetCapturedStderr();
            return true;
        }
    };
    EXPECT_FALSE(fails(list(0.001, 0, 1)));
    EXPECT_TRUE(fails(list(0.0011, 0, 1)));
    EXPECT_FALSE(fails(list(0, 0.01, 1)));
    EXPECT_TRUE(fails(list(0, 0.0101, 1)));
    EXPECT_FALSE(fails(list(0, -0.01, 0)));
    EXPECT_TRUE(fails(list(0, -0.0101, 0)));
    // Position is checked before velocity: the same message either way, but a
    // velocity jump with a position gap within its limit still fails.
    EXPECT_TRUE(fails(list(0.0005, 0.02, 0)));
}
