// Thread control: waits on and counts of other threads' instructions, clears,
// copy sections that hand a block of the program to another thread, the
// program's own stop message and the client connection test.
#include <cstring>

#include "basekit/containers/mystringw.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
int ThreadCount() { return GetEngineConfig().nThreadCount; }
}  // namespace

int Thread::CheckTargetThread(const WCHAR* pIns, const WCHAR* pArg, int t) {
    if (t >= 0 && t < ThreadCount()) return 1;
    ReportArgumentRange(pIns, pArg, t, WFormat(u"[0 - %d]", ThreadCount() - 1).c_str());
    return 0;
}

int Thread::FUN_INS_TILL_THREAD_INS_FINISH(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TILL_THREAD_INS_FINISH_Block>(pIns);
    if (!CheckTargetThread(u"TILL_THREAD_INS_FINISH", u"iWaitTargetThreadID", b.iWaitTargetThreadID))
        return 0;
    return m_pInterface->GetRemainInsCount(b.iWaitTargetThreadID) == 0 ? 1 : 0;
}

int Thread::FUN_INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_Block>(pIns);
    const WCHAR* name = u"GET_THREAD_INS_BUFFER_REMAIN_COUNT";
    if (!CheckTargetThread(name, u"iCheckTargetThreadID", b.iCheckTargetThreadID))
        return 0;
    const int finished = m_pInterface->BeInsFinish(b.iCheckTargetThreadID) ? 1 : 0;
    const int count = m_pInterface->GetRemainInsCount(b.iCheckTargetThreadID);
    WriteControlerRegVal(b.nBufferLenRegID, count, name, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
    WriteControlerRegVal(b.nbeFinishAllInsRegID, finished, name, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
    return 1;
}

int Thread::FUN_INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block>(pIns);
    const WCHAR* name = u"GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH";
    const int ts = b.iStartCheckTargetThreadID, te = b.iEndCheckTargetThreadID;
    if (!CheckTargetThread(name, u"iStartCheckTargetThreadID", ts)) return 0;
    if (!CheckTargetThread(name, u"iEndCheckTargetThreadID", te)) return 0;
    const long long span = static_cast<long long>(te) - ts;
    if (span < 0) {
        ReportArgumentRange(name, u"iEndCheckTargetThreadID", te, WFormat(u">= iStartCheckTargetThreadID (%d)", ts).c_str());
        return 0;
    }
    if (static_cast<long long>(b.nEndBufferLenRegID) - b.nStartBufferLenRegID != span) {
        ReportArgumentRange(name, u"nEndBufferLenRegID", b.nEndBufferLenRegID,
                            WFormat(u"nStartBufferLenRegID + %lld", span).c_str());
        return 0;
    }
    if (static_cast<long long>(b.nEndbeFinishAllInsRegID) - b.nStartbeFinishAllInsRegID != span) {
        ReportArgumentRange(name, u"nEndbeFinishAllInsRegID", b.nEndbeFinishAllInsRegID,
                            WFormat(u"nStartbeFinishAllInsRegID + %lld", span).c_str());
        return 0;
    }
    for (int t = ts; t <= te; ++t) {
        const int finished = m_pInterface->BeInsFinish(t) ? 1 : 0;
        const int count = m_pInterface->GetRemainInsCount(t);
        WriteControlerRegVal(b.nStartBufferLenRegID + (t - ts), count, name, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
        WriteControlerRegVal(b.nStartbeFinishAllInsRegID + (t - ts), finished, name, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
    }
    return 1;
}

int Thread::FUN_INS_CLEAR_THREAD_INS(CMotionCodeStruct*& pIns, int) {
    const int t = ReadInsBlock<INS_CLEAR_THREAD_INS_Block>(pIns).iTargetThreadID;
    if (t >= ThreadCount()) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 CLEAR_THREAD_INS 错误, iTargetThreadID 的值必须 < %d , 当前值为 %d", ThreadCount(), t).c_str(),
            -1, -1, 0);
        return 0;
    }
    if (t < 0) {
        ReportArgumentRange(u"CLEAR_THREAD_INS", u"iTargetThreadID", t, WFormat(u"[0 - %d]", ThreadCount() - 1).c_str());
        return 0;
    }
    if (t == m_nThreadIndex) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 CLEAR_THREAD_INS 错误, iTargetThreadID 的值不能为指令所在当前线程的ID值, 当前线程的ID为 %d", t).c_str(),
            -1, -1, 0);
        return 0;
    }
    m_pInterface->Internal_ClearInsBuffer(t, u"CLEAR_THREAD_INS");
    return 1;
}

