// Editing outlines held in outline slots: cutting a part, joining end to
// start, merging by dimension, rescaling the line time, smooth connection,
// vector smoothing and keeping chosen dimensions. A target that receives a new
// outline is never left planned: its old time law belongs to another outline.
#include <cmath>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/maxaxiscount.h"
#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"
#include "planning/outline/queries.h"

namespace {

// Makes new outlines from those held in the object's slots. The methods share one course: check
// the slot numbers and the sources, empty the target, let a routine of m_pRoutines write the
// target's m_OutLinePar from a view of the source, then mark the target as holding a new outline.
// GetSectionDemPoints differs, as it copies position lists itself and leaves no valid outline. The
// checks rely on MathPackFail not returning, and a target has to differ from its sources because
// it is emptied before they are read.
void FailNoOutLine(const WCHAR* op, const WCHAR* slotName) {
    MathPackFail(u"执行 %s 发生错误 %s 的轨迹还没有生成,在此之前调用类似 GetOutLineParameterFromPoints 的函数获得轨迹信息", op,
                 slotName);
}

// Slots are compared by number. Emptying a target that is also a source would destroy the outline
// about to be read.
void CheckNotTarget(int slot, int target, const WCHAR* op, const WCHAR* slotName) {
    if (slot == target) MathPackFail(u"执行 %s 发生错误, %s 的值不能与 iTargetOutLineSlot 的值相同", op, slotName);
}

}  // namespace

void CVovoziVuzodovMathPack::GetSectionOutLine(int iSource, int iTarget, double fStartLineTime, double fEndLineTime) {
    CheckMathPackSlot(iSource, u"GetSectionOutLine", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"GetSectionOutLine", u"iTargetOutLineSlot");
    if (iSource == iTarget)
        MathPackFail(u"执行 GetSectionOutLine 的时候发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 的值不能相同");
    const OutLineParameterStruct& src = m_OutLineSlots[iSource];
    MY_ASSERT(src.m_bOutLineParameterAvalidate != 0);
    const emxArray_real_T& o = src.m_OutLinePar;
    MY_ASSERT(o.size[0] >= 1 && o.size[1] >= 1);
    // The array is stored column by column, so this is the first row of the last column, the line
    // time at which the outline ends. With 6 rows and 4 columns it is element 6 * 3 = 18.
    const double T = o.data[static_cast<size_t>(o.size[0]) * (o.size[1] - 1)];
    // The line times are tested before the target is touched, so a refused
    // cut leaves the target as it was.
    if (!(fStartLineTime >= 0 && fStartLineTime <= T))
        MathPackFail(u"执行 GetSectionOutLine 错误, fStartLineTime 的值超出范围, 当前 iSourceOutLineSlot "
                     u"对应线段的的线时间范围为 0 到 %f, fStartLineTime 的值必须在此区间, 当前的 fStartLineTime 为 %f",
                     T, fStartLineTime);
    // Written as a negated range, so NaN is refused as well. Both ends, 0 and T, are allowed.
    if (!(fEndLineTime >= 0 && fEndLineTime <= T))
        MathPackFail(u"执行 GetSectionOutLine 错误, fEndLenPos 的值超出范围, 当前 iSourceOutLineSlot "
                     u"对应线段的的线时间范围为 0 到 %f, fEndLineTime 的值必须在此区间, 当前的 fEndLineTime 为 %f",
                     T, fEndLineTime);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptySlotOutLine(t);
    ResetEmxArray2D(t.m_SectionTimes);
    m_pRoutines->GetSectionLineOfOutLine(View(&o), fStartLineTime, fEndLineTime, &t.m_OutLinePar);
    MarkNewSlotOutLine(t);
    // Positions stored with the slot's former outline don't describe the cut, so they are no
    // longer offered.
    t.m_bHavePosList = 0;
    // The cut keeps the source's choice of axes for the combined speed; CombineOutLine compares
    // these lists before it joins two outlines.
    for (int k = 0; k < 256; ++k) t.m_CombineVUseIndex[k] = src.m_CombineVUseIndex[k];
    t.m_nCombineVUseIndexCount = src.m_nCombineVUseIndexCount;
}

