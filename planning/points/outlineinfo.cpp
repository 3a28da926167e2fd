/*
 * Checks the point times, then passes a working copy of the points, with all rows selected, to the
 * outline builder. The overload without a memo forwards a null one. The variant without times goes
 * straight to the position-only builder with the caller's own row list.
 */
#include "planning/points/outlineinfo.h"

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/rterror.h"
#include "planning/points/outlinefrompos.h"

void GetOutLineInformationFromPosAndTime(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         const emxArray_real_T* TargetTs, emxArray_real_T* OutLinePar,
                                         VelAccMemo* memo) {
    const int D = PosList->size[0], n = PosList->size[1];
    const int nTs = emxNumel(TargetTs);
    // The length test comes first because the next check reads the first time, which an empty list
    // does not have.
    if (nTs != n || nTs < 1) rtAssertionFailed(ZR_RT_HERE);
    if (TargetTs->data[0] != 0.0) rtAssertionFailed(ZR_RT_HERE);
    for (int i = 1; i < nTs; ++i)
        if (TargetTs->data[i] - TargetTs->data[i - 1] <= 0) rtAssertionFailed(ZR_RT_HERE);
    std::vector<int> rows(D);
    for (int r = 0; r < D; ++r) rows[r] = r + 1;
    CEmxReal work;
    work.Assign(D, n, PosList->data);
    if (n == 1) {
        // Widening to two columns must keep column 1, since the loop reads it back to fill column
        // 2.
        work.Resize(D, 2);
        for (int r = 0; r < D; ++r) work.At(r, 1) = work.At(r, 0);
    }
    NextProcessPosList(SD, work.Get(), DimIndexList{rows.data(), D}, TargetTs->data, nTs, OutLinePar, memo);
}

void GetOutLineInformationFromPosAndTime(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         const emxArray_real_T* TargetTs, emxArray_real_T* OutLinePar) {
    GetOutLineInformationFromPosAndTime(SD, PosList, TargetTs, OutLinePar, nullptr);
}

void GetOutLineInformationFromPos(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                  DimIndexList idx, emxArray_real_T* OutLinePar, int CloserIndex[2]) {
    GetOutLineParFromPosList(SD, PosList, idx, OutLinePar, CloserIndex);
}
