// Short motion pieces that the server plans for itself: jerk-limited stops,
// trapezoidal point-to-point moves of one axis, the quintic sine wave and the
// velocity extremes of a cubic section.
//
// Section buffers hold one section after the other (a column-major matrix of
// one column per section): cubic sections {T, c3, c2, c1, c0}, quintic ones
// {T, c5, c4, c3, c2, c1, c0}; the polynomial runs in the section's own time
// 0..T. Impossible cases raise the planning library's run-time error
// (CMy_Assert_Exception), which the engine's handlers catch.
#pragma once

#include <vector>

struct ArcInterSpaceFrom3PointStackData;

// Jerk-limited stop from (a0, v0, p0) under J and A: 2 or 3 sections into
// P (15 doubles); size = {5, n}.
void GenStopSLineSectionPar(double J, double A, double a0, double v0, double p0, double P[15], int size[2]);

// Trapezoidal move from (v0, p0) to rest at target under A and V: 2 or 3
// sections into P (15 doubles), their count in n.
void Run2TargetPos_TCurve(double A, double V, double v0, double p0, double target, double P[15], int* n);

// Trapezoidal move with acceleration limit Aa, deceleration limit Ad and end
// velocity vE: 2 or 3 sections into P (15 doubles), their count in n. The
// workspace is the caller's (no state is kept in it).
void Run2TargetPos3_TCurve(ArcInterSpaceFrom3PointStackData* SD, double Aa, double Ad, double V, double v0,
                           double p0, double target, double vE, double P[15], int* n);

// One period of p(t) = start + amp / 2 (1 - cos(2 pi f t)) as quintic sections
// of at most 16 (P holds 7 x 16 doubles); size = {7, n}, {0, 0} when a period
// holds fewer than 4 control periods of length Tc.
void GenSinWave5TimesLine(double f, double amp, double start, double Tc, double P[112], int size[2]);

// Largest and smallest velocity of the cubic {c3, c2, c1} over [0, T] with
// their times; candidates 0, T, then the inner extremum (ties keep the earlier).
void GetMaxVelOf3TimesLine(double T, double c3, double c2, double c1, double* vMax, double* tMax, double* vMin,
                           double* tMin);

// Stop of a line at (a0, v0, s0) that must not pass the line end sE: the stop
// of GenStopSLineSectionPar, cut where it reaches sE. P (15 doubles) holds
// SGO main-line columns {end time, c3, c2, c1, c0}; size = {5, n}.
void GenStopSGoLineMainLinePar(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double a0, double v0,
                               double s0, double sE, double P[15], int size[2]);

// A line driven by the SGO speed limits J, A, V from (a0, v0, s0) toward sE:
// with bStopAtEnd a jerk-limited move to rest on sE; without it (a seamless
// line) the speed-up to V followed by an unbounded cruise, cut where it
// reaches sE. P (35 doubles) holds SGO main-line columns; size = {5, n}.
void GenUltmateSGoLineMainLinePar(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double a0,
                                  double v0, double s0, double sE, int bStopAtEnd, double P[35], int size[2]);

// The seamless variant alone: the velocity phase to +V and one cruise row of
// infinite length (cubic sections, P of 20 doubles); the section count.
int SGoLineToCruise(double J, double A, double V, double a0, double v0, double s0, double P[20]);

// Position, velocity and acceleration of a main-line column {end time, c5..c0}
// at the time tau after its start.
void MainLineState(const double* c, double tau, double& s, double& v, double& a);

// A jerk-limited pause of a running line at time t of its main line
// (columns {end time, c5..c0}, nMain of them). The outline has nOut sections
// of nOutRows doubles (row 0 the section's end in line time); the section
// factors are nAxes x nOut (column-major). fMaxJert may be lowered to the
// line's jerk when the stop would reverse. The new main line (7 doubles per
// column) goes to result; its column count is the return value.
int GetPauseMainLineParameter(const double* mainLine, int nMain, const double* outLine, int nOutRows, int nOut,
                              double t, double* fMaxJert, const double* fMaxAcc, int nAxes, const double* secLineMaxJert,
                              const double* secLineMaxAcc, const double* secLineMaxVel, std::vector<double>& result);

// Resume of a paused line at time t of its paused main line (nPaused columns):
// a jerk-limited join onto the start of a row of the main line from before
// the pause (nOld columns), followed by that plan from the join row on. Limits
// per axis (nAxes each) and combined; factors as for the pause. The new main
// line goes to result; its column count is the return value.
int GetResumeMainLineParameter(ArcInterSpaceFrom3PointStackData* SD, const double* paused, int nPaused, double t,
                               const double* oldLine, int nOld, const double* outLine, int nOutRows, int nOut,
                               const double* fMaxJert, const double* fMaxAcc, const double* fMaxVel, int nAxes,
                               double fJert, double fAcc, double fVel, const double* secLineMaxJert,
                               const double* secLineMaxAcc, const double* secLineMaxVel, std::vector<double>& result);
