// Internal helpers of the case solvers (S000, S001, S100, S101): the chain of
// constant-jerk segments with its derivatives, the duration rule and the
// candidate procedure they share.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#include "planning/core/smalllinalgfixed.h"
#include "planning/scurve/reducedrank.h"
#include "planning/scurve/segtable.h"

namespace scurve_case {

// End state of n segments (jerks j, durations t) from (a0, v0, p0), and the
// rows of d(aE, vE, pE)/dt_k: dA = j_k, dV = a_k + j_k R_k,
// dP = v_k + a_k R_k + j_k R_k^2 / 2 with a_k, v_k at the end of segment k and
// R_k the time left after it.
struct Chain {
    double aE, vE, pE;
    double dA[5], dV[5], dP[5];
};

// The forward part of EvaluateChain: the end state (aE, vE, pE into end) and
// the acceleration and velocity at the end of each segment, which its
// derivatives need.
inline void ChainForward(int n, const double* j, const double* t, double a0, double v0, double p0, double* ak,
                         double* vk, double end[3]) {
    double a = a0, v = v0, p = p0;
    for (int k = 0; k < n; ++k) {
        const double T = t[k];
        p = p + v * T + a * T * T / 2.0 + j[k] * T * T * T / 6.0;
        v = v + a * T + j[k] * T * T / 2.0;
        a = a + j[k] * T;
        ak[k] = a;
        vk[k] = v;
    }
    end[0] = a;
    end[1] = v;
    end[2] = p;
}

// The backward part: the derivative rows from the forward part's ak, vk.
inline void ChainDerivatives(int n, const double* j, const double* t, const double* ak, const double* vk, double* dA,
                             double* dV, double* dP) {
    double R = 0.0;
    for (int k = n - 1; k >= 0; --k) {
        dA[k] = j[k];
        dV[k] = ak[k] + j[k] * R;
        dP[k] = vk[k] + ak[k] * R + j[k] * R * R / 2.0;
        R += t[k];
    }
}

inline Chain EvaluateChain(int n, const double* j, const double* t, double a0, double v0, double p0) {
    Chain c;  // every field that is read is written below (the rows up to n)
    double ak[5], vk[5], end[3];
    ChainForward(n, j, t, a0, v0, p0, ak, vk, end);
    c.aE = end[0];
    c.vE = end[1];
    c.pE = end[2];
    ChainDerivatives(n, j, t, ak, vk, c.dA, c.dV, c.dP);
    return c;
}

// A duration below -1e-5 rejects its candidate; one below 1e-15 becomes 1e-15.
// Not-a-number passes unchanged.
inline bool DurationRule(double& t) {
    if (t < -1e-5) return false;
    t = FirstIfGreater(1e-15, t);  // the raise, without a branch that the data decides
    return true;
}

// Whether no finite free duration x can pass the duration rule of a case
// whose other durations are x + K (rejected below -1e-5) and
// a x^2 + b x + c (rejected below -1e-5), K and c computed with the
// magnitudes kMag and cMag of their terms (S100: about a fifth of its calls have no candidate
// left so, and skip their quartic). The rule raises x itself to at least
// 1e-15, so x >= 0. Every quantity carries a relative allowance of 1e-6
// against the rounding of the candidate's own formulas: only a case that
// misses by more than that is declared hopeless, so its candidates would all
// have been rejected.
inline bool NoDurationPassesRule(double K, double kMag, double a, double b, double c, double cMag) {
    constexpr double kAllow = 1e-6;
    if (!std::isfinite(K) || !std::isfinite(kMag) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) ||
        !std::isfinite(cMag))
        return false;
    if (!(a < 0.0)) return false;  // an upward parabola passes for large x
    const double L = -1e-5 - K;
    double xlo = L - kAllow * (2.0 * std::fabs(L) + std::fabs(K) + kMag + 1e-5);
    if (xlo < 0.0) xlo = 0.0;
    // Upper bound of the computed quadratic over x >= xlo.
    const double A2 = a * (1.0 - kAllow), B = b + kAllow * std::fabs(b), C = c + kAllow * (std::fabs(c) + cMag);
    const double xTop = -B / (2.0 * A2);
    double top;
    if (xTop > xlo) {
        const double lift = B * B / (4.0 * -A2);
        top = C + lift + kAllow * (std::fabs(C) + lift);
    } else {
        const double q1 = A2 * xlo * xlo, q2 = B * xlo;
        top = q1 + q2 + C + kAllow * (std::fabs(q1) + std::fabs(q2) + std::fabs(C));
    }
    return std::isfinite(top) && top < -1e-5;
}

