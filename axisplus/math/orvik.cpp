/*
 * Builds lines and planes in space and derives feet, intersections and circle axes from them.
 * GetCrossPoint underlies GetCrossLine, GetCommonNormal and the circle centre; it divides without
 * a check, so parallel input shows up as non-finite values unless a setter such as Set_3Point
 * raises first. Set_3Point ends in Set_NormalVector, which leaves a unit normal, whereas Set_Param
 * keeps the normal as given. Set_Points instead picks the best of up to three least-squares fits.
 */
#include "axisplus/math/orvik.h"

#include <cmath>
#include <limits>
#include <random>

#include "axisplus/math/smallmath.h"
#include "basekit/matrix/matrix.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace Orvik {
namespace {

// The squared length is compared, so the limit on the length itself is 0.001: 0.0009 squares to
// 8.1e-7 and counts as zero, 0.0011 squares to 1.21e-6 and does not.
int IsZeroVector(const CPointND<double, 3>& v) { return IsNearlyEqual(v.GetSquaredLength(), 0.0); }

// 1 when the 3 x 3 normal matrix of a regression has full rank by the rule
// of the left division (singular values against 3 * largest * eps) and is
// finite. A plane parallel to a coordinate axis leaves that coordinate's
// regression singular.
int RegressionSolvable(const CMyArray<CMyArray<double>>& rows) {
    CMatrix M(rows.GetSize(), 3, nullptr);
    for (int i = 0; i < rows.GetSize(); ++i)
        for (int j = 0; j < 3; ++j) M(i, j) = rows[i][j];
    const CMatrix N = M.GetTransPos() * M;
    if (!CMatrix::IsAllFinite(N)) return 0;
    const CMatrix S = N.GetSvd().GetAt(1);
    const double s0 = S(0, 0);
    // Written as a negation so that a NaN is rejected along with zero.
    if (!(s0 > 0)) return 0;
    return S(2, 2) >= 3 * s0 * ZrMatrixConst::eps ? 1 : 0;
}

}  // namespace

// ---- tSpaceLine ----

void tSpaceLine::Set_2Point(const CMyPoint<3>& p1, const CMyPoint<3>& p2) {
    MY_ASSERT(!(p1 == p2));
    point = p1;
    direction = p2 - p1;
}

void tSpaceLine::Set_Param(const CMyVector<3>& dir, const CMyPoint<3>& p) {
    MY_ASSERT(!IsZeroVector(dir));
    direction = dir;
    point = p;
}

// Compares the length and not its square, so this limit is far below that of Set_Param, which
// refuses a direction of length 2e-6 that is valid here.
int tSpaceLine::IsValid() const { return IsNearlyEqual(direction.GetLength(), 0.0) ? 0 : 1; }

int tSpaceLine::operator==(const tSpaceLine& other) const {
    return (point == other.point && direction == other.direction) ? 1 : 0;
}

tSpaceLine tSpaceLine::GetCommonNormal(const tSpaceLine& other) const {
    const CMyVector<3> n = direction.CrossProduct(other.direction);
    tSpacePlane e1, e2;
    // e1 holds this line and the direction of the common perpendicular, so the other line pierces
    // it at its own foot; e2 does the same the other way round. For parallel lines n is zero, the
    // third point falls on the first and Set_3Point raises.
    e1.Set_3Point(point, point + direction, point + n);
    const CMyPoint<3> q2 = e1.GetCrossPoint(other);
    e2.Set_3Point(other.point, other.point + other.direction, other.point + n);
    const CMyPoint<3> q1 = e2.GetCrossPoint(*this);
    tSpaceLine out;
    out.direction = q2 - q1;
    out.point = (q1 + q2) / 2;
    return out;
}

// ---- tSpacePlane ----

void tSpacePlane::Set_Param(double a, double b, double c, double dd) {
    normal = CMyVector<3>(a, b, c);
    d = dd;
    MY_ASSERT(IsValid());
}

void tSpacePlane::Set_NormalVector(const CMyVector<3>& n, const CMyPoint<3>& p) {
    MY_ASSERT(!IsZeroVector(n));
    normal = n.GetNormVector();
    d = -normal.DotProduct(p);
}

void tSpacePlane::Set_3Point(const CMyPoint<3>& p1, const CMyPoint<3>& p2, const CMyPoint<3>& p3) {
    CMyVector<3> u = p1 - p2, w = p1 - p3;
    MY_ASSERT(!IsZeroVector(u));
    MY_ASSERT(!IsZeroVector(w));
    u.Norm();
    w.Norm();
    // With u and w at unit length the product's length is the sine of their angle, so the test for
    // points on one line does not depend on the triangle's size.
    const CMyVector<3> n = u.CrossProduct(w);
    MY_ASSERT(!IsZeroVector(n), u"三点共线 ?");
    Set_NormalVector(n, p1);
}

