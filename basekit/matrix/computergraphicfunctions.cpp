// Plane-geometry helpers: line crossings, segment tests, point in polygon,
// polygon orientation, segment against rectangle.
#include "basekit/matrix/computergraphicfunctions.h"

#include <algorithm>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/crect.h"

namespace {

// Compared unscaled, both with the cross product of two direction vectors, which grows with their
// lengths, and with the length of a polygon edge.
constexpr double kParallel = 1e-15;

double Cross2(const CPointND<double, 2>& a, const CPointND<double, 2>& b) {
    return a.m_Val[0] * b.m_Val[1] - a.m_Val[1] * b.m_Val[0];
}

}  // namespace

// Solves p1 + k1 * r = p2 + k2 * s by crossing both sides with s, which removes k2, and with r,
// which removes k1. For (0,0)-(2,0) and (1,-1)-(1,1), den is 4 and both factors are 0.5, the point
// (1,0). On 0, r and s are set but k1 and k2 keep the caller's values.
int CComputerGraphicFunctions::Get2StraightLineCrossK1K2(Pt2 p1, Pt2& q1, Pt2 p2, Pt2& q2, double& k1, Pt2& r,
                                                          double& k2, Pt2& s) {
    r = q1 - p1;
    s = q2 - p2;
    const double den = Cross2(r, s);
    if (std::fabs(den) < kParallel) return 0;
    const Pt2 d = p2 - p1;
    k1 = Cross2(d, s) / den;
    k2 = Cross2(d, r) / den;
    return 1;
}

// Treats both inputs as endless lines: k1 is not limited to 0..1, so the point may lie outside
// either segment.
CPointND<double, 2> CComputerGraphicFunctions::Get2StraigtLineCrossPoint2D(Pt2 p1, Pt2 q1, Pt2 p2, Pt2 q2) {
    double k1 = 0, k2 = 0;
    Pt2 r, s;
    const int crossed = Get2StraightLineCrossK1K2(p1, q1, p2, q2, k1, r, k2, s);
    MY_ASSERT(crossed == 1, u"CComputerGraphicFunctions::Get2StraigtLineCrossPoint2D: the lines are parallel");
    return r * k1 + p1;
}

// Shared end points count as a crossing. Parallel segments give 0 even when they overlap on one
// line, where IsLineSegmentIntersect gives true.
int CComputerGraphicFunctions::beTowSegmentLineCross(Pt2 p1, Pt2 q1, Pt2 p2, Pt2 q2) {
    double k1 = 0, k2 = 0;
    Pt2 r, s;
    if (!Get2StraightLineCrossK1K2(p1, q1, p2, q2, k1, r, k2, s)) return 0;
    return (k1 >= 0 && k1 <= 1 && k2 >= 0 && k2 <= 1) ? 1 : 0;
}

// Counts the edges crossed between the point and a spot outside the polygon; an odd count means
// inside.
int CComputerGraphicFunctions::bePtInPolyArea(CMyArray<Pt2>& polygon, Pt2 point) {
    const int n = polygon.GetSize();
    MY_ASSERT(n >= 3, u"CComputerGraphicFunctions::bePtInPolyArea: the polygon needs at least 3 vertices");
    const Pt2* v = polygon.GetData();
    double minX = v[0].m_Val[0], minY = v[0].m_Val[1];
    for (int i = 0; i < n; ++i) {
        // The modulo includes the closing edge, so a list that repeats its first vertex at the end
        // fails the assertion.
        const Pt2 gap = v[(i + 1) % n] - v[i];
        MY_ASSERT(gap.GetLength() > kParallel,
                  u"CComputerGraphicFunctions::bePtInPolyArea: two neighbouring vertices coincide");
        minX = std::min(minX, v[i].m_Val[0]);
        minY = std::min(minY, v[i].m_Val[1]);
    }
    // Below and left of every vertex, hence outside whatever the polygon's shape.
    Pt2 outside(minX - 1, minY - 1);
    const Pt2 ray = outside - point;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        Pt2 a = v[i], b = v[(i + 1) % n];
        double kEdge = 0, kRay = 0;
        Pt2 r, s;
        // An edge parallel to the segment is skipped; if it lies on the segment, its neighbours
        // decide through the vertex rule below.
        if (!Get2StraightLineCrossK1K2(a, b, point, outside, kEdge, r, kRay, s)) continue;
        if (kEdge < 0 || kEdge > 1 || kRay < 0 || kRay > 1) continue;
        if ((kEdge == 0 || kEdge == 1) && kRay > 0) {
            // The segment runs through a vertex of this edge. Counting every
            // edge that touches it would count both edges at the vertex even
            // where the boundary only touches the segment and turns back.
            // Half-open rule: an edge counts only when its other end lies
            // strictly on the positive side of the segment, so the two edges
            // at the vertex give one crossing when they lie on opposite sides
            // and zero or two (same parity) when on the same side.
            const Pt2& other = kEdge == 0 ? b : a;
            // Square (0,0),(2,0),(2,2),(0,2) with point (1,1): ray is (-2,-2) and passes through
            // (0,0). The edge to (2,0) gives 4 and counts, the edge from (0,2) gives -4 and does
            // not, so the count is 1.
            if (!(Cross2(ray, other - point) > 0)) continue;
        }
        ++count;
    }
    return count % 2;
}

