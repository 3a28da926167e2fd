// The smoothing of a vector outline (3-D outline of direction vectors): the
// fewest direction keys that keep the new outline within an angle of the
// source at the check times (every section start, three inner times per
// section and the end), then random removal of keys while the largest second
// derivative of the normalised result improves.
#pragma once

#include "planning/core/planningstate.h"
#include "planning/outline/outline.h"

struct emxArray_real_T;

// Returns the number of attempts in a row without improvement at the end
// (GetNowhereBreakTopCount + 1 when the two end keys already suffice).
// Reseeds the state's generator with 1, so equal calls give equal results.
int SmoothVectorOutLine(ArcInterSpaceFrom3PointStackData* SD, MatView VectorOutLinePar, double MaxArcError,
                        int GetNowhereBreakTopCount, emxArray_real_T* EstVectorOutLinePar);
