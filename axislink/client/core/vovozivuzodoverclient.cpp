// The transport-independent client object; see vovozivuzodoverclient.h.
#include "axislink/client/core/vovozivuzodoverclient.h"

#include <cstdint>
#include <cstring>
#include <chrono>
#include <memory>
#include <system_error>

#include "axislink/client/core/streaminterpolation.h"
#include "mathpack/mathpack.h"
#include "planning/outline/outline.h"
#include "basekit/hashstore/hashcode2.h"
#include "basekit/threads/autolock.h"
#include "platform/win/normalthread.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "platform/win/threadprio.h"
#include "protocol/messages.h"
#include "protocol/record/filepathcontent.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/record/opcodetable.h"

CVovoziVuzodoverClient::CVovoziVuzodoverClient() : m_pMathPack(new CVovoziVuzodovMathPack) {
    SetOutlineInterfaces(this, m_pMathPack.get());
    for (auto& stream : m_pStreams)
        stream = std::make_unique<CStreamInterpolationProcess>([this](const WCHAR* text) { SetLocalErrorMsg(text); });
    // Every report of the process names the protocol version this client speaks.
    Set_MY_Assert_AppendDispInfo(WFormat(u"运动控制器服务端版本号: %d ", 2022010501).c_str());
}
CVovoziVuzodoverClient::~CVovoziVuzodoverClient() = default;

OutLineParameterStruct* CVovoziVuzodoverClient::GetOutLineSlotDataPointer(int iOutLineSlot) {
    return m_pMathPack->GetOutLineSlotDataPointer(iOutLineSlot);
}

double CVovoziVuzodoverClient::GetOutLineAllLineTime(int iOutLineSlot) {
    OutLineParameterStruct* slot = m_pMathPack->GetOutLineSlotDataPointer(iOutLineSlot);
    MY_ASSERT(slot->m_bOutLineParameterAvalidate);
    return GetAllOutLineLineTime(View(&slot->m_OutLinePar));
}

void CVovoziVuzodoverClient::LogToFile(const WCHAR* pLogStr) {
    if (pLogStr) m_cClientLog.LogMsg(pLogStr);
}

CStreamInterpolationProcess& CVovoziVuzodoverClient::Stream(int iStreamInterpolationSlot) {
    MY_ASSERT(iStreamInterpolationSlot >= 0 && iStreamInterpolationSlot < 2);
    return *m_pStreams[iStreamInterpolationSlot];
}

void CVovoziVuzodoverClient::StreamInterpolation_SetMotionParameter(
    int iStreamInterpolationSlot, double* fMaxAxisVels, double* fMaxAxisAccs, double* fMaxAxisJerks,
    double fMaxCombineVel, double fMaxCombineAcc, double fMaxCombineJerk, double fLineMaxAcc, double fLineMaxJerk,
    int* iIntAxis2BeCombineVelUse, int nInterpolationDem) {
    Stream(iStreamInterpolationSlot)
        .SetInterpolationSpeedPlanningParameter(fMaxAxisVels, fMaxAxisAccs, fMaxAxisJerks, fMaxCombineVel,
                                                fMaxCombineAcc, fMaxCombineJerk, fLineMaxAcc, fLineMaxJerk,
                                                iIntAxis2BeCombineVelUse, nInterpolationDem);
}
void CVovoziVuzodoverClient::StreamInterpolation_AddLineStart(int iStreamInterpolationSlot, double fStartVel) {
    Stream(iStreamInterpolationSlot).AddLineStart(fStartVel);
}
void CVovoziVuzodoverClient::StreamInterpolation_AddNextLinePoint(int iStreamInterpolationSlot, double* pfPosList,
                                                                  int nPosDem, int nPosPointCount) {
    Stream(iStreamInterpolationSlot).AppendLinePoint(pfPosList, nPosDem, nPosPointCount);
}
void CVovoziVuzodoverClient::StreamInterpolation_AddLineEnd(int iStreamInterpolationSlot, double fEndVel) {
    Stream(iStreamInterpolationSlot).AddLineEnd(fEndVel);
}
void CVovoziVuzodoverClient::StreamInterpolation_GetNextInterpolationAfterEndData(
    int iStreamInterpolationSlot, void*& pInterpolationAfterEndData, int& bSeamlessConnectNextInterpolationIns) {
    pInterpolationAfterEndData = Stream(iStreamInterpolationSlot)
                                     .GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(
                                         bSeamlessConnectNextInterpolationIns);
}
void CVovoziVuzodoverClient::StreamInterpolation_ReleaseNextInterpolationAfterEndData(
    int iStreamInterpolationSlot, void* pInterpolationAfterEndData) {
    Stream(iStreamInterpolationSlot).Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(
        pInterpolationAfterEndData);
}

