/*
 * Measures how far points lie from infinite lines and builds two larger measures on that. The
 * bulge of fitted quintic sections is sampled against their chords with the point-to-line
 * distance, and the outline variant first fits the sections, then packs the listed dimensions for
 * that sampling. The nearest-line search around a vertex works from perpendicular feet instead.
 * The continuity check stands apart: it evaluates cubic pieces at their ends and shares nothing
 * with the rest.
 */
#include "planning/points/linedistance.h"

#include <cmath>
#include <limits>

#include <algorithm>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/scurve/uniqinterp.h"
#include "basekit/hooks/vcdumpmessage.h"

void GetPointAndLineDistance(const double* A1, const double* A2, const double* C, int n, double* F) {
    double num = 0.0, den = 0.0;
    for (int i = 0; i < n; ++i) {
        const double da = A1[i] - A2[i];
        num += (C[i] - A2[i]) * da;
        den += da * da;
    }
    // k is the foot's position on the line, 0 at A2 and 1 at A1, and is not clamped. For A1 = (0,
    // 0), A2 = (2, 0), C = (3, 4) it is -2 / 4 = -0.5, which puts the foot at (3, 0), beyond A2.
    const double k = num / den;
    for (int i = 0; i < n; ++i) F[i] = A2[i] + k * (A1[i] - A2[i]);
}

// unit_ points into the object itself, at fixed_ or at the buffer of more_, so a member-wise copy
// would point into its source. B is read here only, while A is read again for each distance.
PointLineDistance::PointLineDistance(const double* A, const double* B, int n)
    : a_(A), n_(n), equal_(true), unit_(fixed_) {
    if (n > 8) {
        more_.resize(n);
        unit_ = more_.data();
    }
    for (int i = 0; i < n && equal_; ++i) equal_ = A[i] == B[i];
    // Equal points have no direction; returning here avoids 0 / 0 and leaves unit_ unset, which
    // Squared never reads in that case.
    if (equal_) return;
    double len = 0.0;
    for (int i = 0; i < n; ++i) len += (B[i] - A[i]) * (B[i] - A[i]);
    len = std::sqrt(len);
    for (int i = 0; i < n; ++i) unit_[i] = (B[i] - A[i]) / len;
}

double PointLineDistance::operator()(const double* P) const { return std::sqrt(Squared(P)); }

double PointLineDistance::Squared(const double* P) const {
    const double* A = a_;
    if (equal_) {
        double s = 0.0;
        for (int i = 0; i < n_; ++i) s += (A[i] - P[i]) * (A[i] - P[i]);
        return s;
    }
    double s = 0.0;
    // s is the signed length along the line from A to the foot. With A = (0, 0), B = (2, 0) and P
    // = (3, 4) it is 3, the foot is (3, 0) and the result 16.
    for (int i = 0; i < n_; ++i) s += unit_[i] * (P[i] - A[i]);
    double d = 0.0;
    for (int i = 0; i < n_; ++i) {
        const double f = A[i] + s * unit_[i];
        d += (P[i] - f) * (P[i] - f);
    }
    return d;
}

double GetDistanceFormPointAndLine(const double* A, const double* B, const double* P, int n) {
    return PointLineDistance(A, B, n)(P);
}

void GetLineMaxErrorDistance(const double* UniqToptList, int m, const double* UniqParList, int D,
                             const double* PosList, int rows, int cols, double* out) {
    if (rows > D) rtIndexError(ZR_RT_HERE, rows, 1, D, "UniqParList");
    if (cols < m + 1) rtIndexError(ZR_RT_HERE, m + 1, 1, cols, "PosList");
    double pos[256];
    double* cur = rows <= 256 ? pos : new double[rows];
    for (int s = 0; s < m; ++s) {
        const double T = UniqToptList[s];
        const double h = T / 10.0;
        double maxdis = 0.0;
        // The nine interior tenths; a zero duration samples nothing and a
        // non-finite one a single not-a-number time.
        int count = 0;
        // For T = 1 the quotient is 0.8 / 0.1 = 8, which rounding may leave just below 8; the 1e-9
        // keeps the floor at 8 and the count at 9. A negative duration samples nothing, like a
        // zero one.
        if (!std::isfinite(h)) count = 1;
        else if (h > 0.0) count = static_cast<int>(std::floor((T - h - h) / h + 1e-9)) + 1;
        for (int k = 0; k < count; ++k) {
            const double t = std::isfinite(h) ? h + k * h : std::numeric_limits<double>::quiet_NaN();
            for (int r = 0; r < rows; ++r) {
                const double* c = UniqParList + r + static_cast<size_t>(D) * 6 * s;
                double v = c[0];
                // Horner's scheme: the six coefficients of a row lie D values apart, highest power
                // first.
                for (int j = 1; j < 6; ++j) v = v * t + c[static_cast<size_t>(D) * j];
                cur[r] = v;
            }
            const double d = GetDistanceFormPointAndLine(PosList + static_cast<size_t>(rows) * s,
                                                         PosList + static_cast<size_t>(rows) * (s + 1), cur, rows);
            // A NaN distance fails this comparison, so a section with a non-finite duration
            // reports 0.
            if (d > maxdis) maxdis = d;
        }
        out[s] = maxdis;
    }
    if (cur != pos) delete[] cur;
}

