#include "planning/solvers/derivmatrix.h"

#include <cblas.h>
#include <lapacke.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "planning/core/workerteam.h"
#include "planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

void PlanningParallelFor(int n, void (*body)(void* ctx, int i), void* ctx) {
    // A derivative matrix asked for inside a worker (a node step of a
    // parallel minimum search) runs on that worker instead of waking others.
    PlanningTeamFor(n, body, ctx);
}

namespace {

// The BLAS norm of this platform's library, computed here: the squares added
// in extended precision into four sums (element k of each group of eight into
// sum k mod 4, the rest into the first), the sums added as 3 + ((2 + 0) + 1),
// the square root taken in extended precision and rounded once. Short
// residual norms are most of what the searches compute, and the library's
// call costs several times the arithmetic.
double ExtendedNorm2(const double* v, int n) {
    // One value that is no NaN among zeros (a residual without penalties):
    // its square is exact to 2^-64 in extended precision, so the rounded root
    // is its magnitude (no double squared leaves the extended range).
    int nonzero = -1;
    for (int i = 0; i < n; ++i)
        if (!(v[i] == 0.0)) {
            if (nonzero >= 0 || std::isnan(v[i])) {
                nonzero = -2;
                break;
            }
            nonzero = i;
        }
    if (nonzero == -1) return 0.0;
    if (nonzero >= 0) return std::fabs(v[nonzero]);
    if (n < 8) {
        // Only the first sum takes values; the others add exact zeros.
        long double s0 = 0.0L;
        for (int i = 0; i < n; ++i) {
            const long double x = v[i];
            s0 += x * x;
        }
        return static_cast<double>(std::sqrt(s0));
    }
    long double s[4] = {0.0L, 0.0L, 0.0L, 0.0L};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
            const long double x = v[i + k];
            s[k & 3] += x * x;
        }
    for (; i < n; ++i) {
        const long double x = v[i];
        s[0] += x * x;
    }
    return static_cast<double>(std::sqrt(s[3] + ((s[2] + s[0]) + s[1])));
}

// Whether ExtendedNorm2 gives the library's norm, bit for bit, on vectors of
// every length up to 19 and of large, small and mixed magnitudes (the
// library picks its kernel for the processor; another kernel keeps the call).
bool ExtendedNorm2Agrees() {
    if (sizeof(long double) <= sizeof(double)) return false;
    double v[19];
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int round = 0; round < 24; ++round)
        for (int n = 1; n <= 19; ++n) {
            for (int i = 0; i < n; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const double u = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
                v[i] = std::ldexp(u, (round % 8) * 90 - 300 + (i % 3) * 7);
            }
            if (round % 5 == 4) v[round % n] = 0.0;
            if (round == 23) v[n - 1] = -std::numeric_limits<double>::quiet_NaN();
            if (round == 22) v[0] = -HUGE_VAL;
            const double mine = ExtendedNorm2(v, n), theirs = cblas_dnrm2(n, v, 1);
            if (std::bit_cast<uint64_t>(mine) != std::bit_cast<uint64_t>(theirs)) return false;
        }
    return true;
}

}  // namespace

double PlanningNorm2Scaled(const double* v, int n) {
    if (n <= 0) return 0.0;
    static const bool own = ExtendedNorm2Agrees();
    return own ? ExtendedNorm2(v, n) : cblas_dnrm2(n, v, 1);
}

namespace derivmatrix_detail {

ParabolaLU FactorParabola(double h) {
    // The searches ask for the same step over and over: the last factors of
    // this thread are kept (the factorisation's per-call BLAS workspace is
    // taken under a process-wide lock, which queued searches on several
    // threads).
    thread_local bool cached = false;
    thread_local uint64_t cachedH = 0;  // the bits: -0 and +0 give other factors
    thread_local ParabolaLU cachedLU;
    const uint64_t bits = std::bit_cast<uint64_t>(h);
    if (cached && cachedH == bits) return cachedLU;
    ParabolaLU f;
    const double t[3] = {-h, 0.0, h};
    for (int i = 0; i < 3; ++i) {
        f.lu[i] = t[i] * t[i];
        f.lu[i + 3] = t[i];
        f.lu[i + 6] = 1.0;
    }
    lapack_int piv[3];
    LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, 3, 3, f.lu, 3, piv);
    // The row order that the interchanges make, applied once per column.
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) std::swap(order[i], order[piv[i] - 1]);
    for (int i = 0; i < 3; ++i) f.piv[i] = order[i];
    cached = true;
    cachedH = bits;
    cachedLU = f;
    return f;
}

void ParabolaSlopes(const ParabolaLU& f, double h, const double* yList, int m, double* column) {
    const double* a = f.lu;
    // The three pivots' reciprocals once: a division per coefficient and
    // column would cost more than the rest of the fit.
    const double r0 = 1.0 / a[0], r4 = 1.0 / a[4], r8 = 1.0 / a[8];
    const int p0 = f.piv[0], p1 = f.piv[1], p2 = f.piv[2];
    double nonFinite = 0.0;  // stays 0 while every coefficient is finite
    for (int j = 0; j < m; ++j) {
        const double* y = yList + 3 * j;
        double b[3] = {y[p0], y[p1], y[p2]};
        b[1] -= a[1] * b[0];
        b[2] -= a[2] * b[0] + a[5] * b[1];
        const double c3 = b[2] * r8;
        const double c2 = (b[1] - a[7] * c3) * r4;
        const double c1 = (b[0] - a[3] * c2 - a[6] * c3) * r0;
        nonFinite += (c1 + c2 + c3) * 0.0;
        column[j] = c2;
    }
    if (nonFinite == 0.0) return;
    // A non-finite sample: the fit with its pseudo-inverse fallback.
    std::vector<double> ep(static_cast<size_t>(3) * m);
    const double T[3] = {-h, 0.0, h};
    my_polyfit(T, 3, yList, m, 2.0, ep.data());
    for (int j = 0; j < m; ++j) column[j] = ep[1 + static_cast<size_t>(3) * j];
}

}  // namespace derivmatrix_detail
