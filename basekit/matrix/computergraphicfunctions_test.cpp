// Tests of the point template and the plane-geometry helpers, with seeded
// property tests of point-in-polygon and orientation against exact integer
// references.
#include "basekit/matrix/computergraphicfunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/crect.h"
#include "testsupport/testseed.h"

namespace {

using Pt2 = CPointND<double, 2>;
using Pt3 = CPointND<double, 3>;
using CG = CComputerGraphicFunctions;

// Vertices keep the order of the list and the first one is not repeated at the end. Callers store
// the result in a variable because the polygon functions take a non-const reference and so cannot
// bind to a temporary.
CMyArray<Pt2> Poly(std::initializer_list<Pt2> pts) {
    CMyArray<Pt2> a;
    for (const Pt2& p : pts) a.Add(p);
    return a;
}

TEST(PointND, AccessAndArithmetic) {
    Pt2 a(1.0, 2.0), b(3.0, -1.0);
    EXPECT_EQ(a[1], 2.0);
    a[0] = 4.0;
    const Pt2& ca = a;
    EXPECT_EQ(ca[0], 4.0);
    // One index below and one above the valid range 0 to 1; both must raise the assertion report
    // instead of reading a neighbouring component.
    for (int bad : {-1, 2}) EXPECT_THROW(a[bad], CMy_Assert_Exception) << bad;
    Pt3 p3(1.0, 2.0, 3.0);
    EXPECT_THROW(p3[3], CMy_Assert_Exception);
    EXPECT_EQ(p3[2], 3.0);

    // a is (4, 2) here because a[0] was overwritten above, so the sum with (3, -1) is (7, 1) and
    // the difference (1, 3).
    const Pt2 sum = a + b, diff = a - b, scaled = b * 2.0;
    EXPECT_EQ(sum[0], 7.0);
    EXPECT_EQ(sum[1], 1.0);
    EXPECT_EQ(diff[0], 1.0);
    EXPECT_EQ(diff[1], 3.0);
    EXPECT_EQ(scaled[1], -2.0);
    // The cross product of two plane points is a 3-D point with only z set: 1*4 - 2*3 = -2.
    const Pt3 c = Pt2(1.0, 2.0).CrossProduct(Pt2(3.0, 4.0));
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], -2.0);
    EXPECT_EQ(Pt3(1.0, 2.0, 3.0).DotProduct(Pt3(4.0, 5.0, 6.0)), 32.0);
    const Pt3 x3 = Pt3(1.0, 0.0, 0.0).CrossProduct(Pt3(0.0, 1.0, 0.0));
    EXPECT_EQ(x3[2], 1.0);

    const double raw[3] = {3, 0, 4};
    Pt3 fromPtr(raw);
    EXPECT_EQ(fromPtr.GetLength(), 5.0);
    EXPECT_EQ(fromPtr.GetNormVector()[2], 0.8);
    // A null source pointer and the normalising of a zero-length vector are refused with the
    // assertion report, so neither yields a point.
    EXPECT_THROW(Pt3(static_cast<const double*>(nullptr)), CMy_Assert_Exception);
    EXPECT_THROW(Pt3(0.0, 0.0, 0.0).Norm(), CMy_Assert_Exception);
    // A point is exactly its components, with no padding or hidden pointer.
    static_assert(sizeof(Pt2) == 16 && sizeof(Pt3) == 24 && sizeof(CPointND<float, 2>) == 8);
}