double CVovoziVuzodoverClient::GetIntervalTimeMs(int nIntercalTimerID, int beSetCurTimerToZero) {
    m_cTimerLock.Lock();
    std::unique_ptr<CPerformanceTimeValue>& timer = m_cIntervalTimers[nIntercalTimerID];
    if (!timer) timer = std::make_unique<CPerformanceTimeValue>();
    double ms = 0.0;
    if (beSetCurTimerToZero)
        timer->InitBeginTime(0);
    else
        ms = timer->GetCurPerformanceTimeFromBeginTimeMsDouble();
    m_cTimerLock.Unlock();
    return ms;
}

void CVovoziVuzodoverClient::ExecuteInterpolation(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs,
                                                  int nUserDefineLineID, int bSeamlessConnectNextInterpolationIns) {
    AppendInterpolationAfterEnd(*m_pMathPack, iThreadID, iOutLineSlot, pnUseAxisIDs, nUserDefineLineID,
                                bSeamlessConnectNextInterpolationIns);
}

int CVovoziVuzodoverClient::OnAppendMotionCode(int iThread, CMotionCodeStruct* pIns) {
    std::unique_ptr<CMotionCodeStruct> owned(pIns);
    MY_ASSERT(pIns->m_nInsDataLen >= 0,
              AFormat("a record with argument length %d cannot be flattened", pIns->m_nInsDataLen).c_str());
    return SendMotionCode(iThread, pIns->m_nInsType, pIns->m_pInsData, pIns->m_nInsDataLen);
}

int CVovoziVuzodoverClient::OnAppendFixedMotionCode(int iThread, int nOpcode, const unsigned char* pBlock, int nLen) {
    return SendMotionCode(iThread, nOpcode, pBlock, nLen);
}

int CVovoziVuzodoverClient::SendMotionCode(int iThread, int nOpcode, const unsigned char* pBlock, int nLen) {
    // Most records are small: their payload is built on the stack, so the
    // instruction path costs no allocation; larger ones use the heap. The
    // payload: {int32 thread, int32 flat length, flat form}, the flat form
    // {int32 opcode, int32 block length, the block}.
    // The server refuses a message longer than kMaxClientMessageBytes and
    // closes the link over it, which would stop every thread of this client:
    // such a record is refused here, with its name and length, before
    // anything is sent.
    constexpr int kPayloadHead = 16;
    if (nLen < 0 || nLen > kMaxClientMessageBytes - kPayloadHead) {
        CString text;
        text.Format(u"向第 %d 条线程添加指令 %hs 错误, 指令数据长度为 %d 字节, 一条指令最多 %d 字节", iThread,
                    nOpcode >= 0 && nOpcode < OP_INS_COUNT ? GetInsOpcodeDesc(nOpcode).pName : "?", nLen,
                    kMaxClientMessageBytes - kPayloadHead);
        MY_ASSERT(false, text);
    }
    unsigned char small[512];
    std::vector<unsigned char> large;
    unsigned char* payload = small;
    const int n = nLen + 8;
    const int total = n + 8;
    if (total > static_cast<int>(sizeof small)) {
        large.resize(static_cast<size_t>(total));
        payload = large.data();
    }
    std::memcpy(payload, &iThread, 4);
    std::memcpy(payload + 4, &n, 4);
    std::memcpy(payload + 8, &nOpcode, 4);
    std::memcpy(payload + 12, &nLen, 4);
    if (nLen) std::memcpy(payload + 16, pBlock, static_cast<size_t>(nLen));
    const int sent = SendPack(EPulseMsg::AppendMotionCode, payload, total);
    if (!sent) {
        const WCHAR* text = u"向控制器服务端发送指令失败 , 连接中断";
        if (m_bErrorWatcherRunning) MY_ASSERT(false, text);
        SetLocalErrorMsg(text);
    }
    return sent ? 1 : 0;
}

