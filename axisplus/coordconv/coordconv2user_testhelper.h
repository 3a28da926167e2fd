// Shared pieces of the user axis layer tests.
#pragma once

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

}  // namespace coordconv2_test