// Joins the end of the first outline to the start of the second. Both sources may be the same
// slot; only the target must differ. The routine's code is judged after the target was emptied, so
// a refused join leaves the target without its former outline.
void CVovoziVuzodovMathPack::CombineOutLine(int i1, int i2, int iTarget) {
    CheckMathPackSlot(i1, u"CombineOutLine", u"iOutLineSlot1");
    CheckMathPackSlot(i2, u"CombineOutLine", u"iOutLineSlot2");
    CheckMathPackSlot(iTarget, u"CombineOutLine", u"iTargetOutLineSlot");
    CheckNotTarget(i1, iTarget, u"CombineOutLine", u"iOutLineSlot1");
    CheckNotTarget(i2, iTarget, u"CombineOutLine", u"iOutLineSlot2");
    const OutLineParameterStruct& s1 = m_OutLineSlots[i1];
    const OutLineParameterStruct& s2 = m_OutLineSlots[i2];
    // Outlines made with different axis choices can't share the one list the target holds, so the
    // counts and then the entries must agree.
    if (s1.m_nCombineVUseIndexCount != s2.m_nCombineVUseIndexCount)
        MathPackFail(u"执行 CombineOutLine 发生错误, iOutLineSlot1 和 iOutLineSlot2 中的轨迹在调用 iIntAxis2BeCombineVelUse "
                     u"的值必须相同, 保证 iOutLineSlot1 和 iOutLineSlot2 在调用 GetOutLineParameterFromPoints 获得轨迹中的 "
                     u"iIntAxis2BeCombineVelUse 参数必须相同");
    const int count = s1.m_nCombineVUseIndexCount;
    // The count is tested before it bounds the loops over the arrays of 256 entries.
    MY_ASSERT(count >= 0 && count <= 256);
    for (int k = 0; k < count; ++k) MY_ASSERT(s1.m_CombineVUseIndex[k] == s2.m_CombineVUseIndex[k]);
    if (s1.m_bOutLineParameterAvalidate == 0) FailNoOutLine(u"CombineOutLine", u"iOutLineSlot1");
    if (s2.m_bOutLineParameterAvalidate == 0) FailNoOutLine(u"CombineOutLine", u"iOutLineSlot2");
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptySlotOutLine(t);
    const int code = m_pRoutines->CombineOutLine(View(&s1.m_OutLinePar), View(&s2.m_OutLinePar), &t.m_OutLinePar);
    for (int k = 0; k < count; ++k) t.m_CombineVUseIndex[k] = s1.m_CombineVUseIndex[k];
    t.m_nCombineVUseIndexCount = count;
    // The ends don't meet. Both points are worked out again from the sources, which the routine
    // left in place, so the message can show how far apart they are.
    if (code == kCombineGap) {
        // The points are written in axis coordinates, which needs the axis count; -1 stands for no
        // connection yet and gets a message of its own.
        const int M = GetMaxAxisCount();
        if (M == -1) MathPackFail(u"调用 CombineOutLine 之前必须先调用 ConnectControlServer 连接服务端");
        // The points as their D written coordinates, "%.15f," each.
        auto pointText = [&](int slot, double lineTime) {
            // At least one element, so that data() points to real storage even when M is 0.
            std::vector<double> p(static_cast<size_t>(M > 0 ? M : 1));
            int n = M;
            GetPositionFromLineTime(slot, lineTime, p.data(), n);
            CString text;
            for (int k = 0; k < n; ++k) text.AppendFormat(u"%.15f,", p[static_cast<size_t>(k)]);
            return text;
        };
        // The first outline is taken at its full line time and the second at 0, the two places
        // that should coincide.
        const CString end = pointText(i1, GetOutLineAllLineTime(i1));
        const CString start = pointText(i2, 0.0);
        MathPackFail(u"执行 CombineOutLine 发生错误 , iOutLineSlot1 的轨迹的末尾点 [%s]和 iOutLineSlot2 轨迹的起始点 [%s] 不重合",
                     end.GetString(), start.GetString());
    }
    if (code == kCombineFirstEmpty)
        MathPackFail(u"执行 CombineOutLine 发生错误 , iOutLineSlot1 对应的轨迹的长度为 0 , 0 长度的轨迹不能作为 CombineOutLine "
                     u"拼接的段落");
    if (code == kCombineSecondEmpty)
        MathPackFail(u"执行 CombineOutLine 发生错误 , iOutLineSlot2 对应的轨迹的长度为 0 , 0 长度的轨迹不能作为 CombineOutLine "
                     u"拼接的段落");
    // A code other than the four known ones stops here, before the target is marked as holding an
    // outline.
    MY_ASSERT(code == kCombined);
    MarkNewSlotOutLine(t);
}

