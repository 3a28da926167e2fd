#include "axislink/planning/solvers/derivmatrix.h"

#include <cblas.h>
#include <omp.h>

#include <mutex>

void PlanningParallelFor(int n, void (*body)(void* ctx, int i), void* ctx) {
    // Nested parallelism stays off for the whole library: a derivative matrix
    // asked for inside a worker (a node step of a parallel minimum search)
    // runs on that worker instead of spawning threads of its own.
    static std::once_flag once;
    std::call_once(once, [] { omp_set_max_active_levels(1); });
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) body(ctx, i);
}

double PlanningNorm2Scaled(const double* v, int n) { return n > 0 ? cblas_dnrm2(n, v, 1) : 0.0; }
