// Server-side planning routines; see serverplanning.h.
#include "pulsehost/engine/planning/serverplanning.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "planning/core/rterror.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "planning/core/smalllinalg.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/segtable.h"
#include "planning/scurve/velocityphases.h"

namespace {
// Durations a hair below zero from rounding count as zero.
double ClampTiny(double t) { return (t < 0 && t > -1e-14) ? 0.0 : t; }

// Appends a constant-jerk (or constant-acceleration, jerk 0) section.
void Append(double* P, int& n, double T, double jerk, SegState& s) {
    // A row is 5 doubles, so n is both the row count and the write position. The state goes in by
    // address because the next row has to start where this one ends.
    SegAppendRow(P + 5 * n, T, jerk, &s);
    ++n;
}
// Appends a section of constant acceleration (a trapezoidal move's phase).
void AppendConstantAcc(double* P, int& n, double T, double acc, SegState& s) {
    // Overwrites the acceleration carried in the state, so it may jump between phases, while
    // velocity and position run on from the previous row.
    s.a = acc;
    Append(P, n, T, 0.0, s);
}
}  // namespace

// Plans a jerk r for t1 and then -r for t2, ending with both velocity and acceleration at 0. If
// the peak acceleration between them would exceed A, a hold at the limit is put in the middle.
// Starting from rest still yields two rows of zero length, so callers can read the last row.
void GenStopSLineSectionPar(double J, double A, double a0, double v0, double p0, double P[15], int size[2]) {
    double r = 0, t1 = -1, t2 = -1;
    bool found = false;
    for (double rc : {-J, J}) {
        // The peak acceleration ap satisfies ap^2 = D / 2, which follows from requiring velocity 0
        // at the end. With J = 1, a0 = 0, v0 = 1 and rc = -1, D is 2, w is 2 and both times come
        // out as 1, with a peak of -1.
        const double D = a0 * a0 - 2.0 * rc * v0;
        // A D just below 0 is taken as rounding and clamped to 0 in the root; a clearly negative
        // one means this jerk sign has no real solution.
        if (D < -1e-8) continue;
        const double w = std::sqrt(2.0 * std::fmax(D, 0.0));
        double a = (2.0 * a0 + w) / (-2.0 * rc), b = w / (-2.0 * rc);
        // The first pair of times belongs to the peak -w / 2; if either is negative, the other
        // root with the peak +w / 2 is tried.
        if (a < 0 || b < 0) {
            a = (2.0 * a0 - w) / (-2.0 * rc);
            b = w / (2.0 * rc);
        }
        if (a >= 0 && b >= 0) {
            r = rc;
            t1 = a;
            t2 = b;
            found = true;
            break;
        }
    }
    if (!found) rtExplicitError(ZR_RT_HERE);
    for (int i = 0; i < 15; ++i) P[i] = 0;
    SegState s{a0, v0, p0};
    int n = 0;
    const double ap = a0 + r * t1;
    if ((r < 0 && ap >= -A) || (r > 0 && ap <= A)) {
        Append(P, n, t1, r, s);
        Append(P, n, t2, -r, s);
    } else {
        // From here w is the signed acceleration limit to hold, no longer the root used above.
        const double w = r < 0 ? -A : A;
        double r1 = -J, d1 = (w - a0) / r1;
        // A negative time means a0 already lies beyond the limit, so the ramp must go the other
        // way. With J = 1, a0 = -3 and w = -2, jerk -1 gives -1, and jerk +1 gives 1.
        if (d1 < 0) {
            r1 = J;
            d1 = (w - a0) / r1;
        }
        const double g = w < 0 ? J : -J;
        // The hold time removes the velocity that the two ramps leave over. For J = A = 1, a0 = 0
        // and v0 = 2, the ramps take 0.5 each and the hold lasts 1, which removes the remaining 1.
        const double tc = (w * w * (r1 - g) + a0 * a0 * g - 2.0 * v0 * r1 * g) / (2.0 * r1 * g * w);
        Append(P, n, d1, r1, s);
        Append(P, n, tc, 0.0, s);
        Append(P, n, -w / g, g, s);
    }
    size[0] = 5;
    size[1] = n;
}

