// Angles of 3-D vectors: the signed angle about an axis and the division of
// the way from one vector to another (CMyVector<3>, axisplus/math/mypoint.h).
#include <cmath>

#include "axisplus/math/mypoint.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEps = 2.220446049250313e-16;
constexpr double kNearlyOne = 0.9999999999999998;  // 1 - 2^-52

CMyVector<3> Cross(const CMyVector<3>& a, const CMyVector<3>& b) { return CMyVector<3>(a.CrossProduct(b)); }

bool IsZero(const CMyVector<3>& v) { return IsNearlyEqual(v.GetLength(), 0.0) != 0; }

// v turned about axis (any length > 0) by angle, right-hand rule (Rodrigues).
CMyVector<3> RotateAboutAxis(const CMyVector<3>& v, const CMyVector<3>& axis, double angle) {
    const CMyVector<3> k(axis.GetNormVector());
    const double c = std::cos(angle), s = std::sin(angle);
    return CMyVector<3>(v * c + Cross(k, v) * s + k * (k.DotProduct(v) * (1.0 - c)));
}

}  // namespace

// Both are defined for the template under its constraint and instantiated
// below for N = 3, rather than explicitly specialized: a specialization would
// have to be declared in every file that calls it, and clang 14 matches no
// specialization of a constrained member to its declaration.
template <int N>
double CMyVector<N>::Get_Vector_Angle(CMyVector axis, CMyVector from, CMyVector to)
    requires(N == 3)
{
    MY_ASSERT(!IsZero(axis), "Get_Vector_Angle: the axis is a zero vector");
    MY_ASSERT(!IsZero(from), "Get_Vector_Angle: from is a zero vector");
    MY_ASSERT(!IsZero(to), "Get_Vector_Angle: to is a zero vector");
    const CMyVector<3> b = Cross(axis, from), c = Cross(axis, to);
    const double s = Cross(b, c).DotProduct(axis);
    const double product = b.GetLength() * c.GetLength();
    const double x = b.DotProduct(c) / (product < kEps ? 0.0 : product);
    if (x >= kNearlyOne) return 0.0;
    if (x <= -kNearlyOne) return kPi;
    const double theta = std::acos(x);
    MY_ASSERT(s != 0.0, "Get_Vector_Angle: from or to is parallel to the axis");
    MY_ASSERT(!std::isnan(theta), "Get_Vector_Angle: from or to is parallel to the axis");
    return s > 0.0 ? theta : -theta;
}

template <int N>
CMyArray<CMyVector<N>> CMyVector<N>::Angle_Divider(CMyVector axis, CMyVector from, CMyVector to, int count)
    requires(N == 3)
{
    MY_ASSERT(!IsZero(axis), "Angle_Divider: the axis is a zero vector");
    MY_ASSERT(!IsZero(from), "Angle_Divider: from is a zero vector");
    MY_ASSERT(!IsZero(to), "Angle_Divider: to is a zero vector");
    const CMyVector<3> p = Cross(from, axis);
    double a1 = Get_Vector_Angle(axis, from, to);
    a1 = std::fmod(std::fmod(a1, 2.0 * kPi) + 2.0 * kPi, 2.0 * kPi);
    const CMyVector<3> untwisted = RotateAboutAxis(to, axis, -a1);
    const double a2 = Get_Vector_Angle(p, from, untwisted);

    CMyArray<CMyVector<3>> result;
    result.Add(from);
    if (count > 2) {
        const double L0 = from.GetLength();
        const double s1 = a1 / (count - 1), s2 = a2 / (count - 1), sL = (to.GetLength() - L0) / (count - 1);
        for (int i = 1; i <= count - 2; ++i) {
            CMyVector<3> w = RotateAboutAxis(from, p, s2 * i);
            w = RotateAboutAxis(w, axis, s1 * i);
            result.Add(CMyVector<3>(w.GetNormVector() * (L0 + sL * i)));
        }
    }
    result.Add(to);
    return result;
}

template double CMyVector<3>::Get_Vector_Angle(CMyVector<3>, CMyVector<3>, CMyVector<3>);
template CMyArray<CMyVector<3>> CMyVector<3>::Angle_Divider(CMyVector<3>, CMyVector<3>, CMyVector<3>, int);
