// The symmetric jerk-limited move between two states at rest, in closed form.
#pragma once

// Plans the move from rest at p0 to rest at p1 within jerk J, acceleration A
// (both ways) and velocity V (all > 0) into the segment table PData (35
// doubles, cleared first) with its count 1, 3, 5 or 7. The result is checked:
// a phase that does not end at zero acceleration, a profile that misses the
// target, or an impossible plateau fail through the run-time error path.
void RestToRestSCurve(double J, double A, double V, double p0, double p1, double* PData, int* PDataCount);
