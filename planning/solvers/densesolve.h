// Dense left division and pseudo-inverse of any size (column major), for the
// fits of the planning library. Scratch memory is kept per thread, so repeated
// solves of one size allocate nothing after the first.
#pragma once

// X (n x nrhs) = A \ B for the m x n matrix A and the m x nrhs matrix B:
// LU with partial pivoting when m = n (a singular A gives infinite or
// not-a-number components), otherwise the basic solution by QR with column
// pivoting (rank: diagonal entries of R above max(m, n) * eps(|R(1,1)|);
// components beyond the rank are 0). m, n, nrhs >= 1.
void DenseLeftDivide(int m, int n, const double* A, int nrhs, const double* B, double* X);

// The square case of DenseLeftDivide in two steps, for many right-hand sides
// of one A: the LU factors of the n x n matrix A into lu (n x n) and ipiv (n
// pivots), false when A is exactly singular; then X (n x nrhs) = A \ B by
// those factors (all not-a-number for a singular A). Each X is bit for bit
// the one DenseLeftDivide gives for that A and B (the same LAPACK calls on
// the same values).
bool DenseLuFactor(int n, const double* A, double* lu, int* ipiv);
void DenseLuSolveFactored(int n, const double* lu, const int* ipiv, bool singular, int nrhs, const double* B,
                          double* X);

// X (n x nrhs) = pinv(A) * B, the pseudo-inverse keeping singular values
// above max(m, n) * eps(largest). A holding an infinite or not-a-number entry
// gives all not-a-number.
void DensePinvSolve(int m, int n, const double* A, int nrhs, const double* B, double* X);
