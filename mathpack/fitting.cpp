// Fitting an outline slot's outline: through its points with planner-chosen
// or given line times, at another slot's section ends, or as a
// brachistochrone between two states; and the combine-dimension selection.
#include <cmath>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"

namespace {

// m_CombineVUseIndex holds 256 dimension numbers.
constexpr int kMaxCombineDims = 256;

}  // namespace

// Turns one 0/1 flag per dimension of the slot's points into a list of dimension numbers counted
// from 1. Flags {0, 1, 1} give the list {2, 3} and count 2. Without pList and pCount the result
// goes into the slot; callers wanting it elsewhere pass both, because the two destinations are
// chosen separately.
void CVovoziVuzodovMathPack::CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(
    int iOutLineSlot, int* flags, const WCHAR* name, int* pList, int* pCount) {
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    const int d = s.m_PosList.size[0];
    // With no dimensions the loop reads nothing, so a null pointer is acceptable then.
    if (d > 0) MY_ASSERT(flags != nullptr, u"");
    // The slot's list holds 256 entries: a larger selection is refused before
    // any entry is written.
    if (pList == nullptr) MY_ASSERT(d <= kMaxCombineDims);
    // A caller's own list needs room for one entry per dimension, as the limit above covers only
    // the slot's list.
    int* list = pList ? pList : s.m_CombineVUseIndex;
    int count = 0;
    for (int i = 1; i <= d; ++i) {
        const int v = flags[i - 1];
        if (v == 1) {
            // Entries are written as they are found, so a bad flag further on leaves the earlier
            // ones in the list. The count is stored only after the loop, and is what makes entries
            // valid.
            list[count++] = i;
        } else if (v != 0) {
            MathPackFail(u"%s 错误, iIntAxis2BeCombineVelUse 输入必须为%d维度的数组(对应于iOutLineSlot指定的槽的位置数据的维度), "
                         u"且数值只能为0,或者1, 但发现 iIntAxis2BeCombineVelUse[%d] 的值为 %d",
                         name, d, i - 1, v);
        }
    }
    if (pCount) *pCount = count;
    else s.m_nCombineVUseIndexCount = count;
}