// Stable ascending order of n values (an insertion sort: n is small), not-a-number last.
inline void StableAscendingOrder(const double* v, int n, int* order) {
    for (int i = 0; i < n; ++i) order[i] = i;
    // Values already ascending keep their order (a not-a-number fails <=):
    // the quartics' roots come sorted by their real parts.
    bool ascending = true;
    for (int i = 1; i < n; ++i) ascending = ascending && v[i - 1] <= v[i];
    if (ascending) return;
    auto before = [&](int x, int y) {
        if (std::isnan(v[y])) return !std::isnan(v[x]);
        if (std::isnan(v[x])) return false;
        return v[x] < v[y];
    };
    for (int i = 1; i < n; ++i) {
        const int key = order[i];
        int k = i - 1;
        while (k >= 0 && before(key, order[k])) {
            order[k + 1] = order[k];
            --k;
        }
        order[k + 1] = key;
    }
}

// The first entry of StableAscendingOrder(v, n, order): the least value, the
// first of equal ones, not-a-number only when every value is one (then 0).
inline int FirstInAscendingOrder(const double* v, int n) {
    int first = 0;
    for (int k = 1; k < n; ++k) {
        const bool before = std::isnan(v[first]) ? !std::isnan(v[k]) : v[k] < v[first];
        if (before) first = k;
    }
    return first;
}

// Builds the table (n rows x 5, column major: its 5 n values all written)
// from the durations t and jerks j from (a0, v0, p0) and the end state
// [j_last, a, v, p]. Returns the end state's position.
inline double FillCaseTable(int n, const double* t, const double* j, double a0, double v0, double p0, double* table,
                            double endState[4]) {
    double rows[25];
    SegState st{a0, v0, p0};
    for (int i = 0; i < n; ++i) SegAppendRow(rows + 5 * i, t[i], j[i], &st);
    if (table != nullptr) SegRowsToMatrix(rows, n, table);
    if (endState != nullptr) {
        endState[0] = j[n - 1];
        endState[1] = st.a;
        endState[2] = st.v;
        endState[3] = st.p;
    }
    return st.p;
}

// The refinement keeps each duration within 0.001 of its entry value once the
// residual at the entry point is finite (the point it returns is one it
// evaluated), and the duration rule raises what is left below 1e-15. Whether
// no durations of that box end within 1e-5 of p1: over a total time T the
// position moves at most |v0| T + |a0| T^2 / 2 + max|j| T^3 / 6 (a margin of
// 1.1e-3 per duration and 1e-9 of the magnitudes cover the rounding of the
// bound and of the table's own evaluation).
template <int NSEG>
bool EndMissesTargetEverywhere(const double* t, const double* j, double a0, double v0, double p0, double p1) {
    double T = 0.0, J = 0.0;
    for (int k = 0; k < NSEG; ++k) {
        if (!(std::fabs(t[k]) < 1e100)) return false;
        T += std::fabs(t[k]) + 1.1e-3;
        J = std::fabs(j[k]) > J ? std::fabs(j[k]) : J;
    }
    const double reach = (std::fabs(v0) + (std::fabs(a0) / 2.0 + J * T / 6.0) * T) * T;
    const double margin = 1e-5 + 1e-9 * (reach + std::fabs(p0) + std::fabs(p1));
    return std::fabs(p1 - p0) > reach + margin;
}

// The same question answered from the entry point's own residual: miss is
// pE - p1 for the end position pE at the entry durations t, and dP[stride k]
// is the derivative of pE by t_k. Over the refinement's box (each duration
// within h = 1.1e-3 of t, which also covers the rule's raise to 1e-15) the
// end position, a cubic polynomial of the durations, moves from pE by at most
//   h sum|dP_k| + (N h)^2 / 2 max|d2 pE / dt_k dt_m|
// (Taylor's formula with the second-order remainder). Every second
// derivative is a_m + j_m S for the acceleration a_m at the end of a segment
// and a time S within the move: at most Amax + Jmax Tmax with
// Amax = |a0| + sum |j_k| (|t_k| + h) and Tmax = sum (|t_k| + h). A margin of
// 1e-9 of every magnitude of the evaluation covers the rounding of miss, of
// the bound and of the table's own evaluation. Much tighter than
// EndMissesTargetEverywhere where the durations are long and the jerks large
// (the end barely moves in the box while the whole move's reach is large).
template <int NSEG>
bool EndMissesTargetNearEntry(const double* t, const double* j, double a0, double v0, double p0, double p1, double miss,
                              const double* dP, int stride) {
    constexpr double h = 1.1e-3;
    double T = 0.0, J = 0.0, Amax = std::fabs(a0), slope = 0.0;
    for (int k = 0; k < NSEG; ++k) {
        if (!(std::fabs(t[k]) < 1e100)) return false;
        T += std::fabs(t[k]) + h;
        J = std::fabs(j[k]) > J ? std::fabs(j[k]) : J;
        Amax += std::fabs(j[k]) * (std::fabs(t[k]) + h);
        slope += std::fabs(dP[stride * k]);
    }
    const double curve = Amax + J * T;
    const double move = h * slope + 0.5 * (NSEG * h) * (NSEG * h) * curve;
    const double Vmax = std::fabs(v0) + Amax * T;
    const double magnitude = std::fabs(p0) + std::fabs(p1) + (Vmax + curve * T) * (T + NSEG * h);
    const double margin = 1e-5 + 1e-9 * magnitude;
    return std::isfinite(move) && std::isfinite(magnitude) && std::fabs(miss) > move + margin;
}

