/*
 * Checks speed planning on shapes small enough to work out the expected values by hand. A point
 * list becomes an outline, the outline a main line, and the read-back combines the two into speeds
 * at run times. Other tests enter further along that path with hand-written section bounds,
 * outlines or main lines, which narrows a failure to fewer stages. Outlines and main lines share a
 * column layout: the cumulative end of the piece in row 0, then coefficients from the highest
 * power down to the constant, in time local to the piece.
 */
#include "planning/scurve/speedplan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/points/outlinefrompos.h"
#include "planning/scurve/relativemove.h"
#include "planning/scurve/sectionbounds.h"

namespace {

// The engine's point-list planning: the outline through the points over the
// marked axes, then the plain entry with unbounded line caps, rest to rest.
struct EnginePlan {
    EmxMat outline, mainLine, vel, acc, jert;
    int closer[2] = {0, 0};
};

// axV, axA and axJ must have equal lengths, since nAxis is taken from axV alone. Callers check
// closer[0] before they read mainLine, which is not planned when a close pair is found.
void PlanPointList(ArcInterSpaceFrom3PointStackData* sd, const EmxMat& pos, DimIndexList idx,
                   const std::vector<double>& axV, const std::vector<double>& axA, const std::vector<double>& axJ,
                   double cV, double cA, double cJ, EnginePlan* p) {
    GetOutLineParFromPosList(sd, pos.rec(), idx, p->outline.rec(), p->closer);
    if (p->closer[0] != -1) return;
    const PlanRequest req{axV.data(), axA.data(), axJ.data(), static_cast<int>(axV.size()), cV, cA, cJ,
                          1e20,       1e20,       0,          0.0,                          0.0};
    PlaningInterpolationSLine(sd, req, p->outline.rec(), idx, p->mainLine.rec(), p->vel.rec(), p->acc.rec(),
                              p->jert.rec());
}

}  // namespace

// Twelve points on radius 10 at steps of pi / 22: the last angle is 11 * pi / 22 = pi / 2 and
// neighbours lie about 1.43 apart. The combined speed limit 4 is below the axis limit 5.
TEST(EnginePointListPlanning, QuarterCircleFromRestToRest) {
    PlanningStateFixture f;
    EmxMat pos(2, 12);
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
    const double tEnd = m(0, m.cols - 1);
    EXPECT_NEAR(GetLineTimeFromRunTime(m, tEnd), total, 1e-5 * total);
    std::vector<double> ts;
    for (int i = 0; i <= 200; ++i) ts.push_back(tEnd * i / 200);
    MovementParameters mp;
    GetMovementParameterFromTime(o, m, ts.data(), static_cast<int>(ts.size()), &mp);
    EXPECT_NEAR(mp.lineVel.front(), 0, 1e-9);
    EXPECT_NEAR(mp.lineVel.back(), 0, 1e-6);
    for (int j = 0; j <= 200; ++j) {
        EXPECT_GE(mp.lineVel[j], -1e-5);
        for (int a = 0; a < 2; ++a) EXPECT_LE(std::fabs(mp.axisVel[a + 2 * j]), 5 * 1.02) << j;
    }
}

namespace {
// A 1-axis outline of straight sections at unit speed: section k from
// start[k] over line time len[k].
void StraightOutline(EmxMat& o, const std::vector<double>& starts, const std::vector<double>& lens) {
    o.Resize(7, static_cast<int>(lens.size()));
    double t = 0;
    for (size_t k = 0; k < lens.size(); ++k) {
        t += lens[k];
        // Row 0 is a running sum: lengths {50, 30, 130} give ends 50, 80 and 210. Row 5 is the
        // coefficient of t and row 6 the constant, so the axis leaves starts[k] at slope 1; a
        // start need not join the previous section's end.
        o(0, k) = t;
        o(5, k) = 1;
        o(6, k) = starts[k];
    }
}
}  // namespace