// Looks for two phases of opposite acceleration that end at rest on the target, ignoring V at
// first. V is applied afterwards by cutting the peak off and inserting a cruise.
void Run2TargetPos_TCurve(double A, double V, double v0, double p0, double target, double P[15], int* n) {
    // The caps keep the arithmetic finite: an infinite A times a distance of 0 would be NaN in hh
    // and kk.
    A = std::fmin(A, 1e20);
    V = std::fmin(V, 1e20);
    const double d = target - p0;
    struct Cand {
        double a1, t1;
    } cands[4];
    int nc = 0;
    // These are the squares of the velocity at the switch between the phases, hh for starting with
    // +A and kk for starting with -A. A negative value rules that start out.
    const double hh = v0 * v0 / 2.0 + A * d, kk = v0 * v0 / 2.0 - A * d;
    if (hh >= 0) {
        const double h = std::sqrt(hh);
        cands[nc++] = {A, (-v0 - h) / A};
        cands[nc++] = {A, (-v0 + h) / A};
    }
    if (kk >= 0) {
        const double k = std::sqrt(kk);
        cands[nc++] = {-A, (v0 + k) / A};
        cands[nc++] = {-A, (v0 - k) / A};
    }
    int pick = -1;
    double t1 = 0, t2 = 0, vp = 0;
    // The first candidate with two non-negative times wins. For A = 1, v0 = 0 and d = 4, the root
    // -2 is rejected, then t1 = 2 gives a peak velocity of 2 and t2 = 2.
    for (int i = 0; i < nc && pick < 0; ++i) {
        const double a = ClampTiny(cands[i].t1);
        const double v = v0 + cands[i].a1 * a;
        const double b = ClampTiny(v / cands[i].a1);  // -vp / a2 with a2 = -a1
        if (a >= 0 && b >= 0) {
            pick = i;
            t1 = a;
            t2 = b;
            vp = v;
        }
    }
    if (pick < 0) rtExplicitError(ZR_RT_HERE);
    const double a1 = cands[pick].a1, a2 = -a1;
    for (int i = 0; i < 15; ++i) P[i] = 0;
    int count = 0;
    SegState s{0.0, v0, p0};
    auto row = [&](double T, double acc) { AppendConstantAcc(P, count, T, acc, s); };
    // In the example above with V = 1, the peak 2 is too high: speeding up and braking take 1 each
    // and cover 0.5 each, and the cruise covers the remaining 3 in a time of 3.
    if ((a1 > 0 && vp > V) || (a1 < 0 && vp < -V)) {
        // A start faster than V slows down to the cruise instead of speeding up.
        const double vc = a1 > 0 ? V : -V, aIn = vc >= v0 ? A : -A;
        const double ta = (vc - v0) / aIn, td = -vc / a2;
        const double da = (vc * vc - v0 * v0) / (2.0 * aIn), dd = -vc * vc / (2.0 * a2);
        // The cruise takes up the distance the two ramps leave. Dividing by the signed vc makes
        // the time negative when that distance points the other way, which is refused below.
        const double tc = ClampTiny((d - da - dd) / vc);
        if (tc < 0) rtExplicitError(ZR_RT_HERE);
        row(ta, aIn);
        row(tc, 0.0);
        row(td, a2);
    } else {
        row(t1, a1);
        row(t2, a2);
    }
    *n = count;
}

