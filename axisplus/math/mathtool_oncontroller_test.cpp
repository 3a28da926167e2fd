// Tests of the controller math tools that need no controller: point layouts,
// vector arithmetic, projections, graded spacing, polygon orientation, the
// offset re-indexing and the gap-ratio passes on plain lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "axisplus/math/mathtool_testhelper.h"
#include "testsupport/testseed.h"

namespace {

using namespace mathtool_test;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(MathToolConv, FlattenAndSplitFlushSubnormalsAndRefuseValuesOutOfRange) {
    // The list starts with one value, so the empty result shows that old content is replaced and
    // not appended to.
    CMyArray<double> flat = A({9});
    MT::Conv_2d_1d(PointList(), flat);
    EXPECT_EQ(flat.GetSize(), 0);

    // 1e-310 lies below the smallest normal double, about 2.2e-308, and is flushed to 0, while
    // 1e20 sits exactly on the limit and is still accepted.
    MT::Conv_2d_1d(P({{1, 1e-310, -2}, {3, 4, 1e20}}), flat);
    EXPECT_EQ(V(flat), (std::vector<double>{1, 0, -2, 3, 4, 1e20}));
    // The vector comparison above treats -0 and 0 as equal, so the sign bit is looked at
    // separately: the flushed value has to be +0.
    EXPECT_FALSE(std::signbit(flat[1]));

    // Both directions apply the same value rule, so each bad value is tried in both. NaN is in the
    // list because it fails every ordered comparison: a check written as "refuse when too large"
    // would let it through.
    for (double bad : {1e21, -1e21, kNaN, kInf}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(MT::Conv_2d_1d(P({{0, 0}, {bad, 1}}), flat), CMy_Assert_Exception);
        EXPECT_THROW({
            PointList out;
            MT::Conv_1d_2d(A({0, bad}), 2, 1, out);
        }, CMy_Assert_Exception);
    }
    // Points of 2 and 3 coordinates cannot share one flat layout. Here the text of the report
    // matters as well: it has to name the operation that refused.
    const std::u16string report = ReportOf([&] { MT::Conv_2d_1d(P({{0, 0}, {1, 2, 3}}), flat); });
    EXPECT_NE(report.find(u"C_MathTool_OnController::Conv_2d_1d"), std::u16string::npos);

    PointList out = P({{7}});
    // An empty flat array fits 3 * 0 expected values, so this is valid input, and the earlier
    // point (7) has to vanish.
    MT::Conv_1d_2d(CMyArray<double>(), 3, 0, out);
    EXPECT_EQ(out.GetSize(), 0);
    MT::Conv_1d_2d(A({1, 2, -1e-320, 4}), 2, 2, out);
    EXPECT_EQ(V(out), (std::vector<std::vector<double>>{{1, 2}, {0, 4}}));
    // 2 * 2 values are expected, so the fifth one is refused instead of being dropped silently.
    EXPECT_THROW(MT::Conv_1d_2d(A({1, 2, 3, 4, 5}), 2, 2, out), CMy_Assert_Exception);
}

// Nothing is computed on the way there and back, so the comparison can be exact. The point count
// may be drawn as 0, which covers the empty list too.
TEST(MathToolConv, SplittingAFlattenedListGivesItBack) {
    zr_test::TestSeed seed(20261218, 200);
    std::mt19937 rng(seed.Seed());
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (int c = 0; c < seed.Count(); ++c) {
        const int nDem = 1 + static_cast<int>(rng() % 5), n = static_cast<int>(rng() % 20);
        PointList points;
        for (int i = 0; i < n; ++i) {
            CMyArray<double> p(nDem);
            for (int k = 0; k < nDem; ++k) p[k] = value(rng);
            points.Add(p);
        }
        CMyArray<double> flat;
        MT::Conv_2d_1d(points, flat);
        PointList back;
        MT::Conv_1d_2d(flat, nDem, n, back);
        ASSERT_EQ(V(back), V(points));
    }
}

TEST(MathToolVector, ArithmeticCosineAndEquality) {
    EXPECT_EQ(V(MT::Get_Vector_Add(A({1, 2}), A({3, 5}))), (std::vector<double>{4, 7}));
    EXPECT_EQ(V(MT::Get_Vector_Sub(A({1, 2}), A({3, 5}))), (std::vector<double>{-2, -3}));
    EXPECT_EQ(V(MT::Get_Vector_Mul(A({1, -2}), 3)), (std::vector<double>{3, -6}));
    EXPECT_EQ(MT::Get_Vector_Length(A({3, 4})), 5);
    EXPECT_EQ(MT::Get_Vector_Length(CMyArray<double>()), 0);
    EXPECT_EQ(MT::Get_Vector_DotProduct(A({1, 2, 3}), A({4, 5, 6})), 32);
    // Vectors of different counts raise the report here, whereas Get_Vector_Equal further down
    // answers 0 for them.
    EXPECT_THROW(MT::Get_Vector_Add(A({1}), A({1, 2})), CMy_Assert_Exception);
    EXPECT_THROW(MT::Get_Vector_Sub(A({1}), A({1, 2})), CMy_Assert_Exception);
    EXPECT_THROW(MT::Get_Vector_DotProduct(A({1}), A({1, 2})), CMy_Assert_Exception);

    // The cosine is an unclamped IEEE division.
    EXPECT_TRUE(std::isnan(MT::Get_Vector_Cosine(A({0, 0}), A({1, 2}))));
    EXPECT_EQ(MT::Get_Vector_Cosine(A({1, 0}), A({0, 2})), 0);
    EXPECT_EQ(MT::Get_Vector_Cosine(A({1e-9, 0}), A({1e-9, 0})), kInf);  // product below epsilon
    EXPECT_DOUBLE_EQ(MT::Get_Vector_Cosine(A({1, 1}), A({-2, -2})), -1);
    EXPECT_THROW(MT::Get_Vector_Cosine(A({1, 0}), A({1, 0, 0})), CMy_Assert_Exception);

    // The distances lie on both sides of sqrt(DBL_EPSILON), about 1.49e-8: 1e-8 and the root
    // itself count as equal, 2e-8 does not. Different counts and NaN have a fixed answer instead
    // of a report.
    struct Case {
        std::vector<double> a, b;
        int equal;
    } cases[] = {
        {{0, 0}, {1e-8, 0}, 1},
        {{0, 0}, {1.4901161193847656e-08, 0}, 1},  // exactly the root of epsilon
        {{0, 0}, {2e-8, 0}, 0},
        {{0}, {0, 0}, 0},
        {{kNaN, 0}, {0, 0}, 1},  // a NaN length is not greater
        {{}, {}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(MT::Get_Vector_Equal(A(c.a), A(c.b)), c.equal);
}

TEST(MathToolVector, ProjectionAndDistance) {
    EXPECT_EQ(V(MT::Get_Line_Projection(A({1, 1}), A({0, 0}), A({2, 0}))), (std::vector<double>{1, 0}));
    EXPECT_EQ(MT::Get_Point_Line_Distance(A({1, 1}), A({0, 0}), A({2, 0})), 1);
    // P coincides with A, so the foot is P itself and the distance is exactly 0 although the line
    // is slanted.
    EXPECT_EQ(V(MT::Get_Line_Projection(A({3, 4}), A({3, 4}), A({5, 0}))), (std::vector<double>{3, 4}));
    EXPECT_EQ(MT::Get_Point_Line_Distance(A({3, 4}), A({3, 4}), A({5, 0})), 0);
    // A and B are 1e-8 apart, below the limit of about 1.49e-8, so they give no usable line
    // direction.
    EXPECT_THROW(MT::Get_Line_Projection(A({1, 1}), A({2, 2}), A({2, 2 + 1e-8})), CMy_Assert_Exception);
    EXPECT_THROW(MT::Get_Point_Line_Distance(A({1, 1}), A({2, 2}), A({2, 2})), CMy_Assert_Exception);

    zr_test::TestSeed seed(777, 300);
    std::mt19937 rng(seed.Seed());
    std::uniform_real_distribution<double> value(-100, 100);
    for (int c = 0; c < seed.Count(); ++c) {
        CMyArray<double> p(3), a(3), b(3);
        for (int k = 0; k < 3; ++k) p[k] = value(rng), a[k] = value(rng), b[k] = value(rng);
        const CMyArray<double> foot = MT::Get_Line_Projection(p, a, b);
        const CMyArray<double> u = MT::Get_Vector_Sub(b, a);
        const CMyArray<double> w = MT::Get_Vector_Sub(foot, p);
        const double scale = MT::Get_Vector_Length(u) * (MT::Get_Vector_Length(w) + MT::Get_Vector_Length(p) + 1);
        // foot - p has to be perpendicular to the line, so its dot product with b - a is 0 up to
        // rounding. The bound grows with the lengths involved because the rounding error does; the
        // + 1 keeps it from collapsing for points near the origin.
        ASSERT_LE(std::fabs(MT::Get_Vector_DotProduct(u, w)), 1e-12 * scale);
    }
}

TEST(MathToolLineInterSpace, GradedSpacingFromBothEnds) {
    PointList out;
    // Two points are just the two ends with one gap between them, so the ratio has no influence.
    MT::LineInterSpace(A({1, 2}), A({3, 8}), 2, 0.3, out);
    EXPECT_EQ(V(out), (std::vector<std::vector<double>>{{1, 2}, {3, 8}}));
    // Two gaps both have weight 1, so the middle point is the plain midpoint (2, 1) even with a
    // ratio of 7.
    MT::LineInterSpace(A({0, 0}), A({4, 2}), 3, 7.0, out);
    EXPECT_EQ(V(out[1]), (std::vector<double>{2, 1}));
    MT::LineInterSpace(A({0}), A({8}), 5, 1.0, out);
    EXPECT_EQ(V(out), (std::vector<std::vector<double>>{{0}, {2}, {4}, {6}, {8}}));
    // The three gaps weigh 0.5, 1 and 0.5, together 2. A length of 4 gives 2 per unit of weight,
    // so the gaps are 1, 2 and 1.
    MT::LineInterSpace(A({0}), A({4}), 4, 0.5, out);
    EXPECT_EQ(V(out), (std::vector<std::vector<double>>{{0}, {1}, {3}, {4}}));
    EXPECT_THROW(MT::LineInterSpace(A({0}), A({4}), 1, 1.0, out), CMy_Assert_Exception);
    EXPECT_THROW(MT::LineInterSpace(A({0}), A({4, 0}), 3, 1.0, out), CMy_Assert_Exception);

    zr_test::TestSeed seed(4242, 200);
    std::mt19937 rng(seed.Seed());
    for (int c = 0; c < seed.Count(); ++c) {
        const int n = 2 + static_cast<int>(rng() % 12);
        const double ratio = std::uniform_real_distribution<double>(0.3, 3.0)(rng);
        const CMyArray<double> start = A({std::uniform_real_distribution<double>(-5, 5)(rng)});
        const CMyArray<double> end = A({start[0] + std::uniform_real_distribution<double>(1, 10)(rng)});
        MT::LineInterSpace(start, end, n, ratio, out);
        ASSERT_EQ(out.GetSize(), n);
        ASSERT_EQ(out[n - 1][0], end[0]);  // exactly, not computed
        // Gap k from the start and gap k from the end are equal; inwards each
        // is the previous one divided by the ratio.
        std::vector<double> gaps;
        for (int j = 1; j < n; ++j) gaps.push_back(out[j][0] - out[j - 1][0]);
        const int g = static_cast<int>(gaps.size());
        // For 5 gaps the weights are r^2, r, 1, r, r^2 and this index is 2; for 4 gaps they are r,
        // 1, 1, r and it is 1. Past it the ratio no longer holds between neighbours: of 4 gaps,
        // gaps 1 and 2 are equal.
        const int innermost = g % 2 != 0 ? g / 2 : g / 2 - 1;  // the last gap of weight 1 in the first half
        for (int k = 0; k < g / 2; ++k) {
            ASSERT_NEAR(gaps[k], gaps[g - 1 - k], 1e-9);
            if (k + 1 <= innermost) {
                ASSERT_NEAR(gaps[k], gaps[k + 1] * ratio, 1e-9) << "n " << n << " k " << k;
            }
        }
    }
}

// The same four corners are given in both orders, so only the order can change the answer. Two
// vertices enclose nothing and are refused.
TEST(MathToolPolygon, OrientationOfASquare) {
    CMyArray<CMyPoint<2>> square;
    square.Add(CMyPoint<2>(0, 0));
    square.Add(CMyPoint<2>(1, 0));
    square.Add(CMyPoint<2>(1, 1));
    square.Add(CMyPoint<2>(0, 1));
    EXPECT_EQ(MT::Is_Poly_CounterClockwise(square), 1);
    CMyArray<CMyPoint<2>> reversed;
    for (int i = 3; i >= 0; --i) reversed.Add(square[i]);
    EXPECT_EQ(MT::Is_Poly_CounterClockwise(reversed), 0);
    square.SetArraySize(2);
    EXPECT_THROW(MT::Is_Poly_CounterClockwise(square), CMy_Assert_Exception);
}

TEST(MathToolOffsets, ConvOutlineMatchesKeysWithinTolerance) {
    // The key tolerance is 1e-8: new keys off by 5e-9 match on either side, those off by 2e-8 or
    // 0.1 do not. Repeated offsets are allowed and map to the same index. Without offsets nothing
    // is looked up, so even an empty new list passes.
    struct Case {
        std::vector<double> keys;
        std::vector<int> offsets;
        std::vector<double> newKeys;
        std::vector<int> expected;  // empty with throws
        bool throws;
    } cases[] = {
        {{0, 1, 2}, {0, 2}, {0, 0.5, 1, 1.5, 2}, {0, 4}, false},
        {{0, 1, 2}, {0, 2}, {0, 0.5, 1, 1.5, 2 - 5e-9}, {0, 4}, false},  // last key just below
        {{0, 1, 2}, {0, 2}, {0, 0.5, 1, 1.5, 2 + 5e-9}, {0, 4}, false},  // just above
        {{0, 1, 2}, {0, 2}, {0, 0.5, 1, 1.5, 2.1}, {}, true},
        {{0, 1, 2}, {0, 2}, {0, 0.5, 1, 1.5, 2 - 2e-8}, {}, true},
        {{0, 1, 2}, {1, 1, 2}, {0, 1 - 5e-9, 1.2, 2}, {1, 1, 3}, false},  // the element before matches
        {{0, 1, 2}, {2, 0}, {0, 1, 2}, {}, true},                          // decreasing offsets
        {{0, 1, 2}, {0}, {}, {}, true},
        {{0, 1, 2}, {3}, {0, 1, 2}, {}, true},  // the container's report, never a read past the list
        {{0, 1, 2}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.offsets) + " -> " + testing::PrintToString(c.newKeys));
        CMyArray<int> out;
        if (c.throws) {
            EXPECT_THROW(MT::ReOrder_PointOffset_ConvOutline(A(c.keys), I(c.offsets), A(c.newKeys), out),
                         CMy_Assert_Exception);
        } else {
            MT::ReOrder_PointOffset_ConvOutline(A(c.keys), I(c.offsets), A(c.newKeys), out);
            EXPECT_EQ(V(out), c.expected);
        }
    }
}

TEST(MathToolOffsets, RangeRebasesOntoTheSection) {
    CMyArray<int> out;
    // The section starts at key 1, so offsets 1 to 3 become 0 to 2. Key 3 is above 2.5 yet still
    // belongs to the section, which closes with the first key past the upper end; offsets 0 and 4
    // lie outside and give -1.
    MT::ReOrder_PointOffset_Range(A({0, 1, 2, 3, 4}), I({0, 1, 2, 3, 4}), 1, 2.5, out);
    EXPECT_EQ(V(out), (std::vector<int>{-1, 0, 1, 2, -1}));
    MT::ReOrder_PointOffset_Range(A({0, 1, 2, 3, 4}), I({-1, 0, 1, 2}), -3, 0.5, out);
    EXPECT_EQ(V(out), (std::vector<int>{0, 1, 2, -1}));  // iFrom -1: every accepted offset grows by 1
    // Without keys the offsets -1 and 0 again grow by 1, and offset 1 is already outside.
    MT::ReOrder_PointOffset_Range(CMyArray<double>(), I({-1, 0, 1}), 0, 1, out);
    EXPECT_EQ(V(out), (std::vector<int>{0, 1, -1}));
}

// The gap-ratio passes on plain line-time lists; the action records where it
// was called.
struct PassRun {
    std::vector<double> T;
    std::vector<int> offsets;
    // Index and time of each insertion, in call order. An index is the position at the moment of
    // the call; a later insertion further forward moves the entry in T but not the index recorded
    // here.
    std::vector<std::pair<int, double>> inserts;
};
// Runs GapRatioPasses on local lists and gathers what it changed, so that times, moved offsets and
// callback calls of one run can be compared together.
PassRun RunPasses(std::vector<double> T, double ratio, int passLimit, std::vector<int> offsets) {
    CMyArray<double> t = A(T);
    CMyArray<int> o = I(offsets);
    PassRun run;
    MT::GapRatioPasses(t, ratio, passLimit, o, [&](int k, double v) { run.inserts.push_back({k, v}); });
    run.T = V(t);
    run.offsets = V(o);
    return run;
}

TEST(MathToolGapRatio, WorkedExampleWithBothPassLimits) {
    // Pass 1 compares the gaps 1 and 4 and inserts 1 + 1 * 1.5 = 2.5. Pass 2 finds 2.5 after 1.5;
    // the allowed 2.25 is more than half of the gap, so the gap is halved at 3.75. Pass 3 inserts
    // nothing and ends the run. Offset 2 moves to 3 and then to 4.
    PassRun run = RunPasses({0, 1, 5}, 1.5, 100, {0, 1, 2});
    EXPECT_EQ(run.T, (std::vector<double>{0, 1, 2.5, 3.75, 5}));
    EXPECT_EQ(run.offsets, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(run.inserts, (std::vector<std::pair<int, double>>{{2, 2.5}, {3, 3.75}}));

    run = RunPasses({0, 1, 5}, 1.5, 1, {0, 1, 2});
    // The gaps 1.5 and 2.5 still break the ratio: the pass limit ends the work even when the list
    // is not yet graded.
    EXPECT_EQ(run.T, (std::vector<double>{0, 1, 2.5, 5}));
    EXPECT_EQ(run.offsets, (std::vector<int>{0, 1, 3}));

    run = RunPasses({0, 1, 5}, 1.5, 0, {0, 1, 2});
    EXPECT_EQ(run.T, (std::vector<double>{0, 1, 5}));
    EXPECT_TRUE(run.inserts.empty());
}

TEST(MathToolGapRatio, GapsAtTheLimitStayAndTooLargeGapsBeforeThePointAreSplit) {
    // d2 = 1, d1 = 2 + 1e-9 - a little: within the 1e-9 allowance.
    PassRun run = RunPasses({0, 2 + 0.9e-9, 3 + 0.9e-9}, 2.0, 10, {});
    EXPECT_TRUE(run.inserts.empty());
    // Gap before the point too large: t = T[i] - d2 * r.
    run = RunPasses({0, 10, 11}, 2.0, 1, {1, 2});
    // The new time 8 goes in at index 1. Offset 1 follows its point 10 to index 2 and does not
    // stay behind on the new one.
    EXPECT_EQ(run.T, (std::vector<double>{0, 8, 10, 11}));
    EXPECT_EQ(run.offsets, (std::vector<int>{2, 3}));
    // Fewer than three times: nothing to compare.
    EXPECT_TRUE(RunPasses({0, 100}, 2.0, 10, {}).inserts.empty());
    // A zero gap is refused.
    EXPECT_THROW(RunPasses({0, 0, 1}, 2.0, 10, {}), CMy_Assert_Exception);
}

TEST(MathToolGapRatio, EveryPassKeepsNeighbouringGapsWithinTheRatioAtTheEnd) {
    zr_test::TestSeed seed(99, 100);
    std::mt19937 rng(seed.Seed());
    for (int c = 0; c < seed.Count(); ++c) {
        std::vector<double> T{0};
        const int n = 3 + static_cast<int>(rng() % 8);
        for (int i = 1; i < n; ++i) T.push_back(T.back() + std::uniform_real_distribution<double>(0.01, 10)(rng));
        const double ratio = std::uniform_real_distribution<double>(1.415, 3)(rng);
        // The limit of 1000 is there to be out of reach, so that the run ends with a pass that
        // inserted nothing. Only such an end guarantees the ratio checked below; a run cut off by
        // the limit does not.
        const PassRun run = RunPasses(T, ratio, 1000, {});
        for (size_t i = 1; i + 1 < run.T.size(); ++i) {
            const double d1 = run.T[i] - run.T[i - 1], d2 = run.T[i + 1] - run.T[i];
            ASSERT_LE(d1, d2 * ratio + 1e-9);
            ASSERT_LE(d2, d1 * ratio + 1e-9);
        }
        // The passes insert but never move a time, so each input value has to be found again
        // exactly.
        for (double t : T) ASSERT_NE(std::find(run.T.begin(), run.T.end(), t), run.T.end());
    }
}

}  // namespace
