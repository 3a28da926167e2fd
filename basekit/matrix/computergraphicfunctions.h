// CComputerGraphicFunctions: plane-geometry questions of drawings and machine
// paths — where two lines cross, whether two segments cross, whether a point
// lies inside a polygon, which way a polygon runs, whether a segment touches
// a rectangle. All functions are static and pure (callable from any thread).
//
// A line or segment is a start point p and a second point q; its points are
// p + k (q - p), k in [0, 1] covering the segment. A polygon lists its
// vertices in order without repeating the first one; the closing edge from
// the last vertex to the first is implied. Parallel means an absolute 2-D
// cross product of the directions below 1e-15 (not scaled by the lengths).
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/matrix/pointnd.h"

class CRect;

class CComputerGraphicFunctions {
public:
    using Pt2 = CPointND<double, 2>;

    // r = q1 - p1 and s = q2 - p2 are written in every case. Returns 1 with
    // p1 + k1 r = p2 + k2 s when the lines cross, 0 when they are parallel
    // (k1 and k2 then unchanged).
    static int Get2StraightLineCrossK1K2(Pt2 p1, Pt2& q1, Pt2 p2, Pt2& q2, double& k1, Pt2& r, double& k2, Pt2& s);
    // The crossing point of line p1-q1 and line p2-q2; parallel lines raise
    // the assertion report.
    static Pt2 Get2StraigtLineCrossPoint2D(Pt2 p1, Pt2 q1, Pt2 p2, Pt2 q2);
    // 1 when segments p1-q1 and p2-q2 cross (ends included); parallel
    // segments, collinear overlapping ones too, give 0.
    static int beTowSegmentLineCross(Pt2 p1, Pt2 q1, Pt2 p2, Pt2 q2);
    // 1 when point lies inside polygon, 0 outside, by the parity of the edges
    // that the segment from point to (min x - 1, min y - 1) crosses. A point
    // on an edge counts that edge. Where the segment runs through a vertex,
    // the two edges there count as one crossing when they lie on opposite
    // sides of it and as none when on the same side. Requires at least 3
    // vertices with neighbours (last and first included) more than 1e-15 apart.
    static int bePtInPolyArea(CMyArray<Pt2>& polygon, Pt2 point);
    // 1 when the polygon runs counter-clockwise (y axis up) or is degenerate,
    // 0 clockwise, judged at its extreme vertices. Requires at least 3
    // vertices, not all at one place.
    static int bePolyAreaCounterClockwise(CMyArray<Pt2>& polygon);
    // 1.0 when segment p-q meets an edge of rect (top, right, bottom, left),
    // else 0.0; a segment wholly inside gives 0.0.
    static double LineRectangleTest(const Pt2& p, const Pt2& q, const CRect& rect);
    // Segment (x1,y1)-(x2,y2) meets segment (x3,y3)-(x4,y4), without
    // tolerance: touching ends and collinear overlaps meet.
    static bool IsLineSegmentIntersect(const double& x1, const double& y1, const double& x2, const double& y2,
                                       const double& x3, const double& y3, const double& x4, const double& y4);
    // The bounding boxes of the two segments are apart (touching is not apart).
    static bool IsLineSegmentExclusive(const double& x1, const double& y1, const double& x2, const double& y2,
                                       const double& x3, const double& y3, const double& x4, const double& y4);
    // Checks bePolyAreaCounterClockwise on fixed cases; 1, or the assertion
    // report at the first wrong answer.
    static int test();

private:
    // x1 y2 - x2 y1.
    static double CrossProduct(const double& x1, const double& y1, double x2, double y2);
};
