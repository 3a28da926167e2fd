/*
 * Measures how fast each path segment's quintic polynomials move, turns that into speed,
 * acceleration and jerk ceilings for the line parameter, and picks the sections worth planning
 * separately. Segment columns are first reduced to per-axis peak velocity, acceleration and jerk
 * plus a combined speed, all held in SectionBounds. Those peaks are then divided into the request
 * and user limits to give one set of ceilings per section. The last stage takes a list of section
 * speeds with their boundary positions, builds a tree of slow stretches, and returns the sections
 * that save the most travel time. Axis and section numbers passed in or returned are 1-based,
 * while storage is 0-based.
 */
#include "planning/scurve/sectionbounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/scurve/nanmin.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Index of the value of largest magnitude, scanning left to right, moving
// only on a strictly greater magnitude, passing over NaN.
int LargestMagnitude(const double* v, int n) {
    int best = -1;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(v[i])) continue;
        if (best < 0 || std::fabs(v[i]) > std::fabs(v[best])) best = i;
    }
    // With nothing but NaN the answer is 0, so callers can index with it directly and the NaN
    // reaches their result.
    return best < 0 ? 0 : best;
}


}  // namespace

// Coefficients run from the highest power down, six per axis; the sixth is the constant term,
// which no derivative needs. Results keep their sign, since the entry of largest magnitude is
// stored as it is. Velocity is sampled at 30 points, while acceleration and jerk are evaluated at
// the ends and at the turning points found from their derivatives.
void GetMaxMovementParameterFromOutLinePar_fast(const double* coeffs, int K, double x, double* VelF, double* AccF,
                                                double* JertF) {
    double s[30];
    s[0] = 0.0;
    for (int k = 1; k < 29; ++k) s[k] = k * (x / 29.0);
    // Set directly rather than as 29 * (x / 29), which could round to slightly off the segment
    // end.
    s[29] = x;
    for (int i = 0; i < K; ++i) {
        const double* c = coeffs + 6 * i;
        const double c1 = c[0], c2 = c[1], c3 = c[2], c4 = c[3], c5 = c[4];
        auto acc = [&](double t) { return ((20 * c1 * t + 12 * c2) * t + 6 * c3) * t + 2 * c4; };
        // Slots for interior turning points start at 0, so an unfilled one can't beat any nonzero
        // end value.
        double VM[32], AM[4] = {2 * c4, acc(x), 0, 0}, JM[3] = {6 * c3, (60 * c1 * x + 24 * c2) * x + 6 * c3, 0};
        VM[0] = c5;
        VM[1] = (((5 * c1 * x + 4 * c2) * x + 3 * c3) * x + 2 * c4) * x + c5;
        for (int k = 0; k < 30; ++k) {
            double v = 5 * c1;
            // Horner's scheme for 5*c1*t^4 + 4*c2*t^3 + 3*c3*t^2 + 2*c4*t + c5.
            for (double q : {4 * c2, 3 * c3, 2 * c4, c5}) v = s[k] * v + q;
            VM[2 + k] = v;
        }
        // Jerk is A*t^2 + B*t + C, and acceleration turns where it is zero. Roots outside [0, x]
        // are ignored because the polynomial isn't used there.
        const double A = 60 * c1, B = 24 * c2, C = 6 * c3;
        const double disc = B * B - 4 * A * C;
        if (disc >= 0) {
            const double sq = std::sqrt(disc);
            const double r1 = -(sq + B) / (2 * A), r2 = -(B - sq) / (2 * A);
            if (r1 >= 0 && r1 <= x) AM[2] = acc(r1);
            if (r2 >= 0 && r2 <= x) AM[3] = acc(r2);
        }
        // Jerk turns where 120*c1*t + 24*c2 = 0, so t = -c2 / (5*c1); c1 = 1, c2 = -5 gives t = 1.
        // With c1 = 0 the quotient is infinite or NaN and fails the range test, which suits a
        // straight-line jerk whose extremes lie at the ends.
        const double ts = c2 / (-5 * c1);
        if (0 < ts && ts < x) JM[2] = 60 * c1 * ts * ts + 24 * c2 * ts + 6 * c3;
        VelF[i] = VM[LargestMagnitude(VM, 32)];
        AccF[i] = AM[LargestMagnitude(AM, 4)];
        JertF[i] = JM[LargestMagnitude(JM, 3)];
    }
}