TEST(ComputerGraphic, LineCrossings) {
    double k1 = 9, k2 = 9;
    Pt2 r, s;
    // The x axis against the y axis: p1 + k1 (1, 0) = p2 + k2 (0, 1) gives k1 = 0 and k2 = -1. The
    // lines cross at the origin, but k2 lies outside [0, 1], so the segment test further down
    // answers 0 for the same points.
    Pt2 p1(0.0, 0.0), q1(1.0, 0.0), p2(0.0, 1.0), q2(0.0, 2.0);
    ASSERT_EQ(CG::Get2StraightLineCrossK1K2(p1, q1, p2, q2, k1, r, k2, s), 1);
    EXPECT_EQ(k1, 0.0);
    EXPECT_EQ(k2, -1.0);
    EXPECT_EQ(s[1], 1.0);
    const Pt2 x = CG::Get2StraigtLineCrossPoint2D(p1, q1, p2, q2);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(CG::beTowSegmentLineCross(p1, q1, p2, q2), 0);

    Pt2 a(0.0, 0.0), b(2.0, 2.0), c(0.0, 2.0), d(2.0, 0.0);
    ASSERT_EQ(CG::Get2StraightLineCrossK1K2(a, b, c, d, k1, r, k2, s), 1);
    EXPECT_EQ(k1, 0.5);
    EXPECT_EQ(k2, 0.5);
    EXPECT_EQ(CG::beTowSegmentLineCross(a, b, c, d), 1);

    // Parallel: the outputs k stay, the directions are written.
    k1 = k2 = 7;
    Pt2 e(1e-8, 0.0), f(0.0, 1e-8);  // cross product of the directions 1e-16
    Pt2 o(0.0, 0.0), g(1e-8, 1e-8 + 1e-24);
    EXPECT_EQ(CG::Get2StraightLineCrossK1K2(o, e, o, g, k1, r, k2, s), 0);
    EXPECT_EQ(k1, 7.0);
    EXPECT_EQ(r[0], 1e-8);
    // These directions are perpendicular, yet their product 1e-8 * 1e-8 is below the absolute
    // limit 1e-15. Very short segments therefore count as parallel whatever their angle.
    Pt2 h(0.0, 0.0);
    EXPECT_EQ(CG::Get2StraightLineCrossK1K2(h, e, h, f, k1, r, k2, s), 0);  // 1e-16 counts as parallel
    EXPECT_THROW(CG::Get2StraigtLineCrossPoint2D(h, e, h, f), CMy_Assert_Exception);
}

// One row of input with the answers of three functions that deliberately differ. Collinear overlap
// gives segCross 0 but intersect true, and exclusive false does not imply a meeting, since boxes
// can overlap while the segments stay apart.
struct SegCase {
    double x1, y1, x2, y2, x3, y3, x4, y4;
    int segCross;     // beTowSegmentLineCross
    bool intersect;   // IsLineSegmentIntersect
    bool exclusive;   // IsLineSegmentExclusive
};

TEST(ComputerGraphic, SegmentTests) {
    const SegCase cases[] = {
        {0, 0, 2, 2, 0, 2, 2, 0, 1, true, false},   // proper crossing
        {0, 0, 1, 1, 1, 1, 2, 0, 1, true, false},   // shared end point
        {0, 0, 2, 0, 1, 0, 3, 0, 0, true, false},   // collinear overlap
        {0, 0, 1, 0, 2, 0, 3, 0, 0, false, true},   // collinear apart
        {0, 0, 1, 0, 1, 0, 2, 0, 0, true, false},   // collinear touching: boxes touch
        {0, 0, 1, 1, 3, 0, 2, 1, 0, false, true},   // apart
        {0, 0, 4, 4, 3, 0, 4, 1, 0, false, false},  // boxes overlap, no meeting
    };
    for (const SegCase& c : cases) {
        EXPECT_EQ(CG::beTowSegmentLineCross(Pt2(c.x1, c.y1), Pt2(c.x2, c.y2), Pt2(c.x3, c.y3), Pt2(c.x4, c.y4)),
                  c.segCross)
            << c.x1 << "," << c.y1 << " " << c.x3 << "," << c.y3;
        EXPECT_EQ(CG::IsLineSegmentIntersect(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4), c.intersect);
        EXPECT_EQ(CG::IsLineSegmentExclusive(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4), c.exclusive);
    }
}

