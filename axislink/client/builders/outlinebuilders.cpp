// The builders that read the math pack's outline and conversion slots, and
// the interpolation through a planned outline slot; see
// motioncodeprocessfunpack.h.
#include <cmath>
#include <memory>
#include <vector>

#include "axislink/client/builders/motioncodeprocessfunpack.h"
#include "mathpack/mathpack.h"
#include "planning/outline/outline.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "protocol/record/motioncodestruct.h"

namespace {
// Box style: the text in a message box, then the report with an empty message.
[[noreturn]] void ShowThenReport(const CString& text) {
    // The box has to come before the report, since the report throws. Callers put no return after
    // this function and rely on it never coming back.
    AfxMessageBox(text);
    MY_ASSERT(false);
    throw CMy_Assert_Exception();  // not reached: the report throws
}

// The outline's dimension count (rows - 1) / 6 of its parameter matrix.
int OutlineDims(const emxArray_real_T& par) {
    // Row 0 stands apart and six rows follow for each dimension, so 13 rows give 2. A matrix
    // without a size array, or with no rows, counts as 0 dimensions.
    const int rows = par.size ? par.size[0] : 0;
    return rows >= 1 ? (rows - 1) / 6 : 0;
}
// The matrices are stored column by column: the element in row i and column j is at data[i + rows
// * j]. A missing size array reads as an empty matrix.
int Rows(const emxArray_real_T& m) { return m.size ? m.size[0] : 0; }
int Cols(const emxArray_real_T& m) { return m.size ? m.size[1] : 0; }

// The slot of an outline query: it must hold a fitted outline (box style,
// naming the instruction); fAllLineTime receives the outline's total line time.
OutLineParameterStruct* FittedOutlineSlot(ICVovoziVuzodoverClient* pClient, int iOutLineSlot, const WCHAR* pszInsName,
                                          double& fAllLineTime) {
    MY_ASSERT(pClient != nullptr);
    OutLineParameterStruct* rec = pClient->GetOutLineSlotDataPointer(iOutLineSlot);
    // Tested before the line time is asked for, so the time handed back belongs to a fitted
    // outline.
    if (!rec->m_bOutLineParameterAvalidate) {
        CString text;
        text.Format(u" %s 指令运行错误,执行 %s 之前必须保证轮廓已经生成, 轮廓生成可以调用 GetOutLineParameterFromPoints "
                    u"或则相关的函数执行",
                    pszInsName, pszInsName);
        ShowThenReport(text);
    }
    // The record stays in its slot. The builders read from the returned pointer and do not free
    // it.
    fAllLineTime = pClient->GetOutLineAllLineTime(iOutLineSlot);
    return rec;
}
}  // namespace

void CMotionCodeProcessFun_Pack::GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(int iThreadID, int iOutLineSlot,
                                                                                   int iOutLineLineTimeRegID,
                                                                                   int iOutputPosStartRegID,
                                                                                   int iOutputPosEndRegID) {
    // Comes first, so a bad thread number is refused before the slot is touched. The translated
    // number t, not iThreadID, is the one to send to.
    const int t = AppendInsPreCheck(iThreadID);
    double fAllLineTime = 0;
    OutLineParameterStruct* rec = FittedOutlineSlot(m_pClientInterface, iOutLineSlot, u"GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME", fAllLineTime);
    // The register range includes both ends: registers 10 to 12 hold 3 values and fit only an
    // outline with d = 3.
    const int d = OutlineDims(rec->m_OutLinePar);
    // Compared in 64 bits: register ids at both ends of int must not wrap into a match.
    if (static_cast<long long>(d) != static_cast<long long>(iOutputPosEndRegID) - iOutputPosStartRegID + 1) {
        CString text;
        text.Format(u"GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME 指令运行错误，iOutputPosEndRegID-"
                    u"iOutputPosStartRegID 应当为轮廓维度： %d -1",
                    d);
        ShowThenReport(text);
    }
    // Owned here until release() passes the record to OnAppendMotionCode, so it is freed if the
    // encoder throws.
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->Create_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(
        iOutLineSlot, iOutLineLineTimeRegID, iOutputPosStartRegID, iOutputPosEndRegID, rec->m_OutLinePar.data,
        Rows(rec->m_OutLinePar), Cols(rec->m_OutLinePar), fAllLineTime);
    OnAppendMotionCode(t, ins.release());
}

