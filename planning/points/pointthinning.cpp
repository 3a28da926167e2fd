/*
 * Thins position lists in two ways that share one pattern: decide on a flag for each point from
 * the original positions, then copy the surviving columns in one go. Removal by closeness walks
 * forward once against the last kept point and then repairs the tail. Rarefying stretches a chord
 * from a start point until an inner point strays too far, then starts again from the point before
 * the chord's end.
 */
#include "planning/points/pointthinning.h"

#include <cmath>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/rterror.h"
#include "planning/points/linedistance.h"

namespace {

// The columns of PosList whose flag is set, into out.
void KeepColumns(const emxArray_real_T* PosList, const std::vector<char>& kept, emxArray_real_T* out) {
    const int D = PosList->size[0], N = PosList->size[1];
    int M = 0;
    for (int i = 0; i < N; ++i) M += kept[i] ? 1 : 0;
    // Columns are gathered here before out is resized, so out may be the same array as PosList.
    std::vector<double> cols(static_cast<size_t>(D) * M);
    int c = 0;
    for (int i = 0; i < N; ++i)
        if (kept[i]) {
            for (int r = 0; r < D; ++r) cols[static_cast<size_t>(D) * c + r] = PosList->data[static_cast<size_t>(D) * i + r];
            ++c;
        }
    emxResize2D(out, D, M);
    for (size_t k = 0; k < cols.size(); ++k) out->data[k] = cols[k];
}

}  // namespace

void ReduceClosePoint(const emxArray_real_T* PosList, DimIndexList CombineVUseIndex, emxArray_real_T* NewPosList,
                      emxArray_real_T* keep) {
    const int D = PosList->size[0], N = PosList->size[1];
    if (N < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "PosList");
    for (int k = 0; k < CombineVUseIndex.count; ++k)
        if (CombineVUseIndex.index[k] < 1 || CombineVUseIndex.index[k] > D)
            rtIndexError(ZR_RT_HERE, CombineVUseIndex.index[k], 1, D, "PosList");
    auto dist = [&](int a, int b) {
        double s = 0.0;
        for (int k = 0; k < CombineVUseIndex.count; ++k) {
            const int r = CombineVUseIndex.index[k] - 1;
            const double d = PosList->data[static_cast<size_t>(D) * a + r] - PosList->data[static_cast<size_t>(D) * b + r];
            s += d * d;
        }
        return std::sqrt(s);
    };
    std::vector<char> mask(N, 1);
    if (N >= 2) {
        int last = 0;
        for (int i = 1; i < N; ++i) {
            // The comparison is with the last kept point, so a slow drift still leaves points
            // behind. With x = 0, 0.6e-4, 1.2e-4 the second is dropped, but the third is 1.2e-4
            // from the first and stays.
            if (dist(i, last) < 1e-4) mask[i] = 0;
            else last = i;
        }
    }
    mask[N - 1] = 1;
    // Forcing the last point back in can put it right beside a kept one. For x = 0, 1, 1.00005 the
    // walk drops the third point; once it is restored, the second (a = 1) goes instead. The test a
    // > 0 protects the first point.
    if (N >= 3) {
        int a = -1;
        for (int i = N - 2; i >= 0 && a < 0; --i)
            if (mask[i]) a = i;
        if (a > 0 && dist(N - 1, a) < 1e-4) mask[a] = 0;
    }
    CEmxReal tmp;
    KeepColumns(PosList, mask, tmp.Get());
    // Self-check: every kept column equals its source column (NaN never does).
    int c = 0;
    bool same = true;
    for (int i = 0; i < N && same; ++i)
        if (mask[i]) {
            for (int r = 0; r < D; ++r) same = same && tmp.At(r, c) == PosList->data[static_cast<size_t>(D) * i + r];
            ++c;
        }
    if (!same || c != tmp.Cols()) rtAssertionFailed(ZR_RT_HERE);
    emxResize2D(NewPosList, D, c);
    for (int k = 0; k < D * c; ++k) NewPosList->data[k] = tmp[k];
    emxResize2D(keep, 1, N);
    for (int i = 0; i < N; ++i) keep->data[i] = mask[i];
}

void RarefyPositionPoint(const emxArray_real_T* PosList, double RarefyPointError, emxArray_real_T* NewPosList) {
    const int D = PosList->size[0], N = PosList->size[1];
    if (N < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "PosList");
    std::vector<char> del(N, 0);
    auto col = [&](int i) { return PosList->data + static_cast<size_t>(D) * i; };
    int iStart = 0;
    for (int i = 1; i < N; ++i) {
        if (i - iStart < 2 || D == 0) continue;
        bool broke = false;
        for (int j = iStart + 1; j < i; ++j) {
            const double d = GetDistanceFormPointAndLine(col(iStart), col(i), col(j), D);
            if (d > RarefyPointError) {
                // The chord from iStart to i - 1 passed in the previous round, so its inner points
                // can go and i - 1 becomes the next start. For (0,0), (1,0), (2,0), (3,1) and
                // limit 0.1, the chord to (3,1) misses (1,0) by about 0.32, so (1,0) is deleted
                // and (2,0) starts the next run.
                for (int q = iStart + 1; q <= i - 2; ++q) del[q] = 1;
                iStart = i - 1;
                broke = true;
                break;
            }
        }
        // A run still open at the last point has no later failure to close it, so its inner points
        // are deleted here.
        if (!broke && i == N - 1)
            for (int q = iStart + 1; q <= N - 2; ++q) del[q] = 1;
    }
    del[0] = 0;
    del[N - 1] = 0;
    std::vector<char> kept(N);
    for (int i = 0; i < N; ++i) kept[i] = !del[i];
    KeepColumns(PosList, kept, NewPosList);
}
