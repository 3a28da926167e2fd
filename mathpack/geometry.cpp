// Outline geometry generation of the math pack: points on a straight
// segment, the two ends of a segment, points on the arc through three points
// and the corner arc between two lines, stored as a slot's position points.
#include <cmath>

#include "mathpack/mathpack.h"
#include "mathpack/opchecks.h"
#include "mathpack/planninglibrarybracket.h"
#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Empties the target's points for a routine to fill; the points flag goes
// with them until the routine has returned.
void EmptyPoints(OutLineParameterStruct& t) {
    // A routine that raises leaves the slot as this function made it: zero columns and a cleared
    // flag, so the old points can't be taken for the result of the failed call.
    ResetEmxArray2D(t.m_PosList);
    t.m_bHavePosList = 0;
}

}  // namespace

// The routine writes one point per column, with both ends included, so the step is the difference
// of the ends divided by nLinePointCount - 1. From (1, -1, 0) to (3, 3, 2) with 5 points the step
// is (0.5, 1, 0.5).
void CVovoziVuzodovMathPack::LineInterSpace(double* pSource, double* pTarget, int nDem, int nLinePointCount,
                                            int iTarget) {
    CheckMathPackSlot(iTarget, u"LineInterSpace", u"iTargetOutLineSlot");
    // These checks come before EmptyPoints, so a refused call leaves the slot's old points in
    // place.
    MY_ASSERT(nDem < 32 && nDem >= 0);
    MY_ASSERT(nLinePointCount >= 2);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyPoints(t);
    m_pRoutines->LineInterSpace(pSource, nDem, pTarget, nDem, nLinePointCount, &t.m_PosList);
    t.m_bHavePosList = 1;
    // Outline parameters belong to the points they were computed from, so new points invalidate
    // them. The movement planning flag is left as it was here, unlike in GenPointsOfLine and
    // GenArcPointsOf2Lines.
    t.m_bOutLineParameterAvalidate = 0;
}

// Writes the two ends itself, without a routine, as a matrix of nPointDem rows and 2 columns.
void CVovoziVuzodovMathPack::GenPointsOfLine(double* p1, double* p2, int nPointDem, int iTarget) {
    CheckMathPackSlot(iTarget, u"GenPointsOfLine", u"iOutLineSlot");
    MY_ASSERT(nPointDem >= 0);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    emxArray_real_T& p = t.m_PosList;
    // The capacity test counts values, not points: storage for 9 values is kept for two
    // 4-dimensional points (8 values) and replaced for two 5-dimensional ones (10 values).
    const int n = 2 * nPointDem;
    // The slot's storage stays when it holds enough values.
    if (p.data != nullptr && p.allocatedSize >= n && p.numDimensions == 2 && p.size != nullptr) {
        // Only the shape changes here. The check for two dimensions above is what makes both size
        // entries valid to write.
        p.size[0] = nPointDem;
        p.size[1] = 2;
    } else {
        // No source values are passed because the loop below fills both columns.
        StoreSlotArray(p, nullptr, nPointDem, 2);
    }
    MY_ASSERT(p.data != nullptr);
    for (int k = 0; k < nPointDem; ++k) {
        // Storage is column by column, so p1 takes the first nPointDem values and p2 the next
        // nPointDem. Ends (5, 6) and (7, 8) are stored as 5, 6, 7, 8.
        p.data[k] = p1[k];
        p.data[nPointDem + k] = p2[k];
    }
    t.m_bHavePosList = 1;
    t.m_bOutLineParameterAvalidate = 0;
    t.m_bMovementPlanningAvalidate = 0;
}

