// Brachistochrone transition between two points: the speed W with which a
// multi-axis move leaves its start point along a given direction and reaches
// its end point along another, chosen so that the slowest axis finishes
// earliest, and the synchronised outline of that move (syncoutline.h) with
// its line time rescaled so that the outline starts and ends with first
// derivatives equal to the two unit directions.
//
// Failures are run-time errors of the planning library (rterror.h).
#pragma once

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"
#include "planning/scurve/syncoutline.h"

// Successive parabolic interpolation of f from x = 1, 2, 3: the parabola's
// vertex is evaluated next (a vertex at or below 0 becomes r·s, r the state's
// next uniform draw, s the sample standard deviation of the three x); the
// search stops after six evaluations in a row that do not improve on the
// best value. Returns W, the point of the best value (into *best); the three
// starting points never become W. A search in which no evaluation improved
// on +Inf (every value NaN, for instance) ends in the explicit run-time
// error. counters->evaluations counts the calls of f.
double SearchBrachistochromeSpeed(double (*f)(double x, void* context), void* context, PlanningState* state,
                                  double* best, SyncOutlineCounters* counters = nullptr);

// The largest duration over the axes of the zero-acceleration moves from
// StartPoss with velocities x·StartDir to EndPoss with x·EndDir (NaN
// durations passed over unless all are NaN). The directions are used as
// given (D entries each).
double BrachistochromeSearchFunction(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* MaxAxisJerks,
                                     const emxArray_real_T* MaxAxisAccs, const emxArray_real_T* MaxAxisVels,
                                     const double* StartDir, const emxArray_real_T* StartPoss, const double* EndDir,
                                     const emxArray_real_T* EndPoss, double x, SyncOutlineCounters* counters = nullptr);

// OutLinePar: the synchronised outline at the found speed W, its line time
// W times the run time; *bestTime: the slowest axis's duration at W.
// Resets the generator of SD (MT19937 seeded 5489); the caches stay.
// - No axis: the empty-maximum error; a list shorter than MaxAxisJerks: the
//   index error naming it; a longer one: "Assertion failed." of the outline.
// - A direction whose norm is 0 or not finite, and a search that finds no
//   speed: the explicit run-time error.
void GetBrachistochromeOutLine(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* MaxAxisJerks,
                               const emxArray_real_T* MaxAxisAccs, const emxArray_real_T* MaxAxisVels,
                               const emxArray_real_T* StartVelDirVector, const emxArray_real_T* StartPoss,
                               const emxArray_real_T* EndVelDirVector, const emxArray_real_T* EndPoss,
                               CEmxReal& OutLinePar, double* bestTime, double* W,
                               SyncOutlineCounters* counters = nullptr);
