// Point-set processing of the math pack: smoothing, close-point removal,
// rarefying, straightening, sectioning and appending of an outline slot's
// position points. Each operation checks its slots, hands the source points
// to one planning routine and stores the result in a target slot or a data
// slot.
#include <cmath>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/opchecks.h"
#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Empties a target's points before a routine fills them: the points flag
// goes with them, so a failure after this moment never leaves a slot that
// claims points it does not hold.
void EmptyTargetPoints(OutLineParameterStruct& t) {
    ResetEmxArray2D(t.m_PosList);
    t.m_bHavePosList = 0;
}

// The slot takes over the result's shape as well as its values, so a 3 x 3 array left from earlier
// becomes 1 x N when the result has one row.
void StoreResult(emxArray_real_T& rec, const CEmxReal& result) {
    StoreSlotArray(rec, result.Data(), result.Rows(), result.Cols());
}

// Checks and run shared by the two smoothing operations. breakSlot null:
// the break list is a local table dropped afterwards.
void Smooth(const MathPackRoutines& routines, OutLineParameterStruct& source, OutLineParameterStruct& target,
            int iSourceOutLineSlot, double fMaxError, int nCombineLevel, emxArray_real_T* breakSlot) {
    CEmxReal est, breaks;
    // -1 in both places means that no pair of points lies too close. Setting it before the call
    // keeps that meaning if the routine leaves the array alone.
    int closer[2] = {-1, -1};
    // The target is emptied before the source is read, so the two must be different slots;
    // CheckSmoothingSlots has made sure of that.
    EmptyTargetPoints(target);
    routines.SmoothPos6_Recursion_org(&source.m_pPlanningState, &source.m_PosList, fMaxError,
                                                nCombineLevel, est, breaks, closer);
    // Stored ahead of the tests below, so the caller's data slot holds the break list even when
    // the smoothing is then refused.
    if (breakSlot) StoreResult(*breakSlot, breaks);
    StoreResult(target.m_PosList, est);
    // The numbers come from the routine and count from 1: with points at x = 0, 1, 1.00005, 2, 3
    // the report names points 2 and 3. The points flag is still 0 here, so the refused target
    // claims nothing.
    if (closer[0] != -1 || closer[1] != -1) {
        CString text;
        text.Format(u"调用 SmoothPositionPoints 的时候发生错误，iOutLineSlot：%d 中的第 %d 个点和第 %d 个点的距离 < 1e-4 , "
                    u"在此之前可以先调用 ReduceClosePoint(iSourceOutLineSlot,iTargetOutLineSlot,iPointReserveMaskDataSlot,0) "
                    u"( 最后的参数为0，表示在所有维度上的距离） 去除距离较近的点",
                    iSourceOutLineSlot, closer[0], closer[1]);
        MY_ASSERT(false, text);
    }
    // Tested on the stored array while the points flag is still 0; setting the flag first would
    // let a nan or inf pass as valid points.
    MY_ASSERT(MathPackAllFinite(target.m_PosList));
    target.m_bHavePosList = 1;
    // New points no longer match an outline or a movement plan computed for the old ones, so both
    // flags are withdrawn.
    target.m_bOutLineParameterAvalidate = 0;
    target.m_bMovementPlanningAvalidate = 0;
    // Runs after the flags are set: on a different point count the report is raised, yet the
    // target keeps the returned points and says that it has them.
    MY_ASSERT(target.m_PosList.size[1] == source.m_PosList.size[1]);
}

}  // namespace

// Walks the list point by point and reports the first value that is nan, infinite or beyond 1e20
// in size; the limits themselves pass. Point and dimension are named from 0. For D = 2 the element
// at offset 3 is point 1, dimension 1.
void CVovoziVuzodovMathPack::CheckOutLineSlotPosListRangeError(OutLineParameterStruct* slot,
                                                               const WCHAR* pFunctionName,
                                                               const WCHAR* pParameterName) {
    const emxArray_real_T& p = slot->m_PosList;
    MY_ASSERT(p.numDimensions == 2);
    const int D = p.size[0], N = p.size[1];
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < D; ++i) {
            const double v = p.data[static_cast<size_t>(j) * D + i];
            if (std::isfinite(v) && v >= -1e20 && v <= 1e20) continue;
            CString text;
            text.Format(u"%s 运行错误, 检测到 %s 指向的 PosList 的第 %d 个点(从0开始)的第 %d 个维度(从0开始)错误的数值, 值为 %f",
                        pFunctionName, pParameterName, j, i, v);
            MY_ASSERT(false, text);
        }
    }
}

