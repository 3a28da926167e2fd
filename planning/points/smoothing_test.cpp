/*
 * Tests the stages of the smoothing and then the whole run: joining and cutting section rows, the
 * continuity flags, and the results for plain, noisy and very large coordinates. CEmxReal lists
 * are filled column by column, so a section list names its first points before its last points.
 * Smooth wraps the full run in a new planning state per call, which lets the repeat check compare
 * two independent runs.
 */
#include "planning/points/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/points/fiterror.h"
#include "planning/points/level1joins.h"

namespace {

using Fresh = PlanningStateFixture;

struct Smoothed {
    CEmxReal est, brk;
    int closer[2];
};

Smoothed Smooth(const CEmxReal& P, double err, int level) {
    Fresh f;
    Smoothed s;
    SmoothPos6_Recursion_org(&f.sd, P.Get(), err, level, s.est, s.brk, s.closer);
    return s;
}

}  // namespace

TEST(Level2Sections, CombineRunsOfJoinedSections) {
    // Rows (1, 5), (5, 9) and (9, 14): two junctions, hence two flags per case.
    const CEmxReal L1(3, 2, {1, 5, 9, 5, 9, 14});
    struct Case {
        CEmxReal flags;
        std::vector<double> rows;  // column-major r x 2
        std::vector<std::vector<double>> init;
    } cases[] = {
        {CEmxReal(1, 2, {1, 1}), {1, 14}, {{5, 9}}},
        {CEmxReal(1, 2, {0, 0}), {1, 5, 9, 5, 9, 14}, {{}, {}, {}}},
        {CEmxReal(1, 2, {1, 0}), {1, 9, 9, 14}, {{5}, {}}},
        {CEmxReal(1, 2, {0, -1}), {1, 5, 5, 14}, {{}, {9}}},
    };
    // A flag of 1 joins the sections on both sides of its junction and moves the junction to the
    // inner list. The case {0, -1} gives rows (1, 5) and (5, 14) with 9 inside, so -1 joins as
    // well.
    for (const Case& c : cases) {
        CEmxReal L2;
        std::vector<std::vector<double>> init;
        Get_Combine_DivMaxPolyLine_Index(c.flags, L1, L2, init);
        EXPECT_EQ(std::vector<double>(L2.Data(), L2.Data() + L2.Numel()), c.rows);
        EXPECT_EQ(init, c.init);
    }
    CEmxReal L2;
    std::vector<std::vector<double>> init;
    // One section has no junction, so the flag list is 1 x 0 and the row comes back as it was.
    Get_Combine_DivMaxPolyLine_Index(CEmxReal(1, 0), CEmxReal(1, 2, {3, 8}), L2, init);
    EXPECT_TRUE(L2.SameAs(CEmxReal(1, 2, {3, 8})));
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        Get_Combine_DivMaxPolyLine_Index(CEmxReal(1, 2, {1, std::nan("")}), L1, L2, init);
    }), "NaN's cannot"));
}

TEST(Level2Sections, LongSectionsAreCutAt2010Points) {
    CEmxReal out;
    std::vector<std::vector<double>> init;
    CutLongLevel2Sections(CEmxReal(1, 2, {1, 2010}), {{1000}}, out, init);
    EXPECT_TRUE(out.SameAs(CEmxReal(1, 2, {1, 2010})));
    // One point over the limit, as the count includes both ends. Point 1000 ends one row and
    // starts the next, so neither row keeps an inner point.
    CutLongLevel2Sections(CEmxReal(1, 2, {1, 2011}), {{1000}}, out, init);
    EXPECT_TRUE(out.SameAs(CEmxReal(2, 2, {1, 1000, 1000, 2011})));
    EXPECT_EQ(init, (std::vector<std::vector<double>>{{}, {}}));
}

TEST(Smoothing, ClosePointsTwoPointsAndOneSection) {
    CEmxReal P(2, 10);
    for (int i = 0; i < 10; ++i) P.At(0, i) = i;
    // Points 3 and 4 end up 5e-5 apart and points 7 and 8 only 1e-5 apart, both under the 1e-4
    // limit. The earlier pair is expected, though the later one is closer.
    P.At(0, 3) = 2 + 5e-5;
    P.At(0, 7) = 6 + 1e-5;
    Smoothed s = Smooth(P, 0.01, 0);
    EXPECT_EQ(s.closer[0], 3);
    EXPECT_EQ(s.closer[1], 4);
    EXPECT_EQ(s.est.Numel(), 0);
    EXPECT_EQ(s.brk.Rows(), 0);
    // Both columns are (1, 2). With two points the closeness check is skipped, so closer stays -1
    // and the equal pair is returned.
    const CEmxReal same(2, 2, {1, 2, 1, 2});
    s = Smooth(same, 0.01, 0);
    EXPECT_TRUE(s.est.SameAs(same));
    EXPECT_EQ(s.closer[0], -1);
    EXPECT_EQ(s.brk.Rows(), 0);
    CEmxReal line(2, 30);
    for (int i = 0; i < 30; ++i) line.At(0, i) = i * 0.1, line.At(1, i) = i * 0.05;
    s = Smooth(line, 0.01, 0);
    // One row and no columns show that the main path ran and ended with a single section; the two
    // inputs before gave no rows.
    EXPECT_EQ(s.brk.Rows(), 1);
    EXPECT_EQ(s.brk.Cols(), 0);
    ASSERT_EQ(s.est.Cols(), 30);
    for (int i = 0; i < 60; ++i) EXPECT_NEAR(s.est[i], line[i], 1e-9);
}

