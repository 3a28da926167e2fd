// The controller server object; see vovozivuzodoverserver.h.
#include "pulsehost/host/server/vovozivuzodoverserver.h"

#include <chrono>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "protocol/record/motioncodestruct.h"

namespace {

void Trace(const std::string& text) { TraceLog2File("CVovoziVuzodoverServer", 0, text.c_str()); }

}  // namespace

thread_local int CVovoziVuzodoverServer::t_bInHandler = 0;

CVovoziVuzodoverServer::CVovoziVuzodoverServer(int nInstance) : CMotionCodeProcessShell(nInstance), m_nInstance(nInstance) {
    const CEngineConfig& config = GetEngineConfig();
    m_cLimits.nThreadCount = config.nThreadCount;
    m_cLimits.nLogicalAxisCount = config.nLogicalAxisCount;
}

CVovoziVuzodoverServer::~CVovoziVuzodoverServer() { ReleaseServer(); }

void CVovoziVuzodoverServer::ReleaseServer() {
    if (m_bReleased) return;
    m_bReleased = 1;
    StopCheckDeviceExist();
    ReleaseAxisMapWorker();
    ReleaseClass_CMotionCodeProcess();
}

// ---- owner hooks ----

void CVovoziVuzodoverServer::OnSetControlerPriority(int nPriority) {
    Trace(AFormat("controller priority %d requested", nPriority));
}
void CVovoziVuzodoverServer::OnCloseServerByClient() { Trace("close requested by the client; no owner to end"); }
void CVovoziVuzodoverServer::OnRemotePowerOff() { Trace("remote power-off refused: not enabled"); }
int CVovoziVuzodoverServer::SetDeviceFeedBackOverTime(int, int) { return 0; }
int CVovoziVuzodoverServer::SynTargetDevice(int) { return 0; }
int CVovoziVuzodoverServer::GetDeviceIdleSendCount(int) { return 0; }

// ---- sending ----

void CVovoziVuzodoverServer::Reply(unsigned int nQueID, EPulseMsg eRetMsg, const void* pData, int nLen) {
    const CMessageRow& row = MessageRow(eRetMsg);
    MY_ASSERT(row.eKind != EMsgKind::Reply || row.nReplySize == kVariableReplySize || row.nReplySize == nLen,
              AFormat("reply %d of %d bytes; the message table gives %d", MsgId(eRetMsg), nLen, row.nReplySize).c_str());
    if (!SendRetPairPackMsg(nQueID, MsgId(eRetMsg), nLen ? pData : nullptr, nLen))
        Trace(AFormat("reply %d on queue %u dropped: the link is gone", MsgId(eRetMsg), nQueID));
}

void CVovoziVuzodoverServer::PushToClient(EPulseMsg ePush, const void* pData, int nLen) {
    // A push that cannot be sent is dropped: the record stays for request 64
    // and the push after the next handshake.
    if (!SendStandarPackToClient(MsgId(ePush), pData, nLen))
        Trace(AFormat("push %d dropped: no client link", MsgId(ePush)));
}

// ---- controller errors ----

void CVovoziVuzodoverServer::OnControlerError(int nThread, __int64 nPosition, CMotionCodeStruct* pIns,
                                              const WCHAR* pText, int nCode, int nExtra) {
    // The first error claims the latch; the latch is shown set only once its
    // record and text are stored, so a reader that sees it finds them.
    int expected = 0;
    if (!m_bErrorClaimed.compare_exchange_strong(expected, 1)) return;
    CMyArray<unsigned char> record;
    if (pIns) {
        CMotionCodeFlatForm flat(pIns);
        BuildErrorRecord(nThread, nPosition, flat.GetData(), flat.GetLength(), pText, nCode, nExtra, record);
    } else {
        BuildErrorRecord(nThread, nPosition, nullptr, 0, pText, nCode, nExtra, record);
    }
    {
        std::lock_guard<std::mutex> lock(m_cErrorMutex);
        m_cErrorRecord = record;
        m_sLastError = CMyStringW(pText ? pText : u"");
        m_bErrorLatch.store(1, std::memory_order_release);
    }
    TraceLog2File("CVovoziVuzodoverServer::OnControlerError", nCode, pText ? pText : u"");
    long long pushTo = -1;  // the link generation to push to from elsewhere
    {
        // A client past its handshake gets it now; a link still before its
        // reply 1 gets it right after (a push ahead of reply 1 would reach a
        // client that does not yet count itself connected).
        std::lock_guard<std::mutex> lock(m_cLinkMutex);
        if (m_bLinkHandshaken.load()) {
            if (t_bInHandler)
                PushToClient(EPulseMsg::ControlerError, record.GetData(), record.GetSize());
            else
                pushTo = m_nLinkGeneration;
        } else if (BeConnect()) {
            m_bErrorOwedToLink = 1;
        }
    }
    if (pushTo >= 0) StartErrorPush(pushTo);
    for (int t = 0; t < GetThreadCount(); ++t) StopProcess(t, 0);
    OnStartErrorDump();
}

