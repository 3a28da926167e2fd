// The case solvers of the point-to-point move: each plans one shape of jerk
// profile in closed form from the roots of one polynomial, refines every
// candidate and returns the shortest that ends within 1e-5 of the target.
//
// Results: the segment table (R rows x 5, column major, positions absolute)
// with size {R, 5} and the end state [last jerk, a, v, p] with size {4, 1};
// both sizes {0, 0} and nothing else written when there is no solution. A
// chosen candidate that misses the target by more than 1e-5 is still returned
// when nothing better exists: callers evaluate the end position. SD is handed
// to the root finder.
#pragma once

#include "planning/core/planningstate.h"

// Whether the durations of a case that do not depend on its free one pass the
// duration rule (none below -1e-5). A case whose fixed durations fail has no
// solution: its solver only draws the root table (once after the state's
// initialisation) and returns both sizes {0, 0}.
inline bool S001FixedDurationsPass(double J1, double A2, double a1) { return !((a1 - A2) / J1 < -1e-5); }
inline bool S100FixedDurationsPass(double J1, double A0, double AM) { return !((AM - A0) / J1 < -1e-5); }
inline bool S101FixedDurationsPass(double J1, double J3, double A0, double AM, double DM, double AE) {
    return !((AM - A0) / J1 < -1e-5) && !((DM - AM) / J3 < -1e-5) && !((DM - AE) / J3 < -1e-5);
}

// Jerks J1, -J1, J1 (3 rows; table holds 15 doubles).
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double a0, double v0, double p0, double p1,
                            double a1, double v1, double* table, int tableSize[2], double endState[4], int endSize[2]);
// Jerks J1, -J1, 0, J1 with the acceleration A2 held in the third segment (4
// rows; table holds 20 doubles).
void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double a0, double v0, double p0, double A2,
                            double p1, double a1, double v1, double* table, int tableSize[2], double endState[4],
                            int endSize[2]);
// Jerks J1, 0, J3, -J3 with the acceleration AM held in the second segment (4
// rows; table holds 20 doubles).
void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double A0, double V0, double P0,
                            double AM, double PE, double AE, double VE, double* table, int tableSize[2],
                            double endState[4], int endSize[2]);
// The form that starts at position 0 with zero acceleration and ends with zero
// acceleration (the relative two-point move).
void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double AM, double PE,
                            double VE, double* table, int tableSize[2], double endState[4], int endSize[2]);
// Jerks J1, 0, J3, 0, -J3 with the plateaus AM and DM (5 rows; table holds 25
// doubles).
void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double A0, double V0, double P0,
                            double AM, double DM, double PE, double AE, double VE, double* table, int tableSize[2],
                            double endState[4], int endSize[2]);
// The two candidate values of the fourth duration of S101 (real parts of the
// roots of its quadratic, in the root finder's order).
void GetT4CandidatesOfS101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double A0, double V0, double P0,
                           double AM, double DM, double PE, double AE, double VE, double out[2]);

// The refinements of the cases (bounded Newton refinement on the end
// conditions; each duration stays within 0.001 of its entry value).
void RefineS000Durations(double* T1, double* T2, double* T3, double J1, double a0, double v0, double p0, double p1,
                         double a1, double v1);
void RefineS001Durations(double* T1, double* T2, double* T3, double* T4, double J1, double a0, double v0, double p0,
                         double A2, double p1, double a1, double v1);
void NewtonSolveSegmentTimes_S100(double* t1, double* t2, double* t3, double* t4, double J1, double J3, double A0,
                                  double V0, double P0, double AM, double PE, double AE, double VE);
void NewtonSolveSegmentTimes_S101(double* t1, double* t2, double* t3, double* t4, double* t5, double J1, double J3,
                                  double A0, double V0, double P0, double AM, double DM, double PE, double AE, double VE);
