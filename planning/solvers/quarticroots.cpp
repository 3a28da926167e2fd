#include "planning/solvers/quarticroots.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both roots of x^2 + B x + C (real B, C) without cancellation: the root of
// larger magnitude from the formula, the other from the product C.
void MonicQuadratic(double B, double C, creal_T* y) {
    const double disc = B * B - 4.0 * C;
    if (disc >= 0.0) {
        const double t = -0.5 * (B + std::copysign(std::sqrt(disc), B));
        y[0] = {t, 0.0};
        y[1] = {t != 0.0 ? C / t : 0.0, 0.0};
    } else {
        const double im = 0.5 * std::sqrt(-disc);
        y[0] = {-0.5 * B, -im};
        y[1] = {-0.5 * B, im};
    }
}

// The largest real root of t^3 + a t^2 + b t + c, polished by Newton steps.
double LargestCubicRoot(double a, double b, double c) {
    const double Q = (a * a - 3.0 * b) / 9.0;
    const double R = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 54.0;
    const double Q3 = Q * Q * Q;
    double t;
    if (R * R < Q3) {
        const double sq = std::sqrt(Q);
        const double th = std::acos(R / (sq * Q));
        // The three real roots are -2 sqrt(Q) cos((th + 2 pi k) / 3) - a / 3;
        // k = 1 gives the largest (th in [0, pi]).
        t = -2.0 * sq * std::cos((th + 2.0 * M_PI) / 3.0) - a / 3.0;
    } else {
        const double A = -std::copysign(std::cbrt(std::fabs(R) + std::sqrt(R * R - Q3)), R);
        t = A + (A != 0.0 ? Q / A : 0.0) - a / 3.0;
    }
    for (int it = 0; it < 3; ++it) {
        const double f = ((t + a) * t + b) * t + c;
        const double df = (3.0 * t + 2.0 * a) * t + b;
        if (!(df != 0.0) || f == 0.0) break;
        const double step = f / df;
        if (!std::isfinite(step)) break;
        const double next = t - step;
        // A step depends on t alone: one that leaves t as it is, bit for bit,
        // would be taken again by every step left (a third of the cubics
        // reach that in one or two steps).
        if (std::bit_cast<uint64_t>(next) == std::bit_cast<uint64_t>(t)) break;
        t = next;
    }
    return t;
}

// f and f' of the monic quartic (b, c, d, e) at x + iy by Horner's rule.
struct QuarticAt {
    double fr, fi, dr, di;
};
QuarticAt EvalQuartic(double x, double y, double b, double c, double d, double e) {
    double pr = 1.0, pi = 0.0, qr = 4.0, qi = 0.0;
    const double cf[4] = {b, c, d, e};
    const double dc[3] = {3.0 * b, 2.0 * c, d};
    for (int k = 0; k < 4; ++k) {
        const double r = pr * x - pi * y + cf[k];
        pi = pr * y + pi * x;
        pr = r;
        if (k < 3) {
            const double s = qr * x - qi * y + dc[k];
            qi = qr * y + qi * x;
            qr = s;
        }
    }
    return {pr, pi, qr, qi};
}

// Newton steps on the root z of the monic quartic (b, c, d, e), each kept
// only while it lowers the residual; a step below the rounding of z ends
// them. A real root stays real.
void PolishRoot(creal_T* z, double b, double c, double d, double e) {
    double x = z->re, y = z->im;
    if (y == 0.0) {
        // The same steps in real arithmetic.
        double f = (((x + b) * x + c) * x + d) * x + e;
        double df = ((4.0 * x + 3.0 * b) * x + 2.0 * c) * x + d;
        for (int it = 0; it < 4 && f != 0.0; ++it) {
            if (!(df != 0.0)) break;
            const double step = f / df;
            const double xn = x - step;
            const double fn = (((xn + b) * xn + c) * xn + d) * xn + e;
            if (!(std::fabs(fn) < std::fabs(f))) break;
            x = xn;
            f = fn;
            if (std::fabs(step) <= 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(x)) break;
            df = ((4.0 * x + 3.0 * b) * x + 2.0 * c) * x + d;
        }
        z->re = x;
        return;
    }
    QuarticAt f = EvalQuartic(x, y, b, c, d, e);
    double best = f.fr * f.fr + f.fi * f.fi;
    for (int it = 0; it < 4 && best > 0.0; ++it) {
        const double den = f.dr * f.dr + f.di * f.di;
        if (!(den > 0.0) || !std::isfinite(den)) break;
        const double sx = (f.fr * f.dr + f.fi * f.di) / den;
        const double sy = (f.fi * f.dr - f.fr * f.di) / den;
        const QuarticAt g = EvalQuartic(x - sx, y - sy, b, c, d, e);
        const double r = g.fr * g.fr + g.fi * g.fi;
        if (!(r < best)) break;
        best = r;
        x -= sx;
        y -= sy;
        f = g;
        if (std::fabs(sx) + std::fabs(sy) <= 4.0 * std::numeric_limits<double>::epsilon() * (std::fabs(x) + std::fabs(y)))
            break;
    }
    z->re = x;
    z->im = y;
}

