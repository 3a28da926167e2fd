/*
 * Decides break by break whether two neighbouring sections can be fitted as one, then merges the
 * runs that can. The first pass fits a window of points around the break as a whole and, for a
 * movable break, also as two halves; the smallest errors pick the shift. It rewrites the section
 * list in place, so the next break already sees its section's shifted start. The second pass pairs
 * flags and sections by position and therefore needs that same list.
 */
#include "planning/points/level1joins.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/points/fiterror.h"

namespace {

// Method-A error of the points a … b (1-based) fitted as one record.
double FitError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, const emxArray_real_T* TList,
                int a, int b, const CEmxReal* marks, bool relativeTimes) {
    const int D = PosList->size[0], n = b - a + 1;
    CEmxReal pos, t(1, n);
    pos.Assign(D, n, PosList->data + static_cast<size_t>(D) * (a - 1));
    // Joint fits count time from point a, so their record starts at 0; the half fits keep the
    // times of TList.
    for (int i = 0; i < n; ++i) t[i] = TList->data[a - 1 + i] - (relativeTimes ? TList->data[a - 1] : 0.0);
    ConstructMData rec;
    SmoothPos_CraeteNewPointDataStruct(SD, pos.Get(), marks ? marks->Get() : nullptr, t.Get(), rec);
    FitErrorResult r;
    GetConstructMDataMaxError(rec, FitErrorMethod::ChordSamples, 0.01, pos.Get(), r);
    return r.maxError;
}

}  // namespace

void Get_BeLevel1BreakPointContinueList(ArcInterSpaceFrom3PointStackData* SD, CEmxReal& L1,
                                        const emxArray_real_T* PosList, const emxArray_real_T* TList, double MaxErr2,
                                        const std::vector<double>& stick, CEmxReal& flags) {
    const int nSec = L1.Rows(), N = PosList->size[1];
    if (emxNumel(TList) < N) rtIndexError(ZR_RT_HERE, N, 1, emxNumel(TList), "TList");
    flags.Resize(1, nSec > 0 ? nSec - 1 : 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k + 1 < nSec; ++k) {
        const double s1 = L1.At(k, 0), e1 = L1.At(k, 1), s2 = L1.At(k + 1, 0), e2 = L1.At(k + 1, 1);
        // The window reaches a quarter of the longer section, at least 12 points, to either side:
        // sections 1 to 100 and 100 to 140 give max(25, 10.25, 12) = 25, so points 75 to 125.
        const double h = std::floor(std::max({(e1 - s1 + 1) / 4, (e2 - s2 + 1) / 4, 12.0}));
        const bool movable = std::find(stick.begin(), stick.end(), e1) != stick.end();
        double bestJoint = inf, bestSplit = inf;
        int shiftJoint = 0, shiftSplit = 0;
        for (int sh = movable ? -5 : 0; sh <= (movable ? 5 : 0); ++sh) {
            const double t = e1 + sh, v = s2 + sh;
            // A shift that would leave either section with a single point is skipped; if none
            // remains, both errors stay infinite and the break stays put.
            if (s1 >= t || v >= e2) continue;
            if (t != v) rtAssertionFailed(ZR_RT_HERE);
            const double A = std::max(t - h, s1), w = std::min(t + h, e2);
            if (A != std::floor(A) || w != std::floor(w)) rtAssertionFailed(ZR_RT_HERE);
            if (A < 1 || w > N) rtIndexError(ZR_RT_HERE, static_cast<int>(A < 1 ? A : w), 1, N, "PosList");
            CEmxReal marks(1, static_cast<int>(w - A + 1));
            marks[static_cast<int>(t - A)] = 1;
            const double ej = FitError(SD, PosList, TList, static_cast<int>(A), static_cast<int>(w), &marks, true);
            // The strict comparison keeps the lowest shift on a tie and never takes a NaN error.
            if (bestJoint > ej) bestJoint = ej, shiftJoint = sh;
            if (!movable) continue;  // with one shift the split fits decide nothing
            const double ea = FitError(SD, PosList, TList, static_cast<int>(A), static_cast<int>(t), nullptr, false);
            const double eb = FitError(SD, PosList, TList, static_cast<int>(v), static_cast<int>(w), nullptr, false);
            // The worse half counts; a NaN half leaves the decision to the other.
            const double u = std::isnan(ea) ? eb : std::isnan(eb) ? ea : std::max(ea, eb);
            if (bestSplit > u) bestSplit = u, shiftSplit = sh;
        }
        const bool cont = bestJoint <= MaxErr2 / 1.2;
        flags[k] = cont ? 1 : 0;
        const int shift = cont ? shiftJoint : shiftSplit;
        L1.At(k, 1) += shift;
        L1.At(k + 1, 0) += shift;
    }
}

// K walks the sections and c holds the first one of the open run; the extra pass K = m + 1 closes
// the last run. Sections 1-4, 4-9, 9-12 with flags {1, 0} give the rows (1, 9) and (9, 12) and the
// inner breaks {4} and {}.
void Get_Combine_DivMaxPolyLine_Index(const CEmxReal& flags, const CEmxReal& L1, CEmxReal& L2,
                                      std::vector<std::vector<double>>& init) {
    const int m = flags.Numel();
    if (L1.Rows() < m + 1) rtIndexError(ZR_RT_HERE, m + 1, 1, L1.Rows(), "Level1BreakPointSectionIndexList");
    std::vector<double> rows, cur;
    init.clear();
    int c = 1;
    for (int K = 1; K <= m + 1; ++K) {
        if (K <= m && std::isnan(flags[K - 1])) rtNaNToLogicalError(ZR_RT_HERE);
        if (K > m || flags[K - 1] == 0) {
            rows.push_back(L1.At(c - 1, 0));
            rows.push_back(L1.At(K - 1, 1));
            init.push_back(cur);
            cur.clear();
            if (K > m) break;
            c = K + 1;
        } else {
            cur.push_back(L1.At(K - 1, 1));
        }
    }
    const int r = static_cast<int>(rows.size() / 2);
    L2.Resize(r, 2);
    for (int q = 0; q < r; ++q) L2.At(q, 0) = rows[2 * q], L2.At(q, 1) = rows[2 * q + 1];
}
