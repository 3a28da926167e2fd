// Angles of 3-D vectors about an axis and the division of a turn.
#include <gtest/gtest.h>

#include <cmath>

#include "axisplus/math/mypoint.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using V = CMyVector<3>;
constexpr double kPi = 3.141592653589793;

TEST(VectorAngle, SignedAngleAboutAnAxis) {
    // A tilted axis and a unit vector u perpendicular to it; a · u and a x u
    // are a quarter turn apart about a by the right-hand rule.
    const V a(1, 2, 2);
    const V an(a / 3.0);
    const V u(V(2, -1, 0) / std::sqrt(5.0));
    const V q(an.CrossProduct(u));
    struct Case {
        const char* what;
        V axis, from, to;
        double want;
    } cases[] = {
        {"equal", a, V(u + an * 0.3), V(u + an * 0.3), 0.0},
        {"parallel in projection", a, V(u + an * 0.3), V(u * 4.0 - an * 2.0), 0.0},
        {"opposite in projection", a, V(u + an * 0.3), V(u * -2.0 + an), kPi},
        {"quarter turn", a, V(u + an * 0.3), V(q * 2.0 + an * 5.0), kPi / 2},
        {"quarter turn back", a, V(q * 2.0 + an * 5.0), V(u + an * 0.3), -kPi / 2},
        {"three quarters is minus one", a, V(u), V(q * -1.0), -kPi / 2},
        {"a sixth about -z", V(0, 0, -1), V(1, 0, 0), V(std::cos(kPi / 3), -std::sin(kPi / 3), 0), kPi / 3},
    };
    for (const Case& c : cases) EXPECT_NEAR(V::Get_Vector_Angle(c.axis, c.from, c.to), c.want, 1e-12) << c.what;
    // Swapping from and to changes the sign.
    const double there = V::Get_Vector_Angle(a, u, V(u * 0.5 + q)), back = V::Get_Vector_Angle(a, V(u * 0.5 + q), u);
    EXPECT_NEAR(there, std::atan2(1.0, 0.5), 1e-12);
    EXPECT_DOUBLE_EQ(back, -there);
}

TEST(VectorAngle, ZeroVectorsAndVectorsAlongTheAxisRaiseTheReport) {
    const V z(0, 0, 1), x(1, 0, 0), zero;
    EXPECT_THROW(V::Get_Vector_Angle(zero, x, z), CMy_Assert_Exception);
    EXPECT_THROW(V::Get_Vector_Angle(z, zero, x), CMy_Assert_Exception);
    EXPECT_THROW(V::Get_Vector_Angle(z, x, V(0, 1e-9, 0)), CMy_Assert_Exception);
    EXPECT_THROW(V::Get_Vector_Angle(z, V(0, 0, 3), x), CMy_Assert_Exception);  // from along the axis
    EXPECT_THROW(V::Get_Vector_Angle(z, x, V(0, 0, -2)), CMy_Assert_Exception);  // to along the axis
    EXPECT_THROW(V::Angle_Divider(z, x, zero, 5), CMy_Assert_Exception);
}

TEST(VectorAngle, DividerStepsLengthAndBothTurnsEvenlyThePositiveWay) {
    const V z(0, 0, 1), from(1, 0, 0), to(0, -2, 2);
    const CMyArray<V> two = V::Angle_Divider(z, from, to, 2);
    ASSERT_EQ(two.GetSize(), 2);
    EXPECT_TRUE(two[0] == from && two[1] == to);
    EXPECT_EQ(V::Angle_Divider(z, from, to, 0).GetSize(), 2);

    // About z the turn from x to -y is -pi/2, taken as +3 pi/2; the lift to
    // 45 degrees is the turn about from x z = -y.
    const CMyArray<V> five = V::Angle_Divider(z, from, to, 5);
    ASSERT_EQ(five.GetSize(), 5);
    EXPECT_TRUE(five[0] == from);
    EXPECT_TRUE(five[4] == to);
    const double L1 = std::sqrt(8.0);
    for (int i = 1; i <= 3; ++i) {
        const double phi = 3 * kPi / 2 * i / 4, e = kPi / 4 * i / 4, L = 1 + (L1 - 1) * i / 4;
        const V want(L * std::cos(e) * std::cos(phi), L * std::cos(e) * std::sin(phi), L * std::sin(e));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(five[i][k], want[k], 1e-12) << i << "," << k;
    }
}

}  // namespace
