// Outline queries: a client copies the planned outline (or speed plan) of one
// of its outline slots into the record, and the handler evaluates that copy at
// a line time or run time read from a register. The controller holds no
// outline of its own for these.
//
// The matrices come from the client: their shapes are checked here and a
// matrix the planning library refuses is reported, never asserted.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "planning/outline/outline.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {

// The header fields every outline query starts with, and an aligned copy of
// its first list (the packed block may hold it at any address).
struct OutlineQuery {
    int nRows = 0;
    int nCols = 0;
    double fEnd = 0;
    std::vector<double> cPar;
    MatView View() const { return MatView{cPar.data(), nRows, nCols}; }
};

OutlineQuery ReadOutline(const InsPackedView& view) {
    OutlineQuery q;
    q.nRows = ReadInsValue<int>(view.pHeader, 4);
    q.nCols = ReadInsValue<int>(view.pHeader, 8);
    q.fEnd = ReadInsValue<double>(view.pHeader, 16);
    q.cPar.resize(static_cast<size_t>(view.nCounts[0]));
    if (view.nCounts[0] > 0) std::memcpy(q.cPar.data(), view.pLists[0], 8 * static_cast<size_t>(view.nCounts[0]));
    return q;
}

// The first line of the last assertion report: why the planning library refused.
std::u16string LastFailureLine() {
    std::u16string text(LastAssertReport().GetString());
    const size_t eol = text.find(u'\n');
    if (eol != std::u16string::npos) text.resize(eol);
    return text;
}

}  // namespace

// 1 when the matrix has the shape of an outline (1 + 6 d rows, d >= 1) or,
// with bMainLine, of a speed plan (7 rows), and at least one section; else
// reports it and gives 0.
int Thread::CheckQueryMatrix(const WCHAR* pName, const WCHAR* pArg, int nRows, int nCols, int nValues, int bMainLine) {
    const bool rowsOk = bMainLine ? nRows == 7 : nRows >= 7 && (nRows - 1) % 6 == 0;
    if (rowsOk && nCols >= 1 && static_cast<long long>(nRows) * nCols == nValues) return 1;
    m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令错误, 参数 %s 的形状 %d x %d 不正确, 要求 %s 行且至少 1 列",
                                         m_nThreadIndex, pName, pArg, nRows, nCols,
                                         bMainLine ? u"7" : u"1 + 6 x 维数")
                                     .c_str(),
                                 -1, -1, 0);
    return 0;
}

int Thread::ReportQueryFailure(const WCHAR* pName) {
    m_pInterface->ReportErrorMsg(
        WFormat(u"线程 %d 执行 %s 指令错误, 指令携带的轮廓无法计算: %s", m_nThreadIndex, pName, LastFailureLine().c_str())
            .c_str(),
        -1, -1, 0);
    return 0;
}