TEST(ComputerGraphic, LineRectangle) {
    const CRect rc(0, 0, 10, 10);
    EXPECT_EQ(CG::LineRectangleTest(Pt2(-5.0, 5.0), Pt2(5.0, 5.0), rc), 1.0);
    EXPECT_EQ(CG::LineRectangleTest(Pt2(2.0, 2.0), Pt2(3.0, 3.0), rc), 0.0);
    // Runs down the line of the right edge and ends exactly on the corner (10, 0), so a mere touch
    // counts as meeting the rectangle.
    EXPECT_EQ(CG::LineRectangleTest(Pt2(10.0, -5.0), Pt2(10.0, 0.0), rc), 1.0);
    EXPECT_EQ(CG::LineRectangleTest(Pt2(11.0, -5.0), Pt2(20.0, 20.0), rc), 0.0);
}

TEST(ComputerGraphic, PointInSquare) {
    CMyArray<Pt2> sq = Poly({Pt2(0.0, 0.0), Pt2(2.0, 0.0), Pt2(2.0, 2.0), Pt2(0.0, 2.0)});
    // The segment to (-1, -1) leaves through the bottom edge at x = 1/3 and passes below the left
    // edge: one crossing, inside.
    EXPECT_EQ(CG::bePtInPolyArea(sq, Pt2(1.0, 0.5)), 1);
    // Crosses the right edge at y = 0.5 and the bottom edge at x = 1: two crossings, outside.
    EXPECT_EQ(CG::bePtInPolyArea(sq, Pt2(3.0, 1.0)), 0);
    // Its segment to (-1,-1) runs through the vertex (0,0), whose two edges
    // lie on opposite sides: one crossing, inside.
    EXPECT_EQ(CG::bePtInPolyArea(sq, Pt2(1.0, 1.0)), 1);
    // Through the vertex (2,2) with both edges on one side: outside.
    EXPECT_EQ(CG::bePtInPolyArea(sq, Pt2(3.0, 3.0)), 0);
    // A point on an edge counts that edge.
    EXPECT_EQ(CG::bePtInPolyArea(sq, Pt2(0.0, 1.0)), 1);
    // A point on a vertex counts both its edges: with the bottom edge its
    // segment to (-1,-1) crosses, three.
    CMyArray<Pt2> rect = Poly({Pt2(0.0, 0.0), Pt2(4.0, 0.0), Pt2(4.0, 2.0), Pt2(0.0, 2.0)});
    EXPECT_EQ(CG::bePtInPolyArea(rect, Pt2(4.0, 2.0)), 1);

    CMyArray<Pt2> repeated = sq;
    // Closing the polygon explicitly makes last and first vertex coincide, which breaks the rule
    // that neighbours lie apart.
    repeated.Add(Pt2(0.0, 0.0));
    EXPECT_THROW(CG::bePtInPolyArea(repeated, Pt2(1.0, 1.0)), CMy_Assert_Exception);
    CMyArray<Pt2> two = Poly({Pt2(0.0, 0.0), Pt2(1.0, 0.0)});
    EXPECT_THROW(CG::bePtInPolyArea(two, Pt2(1.0, 1.0)), CMy_Assert_Exception);
    CMyArray<Pt2> dup = Poly({Pt2(0.0, 0.0), Pt2(0.0, 0.0), Pt2(1.0, 1.0)});
    EXPECT_THROW(CG::bePtInPolyArea(dup, Pt2(1.0, 1.0)), CMy_Assert_Exception);
}

TEST(ComputerGraphic, Orientation) {
    CMyArray<Pt2> sq = Poly({Pt2(0.0, 0.0), Pt2(2.0, 0.0), Pt2(2.0, 2.0), Pt2(0.0, 2.0)});
    EXPECT_EQ(CG::bePolyAreaCounterClockwise(sq), 1);
    sq.Reverse();
    EXPECT_EQ(CG::bePolyAreaCounterClockwise(sq), 0);
    CMyArray<Pt2> two = Poly({Pt2(0.0, 0.0), Pt2(1.0, 0.0)});
    EXPECT_THROW(CG::bePolyAreaCounterClockwise(two), CMy_Assert_Exception);
    CMyArray<Pt2> same = Poly({Pt2(1.0, 1.0), Pt2(1.0, 1.0), Pt2(1.0, 1.0)});
    EXPECT_THROW(CG::bePolyAreaCounterClockwise(same), CMy_Assert_Exception);
    EXPECT_EQ(CG::test(), 1);
}