// Tries both accelerations for each of two phases and keeps the pair that arrives soonest with
// velocity vE. If its velocity at the switch exceeds V, the plan is rebuilt around a cruise at -V
// or +V.
void Run2TargetPos3_TCurve(ArcInterSpaceFrom3PointStackData*, double Aa, double Ad, double V, double v0, double p0,
                           double target, double vE, double P[15], int* n) {
    if (std::isinf(Aa)) Aa = 1e20;
    if (std::isinf(V)) V = 1e20;
    // Written as negated comparisons so that a NaN limit fails too; an end velocity above V could
    // not be reached within the limit.
    if (!(V > 0) || !(V >= std::fabs(vE))) rtExplicitError(ZR_RT_HERE);
    const double d = target - p0;
    double best1 = 0, best2 = 0, bestA1 = 0, bestA2 = 0, bestTotal = INFINITY;
    bool found = false;
    for (double a1 : {-Ad, Aa}) {
        for (double a2 : {-Ad, Aa}) {
            // Coefficients of the quadratic in t1, obtained by putting t2 = (vE - v0 - a1 t1) / a2
            // into the distance equation. With a1 equal to a2 both qa and qb are 0 and no root is
            // added; a move with a single acceleration is found through an opposed pair with one
            // time at 0.
            const double qa = a1 * (a2 - a1) / (2.0 * a2), qb = v0 * (a2 - a1) / a2;
            const double qc = p0 - target + (vE * vE - v0 * v0) / (2.0 * a2);
            double roots[2];
            int nr = 0;
            if (qa != 0) {
                const double disc = qb * qb - 4.0 * qa * qc;
                if (disc < 0) {
                    // Complex pair: valid only with an imaginary part within 1e-15.
                    if (std::sqrt(-disc) / std::fabs(2.0 * qa) > 1e-15) continue;
                    roots[nr++] = -qb / (2.0 * qa);
                } else {
                    const double sq = std::sqrt(disc);
                    roots[nr++] = (-qb - sq) / (2.0 * qa);
                    roots[nr++] = (-qb + sq) / (2.0 * qa);
                }
            } else if (qb != 0) {
                roots[nr++] = -qc / qb;
            }
            for (int i = 0; i < nr; ++i) {
                const double t1 = roots[i], t2 = (vE - v0 - a1 * t1) / a2;
                if (!(t1 >= -1e-14 && t2 >= -1e-14)) continue;
                // The strict comparison keeps the earlier pair on a tie.
                if (t1 + t2 < bestTotal) {
                    bestTotal = t1 + t2;
                    best1 = t1;
                    best2 = t2;
                    bestA1 = a1;
                    bestA2 = a2;
                    found = true;
                }
            }
        }
    }
    if (!found) rtExplicitError(ZR_RT_HERE);
    for (int i = 0; i < 15; ++i) P[i] = 0;
    int count = 0;
    SegState s{0.0, v0, p0};
    auto row = [&](double T, double acc) { AppendConstantAcc(P, count, T, acc, s); };
    // Times down to -1e-14 were accepted as rounding, so they are raised to 0 before they become
    // section lengths.
    best1 = std::fmax(best1, 0.0);
    best2 = std::fmax(best2, 0.0);
    if (std::fabs(v0 + bestA1 * best1) <= V) {
        row(best1, bestA1);
        row(best2, bestA2);
        *n = count;
        return;
    }
    // Cruise at -V or +V: reach the cruise speed, cruise, reach vE.
    double prof[2][6];
    bool valid[2];
    // Both directions are worked out in full, since the sign of the cruise time tells which one
    // can arrive. With Aa = 1, Ad = 2, V = 1, rest at both ends and d = 4, +V gives times 1, 3.25
    // and 0.5, while -V gives a cruise of -4.75 and is invalid.
    for (int k = 0; k < 2; ++k) {
        const double vc = k == 0 ? -V : V;
        const double accA = vc > v0 ? Aa : -Ad, accB = vE > vc ? Aa : -Ad;
        const double ta = vc == v0 ? 0.0 : (vc - v0) / accA, tb = vE == vc ? 0.0 : (vE - vc) / accB;
        const double da = v0 * ta + accA * ta * ta / 2.0, db = vc * tb + accB * tb * tb / 2.0;
        const double tc = (d - da - db) / vc;
        prof[k][0] = ta;
        prof[k][1] = accA;
        prof[k][2] = tc;
        prof[k][3] = tb;
        prof[k][4] = accB;
        prof[k][5] = ta + tc + tb;
        valid[k] = ta >= 0 && tc >= 0 && tb >= 0;
    }
    int k = -1;
    // When both cruises are possible the faster one is taken, and a tie goes to -V.
    if (valid[0] && valid[1]) k = prof[1][5] < prof[0][5] ? 1 : 0;
    else if (valid[0]) k = 0;
    else if (valid[1]) k = 1;
    if (k < 0) rtExplicitError(ZR_RT_HERE);
    row(prof[k][0], prof[k][1]);
    row(prof[k][2], 0.0);
    row(prof[k][3], prof[k][4]);
    // The appended rows have carried the state along, so this checks the finished profile against
    // the requested end rather than the formulas.
    if (std::fabs(s.p - target) > 1e-5 || std::fabs(s.v - vE) > 1e-5) rtExplicitError(ZR_RT_HERE);
    *n = count;
}

