// Range of acceleration and velocity over a list of cubic pieces.
//
// PData is a 5 x n column-major matrix, one piece per column
// {T, a3, a2, a1, a0} (the segment table read segment after segment); at most
// 7 pieces. Minima and maxima pass over not-a-number values.
#pragma once

// Lowest and highest acceleration over the n pieces. n = 0 fails with
// "Assertion failed."; n > 7 with the index error.
void Get3TimesLinesMaxAndMinAcc(const double* PData, int n, double* minAcc, double* maxAcc);
// Whether that range leaves [lo, hi]: some piece's start or end acceleration
// lies below lo or above hi (a not-a-number value never does). The same
// failures for n as Get3TimesLinesMaxAndMinAcc.
bool LinesAccelerationLeaves(const double* PData, int n, double lo, double hi);
// Lowest and highest velocity over the n pieces (rows pieces of `rows` >= 4
// doubles each; only the first four are read). n = 0 fails with the empty
// extremum error; n > 7 with the index error; rows < 4 with the index error.
void Get3TimesLinesMaxAndMinVel(const double* PData, int rows, int n, double* minVel, double* maxVel);