// ---- Seeded property tests on random simple polygons with integer vertices.

struct IPt {
    int64_t x, y;
};

// Twice the signed area of triangle o, a, b: positive when b lies left of the direction o to a, 0
// when the three are collinear. For (0,0), (1,0), (0,1) it is 1. Integers keep the sign exact, on
// which the reference checks below rest.
int64_t ICross(IPt o, IPt a, IPt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
int Sign(int64_t v) { return (v > 0) - (v < 0); }
// Collinear and within the bounding box; both ends count as on the segment.
bool OnSegment(IPt a, IPt b, IPt p) {
    return ICross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}
bool SegmentsMeet(IPt a, IPt b, IPt c, IPt d) {
    const int d1 = Sign(ICross(c, d, a)), d2 = Sign(ICross(c, d, b));
    const int d3 = Sign(ICross(a, b, c)), d4 = Sign(ICross(a, b, d));
    // Strictly opposite signs on both sides mean a proper crossing. A touching end or a collinear
    // overlap makes some sign 0 and is left to the OnSegment checks.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return OnSegment(c, d, a) || OnSegment(c, d, b) || OnSegment(a, b, c) || OnSegment(a, b, d);
}

bool IsSimple(const std::vector<IPt>& v) {
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (v[i].x == v[j].x && v[i].y == v[j].y) return false;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        IPt a = v[i], b = v[(i + 1) % n];
        for (size_t j = i + 1; j < n; ++j) {
            IPt c = v[j], d = v[(j + 1) % n];
            // The last edge and the first are neighbours too. Without this their shared vertex
            // would count as a meeting and every polygon would be rejected.
            const bool adjacent = j == i + 1 || (i == 0 && j == n - 1);
            if (adjacent) {
                // Neighbouring edges share one vertex and must not fold back on each other.
                const IPt shared = j == i + 1 ? b : a;
                // e1 and e2 are the far ends of the two edges, seen from the shared vertex.
                const IPt e1 = j == i + 1 ? a : b, e2 = j == i + 1 ? d : c;
                // Collinear far ends with a positive dot product lie in the same direction, so the
                // edges overlap. From (0,0), ends (2,0) and (1,0) give 2 and are rejected; (2,0)
                // and (-1,0) give -2, a straight run through the vertex, which is allowed.
                if (ICross(shared, e1, e2) == 0 &&
                    (e1.x - shared.x) * (e2.x - shared.x) + (e1.y - shared.y) * (e2.y - shared.y) > 0)
                    return false;
            } else if (SegmentsMeet(a, b, c, d)) {
                return false;
            }
        }
    }
    return true;
}

// Star-shaped polygon around a centre on a small grid, so that rays to the
// outside point meet vertices often; retried until simple.
std::vector<IPt> RandomSimplePolygon(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(3, 9), coord(3, 9), radius(1, 6);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    for (;;) {
        const int n = count(rng);
        const int cx = coord(rng), cy = coord(rng);
        std::vector<double> angles(n);
        for (double& a : angles) a = angle(rng);
        // Ascending angles take the vertices round the centre in order, which makes crossing edges
        // rare.
        std::sort(angles.begin(), angles.end());
        std::vector<IPt> v;
        for (double a : angles) {
            const int r = radius(rng);
            // Rounding to the grid can merge vertices or make edges touch, hence the IsSimple
            // check before returning. Coordinates stay within 3 - 6 = -3 and 9 + 6 = 15.
            v.push_back({cx + std::lround(r * std::cos(a)), cy + std::lround(r * std::sin(a))});
        }
        // Reversing about half of the polygons gives the tests both orientations.
        if (rng() % 2) std::reverse(v.begin(), v.end());
        if (IsSimple(v)) return v;
    }
}

