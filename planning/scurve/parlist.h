// The speed-plan parameter list ParList and its position queries.
//
// ParList is 5 x N, column major, one piece per column {T (working form: the
// duration; final form: the run time at the piece's end), c3, c2, c1, c0},
// c0 the absolute line position at the piece's start (row 5 non-decreasing).
// Within a piece p(t) = c3 t^3 + c2 t^2 + c1 t + c0. A column has the layout
// of one segment of the S-curve segment table, so a segment table of n rows
// is a working-form list of n columns.
#pragma once

#include "planning/core/planningstate.h"

struct emxArray_real_T;

// Result of a query: the local time t in the piece, and velocity,
// acceleration and jerk there.
struct PieceQuery {
    double vel;
    double acc;
    double t;
    double jerk;
};

// The local time at which the piece ParLineData (m doubles: T, then m - 1
// coefficients highest power first; m = 5 in every list of the system)
// reaches Pos, with velocity, acceleration and jerk there; t in [0, T]. Fails
// (run-time errors): m = 0 (index error), Pos below the piece's start or more
// than 1e-5 beyond its end (explicit error), no root in [-1e-4, T + 1e-4]
// reaching Pos within 0.01 ("Assertion failed.").
PieceQuery GetVelAndAccFromLineParAndPosList(ArcInterSpaceFrom3PointStackData* SD, const double* ParLineData, int m,
                                             double Pos);
// The same, then t moved to the nearest local time whose velocity is vExp if
// the piece is at Pos there within 1e-9 (that t is not clamped to [0, T]).
PieceQuery GetVelAndAccFromLineParAndPosList(ArcInterSpaceFrom3PointStackData* SD, const double* ParLineData, int m,
                                             double Pos, double vExp);

// Locates the piece of the working-form list (rows x cols, column major)
// holding Pos (the last column whose start does not exceed it) and queries
// it. A list without rows or a Pos before the first piece fails with the
// index error naming ParList.
PieceQuery Get_Vel_Acc_Jerk_From_ParList_And_Pos(ArcInterSpaceFrom3PointStackData* SD, const double* ParList, int rows,
                                                 int cols, double Pos);
PieceQuery Get_Vel_Acc_Jerk_From_ParList_And_Pos(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* ParList,
                                                 double Pos);
// The form at position 0 over a segment table (PData, count pieces, 1..7).
PieceQuery Get_Vel_Acc_Jerk_From_ParList_And_Pos(ArcInterSpaceFrom3PointStackData* SD, const double* PData, int count);
