/*
 * Drives the smoothing from the raw points to the final section breaks. After the early returns
 * for close or equal points, the first-level sections are found once and their times chained into
 * one path time. Each pass then joins sections, cuts long ones and fits them; the break points of
 * failed sections go into the next pass as stick. Section lists hold 1-based point numbers, and
 * neighbouring rows share their junction point.
 */
#include "planning/points/smoothing.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "planning/core/rterror.h"
#include "planning/points/combine.h"
#include "planning/points/level1joins.h"
#include "planning/points/level1sections.h"
#include "planning/points/outlinefrompos.h"

// Walks the inner break points and, when the piece from b to the next one would count more than
// 2010 points, ends it at the break point before. Row (1, 2011) with break point 1000 becomes (1,
// 1000) and (1000, 2011), both with empty inner lists. Rows within the limit keep their list
// unchanged.
void CutLongLevel2Sections(const CEmxReal& L2, const std::vector<std::vector<double>>& init, CEmxReal& out,
                           std::vector<std::vector<double>>& initOut) {
    std::vector<double> rows;
    initOut.clear();
    // Strict on both sides: a cut point becomes an end of two rows and must leave the inner lists.
    auto between = [](const std::vector<double>& v, double b, double c) {
        std::vector<double> r;
        for (double x : v)
            if (x > b && x < c) r.push_back(x);
        return r;
    };
    for (int i = 0; i < L2.Rows(); ++i) {
        const double s = L2.At(i, 0), e = L2.At(i, 1);
        if (e - s + 1 <= 2010) {
            rows.push_back(s);
            rows.push_back(e);
            initOut.push_back(init[i]);
            continue;
        }
        // The end joins the candidates so that the last stretch is measured as well; between drops
        // it again.
        std::vector<double> inter = init[i];
        inter.push_back(e);
        double b = s;
        for (size_t k = 0; k < inter.size(); ++k) {
            if (inter[k] - b + 1 > 2010) {
                // No break point lies between b and the first candidate, so there is nowhere to
                // cut.
                if (k == 0) rtAssertionFailed(ZR_RT_HERE);
                const double c = inter[k - 1];
                rows.push_back(b);
                rows.push_back(c);
                initOut.push_back(between(inter, b, c));
                b = c;
            }
        }
        rows.push_back(b);
        rows.push_back(e);
        initOut.push_back(between(inter, b, e));
    }
    const int r = static_cast<int>(rows.size() / 2);
    out.Resize(r, 2);
    for (int q = 0; q < r; ++q) out.At(q, 0) = rows[2 * q], out.At(q, 1) = rows[2 * q + 1];
}

namespace {

// The refusal when the path time of the points before (their joined section
// times) is so large that the step to the next point leaves it unchanged.
[[noreturn]] void RefuseCoarseTime(RtLocation where, const std::vector<double>& t, double step) {
    // The swallowed time is already at the back of t, so the last good one is second from the end,
    // and its 1-based point number is size - 1.
    const double at = t[t.size() - 2];
    rtRefusedErrorF(where,
                    "Point smoothing refused: at point %d the path time %.6g, where doubles lie %.6g apart, cannot "
                    "take the step %.6g to the next point (coordinates of too large a magnitude beside small steps).",
                    static_cast<int>(t.size()) - 1, at, std::nextafter(at, HUGE_VAL) - at, step);
}

}  // namespace

