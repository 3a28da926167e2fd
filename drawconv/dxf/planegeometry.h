// The plane geometry of the drawing operations: the line CMyLine<2>, the
// rectangle C_Area<2>, and the point-array operations (farthest point, corner
// split, polyline reduction, the 3 x 3 matrix mapping and its solver).
//
// Points are the shared CMyPoint<2> (x, y). Two points are the same point when
// both coordinates agree under Orvik::Is_Same_Value, the first point's value
// deciding. Broken preconditions raise the assertion report.
#pragma once

#include <cfloat>

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/matrix/matrix.h"

using PlanePoints = CMyArray<CMyPoint<2>>;

double Dot(const CPointND<double, 2>& a, const CPointND<double, 2>& b);
double GetLength2(const CPointND<double, 2>& a);
// Dot(a, b) / (|a| |b|); for a product of lengths below DBL_EPSILON the result
// is a quiet NaN, so every comparison with it is false.
double GetCosAngle(const CPointND<double, 2>& a, const CPointND<double, 2>& b);
bool IsSamePoint(const CPointND<double, 2>& a, const CPointND<double, 2>& b);

template <int N>
class CMyLine;

// A plane line: a direction (normalised by Set_2Point) through a point.
template <>
class CMyLine<2> {
public:
    CMyVector<2> direction;
    CMyPoint<2> point;

    // 0 when p and q are the same point (the line unchanged); else the point
    // becomes p and the direction p - q normalised, 1.
    int Set_2Point(const CMyPoint<2>& p, const CMyPoint<2>& q);
    // Whether the squared length of the direction exceeds 1e-6.
    bool IsValid() const;
    // The foot of the perpendicular from pt; a valid line is required.
    CMyPoint<2> Get_Projection(const CMyPoint<2>& pt) const;
    double Get_Distance(const CMyPoint<2>& pt) const;
};

template <int N>
class C_Area;

// An axis-aligned rectangle; a new one is empty (lower corner above the upper).
template <>
class C_Area<2> {
public:
    CMyPoint<2> lower{DBL_MAX, DBL_MAX};
    CMyPoint<2> upper{-DBL_MAX, -DBL_MAX};

    void AddPoint(const CMyPoint<2>& p);
    int AddPoints(const PlanePoints& points);
    void AddArea(const C_Area<2>& r);
    // Closed bounds: a rectangle touching the border is contained.
    int IsContain(const C_Area<2>& r) const;
    int IsContain(const CMyPoint<2>& p) const;
};

// The index of the point of points farthest from `from` (Euclidean; the first
// of equal maxima). Requires a non-empty array.
int GetFarestPoint(const CPointND<double, 2>& from, const PlanePoints& points);
// Splits the polyline at every corner where the direction turns by more than
// angle (radians, 0 .. pi); the corner point ends one piece and starts the next.
void BreakAngle(const PlanePoints& points, CMyArray<PlanePoints>& pieces, double angle);
// The farthest-point reduction of a polyline in place (tolerance > 0). Runs
// with an explicit stack, so a curve that splits at every point needs no deep
// recursion; the result is that of the recursive reduction. A range is
// never split at its last point (the recursion would repeat a range whose
// last point lies farthest for ever).
void SimplifyLine(PlanePoints& points, double tolerance);
// Maps coordinates i and j of p as the row [p[i], p[j], 1] times the 3 x 3 matrix.
void Transform(CMyPoint<2>& p, int i, int j, const CMatrix& matrix);
// Fills matrix (3 x 3) with the mapping of src onto dst for 1, 2 or 3 points
// (translation; rotation with scale; general affine). 1 when the mapping
// reproduces dst, else 0 (with a trace line unless the source points of a
// two-point mapping coincide).
int InvTransform(const PlanePoints& src, const PlanePoints& dst, CMatrix& matrix);
