// All complex roots of a real polynomial, found one at a time by Newton
// iterations from closed-form starts, each root divided out before the next.
//
// Coefficients are highest power first; n coefficients give n - 1 roots in the
// order found (neither selected nor sorted: callers keep the real roots in
// their range by their own tolerances). The first search on a state draws a
// table of 1024 random unit complex numbers from the state's generator; every
// later call reuses it, so equal coefficients give equal roots on one state.
// A zero leading coefficient is not removed: the caller strips it.
#pragma once

#include "planning/core/complexvalue.h"
#include "planning/core/planningstate.h"

// Draws the state's table as the first search on the state does (nothing when
// it is drawn already): a caller that finds its roots in closed form instead
// leaves the state's generator where a search would have left it.
void PrepareRootTable(ArcInterSpaceFrom3PointStackData* SD);

// The fixed forms: 5, 4 or 3 coefficients give 4, 3 or 2 roots.
void my_roots(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[5], creal_T (&y)[4]);
void my_roots(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[4], creal_T (&y)[3]);
void my_roots(ArcInterSpaceFrom3PointStackData* SD, const double (&c)[3], creal_T (&y)[2]);

// Any count n >= 1 of coefficients into y (room for n - 1 roots). n < 1 fails
// through the run-time error path (negative result size n - 1). Allocates only
// for n > 16.
void my_roots_n(ArcInterSpaceFrom3PointStackData* SD, const double* c, int n, creal_T* y);

// Synthetic division of the L complex coefficients cur by (x - r): sub gets
// the L - 1 coefficients of the quotient; the remainder is dropped.
void GetSubFactorsFromOneSolveNumAndCurFactors(creal_T r, const creal_T* cur, int L, creal_T* sub);

struct emxArray_real_T;
struct emxArray_creal_T;
// The form on records: the coefficient count is c's first size; y is resized
// to that count - 1 complex values (one dimension). An empty list fails with
// the negative-size error (size -1).
void my_roots(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* c, emxArray_creal_T* y);
