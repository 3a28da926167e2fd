// Tests of Orvik's space lines, planes and the circle axis.
#include "axisplus/math/orvik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

using Orvik::tSpaceLine;
using Orvik::tSpacePlane;
using P3 = CMyPoint<3>;
using V3 = CMyVector<3>;

// The message is static, so it is emptied first; otherwise the text of an earlier report could
// satisfy the caller's search.
template <typename F>
std::u16string ReportOf(F f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

CMyArray<P3> Pts(std::initializer_list<P3> list) {
    CMyArray<P3> a;
    for (const P3& p : list) a.Add(p);
    return a;
}

void ExpectNear(const CPointND<double, 3>& a, const CPointND<double, 3>& b, double tol) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.m_Val[k], b.m_Val[k], tol) << "coordinate " << k;
}

TEST(OrvikLine, SettersEqualityAndValidity) {
    tSpaceLine line;
    EXPECT_EQ(line.IsValid(), 0);  // default: zero direction
    struct {
        P3 a, b;
        bool refused;
    } twoPoints[] = {
        {P3(0.5, 0, 0), P3(0.5000001, 0, 0), true},  // absolute test
        {P3(1e9, 0, 0), P3(1e9 + 100, 0, 0), true},  // relative difference 1e-7
        {P3(1, 2, 3), P3(1, 2, 3.1), false},
    };
    for (auto& c : twoPoints) {
        tSpaceLine l;
        l.Set_Param(V3(9, 9, 9), P3(7, 7, 7));
        if (c.refused) {
            EXPECT_THROW(l.Set_2Point(c.a, c.b), CMy_Assert_Exception);
            EXPECT_EQ(l.point[0], 7.0);  // kept after the report
        } else {
            l.Set_2Point(c.a, c.b);
            ExpectNear(l.direction, c.b - c.a, 0);
            ExpectNear(l.point, c.a, 0);
        }
    }
    // 0.0009 and 0.0011 lie on either side of the length limit 0.001, whose square is the 1e-6 of
    // the zero test.
    EXPECT_THROW(line.Set_Param(V3(0.0009, 0, 0), P3()), CMy_Assert_Exception);
    line.Set_Param(V3(0.0011, 0, 0), P3(1, 1, 1));
    EXPECT_EQ(line.direction[0], 0.0011);  // not normalised
    EXPECT_EQ(line.IsValid(), 1);
    tSpaceLine tiny;
    // Assigned directly, because Set_Param would refuse so short a direction. IsValid looks at the
    // length: squared, 2e-6 would be 4e-12 and count as zero.
    tiny.direction = V3(2e-6, 0, 0);
    EXPECT_EQ(tiny.IsValid(), 1);
    tiny.direction = V3(9e-7, 0, 0);
    EXPECT_EQ(tiny.IsValid(), 0);

    tSpaceLine a, b;
    a.Set_Param(V3(1, 0, 0), P3(0, 0, 0));
    b.Set_Param(V3(1, 0, 0), P3(0, 0, 0));
    EXPECT_EQ(a == b, 1);
    b.Set_Param(V3(2, 0, 0), P3(0, 0, 0));  // the same line, scaled direction
    EXPECT_EQ(a == b, 0);
    b.Set_Param(V3(1, 0, 0), P3(5, 0, 0));  // the same line, another point
    EXPECT_EQ(a == b, 0);
}

TEST(OrvikLine, CommonNormal) {
    tSpaceLine x, l2;
    x.Set_Param(V3(1, 0, 0), P3(0, 0, 0));
    l2.Set_Param(V3(0, 1, 0), P3(0, 0, 5));
    // The product of the directions is (0, 0, 1). The plane y = 0 through the first line meets l2
    // at (0, 0, 5), the plane x = 0 through l2 meets the first line at the origin, and the result
    // joins these two feet.
    const tSpaceLine n = x.GetCommonNormal(l2);
    ExpectNear(n.direction, V3(0, 0, 5), 1e-12);
    ExpectNear(n.point, P3(0, 0, 2.5), 1e-12);
    // Intersecting lines: an invalid line through the intersection.
    tSpaceLine l3;
    l3.Set_Param(V3(0, 1, 0), P3(2, -1, 0));
    // Both feet are (2, 0, 0), so their difference is a zero direction while their middle is still
    // the point of intersection.
    const tSpaceLine i = x.GetCommonNormal(l3);
    EXPECT_EQ(i.IsValid(), 0);
    ExpectNear(i.point, P3(2, 0, 0), 1e-12);
    // Parallel lines are refused.
    tSpaceLine par;
    par.Set_Param(V3(3, 0, 0), P3(0, 1, 0));
    // The product of parallel directions is zero, so the refusal comes from the coinciding points
    // handed to Set_3Point.
    EXPECT_THROW(x.GetCommonNormal(par), CMy_Assert_Exception);
}