// Puts the dimensions of two outlines side by side over the same line time, so the result has the
// dimensions of both and the length of either.
void CVovoziVuzodovMathPack::CombineOutLineInDimension(int i1, int i2, int iTarget) {
    CheckMathPackSlot(i1, u"CombineOutLineInDimension", u"iOutLineSlot1");
    CheckMathPackSlot(i2, u"CombineOutLineInDimension", u"iOutLineSlot2");
    CheckMathPackSlot(iTarget, u"CombineOutLineInDimension", u"iTargetOutLineSlot");
    CheckNotTarget(i1, iTarget, u"CombineOutLineInDimension", u"iOutLineSlot1");
    CheckNotTarget(i2, iTarget, u"CombineOutLineInDimension", u"iOutLineSlot2");
    const OutLineParameterStruct& s1 = m_OutLineSlots[i1];
    const OutLineParameterStruct& s2 = m_OutLineSlots[i2];
    if (s1.m_bOutLineParameterAvalidate == 0) FailNoOutLine(u"CombineOutLineInDimension", u"iOutLineSlot1");
    if (s2.m_bOutLineParameterAvalidate == 0) FailNoOutLine(u"CombineOutLineInDimension", u"iOutLineSlot2");
    const double T1 = GetOutLineAllLineTime(i1), T2 = GetOutLineAllLineTime(i2);
    // Compared exactly, without a tolerance: two lengths that differ in the last bit are refused.
    if (T1 != T2)
        MathPackFail(u"执行 CombineOutLineInDimension 错误, 此函数要求 iOutLineSlot1 和 iOutLineSlot2 的总 LineTime 相同, "
                     u"可以使用 SetConvertSpaceCoordinatesOutputScale 函数改变轨迹的中 LineTime");
    // As both lengths are equal here, testing one covers both. It stands before the target is
    // emptied, so a refusal leaves the target alone.
    MY_ASSERT(T1 != 0);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptySlotOutLine(t);
    m_pRoutines->CombineOutLineInDimension(View(&s1.m_OutLinePar), View(&s2.m_OutLinePar), &t.m_OutLinePar);
    MarkNewSlotOutLine(t);
}

// The source keeps its own line time; the rescaled outline goes to the target, which is emptied
// only after the source has passed its check.
void CVovoziVuzodovMathPack::ScalingOutLineLineTime(int iSource, double fTargetTopLineTime, int iTarget) {
    CheckMathPackSlot(iSource, u"ScalingOutLineLineTime", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"ScalingOutLineLineTime", u"iTargetOutLineSlot");
    if (iSource == iTarget)
        MathPackFail(u"执行 ScalingOutLineLineTime 发生错误, iSourceOutLineSlot 的值不能与 iTargetOutLineSlot 的值相同");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    if (s.m_bOutLineParameterAvalidate == 0) FailNoOutLine(u"ScalingOutLineLineTime", u"iSourceOutLineSlot");
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptySlotOutLine(t);
    m_pRoutines->ScalingOutLineLineTime(View(&s.m_OutLinePar), fTargetTopLineTime, &t.m_OutLinePar);
    MarkNewSlotOutLine(t);
}