// With slope 1 and no curvature the pipeline must reduce to one direct move. Its limits are jerk
// 50 from the axis, acceleration 3 from the line cap, which is below the axis's 5, and speed 2 / 1
// = 2.
TEST(SpeedPipeline, SingleSectionAtRestIsOnePointToPointMove) {
    PlanningStateFixture f;
    SectionBounds b;
    b.nDem = 1;
    b.nSeg = 1;
    b.vel = {1};
    b.acc = {0};
    b.jert = {0};
    b.topCombineVel = {1};
    const double V[] = {2}, A[] = {5}, J[] = {50};
    PlanRequest req{V, A, J, 1, 100, 1000, 10000, 3, 1e20, 1, 0, 0};
    const int one[] = {1};
    EmxMat m, m2;
    PlaningSpeedParameter(&f.sd, b, req, {0, 10}, DimIndexList{one, 1}, nullptr, 1.0, m.rec());
    double allP[35], st[28];
    int ps[2], ss[2];
    Move2Target2PointOfPosAndVelAncAcc_SLine(&f.sd, 50, 3, 2, 0, 0, 10, allP, ps, st, ss);
    ASSERT_EQ(m.cols(), ps[0]);
    double sum = 0;
    // allP is ps[0] x 5 by columns: the durations, then the four cubic coefficients. The durations
    // are summed because row 0 of the plan holds end times.
    for (int k = 0; k < ps[0]; ++k) {
        sum += allP[k];
        EXPECT_DOUBLE_EQ(m(0, k), sum);
        EXPECT_EQ(m(1, k), 0);
        for (int r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(m(3 + r, k), allP[k + ps[0] * (1 + r)]);
    }
    // A section whose own acceleration limit lies below the line's: the move
    // takes the section's, and its acceleration stays within it.
    {
        const double lowA[] = {1.5};
        PlanRequest low = req;
        low.axisA = lowA;
        SectionBounds unit = b;
        unit.acc = {1};
        TopLineSpeeds top;
        PlanTopLineSpeedOfInterp2(unit, RequestLimits{V, lowA, J, 1, 100, 1000, 10000}, DimIndexList{one, 1},
                                  low.beCombineVelMeanOutLineLineTimeSpeed, nullptr, &top);
        ASSERT_EQ(top.acc.size(), 1u);
        ASSERT_LT(top.acc[0], low.lineMaxAcc);
        EmxMat lm;
        PlaningSpeedParameter(&f.sd, unit, low, {0, 10}, DimIndexList{one, 1}, nullptr, 1.0, lm.rec());
        double peak = 0;
        for (int k = 0; k < lm.cols(); ++k) {
            const double T = lm(0, k) - (k > 0 ? lm(0, k - 1) : 0.0);
            // The acceleration 6 * c3 * t + 2 * c2 is linear in t, so its largest size on a piece
            // lies at t = 0 or t = T.
            peak = std::max({peak, std::fabs(2 * lm(4, k)), std::fabs(6 * lm(3, k) * T + 2 * lm(4, k))});
        }
        // Without a lower bound, a plan that hardly accelerates would pass the limit below.
        EXPECT_GT(peak, 0.5 * top.acc[0]);
        EXPECT_LE(peak, top.acc[0] * (1 + 1e-9));
    }
    // NormScale 0.5 doubles rows 4 to 7 and leaves row 1.
    PlaningSpeedParameter(&f.sd, b, req, {0, 10}, DimIndexList{one, 1}, nullptr, 0.5, m2.rec());
    for (int k = 0; k < m.cols(); ++k) {
        EXPECT_EQ(m2(0, k), m(0, k));
        // Exact comparison works because dividing by 0.5 only changes the binary exponent.
        for (int r = 3; r < 7; ++r) EXPECT_EQ(m2(r, k), 2 * m(r, k));
    }
    // The same section entered at speed 5 with no length fails.
    req.startMaxLineVel = 5;
    // There is no distance in which to brake from 5 to the end speed 0.
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { PlaningSpeedParameter(&f.sd, b, req, {0, 0}, DimIndexList{one, 1}, nullptr, 1.0, m.rec()); }),
        "Assertion failed."));
}

