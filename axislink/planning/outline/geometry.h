// Plane and space geometry on point lists and outlines: the corner arc
// between two lines and the self-crossing candidates of a plane outline.
#pragma once

#include "axislink/planning/outline/outline.h"

struct emxArray_real_T;

// The arc tangent to the lines p1 -> cp and cp -> p3 (D coordinates each),
// of the largest radius that the reserved length along both lines allows
// (at most MaxArcR), as D x n points from the tangent point on the first line
// to that on the second, n = ceil(50 theta / pi) + 3 for the turning angle
// theta. With beReserveHalfLenOfSide the arc takes at most half of each line.
void GenArcPointsOf2Lines(const double* p1, int n1, const double* cp, int n2, const double* p3, int n3,
                          double MaxArcR, double MaxReserveLen, int beReserveHalfLenOfSide,
                          emxArray_real_T* ArcPosList);

// Candidate self-crossings of a plane outline: every pair of non-neighbouring
// segments of its sample polyline (five interior samples per section) that
// meet gives a line-time window around the earlier segment (List1, 2 x K) and
// around the later one (List2, 2 x K).
void GetCrossPointLineTimeRangeOfOutLine(MatView OutLinePar, emxArray_real_T* List1, emxArray_real_T* List2);