// Even-odd rule with a horizontal ray to the right, exact integer arithmetic;
// valid for points not on the boundary.
int ReferenceInside(const std::vector<IPt>& v, IPt p) {
    int inside = 0;
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        IPt a = v[i], b = v[(i + 1) % n];
        // A vertex level with p counts as not above it, so a chain passing through the ray there
        // toggles once and a peak or dip zero or two times. Horizontal edges are skipped, so b.y -
        // a.y is never 0 below.
        if ((a.y > p.y) == (b.y > p.y)) continue;
        // Crossing x > p.x  <=>  (b.x-a.x)(p.y-a.y)/(b.y-a.y) + a.x > p.x.
        const int64_t num = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        // The inequality was multiplied by b.y - a.y, so its direction turns when that is
        // negative. For p (1,1), edge (2,0)-(2,2) gives num 2 with a positive height and toggles;
        // edge (0,2)-(0,0) gives num 2 with a negative height and does not.
        if ((b.y - a.y > 0) ? num > 0 : num < 0) inside ^= 1;
    }
    return inside;
}

CMyArray<Pt2> ToPoly(const std::vector<IPt>& v) {
    CMyArray<Pt2> a;
    for (IPt p : v) a.Add(Pt2(static_cast<double>(p.x), static_cast<double>(p.y)));
    return a;
}

TEST(ComputerGraphicProperty, PointInPolygonMatchesEvenOdd) {
    const zr_test::TestSeed replay(5489u, 400);
    std::mt19937 rng(replay.Seed());
    int vertexHits = 0;
    for (int iter = 0; iter < replay.Count(); ++iter) {
        const std::vector<IPt> v = RandomSimplePolygon(rng);
        CMyArray<Pt2> poly = ToPoly(v);
        int64_t minX = v[0].x, minY = v[0].y;
        for (IPt p : v) minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        // The same end point that bePtInPolyArea uses, needed only to count how often its segment
        // meets a vertex.
        const IPt outside{minX - 1, minY - 1};
        for (int64_t x = 0; x <= 16; ++x) {
            for (int64_t y = 0; y <= 16; ++y) {
                const IPt p{x, y};
                bool onEdge = false;
                for (size_t i = 0; i < v.size(); ++i) onEdge |= OnSegment(v[i], v[(i + 1) % v.size()], p);
                // The even-odd reference is not defined on the boundary, so those points are left
                // out.
                if (onEdge) continue;
                for (IPt q : v) vertexHits += OnSegment(p, outside, q);
                ASSERT_EQ(CG::bePtInPolyArea(poly, Pt2(double(x), double(y))), ReferenceInside(v, p))
                    << "iteration " << iter << " point (" << x << "," << y << ")";
            }
        }
    }
    EXPECT_GT(vertexHits, 1000);  // the cases that matter were exercised
}

TEST(ComputerGraphicProperty, OrientationMatchesShoelace) {
    const zr_test::TestSeed replay(5489u, 3000);
    // A seed different from the one above, so the two tests see different polygons.
    std::mt19937 rng(replay.Seed() + 1);
    for (int iter = 0; iter < replay.Count(); ++iter) {
        const std::vector<IPt> v = RandomSimplePolygon(rng);
        int64_t area2 = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            const IPt a = v[i], b = v[(i + 1) % v.size()];
            // The shoelace sum is twice the signed area, positive for counter-clockwise. The
            // square (0,0), (2,0), (2,2), (0,2) gives 0 + 4 + 4 + 0 = 8.
            area2 += a.x * b.y - b.x * a.y;
        }
        // A simple polygon cannot have zero area, so a failure here points to the generator and
        // not to the function under test.
        ASSERT_NE(area2, 0);
        CMyArray<Pt2> poly = ToPoly(v);
        ASSERT_EQ(CG::bePolyAreaCounterClockwise(poly), area2 > 0 ? 1 : 0) << "iteration " << iter;
    }
}

}  // namespace
