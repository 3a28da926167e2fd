/*
 * Screens a position list for close neighbours before an outline is fitted through it. The check
 * may lengthen the list it is given, so the fit works on a private copy, and the pair it reports
 * decides between fitting and an empty result.
 */
#include "planning/points/outlinefrompos.h"

#include <cmath>

#include "planning/core/emxmat.h"
#include "planning/core/rterror.h"

void CheckCloserPoint(emxArray_real_T* PosList, DimIndexList idx, int CloserIndex[2]) {
    CloserIndex[0] = CloserIndex[1] = -1;
    const int D = PosList->size[0], N = PosList->size[1];
    if (N >= 3) {
        for (int k = 0; k < idx.count; ++k)
            if (idx.index[k] < 1 || idx.index[k] > D) rtIndexError(ZR_RT_HERE, idx.index[k], 1, D, "PosList");
        for (int k = 1; k < N; ++k) {
            double s = 0.0;
            for (int j = 0; j < idx.count; ++j) {
                const int r = idx.index[j] - 1;
                const double d = PosList->data[r + static_cast<size_t>(D) * k] -
                                 PosList->data[r + static_cast<size_t>(D) * (k - 1)];
                s += d * d;
            }
            // k counts columns from 0, so the pair k, k + 1 names columns k - 1 and k from 1. NaN
            // compares false and passes.
            if (std::sqrt(s) < 1e-4) {
                CloserIndex[0] = k;
                CloserIndex[1] = k + 1;
                return;
            }
        }
    }
    if (N == 1) {
        // The new column is filled from the first, which must survive the resize.
        emxResize2D(PosList, D, 2);
        for (int r = 0; r < D; ++r) PosList->data[r + D] = PosList->data[r];
    }
}

void GetOutLineParFromPosList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                              DimIndexList idx, emxArray_real_T* OutLinePar, int CloserIndex[2]) {
    EmxMat copy;
    EmxCopy(PosList, copy.rec());
    CheckCloserPoint(copy.rec(), idx, CloserIndex);
    if (CloserIndex[0] == -1) {
        NextProcessPosList(SD, copy.rec(), idx, nullptr, 0, OutLinePar);
    } else {
        emxResize2D(OutLinePar, 0, 0);
    }
}
