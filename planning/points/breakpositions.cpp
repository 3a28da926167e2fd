#include "planning/points/breakpositions.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/points/level1joins.h"
#include "planning/scurve/uniqinterp.h"

void DivPosListAtLevel1BreakPoints(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                   double MaxErr2, CEmxReal& L1, std::vector<DivInfoData>& info) {
    // A NaN limit admits no section beyond its first point and a negative one
    // can make the search step back: the walk would not advance.
    if (!(MaxErr2 >= 0)) rtExplicitError(ZR_RT_HERE);
    GetLevel1BreakPointSectionIndexList(SD, PosList, MaxErr2, false, L1, info);
}

void b_Get_BeLevel1BreakPointContinueList(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& Level1,
                                          const emxArray_real_T* PosList, const emxArray_real_T* TList,
                                          double MaxErr2, CEmxReal& flags) {
    // No breakpoint may move: the full test with an empty list of movable
    // points chooses shift 0 everywhere, on a copy so the caller's list stays.
    CEmxReal unmoved = Level1;
    Get_BeLevel1BreakPointContinueList(SD, unmoved, PosList, TList, MaxErr2, {}, flags);
}

void BreakPosWithMaxError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                          double MaxLineErrorDis, CEmxReal& DivIndexList) {
    const int D = PosList->size[0], N = PosList->size[1];
    if (N <= 2) {
        DivIndexList.Resize(2, 1);
        DivIndexList[0] = 1;
        DivIndexList[1] = N;
        return;
    }
    std::vector<int> rows(static_cast<size_t>(D));
    for (int r = 0; r < D; ++r) rows[r] = r + 1;
    const std::vector<double> t = EstimateTFormPos(PosList->data, D, N, DimIndexList{rows.data(), D});
    CEmxReal TList(1, N);
    for (int i = 0; i < N; ++i) TList[i] = t[i];
    const double e2 = MaxLineErrorDis * MaxLineErrorDis;
    CEmxReal L1, flags, L2;
    std::vector<DivInfoData> info;
    DivPosListAtLevel1BreakPoints(SD, PosList, e2, L1, info);
    b_Get_BeLevel1BreakPointContinueList(SD, L1, PosList, TList.Get(), e2, flags);
    std::vector<std::vector<double>> inner;
    Get_Combine_DivMaxPolyLine_Index(flags, L1, L2, inner);
    const int K = L2.Rows();
    DivIndexList.Resize(2, K);
    for (int k = 0; k < K; ++k) {
        DivIndexList.At(0, k) = L2.At(k, 0);
        DivIndexList.At(1, k) = L2.At(k, 1);
    }
}