// Fills the per-axis peaks, one column of nDem values per segment, and the peak combined speed of
// the axes listed in idx. Segments of zero duration have no motion of their own to measure, so
// their peaks are borrowed from a neighbour afterwards.
void GetUniqMovementParameterFromOutLinePar(MatView o, DimIndexList idx, SectionBounds* out) {
    if (o.rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.rows, "OutLinePar");
    const int nDem = OutLineDims(o.rows), nSeg = o.cols;
    out->nDem = nDem;
    out->nSeg = nSeg;
    out->vel.assign(static_cast<size_t>(nDem) * nSeg, 0.0);
    out->acc.assign(static_cast<size_t>(nDem) * nSeg, 0.0);
    out->jert.assign(static_cast<size_t>(nDem) * nSeg, 0.0);
    out->topCombineVel.assign(nSeg, 0.0);
    if (nDem == 0 && nSeg > 0)
        rtAssertionFailed(ZR_RT_HERE);  // no axis to measure: refused like a reshape of nothing
    std::vector<char> zero(nSeg, 0);
    for (int i = 0; i < nSeg; ++i) {
        // Row 0 holds cumulative end times, so durations are differences: 2, 5, 5 gives 2, 3, 0,
        // and the third segment is flagged as empty.
        const double dt = o(0, i) - (i ? o(0, i - 1) : 0.0);
        if (dt == 0.0) zero[i] = 1;
        // Skips the time row; from here each axis occupies six consecutive values of the column.
        const double* col = o.data + static_cast<size_t>(o.rows) * i + 1;
        GetMaxMovementParameterFromOutLinePar_fast(col, nDem, dt, &out->vel[static_cast<size_t>(nDem) * i],
                                                   &out->acc[static_cast<size_t>(nDem) * i],
                                                   &out->jert[static_cast<size_t>(nDem) * i]);
        double best = 0.0;
        for (int s = 0; s < 10; ++s) {
            const double t = s == 9 ? dt : s * (dt / 9.0);
            double sum = 0.0;
            for (int k = 0; k < idx.count; ++k) {
                const int a = idx.index[k];
                if (a < 1 || a > nDem) rtIndexError(ZR_RT_HERE, a, 1, nDem, "ParData");
                const double* c = col + 6 * (a - 1);
                const double v = (((5 * c[0] * t + 4 * c[1]) * t + 3 * c[2]) * t + 2 * c[3]) * t + c[4];
                sum += v * v;
            }
            // The first sample is taken unconditionally, so a NaN there stays in the result,
            // whereas a later NaN fails the comparison and is passed over. Squares are compared
            // and the root is taken once at the end.
            if (s == 0 || sum > best) best = sum;
        }
        out->topCombineVel[i] = std::sqrt(best);
    }
    // A lone empty segment has no neighbour to borrow from and keeps its values at t = 0. Several
    // segments that are all empty are refused below.
    if (nSeg == 1 && o(0, 0) == 0.0) return;
    int g = -1;
    for (int i = 0; i < nSeg && g < 0; ++i)
        if (!zero[i]) g = i;
    if (g < 0) rtAssertionFailed(ZR_RT_HERE);
    auto copyCol = [&](int to, int from) {
        for (std::vector<double>* m : {&out->vel, &out->acc, &out->jert})
            for (int d = 0; d < nDem; ++d)
                (*m)[d + static_cast<size_t>(nDem) * to] = (*m)[d + static_cast<size_t>(nDem) * from];
    };
    // Leading empty segments have no predecessor, so they take the peaks of the first segment with
    // a duration.
    for (int i = 0; i < g; ++i) {
        copyCol(i, g);
        zero[i] = 0;
    }
    // W follows the latest column with valid peaks. Column 0 is never flagged by now, so W is set
    // before any copy reads it.
    int W = 0;
    for (int i = 0; i < nSeg; ++i) {
        if (zero[i]) copyCol(i, W);
        else W = i;
    }
}

