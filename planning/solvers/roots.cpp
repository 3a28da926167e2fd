/*
 * Finds polynomial roots by search and deflation. The my_roots forms fill the state's table of
 * unit directions, supply 2n complex values of workspace and enter GetPolyRoot3. That loop picks a
 * start for the current degree, refines it with NewtonSearch and divides the coefficients by the
 * best point, so an error in one root carries into those found later. The table must be filled
 * before a search, since NewtonSearch only reads it.
 */
#include "planning/solvers/roots.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <new>

#include "planning/core/rterror.h"

namespace {

using cplx = std::complex<double>;

cplx ToC(creal_T v) { return {v.re, v.im}; }
creal_T FromC(cplx v) { return {v.real(), v.imag()}; }

void FillRootTable(PlanningState* st) {
    if (st->rootTableFilled != 0) return;
    for (auto& e : st->rootUnitTable) e[0] = e[1] = 0.0;
    st->rootTableFilled = 1;
    for (auto& e : st->rootUnitTable) {
        const double u1 = PlanningRand(st);
        const double u2 = PlanningRand(st);
        // The first draw sets the imaginary part and the second the real part: u1 = 0.9, u2 = 0.8
        // give (0.3, 0.4) and the entry (0.6, 0.8).
        const double re = u2 - 0.5;
        const double im = u1 - 0.5;
        const double m = std::hypot(re, im);
        e[0] = re / m;
        e[1] = im / m;
    }
}

// The principal-branch cube of P: a plain cube for a non-negative real, -i*y^3
// for a purely imaginary i*y, exp(3 log P) otherwise.
cplx CubeOf(cplx p) {
    if (p.imag() == 0.0 && p.real() >= 0.0) return {p.real() * p.real() * p.real(), 0.0};
    if (p.real() == 0.0) return {0.0, -(p.imag() * p.imag() * p.imag())};
    return std::exp(3.0 * std::log(p));
}

// Gives the principal root, which is not real for a negative w: -8 gives 1 + 1.732i, not -2.
cplx CubeRootOf(cplx w) {
    if (w.imag() == 0.0 && w.real() >= 0.0) return {std::cbrt(w.real()), 0.0};
    return std::exp(std::log(w) / 3.0);
}

// Picks the root of smaller magnitude, a tie going to r1: 1, -3, 2 gives s = 1, r1 = 1, r2 = 2 and
// so 1. False leaves the caller on its default start.
bool SolveComplexQuadratic(cplx a, cplx b, cplx c, cplx* root) {
    if (std::abs(a) < 1e-30) {
        *root = 0.0;
        return false;
    }
    const cplx s = std::sqrt(b * b - 4.0 * a * c);
    const cplx r1 = -(b + s) / (2.0 * a);
    const cplx r2 = -(b - s) / (2.0 * a);
    const double m1 = std::abs(r1), m2 = std::abs(r2);
    *root = (m1 > m2 || (std::isnan(m1) && !std::isnan(m2))) ? r2 : r1;
    return true;
}

// Cardano's method: x = t - h turns the cubic into t^3 + 3Pt + 2Q = 0, and the root of smallest
// magnitude is returned.
bool SolveComplexCubic(cplx a, cplx b, cplx c, cplx d, cplx* root) {
    if (std::abs(a) < 1e-20) {
        *root = 0.0;
        return false;
    }
    const cplx a2 = a * a, a3 = a2 * a, b2 = b * b, b3 = b2 * b;
    const cplx P = c / (3.0 * a) - b2 / (9.0 * a2);
    const cplx Q = b3 / (27.0 * a3) - b * c / (6.0 * a2) + d / (2.0 * a);
    const cplx R = std::sqrt(Q * Q + CubeOf(P));
    const cplx S = CubeRootOf(R - Q);
    // S can vanish although the cubic has roots: 1, 0, 0, 1 gives P = 0 and Q = R = 0.5. T would
    // then be 0 / 0.
    if (std::abs(S) < 1e-30) {
        *root = 0.0;
        return false;
    }
    // T is derived from S, not from a second cube root, because the pair must satisfy S * T = -P.
    const cplx T = -P / S;
    const cplx h = b / (3.0 * a);
    const cplx w(-0.5, std::sqrt(3.0) / 2.0);
    const cplx wc = std::conj(w);
    const cplx x[3] = {S + T - h, w * S + wc * T - h, wc * S + w * T - h};
    int best = -1;
    double bestM = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double m = std::abs(x[i]);
        if (std::isnan(m)) continue;
        if (best < 0 || m < bestM) {
            best = i;
            bestM = m;
        }
    }
    *root = x[best < 0 ? 0 : best];
    return true;
}

// Each root goes on in the table where the previous search stopped. A leftover smallSteps does no
// harm: rBest starts infinite, so the first finite residual resets it.
struct SearchCursor {
    int tableIndex = 0;  // runs on across the roots of one call
    int smallSteps = 0;  // small steps since the last new best point
};

