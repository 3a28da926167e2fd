// Outline parameters of a checked point list: with given point times, or
// with estimated times unless two consecutive points lie too close.
#pragma once

#include "planning/core/planningstate.h"
#include "planning/scurve/uniqinterp.h"
#include "basekit/matrix/emxarray.h"

// OutLinePar of PosList (D x n) at the times TargetTs (1 x n, first exactly
// 0, strictly increasing; a NaN difference passes), over all rows. One point
// is doubled before the outline is built. A wrong length, an empty list, a
// first time other than 0 or a non-increasing time fail with "Assertion
// failed.".
void GetOutLineInformationFromPosAndTime(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         const emxArray_real_T* TargetTs, emxArray_real_T* OutLinePar);
// The same with kept window estimates across calls (memo, may be null).
void GetOutLineInformationFromPosAndTime(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         const emxArray_real_T* TargetTs, emxArray_real_T* OutLinePar,
                                         VelAccMemo* memo);

// OutLinePar of PosList with times estimated over the rows of idx, or 0 x 0
// with CloserIndex = the first consecutive pair (i, i + 1) closer than 1e-4
// (only for n >= 3); CloserIndex = (−1, −1) otherwise.
void GetOutLineInformationFromPos(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                  DimIndexList idx, emxArray_real_T* OutLinePar, int CloserIndex[2]);