// Takes two source outlines and writes two targets, one for each source. All six pairs of slots
// must differ: a target may not overwrite a source, nor the two results each other.
void CVovoziVuzodovMathPack::SmoothConnectOutLine(int iS1, int iS2, int nTargetReservePointCount1,
                                                  int nTargetReservePointCount2, int iT1, int iT2) {
    MY_ASSERT(iS1 != iS2);
    MY_ASSERT(iS1 != iT1);
    MY_ASSERT(iS1 != iT2);
    MY_ASSERT(iS2 != iT1);
    MY_ASSERT(iS2 != iT2);
    MY_ASSERT(iT1 != iT2);
    MY_ASSERT(nTargetReservePointCount1 >= 1);
    MY_ASSERT(nTargetReservePointCount2 >= 1);
    CheckMathPackSlot(iS1, u"SmoothConnectOutLine( int iSourceOutLineSlot1, int ", u"iSourceOutLineSlot1");
    CheckMathPackSlot(iS2, u"SmoothConnectOutLine", u"iSourceOutLineSlot2");
    CheckMathPackSlot(iT1, u"SmoothConnectOutLine", u"iTargetOutLineSlot1");
    CheckMathPackSlot(iT2, u"SmoothConnectOutLine", u"iTargetOutLineSlot2");
    // Not const, unlike the second source, because the routine is given the address of this slot's
    // planning state.
    OutLineParameterStruct& s1 = m_OutLineSlots[iS1];
    const OutLineParameterStruct& s2 = m_OutLineSlots[iS2];
    MY_ASSERT(s1.m_bOutLineParameterAvalidate != 0);
    MY_ASSERT(s2.m_bOutLineParameterAvalidate != 0);
    OutLineParameterStruct& t1 = m_OutLineSlots[iT1];
    OutLineParameterStruct& t2 = m_OutLineSlots[iT2];
    // Both targets are emptied only after every check, so a refused call changes neither.
    EmptySlotOutLine(t1);
    EmptySlotOutLine(t2);
    m_pRoutines->SmoothConnectOutLine(&s1.m_pPlanningState, View(&s1.m_OutLinePar), View(&s2.m_OutLinePar),
                                      nTargetReservePointCount1, nTargetReservePointCount2, &t1.m_OutLinePar,
                                      &t2.m_OutLinePar);
    MarkNewSlotOutLine(t1);
    MarkNewSlotOutLine(t2);
}

// Smooths the source into the target within MaxArcError. The routine's count is handed back only
// if the caller gave a pointer for it; null is allowed.
void CVovoziVuzodovMathPack::SmoothVectorOutLine(int iSource, double MaxArcError, int iTarget,
                                                 int GetNowhereBreakTopCount, int* pGetNowhereBreakCount) {
    CheckMathPackSlot(iSource, u"SmoothVectorOutLine", u"iVectorOutLineSlot");
    CheckMathPackSlot(iTarget, u"SmoothVectorOutLine", u"iTargetVectorOutLineSlot");
    if (iSource == iTarget)
        MathPackFail(u"执行 SmoothVectorOutLine 的时候发生错误, iVectorOutLineSlot 和 iTargetVectorOutLineSlot 不能相同");
    OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bOutLineParameterAvalidate != 0);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptySlotOutLine(t);
    const int count = m_pRoutines->SmoothVectorOutLine(&s.m_pPlanningState, View(&s.m_OutLinePar), MaxArcError,
                                                       GetNowhereBreakTopCount, &t.m_OutLinePar);
    if (pGetNowhereBreakCount) *pGetNowhereBreakCount = count;
    MarkNewSlotOutLine(t);
}

