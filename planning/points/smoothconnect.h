// The smooth connection of two outlines that follow each other: the last
// points of the first and the first points of the second move onto one
// quintic segment that joins the two with matching position, first and
// second derivative; both outlines are rebuilt through their points at their
// old line times.
#pragma once

#include "planning/core/planningstate.h"
#include "planning/outline/outline.h"

struct emxArray_real_T;

// Position, first and second derivative (D values each) of the outline at
// line time t from a cubic least-squares fit of five positions at
// t + (-2, -1, 0, 1, 2) * 1e-4.
void GetBreakPointPosVelAcc(double t, MatView OutLinePar, double* Pos, double* Vel, double* Acc);

// nTargetReservePointCount1 (>= 1) points at the end of the first outline
// and nTargetReservePointCount2 (>= 1) at the start of the second may move;
// the first keeps at least its first half of points, the second moves at
// most its first half.
void SmoothConnectOutLine(ArcInterSpaceFrom3PointStackData* SD, MatView OutLinePar1, MatView OutLinePar2,
                          int nTargetReservePointCount1, int nTargetReservePointCount2,
                          emxArray_real_T* NewOutLinePar1, emxArray_real_T* NewOutLinePar2);
