#include "planning/outline/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/outline/polyline_testhelper.h"

namespace {

void Polyline2(EmxMat& o, const std::vector<double>& ends, const std::vector<std::vector<double>>& pts) {
    Polyline(o, 2, ends, pts);
}

double Dist(const EmxMat& m, int j, const std::vector<double>& c) {
    double s = 0;
    for (int i = 0; i < m.rows(); ++i) s += (m(i, j) - c[i]) * (m(i, j) - c[i]);
    return std::sqrt(s);
}

}  // namespace

TEST(CornerArc, RightAngleRadiusLimitsAndDegenerateRadius) {
    const double p1[2] = {-10, 0}, cp[2] = {0, 0}, p3[2] = {0, 10};
    struct Case {
        double maxR, reserve;
        int half;
        double R;
    };
    const Case cases[] = {{100, 4, 0, 4}, {1, 4, 0, 1}, {100, 20, 1, 5}};
    EmxMat arc;
    for (const Case& c : cases) {
        GenArcPointsOf2Lines(p1, 2, cp, 2, p3, 2, c.maxR, c.reserve, c.half, arc.rec());
        ASSERT_EQ(arc.rows(), 2);
        ASSERT_EQ(arc.cols(), 28);
        EXPECT_NEAR(arc(0, 0), -c.R, 1e-12);
        EXPECT_NEAR(arc(1, 0), 0, 1e-12);
        EXPECT_NEAR(arc(0, 27), 0, 1e-12);
        EXPECT_NEAR(arc(1, 27), c.R, 1e-12);
        for (int j = 0; j < 28; ++j) EXPECT_NEAR(Dist(arc, j, {-c.R, c.R}), c.R, 1e-12) << j;
    }
    // The shorter side bounds the reserve: a second side of 3 gives R = 3,
    // so the arc ends on that side, at its end.
    const double near3[2] = {0, 3};
    GenArcPointsOf2Lines(p1, 2, cp, 2, near3, 2, 100, 20, 0, arc.rec());
    ASSERT_EQ(arc.cols(), 28);
    EXPECT_NEAR(arc(0, 0), -3, 1e-12);
    EXPECT_NEAR(arc(0, 27), 0, 1e-12);
    EXPECT_NEAR(arc(1, 27), 3, 1e-12);
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { GenArcPointsOf2Lines(p1, 2, cp, 2, p3, 2, 0, 4, 0, arc.rec()); }),
        kRtAssertionFailedText));
    EXPECT_TRUE(RaisesReport([&] { GenArcPointsOf2Lines(p1, 2, cp, 3, p3, 2, 1, 4, 0, arc.rec()); }));
}

// A negative largest radius or reserved length would put the arc's centre on
// the far side of the corner (points beyond cp, off both lines): refused with
// the reason. A NaN limit is left out of the minimum, as before.
TEST(CornerArc, NegativeRadiusOrReservedLengthIsRefused) {
    const double p1[2] = {-10, 0}, cp[2] = {0, 0}, p3[2] = {0, 10};
    EmxMat arc;
    const struct {
        double maxR, reserve;
    } refused[] = {{-1, 4}, {-1e-300, 4}, {100, -1}, {-std::numeric_limits<double>::infinity(), 4}};
    for (const auto& c : refused) {
        const std::string text =
            PlanningFailureText([&] { GenArcPointsOf2Lines(p1, 2, cp, 2, p3, 2, c.maxR, c.reserve, 0, arc.rec()); });
        EXPECT_NE(text.find("Corner arc refused: "), std::string::npos) << c.maxR << " " << c.reserve << ": " << text;
    }
    GenArcPointsOf2Lines(p1, 2, cp, 2, p3, 2, std::numeric_limits<double>::quiet_NaN(), 4, 0, arc.rec());
    ASSERT_EQ(arc.cols(), 28);
    EXPECT_NEAR(arc(0, 0), -4, 1e-12);
    EXPECT_NEAR(arc(1, 27), 4, 1e-12);
}

