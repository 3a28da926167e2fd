// The node step of the search for the closest line times of two outlines
// (outline/nearest.h): one open node (X = two line times) expanded with the
// two-outline residual, the break limit 50 and the memory M of one column.
// It is the minimum search's node expansion (search/nodeexpand.h) in that
// search's form; the search calls the expansion itself.
#pragma once

#include <cstdint>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/matlabarray.h"
#include "planning/outline/outline.h"

// The break limit of the two-outline search.
constexpr int32_t kTwoOutLineMaxBreakCount = 50;

// Expands the node (CurX 2 x 1, M 2 x 1, CurMIndex -1 for a new node) for
// pass t: NewNodeList receives 0 to 2 nodes. M and CurMIndex are the
// caller's copies and are updated. Draws come from the calling thread's
// record (search/threadstate.h).
void GetMinimizeDistanceLineTimeOf2OutLine_parforprocess(MatView OutLine1, MatView OutLine2, const CEmxReal& CurX,
                                                         const CEmxReal& Optimizey, const CEmxReal& BreakCount,
                                                         const CEmxReal& GlobalCounter, CEmxReal& M,
                                                         CEmxReal& CurMIndex, const CEmxReal& PreGradientE, int32_t t,
                                                         std::vector<SearchNodeRecord>& NewNodeList);
