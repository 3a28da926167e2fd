// Helpers shared by the math pack's point, information, geometry and
// convertor operations: the dimension list built from a caller's
// per-dimension flags, a finiteness test, and a temporary planning state.
#pragma once

#include <vector>

#include "platform/win/cstring.h"

struct emxArray_real_T;

// The 1-based numbers of the dimensions whose flag is non-zero, for a point
// set of nDem dimensions. A null flag array, or more dimensions than the
// list may hold (maxDims), raises the report with an empty message before
// any flag is read.
std::vector<int> MathPackDimsFromNonZeroFlags(const int* flags, int nDem, int maxDims);

// True when every value of the 2-D array is finite.
bool MathPackAllFinite(const emxArray_real_T& a);

#include "planning/core/planningstate.h"

// A planning state of its own for one call of an operation that works on no
// outline slot: initialised on construction, terminated on destruction.
struct TemporaryPlanningState {
    PlanningState state;
    ArcInterSpaceFrom3PointStackData sd{&state};
    TemporaryPlanningState() { PlanningStateInitialize(&state); }
    ~TemporaryPlanningState() { PlanningStateTerminate(&state); }
    TemporaryPlanningState(const TemporaryPlanningState&) = delete;
    TemporaryPlanningState& operator=(const TemporaryPlanningState&) = delete;
};
