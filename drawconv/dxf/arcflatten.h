// The flattening rules of DXF arcs, circles and ellipses into plane points.
// The point count of an arc or circle follows from its radius (a chord
// height of about 0.009 drawing units), at least 10 and at most
// kMaxArcPoints; an ellipse always gets 10 points.
//
// Every function returns 1 with the points in out, or 0 when the values
// cannot be flattened (a value that is not finite, a negative radius, a
// radius so large that the step angle is 0); out is then empty.
#pragma once

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"

constexpr int kMaxArcPoints = 100000;
// The chord height: 0.009 less 2^-26.
constexpr double kArcChordHeight = 0.009 - 1.0 / 67108864.0;

// Centre, radius and the start and end angles in degrees, counter-clockwise.
// Points at a1 + i * sweep / n for i = 0 .. n - 2, then the end point at a2.
// A radius of 0 gives the centre alone.
int FlattenArc(double cx, double cy, double r, double a1Deg, double a2Deg, CMyArray<CMyPoint<2>>& out);
// n points from (cx + r, cy) counter-clockwise; the first is not repeated.
int FlattenCircle(double cx, double cy, double r, CMyArray<CMyPoint<2>>& out);
// Centre, the major axis end (mx, my) relative to it, the ratio of the minor
// axis and the parameters t1, t2 in radians (used as they come): 10 points.
int FlattenEllipse(double cx, double cy, double mx, double my, double ratio, double t1, double t2,
                   CMyArray<CMyPoint<2>>& out);
