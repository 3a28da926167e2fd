// Outline information of the math pack: sampling of a fitted outline, its
// extents, the chord distances of a slot's points, and the line-list
// geometry on data slots (point nearest to lines, common intersection,
// moving lines into one plane).
#include <cstring>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/opchecks.h"
#include "mathpack/routines.h"
#include "planning/core/emxhelpers.h"
#include "mathpack/slotcheck.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// The sampling outputs are emptied before every sampling and filled again
// after it; their storage is kept for the next fill, so repeated sampling of
// a slot (the stream worker samples every outline it plans) does not
// allocate again.
void EmptyKeepingStorage(emxArray_real_T& a) { emxResize2D(&a, 0, 0); }
// Copies a column-major block, so src holds rows values for column 0, then column 1 and so on. The
// factors are widened to size_t before they are multiplied, which keeps the element count out of
// int arithmetic. With no elements the copy is skipped, because an empty vector's data() may be
// null and memcpy must not be given a null pointer.
void Fill(emxArray_real_T& a, const double* src, int rows, int cols) {
    emxResize2D(&a, rows, cols);
    const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    if (n) memcpy(a.data, src, n * sizeof(double));
}

}  // namespace

// Runs in three stages: check the arguments, empty the slot's old samples, then sample into a
// local object and copy that into slot storage. The pointers handed back are the slot's own
// arrays, so the next sampling of the same slot overwrites what they point at. Sample k starts at
// element k * nOutLineDem of the direction and position buffers.
void CVovoziVuzodovMathPack::GetOutLineInformation(int i, int nInc, double fMinStep, double*& pDirections,
                                                   double*& pPositions, double*& pTimes, int& nOutLineDem,
                                                   int& nOutLinePointCount, int iOrgPosPointIndexDataSlot) {
    CheckMathPackSlot(i, u"GetOutLineInformation", u"iOutLineSlot");
    // -1 is the one value outside the range that is accepted; it means the boundary table stays in
    // the outline slot. Another negative number, such as -2, goes through the range check and is
    // refused.
    if (iOrgPosPointIndexDataSlot != -1)
        CheckMathPackSlot(iOrgPosPointIndexDataSlot, u"GetOutLineInformation", u"iOrgPosPointIndexDataSlot");
    // Zero is allowed and samples the boundary points alone, with nothing inserted between them.
    MY_ASSERT(nInc >= 0);
    OutLineParameterStruct& s = m_OutLineSlots[i];
    // Tested before anything is emptied, so a refused call leaves the samples of an earlier one in
    // place.
    if (!s.m_bOutLineParameterAvalidate) {
        CString text;
        text.Format(u"GetOutLineInformation 调用错误, iOutLineSlot: %d 槽不含有轮廓信息, 无法获取运动方向向量", i);
        MY_ASSERT(false, text);
    }
    EmptyKeepingStorage(s.m_OutLinePointDirections);
    EmptyKeepingStorage(s.m_OutLinePointPosList);
    EmptyKeepingStorage(s.m_OutLineTimes);
    // Emptied even when the table goes to a data slot. In that case the outline slot's own table
    // stays 0 x 0 and cannot be mistaken for the boundaries of the new samples.
    EmptyKeepingStorage(s.m_OrgPosPointIndexes);
    emxArray_real_T& boundary =
        iOrgPosPointIndexDataSlot == -1 ? s.m_OrgPosPointIndexes : m_DataSlots[iOrgPosPointIndexDataSlot].m_Data;
    OutLineSamples samples;
    m_pRoutines->GetAllOutLineMoveDirection(View(&s.m_OutLinePar), nInc, fMinStep, &samples);
    const int D = samples.D, P = samples.P;
    // Directions and positions are copied below with the same D x P shape, so their lengths have
    // to agree before either is copied.
    MY_ASSERT(samples.DirList.size() == samples.PosList.size());
    Fill(s.m_OutLinePointDirections, samples.DirList.data(), D, P);
    Fill(s.m_OutLinePointPosList, samples.PosList.data(), D, P);
    Fill(s.m_OutLineTimes, samples.OutLineTimes.data(), 1, static_cast<int>(samples.OutLineTimes.size()));
    // The routine counts the boundary columns from 0; the table counts from 1.
    const int nb = static_cast<int>(samples.OrgPosPointIndex.size());
    // One boundary column per outline point. Two sections with 3 insertions each give the 0-based
    // columns 0, 4 and 8, stored as 1, 5 and 9.
    emxResize2D(&boundary, 1, nb);
    for (int k = 0; k < nb; ++k) boundary.data[k] = samples.OrgPosPointIndex[static_cast<size_t>(k)] + 1.0;
    // The counts are read back from the filled array, so they describe exactly the storage the
    // pointers below refer to.
    nOutLinePointCount = s.m_OutLinePointDirections.size[1];
    nOutLineDem = s.m_OutLinePointDirections.size[0];
    pDirections = s.m_OutLinePointDirections.data;
    pPositions = s.m_OutLinePointPosList.data;
    pTimes = s.m_OutLineTimes.data;
}