int CVovoziVuzodoverClient::GetOrgThreadID(int iThread) {
    if (m_cOwnToAlias.empty()) return iThread;  // nothing remapped: the path of every instruction
    if (m_cOwnToAlias.count(iThread)) {
        CString text;
        text.Format(u"向第 %d 条线程添加指令错误, 此线程已经被 RemapThreadID 重新映射过", iThread);
        MY_ASSERT(false, text);
    }
    const auto it = m_cAliasToOwn.find(iThread);
    return it == m_cAliasToOwn.end() ? iThread : it->second;
}

int CVovoziVuzodoverClient::NextAliasRandom() {
    // The classic linear congruential generator with 15-bit results, unseeded
    // (seed 1). glibc's rand() gives 31-bit results, which would overflow the
    // alias formula below.
    m_nAliasSeed = m_nAliasSeed * 214013u + 2531011u;
    return static_cast<int>((m_nAliasSeed >> 16) & 0x7fff);
}

int CVovoziVuzodoverClient::RemapThreadID(int nOrgThreadID) {
    const int n = GetServerThreadCount();
    MY_ASSERT(nOrgThreadID >= 0 && nOrgThreadID < n);
    if (m_cOwnToAlias.count(nOrgThreadID)) {
        CString text;
        text.Format(u"调用 RemapThreadID 错误, nOrgThreadID 为 %d 的线程之前已经被重新映射过", nOrgThreadID);
        MY_ASSERT(false, text);
    }
    int alias = -1;
    // An alias that equals a thread number would send that real thread's
    // instructions elsewhere, so such draws are drawn again too.
    do {
        const int high = NextAliasRandom();
        alias = high * 65536 + NextAliasRandom();
    } while (alias == -1 || m_cAliasToOwn.count(alias) || (alias >= 0 && alias < n));
    m_cAliasToOwn[alias] = nOrgThreadID;
    m_cOwnToAlias[nOrgThreadID] = alias;
    return alias;
}

int CVovoziVuzodoverClient::SynTargetDevice(int nCanID) {
    MY_ASSERT(nCanID >= 0 && nCanID <= 256);
    int32_t id = nCanID;
    return SendPack(EPulseMsg::SynTargetDevice, &id, 4);
}

int CVovoziVuzodoverClient::SetLocalErrorMsg(const WCHAR* pText) {
    m_cErrorLock.Lock();
    if (m_bErrorPending) {
        m_cErrorLock.Unlock();
        return 0;
    }
    int chars = 0;
    while (pText[chars]) ++chars;
    const int32_t textBytes = 2 * chars + 2;
    m_cErrorRecord.assign(32 + static_cast<size_t>(textBytes), 0);
    const int32_t thread = -1, flatLen = 0, code = -1, push = 0;
    const int64_t pointer = -1;
    unsigned char* r = m_cErrorRecord.data();
    std::memcpy(r + 0, &thread, 4);
    std::memcpy(r + 8, &pointer, 8);
    std::memcpy(r + 16, &flatLen, 4);
    std::memcpy(r + 20, &textBytes, 4);
    std::memcpy(r + 24, &code, 4);
    std::memcpy(r + 28, &push, 4);
    std::memcpy(r + 32, pText, 2 * static_cast<size_t>(chars));
    m_bErrorPending = 1;
    ++m_nErrorGeneration;
    m_cErrorLock.Unlock();
    return 1;
}

