/*
 * Checks the plane geometry helpers with small tables of hand-computed results, and line
 * simplification a second time against a recursive reference on random polylines. Pts builds the
 * inputs, and Flat turns a result into plain pairs so that whole polylines compare in one step.
 * That comparison is exact, so a simplified line has to consist of unchanged input points.
 */
#include "drawconv/dxf/planegeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "drawconv/boundedchild_testhelper.h"

namespace {

PlanePoints Pts(std::initializer_list<std::pair<double, double>> list) {
    PlanePoints p;
    for (const auto& [x, y] : list) p.Add(CMyPoint<2>(x, y));
    return p;
}

std::vector<std::pair<double, double>> Flat(const PlanePoints& p) {
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < p.GetSize(); ++i) v.emplace_back(p[i].m_Val[0], p[i].m_Val[1]);
    return v;
}

TEST(PlaneGeometry, BreakAngle) {
    struct Row {
        PlanePoints points;
        double angle;
        std::vector<int> pieceSizes;
    };
    // A corner point belongs to both pieces it separates: the square's turns of about 1.57 exceed
    // the limit of 1 at its three inner corners, so 5 points become 4 pieces of 2.
    const std::vector<Row> rows = {
        {Pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}), 1, {2, 2, 2, 2}},
        {Pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), 1, {4}},
        {Pts({{0, 0}, {1, 1}}), 0, {2}},
        // a zero-length segment never breaks
        {Pts({{0, 0}, {1, 0}, {1, 0}, {2, 0}}), 0.1, {4}},
    };
    for (const Row& row : rows) {
        CMyArray<PlanePoints> pieces;
        BreakAngle(row.points, pieces, row.angle);
        std::vector<int> sizes;
        for (int i = 0; i < pieces.GetSize(); ++i) sizes.push_back(pieces[i].GetSize());
        EXPECT_EQ(sizes, row.pieceSizes);
    }
    CMyArray<PlanePoints> pieces;
    EXPECT_THROW(BreakAngle(Pts({{0, 0}, {1, 0}, {2, 1}}), pieces, 3.2), CMy_Assert_Exception);
}

TEST(PlaneGeometry, SimplifyLine) {
    PlanePoints straight;
    for (int i = 0; i <= 50; ++i) straight.Add(CMyPoint<2>(i, 2 * i));
    // All 12 points lie on a circle of radius 0.04, so none is more than 0.08 from the first. With
    // equal ends the distance from the first point counts, and 0.08 is below the tolerance of 0.1:
    // one point remains.
    PlanePoints closed;
    for (int i = 0; i < 12; ++i) closed.Add(CMyPoint<2>(0.04 * std::cos(i), 0.04 * std::sin(i)));
    closed.Add(closed[0]);
    struct Row {
        PlanePoints in;
        std::vector<std::pair<double, double>> out;
    };
    // The pair near 100 differs by one part in ten million, which counts as the same point, so
    // only the first is left.
    const std::vector<Row> rows = {
        {straight, {{0, 0}, {50, 100}}},
        {Pts({{0, 0}, {5, 1}, {10, 0}}), {{0, 0}, {5, 1}, {10, 0}}},
        {Pts({{0, 0}, {5, 0.05}, {10, 0}}), {{0, 0}, {10, 0}}},
        {closed, {{0.04, 0}}},
        {Pts({{100, 100}, {100.00001, 100}}), {{100, 100}}},
        {Pts({{3, 4}}), {{3, 4}}},
    };
    for (const Row& row : rows) {
        PlanePoints p = row.in;
        SimplifyLine(p, 0.1);
        EXPECT_EQ(Flat(p), row.out);
    }
}