TEST(SpeedPipeline, SectionsMergeBetweenKeySections) {
    MergedSections ms;
    const std::vector<double> pos{0, 1, 2, 3, 4, 5};
    // The speed rises from 2 at key 1 to 5 at key 5, and the cut falls before section 3, whose 6
    // is the first to reach 5. Sections 1 and 2 give min(2, 3) = 2; sections 3 to 5 give min(6, 4,
    // 5) = 4, below the key's own 5.
    MergeSectionsBetweenKeys({1, 5}, {2, 3, 6, 4, 5}, {20, 30, 60, 40, 50}, {9, 9, 9, 9, 9}, pos, &ms);
    EXPECT_EQ(ms.vel, (std::vector<double>{2, 4}));
    EXPECT_EQ(ms.acc, (std::vector<double>{20, 40}));
    EXPECT_EQ(ms.pos, (std::vector<double>{0, 2, 5}));
    // Falling from 6 to 2, the cut comes before section 2, whose 5 is the first below 6, so the 7
    // of section 3 lands in the slow part. Reusing ms also shows that a call replaces the old
    // lists.
    MergeSectionsBetweenKeys({1, 4}, {6, 5, 7, 2}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 2, 3, 4}, &ms);
    EXPECT_EQ(ms.vel, (std::vector<double>{6, 2}));
    EXPECT_EQ(ms.pos, (std::vector<double>{0, 1, 4}));
    MergeSectionsBetweenKeys({1, 3}, {3, 1, 3}, {1, 1, 1}, {1, 1, 1}, {0, 1, 2, 3}, &ms);  // equal keys: one section
    EXPECT_EQ(ms.vel, (std::vector<double>{1}));
    // A falling speed cuts at the first section below the first key's speed:
    // a section at that speed stays with the first key.
    MergeSectionsBetweenKeys({1, 4}, {3, 3, 2, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 2, 3, 4}, &ms);
    EXPECT_EQ(ms.vel, (std::vector<double>{3, 1}));
    EXPECT_EQ(ms.pos, (std::vector<double>{0, 2, 4}));
}

TEST(SpeedEntries, NormalisationMeasuresSectionStarts) {
    EmxMat o;
    StraightOutline(o, {0, 50, 20}, {50, 30, 130});  // the last section runs 20 -> 150
    // The starts 0, 50 and 20 spread over 50, not above 100, so the scale stays 1. Counting the
    // end at 150 would give 100 / 150 instead.
    EXPECT_EQ(NormScaleOfOutLine(View(o.rec())), 1.0);
    StraightOutline(o, {0, 400}, {400, 10});
    EXPECT_EQ(NormScaleOfOutLine(View(o.rec())), 0.25);
}

TEST(SpeedEntries, UserTablesAreCheckedAndVersionZeroPlansUnscaled) {
    PlanningStateFixture f;
    EmxMat o, m1, m0, acc1, acc0, mp;
    StraightOutline(o, {0, 200}, {200, 200});
    // A bend so that accelerations are not zero.
    o(4, 1) = 0.001;
    const double V[] = {20}, A[] = {50}, J[] = {500};
    const PlanRequest req{V, A, J, 1, 100, 1000, 10000, 1e20, 1e20, 0, 0, 0};
    const int one[] = {1};
    const DimIndexList idx{one, 1};
    UserLimitTables none;
    PlaningInterpolationSLine(&f.sd, req, o.rec(), idx, mp.rec(), nullptr, nullptr, nullptr);
    PlaningInterpolationSLineWithUserDefineMotionParameter(&f.sd, req, o.rec(), idx, none, 1, m1.rec(), nullptr,
                                                           acc1.rec(), nullptr);
    PlaningInterpolationSLineWithUserDefineMotionParameter(&f.sd, req, o.rec(), idx, none, 0, m0.rec(), nullptr,
                                                           acc0.rec(), nullptr);
    // Empty user tables with version 1 must plan exactly like the plain entry, hence no tolerance
    // on the values.
    ASSERT_EQ(mp.cols(), m1.cols());
    for (int i = 0; i < 7 * mp.cols(); ++i) EXPECT_EQ(mp.data()[i], m1.data()[i]);
    // The bend 0.001 * t^2 has second derivative 0.002. Shrinking position and line time both by
    // 0.5 makes it 0.5 * 0.002 / 0.25 = 0.004, the unscaled value divided by 0.5.
    EXPECT_NEAR(acc1(0, 1), acc0(0, 1) / 0.5, 1e-9 * std::fabs(acc1(0, 1)));  // starts span 200: scale 0.5
    EXPECT_NEAR(m0(0, m0.cols() - 1), m1(0, m1.cols() - 1), 1e-3 * m1(0, m1.cols() - 1));
    // Shapes: nSeg + 1 columns or nDem - 1 rows fail; 0 x 0 passes.
    const double t3[] = {1, 1, 1};
    UserLimitTables wide;
    wide.axisV = MatView{t3, 1, 3};
    UserLimitTables shortRows;
    shortRows.axisA = MatView{t3, 0, 2};  // 0 rows: no shape test
    shortRows.combV = MatView{t3, 1, 3};
    for (const UserLimitTables* u : {&wide, &shortRows})
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
                                   PlaningInterpolationSLineWithUserDefineMotionParameter(&f.sd, req, o.rec(), idx, *u, 1,
                                                                                          m0.rec(), nullptr, nullptr,
                                                                                          nullptr);
                               }),
                               "Assertion failed."));
    const PlanRequest two[] = {{V, A, J, 2, 100, 1000, 10000, 1e20, 1e20, 0, 0, 0}};
    const double t2[] = {1, 1};
    UserLimitTables rows;
    rows.axisV = MatView{t2, 1, 2};  // nDem - 1 = 1 row for two axes
    PlanningFailureText([&] {
        PlaningInterpolationSLineWithUserDefineMotionParameter(&f.sd, two[0], o.rec(), idx, rows, 1, m0.rec(), nullptr,
                                                               nullptr, nullptr);
    });
    // An empty index with a line-speed meaning other than 1 fails.
    PlanRequest lineSpeed = req;
    lineSpeed.beCombineVelMeanOutLineLineTimeSpeed = 2;
    PlanningFailureText([&] {
        PlaningInterpolationSLineWithUserDefineMotionParameter(&f.sd, lineSpeed, o.rec(), DimIndexList{one, 0}, none, 1,
                                                               m0.rec(), nullptr, nullptr, nullptr);
    });
}

