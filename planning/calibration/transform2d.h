// The planar rigid motion of the outline calibration: a rotation by theta
// about the z axis (counter-clockwise seen from +z) followed by a shift T in
// the plane, applied to point lists and to planar outlines.
#pragma once

#include "planning/core/emxowned.h"

// Every column p of PointList (2 x n) becomes R * p + T. ZRotateArc's first
// element is theta; an empty ZRotateArc fails with the index error. T must
// be 2 x 1 (the size error otherwise), examined only when there are points;
// a point list without two rows fails with the size error.
void TransformPoint2D(CEmxReal& PointList, const CEmxReal& ZRotateArc, const CEmxReal& T);

// TransformOutLine: OutLine (13 rows, one column per section) moved by the
// rotation by RotateArc's first element and the shift T. Row 1 (the section
// line times) is kept; the x and y coefficients of each section turn
// together, and T is added to the constant terms, so every point of the
// result is R * p + T of the source point at the same line time. An empty
// RotateArc fails with the index error, an outline of any dimension other
// than 2 with "Assertion failed.", a T that is not 2 x 1 (examined only
// when there are sections) with the size error.
void TransformOutLine2D(const CEmxReal& OutLine, const CEmxReal& RotateArc, const CEmxReal& T,
                        CEmxReal& TransformOutLine);
