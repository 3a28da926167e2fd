// The point-to-point S-curve move: plans one coordinate from a start state
// (position, velocity, acceleration) to a target state within the limits of
// jerk, acceleration (+A, -D) and velocity, as a segment table of at most 7
// constant-jerk segments (segtable.h) that ends exactly on the target position
// and velocity.
//
// Three stages: both ends at rest with A = D → the closed form; otherwise a
// profile with a cruise at +V or -V; when no cruise fits, 22 candidates of four
// case solvers, scored by end-position error and total time. Every result
// passes the end correction (correctpdata.h).
//
// Failures are run-time errors of the planning library (rterror.h: an
// assertion report that throws CMy_Assert_Exception); nothing is returned
// then and PData may be partly written. The planner allocates nothing and
// changes nothing of SD but the root finder's cache.
#pragma once

#include "planning/core/planningstate.h"
#include "planning/scurve/correctpdata.h"

// What a call did, for measurements: the stage that produced the table (1, 2
// or 3) and the end correction applied to it.
struct Run2TargetDiagnostics {
    int stage = 0;
    PDataCorrection correction;
    int caseCode = -1;      // stage 3: the case of the chosen candidate (101, 100, 1 or 0)
    bool replaced = false;  // stage 3: a three-segment choice was replaced (start beyond the limits)
};

// The general form. Argument order: limits J, A, V; start state a0, v0, p0;
// target position p1, velocity v1, acceleration a1; deceleration limit D.
// PData: 35 doubles (all written); PDataCount: 1..7, or 0 (rejected).
// - J, A, D not above 0 (NaN included), J infinite, or A or D infinite
//   outside a move between rests with A = D: the explicit run-time error
//   before anything is planned. V = 0 gives an infinite cruise, handed on
//   as it is; V = +Inf plans without a cruise limit.
// - jerkRatioRejection on: a table holding a not-a-number value (a
//   not-a-number boundary value, or V = 0 between rests) reaches no target
//   and gives PDataCount = 0. Off, it is handed on as it is: the engine
//   checks the sections of its SGO plans and reports non-finite ones.
// - The table ends on p1 and v1; its end acceleration is what the chosen
//   shape gives (not corrected).
// - jerkRatioRejection on: a correction whose jerk is out of proportion to
//   the table's (correctpdata.h) gives PDataCount = 0.
// - jerkRatioRejection off (the engine's SGO): a correction that would move
//   the start acceleration by more than 1e-6 max(A, D) or lift a jerk above
//   1.01 J raises the explicit run-time error instead of returning the move.
// - A table that the correction cannot bring onto the target (a move shorter
//   than the case solvers' 1e-5 tolerance) gives count 0 with the rejection
//   and the explicit run-time error without it.
void Run2TargetPos3_SCurve(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double a0, double v0,
                           double p0, double p1, double v1, double a1, double D, bool jerkRatioRejection,
                           double PData[35], int* PDataCount, Run2TargetDiagnostics* diagnostics = nullptr);

// D = A, without the rejection.
void Run2TargetPos3_SCurve_DEqualsA(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double a0,
                                    double v0, double p0, double p1, double v1, double a1, double PData[35],
                                    int* PDataCount);
// a0 = a1 = 0 and D = A, without the rejection.
void Run2TargetPos3_SCurve_ZeroAcc(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double v0,
                                   double p0, double p1, double v1, double PData[35], int* PDataCount);
// a0 = a1 = 0, p0 = 0 and D = A, without the rejection.
void Run2TargetPos3_SCurve_Relative(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double v0,
                                    double p1, double v1, double PData[35], int* PDataCount);
// Rest to rest (a0 = v0 = v1 = a1 = 0) with the rejection.
void Run2TargetPos3_SCurve_RestToRest(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double p0,
                                      double p1, double D, double PData[35], int* PDataCount);
