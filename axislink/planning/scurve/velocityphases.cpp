/*
 * Computes constant-jerk phases between a speed at zero acceleration and a state with given
 * acceleration and speed, in either direction. The three-segment functions look for a profile that
 * ramps to an acceleration limit, holds it and ramps off. When no such profile has usable
 * durations, they hand over to the two-segment functions, which take no acceleration limit. The
 * chosen durations and jerks then go through BuildPhase, which produces the rows and the end
 * state.
 */
#include "axislink/planning/scurve/velocityphases.h"

#include <cmath>

#include "axislink/planning/core/rterror.h"
#include "axislink/planning/scurve/segtable.h"

namespace {

// Builds n rows of the given durations and jerks from (a, v, 0) into the
// n x 5 matrix P and the end state.
void BuildPhase(int n, const double* T, const double* jerk, double a, double v, double* P, double endStatus[4]) {
    // Room for three rows of five values, the longest phase built here.
    double rows[15];
    SegState st{a, v, 0.0};
    for (int i = 0; i < n; ++i) SegAppendRow(rows + 5 * i, T[i], jerk[i], &st);
    SegRowsToMatrix(rows, n, P);
    // The order is last jerk, acceleration, speed, position, with position counted from 0 at the
    // start of the phase.
    endStatus[0] = jerk[n - 1];
    endStatus[1] = st.a;
    endStatus[2] = st.v;
    endStatus[3] = st.p;
}

// Rounding can leave a duration just below zero. The callers have already diverted values under
// -1e-8 to the two-segment solution.
void ClampSmallNegative(double* T, int n) {
    for (int i = 0; i < n; ++i)
        if (T[i] >= -1e-8 && T[i] < 0.0) T[i] = 0.0;
}


}  // namespace

void StartStatusToVel2Seg(double J, double a_s, double v_s, double v_t, double P[10], double endStatus[4]) {
    if (J < 0) rtExplicitError(ZR_RT_HERE);
    double T1 = 0.0, T2 = 0.0, e = J;
    bool found = false;
    for (int k = 0; k < 2 && !found; ++k) {
        const double ek = k == 0 ? -J : J;
        // h / 2 is the square of the acceleration reached between the two segments, so a negative
        // h rules out this jerk sign.
        const double h = 2.0 * v_t * ek + a_s * a_s - 2.0 * v_s * ek;
        if (h < 0) continue;
        const double s = std::sqrt(h) * std::sqrt(2.0);
        // The first root has a negative peak acceleration, the second a positive one. For J = 2,
        // a_s = v_s = 0 and v_t = 2, jerk -2 gives h = -8 and is skipped. Jerk 2 gives h = 8 and s
        // = 4; the first root has t1 = -1, the second t1 = t2 = 1.
        double t1 = -a_s / ek - s / (2.0 * ek), t2 = s / (-2.0 * ek);
        if (!(t1 >= -1e-7 && t2 >= -1e-7)) {
            t1 = -a_s / ek + s / (2.0 * ek);
            t2 = s / (2.0 * ek);
        }
        if (t1 >= -1e-7 && t2 >= -1e-7) {
            T1 = t1;
            T2 = t2;
            e = ek;
            found = true;
        }
    }
    // Roots down to -1e-7 were accepted and become 0 here. If no root fits, as with not-a-number
    // input, both durations are still 0.
    if (T1 < 0) T1 = 0.0;
    if (T2 < 0) T2 = 0.0;
    const double T[2] = {T1, T2}, jerk[2] = {e, -e};
    BuildPhase(2, T, jerk, a_s, v_s, P, endStatus);
}

void VelToEndStatus2Seg(double J, double v_s, double a_t, double v_t, double P[10], double endStatus[4]) {
    if (J < 0) rtExplicitError(ZR_RT_HERE);
    double T1 = 0.0, T2 = 0.0, e = J;
    bool found = false;
    for (int k = 0; k < 2 && !found; ++k) {
        const double ek = k == 0 ? -J : J;
        const double h = 2.0 * v_t * ek + a_t * a_t - 2.0 * v_s * ek;
        if (h < 0) continue;
        const double s = std::sqrt(h) * std::sqrt(2.0);
        const double L = 2.0 * a_t;
        // For J = 2, v_s = 0, a_t = 2 and v_t = 1, jerk -2 gives h = 0, t1 = 0 and t2 = 1: a
        // single ramp at jerk 2 that gains a speed of 1.
        double t1 = a_t / ek - (L + s) / (2.0 * ek), t2 = (L + s) / (-2.0 * ek);
        if (!(t1 >= -1e-7 && t2 >= -1e-7)) {
            t1 = a_t / ek - (L - s) / (2.0 * ek);
            t2 = (L - s) / (-2.0 * ek);
        }
        if (t1 >= -1e-7 && t2 >= -1e-7) {
            T1 = t1;
            T2 = t2;
            e = ek;
            found = true;
        }
    }
    if (T1 < 0) T1 = 0.0;
    if (T2 < 0) T2 = 0.0;
    const double T[2] = {T1, T2}, jerk[2] = {e, -e};
    BuildPhase(2, T, jerk, 0.0, v_s, P, endStatus);
}