// The reduction as a recursion, for comparison.
void SimplifyRecursive(PlanePoints& points, double tol) {
    const int n = points.GetSize();
    if (n <= 1) return;
    const CMyPoint<2> first = points[0];
    const CMyPoint<2> last = points[n - 1];
    const bool same = IsSamePoint(first, last);
    if (n == 2) {
        if (same) points.SetArraySize(1);
        return;
    }
    int k = 0;
    double d = 0;
    if (!same) {
        CMyLine<2> line;
        line.Set_2Point(first, last);
        // The strict comparison keeps the lowest index among equally far points; resolving a tie
        // otherwise would split elsewhere and could give another result than SimplifyLine.
        for (int i = 0; i < n; ++i)
            if (line.Get_Distance(points[i]) > d) {
                d = line.Get_Distance(points[i]);
                k = i;
            }
    } else {
        k = GetFarestPoint(first, points);
        d = (points[k] - first).GetLength();
    }
    if (tol > d) {
        points.SetArraySize(0);
        points.Add(first);
        if (!same) points.Add(last);
        return;
    }
    PlanePoints left, right;
    for (int i = 0; i <= k; ++i) left.Add(points[i]);
    for (int i = k; i < n; ++i) right.Add(points[i]);
    SimplifyRecursive(left, tol);
    SimplifyRecursive(right, tol);
    // Point k is in both halves, so the left half's last point goes before the right half is
    // appended.
    left.SetArraySize(left.GetSize() - 1);
    for (int i = 0; i < right.GetSize(); ++i) left.Add(right[i]);
    points = left;
}

TEST(PlaneGeometry, SimplifyLineEqualsTheRecursionAndNeedsNoDeepStack) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-5, 5);
    for (int trial = 0; trial < 200; ++trial) {
        PlanePoints p;
        const int n = 2 + trial % 40;
        for (int i = 0; i < n; ++i) p.Add(CMyPoint<2>(coord(rng), coord(rng)));
        if (trial % 3 == 0) p.Add(p[0]);  // closed
        PlanePoints a = p, b = p;
        SimplifyLine(a, 0.5);
        SimplifyRecursive(b, 0.5);
        EXPECT_EQ(Flat(a), Flat(b)) << trial;
    }
    // Points on a steep curve: the farthest point from each chord is the
    // second point, so every point is a split (one level per point).
    PlanePoints deep;
    const int n = 20000;
    for (int i = 0; i < n; ++i) deep.Add(CMyPoint<2>(i, -std::pow(1.001, i)));
    SimplifyLine(deep, 1e-9);
    EXPECT_EQ(deep.GetSize(), n);
}