// Samples the exact wave at N + 1 evenly spaced angles and joins neighbours with quintics that
// match position, velocity and acceleration at both ends, so the sections meet without a jump in
// any of the three.
void GenSinWave5TimesLine(double f, double amp, double start, double Tc, double P[112], int size[2]) {
    const double period = 1.0 / f;
    const double q = std::floor(period / Tc);
    // A section is at least one control period long: with f = 10 and Tc = 0.008 a period holds
    // 12.5 of them and gets 12 sections, while longer periods stop at 16.
    const int N = q >= 16 ? 16 : static_cast<int>(q);
    if (!(q >= 4)) {
        size[0] = size[1] = 0;
        return;
    }
    const double w = 2.0 * M_PI * f, L = period / N;
    auto state = [&](double theta, double& p, double& v, double& a) {
        p = start + amp / 2.0 * (1.0 - std::cos(theta));
        v = amp / 2.0 * w * std::sin(theta);
        a = amp / 2.0 * w * w * std::cos(theta);
    };
    for (int k = 0; k < N; ++k) {
        double p0, v0, a0, p1, v1, a1;
        state(2.0 * M_PI * k / N, p0, v0, a0);
        state(2.0 * M_PI * (k + 1) / N, p1, v1, a1);
        double* row = P + 7 * k;
        row[0] = L;
        // The start state fixes the three low coefficients directly, halving the acceleration
        // because the second derivative of c2 t^2 is 2 c2. This leaves three unknowns for the end
        // state.
        row[4] = a0 / 2.0;
        row[5] = v0;
        row[6] = p0;
        // The powers of such a short length, down to L^5, would make the system practically
        // singular, so the section becomes a straight line at its start velocity.
        if (L < 1e-10) {
            row[1] = row[2] = row[3] = row[4] = 0;
            continue;
        }
        // c5 L^5 + c4 L^4 + c3 L^3 = p1 - (p0 + v0 L + a0/2 L^2), and the same
        // for the velocity and the acceleration at L.
        const double L2 = L * L, L3 = L2 * L, L4 = L3 * L, L5 = L4 * L;
        // Each group of three is one coefficient's share in position, velocity and acceleration at
        // L, in the order c5, c4, c3; the solution is read back in that order.
        const double M[9] = {L5, 5 * L4, 20 * L3, L4, 4 * L3, 12 * L2, L3, 3 * L2, 6 * L};  // column-major
        const double b[3] = {p1 - (p0 + v0 * L + a0 / 2.0 * L2), v1 - (v0 + a0 * L), a1 - a0};
        double x[3];
        SmallQrpSolve(3, 3, M, 1, b, 3.0 * DBL_EPSILON, x);
        row[1] = x[0];
        row[2] = x[1];
        row[3] = x[2];
    }
    size[0] = 7;
    size[1] = N;
}

// A cubic's velocity is a parabola, so its extremes lie at the ends or at its vertex. For c3 = -1,
// c2 = 3, c1 = 0 and T = 2, the vertex at 1 gives the maximum 3, and the minimum 0 is reported at
// time 0 although it occurs again at 2.
void GetMaxVelOf3TimesLine(double T, double c3, double c2, double c1, double* vMax, double* tMax, double* vMin,
                           double* tMin) {
    auto v = [&](double t) { return (3.0 * c3 * t + 2.0 * c2) * t + c1; };
    double ts[3] = {0.0, T, 0.0};
    int n = 2;
    if (c3 != 0) {
        const double ti = -c2 / (3.0 * c3);
        if (ti > 0 && ti < T) ts[n++] = ti;
    }
    *vMax = *vMin = v(ts[0]);
    *tMax = *tMin = ts[0];
    for (int i = 1; i < n; ++i) {
        const double vi = v(ts[i]);
        if (vi > *vMax) {
            *vMax = vi;
            *tMax = ts[i];
        }
        if (vi < *vMin) {
            *vMin = vi;
            *tMin = ts[i];
        }
    }
}

namespace {
// Expects a row whose first value is its own length, with t counted from the start of that row.
double CubicAt(const double* r, double t) { return ((r[1] * t + r[2]) * t + r[3]) * t + r[4]; }

// Cuts the cubic sections at the first place they reach sE (they move
// forward, so the position rises within each section) and keeps the
// sections before it; returns the new count.
int CutAtLineEnd(double* P, int n, double sE) {
    int k = 0;
    // An unbounded cruise (infinite length) passes any end.
    while (k < n && std::isfinite(P[5 * k]) && !(CubicAt(P + 5 * k, P[5 * k]) > sE)) ++k;
    if (k == n) {
        // Nothing passes sE: the end must lie on it; the last section ends there.
        if (std::fabs(CubicAt(P + 5 * (n - 1), P[5 * (n - 1)]) - sE) > 1e-5) rtExplicitError(ZR_RT_HERE);
        return n;
    }
    double* r = P + 5 * k;
    double lo = 0, hi = std::isfinite(r[0]) ? r[0] : 1.0;
    // Doubling brackets the end: at speed 10 from position 0 with sE = 35, hi goes 1, 2, 4, and
    // the bisection then settles on 3.5. The bound ends the search for a cruise that does not
    // advance.
    if (!std::isfinite(r[0])) {  // an unbounded cruise: find an end beyond sE
        while (!(CubicAt(r, hi) > sE)) {
            hi *= 2;
            if (hi > 1e30) rtExplicitError(ZR_RT_HERE);
        }
    }
    // Throughout the bisection hi stays beyond sE. It ends when the midpoint rounds onto one of
    // the bounds, so the two are then neighbouring doubles.
    for (int i = 0; i < 200 && hi - lo > 0; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (CubicAt(r, mid) > sE ? hi : lo) = mid;
    }
    const double t = std::fabs(CubicAt(r, lo) - sE) <= std::fabs(CubicAt(r, hi) - sE) ? lo : hi;
    // Catches a section that already starts beyond sE: the search then closes in on time 0, where
    // the position is still too far off.
    if (std::fabs(CubicAt(r, t) - sE) > 0.01) rtExplicitError(ZR_RT_HERE);
    r[0] = t;
    return k + 1;
}

// Turns section lengths into end times, so {1, 2, 1} becomes {1, 3, 4}. It has to run last,
// because CubicAt and CutAtLineEnd read the first value as a length.
void RunningSums(double* P, int n) {
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += P[5 * k];
        P[5 * k] = sum;
    }
}
}  // namespace

