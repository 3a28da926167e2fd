// Weighted, regularised least squares with exact rows: the solve under the
// smoothing fits of the point processing.
//
// A row of A·X ≈ Y whose weight is +Inf is met exactly (an equality row);
// every other row enters the sum of squares with its weight; every row of X
// is pulled towards zero with a weight of its own. The Lagrange conditions
// are solved by left division, with a truncated-singular-vector fallback when
// that yields non-finite entries.
#pragma once

#include "basekit/matrix/emxarray.h"

// X (m x k) and Lambda (p x k, the multipliers of the equality rows in row
// order) for A (n x m), Y (n x k), the row weights diagET (a row of n) and
// the pulls diagEX (a row of m). An empty diagET weighs only the first row
// (1, all others 0); a diagEX without columns is m zeros. +Inf marks an
// equality row; -Inf and NaN are weights of the sum of squares.
// Fails with "Assertion failed." (nothing written) when A and Y differ in
// rows, diagET has other than n columns, diagEX other than m columns, or when
// no finite solution is found (a NaN weight or non-finite data included).
void Linear_Solve(const emxArray_real_T* A, const emxArray_real_T* Y, const emxArray_real_T* diagET,
                  const emxArray_real_T* diagEX, emxArray_real_T* X, emxArray_real_T* Lambda);

// The 1-based positions of the true entries of a row of n flags, increasing,
// as a 1 x count row.
void my_find(const bool* logindex, int n, emxArray_real_T* y);

// Minimises sum diagET(i)·|A(i,:)·X − Y(i,:)|² + sum diagEX(j)·|X(j,:)|²
// subject to Aeq·X = Yeq. Checks the shapes in this order (each failing with
// "Assertion failed."): Aeq/Yeq rows, A/Y rows, A/Aeq columns, Y/Yeq
// columns, diagET columns = rows of Y, diagEX columns = columns of Aeq.
void Linear_Solve_with_constraint(const emxArray_real_T* Aeq, const emxArray_real_T* Yeq, const emxArray_real_T* A,
                                  const emxArray_real_T* Y, const emxArray_real_T* diagET,
                                  const emxArray_real_T* diagEX, emxArray_real_T* X, emxArray_real_T* Lambda);

// Z (cols(M) x cols(W)): the solve of M·Z = W over the leading c − i left
// singular vectors of M (i = 0, 1, ...), keeping the candidate of smallest
// largest residual and stopping at the first that does not improve. Returns
// false (Z all zeros) when no candidate has a finite residual.
bool LeftDivMatrixWithSVD(const emxArray_real_T* M, const emxArray_real_T* W, emxArray_real_T* Z);