// A range whose farthest point is one of its ends cannot be split there: a
// closed range whose last point counts as its first by the relative
// closeness of far coordinates, and a line whose last point lies off its own
// chord by a rounding above the tolerance. Only the points between the ends
// are searched.
TEST(PlaneGeometry, SimplifyLineEndsWhenAnEndIsTheFarthestPoint) {
    struct Row {
        PlanePoints in;
        double tolerance;
        std::vector<std::pair<double, double>> out;
    };
    // In the first row the last point is 0.0005 away, above the tolerance of 0.0001, yet that is
    // 5e-7 of its coordinate, so it counts as the first point. The one between is only 0.00005
    // away, and a single point remains.
    const std::vector<Row> rows = {
        {Pts({{1000, 0}, {1000.00005, 0}, {1000.0005, 0}}), 1e-4, {{1000, 0}}},
        {Pts({{200000, 0}, {200000.05, 0}, {200000.15, 0}}), 0.1, {{200000, 0}}},
        {Pts({{1000.37, 20.11}, {1000.37, 20.11}, {2999.3, 500.3}}), 1e-13, {{1000.37, 20.11}, {2999.3, 500.3}}},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(EndsInAChild([&row] {
            PlanePoints p = row.in;
            SimplifyLine(p, row.tolerance);
            return Flat(p) == row.out;
        })) << row.in[0].m_Val[0];
}

TEST(PlaneGeometry, FarthestPointLineAndArea) {
    EXPECT_EQ(GetFarestPoint(CMyPoint<2>(0, 0), Pts({{1, 0}, {0, 1.2}, {-1, -1}})), 2);
    EXPECT_EQ(GetFarestPoint(CMyPoint<2>(0, 0), Pts({{2, 0}, {0, 2}, {-2, 0}})), 0);
    EXPECT_THROW(GetFarestPoint(CMyPoint<2>(0, 0), PlanePoints()), CMy_Assert_Exception);

    CMyLine<2> line;
    EXPECT_EQ(line.Set_2Point(CMyPoint<2>(1, 1), CMyPoint<2>(1, 1)), 0);
    ASSERT_EQ(line.Set_2Point(CMyPoint<2>(1, 1), CMyPoint<2>(5, 1)), 1);
    // The given point lies on the line, yet the expected foot is exactly the start (1, 1) and not
    // (1.0005, 1).
    const CMyPoint<2> foot = line.Get_Projection(CMyPoint<2>(1.0005, 1));
    EXPECT_EQ(foot.m_Val[0], 1);
    EXPECT_EQ(foot.m_Val[1], 1);
    EXPECT_NEAR(line.Get_Distance(CMyPoint<2>(3, 4)), 3, 1e-12);
    EXPECT_TRUE(std::isnan(GetCosAngle(CMyVector<2>(1e-9, 0), CMyVector<2>(1e-9, 0))));

    // A fresh area is empty: it contains no point, counts as inside a filled area, and leaves the
    // bounds unchanged when added. Shared edges and the corner (10, 5) count as contained.
    C_Area<2> box;
    EXPECT_EQ(box.IsContain(CMyPoint<2>(0, 0)), 0);
    C_Area<2> empty;
    box.AddPoints(Pts({{0, 0}, {10, 5}}));
    EXPECT_EQ(box.IsContain(empty), 1);
    EXPECT_EQ(empty.IsContain(box), 0);
    C_Area<2> touching;
    touching.AddPoints(Pts({{0, 0}, {10, 2}}));
    EXPECT_EQ(box.IsContain(touching), 1);
    EXPECT_EQ(box.IsContain(CMyPoint<2>(10, 5)), 1);
    box.AddArea(empty);
    EXPECT_EQ(box.lower.m_Val[0], 0);
    EXPECT_EQ(box.upper.m_Val[1], 5);
}

TEST(PlaneGeometry, TransformAndItsSolver) {
    CMatrix m;
    // The pairs keep the origin and take (1, 0) to (0, 2): a quarter turn with a scale of 2, which
    // Transform then has to reproduce.
    ASSERT_EQ(InvTransform(Pts({{0, 0}, {1, 0}}), Pts({{0, 0}, {0, 2}}), m), 1);
    EXPECT_NEAR(m(0, 0), 0, 1e-15);  // a
    EXPECT_NEAR(m(1, 0), -2, 1e-15); // b
    EXPECT_EQ(m(2, 0), 0);
    EXPECT_EQ(m(2, 1), 0);
    CMyPoint<2> p(1, 0);
    Transform(p, 0, 1, m);
    EXPECT_NEAR(p.m_Val[0], 0, 1e-15);
    EXPECT_NEAR(p.m_Val[1], 2, 1e-15);

    EXPECT_EQ(InvTransform(Pts({{1, 1}, {1, 1}}), Pts({{0, 0}, {0, 2}}), m), 0);
    // Three pairs also allow unequal scales, here 2 along x and 3 along y, and a single pair is
    // enough for a solution.
    ASSERT_EQ(InvTransform(Pts({{0, 0}, {1, 0}, {0, 1}}), Pts({{1, 1}, {3, 1}, {1, 4}}), m), 1);
    ASSERT_EQ(InvTransform(Pts({{2, 3}}), Pts({{5, 5}}), m), 1);
    // A similarity cannot take a unit segment onto a longer one and keep
    // three points: the three-point form with collinear sources fails.
    EXPECT_EQ(InvTransform(Pts({{0, 0}, {1, 0}, {2, 0}}), Pts({{0, 0}, {1, 0}, {5, 5}}), m), 0);
    EXPECT_THROW(InvTransform(Pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), Pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), m),
                 CMy_Assert_Exception);
    CMyPoint<2> q(1, 1);
    EXPECT_THROW(Transform(q, 0, 0, m), CMy_Assert_Exception);
}

}  // namespace
