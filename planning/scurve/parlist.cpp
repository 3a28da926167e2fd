/*
 * Finds when a speed plan reaches a line position by inverting the piece's position polynomial. A
 * list query first picks the column by its start position in row 5 and hands that one column to
 * Query, as the single-piece forms do directly. Query solves for the time, keeps the root that
 * best reproduces the position, and evaluates the polynomial's derivatives there. A position
 * outside the piece ends in a run-time error, not in a clamped answer.
 */
#include "planning/scurve/parlist.h"

#include <cmath>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/scurve/polytimeline.h"
#include "planning/solvers/location.h"
#include "planning/solvers/roots.h"
#include "basekit/matrix/emxarray.h"

namespace {

constexpr int kMaxCoefficients = 16;

// Real parts of the roots of the n coefficients c, NaN removed, into out;
// returns their count.
int RealRoots(ArcInterSpaceFrom3PointStackData* SD, const double* c, int n, double* out) {
    creal_T roots[kMaxCoefficients];
    my_roots_n(SD, c, n, roots);
    int k = 0;
    // Complex roots count by their real part, because rounding can split a double root, where the
    // velocity is zero, into a conjugate pair; the caller drops misfits by checking the position
    // they give.
    for (int i = 0; i < n - 1; ++i)
        if (!std::isnan(roots[i].re)) out[k++] = roots[i].re;
    return k;
}

PieceQuery Query(ArcInterSpaceFrom3PointStackData* SD, const double* d, int m, double Pos, const double* vExp) {
    if (m < 1) rtIndexError(ZR_RT_HERE, 1, 1, m, "ParLineData");
    if (m > kMaxCoefficients) rtIndexError(ZR_RT_HERE, m, 1, kMaxCoefficients, "ParLineData");
    const double T = d[0];
    const double* P = d + 1;
    const int np = m - 1;
    const double pEnd = PolyEvaluate(P, np, T);
    const double c0 = d[m - 1];
    if (Pos < c0) rtExplicitError(ZR_RT_HERE);
    if (!(Pos < pEnd) && std::fabs(Pos - pEnd) > 1e-5) rtExplicitError(ZR_RT_HERE);
    double poly[kMaxCoefficients];
    for (int i = 0; i < np; ++i) poly[i] = P[i];
    // With c0 - Pos as constant term a root is a time at Pos: for {2, 0, 0, 3, 1} and Pos 4, 3t -
    // 3 gives t = 1.
    if (np >= 1) poly[np - 1] = c0 - Pos;
    double ts[kMaxCoefficients];
    const int nts = np >= 1 ? RealRoots(SD, poly, np, ts) : 0;
    double best = std::numeric_limits<double>::infinity(), t = 0.0;
    for (int i = 0; i < nts; ++i) {
        const double r = ts[i];
        if (r < -1e-4 || r > T + 1e-4) continue;
        const double res = std::fabs(PolyEvaluate(P, np, r) - Pos);
        if (res < best) {
            best = res;
            t = r;
        }
    }
    // best is still infinite when no root lay in the widened interval, so that case fails here
    // too.
    if (best > 0.01) rtAssertionFailed(ZR_RT_HERE);
    t = t < 0 ? 0.0 : std::fmin(T, t);
    double vel[kMaxCoefficients], acc[kMaxCoefficients];
    const int nv = PolyDerivative(P, np, 1, vel);
    const int na = PolyDerivative(P, np, 2, acc);
    // Near rest the position hardly fixes the time: in a piece ending as (t - 1)^3 / 6, an error
    // of 1e-9 in position shifts t by about 0.002. Solving velocity = vExp pins it better, and the
    // position check rejects a time belonging to another spot.
    if (vExp != nullptr && nv >= 1) {
        double shifted[kMaxCoefficients];
        for (int i = 0; i < nv; ++i) shifted[i] = vel[i];
        shifted[nv - 1] -= *vExp;
        double cand[kMaxCoefficients];
        const int nc = RealRoots(SD, shifted, nv, cand);
        if (nc > 0) {
            int pick = 0;
            for (int i = 1; i < nc; ++i)
                if (std::fabs(cand[i] - t) < std::fabs(cand[pick] - t)) pick = i;
            if (std::fabs(PolyEvaluate(P, np, cand[pick]) - Pos) <= 1e-9) t = cand[pick];
        }
    }
    PieceQuery q;
    q.t = t;
    q.vel = PolyEvaluate(vel, nv, t);
    q.acc = PolyEvaluate(acc, na, t);
    q.jerk = m >= 4 ? 6.0 * d[m - 4] : 0.0;
    return q;
}

}  // namespace

PieceQuery GetVelAndAccFromLineParAndPosList(ArcInterSpaceFrom3PointStackData* SD, const double* ParLineData, int m,
                                             double Pos) {
    return Query(SD, ParLineData, m, Pos, nullptr);
}

PieceQuery GetVelAndAccFromLineParAndPosList(ArcInterSpaceFrom3PointStackData* SD, const double* ParLineData, int m,
                                             double Pos, double vExp) {
    return Query(SD, ParLineData, m, Pos, &vExp);
}

PieceQuery Get_Vel_Acc_Jerk_From_ParList_And_Pos(ArcInterSpaceFrom3PointStackData* SD, const double* ParList, int rows,
                                                 int cols, double Pos) {
    if (rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, rows, "ParList");
    if (rows < 5) rtIndexError(ZR_RT_HERE, 5, 1, rows, "ParList");
    // The location is 1-based and comes back as 0 for a Pos before the first piece, which the
    // range check below reports.
    const int i = static_cast<int>(FastLocationFromIncValListStrided(ParList + 4, cols, rows, Pos));
    if (i < 1 || i > cols) rtIndexError(ZR_RT_HERE, i, 1, cols, "ParList");
    return Query(SD, ParList + static_cast<long>(rows) * (i - 1), rows, Pos, nullptr);
}

PieceQuery Get_Vel_Acc_Jerk_From_ParList_And_Pos(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* ParList,
                                                 double Pos) {
    return Get_Vel_Acc_Jerk_From_ParList_And_Pos(SD, ParList->data, ParList->size[0], ParList->size[1], Pos);
}

PieceQuery Get_Vel_Acc_Jerk_From_ParList_And_Pos(ArcInterSpaceFrom3PointStackData* SD, const double* PData, int count) {
    if (count > 7) rtIndexError(ZR_RT_HERE, count, 1, 7, "ParList");
    return Get_Vel_Acc_Jerk_From_ParList_And_Pos(SD, PData, 5, count, 0.0);
}
