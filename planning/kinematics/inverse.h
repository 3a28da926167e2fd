// The inverse of the serial-axis forward model: the input values for which
// the chain's user vectors and points reach their targets. A damped
// Gauss-Newton search on the residual (numeric Jacobian by three-point fits,
// rotary step limit 0.1 rad with jitter, restarts after 31 consecutive
// passes outside the range, clamping into the range widened by 1e-5); at
// most 10,000 passes. The generator of the work block is reseeded with 5489
// at every call, so equal input gives an equal result.
//
// Success (beSolved 1) means: the largest residual is at most 1e-5 and
// every value lies in the widened range. Constraint groups: the targets of
// items of group 0 in the order of the model vector, each group asking that
// its members' transforms coincide (target 0).
#pragma once

#include <vector>

#include "planning/core/emxowned.h"

struct ArcInterSpaceFrom3PointStackData;
class CSerialAxisConnectInvertTransformData;

// The model vector of the chain at X (n values): unconstrained vectors, then
// unconstrained points (x, y, z each), then per vector group g = 1, 2, ...
// first member minus k-th member, then the same for the point groups. tv and
// tp are working arrays the caller keeps across calls.
void ForwardGenHessGetFun(ArcInterSpaceFrom3PointStackData* sd, const double* X, int n,
                          const CSerialAxisConnectInvertTransformData& td, std::vector<double>& Y, CEmxReal& tv,
                          CEmxReal& tp);

// General variant. InitRotateArcOrBasisLen (1 x nIn) is worked on in place
// and holds the result on return; Target_UserVectors (3 x nV) is normalised
// in place; Target_UserPoints is 3 x nP. NormData may fill the record's
// default range. MinSingularValue: the smallest singular value of the last
// Jacobian when the residual test passed, else 0.
void InvSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                          CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                          const CEmxReal& Target_UserPoints, CEmxReal& RotateArcOrBasisLen, int& beSolved,
                          double& MinSingularValue);

// The general variant for callers that do not use the singular value (the
// singular value decomposition is left out; the result is the same).
void InvSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                          CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                          const CEmxReal& Target_UserPoints, CEmxReal& RotateArcOrBasisLen, int& beSolved);

// Sampling variant: one target point given as a column of 3 coordinates, so
// the chain has exactly one user point; no singular value.
void InvSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                          CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                          const double Target_UserPoint[3], CEmxReal& RotateArcOrBasisLen, int& beSolved);