// P needs room for 15 values even though PSize may report 2 x 5.
void StartStatusToVel(double J, double A, double D, double a_s, double v_s, double v_t, double* P, int PSize[2],
                      double endStatus[4], int endSize[2]) {
    double j1 = 0, g = 0, j3 = 0, T1 = 0, T2 = 0;
    bool stop = false;
    for (int a = 0; a < 2 && !stop; ++a) {
        j1 = a == 0 ? J : -J;
        for (int b = 0; b < 2; ++b) {
            g = b == 0 ? A : -D;
            j3 = b == 0 ? -J : J;
            T1 = (g - a_s) / j1;
            if (T1 < 0) continue;
            const double N = -a_s * a_s * j3 - g * g * j1 + g * g * j3 - 2.0 * v_t * j1 * j3 + 2.0 * v_s * j1 * j3;
            // The hold time is the speed change the two ramps leave over, divided by g. With J = A
            // = D = 2 from rest, the ramps gain 2 in total: v_t = 4 gives T2 = 1, while v_t = 1
            // gives -0.5 and ends in two segments.
            T2 = N / (-2.0 * j1 * j3 * g);
            if (!(T2 < 0)) {
                stop = true;
                break;
            }
        }
    }
    double T3 = (0.0 - g) / j3;
    endSize[0] = 4;
    endSize[1] = 1;
    if (T1 < -1e-8 || T2 < -1e-8 || T3 < -1e-8) {
        StartStatusToVel2Seg(J, a_s, v_s, v_t, P, endStatus);
        PSize[0] = 2;
        PSize[1] = 5;
        return;
    }
    double T[3] = {T1, T2, T3};
    ClampSmallNegative(T, 3);
    const double jerk[3] = {j1, 0.0, j3};
    BuildPhase(3, T, jerk, a_s, v_s, P, endStatus);
    PSize[0] = 3;
    PSize[1] = 5;
}

void VelToEndStatus(double J, double A, double D, double v_s, double a_t, double v_t, double* P, int PSize[2],
                    double endStatus[4], int endSize[2]) {
    double j1 = 0, g = 0, j3 = 0, T1 = 0, T2 = 0;
    bool stop = false;
    for (int a = 0; a < 2 && !stop; ++a) {
        j1 = a == 0 ? J : -J;
        for (int b = 0; b < 2; ++b) {
            g = b == 0 ? A : -D;
            j3 = b == 0 ? -J : J;
            T1 = g / j1;
            if (T1 < 0) continue;
            const double N = a_t * a_t * j1 - g * g * j1 + g * g * j3 - 2.0 * v_t * j1 * j3 + 2.0 * v_s * j1 * j3;
            T2 = N / (-2.0 * j1 * j3 * g);
            if (!(T2 < 0)) {
                stop = true;
                break;
            }
        }
    }
    // The search above does not look at T3. A target acceleration beyond the chosen limit makes it
    // negative and leads to the two-segment solution.
    const double T3 = (a_t - g) / j3;
    endSize[0] = 4;
    endSize[1] = 1;
    if (T1 < -1e-8 || T2 < -1e-8 || T3 < -1e-8) {
        VelToEndStatus2Seg(J, v_s, a_t, v_t, P, endStatus);
        PSize[0] = 2;
        PSize[1] = 5;
        return;
    }
    double T[3] = {T1, T2, T3};
    ClampSmallNegative(T, 3);
    const double jerk[3] = {j1, 0.0, j3};
    BuildPhase(3, T, jerk, 0.0, v_s, P, endStatus);
    PSize[0] = 3;
    PSize[1] = 5;
}
