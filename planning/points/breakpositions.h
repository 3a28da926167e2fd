// Break positions of a point list: the first-level sections within a squared
// error (without a cap on their length), the read-only continuity test of
// their breakpoints, and the chain behind the math pack's
// BreakPosWithMaxError that joins continued sections into the sections an
// application sees as the straight or smooth runs between corners.
//
// Section lists are K x 2 doubles, rows (first, last point), 1-based,
// neighbours sharing their boundary point. Failures are run-time errors of
// the planning library (rterror.h).
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"
#include "planning/points/level1sections.h"

// First-level sections of PosList (D x N, N >= 2) within MaxErr2 (a squared
// distance), one fit record per section. MaxErr2 NaN or negative: the
// explicit run-time error before anything is fitted (no section could end
// within it). One point: "Assertion failed.".
void DivPosListAtLevel1BreakPoints(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                   double MaxErr2, CEmxReal& Level1BreakPointSectionIndexList,
                                   std::vector<DivInfoData>& DivInfoDataList);

// One flag per breakpoint of Level1 (1 x (nSec - 1); 1 = continued), decided
// by the joint fit at the unmoved breakpoint; Level1 is only read. TList:
// one line time per point of PosList.
void b_Get_BeLevel1BreakPointContinueList(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& Level1,
                                          const emxArray_real_T* PosList, const emxArray_real_T* TList,
                                          double MaxErr2, CEmxReal& continueFlags);

// DivIndexList (2 x K): column k the first and last point of section k of
// PosList (D x N) such that each section is followed within MaxLineErrorDis.
// N <= 2 gives [1; N] without any fit. SD is the planning state of the
// outline slot that holds the points. PosList is only read. A NaN
// MaxLineErrorDis: the explicit run-time error.
void BreakPosWithMaxError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                          double MaxLineErrorDis, CEmxReal& DivIndexList);
