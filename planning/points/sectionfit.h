// Fitting one section of a point list by a chain of quartic sections within
// a squared error limit, refining the division and then the curvature
// penalty until the two-way error is within the limit.
#pragma once

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"

// The break flags (1 x n) of iDiv equal sub-sections of n points: 1 at the
// nearest whole number (halves away from zero) to n·z/iDiv, z = 1 … iDiv − 1,
// entry 1 cleared.
void SectionBreakFlags(int n, int iDiv, CEmxReal& flags);

// Fits PosList(:, first … last) over TList(first … last) − TList(first).
// Returns 1 with EstPosList (D x n) the fitted points of the first attempt
// whose two-way error is at most MaxErr2, or 0 with EstPosList 0 x 0 after
// 60 penalties × the division counts below n. With nCombineLevel > 0 the
// accepted fit's breaks are combined (at most nCombineLevel passes) and the
// combined points returned when their error is within MaxErr2 as well.
// attempts (may be null) receives the number of attempts.
double TryCombineLine(ArcInterSpaceFrom3PointStackData* SD, double MaxErr2, int nCombineLevel,
                      const emxArray_real_T* PosList, const emxArray_real_T* TList, const double range[2],
                      CEmxReal& EstPosList, int* attempts = nullptr);