double GetMinDisLenWithCloseLine(double x, const double* EstPosList, int D, int m, const double* point,
                                 double pair[2]) {
    if (!(x >= 1 && x <= m) || std::floor(x) != x) rtIndexError(ZR_RT_HERE, static_cast<int>(x), 1, m, "EstPosList");
    const int xi = static_cast<int>(x);
    // Infinity stands for a missing neighbour, so an end vertex is left with its one line.
    double best = std::numeric_limits<double>::infinity();
    int prev = 0, next = 0;
    double F[256];
    MY_ASSERT(D <= 256);
    const double* vx = EstPosList + static_cast<size_t>(D) * (xi - 1);
    if (xi > 1) {
        GetPointAndLineDistance(vx, vx - D, point, D, F);
        best = 0.0;
        for (int i = 0; i < D; ++i) best += (F[i] - point[i]) * (F[i] - point[i]);
        prev = xi - 1;
    }
    double d2 = std::numeric_limits<double>::infinity();
    if (xi < m) {
        GetPointAndLineDistance(vx, vx + D, point, D, F);
        d2 = 0.0;
        for (int i = 0; i < D; ++i) d2 += (F[i] - point[i]) * (F[i] - point[i]);
        next = xi + 1;
    }
    int other = prev;
    // Two coinciding vertices give a NaN distance, which would never lose a plain comparison; the
    // second condition lets the other line win.
    if (d2 < best || (std::isnan(best) && !std::isnan(d2))) {
        best = d2;
        other = next;
    }
    pair[0] = std::min(xi, other);
    pair[1] = std::max(xi, other);
    // other is still 0 when no usable line was found, as with a single vertex or an end vertex
    // that coincides with its only neighbour.
    if (!(pair[0] > 0 && pair[1] > 0)) rtAssertionFailed(ZR_RT_HERE);
    return best;
}

void CheckLineContinued(const double* ParList, int m) {
    for (int s = 0; s + 1 < m; ++s) {
        const double* c = ParList + 5 * s;
        const double* n = c + 5;
        const double T = c[0];
        // Columns hold T, then the coefficients from cubic to constant, so the next piece starts
        // at position n[4] with velocity n[3].
        const double endPos = c[1] * T * T * T + c[2] * T * T + c[3] * T + c[4];
        const double endVel = 3 * c[1] * T * T + 2 * c[2] * T + c[3];
        if (std::fabs(n[4] - endPos) > 0.001) rtExplicitError(ZR_RT_HERE);
        if (std::fabs(endVel - n[3]) > 0.01) rtExplicitError(ZR_RT_HERE);
        if (-0.01 > n[3]) rtExplicitError(ZR_RT_HERE);
    }
}

void GetOutLineMaxDistanceOfPosSection(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                       DimIndexList idx, emxArray_real_T* out) {
    const int D = PosList->size[0], N = PosList->size[1];
    for (int a = 0; a < idx.count; ++a)
        if (idx.index[a] < 1 || idx.index[a] > D) rtIndexError(ZR_RT_HERE, idx.index[a], 1, D, "PosList");
    // This keeps m from going negative; a single point passes and gives a 1 x 0 result.
    if (N < 1) rtIndexError(ZR_RT_HERE, 1, 1, N, "PosList");
    std::vector<double> topt, par;
    GenUniqVelInterpolation2(SD, PosList->data, D, N, idx, nullptr, 0, &topt, &par);
    const int m = N - 1, k = idx.count;
    std::vector<double> parK(static_cast<size_t>(k) * 6 * m), posK(static_cast<size_t>(k) * N);
    for (int s = 0; s < m; ++s)
        for (int c = 0; c < 6; ++c)
            for (int a = 0; a < k; ++a)
                parK[static_cast<size_t>(k) * (6 * s + c) + a] = par[static_cast<size_t>(D) * (6 * s + c) + idx.index[a] - 1];
    for (int q = 0; q < N; ++q)
        for (int a = 0; a < k; ++a) posK[static_cast<size_t>(k) * q + a] = PosList->data[static_cast<size_t>(D) * q + idx.index[a] - 1];
    emxResize2D(out, 1, m);
    GetLineMaxErrorDistance(topt.data(), m, parK.data(), k, posK.data(), k, N, out->data);
}