// A stop that comes to rest before sE is kept whole. One that would run past it is cut there, so
// the plan can end with the line still moving.
void GenStopSGoLineMainLinePar(ArcInterSpaceFrom3PointStackData*, double J, double A, double a0, double v0, double s0,
                               double sE, double P[15], int size[2]) {
    GenStopSLineSectionPar(J, A, a0, v0, s0, P, size);
    int n = size[1];
    const double end = CubicAt(P + 5 * (n - 1), P[5 * (n - 1)]);
    if (end > sE) {
        if (s0 > sE) rtExplicitError(ZR_RT_HERE);
        n = CutAtLineEnd(P, n, sE);
    }
    RunningSums(P, n);
    size[0] = 5;
    size[1] = n;
}

// Gets the velocity phase from StartStatusToVel and puts the cruise row behind it. The first
// values stay lengths here, which CutAtLineEnd relies on.
int SGoLineToCruise(double J, double A, double V, double a0, double v0, double s0, double P[20]) {
    double M[15], endStatus[4];
    int msize[2], esize[2];
    StartStatusToVel(J, A, A, a0, v0, V, M, msize, endStatus, esize);
    const int n = msize[0];
    for (int k = 0; k < n; ++k) {
        // M holds one row per section, column by column with n rows, so it is transposed into the
        // five consecutive doubles per section used here. Its positions count from 0 and are
        // shifted by s0.
        for (int j = 0; j < 5; ++j) P[5 * k + j] = M[k + n * j];
        P[5 * k + 4] += s0;
    }
    double* cruise = P + 5 * n;
    cruise[0] = INFINITY;
    cruise[1] = cruise[2] = 0;
    cruise[3] = V;
    cruise[4] = s0 + endStatus[3];
    return n + 1;
}

// The stopping variant checks its plan for backward motion and falls back to a plain stop. The
// seamless one cuts the speed-up and cruise at sE. Both end with end times in the first value of
// each column.
void GenUltmateSGoLineMainLinePar(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double a0,
                                  double v0, double s0, double sE, int bStopAtEnd, double P[35], int size[2]) {
    int n = 0;
    if (bStopAtEnd) {
        Run2TargetPos3_SCurve(SD, J, A, V, a0, v0, s0, sE, 0, 0, A, false, P, &n);
        if (n <= 0) rtExplicitError(ZR_RT_HERE);
        // A line too fast to come to rest on its end gets a plan that passes
        // the end and comes back: the axes would run on along the outline's
        // last polynomial beyond the line. It is stopped as a velocity of 0
        // stops it, cut at the line end.
        for (int k = 0; k < n; ++k) {
            double hi, thi, lo, tlo;
            GetMaxVelOf3TimesLine(P[5 * k], P[5 * k + 1], P[5 * k + 2], P[5 * k + 3], &hi, &thi, &lo, &tlo);
            // The small tolerance lets rounding around standstill pass. The fallback overwrites P
            // and sums the times itself, hence the direct return; summing again would corrupt
            // them.
            if (lo < -1e-5) {
                GenStopSGoLineMainLinePar(SD, J, A, a0, v0, s0, sE, P, size);
                return;
            }
        }
    } else {
        double rows[20];
        const int m = SGoLineToCruise(J, A, V, a0, v0, s0, rows);
        int first = 0;
        while (first < m && std::isfinite(rows[5 * first])) ++first;
        // Requires at least one finite row followed by the endless cruise; the copy below then
        // takes the finite rows and that one cruise row.
        if (first == 0 || first == m) rtExplicitError(ZR_RT_HERE);
        // The first row's constant term is the start position, and an end behind it cannot be
        // reached by driving forward.
        if (sE < rows[4]) rtExplicitError(ZR_RT_HERE);
        for (int i = 0; i < 5 * (first + 1); ++i) P[i] = rows[i];
        n = CutAtLineEnd(P, first + 1, sE);
    }
    RunningSums(P, n);
    size[0] = 5;
    size[1] = n;
}

