// The relative two-point move: from position 0 with velocity v0 and zero
// acceleration to position p1 with velocity v1 and zero acceleration, within
// jerk J, acceleration A (both ways) and velocity V.
#pragma once

#include "planning/core/planningstate.h"

// allP: n x 5 segment matrix (column major, room for 35 doubles), positions
// relative to the start, size {n, 5}; allStatus: 4 x n (room for 28 doubles),
// column i = [jerk, acceleration, velocity, position] at the end of segment
// i, size {4, n}. A rejected plan gives sizes {0, 5} and {4, 0}. The last
// segment must end within 1e-5 on (v1, 0, p1) (velocity, acceleration,
// position), otherwise the explicit run-time error. Note the order: the
// target velocity comes before the target position.
void Move2Target2PointOfPosAndVelAncAcc_SLine(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V,
                                              double v0, double v1, double p1, double allP[35], int allPSize[2],
                                              double allStatus[28], int allStatusSize[2]);
