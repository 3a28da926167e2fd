// Which level-1 break points the path runs through smoothly (a joint fit
// across the break within the limit / 1.2, movable breaks tried up to five
// points either way), and the runs of joined sections as level-2 sections.
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"

// One flag per break of Level1 (nSec x 2, updated in place by the chosen
// shifts): 1 when continued. stick lists the break points (section ends)
// that may move; empty: none moves. TList holds one line time per point.
void Get_BeLevel1BreakPointContinueList(ArcInterSpaceFrom3PointStackData* SD, CEmxReal& Level1,
                                        const emxArray_real_T* PosList, const emxArray_real_T* TList, double MaxErr2,
                                        const std::vector<double>& stick, CEmxReal& continueFlags);

// Level-2 sections (rows (first, last)) of the runs of sections joined by
// non-zero flags, with the joined break points inside each. A NaN flag fails
// with "NaN's cannot be converted to logicals.".
void Get_Combine_DivMaxPolyLine_Index(const CEmxReal& continueFlags, const CEmxReal& Level1, CEmxReal& Level2,
                                      std::vector<std::vector<double>>& Level2InitBreaks);