TEST(CornerArc, FiveCoordinatesStayInThePlaneOfTheLinesAndTouchThem) {
    const std::vector<double> p1 = {1, 2, 3, 4, 5}, cp = {3, 1, 0, 4, 6}, p3 = {2, -1, 2, 7, 6};
    EmxMat arc;
    GenArcPointsOf2Lines(p1.data(), 5, cp.data(), 5, p3.data(), 5, 100, 1.5, 0, arc.rec());
    std::vector<double> u1(5), u2(5);
    double n1 = 0, n2 = 0;
    for (int i = 0; i < 5; ++i) {
        u1[i] = cp[i] - p1[i];
        u2[i] = p3[i] - cp[i];
        n1 += u1[i] * u1[i];
        n2 += u2[i] * u2[i];
    }
    for (int i = 0; i < 5; ++i) {
        u1[i] /= std::sqrt(n1);
        u2[i] /= std::sqrt(n2);
    }
    // Every point minus the corner lies in span(u1, u2): its residual after
    // projecting on an orthonormal basis of that span is zero.
    std::vector<double> e2(5);
    double k = 0, ne = 0;
    for (int i = 0; i < 5; ++i) k += u1[i] * u2[i];
    for (int i = 0; i < 5; ++i) ne += (e2[i] = u2[i] - k * u1[i]) * e2[i];
    for (int i = 0; i < 5; ++i) e2[i] /= std::sqrt(ne);
    const int n = arc.cols();
    for (int j = 0; j < n; ++j) {
        double a = 0, b = 0, r = 0;
        for (int i = 0; i < 5; ++i) {
            a += (arc(i, j) - cp[i]) * u1[i];
            b += (arc(i, j) - cp[i]) * e2[i];
        }
        for (int i = 0; i < 5; ++i) {
            const double res = arc(i, j) - cp[i] - a * u1[i] - b * e2[i];
            r += res * res;
        }
        EXPECT_LT(std::sqrt(r), 1e-12) << j;
    }
    // The ends are 1.5 from the corner on the two lines, and the arc leaves and
    // enters along them. The unit-circle weights take a square root of a
    // difference that vanishes at the ends, so the ends carry about sqrt(eps).
    double t0 = 0, t1 = 0, c0 = 0, c1 = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(arc(i, 0), cp[i] - 1.5 * u1[i], 1e-7);
        EXPECT_NEAR(arc(i, n - 1), cp[i] + 1.5 * u2[i], 1e-7);
        const double d0 = arc(i, 1) - arc(i, 0), d1 = arc(i, n - 1) - arc(i, n - 2);
        t0 += d0 * d0;
        t1 += d1 * d1;
        c0 += d0 * u1[i];
        c1 += d1 * u2[i];
    }
    EXPECT_GT(c0 / std::sqrt(t0), 0.999);
    EXPECT_GT(c1 / std::sqrt(t1), 0.999);
}

TEST(SelfCrossings, WindowsAroundBothPasses) {
    EmxMat o, l1, l2;
    // Section 1 (0,0) -> (4,4) meets section 3 (4,0) -> (0,3) at 3/7 of the first, 4/7 of the second.
    Polyline2(o, {1, 2, 3}, {{0, 0}, {4, 4}, {4, 0}, {0, 3}});
    GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
    ASSERT_EQ(l1.cols(), 1);
    EXPECT_DOUBLE_EQ(l1(0, 0), 1.0 / 6);
    EXPECT_DOUBLE_EQ(l1(1, 0), 4.0 / 6);
    EXPECT_DOUBLE_EQ(l2(0, 0), 2 + 2.0 / 6);
    EXPECT_DOUBLE_EQ(l2(1, 0), 2 + 5.0 / 6);
    // The crossing in the last segment, at a sample of the first pass.
    const double s = 0.9;
    Polyline2(o, {1, 2, 3}, {{0, 0}, {4, 4}, {4, 0}, {4 - 2 / s, 2 / s}});
    GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
    ASSERT_GE(l1.cols(), 1);
    ASSERT_LE(l1.cols(), 4);
    for (int k = 0; k < l2.cols(); ++k) EXPECT_EQ(l2(1, k), 3);
    // Exactly at a sample of both passes: up to four candidates.
    Polyline2(o, {1, 2, 3}, {{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
    EXPECT_GE(l1.cols(), 1);
    EXPECT_LE(l1.cols(), 4);
    // No crossing: 2 x 0.
    Polyline2(o, {1, 2}, {{0, 0}, {1, 0}, {1, 1}});
    GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
    EXPECT_EQ(l1.rows(), 2);
    EXPECT_EQ(l1.cols(), 0);
    // A crossing over zero-length sections has no window.
    Polyline2(o, {1, 1, 1}, {{0, 0}, {4, 4}, {4, 0}, {0, 4}});
    o(5, 1) = 0;
    o(11, 1) = 0;
    o(6, 1) = 4;
    o(12, 1) = 0;
    o(6, 2) = 0;
    o(12, 2) = 4;
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec()); }),
        kRtAssertionFailedText));
    EmxMat three(19, 1);
    three(0, 0) = 1;
    EXPECT_TRUE(RaisesReport([&] { GetCrossPointLineTimeRangeOfOutLine(View(three.rec()), l1.rec(), l2.rec()); }));
}

