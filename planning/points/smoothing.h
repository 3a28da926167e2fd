// Recursive smoothing of a position list: first-level sections within the
// error, joins of smooth break points into second-level sections, and the
// fit of every second-level section, repeated with the failed sections'
// break points allowed to move until a pass fits everything.
#pragma once

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"

// EstPosList (D x N): the smoothed points within fMaxError of the input;
// BreakPosIndexList (1 x (M − 1)): the last point of every final section but
// the last (0 x 0 when the main path did not run). CloserIndex: [−1, −1], or
// the first consecutive pair closer than 1e-4 over all rows (N > 2; then
// EstPosList is 0 x 0). Two equal points come back as they are. A pass that
// fails on the same sections as the pass before (it would repeat itself), or
// a 101st pass, ends in the explicit run-time error. Coordinates so large that
// their rounding exceeds the deviation (the straight section of two points
// already deviates), or that the path time swallows the step to the next
// point, are refused with a "Point smoothing refused: " report saying so.
void SmoothPos6_Recursion_org(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, double fMaxError,
                              int nCombineLevel, CEmxReal& EstPosList, CEmxReal& BreakPosIndexList,
                              int CloserIndex[2]);

// The cut of second-level sections longer than 2010 points at their joined
// break points (rows (first, last) and the break points inside each).
void CutLongLevel2Sections(const CEmxReal& Level2, const std::vector<std::vector<double>>& init, CEmxReal& Level2Cut,
                           std::vector<std::vector<double>>& initCut);