TEST(Smoothing, NoisyCornersStayWithinTheErrorAndRepeat) {
    std::mt19937 gen(5489);
    // The standard deviation is a fifth of the 0.01 limit used below, so the noise alone rarely
    // reaches it.
    std::normal_distribution<double> noise(0, 0.002);
    struct Case {
        int D, N, level;
    } cases[] = {{2, 50, 0}, {3, 120, 1}, {2, 400, 0}, {3, 1000, 1}};
    for (const Case& c : cases) {
        CEmxReal P(c.D, c.N);
        for (int i = 0; i < c.N; ++i) {
            const double u = i * 0.05;
            // A rounded path with one sharp corner in the middle.
            P.At(0, i) = i < c.N / 2 ? u : c.N / 2 * 0.05;
            // From the middle on, x stands still and y climbs from 0 in steps of 0.05, so the path
            // turns into a vertical run.
            P.At(1, i) = (i < c.N / 2 ? 0.3 * std::sin(u) : (i - c.N / 2) * 0.05) + noise(gen);
            if (c.D == 3) P.At(2, i) = 0.1 * std::cos(u) + noise(gen);
        }
        const double err = 0.01;
        const Smoothed s = Smooth(P, err, c.level);
        ASSERT_EQ(s.est.Cols(), c.N) << c.N;
        // A second run on a new state must match exactly, not just within a tolerance.
        EXPECT_TRUE(s.est.SameAs(Smooth(P, err, c.level).est));
        // Every final section: ends exact to rounding, two-way error within the limit.
        std::vector<int> ends{1};
        // Turns the breaks into bounds: 1, the breaks, N. Section k spans ends[k] to ends[k + 1]
        // with both included, so a shared point is checked in both of its sections.
        for (int q = 0; q < s.brk.Numel(); ++q) ends.push_back(static_cast<int>(s.brk[q]));
        ends.push_back(c.N);
        for (size_t k = 0; k + 1 < ends.size(); ++k) {
            const int a = ends[k], b = ends[k + 1];
            CEmxReal src, fit, del, pairs;
            // Point numbers are 1-based and columns 0-based: a section from 20 to 40 is 21 columns
            // starting at column 19.
            src.Assign(c.D, b - a + 1, &P.At(0, a - 1));
            fit.Assign(c.D, b - a + 1, s.est.Data() + static_cast<size_t>(c.D) * (a - 1));
            for (int r = 0; r < c.D; ++r) {
                EXPECT_NEAR(fit.At(r, 0), src.At(r, 0), 1e-9);
                EXPECT_NEAR(fit.At(r, b - a), src.At(r, b - a), 1e-9);
            }
            // The comparison runs with the two lines in both orders. The values in del are held to
            // err * err, the squared limit, with 1e-12 as room for rounding.
            for (int dir = 0; dir < 2; ++dir) {
                GetErrorOfTowLine(dir ? src.Get() : fit.Get(), dir ? fit.Get() : src.Get(), del, pairs);
                for (int i = 0; i < del.Numel(); ++i)
                    EXPECT_LE(del[i], err * err + 1e-12) << c.N << " section " << k << " point " << i;
            }
        }
    }
}