// The tests shared by both smoothing operations, in a fixed order: slot numbers, distinct slots,
// the points flag, then the values. Nothing is changed here, so a refusal leaves both slots as
// they were. The reports name SmoothPositionPoints for the extended form too.
OutLineParameterStruct& CVovoziVuzodovMathPack::CheckSmoothingSlots(int iSource, int iTarget) {
    CheckMathPackSlot(iSource, u"SmoothPositionPoints", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"SmoothPositionPoints", u"iTargetOutLineSlot");
    MY_ASSERT(iSource != iTarget,
              u"执行 SmoothPositionPoints 的时候发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同");
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bHavePosList);
    CheckOutLineSlotPosListRangeError(&s, u"SmoothPositionPoints", u"iSourceOutLineSlot");
    return s;
}

void CVovoziVuzodovMathPack::SmoothPositionPoints(int iSource, int iTarget, double fMaxError, int nCombineLevel) {
    OutLineParameterStruct& s = CheckSmoothingSlots(iSource, iTarget);
    Smooth(*m_pRoutines, s, m_OutLineSlots[iTarget], iSource, fMaxError, nCombineLevel, nullptr);
}

void CVovoziVuzodovMathPack::SmoothPositionPointsEx(int iSource, int iTarget, double fMaxError, int iBreakSlot) {
    OutLineParameterStruct& s = CheckSmoothingSlots(iSource, iTarget);
    // The data slot is looked up before Smooth runs, so a bad iBreakSlot is refused while the
    // target still has its points. Moving this line behind the call would lose them.
    emxArray_real_T& breaks = m_DataSlots[iBreakSlot].m_Data;
    // The extended form has no combine level of its own and passes 0.
    Smooth(*m_pRoutines, s, m_OutLineSlots[iTarget], iSource, fMaxError, 0, &breaks);
}

void CVovoziVuzodovMathPack::ReduceClosePoint(int iSource, int iTarget, int iMaskSlot, int* flags) {
    CheckMathPackSlot(iSource, u"ReduceClosePoint", u"iSourceOutLineSlot", u"iOutLineSlot");
    CheckMathPackSlot(iTarget, u"ReduceClosePoint", u"iTargetOutLineSlot", u"iOutLineSlot");
    MY_ASSERT(iSource != iTarget, u"执行 ReduceClosePoint 发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 的值不能相等");
    CheckMathPackSlot(iMaskSlot, u"ReduceClosePoint", u"iPointReserveMaskDataSlot");
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    const int D = s.m_PosList.size[0], N = s.m_PosList.size[1];
    std::vector<int> all;
    // Null flags select every dimension. The vector is declared outside this block because flags
    // points into it until the check below has read it; a negative D counts as no dimensions.
    if (flags == nullptr) {
        all.assign(static_cast<size_t>(D > 0 ? D : 0), 1);
        flags = all.data();
    }
    // The dimension list holds 256 entries: a wider point set is refused
    // before a flag is read, not written past the list.
    int list[256];
    int count = 0;
    MY_ASSERT(D <= 256);
    // Accepts 0 or 1 for each dimension, reports other values, and fills list and count with the
    // selected dimensions for the routine.
    CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(iSource, flags, u"ReduceClosePoint", list,
                                                                       &count);
    // Refuses nan and inf but sets no limit on size, unlike the smoothing check. The report also
    // gives the flat offset: dimension 1 of point 1 in a two-dimensional list is 1 * 2 + 1 = 3.
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < D; ++i) {
            const double v = s.m_PosList.data[static_cast<size_t>(j) * D + i];
            if (std::isfinite(v)) continue;
            CString text;
            text.Format(u"执行 ReduceClosePoint 错误, 输入 iSourceOutLineSlot：%d 对应的位置点不能为 nan 或者 inf，但发现第 %d "
                        u"个维度， 第 %d 个点， 对应于 %d 数据位置的值为 %f",
                        iSource, i, j, j * D + i, v);
            MY_ASSERT(false, text);
        }
    }
    // A source without storage stops here, still before the target is emptied.
    MY_ASSERT(s.m_PosList.data != nullptr);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyTargetPoints(t);
    // The routine writes straight into the target and the mask slot. The mask has one entry per
    // source point, 1 for kept and 0 for dropped: five points with the second too close give 1, 0,
    // 1, 1, 1 and four target points.
    m_pRoutines->ReduceClosePoint(&s.m_PosList, DimIndexList{list, count}, &t.m_PosList,
                                        &m_DataSlots[iMaskSlot].m_Data);
    t.m_bHavePosList = 1;
    // The movement plan flag is left as it was, in contrast to smoothing, rarefying and
    // straightening; a test pins this.
    t.m_bOutLineParameterAvalidate = 0;
}

