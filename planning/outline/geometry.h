// Plane and space geometry on point lists and outlines: the corner arc
// between two lines and the self-crossing candidates of a plane outline.
#pragma once

#include "planning/outline/outline.h"

struct emxArray_real_T;

// The arc tangent to the lines p1 -> cp and cp -> p3 (D coordinates each),
// of the largest radius that the reserved length along both lines allows
// (at most MaxArcR), as D x n points from the tangent point on the first line
// to that on the second, n = ceil(50 theta / pi) + 3 for the turning angle
// theta. With beReserveHalfLenOfSide the arc takes at most half of each line.
void GenArcPointsOf2Lines(const double* p1, int n1, const double* cp, int n2, const double* p3, int n3,
                          double MaxArcR, double MaxReserveLen, int beReserveHalfLenOfSide,
                          emxArray_real_T* ArcPosList);

// N points evenly spaced in angle on the circular arc from P1 through P2 to
// P3 (3 coordinates each) into ArcPointList (3 x N), the circle's centre (in
// the plane of the three points) and the plane normal u x w (not normalised)
// for u, w the unit directions from P2 to P3 and to P1. Equal or collinear
// points fail with "Assertion failed.".
void ArcInterSpaceFrom3Point(const double P1[3], const double P2[3], const double P3[3], int N,
                             emxArray_real_T* ArcPointList, double Centre[3], double Normal[3]);

// Candidate self-crossings of a plane outline: every pair of non-neighbouring
// segments of its sample polyline (five interior samples per section) that
// meet gives a line-time window around the earlier segment (List1, 2 x K) and
// around the later one (List2, 2 x K).
void GetCrossPointLineTimeRangeOfOutLine(MatView OutLinePar, emxArray_real_T* List1, emxArray_real_T* List2);