void CMotionCodeProcessFun_Pack::GET_INTERPOLATION_LINELEN_FROM_LINETIME(int iThreadID, int iOutLineSlot,
                                                                         int iInLineTimeRegID, int iOutLineLenRegID) {
    const int t = AppendInsPreCheck(iThreadID);
    double fAllLineTime = 0;
    OutLineParameterStruct* rec = FittedOutlineSlot(m_pClientInterface, iOutLineSlot, u"GET_INTERPOLATION_LINELEN_FROM_LINETIME", fAllLineTime);
    const std::vector<double> lens = GetEverySectionLineLneOfOutLine(View(&rec->m_OutLinePar));
    // The encoder receives the lengths as a bare pointer without a count, so there must be exactly
    // one for each column of the outline matrix.
    MY_ASSERT(static_cast<long long>(lens.size()) == Cols(rec->m_OutLinePar));
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->Create_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(
        iOutLineSlot, iInLineTimeRegID, iOutLineLenRegID, rec->m_OutLinePar.data, Rows(rec->m_OutLinePar),
        Cols(rec->m_OutLinePar), fAllLineTime, lens.empty() ? nullptr : lens.data());
    OnAppendMotionCode(t, ins.release());
}

void CMotionCodeProcessFun_Pack::GET_INTERPOLATION_LINETIME_FROM_RUNTIME(int iThreadID, int iOutLineSlot,
                                                                         int iInRunTimeRegID, int iOutLineTimeRegID) {
    const int t = AppendInsPreCheck(iThreadID);
    MY_ASSERT(m_pClientInterface != nullptr && m_pMathPackInterface != nullptr);
    OutLineParameterStruct* rec = m_pClientInterface->GetOutLineSlotDataPointer(iOutLineSlot);
    // This query needs a planned speed, not just a fitted outline, and therefore does not use
    // FittedOutlineSlot. The flag must be tested before the end time is requested and
    // m_MainLinePar is read.
    MY_ASSERT(rec->m_bMovementPlanningAvalidate,
              CString(u" GET_INTERPOLATION_LINETIME_FROM_RUNTIME 指令运行错误,执行 "
                      u"GET_INTERPOLATION_LINETIME_FROM_RUNTIME 之前必须保证已经进行速度规划, "
                      u"速度规划以调用 PlanningOutLineSCurveSpeed 或则相关的函数执行"));
    const double fEndMainLineTime = m_pMathPackInterface->GetEndMainLineTime(rec);
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->Create_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(iOutLineSlot, iInRunTimeRegID, iOutLineTimeRegID,
                                                              rec->m_MainLinePar.data, Rows(rec->m_MainLinePar),
                                                              Cols(rec->m_MainLinePar), fEndMainLineTime);
    OnAppendMotionCode(t, ins.release());
}

void CMotionCodeProcessFun_Pack::SET_SPACECOORDINATES(int iThreadID, int iConversionSlot) {
    const int t = AppendInsPreCheck(iThreadID);
    MY_ASSERT(m_pMathPackInterface != nullptr);
    SpaceAxisConversionStruct* slot = m_pMathPackInterface->GetSpaceAxisConversionSlot(iConversionSlot);
    void* pMem = nullptr;
    int nMem = 0;
    slot->SaveToMem(pMem, nMem);  // the buffer belongs to the slot
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    // Both pMem and nMem are filled by SaveToMem, so the encoder has to run after it. Nothing is
    // freed here.
    ins->Create_INS_SET_SPACECOORDINATES(iConversionSlot, pMem, nMem);
    OnAppendMotionCode(t, ins.release());
}

