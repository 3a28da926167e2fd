// Left division and pseudo-inverse on the planning library's array records
// of any size (the small fixed-size forms are in smalllinalg.h). Both run on
// ZR_BaseKit's dense kernels (basekit/matrix/densesolve.h) with the planning
// library's own tolerances.
#pragma once

#include "basekit/matrix/emxarray.h"

// The rank tolerance of the non-square left division relative to |R(1,1)|:
// min(1.4901161193847656e-08, 2.220446049250313e-15 * max(rows, cols)).
double LeftDivideRankTolerance(int rows, int cols);

// X = P \ Q for the 2-D records P (m x n) and Q (m x q); X becomes n x q.
// Square P: LU with partial pivoting, a singular P gives infinite or
// not-a-number entries and no error. Non-square P: the basic least-squares
// solution by QR with column pivoting, the rank counted with
// LeftDivideRankTolerance, components beyond the rank 0. An empty P gives
// zeros. Row counts that differ fail with "Matrix dimensions must agree.".
// X may be P or Q.
void emxLeftDivide(const emxArray_real_T* P, const emxArray_real_T* Q, emxArray_real_T* X);

// X (n x m) = the pseudo-inverse of the 2-D record A (m x n), keeping the
// singular values greater than tolFactor * eps(largest singular value);
// tolFactor <= 0 takes max(m, n). An A holding an infinite or not-a-number
// entry (or whose decomposition does not converge) gives an all-NaN X.
// X may be A.
void emxPinv(const emxArray_real_T* A, double tolFactor, emxArray_real_T* X);