TEST(MovementReadBack, PiecesSegmentsAndShapes) {
    // Main line: two pieces, line time t over [0, 1] then 1 + 2 (t - 1) over [1, 2].
    EmxMat m(7, 2), o;
    // Row 5 is the slope and row 6 the line time at the piece's start: piece 2 begins at 1, where
    // piece 1 ends, and runs at 2.
    const double cols[2][7] = {{1, 0, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 0, 2, 1}};
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < 7; ++r) m(r, k) = cols[k][r];
    StraightOutline(o, {0, 2}, {2, 2});
    o(5, 1) = -3;  // axis moving backwards in section 2
    const double ts[] = {0, 1, 2};
    MovementParameters mp;
    GetMovementParameterFromTime(View(o.rec()), View(m.rec()), ts, 3, &mp);
    EXPECT_EQ(mp.lineVel, (std::vector<double>{1, 2, 2}));  // on a piece end: the next piece at 0
    EXPECT_EQ(mp.axisVel[0], 1);
    EXPECT_EQ(mp.axisVel[1], 2);
    // The chain rule multiplies the section's slope by the line speed: -3 * 2 = -6.
    EXPECT_EQ(mp.axisVel[2], -6);  // tEnd: line time 3, section 2
    EXPECT_EQ(mp.combineVel[2], 6);  // one axis: the absolute value
    // One row means line times but no axes. The line speed comes from the main line and still
    // reads 2, while a norm over no axes is 0. mp held one-axis results before, so the empty
    // axisVel shows they are cleared.
    EmxMat row1(1, 2);
    row1(0, 0) = 2;
    row1(0, 1) = 4;
    GetMovementParameterFromTime(View(row1.rec()), View(m.rec()), ts, 3, &mp);
    EXPECT_EQ(mp.nAxis, 0);
    EXPECT_TRUE(mp.axisVel.empty());
    EXPECT_EQ(mp.lineVel[1], 2);
    EXPECT_EQ(mp.combineVel[1], 0);
    // Rows must number 1 + 6 * axes; eight would mean 7 / 6 = 1.1666... axes, and the failure text
    // carries that quotient.
    EmxMat eight(8, 2);
    EXPECT_NE(PlanningFailureText([&] { GetMovementParameterFromTime(View(eight.rec()), View(m.rec()), ts, 3, &mp); })
                  .find("1.1666"),
              std::string::npos);
    // The last piece ends at run time 2, which ts above still reads; 2.0001 lies on no piece.
    const double late[] = {2 + 1e-4};
    PlanningFailureText([&] { GetMovementParameterFromTime(View(o.rec()), View(m.rec()), late, 1, &mp); });
}
