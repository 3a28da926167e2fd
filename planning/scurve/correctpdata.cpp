/*
 * Adds one cubic, running over the whole move, to a table of cubic segments so that the end lands
 * on a wanted position and velocity. The end error goes into a 2 x 2 linear solve, and the
 * resulting k3 and k2 are then re-expanded around the start of each row.
 */
#include "planning/scurve/correctpdata.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/core/smalllinalg.h"
#include "planning/core/smalllinalgfixed.h"
#include "planning/scurve/segtable.h"

// Worked case: ep = 1, ev = 0, T = 1 gives k3 = -2 and k2 = 3, a cubic that climbs by 1 and ends
// with zero slope.
void Get3TimesCorrectLineFromEndError(double ep, double ev, double T, double row[5]) {
    const double M[4] = {T * T * T, 3.0 * T * T, T * T, 2.0 * T};  // [T^3 T^2; 3T^2 2T]
    const double r[2] = {ep, ev};
    double x[2];
    SmallLuSolveFixed<2>(M, r, x);
    if (SmallResidualMaxAbsFixed<2>(M, x, r) > 1e-10) {
        bool finite = true;
        for (double m : M) finite = finite && std::isfinite(m);
        if (!finite) {
            x[0] = x[1] = NAN;
        } else {
            // Minimum-norm least-squares answer of a (nearly) singular system.
            double P[4];
            SmallPinv(2, 2, M, 2.0, P);
            x[0] = P[0] * ep + P[2] * ev;
            x[1] = P[1] * ep + P[3] * ev;
        }
    }
    row[0] = T;
    row[1] = x[0];
    row[2] = x[1];
    row[3] = 0.0;
    row[4] = 0.0;
}

void CorrectPData(double* PData, int* PDataCount, double p1, double v1, bool jerkRatioRejection,
                  PDataCorrection* correction) {
    if (correction != nullptr) *correction = PDataCorrection{};
    const int n = *PDataCount;
    if (n < 1 || n > kPDataRows) rtIndexError(ZR_RT_HERE, n, 1, kPDataRows, "PData");
    double Ttot = 0.0;
    for (int i = 0; i < n; ++i) Ttot += PData[5 * i];
    if (Ttot < 1e-20) return;
    const SegState end = SegRowEnd(PData + 5 * (n - 1));
    double k[5];
    Get3TimesCorrectLineFromEndError(p1 - end.p, v1 - end.v, Ttot, k);
    const double k3 = k[1], k2 = k[2], k1 = k[3], k0 = k[4];
    if (jerkRatioRejection) {
        double m = NAN;
        for (int i = 0; i < kPDataRows; ++i) {
            const double c = std::fabs(PData[5 * i + 1]);
            if (!std::isnan(c) && (std::isnan(m) || c > m)) m = c;
        }
        // If the largest |c3| is 0, a nonzero k3 gives an infinite ratio and is rejected; a NaN
        // ratio compares false and rejects nothing.
        if (std::fabs(k3) / m > 1000.0) {
            *PDataCount = 0;
            return;
        }
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        double* row = PData + 5 * i;
        row[1] += k3;
        // Substituting t = s + u into the cubic gives these terms, s being the time at which this
        // row starts.
        row[2] += 3.0 * k3 * s + k2;
        row[3] += 3.0 * k3 * s * s + 2.0 * k2 * s + k1;
        row[4] += k3 * s * s * s + k2 * s * s + k1 * s + k0;
        s += row[0];
    }
    if (correction != nullptr) {
        correction->k3 = k3;
        correction->k2 = k2;
    }
}