void CVovoziVuzodoverClient::ClearLocalErrorMsg() {
    m_cErrorLock.Lock();
    m_bErrorPending = 0;
    m_cErrorRecord.clear();
    m_cErrorLock.Unlock();
}

int CVovoziVuzodoverClient::IsErrorPending() {
    m_cErrorLock.Lock();
    const int pending = m_bErrorPending;
    m_cErrorLock.Unlock();
    return pending;
}

std::vector<unsigned char> CVovoziVuzodoverClient::GetErrorRecordCopy() {
    m_cErrorLock.Lock();
    std::vector<unsigned char> copy = m_cErrorRecord;
    m_cErrorLock.Unlock();
    return copy;
}

namespace {
// 1 when an error record of nLen bytes is well formed: header, flat record
// and text inside the payload, the text a whole number of units ending in 0.
int ErrorRecordFits(const unsigned char* p, int nLen) {
    if (nLen < 32) return 0;
    int32_t n = 0, textBytes = 0;
    std::memcpy(&n, p + 16, 4);
    std::memcpy(&textBytes, p + 20, 4);
    if (n < 0 || textBytes < 2 || (textBytes & 1)) return 0;
    if (static_cast<long long>(32) + n + textBytes != nLen) return 0;
    WCHAR last = 0;
    std::memcpy(&last, p + nLen - 2, 2);
    return last == 0 ? 1 : 0;
}
}  // namespace

void CVovoziVuzodoverClient::OnServerPush(int nMsg, const void* pData, int nLen) {
    const auto* p = static_cast<const unsigned char*>(pData);
    if (nMsg == MsgId(EPulseMsg::ControlerError)) {
        if (!p || !ErrorRecordFits(p, nLen)) {
            MY_TRACE0(AFormat("AxisLink: malformed error record of %d bytes dropped, the previous record kept\n", nLen)
                          .c_str());
            return;
        }
        m_cErrorLock.Lock();
        m_cErrorRecord.assign(p, p + nLen);
        m_bErrorPending = 1;
        ++m_nErrorGeneration;
        m_cErrorLock.Unlock();
        return;
    }
    if (nMsg == MsgId(EPulseMsg::StatusTrace) && p) {
        OnStatusTrace(p, nLen);
        return;
    }
    if (nMsg == MsgId(EPulseMsg::ErrorDumpFiles) && p && nLen >= 4) {
        // The hash-store image of the instruction-output files (the server
        // writes at least its status file). An image without the store's
        // mark, or one that yields no file, is dropped and the previous list
        // stays.
        uint32_t mark = 0;
        std::memcpy(&mark, p, 4);
        auto list = std::make_unique<CFilePathContentStruct>();
        if (mark == CHashCode2::kFormatMark) {
            CBuffer blob;
            blob.SetBuffer(p, static_cast<ULONGLONG>(nLen));
            try {
                list->LoadAllClassParameterFromHashOptInMem(blob);
            } catch (...) {
                list->m_cContentList.ReleaseMem();
            }
        }
        if (list->m_cContentList.GetSize() == 0) {
            MY_TRACE0(AFormat("AxisLink: file list of %d bytes holds no file, dropped\n", nLen).c_str());
            return;
        }
        // GetErrorDumpFileInfo hands out a file's bytes without their length:
        // its reader reads up to the zero byte the server writes after them.
        // A file without that zero (or without bytes) would be read past its
        // end, so such a list is dropped like one that does not load.
        for (int i = 0; i < list->m_cContentList.GetSize(); ++i) {
            const CBuffer& content = list->m_cContentList[i].m_cFileContentBuffer;
            const ULONGLONG size = content.GetLogicalBufferSize64();
            if (size == 0 || content.GetBuffer()[size - 1] != 0) {
                MY_TRACE0(AFormat("AxisLink: file %d of the file list does not end in its zero byte, list dropped\n", i)
                              .c_str());
                return;
            }
        }
        m_cDumpLock.Lock();
        m_pDumpFiles = std::move(list);
        m_nDumpCursor = 0;
        m_cDumpLock.Unlock();
        return;
    }
    MY_TRACE0(AFormat("AxisLink: message %d of %d bytes from the server dropped\n", nMsg, nLen).c_str());
}

