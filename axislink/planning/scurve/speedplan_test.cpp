/*
 * Plans a speed profile along an outline through points and checks the motion by sampling it over
 * the whole run time. The helper builds the outline first and plans on it only if no close pair
 * was reported. The test then compares the planned line time with that of the outline and looks at
 * the speeds at rest and under way.
 */
#include "axislink/planning/scurve/speedplan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "axislink/planning/core/emxmat.h"
#include "axislink/planning/core/failuretext_testhelper.h"
#include "axislink/planning/core/planningstate_testhelper.h"
#include "axislink/planning/points/outlinefrompos.h"

namespace {

// The engine's point-list planning: the outline through the points over the
// marked axes, then the plain entry with unbounded line caps, rest to rest.
struct EnginePlan {
    EmxMat outline, mainLine, vel, acc, jert;
    int closer[2] = {0, 0};
};

void PlanPointList(ArcInterSpaceFrom3PointStackData* sd, const EmxMat& pos, DimIndexList idx,
                   const std::vector<double>& axV, const std::vector<double>& axA, const std::vector<double>& axJ,
                   double cV, double cA, double cJ, EnginePlan* p) {
    GetOutLineParFromPosList(sd, pos.rec(), idx, p->outline.rec(), p->closer);
    // A reported pair leaves mainLine and the speed results unplanned, so a caller has to check
    // closer[0] before reading them.
    if (p->closer[0] != -1) return;
    const PlanRequest req{axV.data(), axA.data(), axJ.data(), static_cast<int>(axV.size()), cV, cA, cJ,
                          1e20,       1e20,       0,          0.0,                          0.0};
    PlaningInterpolationSLine(sd, req, p->outline.rec(), idx, p->mainLine.rec(), p->vel.rec(), p->acc.rec(),
                              p->jert.rec());
}

}  // namespace

TEST(EnginePointListPlanning, QuarterCircleFromRestToRest) {
    PlanningStateFixture f;
    EmxMat pos(2, 12);
    // The angle step is pi / 22, so the 12 points run from (10, 0) to (0, 10), where i = 11 gives
    // pi / 2.
    for (int i = 0; i < 12; ++i) {
        pos(0, i) = 10 * std::cos(i * M_PI / 22);
        pos(1, i) = 10 * std::sin(i * M_PI / 22);
    }
    const int idx[] = {1, 2};
    EnginePlan p;
    PlanPointList(&f.sd, pos, DimIndexList{idx, 2}, {5, 5}, {20, 20}, {200, 200}, 4, 50, 500, &p);
    ASSERT_EQ(p.closer[0], -1);
    ASSERT_GT(p.mainLine.cols(), 0);
    const MatView o = View(p.outline.rec()), m = View(p.mainLine.rec());
    const double total = GetAllOutLineLineTime(o);
    // The first row of the last column holds the run time at the end of the plan.
    const double tEnd = m(0, m.cols - 1);
    EXPECT_NEAR(GetLineTimeFromRunTime(m, tEnd), total, 1e-5 * total);
    std::vector<double> ts;
    // The 201 samples include both ends, so front and back below test the states of rest.
    for (int i = 0; i <= 200; ++i) ts.push_back(tEnd * i / 200);
    MovementParameters mp;
    GetMovementParameterFromTime(o, m, ts.data(), static_cast<int>(ts.size()), &mp);
    EXPECT_NEAR(mp.lineVel.front(), 0, 1e-9);
    EXPECT_NEAR(mp.lineVel.back(), 0, 1e-6);
    for (int j = 0; j <= 200; ++j) {
        EXPECT_GE(mp.lineVel[j], -1e-5);
        // axisVel holds two values per sample. The factor 1.02 allows 2 percent above the axis
        // limit of 5, that is 5.1.
        for (int a = 0; a < 2; ++a) EXPECT_LE(std::fabs(mp.axisVel[a + 2 * j]), 5 * 1.02) << j;
    }
}
