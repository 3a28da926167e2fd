/*
 * Fits one outline twice, over x-y and over z alone, to show that unlisted dimensions do not enter
 * the distance, then passes an index beyond the three rows and expects a report.
 */
#include "planning/points/linedistance.h"

#include <gtest/gtest.h>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate.h"
#include "planning/scurve/uniqinterp.h"

TEST(OutLineMaxDistanceOfPosSection, MeasuresOnlyTheListedDimensions) {
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    // A bend in x-y; z runs straight.
    const CEmxReal pos(3, 4, {0, 0, 0, 1, 0, 1, 2, 1, 2, 3, 1, 3});
    CEmxReal out;
    const int xy[2] = {1, 2}, z[1] = {3};
    GetOutLineMaxDistanceOfPosSection(&sd, pos.Get(), {xy, 2}, out.Get());
    ASSERT_EQ(out.Rows(), 1);
    ASSERT_EQ(out.Cols(), 3);
    EXPECT_GT(out[1], 1e-3);
    GetOutLineMaxDistanceOfPosSection(&sd, pos.Get(), {z, 1}, out.Get());
    // With a single dimension any value lies on the line through two different ones, so only
    // rounding remains.
    for (int k = 0; k < 3; ++k) EXPECT_LT(out[k], 1e-9) << k;
    const int bad[1] = {4};
    EXPECT_TRUE(RaisesReport([&] { GetOutLineMaxDistanceOfPosSection(&sd, pos.Get(), {bad, 1}, out.Get()); }));
    PlanningStateTerminate(&st);
}
