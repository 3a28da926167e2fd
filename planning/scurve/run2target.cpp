#include "planning/scurve/run2target.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/core/smalllinalgfixed.h"
#include "planning/scurve/casecommon.h"
#include "planning/scurve/casesolvers.h"
#include "planning/scurve/cubicrange.h"
#include "planning/scurve/resttorest.h"
#include "planning/scurve/segtable.h"
#include "planning/scurve/velocityphases.h"

namespace {

constexpr int kSlots = 22;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Appends the rows of an n x 5 segment matrix to PData (row after row),
// adding offset to c0.
void AppendMatrixRows(const double* m, int n, double offset, double* PData, int* count) {
    for (int i = 0; i < n; ++i) {
        if (*count >= kPDataRows) rtIndexError(ZR_RT_HERE, *count + 1, 1, kPDataRows, "PData");
        double* row = PData + 5 * (*count)++;
        SegMatrixRow(m, n, i, row);
        row[4] += offset;
    }
}

// Stage 2: a cruise at +V or -V between two velocity-change phases. Returns
// false when no cruise of non-negative time fits, with PData and its count
// untouched.
bool PlanWithCruise(double J, double A, double V, double a0, double v0, double p0, double p1, double v1, double a1,
                    double D, double* PData, int* PDataCount) {
    double P1[15], P2[15], es1[4], es2[4];
    int s1[2], s2[2], e1[2], e2[2];
    double Tc = NAN, dc = NAN, Vc = V;
    for (int k = 0; k < 2; ++k) {
        Vc = k == 0 ? V : -V;
        StartStatusToVel(J, A, D, a0, v0, Vc, P1, s1, es1, e1);
        VelToEndStatus(J, A, D, Vc, a1, v1, P2, s2, es2, e2);
        dc = p1 - (es1[3] + es2[3]) - p0;
        Tc = dc / Vc;
        if (!(Tc < 0)) break;
    }
    if (!(Tc >= 0)) return false;
    // Every non-empty part must have 5 columns to be joined.
    if ((s1[0] * s1[1] != 0 && s1[1] != 5) || (s2[0] * s2[1] != 0 && s2[1] != 5)) rtConcatenationError(ZR_RT_HERE);
    int n = 0;
    AppendMatrixRows(P1, s1[1] == 0 ? 0 : s1[0], p0, PData, &n);
    const double cruise[5] = {Tc, 0.0, 0.0, Vc, es1[3] + p0};
    if (n >= kPDataRows) rtIndexError(ZR_RT_HERE, n + 1, 1, kPDataRows, "PData");
    std::copy(cruise, cruise + 5, PData + 5 * n++);
    AppendMatrixRows(P2, s2[1] == 0 ? 0 : s2[0], es1[3] + dc + p0, PData, &n);
    *PDataCount = n;
    return true;
}

// Only the first count[k] rows of slot k are written and read: a slot's total
// time sums its rows up to its count (the rows beyond it would add zeros).
// A filled slot's total time and end position are worked out when it is
// stored, where its row count is known when compiling.
struct Candidates {
    double rows[kSlots][kPDataSize];
    int count[kSlots];
    int code[kSlots];
    double time[kSlots];
    double endP[kSlots];
};

// Stores a case solver's segment matrix (n x 5) into slot k. A case solver's
// table has its shape's N rows (or none): that size is converted with the
// loops known when compiling, any other with the general ones.
template <int N>
void StoreSlot(Candidates* c, int k, int code, const double* table, const int size[2]) {
    c->code[k] = code;
    if (size[0] < 1 || size[1] < 1) return;
    if (size[0] > kPDataRows) rtIndexError(ZR_RT_HERE, size[0], 1, kPDataRows, "PAllData");
    double* rows = c->rows[k];
    double t = 0.0;
    if (size[0] == N) {
        for (int i = 0; i < N; ++i)
            for (int col = 0; col < 5; ++col) rows[5 * i + col] = table[i + N * col];
        for (int i = 0; i < N; ++i) t += rows[5 * i];
    } else {
        for (int i = 0; i < size[0]; ++i) SegMatrixRow(table, size[0], i, rows + 5 * i);
        for (int i = 0; i < size[0]; ++i) t += rows[5 * i];
    }
    c->count[k] = size[0];
    c->time[k] = t;
    c->endP[k] = SegRowEnd(rows + 5 * (size[0] - 1)).p;
}

void FillCandidates(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double D, double a0, double v0, double p0,
                    double p1, double v1, double a1, Candidates* c) {
    for (int k = 0; k < kSlots; ++k) {
        c->count[k] = 0;
        c->code[k] = 0;
    }
    const double jerkPairs[4][2] = {{-J, -J}, {J, -J}, {-J, J}, {J, J}};
    double table[25], end[4];
    int size[2], endSize[2];
    int slot = 0;
    // About half of the cases fail on a duration that does not depend on the
    // free one. Once the root table is drawn, such a case's solver would do
    // nothing but return empty sizes: its slot stays empty without the call.
    auto noSolution = [&](bool fixedDurationsPass) { return !fixedDurationsPass && SD->pd->rootTableFilled != 0; };
    for (int half = 0; half < 2; ++half) {
        const double A1 = half == 0 ? -D : A, A2 = half == 0 ? A : -D;
        for (const auto& jp : jerkPairs) {
            if (noSolution(S101FixedDurationsPass(jp[0], jp[1], a0, A1, A2, a1))) {
                c->code[slot++] = 101;
                continue;
            }
            Run_2_Target_Pos3_S101(SD, jp[0], jp[1], a0, v0, p0, A1, A2, p1, a1, v1, table, size, end, endSize);
            StoreSlot<5>(c, slot++, 101, table, size);
        }
    }
    for (int half = 0; half < 2; ++half) {
        const double A1 = half == 0 ? -D : A;
        for (const auto& jp : jerkPairs) {
            if (noSolution(S100FixedDurationsPass(jp[0], a0, A1))) {
                c->code[slot++] = 100;
                continue;
            }
            Run_2_Target_Pos3_S100(SD, jp[0], jp[1], a0, v0, p0, A1, p1, a1, v1, table, size, end, endSize);
            StoreSlot<4>(c, slot++, 100, table, size);
        }
    }
    const double s001[4][2] = {{-D, -J}, {-D, J}, {A, -J}, {A, J}};
    for (const auto& p : s001) {
        if (noSolution(S001FixedDurationsPass(p[1], p[0], a1))) {
            c->code[slot++] = 1;
            continue;
        }
        Run_2_Target_Pos3_S001(SD, p[1], a0, v0, p0, p[0], p1, a1, v1, table, size, end, endSize);
        StoreSlot<4>(c, slot++, 1, table, size);
    }
    for (double J1 : {-J, J}) {
        Run_2_Target_Pos3_S000(SD, J1, a0, v0, p0, p1, a1, v1, table, size, end, endSize);
        StoreSlot<3>(c, slot++, 0, table, size);
    }
}

// std::log(1e-15) from the library at run time (the compiler's own folding
// of a constant could differ from the library in the last bit).
double LogOfTiny() {
    static volatile double tiny = 1e-15;
    static const double value = std::log(tiny);
    return value;
}

// Stage 4: the slot to use (0-based). Most of the 22 slots are empty (no
// solution of their case): the scores are worked out for the filled slots
// only. An empty slot counts as error and time +Inf, and its score, the same
// for every empty slot, is only ever looked at for the acceleration test.
int SelectCandidate(const Candidates& c, double A, double V, double D, double a0, double v0, double p1, bool* replaced) {
    int filled[kSlots], nFilled = 0, firstEmpty = -1;
    int totalRows = 0;
    // Which slots are filled changes from move to move: the lists are kept
    // without a branch on it (every slot is written at the list's end, and
    // the list grows only for a filled one).
    for (int k = 0; k < kSlots; ++k) {
        totalRows += c.count[k];
        const bool isFilled = c.count[k] != 0;
        filled[nFilled] = k;
        nFilled += isFilled;
        firstEmpty = !isFilled && firstEmpty < 0 ? k : firstEmpty;
    }
    if (!(totalRows > 0)) rtAssertionFailed(ZR_RT_HERE);
    double err[kSlots], time[kSlots], score[kSlots];
    for (int k = 0; k < kSlots; ++k) err[k] = time[k] = kInf;
    // The least error and time, not-a-number skipped (+Inf from an empty slot).
    double minErr = firstEmpty >= 0 ? kInf : NAN, minTime = minErr;
    for (int f = 0; f < nFilled; ++f) {
        const int k = filled[f];
        err[k] = std::fabs(c.endP[k] - p1);
        if (err[k] < 1e-8) err[k] = 0.0;
        time[k] = c.time[k];
        if (!std::isnan(err[k]) && (std::isnan(minErr) || err[k] < minErr)) minErr = err[k];
        if (!std::isnan(time[k]) && (std::isnan(minTime) || time[k] < minTime)) minTime = time[k];
    }
    auto errArg = [&](double e) { return e / (minErr + 1e-15) + 1e-15; };
    auto timeArg = [&](double t) { return t / (minTime + 1e-15); };
    // The logarithm of +Inf is +Inf: an empty slot's score needs no call. A
    // slot that reaches the target (error 0) has the error argument 1e-15
    // exactly, and most filled slots do: that logarithm is the library's,
    // worked out once.
    auto logOf = [](double x) { return x == kInf ? kInf : x == 1e-15 ? LogOfTiny() : std::log(x); };
    // Both arguments of every filled slot in one pass over the list (the
    // end of each pass over a list whose length changes from move to move
    // is a jump often mispredicted); the domain tests keep their order.
    double arg1[kSlots], arg2[kSlots];
    bool arg1Negative = false, arg2Negative = false;
    for (int f = 0; f < nFilled; ++f) {
        const int k = filled[f];
        arg1[k] = errArg(err[k]);
        arg2[k] = timeArg(time[k]);
        arg1Negative |= arg1[k] < 0;
        arg2Negative |= arg2[k] < 0;
    }
    if ((firstEmpty >= 0 && errArg(kInf) < 0)) rtDomainError(ZR_RT_HERE, "log");
    if (arg1Negative) rtDomainError(ZR_RT_HERE, "log");
    if ((firstEmpty >= 0 && timeArg(kInf) < 0)) rtDomainError(ZR_RT_HERE, "log");
    if (arg2Negative) rtDomainError(ZR_RT_HERE, "log");
    // An empty slot with a finite score (every filled slot's error or time
    // infinite) fails the acceleration test's check of its rows.
    if (firstEmpty >= 0 && !std::isinf(logOf(errArg(kInf)) + logOf(timeArg(kInf)))) {
        double lo, hi;
        Get3TimesLinesMaxAndMinAcc(c.rows[firstEmpty], 0, &lo, &hi);
    }
    // The scores, and with them the first filled slot in the stable
    // ascending order of the scores (not-a-number last): the smallest score,
    // the first slot of equal ones.
    int chosen = -1;
    for (int f = 0; f < nFilled; ++f) {
        const int k = filled[f];
        score[k] = logOf(arg1[k]) + logOf(arg2[k]);
        if (!std::isinf(score[k]) && LinesAccelerationLeaves(c.rows[k], c.count[k], -1.01 * D, 1.01 * A))
            score[k] += 10000.0;
        const bool before = chosen < 0 || (std::isnan(score[chosen]) ? !std::isnan(score[k]) : score[k] < score[chosen]);
        if (before) chosen = k;
    }
    if (chosen < 0) return -1;
    // A start already beyond the limits: a three-segment result is replaced by
    // the fastest candidate of case 101, 100 or 1 that reaches the target and
    // keeps its velocity on one side of zero.
    if (c.code[chosen] == 0 && (v0 > V || a0 > A)) {
        for (int code : {101, 100, 1}) {
            int f = -1;
            for (int k = 0; k < kSlots; ++k)
                if (c.code[k] == code && !std::isinf(time[k]) && (f < 0 || time[k] < time[f])) f = k;
            if (f < 0) continue;
            if (!(err[f] < 1e-6)) continue;
            double lo, hi;
            Get3TimesLinesMaxAndMinVel(c.rows[f], 5, c.count[f], &lo, &hi);
            if (std::fabs(lo) < 1e-6) lo = 0.0;
            if (std::fabs(hi) < 1e-6) hi = 0.0;
            if (lo * hi >= 0) {
                chosen = f;
                *replaced = true;
                break;
            }
        }
    }
    return chosen;
}

// Whether a correction keeps the limits. The form without the rejection
// refuses one that would hand over a move breaking them: its start
// acceleration would differ from the axis's (a jump in the set-point's second
// difference) or its jerk would exceed J.
bool CorrectionKeepsLimits(const PDataCorrection& k, const double* PData, int count, double J, double A, double D) {
    const double accJump = std::fabs(2.0 * k.k2);
    double maxJerk = 0.0;
    for (int i = 0; i < count; ++i) maxJerk = FirstIfGreater(std::fabs(6.0 * PData[5 * i + 1]), maxJerk);
    return !(accJump > 1e-6 * std::max(A, D) || maxJerk > 1.01 * J);
}

// Whether a corrected table ends on (p1, v1). A tiny move (shorter than the
// case solvers' position tolerance) can leave a table whose total time is so
// short that the correction's 2 x 2 system is singular to working precision:
// its least-squares answer then misses the target.
bool EndsOnTarget(const double* PData, int count, double p1, double v1, double V, bool notANumberMisses) {
    // An infinite cruise is handed on as it is. An entry is infinite or not
    // a number exactly when its exponent bits are all ones: adding one unit
    // of the exponent field then carries into the sign bit. The test runs
    // over the whole table, whose entries beyond the count are the zeros the
    // planner writes first, so that it has neither a branch per entry nor a
    // loop whose length changes from move to move.
    uint64_t carry = 0;
    for (int i = 0; i < kPDataSize; ++i)
        carry |= (std::bit_cast<uint64_t>(PData[i]) & 0x7ff0000000000000ull) + 0x0010000000000000ull;
    if ((carry >> 63) != 0) {
        // A not-a-number entry (from a not-a-number input) is no cruise: for
        // the form with the rejection such a table reaches no target. The
        // form without it (the engine's SGO) hands it on as before: the
        // engine checks the sections it gets and reports a table of
        // non-finite sections in its own words. Without its sign bit, an
        // entry is not a number exactly when it lies above the bits of
        // infinity. Only tables with a non-finite entry come here, so the
        // planned moves do not pay for the search.
        if (notANumberMisses)
            for (int i = 0; i < kPDataSize; ++i)
                if ((std::bit_cast<uint64_t>(PData[i]) & 0x7fffffffffffffffull) > 0x7ff0000000000000ull) return false;
        return true;
    }
    const SegState end = SegRowEnd(PData + 5 * (count - 1));
    return (std::fabs(end.p - p1) <= 1e-8 * std::max(1.0, std::fabs(p1))) &
           (std::fabs(end.v - v1) <= 1e-8 * std::max({1.0, std::fabs(v1), V}));
}

}  // namespace