// Keeps chosen rows of a position list. The source needs positions but no outline, so this can run
// on points from which no outline has been made yet.
void CVovoziVuzodovMathPack::GetSectionDemPoints(int iSource, int iTarget, int* pSelelctIndexs, int nLen) {
    CheckMathPackSlot(iSource, u"GetSectionDemPoints", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"GetSectionDemPoints", u"iTargetOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    if (s.m_bHavePosList == 0) MathPackFail(u"GetSectionDemPoints 错误，iSourceOutLineSlot 指定的第 %d 个槽不含有位置数据", iSource);
    MY_ASSERT(s.m_bHavePosList == 1);
    if (iSource == iTarget) MathPackFail(u"GetSectionDemPoints 错误，iSourceOutLineSlot 和 iTargetOutLineSlot 不能为相同的槽 ");
    // d is the number of coordinates per point and n the number of points, with the points stored
    // one after another.
    const int d = s.m_PosList.size[0], n = s.m_PosList.size[1];
    // A negative count or entry is refused before the target changes.
    MY_ASSERT(nLen >= 0 && (nLen == 0 || pSelelctIndexs != nullptr));
    // Indexes count from 0. They may repeat or come in any order, and the target follows the order
    // given.
    for (int i = 0; i < nLen; ++i) MY_ASSERT(pSelelctIndexs[i] < d);
    for (int i = 0; i < nLen; ++i) MY_ASSERT(pSelelctIndexs[i] >= 0);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    // Only the size is set here, nLen by n; the loops below fill in the values.
    StoreSlotArray(t.m_PosList, nullptr, nLen, n);
    // With d = 3 and indexes {2, 0}, point 1 takes source elements 5 and 3 into target elements 2
    // and 3.
    for (int p = 0; p < n; ++p)
        for (int i = 0; i < nLen; ++i)
            t.m_PosList.data[static_cast<size_t>(p) * nLen + i] = s.m_PosList.data[static_cast<size_t>(p) * d + pSelelctIndexs[i]];
    t.m_bHavePosList = 1;
    // The slot's former outline and its plan don't belong to the new points, so both are marked
    // invalid.
    t.m_bOutLineParameterAvalidate = 0;
    t.m_bMovementPlanningAvalidate = 0;
}

// The counterpart of GetSectionDemPoints for outlines: it needs a valid outline in the source and
// leaves the selection to a routine.
void CVovoziVuzodovMathPack::GetSectionDemOutLine(int iSource, int iTarget, int* pSelelctIndexs, int nLen) {
    CheckMathPackSlot(iSource, u"GetSectionDemOutLine", u"iSourceOutLineSlot");
    CheckMathPackSlot(iTarget, u"GetSectionDemOutLine", u"iTargetOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    if (s.m_bOutLineParameterAvalidate == 0)
        MathPackFail(u"GetSectionDemOutLine 错误，iSourceOutLineSlot 指定的第 %d 个槽不含有轨迹数据", iSource);
    if (iSource == iTarget) MathPackFail(u"GetSectionDemOutLine 错误，iSourceOutLineSlot 和 iTargetOutLineSlot 不能为相同的槽 ");
    // A negative count is refused before anything is written.
    MY_ASSERT(nLen >= 0 && (nLen == 0 || pSelelctIndexs != nullptr));
    const int D = SlotOutLineDims(s.m_OutLinePar);
    for (int i = 0; i < nLen; ++i) {
        MY_ASSERT(pSelelctIndexs[i] < D);
        MY_ASSERT(pSelelctIndexs[i] >= 0);
        // The routine counts dimensions from 1. The change is made in the caller's own array: {0,
        // 2} goes on as {1, 3} and stays so after the call, so a caller must fill the array anew
        // before using it again.
        ++pSelelctIndexs[i];
    }
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    // Comes after the index checks, so a refused selection leaves the target's outline in place.
    EmptySlotOutLine(t);
    m_pRoutines->GetSectionDemOutLine(View(&s.m_OutLinePar), pSelelctIndexs, nLen, &t.m_OutLinePar);
    MarkNewSlotOutLine(t);
}