// The candidate procedure: for each candidate value of the free duration (in
// the given order), complete(value, t) computes every duration with the rule
// (false rejects), the durations are refined on residual(t, F, M) (the case's
// residual and Jacobian; its last row is the end position's, pE - p1,
// unscaled), the rule is applied again in
// ruleOrder, and the candidate's total time and end-position error are kept.
// The shortest candidate within 1e-5 of p1 is written to the table; when the
// chosen candidate was rejected both sizes become {0, 0} and nothing else is
// written.
//
// A candidate that cannot end within 1e-5 of p1 (EndMissesTargetEverywhere or
// EndMissesTargetNearEntry at a finite entry residual) only matters when it
// is the one chosen after all (no candidate reaches p1 and it comes first):
// it is refined only then.
template <int NSEG, int NCAND, typename Complete, typename Residual>
void SolveCandidates(const double (&candidates)[NCAND], Complete&& complete, const int (&ruleOrder)[NSEG],
                     Residual&& residual, const double (&jerks)[NSEG], double a0, double v0, double p0, double p1,
                     double* table, int tableSize[2], double endState[4], int endSize[2]) {
    const double inf = std::numeric_limits<double>::infinity();
    double tlist[NCAND][NSEG], total[NCAND], err[NCAND];
    for (int k = 0; k < NCAND; ++k) {
        for (int i = 0; i < NSEG; ++i) tlist[k][i] = inf;
        total[k] = inf;
        err[k] = inf;
    }
    // The refinement, then the rule again in ruleOrder: false rejects.
    auto refine = [&](double* t, const double* F0 = nullptr, const double* M0 = nullptr) {
        RefineDurationsWith<NSEG>(t, residual, F0, M0);
        for (int i = 0; i < NSEG; ++i)
            if (!DurationRule(t[ruleOrder[i]])) return false;
        return true;
    };
    double deferred[NCAND][NSEG];
    bool isDeferred[NCAND] = {};
    int order[NCAND];
    StableAscendingOrder(candidates, NCAND, order);
    for (int k = 0; k < NCAND; ++k) {
        // A value equal to the one before it (the real part of a complex
        // pair, both given) completes and refines to the same durations.
        if (k > 0 && std::memcmp(&candidates[order[k]], &candidates[order[k - 1]], sizeof(double)) == 0) {
            for (int i = 0; i < NSEG; ++i) tlist[k][i] = tlist[k - 1][i];
            total[k] = total[k - 1];
            err[k] = err[k - 1];
            isDeferred[k] = isDeferred[k - 1];
            if (isDeferred[k])
                for (int i = 0; i < NSEG; ++i) deferred[k][i] = deferred[k - 1][i];
            continue;
        }
        double t[NSEG];
        if (!complete(candidates[order[k]], t)) continue;
        // The entry point's residual serves the tests and the refinement's
        // first pass. Its Jacobian is needed by the second test and the
        // refinement only: a candidate the first test defers goes without.
        double F[NSEG], M[NSEG * NSEG];
        ResidualState<Residual> state;
        ResidualValue(residual, static_cast<const double*>(t), F, M, state);
        const bool finite = MaxAbsSkipNaNFixed<NSEG>(F) < inf;
        bool defer = finite && EndMissesTargetEverywhere<NSEG>(t, jerks, a0, v0, p0, p1);
        if (!defer) {
            ResidualJacobian(residual, state, M);
            defer = finite && EndMissesTargetNearEntry<NSEG>(t, jerks, a0, v0, p0, p1, F[NSEG - 1], M + NSEG - 1, NSEG);
        }
        if (defer) {
            // Its total would be dropped below (err > 1e-5): left as +Inf.
            for (int i = 0; i < NSEG; ++i) deferred[k][i] = t[i];
            isDeferred[k] = true;
            continue;
        }
        if (!refine(t, F, M)) continue;
        double sum = 0.0;
        for (int i = 0; i < NSEG; ++i) {
            tlist[k][i] = t[i];
            sum += t[i];
        }
        total[k] = sum;
        err[k] = std::fabs(FillCaseTable(NSEG, t, jerks, a0, v0, p0, nullptr, nullptr) - p1);
    }
    for (int k = 0; k < NCAND; ++k)
        if (err[k] > 1e-5) total[k] = inf;
    const int c = FirstInAscendingOrder(total, NCAND);
    if (isDeferred[c] && refine(deferred[c]))
        for (int i = 0; i < NSEG; ++i) tlist[c][i] = deferred[c][i];
    if (std::isinf(tlist[c][0])) {
        tableSize[0] = tableSize[1] = 0;
        endSize[0] = endSize[1] = 0;
        return;
    }
    FillCaseTable(NSEG, tlist[c], jerks, a0, v0, p0, table, endState);
    tableSize[0] = NSEG;
    tableSize[1] = 5;
    endSize[0] = 4;
    endSize[1] = 1;
}

}  // namespace scurve_case