TEST(OrvikPlane, SettersDistanceAndRefusals) {
    tSpacePlane unset;
    EXPECT_EQ(unset.IsValid(), 0);
    EXPECT_THROW(unset.GetDistance(P3()), CMy_Assert_Exception);
    EXPECT_THROW(unset.GetNormals(P3()), CMy_Assert_Exception);

    tSpacePlane p;
    p.Set_Param(0, 0, 2, 4);
    // The normal has length 2, so the 4 from the plane's formula is divided by it: 4 / 2 = 2.
    EXPECT_EQ(p.GetDistance(P3(0, 0, 0)), 2.0);
    EXPECT_EQ(p.normal[2], 2.0);  // kept as given
    EXPECT_THROW(p.GetNormals(P3()), CMy_Assert_Exception);
    // Set_Param stores before it checks.
    EXPECT_THROW(p.Set_Param(0, 0.0005, 0, 7), CMy_Assert_Exception);
    // 0.0005 squares to 2.5e-7, under 1e-6, so the call raised, yet both values are already in the
    // plane.
    EXPECT_EQ(p.normal[1], 0.0005);
    EXPECT_EQ(p.d, 7.0);

    tSpacePlane q;
    q.Set_NormalVector(V3(0, 3, 4), P3(1, 1, 1));
    EXPECT_THROW(q.Set_NormalVector(V3(0.0009, 0, 0), P3()), CMy_Assert_Exception);
    EXPECT_DOUBLE_EQ(q.normal[2], 0.8);  // unchanged by the refusal
    // Just long enough to pass, the normal is scaled up to (1, 0, 0), so d = -(1 * 2).
    q.Set_NormalVector(V3(0.0011, 0, 0), P3(2, 0, 0));
    ExpectNear(q.normal, V3(1, 0, 0), 1e-15);
    EXPECT_EQ(q.d, -2.0);

    // Three points: collinear within 0.001 of sine, coinciding, and a pass.
    EXPECT_NE(ReportOf([] { tSpacePlane().Set_3Point(P3(0, 0, 0), P3(1, 0, 0), P3(2, 0.0005, 0)); })
                  .find(u"三点共线 ?"),
              std::u16string::npos);
    // The second point is too close to the first here, the third in the next line: each of the two
    // differences has its own check.
    EXPECT_THROW(tSpacePlane().Set_3Point(P3(0, 0, 0), P3(0, 0, 0.0001), P3(1, 1, 0)), CMy_Assert_Exception);
    EXPECT_THROW(tSpacePlane().Set_3Point(P3(0, 0, 0), P3(1, 1, 0), P3(0, 0.0001, 0)), CMy_Assert_Exception);
    tSpacePlane t;
    // The angle's sine is about 0.004 / 2 = 0.002, whose square 4e-6 exceeds 1e-6; with 0.0005 in
    // place of 0.004 the square was about 6.25e-8.
    t.Set_3Point(P3(0, 0, 0), P3(1, 0, 0), P3(2, 0.004, 0));
    ExpectNear(t.normal, V3(0, 0, 1), 1e-15);
    EXPECT_EQ(t.d, 0.0);
    t.Set_3Point(P3(0, 0, 0), P3(2, 0.004, 0), P3(1, 0, 0));  // the other order: the normal turns
    ExpectNear(t.normal, V3(0, 0, -1), 1e-15);
}

TEST(OrvikPlane, CrossPointAndCrossLine) {
    tSpacePlane z5;
    z5.Set_Param(0, 0, 1, -5);
    tSpaceLine l;
    l.Set_Param(V3(1, 1, 1), P3(0, 0, 0));
    ExpectNear(z5.GetCrossPoint(l), P3(5, 5, 5), 1e-12);
    tSpaceLine flat;
    flat.Set_Param(V3(1, 0, 0), P3(0, 0, 0));
    // The direction is at right angles to the normal, so t is 5 / 0, infinite, and infinity times
    // a zero coordinate gives NaN in z.
    const P3 none = z5.GetCrossPoint(flat);
    EXPECT_FALSE(std::isfinite(none[0]) && std::isfinite(none[2]));

    tSpacePlane x2;
    x2.Set_Param(1, 0, 0, -2);
    // The helper line starts at (0, 0, 5) and runs along (0, 0, 1) x (0, 1, 0) = (-1, 0, 0); it
    // reaches x = 2 at t = -2, which gives (2, 0, 5).
    const tSpaceLine c = z5.GetCrossLine(x2);
    ExpectNear(c.direction, V3(0, 1, 0), 1e-15);
    ExpectNear(c.point, P3(2, 0, 5), 1e-12);  // nearest the origin
    tSpacePlane z7;
    z7.Set_Param(0, 0, 1, -7);
    const tSpaceLine par = z5.GetCrossLine(z7);
    EXPECT_EQ(par.IsValid(), 0);
    EXPECT_FALSE(std::isfinite(par.point[0]) && std::isfinite(par.point[1]) && std::isfinite(par.point[2]));
}

