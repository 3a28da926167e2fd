#include "planning/scurve/cubicrange.h"

#include <cmath>

#include "planning/core/rterror.h"

namespace {

constexpr int kMaxPieces = 7;

// min/max that pass over not-a-number operands.
double MinSkip(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b < a ? b : a)); }
double MaxSkip(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b > a ? b : a)); }

}  // namespace

void Get3TimesLinesMaxAndMinAcc(const double* PData, int n, double* minAcc, double* maxAcc) {
    if (n < 1) rtAssertionFailed(ZR_RT_HERE);
    if (n > kMaxPieces) rtIndexError(ZR_RT_HERE, n, 1, kMaxPieces, "MaxAccList");
    double lo = NAN, hi = NAN;
    for (int i = 0; i < n; ++i) {
        const double* p = PData + 5 * i;
        const double aStart = p[2] + p[2];
        const double aEnd = (6.0 * p[1]) * p[0] + 2.0 * p[2];
        lo = MinSkip(lo, MinSkip(aStart, aEnd));
        hi = MaxSkip(hi, MaxSkip(aStart, aEnd));
    }
    *minAcc = lo;
    *maxAcc = hi;
}

void Get3TimesLinesMaxAndMinVel(const double* PData, int rows, int n, double* minVel, double* maxVel) {
    if (rows < 4) rtIndexError(ZR_RT_HERE, 4, 1, rows, "PData");
    if (n < 1) rtEmptyMinMaxError(ZR_RT_HERE);
    if (n > kMaxPieces) rtIndexError(ZR_RT_HERE, n, 1, kMaxPieces, "MaxVelList");
    double lo = NAN, hi = NAN;
    for (int i = 0; i < n; ++i) {
        const double* p = PData + rows * i;
        const double T = p[0], a3 = p[1], a2 = p[2], a1 = p[3];
        const double vStart = a1;
        const double vEnd = T * T * (3.0 * a3) + (2.0 * a2) * T + a1;
        double pieceLo = MinSkip(vStart, vEnd), pieceHi = MaxSkip(vStart, vEnd);
        if (a3 != 0.0) {
            const double ts = -a2 / (3.0 * a3);
            if (0 < ts && ts < T) {
                const double vs = ts * ts * (3.0 * a3) + (2.0 * a2) * ts + a1;
                pieceLo = MinSkip(pieceLo, vs);
                pieceHi = MaxSkip(pieceHi, vs);
            }
        }
        lo = MinSkip(lo, pieceLo);
        hi = MaxSkip(hi, pieceHi);
    }
    *minVel = lo;
    *maxVel = hi;
}
