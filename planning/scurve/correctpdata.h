// The end correction of a segment table: one cubic spread over the whole move
// that keeps the start position and velocity and brings the end exactly onto
// the target position and velocity.
#pragma once

// The correction cubic k3 t^3 + k2 t^2 over the move's time 0..T with
// k3 T^3 + k2 T^2 = ep and 3 k3 T^2 + 2 k2 T = ev, as the row
// [T, k3, k2, 0, 0] (5 doubles).
void Get3TimesCorrectLineFromEndError(double ep, double ev, double T, double row[5]);

// What a correction did: the coefficients it added (0 when none was applied).
struct PDataCorrection {
    double k3 = 0.0;
    double k2 = 0.0;
};

// Corrects PData (35 doubles, PDataCount rows) in place so that it ends at p1
// with velocity v1. jerkRatioRejection: a correction whose |k3| exceeds 1000
// times the table's largest |c3| sets PDataCount to 0 and leaves PData
// unchanged. A count outside 1..7 fails with the index error. The end
// acceleration is not corrected. correction (may be null) receives what was
// added.
void CorrectPData(double* PData, int* PDataCount, double p1, double v1, bool jerkRatioRejection,
                  PDataCorrection* correction = nullptr);
