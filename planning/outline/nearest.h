// Searches over line times of outlines: the closest line times of two
// outlines and the nearest point of an outline to a target point (one point
// or a batch on worker threads). Both run the minimum search
// (search/minsearch.h) on a residual of their own (GetYFun) whose range
// penalties keep the line times within [0, T], up to a margin of 1e-5.
#pragma once

#include <cstdint>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/outline/outline.h"

struct ArcInterSpaceFrom3PointStackData;

// The margin outside [0, T] without penalty, and the penalty scale.
constexpr double kLineTimeRangeMargin = 1e-5;
constexpr double kLineTimeRangePenalty = 10000.0;

// ---- closest line times of two outlines ----

// Y (D + 2) at X = (t1, t2) (X holds at least two values, else the index
// error): P1(t1) - P2(t2), then e1 and e2, e = 10000 |t - (T + 1e-5)| above
// the range and 10000 |t + 1e-5| below it. Outlines of different dimension
// fail with the size error.
void GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(const double* X, int nX, MatView OutLine1, MatView OutLine2,
                                                   std::vector<double>& Y);

struct TwoOutLineLineTimes {
    double t1;
    double t2;
    double distance;  // 2-norm of Y at (t1, t2), penalties included
};
// Starts at the middles of both outlines; break limit 50. The search draws
// from the generator of SD's state (advancing it), so a fresh state repeats
// bit for bit. An outline without a row or column fails with the index
// error.
TwoOutLineLineTimes GetMinimizeDistanceLineTimeOf2OutLine(ArcInterSpaceFrom3PointStackData* SD, MatView OutLine1,
                                                          MatView OutLine2);
// Plane form: both outlines of 13 rows (the size error otherwise).
TwoOutLineLineTimes GetMinimizeDistanceLineTimeOf2OutLine2D(ArcInterSpaceFrom3PointStackData* SD, MatView OutLine1,
                                                            MatView OutLine2);

// ---- nearest point of an outline ----

// Y = [d^2, P_low, P_high] at line time x: d the distance of the outline's
// position at x from the target (nTarget values, the outline's dimension,
// else the size error), P_low = 10000 (x - 1e-5)^2 for x < -1e-5 and
// P_high = 10000 (x - (T + 1e-5))^2 for x > T + 1e-5.
void GetNearstPointFromTarggetPointInOutLine_GetYFun(double x, MatView OutLinePar, double T, const double* TargetPoint,
                                                     int nTarget, std::vector<double>& Y);

// The line time in [0, T] (NaN passes) of the point of OutLinePar nearest to
// TargetPoint, by the search from T / 2 with the break limit (below 1:
// "Assertion failed."). The search draws from the calling thread's record.
double GetNearstPointFromTarggetPointInOutLine(MatView OutLinePar, const double* TargetPoint, int nTarget,
                                               int32_t MaxBreakCount = 10);
// Plane form: 13 rows and 2 coordinates, break limit 20.
double GetNearstPointFromTarggetPointInOutLine2D(MatView OutLinePar, const double TargetPoint[2]);

// LineTimeList (1 x M): the nearest point of every column of TargetPointList
// (D x M), as a parallel loop over the columns (break limit 10); the search
// of column i draws from a generator seeded with i + 1, so the line times are
// the same whatever the number of threads. M = 0 gives 1 x 0 and starts no
// search.
void GetNearstPointFromTarggetPointInOutLineBatch(MatView OutLinePar, const CEmxReal& TargetPointList,
                                                  CEmxReal& LineTimeList);
// Plane form: 13 rows, 2 x M targets, the plane search.
void GetNearstPointFromTarggetPointInOutLineBatch2D(MatView OutLinePar, const CEmxReal& TargetPointList,
                                                    CEmxReal& LineTimeList);