int Thread::FUN_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(CMotionCodeStruct*& pIns, int) {
    const WCHAR* name = u"GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIM";
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME, pIns->m_pInsData,
                              pIns->m_nInsDataLen, view, &reason))
        return ReportMalformedBlock(pIns);
    const OutlineQuery q = ReadOutline(view);
    const int timeReg = ReadInsValue<int>(view.pHeader, 24);
    const int startReg = ReadInsValue<int>(view.pHeader, 28);
    const int endReg = ReadInsValue<int>(view.pHeader, 32);
    if (!CheckQueryMatrix(name, u"fOutLinePar", q.nRows, q.nCols, view.nCounts[0], 0)) return 0;
    const double x = ReadControlerRegVal(timeReg, name, kSelBank);
    if (m_pInterface->BeControlerError()) return 0;
    if (!(x >= 0 && x <= q.fEnd)) {
        m_pInterface->ReportErrorMsg(WFormat(u"执行 GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIM 错误，iOutLineLineTimeRegID "
                                             u"指定的线长必须 >=0 且 <= 轮廓的时间长度 %f , 当前 iOutLineLineTimeRegID "
                                             u"对应的值为 %f",
                                             q.fEnd, x)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    std::vector<double> point(static_cast<size_t>((q.nRows - 1) / 6));
    int count = 0;
    try {
        GetPositionFromLenPos(q.View(), x, point.data(), &count);
    } catch (const CMy_Assert_Exception&) {
        return ReportQueryFailure(name);
    }
    // The client checks the range before it sends; a record made otherwise is refused here.
    if (static_cast<long long>(endReg) - startReg + 1 != count) {
        m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令错误, 寄存器范围 [%d - %d] 与轮廓的维数 %d 不一致",
                                             m_nThreadIndex, name, startReg, endReg, count)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    for (int k = 0; k < count; ++k) {
        WriteControlerRegVal(startReg + k, point[static_cast<size_t>(k)], name, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
    }
    return 1;
}

int Thread::FUN_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME(CMotionCodeStruct*& pIns, int) {
    const WCHAR* name = u"GET_INTERPOLATION_LINETIME_FROM_RUNTIME";
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_GET_INTERPOLATION_LINETIME_FROM_RUNTIME, pIns->m_pInsData, pIns->m_nInsDataLen, view,
                              &reason))
        return ReportMalformedBlock(pIns);
    const OutlineQuery q = ReadOutline(view);
    const int inReg = ReadInsValue<int>(view.pHeader, 24);
    const int outReg = ReadInsValue<int>(view.pHeader, 28);
    if (!CheckQueryMatrix(name, u"fMainLinePar", q.nRows, q.nCols, view.nCounts[0], 1)) return 0;
    const double t = ReadControlerRegVal(inReg, name, kSelBank);
    if (m_pInterface->BeControlerError()) return 0;
    if (!(t >= 0 && t <= q.fEnd)) {
        m_pInterface->ReportErrorMsg(WFormat(u"执行 GET_INTERPOLATION_LINETIME_FROM_RUNTIME 错误，iInRunTimeRegID 指定的线长必须 "
                                             u">=0 且 <= 轮廓的时间长度 %f , 当前 iInRunTimeRegID 对应的值为 %f",
                                             q.fEnd, t)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    double lineTime = 0;
    try {
        lineTime = GetLineTimeFromRunTime(q.View(), t);
    } catch (const CMy_Assert_Exception&) {
        return ReportQueryFailure(name);
    }
    WriteControlerRegVal(outReg, lineTime, name, kSelBank);
    return m_pInterface->BeControlerError() ? 0 : 1;
}

int Thread::FUN_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME(CMotionCodeStruct*& pIns, int) {
    const WCHAR* name = u"GET_INTERPOLATION_LINELEN_FROM_LINETIME";
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_GET_INTERPOLATION_LINELEN_FROM_LINETIME, pIns->m_pInsData, pIns->m_nInsDataLen, view,
                              &reason))
        return ReportMalformedBlock(pIns);
    const OutlineQuery q = ReadOutline(view);
    const int inReg = ReadInsValue<int>(view.pHeader, 24);
    const int outReg = ReadInsValue<int>(view.pHeader, 28);
    if (!CheckQueryMatrix(name, u"fOutLinePar", q.nRows, q.nCols, view.nCounts[0], 0)) return 0;
    if (view.nCounts[1] != q.nCols) return ReportMalformedBlock(pIns);
    std::vector<double> lengths(static_cast<size_t>(q.nCols));
    std::memcpy(lengths.data(), view.pLists[1], 8 * lengths.size());
    const double x = ReadControlerRegVal(inReg, name, kSelBank);
    if (m_pInterface->BeControlerError()) return 0;
    if (!(x >= 0 && x <= q.fEnd)) {
        m_pInterface->ReportErrorMsg(WFormat(u"执行 GET_INTERPOLATION_LINELEN_FROM_LINETIME 错误，iInLineTimeRegID 指定的线长必须 "
                                             u">=0 且 <= 轮廓的时间长度 %f , 当前 iInLineTimeRegID 对应的值为 %f",
                                             q.fEnd, x)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    double length = 0;
    try {
        GetLineLenFromLineTimeAndSectionOutLineLen(q.View(), &x, 1, lengths.data(), &length);
    } catch (const CMy_Assert_Exception&) {
        return ReportQueryFailure(name);
    }
    WriteControlerRegVal(outReg, length, name, kSelBank);
    return m_pInterface->BeControlerError() ? 0 : 1;
}
