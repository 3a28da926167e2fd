// Thinning of position lists (D x N, one point a column): removal of points
// that lie too close to the last kept one, and rarefying by chord error.
// The first and the last point always stay.
#pragma once

#include "planning/scurve/uniqinterp.h"
#include "basekit/matrix/emxarray.h"

// Removes every point closer than 1e-4 (strictly) to the last point kept
// before it, measured over the 1-based rows of CombineVUseIndex (empty: every
// distance is 0); when the forced last point lies close to the last kept one
// before it, that one goes instead unless it is the first. NewPosList (D x M)
// gets the kept columns, keep (1 x N) the flags 1/0. N = 0 or a row outside
// 1 … D fails with the index error; a kept column that does not match its
// source (a NaN) fails with "Assertion failed.".
void ReduceClosePoint(const emxArray_real_T* PosList, DimIndexList CombineVUseIndex, emxArray_real_T* NewPosList,
                      emxArray_real_T* keep);

// Deletes the inner points of every run whose inner points all lie within
// RarefyPointError (inclusive) of the line through the run's first and last
// point (all D rows count). A negative error deletes nothing. N = 0 fails
// with the index error.
void RarefyPositionPoint(const emxArray_real_T* PosList, double RarefyPointError, emxArray_real_T* NewPosList);