CMyStringW CVovoziVuzodoverServer::GetLastErrorText() {
    std::lock_guard<std::mutex> lock(m_cErrorMutex);
    return m_sLastError;
}

void CVovoziVuzodoverServer::GetErrorRecord(CMyArray<unsigned char>& record) {
    std::lock_guard<std::mutex> lock(m_cErrorMutex);
    record = m_cErrorRecord;
}

void CVovoziVuzodoverServer::PushLatchedError(long long nLinkGeneration) {
    std::lock_guard<std::mutex> lock(m_cLinkMutex);
    if (nLinkGeneration != m_nLinkGeneration || !m_bLinkHandshaken.load()) return;
    CMyArray<unsigned char> record;
    GetErrorRecord(record);
    PushToClient(EPulseMsg::ControlerError, record.GetData(), record.GetSize());
}

void CVovoziVuzodoverServer::OnClientLinkStarted() {
    std::lock_guard<std::mutex> lock(m_cLinkMutex);
    m_bLinkHandshaken.store(0);
    m_bErrorOwedToLink = 0;
    ++m_nLinkGeneration;
}

namespace {
long long SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void CVovoziVuzodoverServer::KeepForClaim(int nClaim, int nForMs) {
    std::lock_guard<std::mutex> lock(m_cClaimMutex);
    m_nKeptClaim = nClaim;
    m_nKeptUntilMs = SteadyNowMs() + nForMs;
}

int CVovoziVuzodoverServer::AdmitHandshake(int& nValue) {
    std::lock_guard<std::mutex> lock(m_cClaimMutex);
    if (m_nKeptClaim == 0) return 1;
    if (SteadyNowMs() >= m_nKeptUntilMs) {
        m_nKeptClaim = 0;  // the client that asked did not come back in time
        return 1;
    }
    if (nValue != m_nKeptClaim) return 0;
    m_nKeptClaim = 0;
    nValue = 0;
    return 1;
}

void CVovoziVuzodoverServer::OnAfterHandshake() {
    std::lock_guard<std::mutex> lock(m_cLinkMutex);
    const int bOwed = m_bErrorOwedToLink;
    m_bErrorOwedToLink = 0;
    // An error latching from here on is pushed by OnControlerError.
    m_bLinkHandshaken.store(1, std::memory_order_release);
    if (!BeControlerError()) return;
    CMyArray<unsigned char> record;
    GetErrorRecord(record);
    CErrorRecordView view;
    if (ParseErrorRecord(record.GetData(), record.GetSize(), view) && (view.bPushOnConnect || bOwed))
        PushToClient(EPulseMsg::ControlerError, record.GetData(), record.GetSize());
}

// ---- registers ----

void CVovoziVuzodoverServer::WriteRegister(int nThread, int nID, double fValue) {
    if (nThread == -1)
        WriteGlobalControlerRegVal(nID, fValue);
    else
        WriteLocalRegVal(nThread, nID, fValue);
}

double CVovoziVuzodoverServer::ReadRegister(int nThread, int nID) {
    return nThread == -1 ? ReadGlobalControlerRegVal(nID) : ReadLocalRegVal(nThread, nID);
}
