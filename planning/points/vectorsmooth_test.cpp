/*
 * Checks the smoothing on small outlines built from direction lists: one that needs no inner key,
 * a seeded series of random walks, and a closed turn whose middle is opposite to the estimate.
 * VectorOutline builds each source and Measure compares it with the result, by angle at the
 * source's check times and by length at the result's own break times. The limits are looser than
 * MaxArcError, because the smoothing itself accepts angles up to 1.1 times that value.
 */
#include "planning/points/vectorsmooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/outline/queries.h"
#include "planning/points/outlineinfo.h"

namespace {

// A vector outline through the given directions at line times 0, 1, 2, ...
void VectorOutline(ArcInterSpaceFrom3PointStackData* SD, EmxMat& o, const std::vector<std::vector<double>>& v) {
    const int n = static_cast<int>(v.size());
    EmxMat pos(3, n), t(1, n);
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < 3; ++i) pos(i, k) = v[k][i];
        t(0, k) = k;
    }
    GetOutLineInformationFromPosAndTime(SD, pos.rec(), t.rec(), o.rec());
}

// The largest angle between the two outlines' directions at the source's
// check times, and the largest deviation of the result from unit length at
// its break times (the normalised vectors it was fitted through).
void Measure(MatView src, MatView res, double* worstAngle, double* worstUnit) {
    OutLineSamples s, r;
    GetAllOutLineMoveDirection(src, 3, 0, &s);
    *worstAngle = 0;
    for (int k = 0; k < s.P; ++k) {
        const std::vector<double> a = GetPositionFromLenPos(src, s.OutLineTimes[k]);
        const std::vector<double> b = GetPositionFromLenPos(res, s.OutLineTimes[k]);
        const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        const double x = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb), -1.0, 1.0);
        *worstAngle = std::max(*worstAngle, std::acos(x));
    }
    // No inner times here: between its breaks the result is a polynomial and need not have unit
    // length.
    GetAllOutLineMoveDirection(res, 0, 0, &r);
    *worstUnit = 0;
    for (int k = 0; k < r.P; ++k) {
        const double* p = &r.PosList[3 * k];
        *worstUnit = std::max(*worstUnit, std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1));
    }
}

}  // namespace

// The source turns by only about 0.01 rad in all, far below the 0.11 at which a key is added. The
// two end keys are judged once and the count is set to 5 + 1 = 6. The source vectors have length
// 2, so the unit check also shows that the result was normalised.
TEST(SmoothVectorOutLine, EndKeysSufficeAndNoKeyIsAdded) {
    PlanningStateFixture f;
    EmxMat src, res;
    VectorOutline(&f.sd, src, {{2, 0, 0}, {2, 0.01, 0}, {2, 0.02, 0}});
    EXPECT_EQ(SmoothVectorOutLine(&f.sd, View(src.rec()), 0.1, 5, res.rec()), 6);
    // One row of line times and six coefficients for each of three dimensions: 1 + 6 * 3 = 19.
    EXPECT_EQ(res.rows(), 19);
    double ang, unit;
    Measure(View(src.rec()), View(res.rec()), &ang, &unit);
    EXPECT_LT(ang, 0.11);
    EXPECT_LT(unit, 1e-9);
}

TEST(SmoothVectorOutLine, SeededOutlinesStayWithinTheAngleAndRepeat) {
    PlanningStateFixture f;
    std::mt19937 g(5489);
    std::normal_distribution<double> n01(0, 1);
    double worst = 0;
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<std::vector<double>> v(6);
        std::vector<double> d = {1, 0, 0};
        for (auto& p : v) {
            // d is carried from point to point, so the directions form a random walk and
            // neighbours stay related.
            for (double& x : d) x += 0.4 * n01(g);
            p = d;
        }
        EmxMat src, r1, r2;
        VectorOutline(&f.sd, src, v);
        const double maxArc = 0.05;
        const int c1 = SmoothVectorOutLine(&f.sd, View(src.rec()), maxArc, trial % 2 ? 0 : 3, r1.rec());
        const int c2 = SmoothVectorOutLine(&f.sd, View(src.rec()), maxArc, trial % 2 ? 0 : 3, r2.rec());
        EXPECT_EQ(c1, c2);
        ASSERT_EQ(r1.rows() * r1.cols(), r2.rows() * r2.cols());
        EXPECT_EQ(std::memcmp(r1.data(), r2.data(), sizeof(double) * r1.rows() * r1.cols()), 0);
        // The loop ends at the first count above the limit, so the return value is the limit plus
        // one: 1 for a limit of 0, 4 for a limit of 3.
        EXPECT_EQ(c1, trial % 2 ? 1 : 4);
        double ang, unit;
        Measure(View(src.rec()), View(r1.rec()), &ang, &unit);
        worst = std::max(worst, ang / maxArc);
        // The limit of 1.1 applies before normalisation, and the angle is measured after it; 1.2
        // leaves room for the difference.
        EXPECT_LE(ang, 1.2 * maxArc) << trial;
        EXPECT_LT(unit, 1e-9) << trial;
    }
    std::printf("worst angle / MaxArcError: %.4f\n", worst);
}

TEST(SmoothVectorOutLine, OppositeEstimateGetsAFiniteKey) {
    PlanningStateFixture f;
    EmxMat src, res;
    // A closed turn: the two-key estimate stays at (1, 0, 0) and is opposite
    // to the source at line time 2.
    VectorOutline(&f.sd, src, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}});
    // Source and estimate are antiparallel at time 2, so their cross product vanishes. Without the
    // substitute axis the division by its length would put NaN into the key.
    SmoothVectorOutLine(&f.sd, View(src.rec()), 0.2, 1, res.rec());
    for (int i = 0; i < res.rows() * res.cols(); ++i) ASSERT_TRUE(std::isfinite(res.data()[i]));
    double ang, unit;
    Measure(View(src.rec()), View(res.rec()), &ang, &unit);
    EXPECT_LE(ang, 1.2 * 0.2);
}
