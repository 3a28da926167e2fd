// The forward model of a serial-axis chain: moves the chain's user vectors
// and user points from their zero position into space for one value per
// input (radians for rotary connections, lengths for linear ones), and the
// two rotation routines the planning library shares.
//
// Connection 1 is the base of a chain; every connection carries the ones
// after it. An item with K is carried by connections 1..K of its group.
// Multi-group chains run group by group; items of groups outside the
// visited range stay (0, 0, 0). Working copies live in the caller's work
// block (the forward holders of PlanningState), so a steady sequence of calls of one shape
// allocates nothing. Failures are the planning library's run-time errors.
#pragma once

#include "planning/core/emxowned.h"

struct ArcInterSpaceFrom3PointStackData;
class CSerialAxisConnectForwardTransformData;

// R (9 doubles, column-major) of the right-hand rotation by a radians about
// the axis (x, y, z), which is used as given (not normalised).
void GetRotationMatrixFromAxisAngle(double a, double x, double y, double z, double R[9]);

// out (3 x n) = R * points (3 x n) with R the rotation by angle about the
// axis (ax, ay, az) through the origin, the axis normalised first. points
// must have 3 rows. out may be points.
void RotatePointsByMatrix(const CEmxReal& points, double ax, double ay, double az, double angle, CEmxReal& out);

// The chain's user vectors (3 x nV, unit length) and points (3 x nP) for the
// input values. General variant: values is any 2-D array of which entry
// idx (1-based, linear) drives a connection; on the first call with a fresh
// work block it must have exactly one row. The record is read only.
void ForwardSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, const CSerialAxisConnectForwardTransformData& td,
                            const CEmxReal& values, CEmxReal& T_UserVectors, CEmxReal& T_UserPoints);
// Row variant: n values at row, no row check.
void ForwardSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, const CSerialAxisConnectForwardTransformData& td,
                            const double* row, int n, CEmxReal& T_UserVectors, CEmxReal& T_UserPoints);

// The walk along one chain: directions and axis points 3 x N, values (at
// least N, already remapped), rotary flags, user vectors and points with
// their K. The outputs come sized by the caller (3 x nV, 3 x nP).
void GenForwardVectorSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& directions,
                                     const CEmxReal& axisPoints, const CEmxReal& values, const CEmxReal& beRotate,
                                     const CEmxReal& userVectors, const CEmxReal& UserVectorsK,
                                     const CEmxReal& userPoints, const CEmxReal& UserPointsK,
                                     CEmxReal& T_UserVectors, CEmxReal& T_UserPoints);
