// Orvik: analytic geometry in space. tSpaceLine is a line {direction, point};
// tSpacePlane is a plane {normal, d} (normal . x + d = 0); Get_Circle_Center_3D
// gives the axis of the circle through three points, its point the centre.
// The curve editor fits planes through point lists with Set_Points; the 3-D
// arcs of the extension engine take their centre and axis from
// Get_Circle_Center_3D.
//
// Zero and equality tests use IsNearlyEqual: a vector is zero when its
// squared length is at most 1e-6; a line is valid when its direction's length
// exceeds 1e-6; points and vectors are equal coordinate by coordinate, the
// first operand's coordinate deciding. A rejected input raises the assertion
// report (empty message unless quoted); only tSpacePlane::Set_Param stores
// before it checks. No state outside the objects.
#pragma once

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"

namespace Orvik {

class tSpaceLine {
public:
    CMyVector<3> direction;  // never normalised here
    CMyPoint<3> point;

    // point = p1, direction = p2 - p1; requires p1 != p2.
    void Set_2Point(const CMyPoint<3>& p1, const CMyPoint<3>& p2);
    // Stores both unchanged; requires a direction that is not zero.
    void Set_Param(const CMyVector<3>& dir, const CMyPoint<3>& p);
    // 1 when the direction's length exceeds 1e-6.
    int IsValid() const;
    // 1 when the points and the directions are equal (one line described
    // twice with other points or scaled directions compares unequal).
    int operator==(const tSpaceLine& other) const;
    // The common perpendicular: direction from this line's foot to other's
    // (its length the distance), point the middle of the two feet. Parallel
    // lines raise the report; intersecting lines give an invalid line whose
    // point is the intersection.
    tSpaceLine GetCommonNormal(const tSpaceLine& other) const;
};

class tSpacePlane {
public:
    CMyVector<3> normal;
    double d = 0;

    // normal = (a, b, c) and d are stored, then a zero normal raises the report.
    void Set_Param(double a, double b, double c, double dd);
    // normal = n / |n|, d = -(normal . p); requires n not zero.
    void Set_NormalVector(const CMyVector<3>& n, const CMyPoint<3>& p);
    // The plane through three points, its normal along (p2 - p1) x (p3 - p1).
    // Coinciding points raise the report; points on one line (the sine of
    // their angle at most 0.001) raise "三点共线 ?".
    void Set_3Point(const CMyPoint<3>& p1, const CMyPoint<3>& p2, const CMyPoint<3>& p3);
    // The least-squares plane through three or more points (unit normal; its
    // component along the coordinate whose regression fitted best is
    // positive). Requires at least 3 points not on one line.
    void Set_Points(const CMyArray<CMyPoint<3>>& points);
    // 1 when the normal is not zero.
    int IsValid() const;
    // |normal . p + d| / |normal|; requires a set plane.
    double GetDistance(const CMyPoint<3>& p) const;
    // Where the line meets the plane; a parallel line gives non-finite values.
    CMyPoint<3> GetCrossPoint(const tSpaceLine& line) const;
    // The line where this plane (with a unit normal) meets other: direction
    // normal x other.normal (not normalised), point nearest the origin.
    // Parallel planes give a zero direction and non-finite values.
    tSpaceLine GetCrossLine(const tSpacePlane& other) const;
    // Not provided: every call raises the report.
    tSpaceLine GetNormals(const CMyPoint<3>& p) const;
};

// The axis of the circle through exactly three points: point the centre,
// direction u0 x u1 of the two chord bisector normals (along
// (p1 - p0) x (p2 - p0), length the sine of the chords' angle). The array is
// only read.
tSpaceLine Get_Circle_Center_3D(CMyArray<CMyPoint<3>>& points);
// Runs Get_Circle_Center_3D on 10,000 triples drawn from mt19937 (seed 5489)
// on [-100, 100]; a failed radius check raises its report.
void Test_Get_Circle_Center_3D();

}  // namespace Orvik