int Thread::FUN_INS_BEGIN_COPY_INS(CMotionCodeStruct*& pIns, int bAppend) {
    const int t = ReadInsBlock<INS_BEGIN_COPY_INS_Block>(pIns).iCopyTargetThreadID;
    if (bAppend) {
        // Refusals at append are reported again when the record runs.
        if (t < 0 || t >= ThreadCount() || m_nCopyTargetAppend != -1) return 0;
        m_nCopyTargetAppend = t;
        ++m_nCopyNestAppend;
        return 1;
    }
    if (!CheckTargetThread(u"BEGIN_COPY_INS", u"iCopyTargetThreadID", t)) return 0;
    if (m_nCopyTargetExec != -1) {
        m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 BEGIN_COPY_INS 指令的时候, 上一个复制段 (目标线程 %d) 还没有用 "
                                             u"END_COPY_INS 结束, 复制段不能嵌套",
                                             m_nThreadIndex, m_nCopyTargetExec)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    m_nCopyTargetExec = t;
    ++m_nCopyNestExec;
    return 1;
}

int Thread::FUN_INS_END_COPY_INS(CMotionCodeStruct*&, int bAppend) {
    if (bAppend) {
        if (m_nCopyTargetAppend == -1 || m_nCopyNestAppend <= 0) return 0;
        if (--m_nCopyNestAppend == 0) m_nCopyTargetAppend = -1;
        return 1;
    }
    if (m_nCopyTargetExec == -1 || m_nCopyNestExec <= 0) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"线程 %d 执行 END_COPY_INS 指令的时候, 没有对应的 BEGIN_COPY_INS 开始复制段", m_nThreadIndex).c_str(), -1,
            -1, 0);
        return 0;
    }
    if (--m_nCopyNestExec == 0) m_nCopyTargetExec = -1;
    return 1;
}

int Thread::FUN_INS_POP_ERROR_MSG(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_POP_ERROR_MSG, pIns->m_pInsData, pIns->m_nInsDataLen, view, &reason))
        return ReportMalformedBlock(pIns);
    const auto* text = static_cast<const WCHAR*>(view.pLists[0]);
    int textLen = view.nCounts[0];
    while (textLen > 0 && text[textLen - 1] == 0) --textLen;  // the closing zero unit
    const int count = view.nCounts[1];
    CMyStringW message;
    int from = 0;
    for (int i = 0; i < count; ++i) {
        int at = from;
        while (at < textLen && text[at] != u'%') ++at;
        if (at + 1 >= textLen || text[at + 1] != u'f') {
            m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 POP_ERROR_MSG 指令的时候, 第 %d 个寄存器在文本中没有对应的 %%f "
                                                 u"占位符, 寄存器个数为 %d",
                                                 m_nThreadIndex, i, count)
                                             .c_str(),
                                         -1, -1, 0);
            return 0;
        }
        message.Append(text + from, at - from);
        int reg = 0;
        std::memcpy(&reg, static_cast<const unsigned char*>(view.pLists[1]) + 4 * i, 4);
        const double value = ReadControlerRegVal(reg, u"POP_ERROR_MSG", kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
        CMyStringW number;
        number.FormatDouble(value, 16);
        message += number;
        from = at + 2;
    }
    message.Append(text + from, textLen - from);
    m_pInterface->ReportErrorMsg(message.GetBuffer() ? message.GetBuffer() : u"", -1, -1, 0);
    return 0;
}

int Thread::FUN_INS_CHECK_BE_CONNECT_CLIENT(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_BE_CONNECT_CLIENT_Block>(pIns);
    WriteControlerRegVal(b.iResTargetRegID, m_pInterface->BeClientConnect() ? 1.0 : 0.0, u"CHECK_BE_CONNECT_CLIENT", kSelBank);
    return 1;
}
