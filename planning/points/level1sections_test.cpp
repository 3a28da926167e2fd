/*
 * Runs the section search on straight lists, where the fit error is mere rounding and the search
 * can reach the last point. The expected breaks therefore follow from the halving rule and the
 * 2000-point cap alone. A single point and a negative limit cover the two failures.
 */
#include "planning/points/level1sections.h"

#include <gtest/gtest.h>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"

namespace {

using Fresh = PlanningStateFixture;

CEmxReal Straight(int n, double step) {
    CEmxReal P(2, n);
    for (int i = 0; i < n; ++i) P.At(0, i) = i * step, P.At(1, i) = 0.5 * i * step;
    return P;
}

}  // namespace

TEST(Level1Sections, HalvesShortListsAndRangeChecks) {
    Fresh f;
    CEmxReal list;
    std::vector<DivInfoData> info;
    GetLevel1BreakPointSectionIndexList(&f.sd, Straight(6, 1).Get(), 1e-6, true, list, info);
    // The reach is 1 to 6, and 5 / 2 = 2.5 rounds to 3, so the first half ends at 1 + 3 = 4; the
    // second takes the rest.
    EXPECT_TRUE(list.SameAs(CEmxReal(2, 2, {1, 4, 4, 6})));
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[1].secTList.Numel(), 3);
    for (int n = 2; n <= 4; ++n) {
        GetLevel1BreakPointSectionIndexList(&f.sd, Straight(n, 1).Get(), 1e-6, true, list, info);
        EXPECT_TRUE(list.SameAs(CEmxReal(1, 2, {1, static_cast<double>(n)}))) << n;
    }
    // Five points are the shortest list that is halved.
    GetLevel1BreakPointSectionIndexList(&f.sd, Straight(5, 1).Get(), 1e-6, true, list, info);
    EXPECT_TRUE(list.SameAs(CEmxReal(2, 2, {1, 3, 3, 5})));
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        GetLevel1BreakPointSectionIndexList(&f.sd, Straight(1, 1).Get(), 1e-6, true, list, info);
    }), "Assertion failed."));
    // A first candidate over the limit: the explicit error, not a hang.
    CEmxReal zig(2, 6, {0, 0, 1, 1, 2, -1, 3, 1, 4, -1, 5, 1});
    // No squared error can be as low as -1, so not even the shortest candidate passes.
    EXPECT_FALSE(PlanningFailureText([&] {
        GetLevel1BreakPointSectionIndexList(&f.sd, zig.Get(), -1.0, true, list, info);
    }).empty());
}

TEST(Level1Sections, LongStraightListsAreCappedAt2000Points) {
    Fresh f;
    CEmxReal list;
    std::vector<DivInfoData> info;
    const struct {
        int n;
        CEmxReal expected;
    } cases[] = {
        {4500, CEmxReal(4, 2, {1, 2000, 3999, 4250, 2000, 3999, 4250, 4500})},
        // The first half spans 2001 points: one more than the cap.
        {4001, CEmxReal(3, 2, {1, 2000, 3999, 2000, 3999, 4001})},
    };
    // For 4500 points the half at 2251 is cut to 2000 and the remembered end 4500 to 3999; a new
    // search from 3999 then halves at 3999 + 251 = 4250.
    for (const auto& c : cases) {
        GetLevel1BreakPointSectionIndexList(&f.sd, Straight(c.n, 0.001).Get(), 1e-6, true, list, info);
        EXPECT_TRUE(list.SameAs(c.expected)) << c.n;
        ASSERT_EQ(info.size(), static_cast<size_t>(c.expected.Rows())) << c.n;
        for (int r = 0; r < c.expected.Rows(); ++r)
            EXPECT_EQ(info[r].secTList.Numel(), list.At(r, 1) - list.At(r, 0) + 1) << c.n << " " << r;
    }
}
