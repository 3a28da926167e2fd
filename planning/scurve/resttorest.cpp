/*
 * Builds a speed-up phase to V first and measures the distance it covers. If twice that distance
 * is less than the move, a cruise and the mirrored slow-down follow; otherwise the trial is
 * dropped and a shorter symmetric move is solved from half the distance. One running state passes
 * through the appended rows, and the checks read the end of the plan from it.
 */
#include "planning/scurve/resttorest.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/scurve/segtable.h"

namespace {

// Real cube root with one Newton polish.
double RealCubeRoot(double x) {
    double t = std::pow(std::fabs(x), 1.0 / 3.0);
    if (x < 0) t = -t;
    if (std::isfinite(t) && x != 0.0) {
        // y / t is t^2, so the divisor is the slope 3t^2; zero is kept out because it would give 0
        // / 0.
        const double y = t * t * t;
        if (y != x) t = t - (y - x) / (3.0 * y / t);
    }
    return t;
}

}  // namespace

void RestToRestSCurve(double J, double A, double V, double p0, double p1, double* PData, int* PDataCount) {
    for (int i = 0; i < kPDataSize; ++i) PData[i] = 0.0;
    if (p1 == p0) {
        PData[4] = p0;
        *PDataCount = 1;
        return;
    }
    const double d = p1 - p0;
    const double s = d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
    const double Tj = A / J;
    double T1, Ta;
    // Two jerk ramps alone gain A * Tj of velocity. With J = 2, A = 1, V = 3 that is 0.5, leaving
    // a plateau of 2.5; if they already gain V, the ramps shorten and acceleration peaks at sqrt(V
    // * J).
    if (Tj * A < V) {
        T1 = Tj;
        Ta = (V - Tj * A) / A;
    } else {
        if (V / J < 0) rtDomainError(ZR_RT_HERE, "sqrt");
        T1 = std::sqrt(V / J);
        Ta = 0.0;
    }
    int n = 0;
    SegState st{0.0, 0.0, p0};
    SegAppendRow(PData + 5 * n++, T1, s * J, &st);
    if (Ta != 0.0) SegAppendRow(PData + 5 * n++, Ta, 0.0, &st);
    SegAppendRow(PData + 5 * n++, T1, -s * J, &st);
    if (std::fabs(st.a) > 1e-5 || std::fabs(st.v) - V > 1e-5) rtExplicitError(ZR_RT_HERE);

    const double half = std::fabs(d) / 2.0;
    const double dacc = std::fabs(st.p - p0);
    if (half > dacc) {
        // With J = A = V = 1 and d = 5, each end phase covers 1, so the cruise lasts 3.
        const double Tc = (std::fabs(d) - 2.0 * dacc) / V;
        if (std::fabs(st.v - V) < 1e-10) st.v = V;
        if (std::fabs(st.v + V) < 1e-10) st.v = -V;
        st.a = 0.0;  // the cruise row holds no acceleration
        SegAppendRow(PData + 5 * n++, Tc, 0.0, &st);
        SegAppendRow(PData + 5 * n++, T1, -s * J, &st);
        if (Ta != 0.0) SegAppendRow(PData + 5 * n++, Ta, 0.0, &st);
        SegAppendRow(PData + 5 * n++, T1, s * J, &st);
    } else {
        for (int i = 0; i < kPDataSize; ++i) PData[i] = 0.0;
        n = 0;
        // The trial phase moved the state, so it restarts at p0.
        st = {0.0, 0.0, p0};
        // Ramps of T, 2T, T cover 2 J T^3 in all.
        const double T = RealCubeRoot(half / J);
        if (std::fabs(s * J * T) <= A) {
            SegAppendRow(PData + 5 * n++, T, s * J, &st);
            SegAppendRow(PData + 5 * n++, 2.0 * T, -s * J, &st);
            SegAppendRow(PData + 5 * n++, T, s * J, &st);
        } else {
            // Half the distance is A^3/J^2 + Y Tp + (A/2) Tp^2. For J = A = 1 and half = 3, Y =
            // 1.5, disc = 6.25 and Tp = 1.
            const double Y = 3.0 * A * A / (2.0 * J);
            const double disc = Y * Y - 4.0 * (A / 2.0) * (A * A * A / (J * J) - half);
            if (disc < -1e-15) rtExplicitError(ZR_RT_HERE);
            if (disc < 0) rtDomainError(ZR_RT_HERE, "sqrt");
            const double Tp = (std::sqrt(disc) - Y) / A;
            SegAppendRow(PData + 5 * n++, Tj, s * J, &st);
            SegAppendRow(PData + 5 * n++, Tp, 0.0, &st);
            SegAppendRow(PData + 5 * n++, 2.0 * Tj, -s * J, &st);
            SegAppendRow(PData + 5 * n++, Tp, 0.0, &st);
            SegAppendRow(PData + 5 * n++, Tj, s * J, &st);
        }
    }
    if (std::fabs(st.a) > 0.01 || std::fabs(st.v) > 0.01) rtExplicitError(ZR_RT_HERE);
    const double err = std::fabs(st.p - p1);
    // For p1 = 0 a non-zero error makes the quotient infinite, so the absolute bound decides
    // alone.
    if (err / std::fabs(p1) > 1e-13 && err > 0.01) rtExplicitError(ZR_RT_HERE);
    *PDataCount = n;
}
