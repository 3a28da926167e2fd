// The outline matrix through a list of positions, refused when two
// consecutive positions lie closer than 1e-4 in the combined-velocity axes.
#pragma once

#include "planning/core/planningstate.h"
#include "planning/scurve/uniqinterp.h"

struct emxArray_real_T;

// CloserIndex = {-1, -1}, or the 1-based pair {k, k + 1} of the first
// consecutive positions closer than 1e-4 over the axes of idx (only for 3 or
// more positions). A list of one position is doubled (PosList grows to two
// equal columns). An index outside 1 ... D fails with the index error.
void CheckCloserPoint(emxArray_real_T* PosList, DimIndexList idx, int CloserIndex[2]);

// OutLinePar ((6 D + 1) x (N - 1), or 0 x 0 with a close pair) of the
// positions PosList (D x N, unchanged), times estimated over idx.
void GetOutLineParFromPosList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                              DimIndexList idx, emxArray_real_T* OutLinePar, int CloserIndex[2]);