TEST(Level2Sections, ContinuityOfLevel1BreakPoints) {
    Fresh f;
    // Straight, evenly spaced: every break continued; with no movable break
    // the section list stays.
    CEmxReal P(2, 40), T(1, 40);
    // Each step (1, 2) has length sqrt(5), so T follows the path length.
    for (int i = 0; i < 40; ++i) P.At(0, i) = i, P.At(1, i) = 2 * i, T[i] = i * std::sqrt(5.0);
    CEmxReal L1(2, 2, {1, 20, 20, 40}), flags;
    Get_BeLevel1BreakPointContinueList(&f.sd, L1, P.Get(), T.Get(), 1e-6, {}, flags);
    EXPECT_TRUE(flags.SameAs(CEmxReal(1, 1, {1})));
    EXPECT_TRUE(L1.SameAs(CEmxReal(2, 2, {1, 20, 20, 40})));
    // A single section: no flags, nothing fitted.
    CEmxReal one(1, 2, {1, 40});
    Get_BeLevel1BreakPointContinueList(&f.sd, one, P.Get(), T.Get(), 1e-6, {}, flags);
    EXPECT_EQ(flags.Rows(), 1);
    EXPECT_EQ(flags.Cols(), 0);
    // A right-angle corner at point 20 with a small limit: not continued.
    for (int i = 20; i < 40; ++i) P.At(0, i) = 19, P.At(1, i) = 38 + (i - 19);
    // At point 20, which is (19, 38), the step changes from (1, 2) to (0, 1); T is left as it was.
    Get_BeLevel1BreakPointContinueList(&f.sd, L1, P.Get(), T.Get(), 1e-6, {}, flags);
    EXPECT_TRUE(flags.SameAs(CEmxReal(1, 1, {0})));
    // Break points that do not meet: "Assertion failed.".
    CEmxReal gap(2, 2, {1, 21, 20, 40});
    // The rows are (1, 20) and (21, 40): the first ends at 20 but the second starts at 21.
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        Get_BeLevel1BreakPointContinueList(&f.sd, gap, P.Get(), T.Get(), 1e-6, {}, flags);
    }), "Assertion failed."));
}

TEST(SmoothPositions, LargeCoordinatesAreSmoothedOrRefusedWithTheReason) {
    // Four points (0, 1), (2, 3), (4, 5), (6, 7), one coordinate replaced by
    // a large value. Where the doubles near that value lie farther apart than
    // the deviation, no section can be held to it: the smoothing says so
    // instead of ending in a report without details.
    enum Outcome { kSmoothed, kRefusedSection, kRefusedTime };
    // Near 1e15 doubles lie 0.125 apart, so rounding stays within 0.0625 and a deviation of 0.1
    // can be met; near 1e16 they lie 2 apart. With 1e18 in the first point and a deviation of 10
    // the sections pass, but the later steps of about 2.83 vanish beside a path time near 1e18,
    // where the spacing is 128.
    const struct {
        // Element 5 is the y of the third point, element 0 the x of the first.
        int element;  // index into the column-major 2 x 4 list
        double value, deviation;
        Outcome outcome;
    } cases[] = {
        {5, 1.0, 0.1, kSmoothed},      {5, 1e6, 0.1, kSmoothed},      {5, 1e12, 10, kSmoothed},
        {5, 1e15, 0.1, kSmoothed},     {5, 1e16, 0.1, kRefusedSection}, {5, 1e18, 0.1, kRefusedSection},
        {5, 1e18, 1e-3, kRefusedSection}, {5, 1e20, 0.1, kRefusedSection}, {5, -1e20, 0.1, kRefusedSection},
        {0, 1e18, 0.1, kRefusedSection}, {0, 1e18, 10, kRefusedTime},
    };
    for (const auto& c : cases) {
        CEmxReal P(2, 4, {0, 1, 2, 3, 4, 5, 6, 7});
        P[c.element] = c.value;
        Smoothed s;
        std::string text;
        const bool refused = RaisesReport([&] { s = Smooth(P, c.deviation, 0); }, &text);
        const std::string label = std::to_string(c.element) + " " + std::to_string(c.value) + " " +
                                  std::to_string(c.deviation);
        if (c.outcome == kSmoothed) {
            EXPECT_FALSE(refused) << label << ": " << text;
            // The size is checked before the loop reads est, so a wrong one is reported without
            // reading past the list.
            if (refused || s.est.Rows() != 2 || s.est.Cols() != 4) {
                ADD_FAILURE() << label << ": " << s.est.Rows() << " x " << s.est.Cols();
                continue;
            }
            for (int j = 0; j < 4; ++j)
                EXPECT_LE(std::hypot(s.est.At(0, j) - P.At(0, j), s.est.At(1, j) - P.At(1, j)), 2 * c.deviation)
                    << label << " point " << j;
            continue;
        }
        EXPECT_TRUE(refused) << label;
        EXPECT_TRUE(StartsWith(text, "Point smoothing refused: ")) << label << ": " << text;
        // The two refusals share a prefix, so the rest of the text tells which check refused the
        // list.
        if (c.outcome == kRefusedSection)
            EXPECT_NE(text.find("cannot be kept within the deviation"), std::string::npos) << label << ": " << text;
        else
            EXPECT_NE(text.find("cannot take the step"), std::string::npos) << label << ": " << text;
    }
}