void CVovoziVuzodovMathPack::ArcInterSpaceFrom3Point(double* a1, double* a2, double* a3, int nArcPointCount,
                                                     int iTarget, double* pCentre, double* pNormal) {
    CheckMathPackSlot(iTarget, u"ArcInterSpaceFrom3Point", u"iTargetOutLineSlot");
    MY_ASSERT(nArcPointCount >= 2);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyPoints(t);
    // The routine gets local buffers, so a caller may pass null for pCentre or pNormal, and the
    // caller's arrays are written only once the routine has returned.
    double centre[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    m_pRoutines->ArcInterSpaceFrom3Point(a1, a2, a3, nArcPointCount, &t.m_PosList, centre, normal);
    for (int k = 0; k < 3; ++k) {
        if (pCentre) pCentre[k] = centre[k];
        if (pNormal) pNormal[k] = normal[k];
    }
    t.m_bHavePosList = 1;
    t.m_bOutLineParameterAvalidate = 0;
}

// Runs its checks in a fixed order: slot, coordinate range, MaxReserveLen, then coinciding points.
// The slot is emptied only after all of them pass; MaxArcR is left for the routine to judge.
void CVovoziVuzodovMathPack::GenArcPointsOf2Lines(double* p1, double* cp, double* p3, int nPointDem, double MaxArcR,
                                                  double MaxReserveLen, int beReserveHalfLenOfSide, int iTarget) {
    CheckMathPackSlot(iTarget, u"GetArcPointsOf2Lines", u"iOutLineSlot");
    struct Named {
        const double* p;
        const WCHAR* format;
    };
    // Each format takes the index twice and then the value, so the three texts must keep the same
    // argument order as the Format call below.
    const Named points[3] = {
        {p1, u"执行 GetArcPointsOf2Lines 发生错误,p1 的 第 %d 个参数 p1[%d] = %f , 此值必须满足范围 -1e20 到 1e20 之间"},
        {cp, u"执行 GetArcPointsOf2Lines 发生错误,cp 的 第 %d 个参数 cp[%d] = %f , 此值必须满足范围 -1e20 到 1e20 之间"},
        {p3, u"执行 GetArcPointsOf2Lines 发生错误,p3 的 第 %d 个参数 p3[%d] = %f , 此值必须满足范围 -1e20 到 1e20 之间"},
    };
    // The dimension is the outer loop, so with several bad values the lowest index is reported
    // first, and p1 before cp before p3 within one index.
    for (int i = 0; i < nPointDem; ++i) {
        for (const Named& n : points) {
            const double v = n.p[i];
            // The limits themselves pass: 1e20 is accepted and -1.5e20 is refused. A NaN passes
            // too, since both comparisons are false for it.
            if (!(v < -1e20 || v > 1e20)) continue;
            CString text;
            text.Format(n.format, i, i, v);
            MY_ASSERT(false, text);
        }
    }
    if (MaxReserveLen < 0) {
        CString text;
        text.Format(u"执行 GetArcPointsOf2Lines 发生错误 , 输入参数 MaxReserveLen 的值必须>=0 ,当前的值 MaxReserveLen = %f",
                    MaxReserveLen);
        MY_ASSERT(false, text);
    }
    // Equal in every dimension (a NaN counts as a difference).
    auto same = [nPointDem](const double* a, const double* b) {
        // With nPointDem of 0 the loop has nothing to compare and the points count as equal, so
        // such a call is refused by the p1 check below.
        for (int i = 0; i < nPointDem; ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    };
    MY_ASSERT(!same(p1, cp), u"执行 GenArcPointsOf2Lines 错误，点p1 和 cp 不能为相同的值");
    MY_ASSERT(!same(p3, cp), u"执行 GenArcPointsOf2Lines 错误，点p3 和 cp 不能为相同的值");
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    EmptyPoints(t);
    m_pRoutines->GenArcPointsOf2Lines(p1, nPointDem, cp, nPointDem, p3, nPointDem, MaxArcR, MaxReserveLen,
                                            beReserveHalfLenOfSide, &t.m_PosList);
    t.m_bHavePosList = 1;
    t.m_bOutLineParameterAvalidate = 0;
    t.m_bMovementPlanningAvalidate = 0;
}

void CVovoziVuzodovMathPack::ExpandOutLine2D(int iSource, double fBasis, int iSourceTimes, int iTarget,
                                             int iTargetTimes, int iInTrap) {
    // Tested before the slot ranges, so two equal slot numbers that are also out of range raise
    // this check and not the range text.
    MY_ASSERT(iSource != iTarget);
    CheckMathPackSlot(iSource, u"ExpansionOutLine2D", u"iSourceOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bOutLineParameterAvalidate,
              u"执行 ExpansionOutLine2D 发生错误, iSourceOutLineSlot 指定的槽没有轨迹数据，请调用类似 "
              u"GetOutLineParameterFromPoints 的函数获取轨迹");
    CheckMathPackSlot(iTarget, u"ExpansionOutLine2D", u"iTargetOutLineSlot");
    CheckMathPackSlot(iSourceTimes, u"ExpandOutLine2D", u"iSourceOutLineLineTimeListDataSlot");
    CheckMathPackSlot(iTargetTimes, u"ExpandOutLine2D", u"iTargetOutLineLineTimeListDataSlot");
    CheckMathPackSlot(iInTrap, u"ExpandOutLine2D", u"iTargetOutLineLineTimeBeInTrapListDataSlot");
    // The source times, the target times and the trap list need three different data slots;
    // otherwise one result would replace the input list or the other result. Outline slots are a
    // separate array, so an outline slot and a data slot may share a number.
    MY_ASSERT(iSourceTimes != iTargetTimes);
    MY_ASSERT(iSourceTimes != iInTrap);
    MY_ASSERT(iTargetTimes != iInTrap);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    const emxArray_real_T& times = m_DataSlots[iSourceTimes].m_Data;
    // The routine works on copies and returns its results in local arrays. The slots are written
    // only after it has returned.
    CEmxReal source, sourceTimes, outline, targetTimes, inTrap;
    source.Assign(s.m_OutLinePar.size[0], s.m_OutLinePar.size[1], s.m_OutLinePar.data);
    sourceTimes.Assign(times.size[0], times.size[1], times.data);
    // The target's old outline and its plan go before the routine runs.
    EmptySlotOutLine(t);
    {
        // The bracket is declared before the temporary state, so the state is destroyed first,
        // while the bracket is still held. Storing the results needs neither, and happens after
        // the scope has closed.
        CPlanningLibraryBracket bracket(*m_pRoutines);
        TemporaryPlanningState temp;
        m_pRoutines->ExternOutLine2D(&temp.sd, source, fBasis, sourceTimes, outline, targetTimes, inTrap);
    }
    StoreSlotArray(t.m_OutLinePar, outline.Data(), outline.Rows(), outline.Cols());
    StoreSlotArray(m_DataSlots[iTargetTimes].m_Data, targetTimes.Data(), targetTimes.Rows(), targetTimes.Cols());
    StoreSlotArray(m_DataSlots[iInTrap].m_Data, inTrap.Data(), inTrap.Rows(), inTrap.Cols());
    // The slot now has an outline but no plan. Its position points and their flag are not touched,
    // so they can still be those of an earlier call.
    MarkNewSlotOutLine(t);
}

void CVovoziVuzodovMathPack::CalibrationSpaceTransformOutLineToToApprochOutLine2D(
    int iSource, int iTarget, int iTransform, double StartLineTimeSameWeightK, double OverLapTargetLineTimePercentage,
    int nSamplePointCount, int beAutoSaveFile, int beLoadPreSaveFile, double MaxCalTime, int MaxMainWhileLoopCount,
    double& MaxDistanceError, double& DistanceNormError2, double& AllNormError2, int& MainWhileLoopCount) {
    // Only the transform slot must differ from the other two, because it is overwritten. Source
    // and target are just read and may be the same slot.
    MY_ASSERT(iSource != iTransform);
    MY_ASSERT(iTarget != iTransform);
    const WCHAR* op = u"CalibrationSpaceTransformOutLineToToApprochOutLine2D";
    CheckMathPackSlot(iSource, op, u"iSourceOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bOutLineParameterAvalidate,
              u"执行 CalibrationSpaceTransformOutLineToToApprochOutLine2D 发生错误, iSourceOutLineSlot 指定的槽没有轨迹数据，"
              u"请调用类似 GetOutLineParameterFromPoints 的函数获取轨迹");
    CheckMathPackSlot(iTarget, op, u"iTargetOutLineSlot");
    const OutLineParameterStruct& g = m_OutLineSlots[iTarget];
    MY_ASSERT(g.m_bOutLineParameterAvalidate,
              u"执行 CalibrationSpaceTransformOutLineToToApprochOutLine2D 发生错误, iTargetOutLineSlot 指定的槽没有轨迹数据，"
              u"请调用类似 GetOutLineParameterFromPoints 的函数获取轨迹");
    CheckMathPackSlot(iTransform, op, u"iSourceTransformOutLineSlot");
    // Checked before the transform slot is emptied, so an absent routine costs the slot nothing.
    MY_ASSERT(m_pRoutines->SpaceTransformOutLineToToApprochOutLine2D != nullptr);  // not part of the planning library yet
    OutLineParameterStruct& t = m_OutLineSlots[iTransform];
    CEmxReal source, target, transform;
    source.Assign(s.m_OutLinePar.size[0], s.m_OutLinePar.size[1], s.m_OutLinePar.data);
    target.Assign(g.m_OutLinePar.size[0], g.m_OutLinePar.size[1], g.m_OutLinePar.data);
    // The transform slot's old outline and its plan go before the search.
    EmptySlotOutLine(t);
    {
        CPlanningLibraryBracket bracket(*m_pRoutines);
        TemporaryPlanningState temp;
        // The three error values and the loop count are handed straight to the routine as the
        // caller's references, while the transform goes through a local array and reaches the slot
        // afterwards.
        m_pRoutines->SpaceTransformOutLineToToApprochOutLine2D(
            &temp.sd, source, target, StartLineTimeSameWeightK, OverLapTargetLineTimePercentage, nSamplePointCount,
            beAutoSaveFile, beLoadPreSaveFile, MaxCalTime, MaxMainWhileLoopCount, transform, MaxDistanceError,
            DistanceNormError2, AllNormError2, MainWhileLoopCount);
    }
    StoreSlotArray(t.m_OutLinePar, transform.Data(), transform.Rows(), transform.Cols());
    MarkNewSlotOutLine(t);
}
