// Calibration of a coordinate remap slot: the rigid motion (angles about x,
// y and z, then a translation) that best carries 3-D source points onto
// target points, as target ≈ RemapMatrix · source + RemapOffset.
#pragma once

#include <vector>

#include "planning/core/emxowned.h"

struct ArcInterSpaceFrom3PointStackData;

// A: source 3 x N, B: target with 3N values. RemapMatrix gets 9 values
// (column-major), RemapOffset 3, MaxDeviation the largest absolute
// coordinate deviation left. The search draws from sd's generator (the
// caller initialises it before every call, so results repeat). iterations,
// when given, receives the number of search iterations.
void CalibrationSpaceCoordnateRemap(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& A, const CEmxReal& B,
                                    double RemapMatrix[9], double RemapOffset[3], double& MaxDeviation,
                                    int* iterations = nullptr);

// The model: R(X)·A + (X(4), X(5), X(6)) flattened column by column, with
// R = Rz(X(3))·Ry(X(2))·Rx(X(1)).
void SpaceRemapGenCurY(const double X[6], const CEmxReal& A, std::vector<double>& Y);