void SmoothPos6_Recursion_org(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, double fMaxError,
                              int nCombineLevel, CEmxReal& EstPosList, CEmxReal& BreakPosIndexList,
                              int CloserIndex[2]) {
    const int D = PosList->size[0], N = PosList->size[1];
    // Set first, so that the early returns hand back defined values.
    BreakPosIndexList.Resize(0, 0);
    CloserIndex[0] = CloserIndex[1] = -1;
    if (N > 2) {
        // The engine's check over every row (its doubling of one point never applies here).
        CEmxReal copy;
        copy.Assign(D, N, PosList->data);
        std::vector<int> rows(D);
        for (int r = 0; r < D; ++r) rows[r] = r + 1;
        CheckCloserPoint(copy.Get(), DimIndexList{rows.data(), D}, CloserIndex);
        if (CloserIndex[0] != -1) {
            EstPosList.Resize(0, 0);
            return;
        }
    }
    if (N == 2) {
        bool same = true;
        for (int r = 0; r < D; ++r) same = same && PosList->data[r] == PosList->data[D + r];
        if (same) {
            EstPosList.Assign(D, N, PosList->data);
            return;
        }
    }
    const double MaxErr2 = fMaxError * fMaxError;
    CEmxReal L1;
    std::vector<DivInfoData> info;
    GetLevel1BreakPointSectionIndexList(SD, PosList, MaxErr2, true, L1, info);
    const int K = L1.Rows();
    std::vector<double> t(info[0].secTList.Data(), info[0].secTList.Data() + info[0].secTList.Numel());
    for (int k = 1; k < K; ++k) {
        const double base = t.back();
        // Starts at 1 because entry 0 is the junction already stored: times {0, 1, 2} and {0, 1.5}
        // chain to {0, 1, 2, 3.5}.
        for (int j = 1; j < info[k].secTList.Numel(); ++j) {
            t.push_back(base + info[k].secTList[j]);
            // A step that the path time so far swallows: later fits would
            // see several points at one time.
            const double step = info[k].secTList[j] - info[k].secTList[j - 1];
            if (step > 0.0 && !(t.back() > t[t.size() - 2])) RefuseCoarseTime(ZR_RT_HERE, t, step);
        }
    }
    CEmxReal TList(1, static_cast<int>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) TList[static_cast<int>(i)] = t[i];
    std::vector<double> unmoved, stick;
    for (int k = 0; k < K; ++k) unmoved.push_back(L1.At(k, 0));
    unmoved.push_back(L1.At(K - 1, 1));
    CEmxReal L2cut;
    for (int pass = 1;; ++pass) {
        // No limit is given for the passes; a pass draws no random numbers,
        // so one that fails like the pass before would repeat for ever.
        if (pass > 100) rtExplicitError(ZR_RT_HERE);
        // V starts again from L1 in each pass, since the continuity step may move its break
        // points; moved is read from V afterwards and passed on beside unmoved.
        CEmxReal V = L1, flags, L2;
        std::vector<std::vector<double>> init, initCut, fail;
        Get_BeLevel1BreakPointContinueList(SD, V, PosList, TList.Get(), MaxErr2, stick, flags);
        Get_Combine_DivMaxPolyLine_Index(flags, V, L2, init);
        CutLongLevel2Sections(L2, init, L2cut, initCut);
        // Each inner break point must lie within its row, and the cut list must still end at the
        // same last point.
        for (int i = 0; i < L2cut.Rows(); ++i)
            for (double v : initCut[i])
                if (v < L2cut.At(i, 0) || v > L2cut.At(i, 1)) rtAssertionFailed(ZR_RT_HERE);
        if (L2cut.At(L2cut.Rows() - 1, 1) != L2.At(L2.Rows() - 1, 1)) rtAssertionFailed(ZR_RT_HERE);
        std::vector<double> moved;
        for (int k = 0; k < K; ++k) moved.push_back(V.At(k, 0));
        moved.push_back(V.At(K - 1, 1));
        Combine_Poly_SectinLine(SD, L2cut, initCut, PosList, TList.Get(), MaxErr2, nCombineLevel, unmoved, moved,
                                EstPosList, fail);
        std::vector<double> next;
        for (const auto& row : fail) next.insert(next.end(), row.begin(), row.end());
        if (next.empty()) break;
        // The passes differ in stick alone, so the same failures twice mean no progress. The first
        // pass cannot end here: stick is still empty and next is not.
        if (next == stick) rtExplicitError(ZR_RT_HERE);
        stick = std::move(next);
    }
    const int M = L2cut.Rows();
    if (EstPosList.Cols() != L2cut.At(M - 1, 1) || EstPosList.Cols() != N) rtAssertionFailed(ZR_RT_HERE);
    // A single section gives 1 x 0, distinct from the 0 x 0 of the early returns.
    BreakPosIndexList.Resize(1, M - 1);
    for (int q = 0; q + 1 < M; ++q) BreakPosIndexList[q] = L2cut.At(q, 1);
}
