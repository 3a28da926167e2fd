/*
 * Thins the section breaks of a piecewise polynomial fit and assembles fitted pieces into one
 * point list. Break removal alternates between small and full fits: each break is rated on a
 * window of its neighbours, which fixes the order of removal, and the whole list is then refitted
 * to find how many go together. The assembly tries a section whole before falling back to its
 * pieces, and relies on neighbouring pieces sharing their boundary point. Point numbers are
 * 1-based, the data they index is 0-based and column-major.
 */
#include "planning/points/combine.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "planning/core/rterror.h"
#include "planning/points/sectionfit.h"
#include "planning/solvers/location.h"

namespace {

// Builds a new record for the given break flags and measures it with the smoothing factor 0.01; r
// keeps the full result, the return value is only its error.
double TwoWayError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* pos, const CEmxReal& flags,
                   const emxArray_real_T* T, FitErrorResult& r) {
    ConstructMData rec;
    SmoothPos_CraeteNewPointDataStruct(SD, pos, flags.Get(), T, rec);
    GetConstructMDataMaxError(rec, FitErrorMethod::TwoWay, 0.01, pos, r);
    return r.maxError;
}

}  // namespace

void Combine_DivPoly_SectionLine(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                 CEmxReal& brk, const emxArray_real_T* TList, double fMaxErrorLimit, int nMaxIterate,
                                 FitErrorResult& out) {
    // With INT_MAX the condition pass <= nMaxIterate could not turn false before pass overflows.
    if (nMaxIterate == INT_MAX) rtIntegerOverflowError(ZR_RT_HERE);
    const int D = PosList->size[0], n = PosList->size[1];
    for (int pass = 1; pass <= nMaxIterate; ++pass) {
        std::vector<int> ins;
        for (int i = 0; i < brk.Numel(); ++i)
            if (brk[i] != 0) ins.push_back(i + 1);
        const int L = static_cast<int>(ins.size());
        if (L == 0) break;
        std::vector<double> err(L);
        for (int j = 1; j <= L; ++j) {
            // The window starts at most four breaks before j and ends on a neighbouring break or
            // the list's end. For j = 7 and L = 20, iStart is 3: the window runs from break 2 to
            // break 12, with breaks 3 to 11 inside.
            const int iStart = j >= 5 ? j - 4 : 1;
            const int first = iStart == 1 ? 1 : ins[iStart - 2];
            std::vector<int> all{first};
            int last;
            if (iStart + 9 < L) {
                for (int q = iStart; q <= iStart + 8; ++q) all.push_back(ins[q - 1]);
                last = ins[iStart + 8];
            } else {
                for (int q = iStart; q <= L; ++q) all.push_back(ins[q - 1]);
                last = n;
            }
            all.push_back(last);
            const int cnt = last - first + 1;
            CEmxReal sub(1, cnt), secPos, secT;
            for (int v : all) sub[v - first] = 1;
            // The window's two ends become the ends of the local fit and the rated break is left
            // out, so err[j - 1] is the local error without that one break.
            sub[0] = 0;
            sub[ins[j - 1] - first] = 0;
            sub[last - first] = 0;
            secPos.Assign(D, cnt, PosList->data + static_cast<size_t>(D) * (first - 1));
            secT.Assign(1, cnt, TList->data + (first - 1));
            FitErrorResult r;
            err[j - 1] = TwoWayError(SD, secPos.Get(), sub, secT.Get(), r);
        }
        std::vector<int> order(L);
        std::iota(order.begin(), order.end(), 0);
        // Breaks with equal errors keep their order along the list.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return err[a] < err[b]; });
        auto cleared = [&](int k) {
            CEmxReal c = brk;
            for (int q = 0; q < k; ++q) c[ins[order[q]] - 1] = 0;
            return c;
        };
        FitErrorResult probe;
        auto evaluate = [&](double k) { return TwoWayError(SD, PosList, cleared(static_cast<int>(k)), TList, probe); };
        // k counts the best-rated breaks cleared together: 0 is the row as it stands, L clears
        // them all. Probes work on copies, so brk changes only after the search; a negative index
        // clears nothing.
        const FunctionLocation loc = FastLocationFromIncFunctionVal(evaluate, [] {}, 0, L, fMaxErrorLimit);
        const int k = loc.index < 0 ? 0 : static_cast<int>(loc.index);
        brk = cleared(k);
        if (loc.index == 0) break;  // the unchanged row is within the limit: nothing more goes
    }
    // Needed after each exit from the loop, as the search's last probe may belong to another k
    // than the one kept.
    TwoWayError(SD, PosList, brk, TList, out);
}

void Combine_Poly_SectinLine(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& Level2,
                             const std::vector<std::vector<double>>& initBreaks, const emxArray_real_T* PosList,
                             const emxArray_real_T* TList, double fMaxErrorLimit, int nMaxIterate,
                             const std::vector<double>& orgIdx, const std::vector<double>& idx, CEmxReal& Combined,
                             std::vector<std::vector<double>>& fail) {
    const int D = PosList->size[0], n = PosList->size[1];
    std::vector<double> cols;
    fail.clear();
    // The last column is left out because the next piece starts with the same point: piece [5, 9]
    // must bring five columns and adds four.
    auto append = [&](const CEmxReal& est, double a, double b) {
        if (est.Cols() != b - a + 1) rtAssertionFailed(ZR_RT_HERE);
        cols.insert(cols.end(), est.Data(), est.Data() + static_cast<size_t>(D) * (est.Cols() - 1));
    };
    for (int i = 0; i < Level2.Rows(); ++i) {
        const double s = Level2.At(i, 0), e = Level2.At(i, 1);
        CEmxReal est;
        const double range[2] = {s, e};
        if (TryCombineLine(SD, fMaxErrorLimit, nMaxIterate, PosList, TList, range, est)) {
            append(est, s, e);
            continue;
        }
        // A section without an entry in initBreaks becomes the single piece [s, e].
        std::vector<double> div{s};
        if (i < static_cast<int>(initBreaks.size())) div.insert(div.end(), initBreaks[i].begin(), initBreaks[i].end());
        div.push_back(e);
        for (size_t q = 0; q + 1 < div.size(); ++q) {
            const double piece[2] = {div[q], div[q + 1]};
            if (TryCombineLine(SD, fMaxErrorLimit, nMaxIterate, PosList, TList, piece, est)) {
                append(est, piece[0], piece[1]);
                continue;
            }
            // A failed piece adds no columns. The row is built from all of div, so two failing
            // pieces of one section append two equal rows.
            std::vector<double> org;
            for (double v : div) {
                int hits = 0, at = 0;
                for (size_t z = 0; z < idx.size(); ++z)
                    if (idx[z] == v) ++hits, at = static_cast<int>(z);
                if (hits != 1) rtAssertionFailed(ZR_RT_HERE);
                org.push_back(orgIdx[at]);
            }
            fail.push_back(std::move(org));
        }
    }
    // The pieces were added without their final points, so the end of the list is supplied here,
    // from PosList itself and not from a fit.
    if (n > 0) cols.insert(cols.end(), PosList->data + static_cast<size_t>(D) * (n - 1), PosList->data + static_cast<size_t>(D) * n);
    Combined.Assign(D, static_cast<int>(cols.size() / (D > 0 ? D : 1)), cols.data());
}