void CVovoziVuzodovMathPack::RarefyPositionPoint(int iSource, int iTarget, double RarefyPointError) {
    CheckMathPackSlot(iSource, u"RarefyPositionPoint", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"RarefyPositionPoint", u"iTargetOutLineSlot");
    // Equal slots would empty the source before the routine reads it.
    MY_ASSERT(iSource != iTarget,
              u"执行 RarefyPositionPoint 的时候发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同");
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bHavePosList);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyTargetPoints(t);
    m_pRoutines->RarefyPositionPoint(&s.m_PosList, RarefyPointError, &t.m_PosList);
    t.m_bHavePosList = 1;
    t.m_bOutLineParameterAvalidate = 0;
    t.m_bMovementPlanningAvalidate = 0;
}

void CVovoziVuzodovMathPack::StraightenPositionPointsFromError(int iSource, int iTarget, double MaxLineErrorDis,
                                                               double Tune, int* flags, int /*nReserve*/) {
    CheckMathPackSlot(iSource, u"StraightenPositionPointsFromError", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"StraightenPositionPointsFromError", u"iTargetOutLineSlot");
    MY_ASSERT(iSource != iTarget,
              u"执行 StraightenPositionPointsFromError 发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同");
    // The limit itself passes: 0.001 is accepted and 0.0009 reported. This value is tested before
    // MaxLineErrorDis, so with both too small the report names this one.
    if (Tune < 0.001) {
        CString text;
        text.Format(u"执行 StraightenPositionPointsFromError 发生错误, Straight_Curve_Tune_MaxError 的值必须大于 0.001, 当前值为 %f",
                    Tune);
        MY_ASSERT(false, text);
    }
    if (MaxLineErrorDis < 0.001) {
        CString text;
        text.Format(u"执行 StraightenPositionPointsFromError 发生错误, MaxLineErrorDis 的值必须大于 0.001, 当前值为 %f",
                    MaxLineErrorDis);
        MY_ASSERT(false, text);
    }
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bHavePosList);
    const int D = s.m_PosList.size[0], N = s.m_PosList.size[1];
    if (N == 0) {
        CString text;
        text.Format(u"执行 StraightenPositionPointsFromError 发生错误, iSourceOutLineSlot : %d 指定的位置点数据的点的数目不能为0",
                    iSource);
        MY_ASSERT(false, text);
    }
    MY_ASSERT(N > 0);
    // Turns the flags into 1-based dimension numbers: -1, 0, 2 gives 1 and 3. Null flags and more
    // than 32 dimensions are refused, and that happens before the target changes.
    const std::vector<int> list = MathPackDimsFromNonZeroFlags(flags, D, 32);
    // Every value is tested before the target changes: a refused source
    // leaves the target's points and flags as they were.
    for (int i = 0; i < D; ++i) {
        // Here the points run inside the dimensions, so of several bad values the one in the
        // lowest dimension is reported, even if another sits in an earlier point.
        for (int j = 0; j < N; ++j) {
            const double v = s.m_PosList.data[static_cast<size_t>(j) * D + i];
            if (std::isfinite(v) && v >= -1e20 && v <= 1e20) continue;
            CString text;
            text.Format(u"StraightenPositionPointsFromError ： 发现非法位置数据在 iSourceOutLineSlot = %d 槽上，要求所有点集数据在 "
                        u"-1e20 到 1e20 ，但发现第 %d 维度，第 %d 个点 的数据的值为 %f ",
                        iSource, i, j, v);
            MY_ASSERT(false, text);
        }
    }
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyTargetPoints(t);
    CEmxReal result;
    // DimIndexList carries a pointer into list, so the vector has to stay alive and unchanged
    // during the call.
    m_pRoutines->StraightenPosListFromError(&s.m_pPlanningState, &s.m_PosList, MaxLineErrorDis, Tune,
                                                  DimIndexList{list.data(), static_cast<int>(list.size())}, result);
    StoreResult(t.m_PosList, result);
    t.m_bHavePosList = 1;
    t.m_bOutLineParameterAvalidate = 0;
    t.m_bMovementPlanningAvalidate = 0;
}

