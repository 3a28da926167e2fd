// The dense solve kernels under CMatrix's divisions and pseudo-inverse, on
// plain column-major buffers, for callers that keep their own array records
// (the planning library) and their own tolerances. LAPACKE over OpenBLAS;
// work storage up to 256 doubles on the stack.
#pragma once

#include <vector>

// X (n x nrhs) = A \ B for the n x n matrix A by LU factorisation with partial
// pivoting (dgetrf, dgetrs). A singular A gives infinite or not-a-number
// components and no error. X may be B. Requires n >= 1, nrhs >= 0.
void ZrDenseLuSolve(int n, const double* A, int nrhs, const double* B, double* X);

// How the effective rank of a pivoted QR factorisation is taken: the number
// of leading diagonal entries of R with |R(j,j)| > relTol * |R(1,1)| (or >=
// with inclusive). A zero R(1,1) always gives rank 0.
struct ZrRankRule {
    double relTol;
    bool inclusive;
};

// Basic least-squares solution X (n x nrhs) of the m x n system A X = B
// (m x nrhs): QR with column pivoting (dgeqp3), Qᵀ applied to B (dormqr),
// the triangular solve over the rank; the components beyond the rank are 0.
// X must not overlap A or B. Requires m, n >= 1, nrhs >= 0. Returns the rank.
int ZrDenseQrpSolve(int m, int n, const double* A, int nrhs, const double* B, ZrRankRule rule, double* X);

// The same solve in two steps, for many right-hand sides of one A: the
// factors of A (ZrDenseQrpFactor) and the solve of one set of nrhs columns
// by them (ZrDenseQrpSolveFactored). Each result is bit for bit the one
// ZrDenseQrpSolve gives for that A and B: the same LAPACK calls on the same
// values and workspace. LAPACK lends the factors to itself while it applies
// Qᵀ, so one factor record serves one thread at a time.
struct ZrDenseQrpFactors {
    int m = 0, n = 0, nrhs = 0, rank = 0, lwork = 0;
    std::vector<double> qr, tau, work;
    std::vector<int> jpvt;
};
void ZrDenseQrpFactor(int m, int n, const double* A, int nrhs, ZrRankRule rule, ZrDenseQrpFactors* f);
// B is m x f.nrhs; X (f.n x f.nrhs) must not overlap B. Returns the rank.
int ZrDenseQrpSolveFactored(const ZrDenseQrpFactors& f, const double* B, double* X);

// Thin singular value decomposition of the m x n matrix A (dgesvd): k =
// min(m, n) values s (descending), U (m x k), VT (k x n). A must be finite.
// Returns LAPACK's info (0 on success, > 0 when it did not converge).
int ZrDenseSvdThin(int m, int n, const double* A, double* s, double* U, double* VT);

// P (n x m) = V diag(1/s) Uᵀ over the singular values greater than tol
// (ZrDenseSvdThin's factors; U is overwritten). No value kept gives zeros.
void ZrDensePinvFromSvd(int m, int n, const double* s, double* U, const double* VT, double tol, double* P);
