/*
 * Checks the section bounds in stages, from raw quintic rows up to the choice of key sections.
 * Small outlines, bounds and limits are built by hand, so the expected numbers can be worked out
 * on paper. The speed test fills a SectionBounds directly and the key section test passes plain
 * speed and position lists, so neither depends on the stage before it.
 */
#include "planning/scurve/sectionbounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"

// Coefficients run from tau^5 down to the constant. The fourth row has velocity 5 tau^4 - 20
// tau^3, which is 0 at both ends of [0, 4] and lowest at tau = 3 (405 - 540 = -135), so looking at
// the ends alone would miss it.
TEST(MaxMovementParameter, SignedExtremesOfQuinticRows) {
    struct Case {
        double c[6];
        double x, v, a, j;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 1, 0}, 5, 1, 0, 0},           // tau
        {{0, 0, 1, 0, 0, 0}, 2, 12, 12, 6},         // tau^3
        {{0, 0, -1, 3, 0, 0}, 3, -9, -12, -6},      // -tau^3 + 3 tau^2
        {{1, -5, 0, 0, 0, 0}, 4, NAN, 320, 480},        // v sampled: near v(3) = -135
        {{1, 2, 3, 4, 5, 6}, 0, 5, 8, 18},          // x = 0: c5, 2 c4, 6 c3
    };
    for (const Case& c : cases) {
        double v, a, j;
        GetMaxMovementParameterFromOutLinePar_fast(c.c, 1, c.x, &v, &a, &j);
        // NAN marks the row compared with a tolerance, because a sample need not hit tau = 3
        // exactly.
        if (std::isnan(c.v)) EXPECT_NEAR(v, -135, 0.2);
        else EXPECT_DOUBLE_EQ(v, c.v) << c.x;
        EXPECT_DOUBLE_EQ(a, c.a) << c.x;
        EXPECT_DOUBLE_EQ(j, c.j) << c.x;
    }
    GetMaxMovementParameterFromOutLinePar_fast(nullptr, 0, 1, nullptr, nullptr, nullptr);  // K = 0: nothing
}

namespace {
// Outline of 2 axes with section ends ends; axis 1 tau * (k + 1), axis 2 constant.
void Outline(EmxMat& o, const std::vector<double>& ends) {
    // 13 rows are the section end plus six coefficients for each of two axes. Row 5 is the linear
    // term of axis 1 and row 4 its quadratic term, so from the second section on the velocity also
    // grows with tau.
    o.Resize(13, static_cast<int>(ends.size()));
    for (size_t k = 0; k < ends.size(); ++k) {
        o(0, k) = ends[k];
        o(5, k) = k + 1.0;
        o(4, k) = 0.1 * k;
    }
}
}  // namespace

TEST(SectionBounds, ZeroTimeSectionsTakeANeighboursBounds) {
    const int both[] = {1, 2};
    SectionBounds b;
    EmxMat o;
    Outline(o, {0, 0, 2});
    GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{both, 2}, &b);
    // On their own, sections 1 and 2 would have velocities 1 and 2; both must show that of section
    // 3, 3 + 2 * 0.2 * 2 = 3.8.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(b.vel[2 * k], b.vel[2 * 2]);
    EXPECT_EQ(b.topCombineVel[0], 1);  // as computed at zero duration
    Outline(o, {1, 1, 2});
    GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{both, 2}, &b);
    EXPECT_EQ(b.vel[2], b.vel[0]);  // copies the section before it
    EXPECT_EQ(b.vel[0], 1);
    Outline(o, {0});
    GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{both, 2}, &b);  // single zero section kept
    EXPECT_EQ(b.vel[0], 1);
    // With several sections and none of non-zero duration there is no neighbour to copy from.
    Outline(o, {0, 0});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{both, 2}, &b); }),
                           "Assertion failed."));
    Outline(o, {1, 2});
    // Axis numbers are 1-based, so 0 and 3 lie just outside the two axes.
    for (int bad : {0, 3}) {
        const std::string err = PlanningFailureText(
            [&] { GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{&bad, 1}, &b); });
        EXPECT_NE(err.find("'ParData'"), std::string::npos) << err;
    }
    GetUniqMovementParameterFromOutLinePar(View(o.rec()), DimIndexList{both, 0}, &b);
    EXPECT_EQ(b.topCombineVel[0], 0);
}