// With line speed v, acceleration a and jerk j, the chain rule gives an axis velocity q'v,
// acceleration q''v^2 + q'a and jerk q'''v^3 + 3q''va + q'j. Each term is held against the full
// limit separately, which yields ceilings for v, a, j and the product v*a. The smallest candidate
// over the axes and the combined limits is kept for each section.
void PlanTopLineSpeedOfInterp2(const SectionBounds& b, const RequestLimits& lim, DimIndexList idx,
                               int beCombineVelMeanOutLineLineTimeSpeed, const UserLimitTables* user,
                               TopLineSpeeds* out) {
    const int nDim = b.nDem, nSec = b.nSeg;
    // A shallow working copy: empty tables are redirected to the local vectors below, so the
    // caller's tables stay as they are and the vectors must outlive the section loop.
    UserLimitTables t = user ? *user : UserLimitTables{};
    // Defaults of the empty lists, kept in local storage.
    std::vector<double> dV, dA, dJ, dcV, dcA, dcJ;
    auto combDefault = [&](MatView& m, std::vector<double>& store, double v) {
        // Only the column count is tested, so a table with columns but no rows is not replaced and
        // is rejected by the row check further down.
        if (m.cols > 0) return;
        store.assign(nSec, v);
        m = MatView{store.data(), 1, nSec};
    };
    combDefault(t.combV, dcV, lim.combV);
    combDefault(t.combA, dcA, lim.combA);
    combDefault(t.combJ, dcJ, lim.combJ);
    auto axisDefault = [&](MatView& m, std::vector<double>& store, const double* v) {
        if (m.rows > 0 && m.cols > 0) return;
        store.assign(static_cast<size_t>(lim.nAxis) * nSec, 0.0);
        for (int i = 0; i < nSec; ++i)
            for (int k = 0; k < lim.nAxis; ++k) store[k + static_cast<size_t>(lim.nAxis) * i] = v[k];
        m = MatView{store.data(), lim.nAxis, nSec};
    };
    axisDefault(t.axisV, dV, lim.axisV);
    axisDefault(t.axisA, dA, lim.axisA);
    axisDefault(t.axisJ, dJ, lim.axisJ);
    for (const MatView* m : {&t.axisV, &t.axisA, &t.axisJ})
        if (m->cols != nSec) rtExplicitError(ZR_RT_HERE);
    if (user)
        for (const MatView* m : {&t.combV, &t.combA, &t.combJ})
            if (m->cols != nSec) rtExplicitError(ZR_RT_HERE);
    // The section loop reads the first nDim entries of both the request limits and the tables, so
    // both must cover every measured axis.
    if (lim.nAxis < nDim) rtIndexError(ZR_RT_HERE, nDim, 1, lim.nAxis, "AxisMaxVs");
    for (const MatView* m : {&t.axisV, &t.axisA, &t.axisJ})
        if (m->rows < nDim) rtIndexError(ZR_RT_HERE, nDim, 1, m->rows, "UserDefineAxisMaxVsList");
    for (const MatView* m : {&t.combV, &t.combA, &t.combJ})
        if (m->rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, m->rows, "UserDefineLineMaxCombineVOrLineList");
    for (int k = 0; k < idx.count; ++k)
        if (idx.index[k] < 1 || idx.index[k] > nDim) rtIndexError(ZR_RT_HERE, idx.index[k], 1, nDim, "VelList");
    out->vel.assign(nSec, 0.0);
    out->acc.assign(nSec, 0.0);
    out->jert.assign(nSec, 0.0);
    out->velTimesAcc.assign(nSec, 0.0);
    std::vector<double> lv(nDim), la(nDim), lj(nDim), lm(nDim);
    const double third = 1.0 / 3.0;
    for (int i = 0; i < nSec; ++i) {
        const double* cv = &b.vel[static_cast<size_t>(nDim) * i];
        const double* ca = &b.acc[static_cast<size_t>(nDim) * i];
        const double* cj = &b.jert[static_cast<size_t>(nDim) * i];
        for (int k = 0; k < nDim; ++k) {
            const double Vk = MinSkipNaN({lim.axisV[k], t.axisV(k, i)});
            const double Ak = MinSkipNaN({lim.axisA[k], t.axisA(k, i)});
            const double Jk = MinSkipNaN({lim.axisJ[k], t.axisJ(k, i)});
            // Peaks are signed, hence the absolute values. With a limit of 8 and q'' = 2 the speed
            // bound is sqrt(8 / 2) = 2, and indeed 2 * 2^2 = 8. A zero peak under a positive limit
            // gives infinity, which restricts nothing.
            lv[k] = MinSkipNaN({std::fabs(Vk / cv[k]), std::sqrt(std::fabs(Ak / ca[k])),
                                std::pow(std::fabs(Jk / cj[k]), third)});
            la[k] = std::fabs(Ak / cv[k]);
            lj[k] = std::fabs(Jk / cv[k]);
            // Bound on v*a from the mixed jerk term 3q''va.
            lm[k] = Jk / std::fabs(ca[k]) / 3.0;
        }
        double nV = 0, nA = 0, nJ = 0;
        for (int k = 0; k < idx.count; ++k) {
            const int a = idx.index[k] - 1;
            // Combines per-axis peaks that may occur at different times: peaks of 3 and 4 give 5
            // even if one axis rests while the other is fastest.
            nV += cv[a] * cv[a];
            nA += ca[a] * ca[a];
            nJ += cj[a] * cj[a];
        }
        nV = std::sqrt(nV);
        nA = std::sqrt(nA);
        nJ = std::sqrt(nJ);
        const double CV = MinSkipNaN({t.combV(0, i), lim.combV});
        const double CA = MinSkipNaN({t.combA(0, i), lim.combA});
        const double CJ = MinSkipNaN({t.combJ(0, i), lim.combJ});
        // With the flag set, the line speed itself is the combined speed, so its limit applies
        // unscaled. Otherwise the limit, widened by one percent, is divided by the sampled
        // combined speed per unit of line speed.
        const double candV = beCombineVelMeanOutLineLineTimeSpeed ? CV : CV * 1.01 / b.topCombineVel[i];
        const double qa = CA / nA;
        if (qa < 0) rtDomainError(ZR_RT_HERE, "sqrt");
        const double candA = std::sqrt(qa);
        const double qj = CJ / nJ;
        // Must come before pow, which returns NaN for a negative base with a fractional exponent.
        if (qj < 0) rtPowerDomainError(ZR_RT_HERE);
        const double candJ = std::pow(qj, third);
        double v = MinSkipNaN({MinSkipNaN(lv.data(), nDim), candV, candA, candJ});
        if (!beCombineVelMeanOutLineLineTimeSpeed && nV * v > CV) v = MinSkipNaN({CV, v});
        out->vel[i] = v;
        out->acc[i] = MinSkipNaN({MinSkipNaN(la.data(), nDim), CA / nV});
        out->jert[i] = MinSkipNaN({MinSkipNaN(lj.data(), nDim), CJ / nV});
        out->velTimesAcc[i] = MinSkipNaN({MinSkipNaN(lm.data(), nDim), CJ / 3.0 / nA});
    }
}

