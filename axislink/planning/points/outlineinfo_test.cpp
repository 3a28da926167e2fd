/*
 * Checks the outline builders on tiny planar point lists: the size of the outline, the time lists
 * that are refused, and the pair reported for points too close together. Coordinates are listed
 * point by point, x before y. Each test works on its own planning state.
 */
#include "axislink/planning/points/outlineinfo.h"

#include <gtest/gtest.h>

#include "axislink/planning/core/emxowned.h"
#include "axislink/planning/core/failuretext_testhelper.h"
#include "axislink/planning/core/planningstate_testhelper.h"

namespace {
using Fresh = PlanningStateFixture;
}  // namespace

TEST(OutlineInformation, TimesAreCheckedBeforeTheOutlineIsBuilt) {
    Fresh f;
    CEmxReal P(2, 3, {0, 0, 1, 1, 2, 0}), out;
    CEmxReal good(1, 3, {0, 1, 2});
    GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), good.Get(), out.Get());
    EXPECT_EQ(out.Rows(), 13);
    EXPECT_EQ(out.Cols(), 2);
    // In turn: a repeated time, a start other than 0, two times for three points, and no times.
    for (const CEmxReal& t : {CEmxReal(1, 3, {0, 1, 1}), CEmxReal(1, 3, {0.5, 1, 2}), CEmxReal(1, 2, {0, 1}),
                              CEmxReal(1, 0)}) {
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), t.Get(), out.Get());
        }), "Assertion failed."));
    }
}

TEST(OutlineInformation, ClosePairsEmptyTheOutline) {
    Fresh f;
    const int xy[2] = {1, 2};
    int pair[2];
    CEmxReal out;
    // Points 1 and 2 are 5e-5 apart and are reported by 1-based number; a gap of 1e-4, tried next,
    // passes.
    CEmxReal close(2, 3, {0, 0, 5e-5, 0, 1, 1});
    GetOutLineInformationFromPos(&f.sd, close.Get(), DimIndexList{xy, 2}, out.Get(), pair);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
    EXPECT_EQ(out.Rows(), 0);
    EXPECT_EQ(out.Cols(), 0);
    CEmxReal apart(2, 3, {0, 0, 1e-4, 0, 1, 1});
    GetOutLineInformationFromPos(&f.sd, apart.Get(), DimIndexList{xy, 2}, out.Get(), pair);
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(out.Cols(), 2);
    // In a list of just two points the same 5e-5 gap is not reported.
    CEmxReal twoClose(2, 2, {0, 0, 5e-5, 0});
    GetOutLineInformationFromPos(&f.sd, twoClose.Get(), DimIndexList{xy, 2}, out.Get(), pair);
    EXPECT_EQ(pair[0], -1);
}
