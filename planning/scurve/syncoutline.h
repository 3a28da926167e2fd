// Synchronised multi-axis S-curve outline: every axis is planned on its own
// as a jerk-limited move between its start and end state (position, velocity,
// acceleration), every axis that would finish before the slowest one is
// re-planned to an end position moved back by its end velocity times its
// waiting time and then cruises at its end velocity, and the per-axis cubic
// segments are merged into one outline matrix whose section ends are all the
// segment ends of all axes.
//
// Outline layout (column-major, (1 + 6D) x N): row 1 the section end times
// (the run time of the move), per axis d rows 6(d-1)+2 and +3 zero and rows
// +4 ... +7 the cubic of the axis's position over the section-local time.
//
// Failures are run-time errors of the planning library (rterror.h).
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"

// Counters of one call, for tests and measurements (may be null).
struct SyncOutlineCounters {
    int plannerCalls = 0;  // point-to-point moves planned
    int evaluations = 0;   // search-function evaluations (the brachistochrone search)
};

// The nine per-axis lists, D entries each (read as rows or columns).
struct AxisMoveLists {
    const emxArray_real_T* MaxAxisJerks;
    const emxArray_real_T* MaxAxisAccs;
    const emxArray_real_T* MaxAxisVels;
    const emxArray_real_T* StartAccs;
    const emxArray_real_T* StartVels;
    const emxArray_real_T* StartPoss;
    const emxArray_real_T* EndAccs;
    const emxArray_real_T* EndVels;
    const emxArray_real_T* EndPoss;
};

// Plans and synchronises the D axes: iDem_2_PData gets one 5 x n_d matrix per
// axis (columns {T, c3, c2, c1, c0}); every axis but the slowest (the first
// of equal largest durations) ends with a cruise column
// [MaxT - T_d; 0; 0; EndVels(d); EstEndPoss(d)].
// - No axis: the empty-maximum error. A list with another length than
//   MaxAxisJerks: "Assertion failed." (the
//   lists checked in the order of AxisMoveLists).
// - Limits the move planner refuses, a slowest duration that is not finite,
//   and a re-planned axis whose plan does not end where its cruise starts
//   (more than 1e-9 max(1, |EndPoss(d)|) apart): the explicit run-time error.
void GetBrachistochromeOutLine_precess(ArcInterSpaceFrom3PointStackData* SD, const AxisMoveLists& in,
                                       std::vector<CEmxReal>& iDem_2_PData, SyncOutlineCounters* counters = nullptr);

// The outline matrix of the synchronised move (failures as above). A section
// that begins at or after an axis's last segment end (break times of two axes
// a few ulps apart) continues that last segment.
void GetBrachistochromeOutLineFromStartAndEndStatus(ArcInterSpaceFrom3PointStackData* SD, const AxisMoveLists& in,
                                                    CEmxReal& OutLinePar, SyncOutlineCounters* counters = nullptr);

// The merge step alone: per-axis plans (5 x n_d, row 1 durations) into the
// outline matrix. An axis without segments: the explicit run-time error.
void MergeAxisPlansToOutLine(const std::vector<CEmxReal>& iDem_2_PData, CEmxReal& OutLinePar);