// Fits an outline through the slot's points, with section times chosen by the routine. The slot,
// pointer and point checks run before the slot is changed; a failure in the fitting itself leaves
// the points and the selection but no outline.
void CVovoziVuzodovMathPack::GetOutLineParameterFromPoints(int iOutLineSlot, int* iIntAxis2BeCombineVelUse,
                                                           int /*nReserve*/) {
    CheckMathPackSlot(iOutLineSlot, u"GetOutLineParameterFromPoints", u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    if (s.m_bHavePosList == 0)
        MathPackFail(u"GetOutLineParameterFromPoints 调用错误, iOutLineSlot:%d 槽不含有位置信息,因此无法通过位置点集合生成轮廓信息",
                     iOutLineSlot);
    if (iIntAxis2BeCombineVelUse == nullptr)
        MathPackFail(u"GetOutLineParameterFromPoints 调用错误，指针参数 iIntAxis2BeCombineVelUse 不能为0");
    const emxArray_real_T& P = s.m_PosList;
    const int d = P.size[0], n = P.size[1];
    // Points lie one after another, d values each, so element p * d + k is dimension k of point p;
    // in three dimensions, point 1 and dimension 1 give element 4. NaN is searched for first
    // because the range test below would let it pass, its comparisons being false.
    for (int p = 0; p < n; ++p)
        for (int k = 0; k < d; ++k)
            if (std::isnan(P.data[static_cast<size_t>(p) * d + k]))
                MathPackFail(u"GetOutLineParameterFromPoints 调用错误, iOutLineSlot:%d 指定的位置数据含有错误的数字 nan , "
                             u"发生在第 %d 个点的第 %d 个维度 , 第 %d 个位置元素( 位置从0开始 )",
                             iOutLineSlot, p, k, p * d + k);
    if (n < 2)
        MathPackFail(u"GetOutLineParameterFromPoints 函数调用错误, 指定的 iOutLineSlot :%d , 所含有的位置点的数目必须 >= 2 , "
                     u"两个点是生成轮廓的最小要求点数 , 但当前位置点的数目为 %d ",
                     iOutLineSlot, n);
    MY_ASSERT(P.numDimensions == 2);
    for (int p = 0; p < n; ++p)
        for (int k = 0; k < d; ++k) {
            const double v = P.data[static_cast<size_t>(p) * d + k];
            // The limits themselves are allowed, and infinities fall outside them.
            if (v < -1e20 || v > 1e20)
                MathPackFail(u"执行 GetOutLineParameterFromPoints 的是否发现输入点的数据发生错误，iOutLineSlot :%d "
                             u"的对应的点中，第 %d 个点的第 %d 个维度的值为 %f , 实际函数要求的值在 -1e20 到 1e20 之间",
                             iOutLineSlot, p, k, v);
        }
    // Cleared first, so a refused selection leaves a count of 0 instead of the earlier one.
    s.m_nCombineVUseIndexCount = 0;
    CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(
        iOutLineSlot, iIntAxis2BeCombineVelUse, u"GetOutLineParameterFromPoints", nullptr, nullptr);
    // Times given to an earlier fitting do not belong to the outline about to be made.
    ResetEmxArray2D(s.m_SectionTimes);
    // The outline goes: from here on the slot holds neither outline nor plan.
    EmptySlotOutLine(s);
    // -1 means that no close pair was found; the routine puts the numbers of the two points here
    // otherwise.
    int closer[2] = {-1, -1};
    m_pRoutines->GetOutLineInformationFromPos(&s.m_pPlanningState, &s.m_PosList,
                                              SlotCombineList(s), &s.m_OutLinePar,
                                              closer);
    if (closer[0] != -1)
        MathPackFail(u"调用 GetOutLineParameterFromPoints 的时候发生错误，iOutLineSlot：%d 中的第 %d 个点和第 %d 个点在 "
                     u"iIntAxis2BeCombineVelUse 纬度上的距离 < 1e-4 , 在此之前可以先调用 ReduceClosePoint 去除距离较近的点",
                     iOutLineSlot, closer[0], closer[1]);
    s.m_bHavePosList = 1;
    MarkNewSlotOutLine(s);
    const emxArray_real_T& o = s.m_OutLinePar;
    for (int k = 0, N = o.size[0] * o.size[1]; k < N; ++k) MY_ASSERT(!std::isnan(o.data[k]));
}

// Fits the outline through the points at given line times, one per point. The caller's list must
// hold as many times as the slot has points, since its length cannot be checked here.
void CVovoziVuzodovMathPack::GetOutLineParameterFromPointsAndSectionTimes(int iOutLineSlot, double* fTimesList) {
    CheckMathPackSlot(iOutLineSlot, u"GetOutLineParameterFromPointsAndSectionTimes", u"iOutLineSlot");
    MY_ASSERT(fTimesList != nullptr, u"");
    // Written as a negated equality so that NaN is refused too, while -0.0 equals 0 and passes.
    if (!(fTimesList[0] == 0))
        MathPackFail(u"执行 GetOutLineParameterFromPointsAndSectionTimes 发生错误， 参数 fTimesList 第一个时间点必须为0 ， 即 "
                     u"fTimeList[0] = 0 但是当前值为 %f",
                     fTimesList[0]);
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bHavePosList != 0);
    const int n = s.m_PosList.size[1];
    // Only a fall is refused here. Equal neighbours go on to the routine, which needs rising
    // times.
    for (int k = 1; k < n; ++k)
        if (fTimesList[k] < fTimesList[k - 1])
            MathPackFail(u"执行 GetOutLineParameterFromPointsAndSectionTimes 函数发生错误，该函数要求参数 fTimesList "
                         u"的值是单调递增的，但发现 fTimesList[%d] = %f , fTimesList[%d] = %f ",
                         k - 1, fTimesList[k - 1], k, fTimesList[k]);
    // Stored before the fitting, so the times stay in the slot even when the fitting fails.
    StoreSlotArray(s.m_SectionTimes, fTimesList, 1, n);
    // This way of fitting takes no combine selection, so one left from earlier must not remain.
    s.m_nCombineVUseIndexCount = 0;
    EmptySlotOutLine(s);
    MY_ASSERT(n != 0);
    m_pRoutines->GetOutLineInformationFromPosAndTime(&s.m_pPlanningState, &s.m_PosList, &s.m_SectionTimes,
                                                     &s.m_OutLinePar);
    s.m_nCombineVUseIndexCount = 0;
    const emxArray_real_T& o = s.m_OutLinePar;
    // Tested before the outline is marked as present, so a result with NaN is not offered as
    // usable.
    for (int k = 0, N = o.size[0] * o.size[1]; k < N; ++k) MY_ASSERT(!std::isnan(o.data[k]));
    s.m_bHavePosList = 1;
    MarkNewSlotOutLine(s);
}

