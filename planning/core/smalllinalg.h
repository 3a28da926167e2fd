// Dense linear algebra on small fixed-size matrices (at most 5 x 5), column
// major, with no heap memory: the solves of the move planner's refinements and
// end correction run on the control thread inside a 2 ms period.
#pragma once

constexpr int kSmallLinalgMax = 5;

// Largest absolute component of v (n values); not-a-number components are
// skipped; all not-a-number gives not-a-number; n = 0 gives 0.
double MaxAbsSkipNaN(const double* v, int n);

// Solves the n x n system A x = b by Gaussian elimination with partial
// pivoting (the first row of largest magnitude is the pivot, as LU
// factorisation picks it). A singular A gives infinite or not-a-number
// components and no error. Requires 1 <= n <= 5.
void SmallLuSolve(int n, const double* A, const double* b, double* x);

// The same factorisation kept for several right-hand sides: Factor once,
// then Solve any number of times (each gives what SmallLuSolve gives).
struct SmallLu {
    int n = 0;
    double lu[kSmallLinalgMax * kSmallLinalgMax];  // U on and above the diagonal, multipliers below
    int pivot[kSmallLinalgMax];                    // row exchanged with row k at step k
    void Factor(int size, const double* A);
    void Solve(const double* b, double* x) const;
};

// max-abs(A x - b) for an m x n matrix A (MaxAbsSkipNaN of the residual).
double SmallResidualMaxAbs(int m, int n, const double* A, const double* x, const double* b);

// Basic least-squares solution X (n x nrhs) of the m x n system A X = B
// (m x nrhs) by QR factorisation with column pivoting: the rank is the number
// of leading diagonal entries of R with |R(j,j)| > tol * |R(1,1)|, the
// components at the first rank pivot columns come from the triangular solve,
// all others are 0. Requires 1 <= m, n <= 5 and 1 <= nrhs <= 6.
void SmallQrpSolve(int m, int n, const double* A, int nrhs, const double* B, double tol, double* X);

// Left singular vectors U (n x n, descending singular values) of the n x n
// matrix A. Returns false when the decomposition does not converge.
bool SmallSvdLeft(int n, const double* A, double* U);

// Pseudo-inverse P (n x m) of the m x n matrix A, keeping the singular values
// greater than tolFactor * eps(largest singular value). A matrix holding an
// infinite or not-a-number entry gives an all-NaN P. Requires 1 <= m, n <= 5.
void SmallPinv(int m, int n, const double* A, double tolFactor, double* P);

// eps(x): the distance from |x| to the next larger double; for |x| not above
// the smallest normal double, the smallest positive double.
double DoubleSpacing(double x);
