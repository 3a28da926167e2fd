// Shared pieces of the user axis layer tests.
#pragma once

#include <cmath>

#include "axisplus/coordconv/coordconv2_testhelper.h"
#include "axisplus/coordconv/coordconv2user.h"

namespace coordconv2_test {

using User = C_CoordConv_2User;

inline User LayerOf(const Chain& chain) {
    User u;
    CMyArray<V3> offsets;
    u.Add(chain, offsets);
    return u;
}

inline void ExpectSameTarget(const Target& a, const Target& b, double tol) {
    ASSERT_EQ(a.Vector.GetSize(), b.Vector.GetSize());
    ASSERT_EQ(a.Point.GetSize(), b.Point.GetSize());
    for (int i = 0; i < a.Vector.GetSize(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.Vector[i][k], b.Vector[i][k], tol) << "vector " << i;
    for (int i = 0; i < a.Point.GetSize(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.Point[i][k], b.Point[i][k], tol) << "point " << i;
}

// A unit-to-user frame (row-vector convention): a turn by angle about z,
// then the translation t.
inline CMatrix FrameAboutZ(double angle, const V3& t) {
    CMatrix m = CMatrix::eye(4);
    const double c = std::cos(angle), s = std::sin(angle);
    m(0, 0) = c;
    m(0, 1) = s;
    m(1, 0) = -s;
    m(1, 1) = c;
    for (int k = 0; k < 3; ++k) m(3, k) = t[k];
    return m;
}

}  // namespace coordconv2_test