void CVovoziVuzodovMathPack::BreakPosWithMaxError(int iSource, double MaxLineErrorDis, int iDataSlot) {
    CheckMathPackSlot(iSource, u"BreakPosWithMaxError", u"iSourceOutLineSlot");
    CheckMathPackSlot(iDataSlot, u"BreakPosWithMaxError", u"iTargetDivIndexListDataSlot", u"iDataSlot");
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bHavePosList);
    CEmxReal sections;
    // The source's planning state goes along with its points. The list ends up in the data slot,
    // and no outline slot has its points or flags set here.
    m_pRoutines->BreakPosWithMaxError(&s.m_pPlanningState, &s.m_PosList, MaxLineErrorDis, sections);
    StoreResult(m_DataSlots[iDataSlot].m_Data, sections);
}

void CVovoziVuzodovMathPack::DivPositionPointSectionWithOutLineError(int iSource, double MaxLineErrorDis, int* flags,
                                                                     int iDataSlot) {
    CheckMathPackSlot(iSource, u"DivPositionPointSectionWithOutLineError", u"iSourceOutLineSlot");
    CheckMathPackSlot(iDataSlot, u"DivPositionPointSectionWithOutLineError", u"iDivIndexDataSlot", u"iDataSlot");
    if (MaxLineErrorDis < 0.001) {
        CString text;
        text.Format(u"执行 DivPositionPointSectionWithOutLineError 发生错误, MaxLineErrorDis 的值必须大于 0.001, 当前值为 %f",
                    MaxLineErrorDis);
        MY_ASSERT(false, text);
    }
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bHavePosList);
    const std::vector<int> list = MathPackDimsFromNonZeroFlags(flags, s.m_PosList.size[0], 32);
    // The section list is written directly into the data slot as pairs of 1-based point numbers,
    // so six points in sections start with 1 and end with 6.
    m_pRoutines->DivPositionPointSectionWithOutLineError(&s.m_pPlanningState, &s.m_PosList, MaxLineErrorDis,
                                                               DimIndexList{list.data(), static_cast<int>(list.size())},
                                                               &m_DataSlots[iDataSlot].m_Data);
}

// Appends the second source's points to the first's. Both sources may be the same slot, which
// doubles its points, but neither may be the target, because that is emptied before the copy. The
// reports use the name AppendPositionPoints.
void CVovoziVuzodovMathPack::CombinePositionPoints(int iSource1, int iSource2, int iTarget) {
    CheckMathPackSlot(iSource1, u"AppendPositionPoints", u"iSourceOutLineSlot1");
    CheckMathPackSlot(iSource2, u"AppendPositionPoints", u"iSourceOutLineSlot2");
    MY_ASSERT(iSource1 != iTarget,
              u"执行 AppendPositionPoints 的时候发生错误, iSourceOutLineSlot1 和 iTargetOutLineSlot 的值不能相同");
    MY_ASSERT(iSource2 != iTarget,
              u"执行 AppendPositionPoints 的时候发生错误, iSourceOutLineSlot2 和 iTargetOutLineSlot 的值不能相同");
    // The target's range is tested after the two comparisons and without a text, so slot 40 gives
    // an empty message. The cast makes a negative number fail too.
    MY_ASSERT(static_cast<unsigned>(iTarget) <= 31u);
    const OutLineParameterStruct& s1 = m_OutLineSlots[iSource1];
    const OutLineParameterStruct& s2 = m_OutLineSlots[iSource2];
    MY_ASSERT(s1.m_bHavePosList);
    MY_ASSERT(s2.m_bHavePosList);
    // Columns can be joined when both lists have the same number of dimensions; the point counts
    // may differ.
    MY_ASSERT(s1.m_PosList.size[0] == s2.m_PosList.size[0]);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyTargetPoints(t);
    m_pRoutines->CopyMatrixColumns(&s1.m_PosList, &s2.m_PosList, &t.m_PosList);
    t.m_bHavePosList = 1;
    // Just the outline flag is withdrawn; the movement plan flag stays as it was.
    t.m_bOutLineParameterAvalidate = 0;
}
