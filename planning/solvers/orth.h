// Orthonormal groups of 3-D vectors, made in place: within a group the first
// vector keeps its direction and each later one keeps only its part
// orthogonal to those before it (classical Gram–Schmidt).
#pragma once

#include "basekit/matrix/emxarray.h"

// For each of the G index lists in order (1-based column numbers of the 3 x K
// TargetVecctor): gathers the named columns, orthonormalises them with
// MyOrth and writes them back (a column named twice keeps the later entry).
// Columns no group names stay bit for bit. An entry outside 1 … K, or an
// empty list, fails with the index error; earlier groups stay written.
void OrthVecctor(emxArray_real_T* TargetVecctor, const emxArray_real_T* const* iOrthGroup_2_VectorIndexData, int G);

// y (3 x L) from M (3 x L, L >= 1): a zero residual gives a NaN column and
// NaN for every later column.
void MyOrth(const double* M, int L, double* y);
