#include "planning/scurve/velocityphases.h"

#include <cmath>
#include <initializer_list>

#include "planning/core/rterror.h"
#include "planning/scurve/segtable.h"

namespace {

// Builds n rows of the given durations and jerks from (a, v, 0) into the
// n x 5 matrix P and the end state.
void BuildPhase(int n, const double* T, const double* jerk, double a, double v, double* P, double endStatus[4]) {
    double rows[15];
    SegState st{a, v, 0.0};
    for (int i = 0; i < n; ++i) SegAppendRow(rows + 5 * i, T[i], jerk[i], &st);
    SegRowsToMatrix(rows, n, P);
    endStatus[0] = jerk[n - 1];
    endStatus[1] = st.a;
    endStatus[2] = st.v;
    endStatus[3] = st.p;
}

void ClampSmallNegative(double* T, int n) {
    for (int i = 0; i < n; ++i)
        if (T[i] >= -1e-8 && T[i] < 0.0) T[i] = 0.0;
}

// The two-segment search shared by both phases: for e = -J, then +J, with
// h = 2 v_t e + a^2 - 2 v_s e >= 0 and s = sqrt(h) sqrt(2), choice(e, s, k,
// &T1, &T2) gives the first (k = 0) and second (k = 1) pair of durations; the
// first pair with both durations >= -1e-7 is taken. None: T1 = T2 = 0, e = J.
template <typename Choice>
void TwoSegmentSearch(double J, double a, double v_s, double v_t, Choice&& choice, double* T1, double* T2, double* e) {
    *T1 = *T2 = 0.0;
    *e = J;
    for (double ek : {-J, J}) {
        const double h = 2.0 * v_t * ek + a * a - 2.0 * v_s * ek;
        if (h < 0) continue;
        const double s = std::sqrt(h) * std::sqrt(2.0);
        for (int k = 0; k < 2; ++k) {
            double t1, t2;
            choice(ek, s, k, &t1, &t2);
            if (t1 >= -1e-7 && t2 >= -1e-7) {
                *T1 = t1 < 0 ? 0.0 : t1;
                *T2 = t2 < 0 ? 0.0 : t2;
                *e = ek;
                return;
            }
        }
    }
}

// The plateau search shared by both phases: for j1 = +J, then -J, and within
// each the plateau g = +A (j3 = -J), then g = -D (j3 = +J), T1 = t1(j1, g)
// (the next g when negative) and T2 = t2(j1, g, j3); the search stops at the
// first T2 that is not below 0 (not a number included). Otherwise the values
// of its last step stand (T2 as last computed, 0 if never).
struct PlateauShape {
    double j1 = 0, g = 0, j3 = 0, T1 = 0, T2 = 0;
};

template <typename T1Fn, typename T2Fn>
PlateauShape SearchPlateau(double J, double A, double D, T1Fn&& t1, T2Fn&& t2) {
    PlateauShape r;
    for (double j1 : {J, -J}) {
        for (int b = 0; b < 2; ++b) {
            r.j1 = j1;
            r.g = b == 0 ? A : -D;
            r.j3 = b == 0 ? -J : J;
            r.T1 = t1(r.j1, r.g);
            if (r.T1 < 0) continue;
            r.T2 = t2(r.j1, r.g, r.j3);
            if (!(r.T2 < 0)) return r;
        }
    }
    return r;
}

}  // namespace

void StartStatusToVel2Seg(double J, double a_s, double v_s, double v_t, double P[10], double endStatus[4]) {
    if (J < 0) rtExplicitError(ZR_RT_HERE);
    double T1, T2, e;
    TwoSegmentSearch(
        J, a_s, v_s, v_t,
        [&](double ek, double s, int k, double* t1, double* t2) {
            *t1 = k == 0 ? -a_s / ek - s / (2.0 * ek) : -a_s / ek + s / (2.0 * ek);
            *t2 = k == 0 ? s / (-2.0 * ek) : s / (2.0 * ek);
        },
        &T1, &T2, &e);
    const double T[2] = {T1, T2}, jerk[2] = {e, -e};
    BuildPhase(2, T, jerk, a_s, v_s, P, endStatus);
}

void VelToEndStatus2Seg(double J, double v_s, double a_t, double v_t, double P[10], double endStatus[4]) {
    if (J < 0) rtExplicitError(ZR_RT_HERE);
    double T1, T2, e;
    TwoSegmentSearch(
        J, a_t, v_s, v_t,
        [&](double ek, double s, int k, double* t1, double* t2) {
            const double L = 2.0 * a_t;
            const double q = k == 0 ? L + s : L - s;
            *t1 = a_t / ek - q / (2.0 * ek);
            *t2 = q / (-2.0 * ek);
        },
        &T1, &T2, &e);
    const double T[2] = {T1, T2}, jerk[2] = {e, -e};
    BuildPhase(2, T, jerk, 0.0, v_s, P, endStatus);
}

namespace {

// Finishes a phase from its plateau shape: three rows when no duration is
// below -1e-8 (those just below 0 become 0), otherwise the two-segment shape.
template <typename Fallback>
void FinishPhase(const PlateauShape& r, double T3, double a, double v, Fallback&& fallback, double* P, int PSize[2],
                 double endStatus[4], int endSize[2]) {
    endSize[0] = 4;
    endSize[1] = 1;
    PSize[1] = 5;
    if (r.T1 < -1e-8 || r.T2 < -1e-8 || T3 < -1e-8) {
        fallback();
        PSize[0] = 2;
        return;
    }
    double T[3] = {r.T1, r.T2, T3};
    ClampSmallNegative(T, 3);
    const double jerk[3] = {r.j1, 0.0, r.j3};
    BuildPhase(3, T, jerk, a, v, P, endStatus);
    PSize[0] = 3;
}

}  // namespace

void StartStatusToVel(double J, double A, double D, double a_s, double v_s, double v_t, double* P, int PSize[2],
                      double endStatus[4], int endSize[2]) {
    const PlateauShape r = SearchPlateau(
        J, A, D, [&](double j1, double g) { return (g - a_s) / j1; },
        [&](double j1, double g, double j3) {
            const double N = -a_s * a_s * j3 - g * g * j1 + g * g * j3 - 2.0 * v_t * j1 * j3 + 2.0 * v_s * j1 * j3;
            return N / (-2.0 * j1 * j3 * g);
        });
    FinishPhase(
        r, (0.0 - r.g) / r.j3, a_s, v_s, [&] { StartStatusToVel2Seg(J, a_s, v_s, v_t, P, endStatus); }, P, PSize,
        endStatus, endSize);
}

void VelToEndStatus(double J, double A, double D, double v_s, double a_t, double v_t, double* P, int PSize[2],
                    double endStatus[4], int endSize[2]) {
    const PlateauShape r = SearchPlateau(
        J, A, D, [&](double j1, double g) { return g / j1; },
        [&](double j1, double g, double j3) {
            const double N = a_t * a_t * j1 - g * g * j1 + g * g * j3 - 2.0 * v_t * j1 * j3 + 2.0 * v_s * j1 * j3;
            return N / (-2.0 * j1 * j3 * g);
        });
    FinishPhase(
        r, (a_t - r.g) / r.j3, 0.0, v_s, [&] { VelToEndStatus2Seg(J, v_s, a_t, v_t, P, endStatus); }, P, PSize,
        endStatus, endSize);
}
