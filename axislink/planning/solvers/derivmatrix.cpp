#include "axislink/planning/solvers/derivmatrix.h"

#include <cblas.h>
#include <lapacke.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "axislink/planning/core/workerteam.h"
#include "axislink/planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

void PlanningParallelFor(int n, void (*body)(void* ctx, int i), void* ctx) {
    // A derivative matrix asked for inside a worker (a node step of a
    // parallel minimum search) runs on that worker instead of waking others.
    PlanningTeamFor(n, body, ctx);
}

double PlanningNorm2Scaled(const double* v, int n) { return n > 0 ? cblas_dnrm2(n, v, 1) : 0.0; }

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