// Writes D values into each of the four caller arrays, which must have room for them; D is what
// GetOutLineDemCount returns for the slot.
void CVovoziVuzodovMathPack::GetOutLineMaxMinArea(int i, double* fMinPoss, double* fMaxPoss, double* fMinPosTimes,
                                                  double* fMaxPosTimes) {
    CheckMathPackSlot(i, u"GetOutLineMaxMinArea", u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[i];
    MY_ASSERT(s.m_bOutLineParameterAvalidate);
    OutLineExtents e;
    m_pRoutines->GetMinAndMaxPosFromOutLineInformation(&s.m_pPlanningState, View(&s.m_OutLinePar), &e);
    // An outline of D dimensions has 6 * D + 1 rows, so 13 rows give (13 - 1) / 6 = 2 dimensions.
    const size_t d = static_cast<size_t>((s.m_OutLinePar.size[0] - 1) / 6);
    // The four lists are checked together before the loop, so a result of the wrong length raises
    // the report with the caller's arrays untouched.
    MY_ASSERT(e.minPos.size() == d && e.maxPos.size() == d && e.minTime.size() == d && e.maxTime.size() == d);
    for (size_t k = 0; k < d; ++k) {
        fMinPoss[k] = e.minPos[k];
        fMaxPoss[k] = e.maxPos[k];
        fMinPosTimes[k] = e.minTime[k];
        fMaxPosTimes[k] = e.maxTime[k];
    }
}

// Works from the slot's points, not from a fitted outline, and sets no outline flag. The flags are
// first turned into the slot's combine list, which the routine then reads; that selection stays in
// the slot after the call.
void CVovoziVuzodovMathPack::GetOutLineMaxDistanceOfPosSection(int i, int* flags, int iTargetDataSlot) {
    CheckMathPackSlot(i, u"GetOutLineMaxDistanceOfPosSection", u"iOutLineSlot");
    CheckMathPackSlot(iTargetDataSlot, u"GetOutLineMaxDistanceOfPosSection", u"iTargetDataSlot");
    OutLineParameterStruct& s = m_OutLineSlots[i];
    if (!s.m_bHavePosList) {
        CString text;
        text.Format(u"GetOutLineMaxDistanceOfPosSection 调用错误, iOutLineSlot:%d 槽不含有位置信息,因此无法通过位置点集合生成轮廓信息",
                    i);
        MY_ASSERT(false, text);
    }
    const int N = s.m_PosList.size[1];
    // Distances belong to sections, and N points have N - 1 of them: 4 points give 3 values, a
    // single point gives none to measure.
    if (N < 2) {
        CString text;
        text.Format(u"GetOutLineMaxDistanceOfPosSection 函数调用错误, 指定的 iOutLineSlot :%d , 所含有的位置点的数目必须 >= 2 , "
                    u"两个点是生成轮廓的最小要求点数 , 但当前位置点的数目为 %d ",
                    i, N);
        MY_ASSERT(false, text);
    }
    // No count from an earlier selection is left when the flags are read. The two null pointers in
    // the next call choose the slot's own combine list as the destination.
    s.m_nCombineVUseIndexCount = 0;
    CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(i, flags, u"GetOutLineMaxDistanceOfPosSection",
                                                                       nullptr, nullptr);
    // Outline slots and data slots are separate lists, so the target may carry the same number as
    // the source without overwriting its points.
    emxArray_real_T& target = m_DataSlots[iTargetDataSlot].m_Data;
    ResetEmxArray2D(target);
    m_pRoutines->GetOutLineMaxDistanceOfPosSection(
        &s.m_pPlanningState, &s.m_PosList, DimIndexList{s.m_CombineVUseIndex, s.m_nCombineVUseIndexCount}, &target);
}

// Line k is given by column k of both tables: its direction in the vectors slot and a point on it
// in the points slot. pfPoint must have room for three values.
void CVovoziVuzodovMathPack::GetPointOfMinimizeVectorsDistance(int iVectorsDataSlot, int iPointsDataSlot,
                                                               double* pfPoint, double& fErrorDistance) {
    CheckMathPackSlot(iVectorsDataSlot, u"GetPointOfMinimizeVectorsDistance", u"iVectorsDataSlot");
    CheckMathPackSlot(iPointsDataSlot, u"GetPointOfMinimizeVectorsDistance", u"iPointsDataSlot");
    // No outline slot takes part here to lend its planning state, so one is made for this call and
    // ends with it.
    TemporaryPlanningState temp;
    const emxArray_real_T& points = m_DataSlots[iPointsDataSlot].m_Data;
    const emxArray_real_T& vectors = m_DataSlots[iVectorsDataSlot].m_Data;
    const MinDistanceResult r = m_pRoutines->GetPointOfMinimizeVectorsDistance(&temp.sd, &vectors, &points);
    for (int k = 0; k < 3; ++k) pfPoint[k] = r.pfRetMinimizeDistancePoint[k];
    fErrorDistance = r.fErrorDistance;
}

// A pair of lines that does not meet is an ordinary outcome here, handed back as text, whereas a
// bad slot index raises the report. A caller that passes no text pointer gets a message box and no
// return value to test.
void CVovoziVuzodovMathPack::GetIntersectinoPointOfVectorsInPlane(int iVectorsDataSlot, int iPointsDataSlot,
                                                                  double* pfPoint, double& fMaxError,
                                                                  LPWSTR* pErroRetCodeStr) {
    CheckMathPackSlot(iVectorsDataSlot, u"GetIntersectinoPointOfVectorsInPlane", u"iVectorsDataSlot");
    CheckMathPackSlot(iPointsDataSlot, u"GetIntersectinoPointOfVectorsInPlane", u"iPointsDataSlot");
    const emxArray_real_T& vectors = m_DataSlots[iVectorsDataSlot].m_Data;
    const emxArray_real_T& points = m_DataSlots[iPointsDataSlot].m_Data;
    // Declared outside the block so that the result outlives the temporary planning state, which
    // is already released when a message box may hold up the call.
    IntersectionResult r;
    {
        TemporaryPlanningState temp;
        r = m_pRoutines->GetIntersectinoPointOfVectorsInPlane(&temp.sd, &vectors, &points);
    }
    // Point and error are written before success is tested, so on failure the caller's variables
    // change too and must not be read as an intersection.
    for (int k = 0; k < 3; ++k) pfPoint[k] = r.pfRetIntersectionPoint[k];
    fMaxError = r.fMaxError;
    if (r.iSuccess != 0) {
        // A success clears the text pointer, so a caller that tests it never
        // takes an earlier failure's text for this call's.
        if (pErroRetCodeStr) *pErroRetCodeStr = nullptr;
        return;
    }
    m_cMessageText.Format(u"执行 GetIntersectinoPointOfVectorsInPlane 发生错误, iVectorsDataSlot 和 iPointsDataSlot "
                          u"所定义的向量列表中, 第 %d 和 第 %d 个向量不在同一个平面上, 向量之间的距离为 %f , "
                          u"可以在调用此函数之前, 调用 NormalizeVectorsInPlane 使得向量满足此函数的输入要求",
                          r.iPairIndex, r.iPairIndex + 1, r.fPairDistance);
    if (pErroRetCodeStr == nullptr) {
        AfxMessageBox(m_cMessageText, MB_OK);
        return;
    }
    *pErroRetCodeStr = m_cMessageText.LockBuffer();
}

// Moves the lines by writing a new points table and leaves the directions as they are. The result
// slot is then used as the points slot, with the same vectors slot, in
// GetIntersectinoPointOfVectorsInPlane. The two inputs may share a slot.
void CVovoziVuzodovMathPack::NormalizeVectorsInPlane(int iVectorsDataSlot, int iPointsDataSlot,
                                                     int iResPointDataSlot) {
    CheckMathPackSlot(iVectorsDataSlot, u"NormalizeVectorsInPlane", u"iVectorsDataSlot");
    CheckMathPackSlot(iPointsDataSlot, u"NormalizeVectorsInPlane", u"iPointsDataSlot");
    CheckMathPackSlot(iResPointDataSlot, u"NormalizeVectorsInPlane", u"iResPointDataSlot");
    // The routine gets references to slot storage, not copies, so a result slot that is also an
    // input would be written while it is still being read. The same reason holds for the points
    // slot below.
    MY_ASSERT(iVectorsDataSlot != iResPointDataSlot,
              u"执行 NormalizeVectorsInPlane 发生错误, iVectorsDataSlot 和 iResPointDataSlot 的值必须不同");
    MY_ASSERT(iPointsDataSlot != iResPointDataSlot,
              u"执行 NormalizeVectorsInPlane 发生错误, iPointsDataSlot 和 iResPointDataSlot 的值必须不同");
    const emxArray_real_T& vectors = m_DataSlots[iVectorsDataSlot].m_Data;
    const emxArray_real_T& points = m_DataSlots[iPointsDataSlot].m_Data;
    emxArray_real_T& result = m_DataSlots[iResPointDataSlot].m_Data;
    m_pRoutines->NormalizeVectorsInPlane(&vectors, &points, &result);
}