TEST(OrvikPlane, SetPointsOnExactPlanesAndTooFewPoints) {
    // 2x + 3y + 6z = 14 (unit normal (2, 3, 6) / 7).
    CMyArray<P3> pts;
    for (double x : {-1.0, 0.0, 2.5})
        for (double y : {-2.0, 1.0, 4.0}) pts.Add(P3(x, y, (14 - 2 * x - 3 * y) / 6));
    tSpacePlane p;
    p.Set_Points(pts);
    EXPECT_NEAR(p.normal.GetLength(), 1, 1e-14);
    // No sign correction is needed: all three coefficients are positive, so whichever regression
    // wins, fixing its coefficient at 1 gives the same orientation. d is -14 / 7.
    ExpectNear(p.normal, V3(2.0 / 7, 3.0 / 7, 6.0 / 7), 1e-12);
    EXPECT_NEAR(p.d, -2, 1e-12);
    for (int i = 0; i < pts.GetSize(); ++i) EXPECT_NEAR(p.GetDistance(pts[i]), 0, 1e-12);
    EXPECT_THROW(p.Set_Points(Pts({P3(0, 0, 0), P3(1, 0, 0)})), CMy_Assert_Exception);
    // Points on one line leave no solvable regression.
    EXPECT_THROW(p.Set_Points(Pts({P3(0, 0, 0), P3(1, 1, 1), P3(2, 2, 2), P3(3, 3, 3)})), CMy_Assert_Exception);
}

TEST(OrvikPlane, SetPointsParallelToAxesFitsWithoutAReport) {
    // Where a plane is parallel to an axis, that coordinate's coefficient is 0 and cannot be
    // scaled to 1. For z = 3 the column of z is three times the column of ones, so the regressions
    // for x and y are singular and only the one for z remains.
    struct Case {
        const char* name;
        V3 n;
        double d;
    } cases[] = {
        {"z = 3 (parallel to x and y)", V3(0, 0, 1), -3},
        {"x = -2 (parallel to y and z)", V3(1, 0, 0), 2},
        {"y = 0.5 (parallel to x and z)", V3(0, 1, 0), -0.5},
        {"x + y = 1 (parallel to z)", V3(1, 1, 0), -1},
        {"y - 2z = 4 (parallel to x)", V3(0, 1, -2), -4},
        {"3x + z = 0 (parallel to y)", V3(3, 0, 1), 0},
    };
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-10, 10);
    for (const Case& c : cases) {
        // n and d are divided by the same length so that both can be compared with the unit-normal
        // form that Set_Points stores.
        const V3 n = c.n.GetNormVector();
        const double d = c.d / c.n.GetLength();
        // Points: random points projected onto the plane.
        CMyArray<P3> pts;
        for (int k = 0; k < 6; ++k) {
            const P3 q(u(gen), u(gen), u(gen));
            // The bracket is q's signed distance from the plane, and stepping back by it along the
            // unit normal lands on the plane.
            pts.Add(q - n * (n.DotProduct(q) + d));
        }
        tSpacePlane p;
        EXPECT_NO_THROW(p.Set_Points(pts)) << c.name;
        // A plane has two unit normals. For y - 2z = 4 a fit solved for z makes the z component
        // positive, opposite to n, so normal and d are flipped together before comparing.
        const double sign = p.normal.DotProduct(n) < 0 ? -1 : 1;
        ExpectNear(p.normal * sign, n, 1e-9);
        EXPECT_NEAR(p.d * sign, d, 1e-9) << c.name;
    }
}

TEST(OrvikPlane, SetPointsRecoversRandomNoisyPlanes) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1), big(-100, 100), noise(-1e-9, 1e-9);
    for (int pass = 0; pass < 200; ++pass) {
        V3 n(u(gen), u(gen), u(gen));
        if (n.GetLength() < 0.1) continue;
        n.Norm();
        const double d = big(gen);
        // Two directions in the plane.
        V3 a = n.CrossProduct(std::fabs(n[0]) < 0.9 ? V3(1, 0, 0) : V3(0, 1, 0));
        // The choice of helper axis above keeps it from being nearly parallel to n, where the
        // product would shrink towards zero. Once a has unit length, b below has it too, as n and
        // a are perpendicular.
        a.Norm();
        const V3 b = n.CrossProduct(a);
        CMyArray<P3> pts;
        const P3 origin = n * (-d);
        for (int k = 0; k < 8; ++k) {
            P3 q = origin + a * big(gen) + b * big(gen);
            // The noise moves the points off the plane by about 1e-9, so no plane fits them
            // exactly; the normal is then held to 1e-6.
            for (int c = 0; c < 3; ++c) q.m_Val[c] += noise(gen);
            pts.Add(q);
        }
        tSpacePlane p;
        p.Set_Points(pts);
        EXPECT_NEAR(p.normal.GetLength(), 1, 1e-12);
        const double sign = p.normal.DotProduct(n) < 0 ? -1 : 1;
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(p.normal[c] * sign, n[c], 1e-6) << "pass " << pass;
    }
}