namespace {

// One node of the tree of speed valleys: its representative slowest section,
// its best savings by number of chosen sections, and for each count the
// number taken from the left child.
struct ValleyNode {
    int minIndex = 0;
    // Entry c is the best saving with c + 1 sections chosen; the node's own section is always one
    // of them, because its children's savings are measured against its speed.
    std::vector<double> score;
    std::vector<int> splitA;
    // Indices into the shared node vector rather than pointers, since that vector reallocates
    // while it grows.
    int left = -1, right = -1;
};

// Builds the tree of the root (1, nPos) and returns the root's id (-1: empty).
int BuildValleyTree(const std::vector<double>& v, const std::vector<double>& pos, double baseV, double velStep,
                    std::vector<ValleyNode>* nodes) {
    const int nSec = static_cast<int>(v.size());
    // A recursion unrolled onto an explicit stack. Phase 0 opens the node and pushes the left
    // child, phase 1 stores that child's id and pushes the right one, phase 2 merges both.
    // Sections s up to but excluding e are covered, and last is the parent's speed.
    struct Frame {
        int s, e;
        double last;
        int phase;
        int node;
        double minVel;
    };
    std::vector<Frame> stack;
    stack.push_back({1, static_cast<int>(pos.size()), baseV, 0, -1, 0});
    // Carries the id of the most recently finished subtree to the parent frame, so it has to be
    // read before the next child runs.
    int result = -1;
    while (!stack.empty()) {
        Frame f = stack.back();
        if (f.phase == 0) {
            if (f.e - f.s <= 0) {
                result = -1;
                stack.pop_back();
                continue;
            }
            if (f.e - 1 > nSec) rtIndexError(ZR_RT_HERE, f.e - 1, 1, nSec, "secLineCombineMaxVel");
            double minVel = std::numeric_limits<double>::quiet_NaN();
            for (int i = f.s; i < f.e; ++i)
                if (!std::isnan(v[i - 1]) && (std::isnan(minVel) || v[i - 1] < minVel)) minVel = v[i - 1];
            std::vector<int> eq;
            for (int i = f.s; i < f.e; ++i)
                if (v[i - 1] == minVel) eq.push_back(i);
            int minIndex = f.s;
            // Among equal minima the middle one is taken, the lower middle for an even count:
            // third of five, second of four.
            if (!eq.empty()) minIndex = eq.size() >= 2 ? eq[static_cast<int>(std::floor(eq.size() / 2.0 + 0.5)) - 1] : eq[0];
            const double len = pos[f.e - 1] - pos[f.s - 1];
            // Time gained by covering this stretch at its own minimum instead of the parent's
            // speed: length 10 at 5 rather than 2 saves 5 - 2 = 3.
            const double save = len / f.last - len / minVel;
            // Written as a negation so that NaN is refused too, as for a stretch whose speeds are
            // all NaN.
            if (!(save >= 0)) rtExplicitError(ZR_RT_HERE);
            ValleyNode n;
            n.minIndex = minIndex;
            n.score.assign(1, save);  // the node's own saving; completed after the children
            nodes->push_back(std::move(n));
            const int id = static_cast<int>(nodes->size()) - 1;
            int leftEnd = f.s;  // empty unless a faster section is found inside the node
            // Sections within velStep of the minimum are absorbed by this node. For speeds 5, 9,
            // 2, 3, 8 and step 1 the minimum is section 3, the left child covers 1 to 2, the right
            // child covers 5, and section 4 is absorbed. Neither child contains minIndex, so
            // ranges shrink and the walk ends.
            for (int j = minIndex - 1; j >= f.s; --j)
                if (v[j - 1] > minVel + velStep) {
                    leftEnd = j + 1;
                    break;
                }
            stack.back() = {f.s, f.e, f.last, 1, id, minVel};
            stack.push_back({f.s, leftEnd, minVel, 0, -1, 0});
            continue;
        }
        if (f.phase == 1) {
            (*nodes)[f.node].left = result;
            const int minIndex = (*nodes)[f.node].minIndex;
            int rightStart = f.e;
            for (int j = minIndex + 1; j < f.e; ++j)
                if (v[j - 1] > f.minVel + velStep) {
                    rightStart = j;
                    break;
                }
            stack.back().phase = 2;
            stack.push_back({rightStart, f.e, f.minVel, 0, -1, 0});
            continue;
        }
        // Both children done: max-plus combination of their savings.
        ValleyNode& n = (*nodes)[f.node];
        n.right = result;
        static const std::vector<double> none;
        const std::vector<double>& L = n.left >= 0 ? (*nodes)[n.left].score : none;
        const std::vector<double>& R = n.right >= 0 ? (*nodes)[n.right].score : none;
        const int nL = static_cast<int>(L.size()), nR = static_cast<int>(R.size());
        // One for the node itself plus all its children can offer, capped at 200 chosen sections.
        const int P = std::min(nL + nR + 1, 200);
        const double save = n.score[0];
        n.score.assign(P, 0.0);
        n.splitA.assign(P, -1);
        n.score[0] = save;
        // Entry c shares c picks between the children. With a saving of 1, L = {3, 4} and R = {2},
        // the scores become 1, 4, 6, 7; the entry 6 takes one pick from each side. On a tie the
        // smaller left share stays.
        for (int c = 0; c < P; ++c) {
            double best = -kInf, lastVal = 0;
            int bestA = -1;
            for (int a = std::max(c - nR, 0); a <= std::min(nL, c); ++a) {
                const int bb = c - a;
                const double val = (a ? L[a - 1] : 0.0) + (bb ? R[bb - 1] : 0.0);
                lastVal = val;
                if (bestA < 0 || val > best) {
                    best = val;
                    bestA = a;
                }
            }
            if (std::isinf(lastVal)) break;
            n.score[c] = save + best;
            n.splitA[c] = bestA;
        }
        result = f.node;
        stack.pop_back();
    }
    return result;
}

}  // namespace

