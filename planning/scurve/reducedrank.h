// The small solves and the bounded Newton refinement shared by the case
// solvers of the point-to-point move. Fixed sizes, no heap memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "planning/core/smalllinalgfixed.h"

// Least-squares solve of the n x n system A x = b (column major) that stays
// usable for a singular or ill-conditioned A: with A = U S V', it tries the
// solution on the first k = n, n-1, ..., 1 left singular directions and keeps
// the one of smallest finite max-abs residual, stopping at the first level
// that does not improve. err is that residual; x = 0 and err = +Inf when no
// level is finite (a non-finite entry in A). Rank tolerance 10 eps n.
void SolveReducedRank3x3(const double A[9], const double b[3], double x[3], double* err);
void SolveReducedRank4x4(const double A[16], const double b[4], double x[4], double* err);
void SolveReducedRank5x5(const double A[25], const double b[5], double x[5], double* err);

// Residual F (n components) and its Jacobian M (n x n, column major) at the
// durations x, supplied by one case.
using RefineResidualFn = void (*)(const double* x, const void* context, double* F, double* M);

// Bounded Newton refinement of the n durations x (n = 3, 4 or 5) on the
// residual of one case: at most 60 passes, each duration kept within 0.001 of
// its entry value, an LU step replaced by the reduced-rank one where that
// leaves a smaller residual, stopping when the residual changes by less than
// 1e-13. x receives the best point evaluated (all zero when every residual was
// not a number).
void RefineDurations(int n, double* x, RefineResidualFn residual, const void* context);

// The solve of SolveReducedRank3x3 / 4x4 / 5x5 at the size N (3, 4 or 5).
template <int N>
void SolveReducedRankFixed(const double* A, const double* b, double* x, double* err);

// RefineDurations at the size N with the residual called directly,
// residual(x, F, M), so that a case's residual is compiled into its loop.
//
// A pass depends only on x (the entry point and the previous residual serve
// the clamp and the stop test), so once x repeats a point of this call bit
// for bit the passes that follow repeat earlier ones: none of them can find a
// better point, and the loop ends there with the result it would have reached
// after all 60 passes.
template <int N, typename Residual>
void RefineDurationsWith(double* x, Residual&& residual) {
    constexpr int kPasses = 60;
    double x0[N], xbest[N], Fprev[N];
    double seen[kPasses][N];
    uint64_t seenFirst[kPasses];  // the bits of seen[j][0], compared first
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i) {
        x0[i] = x[i];
        xbest[i] = 0.0;
        Fprev[i] = std::numeric_limits<double>::infinity();
    }
    for (int it = 0; it < kPasses; ++it) {
        uint64_t first;
        std::memcpy(&first, x, sizeof first);
        bool repeated = false;
        for (int j = it - 1; j >= 0 && !repeated; --j)
            repeated = seenFirst[j] == first && std::memcmp(seen[j], x, sizeof(double) * N) == 0;
        if (repeated) break;
        for (int i = 0; i < N; ++i) seen[it][i] = x[i];
        seenFirst[it] = first;
        double F[N], M[N * N], d[N];
        residual(static_cast<const double*>(x), F, M);
        const double nf = MaxAbsSkipNaNFixed<N>(F);
        if (nf < best) {
            best = nf;
            for (int i = 0; i < N; ++i) xbest[i] = x[i];
        }
        // The stop test needs only this residual: a pass that ends the loop
        // takes no step (the result is the best point, not the next one).
        double diff[N];
        for (int i = 0; i < N; ++i) diff[i] = Fprev[i] - F[i];
        if (MaxAbsSkipNaNFixed<N>(diff) < 1e-13) break;
        for (int i = 0; i < N; ++i) Fprev[i] = F[i];
        SmallLuSolveFixed<N>(M, F, d);
        const double r = SmallResidualMaxAbsFixed<N>(M, d, F);
        if (r > 1e-7) {
            double d2[N], r2;
            SolveReducedRankFixed<N>(M, F, d2, &r2);
            if (r > r2)
                for (int i = 0; i < N; ++i) d[i] = d2[i];
        }
        for (int i = 0; i < N; ++i) {
            double t = x[i] - d[i];
            if (t > x0[i] + 0.001) t = x0[i] + 0.001;
            if (x0[i] - 0.001 > t) t = x0[i] - 0.001;
            x[i] = t;
        }
    }
    for (int i = 0; i < N; ++i) x[i] = xbest[i];
}