// Newton search for one root of the L coefficients f from z0. Returns the final
// iterate in *z and the best point (smallest residual) in *zBest.
void NewtonSearch(const PlanningState* st, const cplx* f, int L, cplx z0, SearchCursor* cur, cplx* zOut, cplx* zBest) {
    cplx z = z0;
    cplx best = z0;
    double rBest = std::numeric_limits<double>::infinity();
    for (int it = 0; it < 400; ++it) {
        cplx fv = f[0];
        // Horner for the derivative, run beside the value: for 1, -3, 2 at z = 1, fv goes 1, -2, 0
        // and dv goes 2, -1.
        cplx dv = static_cast<double>(L - 1) * f[0];
        for (int k = 1; k < L; ++k) fv = fv * z + f[k];
        for (int k = 1; k < L - 1; ++k) dv = dv * z + static_cast<double>(L - 1 - k) * f[k];
        const double r = std::abs(fv);
        if (r < rBest) {
            rBest = r;
            best = z;
            cur->smallSteps = 0;
        }
        const cplx delta = -fv / dv;
        z += delta;
        const double s = std::fabs(delta.real()) + std::fabs(delta.imag());
        // A large step gets an extra push of half its size in a table direction, which can break a
        // cycle: delta = 0.3 - 0.1i gives s = 0.4 and a push of length 0.2. Small steps stay pure
        // Newton so that they can converge.
        if (s > 1e-5) {
            const double* t = st->rootUnitTable[cur->tableIndex];
            z += cplx(t[0], t[1]) * (0.5 * s);
            cur->tableIndex = cur->tableIndex == kRootUnitTableSize - 1 ? 0 : cur->tableIndex + 1;
        } else {
            // A NaN step also lands here, as it fails the comparison above. A start on a double
            // root therefore ends in iteration 6, with the start still held as best point.
            ++cur->smallSteps;
            if (cur->smallSteps > 5) break;
        }
        if (s < 1e-15) break;
    }
    *zOut = z;
    *zBest = best;
}

bool IsFinite(cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// The root loop over the n coefficients c; work holds 2n complex values.
void GetPolyRoot3(PlanningState* st, const double* c, int n, creal_T* y, cplx* work) {
    cplx* cur = work;
    cplx* sub = work + n;
    for (int i = 0; i < n; ++i) cur[i] = c[i];
    SearchCursor cursor;
    for (int j = 0; j < n - 1; ++j) {
        const int L = n - j;
        cplx z0(1.0, 1.0);
        cplx start;
        if (L == 4) {
            if (SolveComplexCubic(cur[0], cur[1], cur[2], cur[3], &start)) z0 = start;
        } else if (L == 3) {
            if (SolveComplexQuadratic(cur[0], cur[1], cur[2], &start)) z0 = start;
        } else if (L == 2 && std::abs(cur[0]) >= 1e-30) {
            y[j] = FromC(-(cur[1] / cur[0]));
            return;
        }
        cplx z, zBest;
        NewtonSearch(st, cur, L, z0, &cursor, &z, &zBest);
        // A search that started on a multiple root (f and f' both 0) ends on a
        // non-finite iterate although its best point is the root itself: keep
        // the best point then, so the root is not lost.
        y[j] = FromC(IsFinite(z) ? z : zBest);
        // The division uses zBest even where y[j] holds z. Dividing 1, -3, 2 by the root 1 leaves
        // 1, -2; the remainder is not computed.
        sub[0] = cur[0];
        for (int k = 1; k < L - 1; ++k) sub[k] = sub[k - 1] * zBest + cur[k];
        for (int k = 0; k < L - 1; ++k) cur[k] = sub[k];
    }
}

template <int N>
void RootsFixed(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[N], creal_T (&y)[N - 1]) {
    FillRootTable(SD->pd);
    cplx work[2 * N];
    GetPolyRoot3(SD->pd, c, N, y, work);
}

}  // namespace

void PrepareRootTable(ArcInterSpaceFrom3PointStackData* SD) { FillRootTable(SD->pd); }

void my_roots(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[5], creal_T (&y)[4]) { RootsFixed<5>(SD, c, y); }
void my_roots(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[4], creal_T (&y)[3]) { RootsFixed<4>(SD, c, y); }
void my_roots(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[3], creal_T (&y)[2]) { RootsFixed<3>(SD, c, y); }

void my_roots_n(ArcInterSpaceFrom3PointStackData* SD, const double* c, int n, creal_T* y) {
    FillRootTable(SD->pd);
    if (n < 1) rtNegativeSizeError(ZR_RT_HERE, static_cast<double>(n) - 1.0);
    constexpr int kStack = 16;
    if (n <= kStack) {
        cplx work[2 * kStack];
        GetPolyRoot3(SD->pd, c, n, y, work);
        return;
    }
    auto* work = static_cast<cplx*>(std::malloc(sizeof(cplx) * 2 * static_cast<size_t>(n)));
    if (work == nullptr) throw std::bad_alloc();
    GetPolyRoot3(SD->pd, c, n, y, work);
    std::free(work);
}

// The running value is kept in prev and cur[k] is read before sub[k] is written, so sub may be the
// same array as cur. L below 2 leaves sub untouched.
void GetSubFactorsFromOneSolveNumAndCurFactors(creal_T r, const creal_T* cur, int L, creal_T* sub) {
    if (L < 2) return;
    cplx prev = ToC(cur[0]);
    sub[0] = cur[0];
    for (int k = 1; k < L - 1; ++k) {
        prev = prev * ToC(r) + ToC(cur[k]);
        sub[k] = FromC(prev);
    }
}

#include "planning/core/emxhelpers.h"

void my_roots(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* c, emxArray_creal_T* y) {
    const int n = c->size[0];
    FillRootTable(SD->pd);
    // Checked here as well as in my_roots_n, because the resize below already needs a count of at
    // least 1.
    if (n < 1) rtNegativeSizeError(ZR_RT_HERE, static_cast<double>(n) - 1.0);
    emxResize1D(y, n - 1);
    my_roots_n(SD, c->data, n, y->data);
}