TEST(OrvikCircle, ExamplesAndRefusals) {
    CMyArray<P3> a = Pts({P3(1, 0, 0), P3(0, 1, 0), P3(-1, 0, 0)});
    // The chords meet at a right angle, so the product of the unit bisector normals has length 1.
    const tSpaceLine c1 = Orvik::Get_Circle_Center_3D(a);
    ExpectNear(c1.point, P3(0, 0, 0), 1e-12);
    ExpectNear(c1.direction, V3(0, 0, 1), 1e-12);
    CMyArray<P3> b = Pts({P3(0, 1, 2), P3(1, 0, 2), P3(-1, 0, 2)});
    const tSpaceLine c2 = Orvik::Get_Circle_Center_3D(b);
    ExpectNear(c2.point, P3(0, 0, 2), 1e-12);
    // The chords (1, -1, 0) and (-2, 0, 0) enclose 135 degrees, hence the length sqrt(2) / 2; seen
    // from above these points run clockwise, which turns the direction to -z.
    ExpectNear(c2.direction, V3(0, 0, -std::sqrt(2.0) / 2), 1e-12);
    EXPECT_EQ(b[0][1], 1.0);  // read only

    CMyArray<P3> two = Pts({P3(1, 0, 0), P3(0, 1, 0)});
    EXPECT_THROW(Orvik::Get_Circle_Center_3D(two), CMy_Assert_Exception);
    CMyArray<P3> four = Pts({P3(1, 0, 0), P3(0, 1, 0), P3(-1, 0, 0), P3(0, -1, 0)});
    EXPECT_THROW(Orvik::Get_Circle_Center_3D(four), CMy_Assert_Exception);
    CMyArray<P3> same = Pts({P3(1, 0, 0), P3(1, 0, 0), P3(-1, 0, 0)});
    EXPECT_THROW(Orvik::Get_Circle_Center_3D(same), CMy_Assert_Exception);
    CMyArray<P3> line = Pts({P3(0, 0, 0), P3(1, 1, 0), P3(2, 2, 0)});
    // Both bisectors are parallel here, and the report comes from Set_3Point.
    EXPECT_THROW(Orvik::Get_Circle_Center_3D(line), CMy_Assert_Exception);
}

TEST(OrvikCircle, RandomTriplesGiveAnEquidistantCentreInTheirPlane) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-100, 100);
    int checked = 0;
    for (int pass = 0; pass < 2000; ++pass) {
        CMyArray<P3> p(3);
        for (int k = 0; k < 3; ++k) p[k] = P3(u(gen), u(gen), u(gen));
        // Non-degenerate triples only: the sine of the angle well above 0.001.
        CMyVector<3> e1 = p[1] - p[0], e2 = p[2] - p[0];
        const V3 cross = e1.CrossProduct(e2);
        if (cross.GetLength() < 0.05 * e1.GetLength() * e2.GetLength()) continue;
        const tSpaceLine axis = Orvik::Get_Circle_Center_3D(p);
        const double r0 = (axis.point - p[0]).GetLength();
        for (int k = 1; k < 3; ++k) EXPECT_NEAR((axis.point - p[k]).GetLength(), r0, 1e-9 * r0);
        // In the plane of the points, direction along (p1 - p0) x (p2 - p0).
        const V3 n = cross.GetNormVector();
        // Each point of the axis is equally far from all three points, so equal radii alone do not
        // prove the centre; it must also lie in their plane.
        EXPECT_NEAR(n.DotProduct(axis.point - p[0]), 0, 1e-9 * r0);
        const V3 dir = axis.direction.GetNormVector();
        // A product of 1, not just 1 in magnitude, also fixes which way the axis points.
        ASSERT_NEAR(dir.DotProduct(n), 1, 1e-9) << "pass " << pass;
        ++checked;
    }
    // Guards against the filter above skipping so many triples that the loop proves little.
    EXPECT_GT(checked, 1000);
    EXPECT_NO_THROW(Orvik::Test_Get_Circle_Center_3D());
}

}  // namespace
