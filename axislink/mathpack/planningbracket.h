// The bracket around one call of the planning library's parallel routines
// (the 2-D outline expansion and calibration, the weighted inverse, the
// optic-centre calibration): the run-time set-up of every worker's state
// before the call and a planning state of its own for the routine, released
// after it. The set-up is process-wide, so one process-wide recursive lock
// is held from the set-up to the release: two brackets never overlap,
// whichever math pack or thread opens them.
#pragma once

#include "axislink/planning/core/planningstate.h"

class CMyCriticalSection;

class PlanningLibraryBracket {
public:
    PlanningLibraryBracket();
    ~PlanningLibraryBracket();
    PlanningLibraryBracket(const PlanningLibraryBracket&) = delete;
    PlanningLibraryBracket& operator=(const PlanningLibraryBracket&) = delete;

    // The work block the routine receives first.
    ArcInterSpaceFrom3PointStackData* SD() { return &m_sd; }

private:
    PlanningState m_state;
    ArcInterSpaceFrom3PointStackData m_sd{&m_state};
};

// The lock every optic-centre calibration of the process holds around its
// bracket: a recursive critical section built on first use.
CMyCriticalSection& OpticCalibrationLock();