TEST(TopLineSpeed, AxisAndCombinedLimits) {
    // One section, two axes: axis 1 moves with x' = 2, x'' = 1, x''' = 0; axis 2 still.
    SectionBounds b;
    b.nDem = 2;
    b.nSeg = 1;
    b.vel = {2, 0};
    b.acc = {1, 0};
    b.jert = {0, 0};
    b.topCombineVel = {2};
    // The tiny limits of axis 2 would force the speed to almost 0 if an axis with zero derivatives
    // were counted.
    const double V[] = {4, 1e-9}, A[] = {100, 1e-9}, J[] = {1000, 1e-9};
    RequestLimits lim{V, A, J, 2, 100, 1000, 10000};
    const int one[] = {1};
    TopLineSpeeds t;
    PlanTopLineSpeedOfInterp2(b, lim, DimIndexList{one, 1}, 0, nullptr, &t);
    EXPECT_DOUBLE_EQ(t.vel[0], 2);  // 4 / 2; the still axis limits nothing
    PlanTopLineSpeedOfInterp2(b, lim, DimIndexList{one, 0}, 0, nullptr, &t);
    EXPECT_DOUBLE_EQ(t.vel[0], 2);  // empty index: only the axis limits
    lim.combV = 1;
    PlanTopLineSpeedOfInterp2(b, lim, DimIndexList{one, 1}, 1, nullptr, &t);
    EXPECT_LE(t.vel[0], 1);
    // User tables: a NaN entry yields to the global limit; nSec + 1 columns fail.
    const double uv[] = {NAN, NAN};
    UserLimitTables u;
    u.axisV = MatView{uv, 2, 1};
    // Lifts the combined limit again, so that the axis limit 4 / 2 decides the next result.
    lim.combV = 100;
    PlanTopLineSpeedOfInterp2(b, lim, DimIndexList{one, 1}, 0, &u, &t);
    EXPECT_DOUBLE_EQ(t.vel[0], 2);
    const double wide[] = {1, 1, 1, 1};
    u.axisV = MatView{wide, 2, 2};
    PlanningFailureText([&] { PlanTopLineSpeedOfInterp2(b, lim, DimIndexList{one, 1}, 0, &u, &t); });
}

TEST(KeySections, ValleyTreeChoices) {
    double est = 0;
    EXPECT_EQ(ReduceSCurvePlainingPoints({2}, {0, 3}, &est), std::vector<double>{1});
    EXPECT_NEAR(est, 1.5, 1e-12);
    // Equal speeds need a single key, the middle section, or the lower of the two middle ones.
    EXPECT_EQ(ReduceSCurvePlainingPoints({1, 1, 1}, {0, 1, 2, 3}, &est), std::vector<double>{2});
    EXPECT_EQ(ReduceSCurvePlainingPoints({1, 1}, {0, 1, 2}, &est), std::vector<double>{1});
    EXPECT_EQ(ReduceSCurvePlainingPoints({2, 1, 2}, {0, 1, 2, 3}, &est), (std::vector<double>{1, 2, 3}));
    EXPECT_NEAR(est, 2, 1e-12);
    // A tree of more than 200 nodes: exactly 200 sections.
    std::vector<double> v, pos{0};
    // Even entries are 201 slowly rising valleys, separated by 200 peaks of speed 10.
    for (int i = 0; i < 401; ++i) {
        v.push_back(i % 2 ? 10 : 1 + 0.001 * i);
        pos.push_back(i + 1);
    }
    const std::vector<double> keys = ReduceSCurvePlainingPoints(v, pos, &est);
    EXPECT_EQ(keys.size(), 200u);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
    PlanningFailureText([&] { ReduceSCurvePlainingPoints({1, 0}, {0, 1, 2}, &est); });
}
