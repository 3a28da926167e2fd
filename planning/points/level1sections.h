// First-level sections of the point smoothing: each section as long as its
// single-polynomial error (chord samples) stays within the limit, a long
// reachable stretch taken in two halves.
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"

// What the section error returned for one section.
struct DivInfoData {
    CEmxReal InterPointEstPosList;  // fitted points and five samples between each two
    CEmxReal secTList;              // one time per point of the section, from 0
    double secError2 = 0;           // largest error, a squared distance
};

// Level1BreakPointSectionIndexList (s x 2, rows (first, last), neighbours
// sharing their boundary point) and one record per section describing
// exactly its points. With capAt2000 a section spans at most 2000 points
// (a shortened section is evaluated again). A single point fails with the
// search's range check; a search that finds no end beyond the section's
// start (a first candidate already over the limit) fails instead of
// looping: with the "Point smoothing refused: " report when even the straight
// section of the next two points exceeds the limit (the rounding of large
// coordinates), else with the explicit run-time error.
void GetLevel1BreakPointSectionIndexList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         double MaxError2, bool capAt2000, CEmxReal& Level1BreakPointSectionIndexList,
                                         std::vector<DivInfoData>& DivInfoDataList);
