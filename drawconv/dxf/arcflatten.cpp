#include "drawconv/dxf/arcflatten.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// The point count for a sweep (radians) on radius r > 0: int(sweep / alpha + 1),
// at least 10, computed in double and capped before any conversion. 0 when
// the step angle cannot be computed (alpha 0 or not finite).
int PointCount(double sweep, double r) {
    if (r <= kArcChordHeight) return 10;
    const double alpha = std::acos((r - kArcChordHeight) / r);
    if (!(alpha > 0) || !std::isfinite(alpha)) return 0;
    const double n = sweep / alpha + 1;
    if (!(n < kMaxArcPoints)) return kMaxArcPoints;
    // A sweep that is still negative after the one turn added (angles far
    // beyond a turn) gets the least count, without an out-of-range conversion.
    if (!(n >= 10)) return 10;
    return static_cast<int>(n);
}

bool Finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

int FlattenArc(double cx, double cy, double r, double a1Deg, double a2Deg, CMyArray<CMyPoint<2>>& out) {
    out.SetArraySize(0);
    if (!Finite({cx, cy, r, a1Deg, a2Deg}) || r < 0) return 0;
    if (r == 0) {
        out.Add(CMyPoint<2>(cx, cy));
        return 1;
    }
    double sweepDeg = a2Deg - a1Deg;
    if (sweepDeg < 0) sweepDeg += 360;
    const double sweep = sweepDeg / 180 * kPi;
    const double a1 = a1Deg / 180 * kPi;
    const double a2 = a2Deg / 180 * kPi;
    const int n = PointCount(sweep, r);
    if (n == 0) return 0;
    const double step = sweep / n;
    out.SetArraySize(n);
    for (int i = 0; i < n - 1; ++i) {
        const double a = a1 + i * step;
        out[i] = CMyPoint<2>(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    out[n - 1] = CMyPoint<2>(cx + r * std::cos(a2), cy + r * std::sin(a2));
    return 1;
}

int FlattenCircle(double cx, double cy, double r, CMyArray<CMyPoint<2>>& out) {
    out.SetArraySize(0);
    if (!Finite({cx, cy, r}) || r < 0) return 0;
    if (r == 0) {
        out.Add(CMyPoint<2>(cx, cy));
        return 1;
    }
    const double sweep = 360.0 / 180 * kPi;
    const int n = PointCount(sweep, r);
    if (n == 0) return 0;
    const double step = sweep / n;
    out.SetArraySize(n);
    for (int i = 0; i < n; ++i) out[i] = CMyPoint<2>(cx + r * std::cos(i * step), cy + r * std::sin(i * step));
    return 1;
}

int FlattenEllipse(double cx, double cy, double mx, double my, double ratio, double t1, double t2,
                   CMyArray<CMyPoint<2>>& out) {
    out.SetArraySize(0);
    if (!Finite({cx, cy, mx, my, ratio, t1, t2})) return 0;
    out.SetArraySize(10);
    for (int i = 0; i < 10; ++i) {
        const double t = t1 + i * (t2 - t1) / 9;
        const double c = std::cos(t);
        const double s = std::sin(t);
        out[i] = CMyPoint<2>(cx + c * mx + ratio * s * -my, cy + c * my + ratio * s * mx);
    }
    return 1;
}
