// The velocity-change phases of a move with a cruise: from a start state to a
// velocity with zero acceleration, and from a velocity with zero acceleration
// to an end state.
//
// Each tries a three-segment shape (jerk, plateau at +A or -D, jerk) and falls
// back to two jerk segments of equal and opposite jerk when no plateau time is
// non-negative. Results are segment matrices (3 or 2 rows x 5, column major,
// positions relative to the phase's start: c0 of the first row is 0) with
// their size pair, and the end-state vector [jerk of the last segment,
// acceleration, velocity, position] with size {4, 1}. J > 0 is the jerk
// limit, A the upper acceleration limit, D the lower one as a magnitude.
#pragma once

// From (a_s, v_s) to v_t with zero acceleration. P holds 15 doubles.
void StartStatusToVel(double J, double A, double D, double a_s, double v_s, double v_t, double* P, int PSize[2],
                      double endStatus[4], int endSize[2]);
// From v_s with zero acceleration to (a_t, v_t). P holds 15 doubles.
void VelToEndStatus(double J, double A, double D, double v_s, double a_t, double v_t, double* P, int PSize[2],
                    double endStatus[4], int endSize[2]);
// The two-segment shapes (jerk e then -e); P is 2 x 5 (10 doubles). A
// negative J fails with the explicit run-time error.
void StartStatusToVel2Seg(double J, double a_s, double v_s, double v_t, double P[10], double endStatus[4]);
void VelToEndStatus2Seg(double J, double v_s, double a_t, double v_t, double P[10], double endStatus[4]);
