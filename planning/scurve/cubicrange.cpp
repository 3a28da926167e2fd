#include "planning/scurve/cubicrange.h"

#include <cmath>

#include "planning/core/rterror.h"

namespace {

constexpr int kMaxPieces = 7;

// min/max that pass over not-a-number operands.
double MinSkip(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b < a ? b : a)); }
double MaxSkip(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b > a ? b : a)); }

// The acceleration at the start and at the end of piece p.
struct PieceAcc {
    double start, end;
};
PieceAcc PieceAccelerations(const double* p) { return {p[2] + p[2], (6.0 * p[1]) * p[0] + 2.0 * p[2]}; }

}  // namespace

void Get3TimesLinesMaxAndMinAcc(const double* PData, int n, double* minAcc, double* maxAcc) {
    if (n < 1) rtAssertionFailed(ZR_RT_HERE);
    if (n > kMaxPieces) rtIndexError(ZR_RT_HERE, n, 1, kMaxPieces, "MaxAccList");
    double lo = NAN, hi = NAN;
    for (int i = 0; i < n; ++i) {
        const PieceAcc a = PieceAccelerations(PData + 5 * i);
        lo = MinSkip(lo, MinSkip(a.start, a.end));
        hi = MaxSkip(hi, MaxSkip(a.start, a.end));
    }
    *minAcc = lo;
    *maxAcc = hi;
}

// The range's highest value lies above hi exactly when some value that is a
// number does (the same for the lowest and lo), so no range is needed.
bool LinesAccelerationLeaves(const double* PData, int n, double lo, double hi) {
    if (n < 1) rtAssertionFailed(ZR_RT_HERE);
    if (n > kMaxPieces) rtIndexError(ZR_RT_HERE, n, 1, kMaxPieces, "MaxAccList");
    // The four tests of every piece are joined without a branch each: which
    // of them holds depends on the data.
    bool leaves = false;
    for (int i = 0; i < n; ++i) {
        const PieceAcc a = PieceAccelerations(PData + 5 * i);
        leaves |= (a.start < lo) | (a.start > hi) | (a.end < lo) | (a.end > hi);
    }
    return leaves;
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