void tSpacePlane::Set_Points(const CMyArray<CMyPoint<3>>& points) {
    const int m = points.GetSize();
    MY_ASSERT(m >= 3);
    // One regression per coordinate i: x_i + sum_{k != i} s_k x_k + s_i = 0,
    // the constant in the slot of coordinate i.
    CMyArray<double> rms(3);
    CMyArray<double> solution[3];
    for (int i = 0; i < 3; ++i) {
        CMyArray<CMyArray<double>> rows(m);
        CMyArray<double> b(m);
        for (int r = 0; r < m; ++r) {
            const CMyPoint<3>& p = points[r];
            rows[r].SetArraySize(3);
            for (int k = 0; k < 3; ++k) rows[r][k] = k == i ? 1.0 : p.m_Val[k];
            b[r] = -p.m_Val[i];
        }
        // A singular regression (the plane is parallel to axis i) would end
        // in the least squares' all-NaN report: it is ranked last instead.
        rms[i] = std::numeric_limits<double>::infinity();
        if (!RegressionSolvable(rows)) continue;
        double e = 0;
        solution[i] = C_Small_Math::Least_Square(rows, b, CMyArray<double>(), &e, nullptr);
        MY_ASSERT(solution[i].GetSize() == 3);
        if (std::isfinite(e) && std::isfinite(solution[i][0]) && std::isfinite(solution[i][1]) &&
            std::isfinite(solution[i][2]))
            rms[i] = e;
    }
    // Sorting works on a copy because rms is still read by coordinate afterwards.
    CMyArray<double> order = rms;
    CMyArray<int> index;
    order.SortIndex(index);
    const int i = index[0];
    // Points on one line (or fewer than three distinct) leave no regression.
    MY_ASSERT(std::isfinite(rms[i]));
    CMyVector<3> n(solution[i][0], solution[i][1], solution[i][2]);
    const double dd = solution[i][i];
    n.m_Val[i] = 1.0;
    // Dividing normal and constant by the same length leaves the plane unchanged. For 2x + 3y + 6z
    // = 14 solved for z, n = (1/3, 1/2, 1) has length 7/6 and dd = -7/3, giving d = -2.
    const double len = n.GetLength();
    normal = n / len;
    d = dd / len;
}

int tSpacePlane::IsValid() const { return IsZeroVector(normal) ? 0 : 1; }

double tSpacePlane::GetDistance(const CMyPoint<3>& p) const {
    MY_ASSERT(IsValid());
    return std::fabs(normal.DotProduct(p) + d) / normal.GetLength();
}

CMyPoint<3> tSpacePlane::GetCrossPoint(const tSpaceLine& line) const {
    // t solves normal . (point + t * direction) + d = 0; the normal's length cancels, so it need
    // not be 1.
    const double t = -(normal.DotProduct(line.point) + d) / normal.DotProduct(line.direction);
    return line.point + line.direction * t;
}

tSpaceLine tSpacePlane::GetCrossLine(const tSpacePlane& other) const {
    tSpaceLine out;
    out.direction = normal.CrossProduct(other.normal);
    tSpaceLine h;
    // h starts at the foot of the origin on this plane and runs inside the plane at right angles
    // to the wanted line, so it meets other at the point nearest the origin. The offset -d is
    // right only for a unit normal.
    h.point = normal.GetNormVector() * (-d);
    h.direction = normal.CrossProduct(out.direction);
    out.point = other.GetCrossPoint(h);
    return out;
}

tSpaceLine tSpacePlane::GetNormals(const CMyPoint<3>&) const {
    MY_ASSERT(false);
    return tSpaceLine();
}

// ---- Circles ----

tSpaceLine Get_Circle_Center_3D(CMyArray<CMyPoint<3>>& points) {
    MY_ASSERT(points.GetSize() == 3);
    const CMyPoint<3> p0 = points[0], p1 = points[1], p2 = points[2];
    const CMyPoint<3> m0 = (p0 + p1) / 2, m1 = (p1 + p2) / 2;
    tSpacePlane b0, b1, s;
    b0.Set_NormalVector(p0 - p1, m0);
    b1.Set_NormalVector(p1 - p2, m1);
    tSpaceLine axis = b0.GetCrossLine(b1);
    // The axis still carries its point nearest the origin; its intersection with the plane of the
    // three points is the centre. Points on one line have parallel bisectors, and this call raises
    // before that axis is used.
    s.Set_3Point(p0, p1, p2);
    const CMyPoint<3> c = s.GetCrossPoint(axis);
    axis.point = c;
    const double r0 = (c - p0).GetLength();
    MY_ASSERT(IsNearlyEqual((c - p1).GetLength(), r0));
    MY_ASSERT(IsNearlyEqual((c - p2).GetLength(), r0));
    return axis;
}

void Test_Get_Circle_Center_3D() {
    std::mt19937 gen;  // default seed 5489
    std::uniform_real_distribution<double> u(-100, 100);
    CMyArray<CMyPoint<3>> points(3);
    auto draw = [&](CMyPoint<3>& p) {
        for (int k = 0; k < 3; ++k) p.m_Val[k] = u(gen);
    };
    for (int pass = 0; pass < 10000; ++pass) {
        draw(points[0]);
        // Points 1 and 2 are drawn as offsets from point 0, so these loops keep them away from it
        // and from each other; the offsets become positions afterwards.
        do draw(points[1]);
        while (points[1].GetLength() < 0.001);
        do draw(points[2]);
        while (points[2].GetLength() < 0.001 || points[2] == points[1]);
        points[1] = points[1] + points[0];
        points[2] = points[2] + points[0];
        (void)Get_Circle_Center_3D(points);
    }
}

}  // namespace Orvik
