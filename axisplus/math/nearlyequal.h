// IsNearlyEqual: the near-equality test of AxisPlus's geometry (points,
// vectors, planes, the coordinate conversion and the curve editor).
#pragma once

// 1 when b is near a, else 0. For -1 <= a <= 1 the test is absolute,
// |a - b| <= 1e-6; otherwise it is relative to a, |b / a - 1| <= 1e-6.
// a alone chooses the form, so the test is not symmetric:
// IsNearlyEqual(1, 1.0000015) is 0 while IsNearlyEqual(1.0000015, 1) is 1.
// A NaN on either side gives 0.
inline int IsNearlyEqual(double a, double b) {
    constexpr double kTolerance = 1e-6;
    if (a >= -1.0 && a <= 1.0) return (a - b <= kTolerance && b - a <= kTolerance) ? 1 : 0;
    const double r = b / a - 1.0;
    return (r <= kTolerance && r >= -kTolerance) ? 1 : 0;
}

namespace Orvik {
// The drawing translator's name for the same test.
inline int Is_Same_Value(double a, double b) { return IsNearlyEqual(a, b); }
}  // namespace Orvik