bool Before(const creal_T& x, const creal_T& y) { return x.re < y.re || (x.re == y.re && x.im < y.im); }

template <int N>
void SortRoots(creal_T (&y)[N]) {
    for (int i = 1; i < N; ++i) {
        const creal_T key = y[i];
        int k = i - 1;
        while (k >= 0 && Before(key, y[k])) {
            y[k + 1] = y[k];
            --k;
        }
        y[k + 1] = key;
    }
}

template <int N>
bool Usable(const double (&c)[N]) {
    if (!(c[0] != 0.0)) return false;
    for (double v : c)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

void QuadraticRootsClosed(const double (&c)[3], creal_T (&y)[2]) {
    if (!Usable(c)) {
        y[0] = y[1] = {kNaN, kNaN};
        return;
    }
    MonicQuadratic(c[1] / c[0], c[2] / c[0], y);
    // The order of the search (roots.h): the real root of smaller modulus
    // first (a conjugate pair shares its real part).
    if (y[0].im == 0.0 && std::fabs(y[1].re) < std::fabs(y[0].re)) std::swap(y[0], y[1]);
}

void QuarticRootsClosed(const double (&c)[5], creal_T (&y)[4], double polishFrom, bool polishComplex) {
    if (!Usable(c)) {
        for (auto& v : y) v = {kNaN, kNaN};
        return;
    }
    const double b = c[1] / c[0], cc = c[2] / c[0], d = c[3] / c[0], e = c[4] / c[0];
    // x = u - b/4 gives u^4 + p u^2 + q u + r.
    const double s = b / 4.0, s2 = s * s;
    const double p = cc - 6.0 * s2;
    const double q = d - 2.0 * cc * s + 8.0 * s2 * s;
    const double r = e - d * s + cc * s2 - 3.0 * s2 * s2;
    if (e == 0.0) {
        // x = 0 is a root; the rest is the cubic x^3 + b x^2 + c x + d.
        y[0] = {0.0, 0.0};
        const double t = LargestCubicRoot(b, cc, d);
        y[1] = {t, 0.0};
        // Divide the cubic by (x - t): x^2 + (b + t) x + (c + (b + t) t).
        MonicQuadratic(b + t, cc + (b + t) * t, y + 2);
    } else {
        double m = 0.0;
        if (q != 0.0) m = LargestCubicRoot(p, 0.25 * p * p - r, -0.125 * q * q);
        if (m > 0.0 && std::isfinite(m)) {
            // (u^2 + p/2 + m)^2 - (sqrt(2m) u - q / (2 sqrt(2m)))^2.
            const double w = std::sqrt(2.0 * m);
            const double h = q / (2.0 * w);
            MonicQuadratic(-w, 0.5 * p + m + h, y);
            MonicQuadratic(w, 0.5 * p + m - h, y + 2);
        } else {
            // Biquadratic: u^2 = z with z^2 + p z + r = 0.
            creal_T z[2];
            MonicQuadratic(p, r, z);
            for (int k = 0; k < 2; ++k) {
                // Principal square root of z[k], then its negative.
                const double mod = std::hypot(z[k].re, z[k].im);
                double re = std::sqrt(0.5 * (mod + z[k].re));
                double im = std::sqrt(0.5 * (mod - z[k].re));
                if (z[k].im < 0.0) im = -im;
                if (z[k].im == 0.0 && z[k].re < 0.0) re = 0.0;
                if (z[k].im == 0.0 && z[k].re >= 0.0) im = 0.0;
                y[2 * k] = {re, im};
                y[2 * k + 1] = {-re, -im};
            }
        }
        for (auto& v : y) v.re -= s;
    }
    // The closed form's error grows with the largest root (a small root of a
    // wide spread can be off by 1e-8 of the largest one): the limit keeps a
    // margin of 1e-6 of it.
    double largest = 0.0;
    for (const auto& v : y) largest = std::max(largest, std::fabs(v.re) + std::fabs(v.im));
    for (auto& v : y)
        if (!(v.re < polishFrom - 1e-6 * largest) && (polishComplex || v.im == 0.0)) PolishRoot(&v, b, cc, d, e);
    SortRoots(y);
}