// Fits slot iTarget's points at the section ends of slot iTime's outline. S sections have S + 1
// ends counting the start, so the target needs exactly S + 1 points.
void CVovoziVuzodovMathPack::GetOutLineParameterFromOutLinePosAndOutLineTimes(int iTarget, int iTime, int /*nReserve*/) {
    CheckMathPackSlot(iTarget, u"GetOutLineParameterFromOutLinePosAndOutLineTimes", u"iTargetPosOutLineSlot");
    const OutLineParameterStruct& t = m_OutLineSlots[iTime];
    MY_ASSERT(t.m_bOutLineParameterAvalidate != 0);
    const OutLineParameterStruct& target = m_OutLineSlots[iTarget];
    MY_ASSERT(target.m_bHavePosList != 0);
    const int S = t.m_OutLinePar.size[1];
    MY_ASSERT(target.m_PosList.size[1] == S + 1);
    // Taken aside first: the two slots may be one.
    std::vector<double> list(static_cast<size_t>(S) + 1, 0.0);
    const int R = t.m_OutLinePar.size[0];
    // Row 0 of column j is the end time of section j; entry 0 of the list keeps its initial 0 as
    // the start. Section ends 0.5, 1.5, 2, 4 give the list 0, 0.5, 1.5, 2, 4.
    for (int j = 0; j < S; ++j) list[static_cast<size_t>(j) + 1] = t.m_OutLinePar.data[static_cast<size_t>(R) * j];
    GetOutLineParameterFromPointsAndSectionTimes(iTarget, list.data());
}

// Builds the outline from limits, start state and end state instead of from points. The slot's
// point list is not touched, so it may differ from the new outline in dimensions and count.
void CVovoziVuzodovMathPack::GetBrachistochromeOutLine(int iOutLineSlot, int nPointDem, double* MaxAxisJerks,
                                                       double* MaxAxisAccs, double* MaxAxisVels,
                                                       double* StartVelDirVector, double* StartPoss,
                                                       double* EndVelDirVector, double* EndPoss) {
    CheckMathPackSlot(iOutLineSlot, u"GetBrachistochromeOutLine", u"iOutLineSlot");
    MY_ASSERT(nPointDem >= 0);
    // Null arrays are accepted only for zero dimensions, where nothing is read from them.
    for (const double* a : {MaxAxisJerks, MaxAxisAccs, MaxAxisVels, StartVelDirVector, StartPoss, EndVelDirVector,
                            EndPoss})
        MY_ASSERT(a != nullptr || nPointDem == 0);
    // Copies nPointDem values into a one-row array of the kind the routine takes, leaving the
    // caller's array alone.
    auto list = [&](const double* v) {
        CEmxReal r(1, nPointDem);
        for (int i = 0; i < nPointDem; ++i) r.Data()[i] = v[i];
        return r;
    };
    const CEmxReal j = list(MaxAxisJerks), a = list(MaxAxisAccs), v = list(MaxAxisVels);
    const CEmxReal sd = list(StartVelDirVector), sp = list(StartPoss), ed = list(EndVelDirVector), ep = list(EndPoss);
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    // Emptied before planning, so when the planner refuses, the slot holds no outline instead of
    // the old one.
    EmptySlotOutLine(s);
    CEmxReal outline;
    double bestTime = 0, W = 0;
    m_pRoutines->GetBrachistochromeOutLine(&s.m_pPlanningState, j.Get(), a.Get(), v.Get(), sd.Get(), sp.Get(), ed.Get(), ep.Get(), outline,
                                           &bestTime, &W, nullptr);
    // The routine works into a local array, and the slot receives the result only once planning
    // has succeeded.
    CopySlotArray(*outline.Get(), s.m_OutLinePar);
    MarkNewSlotOutLine(s);
}

void CVovoziVuzodovMathPack::GetBrachistochromeOutLineFromStartAndEndStatus(int iOutLineSlot, int, double*, double*,
                                                                            double*, double*, double*, double*,
                                                                            double*, double*, double*) {
    CheckMathPackSlot(iOutLineSlot, u"GetBrachistochromeOutLineFromStartAndEndStatus", u"iOutLineSlot");
    EmptySlotOutLine(m_OutLineSlots[iOutLineSlot]);
    MY_ASSERT(false);
}
