// Cutting of a position list into sections within whose points a smooth
// outline keeps within a distance of the polyline through them.
#pragma once

#include "planning/core/planningstate.h"
#include "planning/scurve/uniqinterp.h"
#include "basekit/matrix/emxarray.h"

// PositionPointSectionList (2 x m): column c = (first, last) 1-based point of
// section c; neighbours share their boundary point; at most two points give
// (1, N). Times are estimated and the cut test measured over the rows of
// idx. Refused with "Assertion failed.": a MaxLineErrorDis that is not at
// least 0.001 (NaN included, so a NaN cannot silently cut nothing), an
// element of magnitude above 1e20, and the invariants of the passes. A row
// of idx outside 1 … D fails with the index error.
void DivPositionPointSectionWithOutLineError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                             double MaxLineErrorDis, DimIndexList idx,
                                             emxArray_real_T* PositionPointSectionList);

// True when any entry is above MaxLineErrorDis (a NaN never is).
bool BeExceedMaxError(const double* iLine2MaxErrorDistance, int n, double MaxLineErrorDis);