void MainLineState(const double* c, double tau, double& s, double& v, double& a) {
    // Nested evaluation of the quintic and its two derivatives; c[0] is the end time and takes no
    // part.
    s = (((((c[1] * tau + c[2]) * tau + c[3]) * tau + c[4]) * tau + c[5]) * tau) + c[6];
    v = (((5 * c[1] * tau + 4 * c[2]) * tau + 3 * c[3]) * tau + 2 * c[4]) * tau + c[5];
    a = ((20 * c[1] * tau + 12 * c[2]) * tau + 6 * c[3]) * tau + 2 * c[4];
}

// Takes the line's state at t, plans a stop from it and tightens the limits until the stop
// respects each axis. If the stop would leave the outline, the remaining plan is returned instead.
int GetPauseMainLineParameter(const double* mainLine, int nMain, const double* outLine, int nOutRows, int nOut,
                              double t, double* fMaxJert, const double* fMaxAcc, int nAxes, const double*,
                              const double*, const double* secLineMaxVel, std::vector<double>& result) {
    if (nMain <= 0 || nAxes <= 0 || nOut <= 0) rtExplicitError(ZR_RT_HERE);
    const double lastEnd = mainLine[7 * (nMain - 1)];
    if (!(t >= 0 && t <= lastEnd)) rtExplicitError(ZR_RT_HERE);
    int k = 0;
    while (k < nMain - 1 && mainLine[7 * k] < t) ++k;
    const double* row = mainLine + 7 * k;
    const double start = k == 0 ? 0.0 : mainLine[7 * (k - 1)];
    // With end times {2, 5} and t = 3, the second column is chosen and tau is 1. A t exactly on a
    // boundary belongs to the column that ends there.
    const double tau = t - start;
    const double c5 = row[1], c4 = row[2], c3 = row[3], c2 = row[4], c1 = row[5];
    double s, v, a;
    MainLineState(row, tau, s, v, a);
    const double jerk = (60 * c5 * tau + 24 * c4) * tau + 6 * c3;

    double maxJ = 0, maxA = 0;
    for (int i = 0; i < nAxes; ++i) {
        maxJ = std::fmax(maxJ, fMaxJert[i]);
        maxA = std::fmax(maxA, fMaxAcc[i]);
    }
    // Starts from the largest axis limit scaled by the root of the axis count, so three axes of
    // 100 give about 173; the passes below lower A to what each axis allows.
    double J = std::sqrt(static_cast<double>(nAxes)) * maxJ, A = std::sqrt(static_cast<double>(nAxes)) * maxA;
    const double outEnd = outLine[nOutRows * (nOut - 1)];
    bool replanned = false;
    double P[15];
    int size[2] = {0, 0};
    // Repeats because lower limits make the stop longer, and it may then reach outline sections
    // with larger factors that lower the limits again.
    for (int pass = 0; pass < 64; ++pass) {
        GenStopSLineSectionPar(J, A, a, v, s, P, size);
        double vMin = INFINITY;
        for (int i = 0; i < size[1]; ++i) {
            double hi, thi, lo, tlo;
            GetMaxVelOf3TimesLine(P[5 * i], P[5 * i + 1], P[5 * i + 2], P[5 * i + 3], &hi, &thi, &lo, &tlo);
            vMin = std::fmin(vMin, lo);
        }
        // The stop would run backwards, so it is planned once more with the jerk the line has at
        // this moment. That value is also written to the caller's fMaxJert, and a second reversal
        // is an error.
        if (vMin < -1e-5) {
            if (replanned) rtExplicitError(ZR_RT_HERE);
            replanned = true;
            J = std::fabs(jerk);
            for (int i = 0; i < nAxes; ++i) fMaxJert[i] = J;
            continue;
        }
        const double* last = P + 5 * (size[1] - 1);
        const double stopEnd = CubicAt(last, last[0]);
        if (stopEnd > outEnd + 1e-5) {
            // Too late to stop inside the outline: the rest of the plan, re-based to 0.
            if (c5 != 0 || c4 != 0) rtExplicitError(ZR_RT_HERE);
            // Keeps the columns from k on and shifts the first one to start at tau. These shift
            // formulas hold for a cubic, which is why the higher coefficients must be 0. End times
            // {2, 5} with t = 3 leave one column ending at 2.
            result.assign(mainLine + 7 * k, mainLine + 7 * nMain);
            double* r = result.data();
            r[3] = c3;
            r[4] = c2 + 3 * c3 * tau;
            r[5] = c1 + (2 * c2 + 3 * c3 * tau) * tau;
            r[6] = s;
            for (int i = 0; i < nMain - k; ++i) r[7 * i] -= t;
            return nMain - k;
        }
        // Axis-bound limits over the outline sections the stop runs through.
        double axisA = INFINITY, axisJ = INFINITY;
        for (int ax = 0; ax < nAxes; ++ax) {
            double factor = 0;
            for (int j = 0; j < nOut; ++j) {
                const double secStart = j == 0 ? 0.0 : outLine[nOutRows * (j - 1)], secEnd = outLine[nOutRows * j];
                // Sections that merely touch the stop's range count as well, and the largest
                // factor among them sets the axis limit. An axis whose factor is 0 sets none.
                if (secEnd >= s && secStart <= stopEnd) factor = std::fmax(factor, secLineMaxVel[ax + nAxes * j]);
            }
            if (factor > 0) {
                axisA = std::fmin(axisA, std::fabs(fMaxAcc[ax] / factor));
                axisJ = std::fmin(axisJ, std::fabs(fMaxJert[ax] / factor));
            }
        }
        if (replanned || (!(A > axisA) && !(J > axisJ))) break;
        A = std::fmin(A, axisA);
        J = std::fmin(J, axisJ);
    }
    // Widens the cubic rows to main-line columns: c5 and c4 stay 0 and the lengths become end
    // times.
    result.assign(7 * size[1], 0.0);
    double sum = 0;
    for (int i = 0; i < size[1]; ++i) {
        sum += P[5 * i];
        double* r = result.data() + 7 * i;
        r[0] = sum;
        r[3] = P[5 * i + 1];
        r[4] = P[5 * i + 2];
        r[5] = P[5 * i + 3];
        r[6] = P[5 * i + 4];
    }
    return size[1];
}