void CMotionCodeProcessFun_Pack::AppendInterpolationAfterEnd(CVovoziVuzodovMathPack& mathPack, int iThreadID,
                                                             int iOutLineSlot, int* pnUseAxisIDs,
                                                             int nUserDefineLineID,
                                                             int bSeamlessConnectNextInterpolationIns) {
    // The thread number is used as given: this path checks the range itself and does not go
    // through AppendInsPreCheck, so no translation takes place.
    const int A = GetProcessAxisCount();
    MY_ASSERT(A != -1);
    MY_ASSERT(iThreadID >= 0 && iThreadID < GetServerThreadCount());
    OutLineParameterStruct* slot = mathPack.GetOutLineSlotDataPointer(iOutLineSlot);
    if (!slot->m_bMovementPlanningAvalidate)
        ShowThenReport(CString(u" TILL_INTERPOLATION_S_AFTER_END 指令运行错误,执行 TILL_INTERPOLATION_S_AFTER_END "
                               u"之前必须保证速度已经进行规划, 速度规划可以调用 PlanningOutLineSCurveSpeed "
                               u"或则相关的函数执行"));
    const emxArray_real_T& P = slot->m_OutLinePar;
    const int R = Rows(P), C = Cols(P);
    // Guarantees that a last column exists before it is indexed. With 13 rows and 4 columns the
    // index is 13 * 3 = 39, the first of the last 13 values.
    MY_ASSERT(R >= 1 && C >= 1);
    // Row 0 of the last column: the outline's total line time (a NaN fails).
    const double T = P.data[static_cast<size_t>(R) * (C - 1)];
    MY_ASSERT(T >= 0);
    const int h = (R - 1) / 6;
    // Large enough for every axis or every outline dimension, whichever is more, and never empty.
    // With 32 axes and h = 2 it has 33 entries, and those not written stay 0.
    std::vector<double> endPos(static_cast<size_t>(std::max(A, h)) + 1, 0.0);
    // Only the position at the end of the outline is wanted, so null is passed for the direction.
    GetOutLineDirAndPosFromLineTime(View(&P), T, nullptr, endPos.data());

    std::vector<unsigned char> seen(static_cast<size_t>(A), 0);
    CString text;
    for (int i = 0; i < h; ++i) {
        // pnUseAxisIDs must have at least h entries, one for each outline dimension. The range
        // test has to precede seen[a], which has room for ids 0 to A - 1 only.
        const int a = pnUseAxisIDs[i];
        if (a < 0 || a >= A) {
            text.Format(u"调用 TILL_INTERPOLATION_S_AFTER_END 指令的时候，pnUseAxisIDs "
                        u"中发现非法的指定轴，指定轴ID范围必须大于等于0，小于%d ,当前第 %d 个插补轴指定的ID是 %d",
                        A, i, a);
            ShowThenReport(text);
        }
        MY_ASSERT(!std::isnan(endPos[static_cast<size_t>(i)]));
        // For the ids 0, 1, 0 the third round finds the mark set by the first and refuses axis 0.
        if (seen[static_cast<size_t>(a)]) {
            text.Format(u"调用 TILL_INTERPOLATION_S_AFTER_END 指令的时候，pnUseAxisIDs 中发现重复指定的轴，轴ID：%d "
                        u"被重复指定",
                        a);
            ShowThenReport(text);
        }
        ++seen[static_cast<size_t>(a)];
    }

    const int M = slot->m_nPlanningMode;
    const emxArray_real_T& S = slot->m_MainLinePar;
    int r = 0, d = 0;
    const double* sData = nullptr;
    if (M == 1) {
        // The encoder gets only the data pointers of these matrices, so their shape is checked
        // against h and C here; a smaller one would be read past its end.
        for (const emxArray_real_T* m : {&slot->m_SecUniqVel, &slot->m_SecUniqAcc, &slot->m_SecUniqJert})
            MY_ASSERT(Rows(*m) == h && Cols(*m) == C);
        r = Rows(S);
        d = Cols(S);
        MY_ASSERT(r >= 1 && d >= 1 && S.data[0] >= 0);
        // Row 0 of the main line matrix must not decrease from column to column. With r = 3 the
        // first comparison is between data[3] and data[0]; equal values pass.
        for (int k = 1; k < d; ++k)
            MY_ASSERT(S.data[static_cast<size_t>(r) * k] >= S.data[static_cast<size_t>(r) * (k - 1)]);
        sData = S.data;
    } else {
        // Mode 2 leaves r and d at 0 and sData null, so no main line goes into the record. Modes
        // other than 1 and 2 are refused.
        MY_ASSERT(M == 2);
    }

    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    // The order changes along the list: the matrices go velocity, acceleration, jerk, while the
    // axis limits and the combined limits go jerk, acceleration, velocity. The types alone would
    // not reveal a swap.
    ins->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
        R, C, P.data, r, d, sData, nUserDefineLineID, endPos.data(), pnUseAxisIDs, slot->m_SecUniqVel.data,
        slot->m_SecUniqAcc.data, slot->m_SecUniqJert.data, slot->m_fMaxAxisJerks, slot->m_fMaxAxisAccs,
        slot->m_fMaxAxisVels, bSeamlessConnectNextInterpolationIns, M, slot->m_fMaxCombineJerk,
        slot->m_fMaxCombineAcc, slot->m_fMaxCombineVel, M);
    OnAppendMotionCode(iThreadID, ins.release());
}
