// The small solves and the bounded Newton refinement shared by the case
// solvers of the point-to-point move. Fixed sizes, no heap memory.
#pragma once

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