// Judges the turn at one extreme vertex, since an inner vertex of a concave outline may turn the
// other way.
int CComputerGraphicFunctions::bePolyAreaCounterClockwise(CMyArray<Pt2>& polygon) {
    const int n = polygon.GetSize();
    MY_ASSERT(n >= 3, u"CComputerGraphicFunctions::bePolyAreaCounterClockwise: the polygon needs at least 3 vertices");
    const Pt2* v = polygon.GetData();
    // Strict comparisons keep the first index on ties, so all four stay 0 only when all vertices
    // coincide.
    int maxX = 0, minX = 0, maxY = 0, minY = 0;
    for (int i = 1; i < n; ++i) {
        if (v[i].m_Val[0] > v[maxX].m_Val[0]) maxX = i;
        if (v[i].m_Val[0] < v[minX].m_Val[0]) minX = i;
        if (v[i].m_Val[1] > v[maxY].m_Val[1]) maxY = i;
        if (v[i].m_Val[1] < v[minY].m_Val[1]) minY = i;
    }
    int idx[4] = {maxX, minX, maxY, minY};
    // Sorting restores the outline's order, which the sign of the turn depends on; unique needs
    // equal indices adjacent.
    std::sort(idx, idx + 4);
    const int distinct = static_cast<int>(std::unique(idx, idx + 4) - idx);
    MY_ASSERT(distinct >= 2, u"CComputerGraphicFunctions::bePolyAreaCounterClockwise: all vertices coincide");
    int a, b, c;
    if (distinct == 2) {
        // Two extremes make no triangle, so the neighbours of the first one complete it. For
        // (1,1),(2,1),(3,2) the indices are 0 and 2, giving b = 0, a = 2, c = 1 and z = 1.
        b = idx[0];
        a = b == 0 ? n - 1 : b - 1;
        c = b == n - 1 ? 0 : b + 1;
    } else {
        a = idx[0];
        b = idx[1];
        c = idx[2];
    }
    const CPointND<double, 3> z = (v[b] - v[a]).CrossProduct(v[c] - v[b]);
    // A zero turn counts as counterclockwise; the fourth vertex of the first list in test() relies
    // on this.
    return z.DotProduct(CPointND<double, 3>(0.0, 0.0, 1.0)) >= 0 ? 1 : 0;
}

// Tests the four sides only, so a segment wholly inside the rectangle gives 0.0. Touching a side
// gives 1.0.
double CComputerGraphicFunctions::LineRectangleTest(const Pt2& p, const Pt2& q, const CRect& rect) {
    const double l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const double edges[4][4] = {{l, t, r, t}, {r, t, r, b}, {r, b, l, b}, {l, b, l, t}};
    for (const auto& e : edges) {
        if (IsLineSegmentIntersect(p.m_Val[0], p.m_Val[1], q.m_Val[0], q.m_Val[1], e[0], e[1], e[2], e[3])) return 1.0;
    }
    return 0.0;
}

bool CComputerGraphicFunctions::IsLineSegmentExclusive(const double& x1, const double& y1, const double& x2,
                                                       const double& y2, const double& x3, const double& y3,
                                                       const double& x4, const double& y4) {
    // Strict comparisons: bounding boxes that merely touch are not exclusive.
    return std::max(x1, x2) < std::min(x3, x4) || std::max(x3, x4) < std::min(x1, x2) ||
           std::max(y1, y2) < std::min(y3, y4) || std::max(y3, y4) < std::min(y1, y2);
}

bool CComputerGraphicFunctions::IsLineSegmentIntersect(const double& x1, const double& y1, const double& x2,
                                                       const double& y2, const double& x3, const double& y3,
                                                       const double& x4, const double& y4) {
    // Needed for segments on one line: (0,0)-(1,0) and (2,0)-(3,0) make all four products below
    // zero-valued, and only the box test rejects them.
    if (IsLineSegmentExclusive(x1, y1, x2, y2, x3, y3, x4, y4)) return false;
    const double d1 = CrossProduct(x1 - x3, y1 - y3, x4 - x3, y4 - y3);
    const double d2 = CrossProduct(x2 - x3, y2 - y3, x4 - x3, y4 - y3);
    const double d3 = CrossProduct(x3 - x1, y3 - y1, x2 - x1, y2 - y1);
    const double d4 = CrossProduct(x4 - x1, y4 - y1, x2 - x1, y2 - y1);
    // Each segment's ends must lie on opposite sides of the other's line; a zero means an end on
    // that line and is accepted.
    return d1 * d2 <= 0 && d3 * d4 <= 0;
}

double CComputerGraphicFunctions::CrossProduct(const double& x1, const double& y1, double x2, double y2) {
    return x1 * y2 - x2 * y1;
}

int CComputerGraphicFunctions::test() {
    struct Case {
        bool fresh;           // start a new vertex list
        double x, y;          // the vertex appended
        int counterClockwise; // expected answer once the list has 3 vertices
    };
    static const Case cases[] = {
        {true, 1, 1, -1}, {false, 2, 1, -1}, {false, 3, 2, 1}, {false, 2, 1, 1}, {false, 2, 3, 1},
        {true, 1, 1, -1}, {false, 3, 2, -1}, {false, 2, 1, 0}, {false, 2, 1, 0}, {false, 4, 0, 0},
    };
    CMyArray<Pt2> poly;
    for (const Case& c : cases) {
        if (c.fresh) poly.ReleaseMem();
        poly.Add(Pt2(c.x, c.y));
        // Entries marked -1 only build the list, because the orientation check asserts at least 3
        // vertices.
        if (c.counterClockwise < 0) continue;
        MY_ASSERT(bePolyAreaCounterClockwise(poly) == c.counterClockwise,
                  u"CComputerGraphicFunctions::test: wrong orientation of a fixed polygon");
    }
    return 1;
}
