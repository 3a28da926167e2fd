#include "drawconv/dxf/arcflatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void ExpectPoint(const CMyPoint<2>& p, double x, double y) {
    EXPECT_NEAR(p.m_Val[0], x, 1e-12);
    EXPECT_NEAR(p.m_Val[1], y, 1e-12);
}

TEST(ArcFlatten, PointCountsFollowTheRadius) {
    struct Row {
        double r, a1, a2;
        bool circle;
        int count;
    };
    const Row rows[] = {
        {10, 0, 90, false, 38}, {1, 0, 90, false, 12},  {1, 0, 0, true, 47},
        {10, 0, 0, true, 149},  {0.01, 0, 0, true, 10}, {1e9, 0, 0, true, kMaxArcPoints},
        // a radius at or below the chord height: 10 points at equal steps
        {0.005, 0, 90, false, 10}, {0.005, 0, 0, true, 10},
        // a sweep whose step count comes out between 9 and 10 still gets 10
        {1, 0, 65, false, 10}, {1, 0, 75, false, 10}, {1, 0, 80, false, 11}, {1, 0, 60, false, 10},
    };
    for (const Row& row : rows) {
        CMyArray<CMyPoint<2>> pts;
        ASSERT_EQ(row.circle ? FlattenCircle(5, 6, row.r, pts) : FlattenArc(5, 6, row.r, row.a1, row.a2, pts), 1);
        EXPECT_EQ(pts.GetSize(), row.count) << row.r;
    }
}

TEST(ArcFlatten, ArcsRunCounterClockwiseToTheirEndAngle) {
    CMyArray<CMyPoint<2>> pts;
    ASSERT_EQ(FlattenArc(5, 6, 10, 0, 90, pts), 1);
    ExpectPoint(pts[0], 15, 6);
    ExpectPoint(pts[37], 5, 16);
    // The last interval spans two steps.
    const double step = M_PI / 2 / 38;
    ExpectPoint(pts[36], 5 + 10 * std::cos(36 * step), 6 + 10 * std::sin(36 * step));

    ASSERT_EQ(FlattenArc(0, 0, 1, 350, 10, pts), 1);
    ExpectPoint(pts[0], std::cos(350 / 180.0 * M_PI), std::sin(350 / 180.0 * M_PI));
    EXPECT_GT(pts[pts.GetSize() / 2].m_Val[0], 0.99);  // through 0 degrees
    ExpectPoint(pts[pts.GetSize() - 1], std::cos(10 / 180.0 * M_PI), std::sin(10 / 180.0 * M_PI));

    ASSERT_EQ(FlattenArc(0, 0, 2, 30, 30, pts), 1);
    ASSERT_EQ(pts.GetSize(), 10);
    for (int i = 0; i < 10; ++i) ExpectPoint(pts[i], 2 * std::cos(M_PI / 6), 2 * std::sin(M_PI / 6));

    ASSERT_EQ(FlattenCircle(1, 2, 3, pts), 1);
    ExpectPoint(pts[0], 4, 2);
    EXPECT_GT(std::hypot(pts[pts.GetSize() - 1].m_Val[0] - 4, pts[pts.GetSize() - 1].m_Val[1] - 2), 0.1);
}

// Angles far beyond one turn leave the sweep negative after the one turn is
// added: the least count of points, all finite.
TEST(ArcFlatten, AnglesFarBeyondATurnGiveTheLeastCount) {
    CMyArray<CMyPoint<2>> out;
    ASSERT_EQ(FlattenArc(0, 0, 10, 1e80, 0, out), 1);
    ASSERT_EQ(out.GetSize(), 10);
    for (int i = 0; i < out.GetSize(); ++i) EXPECT_TRUE(std::isfinite(out[i].m_Val[0]) && std::isfinite(out[i].m_Val[1]));
    ASSERT_EQ(FlattenArc(0, 0, 10, 0, 1e80, out), 1);
    EXPECT_EQ(out.GetSize(), kMaxArcPoints);
}

TEST(ArcFlatten, EllipsesAndRefusedValues) {
    CMyArray<CMyPoint<2>> pts;
    ASSERT_EQ(FlattenEllipse(1, 1, 4, 0, 0.5, 0, 2 * M_PI, pts), 1);
    ASSERT_EQ(pts.GetSize(), 10);
    ExpectPoint(pts[0], 5, 1);
    ExpectPoint(pts[9], 5, 1);
    const double t = 2 * M_PI / 9 * 2;
    ExpectPoint(pts[2], 1 + 4 * std::cos(t), 1 + 0.5 * 4 * std::sin(t));

    // A major axis along y: the minor axis k (-My, Mx) points to -x, so the
    // ellipse runs counter-clockwise from (cx, cy + 2) through (cx - 1, cy).
    ASSERT_EQ(FlattenEllipse(1, 1, 0, 2, 0.5, 0, 2 * M_PI, pts), 1);
    ASSERT_EQ(pts.GetSize(), 10);
    ExpectPoint(pts[0], 1, 3);
    for (int i = 0; i < 10; ++i) {
        const double u = 2 * M_PI / 9 * i;
        ExpectPoint(pts[i], 1 - 0.5 * 2 * std::sin(u), 1 + 2 * std::cos(u));
    }

    ASSERT_EQ(FlattenArc(3, 4, 0, 0, 90, pts), 1);
    ASSERT_EQ(pts.GetSize(), 1);
    ExpectPoint(pts[0], 3, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FlattenArc(0, 0, -1, 0, 90, pts), 0);
    EXPECT_EQ(FlattenCircle(nan, 0, 1, pts), 0);
    EXPECT_EQ(FlattenCircle(0, 0, 1e16, pts), 0);
    EXPECT_EQ(FlattenArc(0, 0, 1, 0, std::numeric_limits<double>::infinity(), pts), 0);
    EXPECT_EQ(FlattenEllipse(0, 0, 1, 0, nan, 0, 1, pts), 0);
    EXPECT_EQ(pts.GetSize(), 0);
}

}  // namespace
