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

// X (n x nrhs) = pinv(A) * B, the pseudo-inverse keeping singular values
// above max(m, n) * eps(largest). A holding an infinite or not-a-number entry
// gives all not-a-number.
void DensePinvSolve(int m, int n, const double* A, int nrhs, const double* B, double* X);