// Tries the old plan's rows in order as joining points, from the first one not behind the paused
// position, and takes the first that can be joined without driving backwards. The old plan follows
// unchanged from there, with its times shifted.
int GetResumeMainLineParameter(ArcInterSpaceFrom3PointStackData* SD, const double* paused, int nPaused, double t,
                               const double* oldLine, int nOld, const double* outLine, int nOutRows, int nOut,
                               const double* fMaxJert, const double* fMaxAcc, const double* fMaxVel, int nAxes,
                               double fJert, double fAcc, double fVel, const double* secLineMaxJert,
                               const double* secLineMaxAcc, const double* secLineMaxVel, std::vector<double>& result) {
    if (nPaused <= 0 || nOld <= 0 || nAxes <= 0) rtExplicitError(ZR_RT_HERE);
    if (!(t <= paused[7 * (nPaused - 1)])) rtExplicitError(ZR_RT_HERE);
    int k = 0;
    while (k < nPaused - 1 && paused[7 * k] < t) ++k;
    double s, vel, acc;
    MainLineState(paused + 7 * k, t - (k == 0 ? 0.0 : paused[7 * (k - 1)]), s, vel, acc);
    if (s < -1e9) rtExplicitError(ZR_RT_HERE);
    if (s < 0) s = 0;

    // Candidates: the old rows' starts not behind s, then the end of the last row at rest.
    struct Cand {
        int row;  // nOld: the end of the plan
        double p, v, a;
    };
    std::vector<Cand> cands;
    for (int i = 0; i < nOld; ++i) {
        const double* c = oldLine + 7 * i;
        // A row's start velocity is c1 and its start acceleration 2 c2; the join has to meet both
        // for the motion to run on smoothly.
        if (c[6] >= s - 1e-7) cands.push_back({i, c[6], c[5], 2 * c[4]});
    }
    {
        const double* c = oldLine + 7 * (nOld - 1);
        double pe, ve, ae;
        MainLineState(c, c[0] - (nOld == 1 ? 0.0 : oldLine[7 * (nOld - 2)]), pe, ve, ae);
        // The computed end velocity and acceleration are replaced by 0, so this last resort drives
        // straight to rest at the old end position.
        cands.push_back({nOld, pe, 0.0, 0.0});
    }
    for (const Cand& c : cands) {
        // Snaps s onto a joining point it has just passed by rounding; otherwise the join would
        // have to go back a tiny distance.
        if (std::fabs(c.p - s) < 1e-10 || (c.p < s && s - c.p < 1e-7)) s = c.p;
    }
    for (const Cand& cand : cands) {
        // Limits over the outline sections between s and the candidate.
        double V = fVel, A = fAcc, J = fJert;
        for (int ax = 0; ax < nAxes; ++ax) {
            double f1 = 0, f2 = 0, f3 = 0;
            for (int j = 0; j < nOut; ++j) {
                const double secStart = j == 0 ? 0.0 : outLine[nOutRows * (j - 1)], secEnd = outLine[nOutRows * j];
                if (secEnd < s || secStart > cand.p) continue;
                f1 = std::fmax(f1, secLineMaxVel[ax + nAxes * j]);
                f2 = std::fmax(f2, secLineMaxAcc[ax + nAxes * j]);
                f3 = std::fmax(f3, secLineMaxJert[ax + nAxes * j]);
            }
            // Acceleration grows with the square of the velocity and jerk with its cube, hence the
            // roots: an axis limit of 100 with f2 = 4 allows a velocity of 5. A factor of 0 under
            // a non-zero limit divides to infinity and so does not restrict.
            V = std::fmin(V, std::fmin(std::fabs(fMaxVel[ax] / f1),
                                       std::fmin(std::sqrt(std::fabs(fMaxAcc[ax] / f2)), std::cbrt(std::fabs(fMaxJert[ax] / f3)))));
            A = std::fmin(A, std::fabs(fMaxAcc[ax] / f1));
            J = std::fmin(J, std::fabs(fMaxJert[ax] / f1));
        }
        // Never below what the old plan itself reaches on the way, nor the join velocity.
        for (int i = 0; i < nOld; ++i) {
            const double* c = oldLine + 7 * i;
            const double T = c[0] - (i == 0 ? 0.0 : oldLine[7 * (i - 1)]);
            double hi, thi, lo, tlo;
            GetMaxVelOf3TimesLine(T, c[3], c[4], c[5], &hi, &thi, &lo, &tlo);
            // The old plan's peak velocity counts only if the place where it is reached lies
            // between s and the joining point.
            const double p = ((c[3] * thi + c[4]) * thi + c[5]) * thi + c[6];
            if (p >= s && p <= cand.p) V = std::fmax(V, hi);
        }
        V = std::fmax(V, std::fabs(cand.v));
        double PData[35];
        int n = 0;
        try {
            Run2TargetPos3_SCurve(SD, J, A, V, acc, vel, s, cand.p, cand.v, cand.a, A, false, PData, &n);
        } catch (const CMy_Assert_Exception&) {
            continue;  // no join onto this candidate: the next one
        }
        if (n <= 0) continue;
        bool reverses = false;
        for (int i = 0; i < n; ++i) {
            double hi, thi, lo, tlo;
            GetMaxVelOf3TimesLine(PData[5 * i], PData[5 * i + 1], PData[5 * i + 2], PData[5 * i + 3], &hi, &thi, &lo,
                                  &tlo);
            if (lo < -1e-5) reverses = true;
        }
        if (reverses) continue;
        // The end candidate has row nOld, so no old columns are added and the result is the join
        // alone.
        result.assign(7 * static_cast<size_t>(n + (nOld - cand.row)), 0.0);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += PData[5 * i];
            double* r = result.data() + 7 * i;
            r[0] = sum;
            for (int j = 0; j < 4; ++j) r[3 + j] = PData[5 * i + 1 + j];
        }
        const double rowStart = cand.row == 0 ? 0.0 : oldLine[7 * (cand.row - 1)];
        for (int i = cand.row; i < nOld; ++i) {
            double* r = result.data() + 7 * (n + i - cand.row);
            for (int j = 0; j < 7; ++j) r[j] = oldLine[7 * i + j];
            // Rebases the old end times onto the end of the join: for old ends {2, 5, 9}, joining
            // at row 1 after 1.5 turns 5 into 4.5 and 9 into 8.5.
            r[0] = r[0] - rowStart + sum;
        }
        return n + (nOld - cand.row);
    }
    // Reached when each candidate was refused by the planner, returned no sections or would have
    // reversed.
    rtExplicitError(ZR_RT_HERE);
}