void Run2TargetPos3_SCurve(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double a0, double v0,
                           double p0, double p1, double v1, double a1, double D, bool jerkRatioRejection,
                           double PData[35], int* PDataCount, Run2TargetDiagnostics* diagnostics) {
    // The table starts as zeros (all bits clear), beyond the count too.
    std::memset(PData, 0, sizeof(double) * kPDataSize);
    // Zero or negative limits would make the case solvers divide by zero; an
    // infinite jerk gives NaN durations, and an infinite A or D a move beyond
    // V wherever the limit is taken as a number. The closed form of a move
    // between rests never reaches such a limit (its acceleration peaks where
    // the jerk ramps meet), so there A = D = infinity stays a plan.
    const bool restToRest =
        std::fabs(a0) < 1e-8 && std::fabs(v0) < 1e-8 && std::fabs(v1) < 1e-8 && std::fabs(a1) < 1e-8 && A == D;
    if (!(J > 0 && J < HUGE_VAL) || !(A > 0) || !(D > 0) || (!restToRest && (A == HUGE_VAL || D == HUGE_VAL)))
        rtExplicitError(ZR_RT_HERE);
    int stage;
    PDataCorrection k;
    if (restToRest) {
        stage = 1;
        RestToRestSCurve(J, A, V, p0, p1, PData, PDataCount);
        CorrectPData(PData, PDataCount, p1, v1, jerkRatioRejection, &k);
    } else if (PlanWithCruise(J, A, V, a0, v0, p0, p1, v1, a1, D, PData, PDataCount)) {
        stage = 2;
        bool infinite = false;
        for (int i = 0; i < kPDataSize; ++i) infinite |= std::isinf(PData[i]);
        if (!infinite) CorrectPData(PData, PDataCount, p1, v1, jerkRatioRejection, &k);
    } else {
        stage = 3;
        // PlanWithCruise writes nothing when it finds no cruise: the table
        // is still the zeros written above.
        static_assert(sizeof(Candidates) < 8192, "the candidates live on the planner's stack");
        Candidates c;
        FillCandidates(SD, J, A, D, a0, v0, p0, p1, v1, a1, &c);
        bool replaced = false;
        const int chosen = SelectCandidate(c, A, V, D, a0, v0, p1, &replaced);
        if (diagnostics != nullptr) {
            diagnostics->caseCode = chosen < 0 ? -1 : c.code[chosen];
            diagnostics->replaced = replaced;
        }
        if (chosen < 0) {
            *PDataCount = 0;
        } else {
            std::copy(c.rows[chosen], c.rows[chosen] + 5 * c.count[chosen], PData);
            *PDataCount = c.count[chosen];
            CorrectPData(PData, PDataCount, p1, v1, jerkRatioRejection, &k);
        }
    }
    if (diagnostics != nullptr) {
        diagnostics->stage = stage;
        diagnostics->correction = k;
    }
    if (*PDataCount > 0 && !EndsOnTarget(PData, *PDataCount, p1, v1, V, jerkRatioRejection)) {
        // A table that does not reach the target is never handed on as a plan.
        if (jerkRatioRejection) {
            *PDataCount = 0;
            return;
        }
        rtExplicitError(ZR_RT_HERE);
    }
    if (!jerkRatioRejection && *PDataCount > 0 && !CorrectionKeepsLimits(k, PData, *PDataCount, J, A, D))
        rtExplicitError(ZR_RT_HERE);
}

void Run2TargetPos3_SCurve_DEqualsA(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double a0,
                                    double v0, double p0, double p1, double v1, double a1, double PData[35],
                                    int* PDataCount) {
    Run2TargetPos3_SCurve(SD, J, A, V, a0, v0, p0, p1, v1, a1, A, false, PData, PDataCount);
}

void Run2TargetPos3_SCurve_ZeroAcc(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double v0,
                                   double p0, double p1, double v1, double PData[35], int* PDataCount) {
    Run2TargetPos3_SCurve(SD, J, A, V, 0.0, v0, p0, p1, v1, 0.0, A, false, PData, PDataCount);
}

void Run2TargetPos3_SCurve_Relative(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double v0,
                                    double p1, double v1, double PData[35], int* PDataCount) {
    Run2TargetPos3_SCurve(SD, J, A, V, 0.0, v0, 0.0, p1, v1, 0.0, A, false, PData, PDataCount);
}

void Run2TargetPos3_SCurve_RestToRest(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V, double p0,
                                      double p1, double D, double PData[35], int* PDataCount) {
    Run2TargetPos3_SCurve(SD, J, A, V, 0.0, 0.0, p0, p1, 0.0, 0.0, D, true, PData, PDataCount);
}