void CVovoziVuzodoverClient::OnStatusTrace(const unsigned char* p, int nLen) {
    // A run of records, each starting with its own size. A record shorter
    // than its header (40 bytes for kind 0, whose flat record starts at 32),
    // or one that runs past the payload, ends the walk: the sizes come from
    // the peer and must never move the walk backwards or outside.
    int at = 0;
    while (at < nLen) {
        if (nLen - at < 8) break;
        int32_t size = 0, kind = 0;
        std::memcpy(&size, p + at, 4);
        std::memcpy(&kind, p + at + 4, 4);
        const int need = kind == 0 ? 40 : 8;
        if (size < need || size > nLen - at) {
            MY_TRACE0(AFormat("AxisLink: status-trace record of %d bytes at %d refused, walk ended\n", size, at).c_str());
            break;
        }
        std::string line;
        if (kind == 0) {
            long long time = 0;
            int32_t thread = 0, op = 0, n = 0;
            std::memcpy(&time, p + at + 8, 8);
            std::memcpy(&thread, p + at + 16, 4);
            std::memcpy(&op, p + at + 32, 4);
            std::memcpy(&n, p + at + 36, 4);
            if (n < 0 || n > size - 40) {
                MY_TRACE0("AxisLink: status-trace record with a malformed instruction refused, walk ended\n");
                break;
            }
            line = AFormat("nTime:%lld,nThread:%d,%s", time, thread, AFormat("%d \n", op).c_str());
        }
        m_cStatusTraceLog.LogMsg(line.c_str());
        ++m_nStatusTraceLines;
        at += size;
    }
}

std::u16string CVovoziVuzodoverClient::RecordTextLocked() const {
    std::u16string text;
    if (m_cErrorRecord.size() < 32) return text;
    int32_t n = 0;
    std::memcpy(&n, m_cErrorRecord.data() + 16, 4);
    // Stored records are checked: the text lies inside, at 32 + n (which
    // may be odd, hence the byte copy), and ends in its zero unit.
    text.resize((m_cErrorRecord.size() - 32 - static_cast<size_t>(n)) / 2);
    std::memcpy(text.data(), m_cErrorRecord.data() + 32 + n, 2 * text.size());
    return text;
}

int CVovoziVuzodoverClient::GetError(int& iThreadID, long long& nInsPointer, WCHAR*& pErrorStr, int& nErrorStrLen,
                                     int& nErrorCode) {
    if (!m_bErrorAsked.load(std::memory_order_acquire)) {
        // Threads that wait on one error ask together: one asks, the others
        // wait for its answer instead of finding nothing pending yet (the
        // link thread that takes the answer in never needs this lock).
        CAutoLock<CMyCriticalSection> ask(&m_cErrorAskLock);
        if (!m_bErrorAsked.load(std::memory_order_relaxed)) {
            // Set once the ask is over, so a caller that finds it set skips
            // the lock with the answer already taken in; a failed ask is
            // not repeated either.
            struct AskedAtTheEnd {
                std::atomic<int>& flag;
                ~AskedAtTheEnd() { flag.store(1, std::memory_order_release); }
            } asked{m_bErrorAsked};
            if (BeConnect()) {
                std::vector<unsigned char> reply;
                int msg = -1;
                if (!RequestAnyReply(EPulseMsg::GetError, nullptr, 0, reply, msg)) return 0;
                if (msg == MsgId(EPulseMsg::ControlerError)) {
                    OnServerPush(msg, reply.data(), static_cast<int>(reply.size()));
                } else if (msg != 65 || !reply.empty()) {
                    MY_TRACE0(AFormat("AxisLink: reply %d of %d bytes to request 64 refused\n", msg,
                                      static_cast<int>(reply.size()))
                                  .c_str());
                }
            }
        }
    }
    m_cErrorLock.Lock();
    if (!m_bErrorPending || m_cErrorRecord.size() < 32) {
        m_cErrorLock.Unlock();
        return 0;
    }
    const unsigned char* r = m_cErrorRecord.data();
    std::memcpy(&iThreadID, r, 4);
    std::memcpy(&nInsPointer, r + 8, 8);
    std::memcpy(&nErrorStrLen, r + 20, 4);
    std::memcpy(&nErrorCode, r + 24, 4);
    // The same text handed out again stays where it is: threads that wait on
    // one error each ask for it and read it afterwards, and a replacement
    // would free or rewrite the text another thread is still reading.
    std::u16string text = RecordTextLocked();
    if (text != m_strHandedErrorText) m_strHandedErrorText = std::move(text);
    pErrorStr = m_strHandedErrorText.data();
    m_cErrorLock.Unlock();
    return 1;
}