// Returns the chosen section numbers in ascending order. PosList holds section boundaries, so it
// has one more entry than there are sections.
std::vector<double> ReduceSCurvePlainingPoints(const std::vector<double>& v, const std::vector<double>& PosList,
                                               double* estimatedTime) {
    if (v.empty()) rtEmptyMinMaxError(ZR_RT_HERE);
    double mn = std::numeric_limits<double>::quiet_NaN(), mx = mn;
    for (double x : v) {
        if (std::isnan(x)) continue;
        if (std::isnan(mn) || x < mn) mn = x;
        if (std::isnan(mx) || x > mx) mx = x;
    }
    // A reference slower than every section, so that the root's saving is positive for positive
    // speeds.
    const double baseV = 0.9 * mn;
    double best = -kInf, bestStep = 0;
    std::vector<ValleyNode> nodes;
    // Tries eleven thresholds from mx down to mx / 1024. Coarse ones absorb nearly everything into
    // one node, fine ones split more; on equal savings the coarser is kept.
    for (int k = 0; k <= 10; ++k) {
        const double step = mx / std::pow(2.0, k);
        nodes.clear();
        const int root = BuildValleyTree(v, PosList, baseV, step, &nodes);
        if (root < 0) rtIndexError(ZR_RT_HERE, 0, 1, 0, "nSelectPointCount2ScoreList");
        const double s = nodes[root].score.back();
        if (s > best) {
            best = s;
            bestStep = step;
        }
    }
    nodes.clear();
    // The node vector now holds the last trial, so the tree of the winning step has to be built
    // again.
    const int root = BuildValleyTree(v, PosList, baseV, bestStep, &nodes);
    const int n = std::min(static_cast<int>(nodes[root].score.size()), 200);
    const double Ttotal = (PosList.back() - PosList.front()) / baseV;
    // Savings telescope, leaving each stretch at the speed of the deepest chosen node covering it.
    // Two sections of length 10 with speeds 2 and 10 and step 5 give 5 + 1 = 6.
    if (estimatedTime) *estimatedTime = Ttotal - nodes[root].score[n - 1];
    // Collect the n chosen sections: each node with its children's shares.
    std::vector<double> chosen;
    std::vector<std::pair<int, int>> todo{{root, n}};
    while (!todo.empty()) {
        const auto [id, count] = todo.back();
        todo.pop_back();
        const ValleyNode& nd = nodes[id];
        chosen.push_back(nd.minIndex);
        // Replays the recorded split: of count picks one is this node, a go left and the rest
        // right, so count 3 with a = 1 leaves one for each child.
        const int a = nd.splitA[count - 1];
        if (a < 0) rtAssertionFailed(ZR_RT_HERE);
        const int b = count - 1 - a;
        if (a > 0) todo.push_back({nd.left, a});
        if (b > 0) todo.push_back({nd.right, b});
    }
    // The walk visits nodes in tree order, not in order of position.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}
