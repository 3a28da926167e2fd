// The classic time-optimal double-S profile of one axis with zero boundary
// accelerations: the lower bound against which the planning library's S-curve
// moves are measured (its property tests and benchmarks share it).
#pragma once

#include <algorithm>
#include <cmath>

namespace zr_test {

// Time and distance of a jerk-limited velocity change v -> w with zero
// acceleration at both ends and the acceleration limit a.
inline void DoubleSVelocityChange(double v, double w, double a, double J, double* T, double* dist) {
    const double dv = std::fabs(w - v);
    *T = dv >= a * a / J ? dv / a + a / J : 2.0 * std::sqrt(dv / J);
    *dist = (v + w) / 2.0 * *T;
}

// Total time of the time-optimal move from (p0, v0) to (p1, v1), both at zero
// acceleration, within J, A (acceleration), D (deceleration) and V; -1 when
// the peak velocity would lie below max(v0, v1) (not a double-S problem).
inline double DoubleSReferenceTime(double J, double A, double D, double V, double p0, double v0, double p1,
                                   double v1) {
    double h = p1 - p0;
    if (h < 0) {
        h = -h;
        v0 = -v0;
        v1 = -v1;
        std::swap(A, D);
    }
    double Ta, da, Td, dd;
    DoubleSVelocityChange(v0, V, A, J, &Ta, &da);
    DoubleSVelocityChange(V, v1, D, J, &Td, &dd);
    if (da + dd <= h) return Ta + Td + (h - da - dd) / V;
    double lo = std::max(v0, v1), hi = V;
    DoubleSVelocityChange(v0, lo, A, J, &Ta, &da);
    DoubleSVelocityChange(lo, v1, D, J, &Td, &dd);
    if (da + dd > h) return -1.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        DoubleSVelocityChange(v0, mid, A, J, &Ta, &da);
        DoubleSVelocityChange(mid, v1, D, J, &Td, &dd);
        if (da + dd <= h)
            lo = mid;
        else
            hi = mid;
    }
    DoubleSVelocityChange(v0, lo, A, J, &Ta, &da);
    DoubleSVelocityChange(lo, v1, D, J, &Td, &dd);
    return Ta + Td;
}

}  // namespace zr_test