int CVovoziVuzodoverClient::GetErrorDumpFileInfo(WCHAR*& pDumpFilePath, void*& pFileContent) {
    MY_ASSERT(IsErrorPending());
    // The server pushes the list once, after the error: wait for it, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nDumpListWaitMs);
    while (m_nDumpCursor.load() == -1) {
        if (!BeConnect() || std::chrono::steady_clock::now() >= deadline) {
            MY_TRACE0("AxisLink: GetErrorDumpFileInfo: no file list arrived\n");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_cDumpLock.Lock();
    const int at = m_nDumpCursor.load();
    if (!m_pDumpFiles || at < 0 || at >= m_pDumpFiles->m_cContentList.GetSize()) {
        m_cDumpLock.Unlock();
        return 0;
    }
    m_pHandedDumpFiles = m_pDumpFiles;
    CFilePathContentStructAtom& file = m_pDumpFiles->m_cContentList[at];
    pDumpFilePath = const_cast<WCHAR*>(file.m_cPathStr.GetString());
    pFileContent = file.m_cFileContentBuffer.GetBuffer();
    m_nDumpCursor = at + 1;
    m_cDumpLock.Unlock();
    return 1;
}

int CVovoziVuzodoverClient::StartWorkers() {
    // The client log lies beside the program. A folder the program cannot
    // write (installed read-only) costs the log, never the client.
    const CString path = CMyExecuteProc::GetCurApplicationFilePath() + CString(u"_AxisLink.log");
    if (!m_cClientLog.InitialFileLog(path, true)) {
        MY_TRACE0((u"AxisLink: the client log " + std::u16string(path.GetString()) + u" cannot be opened\n").c_str());
    }
    if (const int error = StartWatcher()) return error;
    try {
        m_bMonitorStop = false;
        m_cMonitor = StartNormalThread([this] { MonitorLoop(); });
    } catch (const std::system_error& e) {
        // The system refused a thread: what started ends again.
        StopWorkers();
        return e.code().value();
    }
    return 0;
}

int CVovoziVuzodoverClient::StartWatcher() {
    if (m_cWatcher.joinable()) return 0;
    m_bWatcherStop = false;
    m_bErrorWatcherRunning = 1;
    try {
        m_cWatcher = StartNormalThread([this] { WatcherLoop(); });
    } catch (const std::system_error& e) {
        m_bErrorWatcherRunning = 0;
        return e.code().value();
    }
    return 0;
}

void CVovoziVuzodoverClient::StopWorkers() {
    OpenCloseErrorMsgAutoAssert(0);
    m_bMonitorStop = true;
    if (m_cMonitor.joinable()) m_cMonitor.join();
}

void CVovoziVuzodoverClient::OpenCloseErrorMsgAutoAssert(int beOpen) {
    if (beOpen) {
        // A watcher thread the system refuses (no memory for its stack, the
        // threads used up) leaves the watcher off and raises the report, the
        // interface's own failure, which the application catches.
        if (const int error = StartWatcher())
            MY_ASSERT(false, WFormat(u"AxisLink: the error watcher cannot be started (error %d)", error).c_str());
        return;
    }
    m_bWatcherStop = true;
    if (m_cWatcher.joinable()) m_cWatcher.join();
    m_bErrorWatcherRunning = 0;
}

void CVovoziVuzodoverClient::WatcherLoop() {
    SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);
    m_nWatcherPriority = GetCurrentThreadPriority();
    // A record pending when the watcher starts is reported too.
    int reported = IsErrorPending() ? m_nErrorGeneration.load() - 1 : m_nErrorGeneration.load();
    while (!m_bWatcherStop) {
        const int generation = m_nErrorGeneration.load();
        if (generation != reported && IsErrorPending()) {
            reported = generation;
            m_cErrorLock.Lock();
            std::u16string text = RecordTextLocked();
            m_cErrorLock.Unlock();
            while (!text.empty() && text.back() == 0) text.pop_back();
            // The report is caught here: the application learns of the error
            // through the box, the trace and GetError, and goes on.
            try {
                AfxMessageBox(text.c_str());
                MY_ASSERT(false, text.c_str());
            } catch (const CMy_Assert_Exception&) {
            }
            ++m_nWatcherReports;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CVovoziVuzodoverClient::SetLostLinkReport(int bReport) {
    m_cMonitorLock.Lock();
    m_bReportLostLink = bReport;
    m_cMonitorLock.Unlock();
}

void CVovoziVuzodoverClient::NoteLinkUp() {
    m_cMonitorLock.Lock();
    m_nLastConnect = 1;
    m_cMonitorLock.Unlock();
}

void CVovoziVuzodoverClient::MonitorLoop() {
    SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);
    m_nMonitorPriority = GetCurrentThreadPriority();
    while (!m_bMonitorStop) {
        OnMonitorPass();
        m_cMonitorLock.Lock();
        const int up = BeConnectWatched();
        if (!up && m_nLastConnect == 1 && m_bReportLostLink == 1) {
            SetLocalErrorMsg(
                u"与服务端的通讯链接意外断开! 请确保客户端与运动控制服务端链接的可靠性,或者确认服务端没有程序意外报错,"
                u"如果服务端出现意外报错,请联系开发者, 如果服务端正常运行,并且是通过以太网链接服务端, "
                u"请确认以太网络链接否通畅(检查网线和网卡设备)");
        }
        m_nLastConnect = up;
        m_cMonitorLock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int CVovoziVuzodoverClient::Request(EPulseMsg eMsg, const void* pData, int nLen, std::vector<unsigned char>& reply,
                                    int nRetLen) {
    const CMessageRow& row = MessageRow(eMsg);
    MY_ASSERT(row.eKind == EMsgKind::Request, AFormat("message %d is not a request", MsgId(eMsg)).c_str());
    const int size = row.nReplySize != kVariableReplySize ? row.nReplySize : nRetLen;
    return RequestReply(MsgId(eMsg), pData, nLen, MsgId(row.eReply), size, reply);
}

int CVovoziVuzodoverClient::RequestAnyReply(EPulseMsg eMsg, const void* pData, int nLen,
                                            std::vector<unsigned char>& reply, int& nRetMsg) {
    MY_ASSERT(MessageRow(eMsg).eKind == EMsgKind::Request, AFormat("message %d is not a request", MsgId(eMsg)).c_str());
    nRetMsg = -1;
    return RequestReply(MsgId(eMsg), pData, nLen, -1, kVariableReplySize, reply, &nRetMsg);
}

int CVovoziVuzodoverClient::SendPack(EPulseMsg eMsg, const void* pData, int nLen) {
    MY_ASSERT(MessageRow(eMsg).eKind == EMsgKind::ClientPack,
              AFormat("message %d is not a client pack", MsgId(eMsg)).c_str());
    return SendNormalPackMsg_Client(MsgId(eMsg), const_cast<void*>(pData), nLen);
}