TEST(SelfCrossings, ALongLastPassFindsEveryCrossingOfAFarZigzag) {
    // A zigzag of 20 sections (line time k to k + 1) between y = 10 and
    // y = -10 from x = 100 down to 0, a joining section, then a straight
    // pass along y = 0 from x = -5 to 105 in 110 unit sections (line time 21
    // to 131) that crosses every zigzag section at its middle. Most of the
    // zigzag lies far from each piece of the last pass, and some crossing
    // pieces of the zigzag follow runs of pieces far from it.
    std::vector<double> ends;
    std::vector<std::vector<double>> pts;
    for (int k = 0; k <= 20; ++k) pts.push_back({100.0 - 5 * k, k % 2 ? -10.0 : 10.0});
    for (int x = -5; x <= 105; ++x) pts.push_back({static_cast<double>(x), 0});
    for (int k = 1; k <= 131; ++k) ends.push_back(k);
    EmxMat o, l1, l2;
    Polyline2(o, ends, pts);
    GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
    ASSERT_GE(l1.cols(), 20);
    for (int k = 0; k < 20; ++k) {
        const double first = k + 0.5, x = 97.5 - 5 * k, second = 21 + (x + 5);
        bool found = false;
        for (int c = 0; c < l1.cols() && !found; ++c)
            found = l1(0, c) <= first && first <= l1(1, c) && l2(0, c) <= second && second <= l2(1, c);
        EXPECT_TRUE(found) << "crossing of zigzag section " << k + 1;
    }
    // Every candidate pairs the zigzag with the last pass.
    for (int c = 0; c < l1.cols(); ++c) {
        EXPECT_LE(l1(1, c), 20.5) << c;
        EXPECT_GE(l2(1, c), 21.0) << c;
    }
}

TEST(ArcThrough3Points, CentreNormalAndPoints) {
    struct Case {
        double p1[3], p2[3], p3[3];
        double centre[3], normal[3];
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}},
        {{11, 0, 0}, {10, 1, 0}, {9, 0, 0}, {10, 0, 0}, {0, 0, 1}},
        {{11, 0, 5}, {10, 1, 5}, {9, 0, 5}, {10, 0, 5}, {0, 0, 1}},  // the centre in the points' plane
    };
    EmxMat arc;
    double C[3], n[3];
    for (const Case& c : cases) {
        ArcInterSpaceFrom3Point(c.p1, c.p2, c.p3, 3, arc.rec(), C, n);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(C[i], c.centre[i], 1e-12);
            EXPECT_NEAR(n[i], c.normal[i], 1e-12);
            EXPECT_NEAR(arc(i, 0), c.p1[i], 1e-12);
            EXPECT_NEAR(arc(i, 1), c.p2[i], 1e-12);
            EXPECT_NEAR(arc(i, 2), c.p3[i], 1e-12);
        }
    }
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, d[3] = {0, -1, 0};
    ArcInterSpaceFrom3Point(a, b, d, 4, arc.rec(), C, n);  // three quarters through (0, 1, 0)
    EXPECT_NEAR(arc(0, 1), 0, 1e-12);
    EXPECT_NEAR(arc(1, 1), 1, 1e-12);
    ArcInterSpaceFrom3Point(a, b, d, 1, arc.rec(), C, n);
    ASSERT_EQ(arc.cols(), 1);
    EXPECT_NEAR(arc(0, 0), 1, 1e-15);
    ArcInterSpaceFrom3Point(a, b, d, 0, arc.rec(), C, n);
    EXPECT_EQ(arc.rows(), 3);
    EXPECT_EQ(arc.cols(), 0);
    const double line[3] = {2, 0, 0};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { ArcInterSpaceFrom3Point(a, a, b, 3, arc.rec(), C, n); }),
                           kRtAssertionFailedText));
    const double m[3] = {3, 0, 0};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { ArcInterSpaceFrom3Point(a, line, m, 3, arc.rec(), C, n); }),
                           kRtAssertionFailedText));
}

TEST(ArcThrough3Points, SeededTriplesLieOnTheirCircle) {
    std::mt19937 g(5489);
    std::uniform_real_distribution<double> u(-10, 10);
    EmxMat arc;
    double C[3], n[3];
    for (int trial = 0; trial < 200; ++trial) {
        double p[3][3];
        for (auto& q : p)
            for (double& x : q) x = u(g);
        ArcInterSpaceFrom3Point(p[0], p[1], p[2], 25, arc.rec(), C, n);
        const double r = std::hypot(p[0][0] - C[0], p[0][1] - C[1], p[0][2] - C[2]);
        for (const auto& q : p) EXPECT_NEAR(std::hypot(q[0] - C[0], q[1] - C[1], q[2] - C[2]), r, 1e-9 * r);
        double best = 1e300;
        for (int j = 0; j < 25; ++j) {
            EXPECT_NEAR(Dist(arc, j, {C[0], C[1], C[2]}), r, 1e-9 * r);
            best = std::min(best, Dist(arc, j, {p[1][0], p[1][1], p[1][2]}));
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(arc(i, 0), p[0][i], 1e-9 * r);
            EXPECT_NEAR(arc(i, 24), p[2][i], 1e-9 * r);
        }
        // P2 lies on the swept arc: some point is within one angle step of it.
        EXPECT_LT(best, 2 * M_PI * r / 24) << trial;
    }
}
