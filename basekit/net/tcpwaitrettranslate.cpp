#include "basekit/net/tcpwaitrettranslate.h"

#include <algorithm>

#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

CTcpWaitRetTranslate::~CTcpWaitRetTranslate() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CTcpWaitRetTranslate destroyed without ReleaseSubClass_CTcpWaitRetTranslate");
}

void CTcpWaitRetTranslate::ReleaseSubClass_CTcpWaitRetTranslate() {
    ReleaseSubClass_CTcpCommunicater();
    ReleaseSubClass_CWaitRetTranslate();
    m_bReleased = 1;
}

CTcpWaitRetTranslate_HugePackSend::CTcpWaitRetTranslate_HugePackSend() {
    // The thread starts parked: its slots are virtual and the application's
    // constructors have not run yet (a running thread would race with their
    // writes of the dispatch table and could call into a half-made object).
    // Until something is appended it would only find empty groups anyway.
    CTcpWaitRetTranslate_HugePackSend_CleanThread::SetNextRunStartsPaused(1);
    int error = 0;
    if (!CTcpWaitRetTranslate_HugePackSend_CleanThread::TryBeginThread(nullptr, 0, 2, 300000, u"TcpGroupFlush",
                                                                        &error)) {
        // The parts made so far end while the report leaves the constructor:
        // unreleased, each would raise a second report there, which ends the
        // process instead of reaching the caller.
        ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend();
        MY_ASSERT(false, AFormat("TcpGroupFlush: the thread cannot be started (error %d)", error).c_str());
    }
}

int CTcpWaitRetTranslate_HugePackSend::SendMsgPack_CWaitRetTranslate(int kind, const void* payload, int len) {
    const int result = SendSockMsg_HugeSec(kind, payload, len);
    // Every translator send comes here or to SendNormalPackMsg, after
    // construction: let the flush thread go once (after the append, so the
    // first flush finds it).
    LetFlushThreadRun();
    return result;
}

CTcpWaitRetTranslate_HugePackSend::~CTcpWaitRetTranslate_HugePackSend() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CTcpWaitRetTranslate_HugePackSend destroyed without its release");
}

void CTcpWaitRetTranslate_HugePackSend::ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend() {
    CTcpWaitRetTranslate_HugePackSend_CleanThread::ReleaseSubClass_CBaseBindThread();
    ReleaseSubClass_CTcpCommunicater_HugePackGroupSend();
    ReleaseSubClass_CWaitRetTranslate();
    m_bReleased = 1;
}

void CTcpWaitRetTranslate_HugePackSend::CTcpWaitRetTranslate_HugePackSend_CleanThread_WhileLoop() {
    SendAllHugePack();
    My_Sleep(1);
}

int CTcpWaitRetTranslate_HugePackSend::SendStartPairPackMsg(unsigned int& queueId, int msg, const void* data,
                                                            int len) {
    CWaitRetTranslate::SendStartPairPackMsg(queueId, msg, data, len);
    return SendAllHugePack();
}

int CTcpWaitRetTranslate_HugePackSend::SendStartPairPackMsgWritten(unsigned int& queueId, int msg, int len,
                                                                   DataWriter writer, void* context) {
    if (!CWaitRetTranslate::SendStartPairPackMsgWritten(queueId, msg, len, writer, context)) return 0;
    return SendAllHugePack();
}

int CTcpWaitRetTranslate_HugePackSend::SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) {
    CWaitRetTranslate::SendRetPairPackMsg(queueId, msg, data, len);
    return SendAllHugePack();
}

int CTcpWaitRetTranslate_HugePackSend::SendRetPairPackMsgWritten(unsigned int queueId, int msg, int len,
                                                                 DataWriter writer, void* context) {
    if (!CWaitRetTranslate::SendRetPairPackMsgWritten(queueId, msg, len, writer, context)) return 0;
    return SendAllHugePack();
}

int CTcpWaitRetTranslate_HugePackSend::SendNormalPackMsg(int msg, const void* data, int len) {
    MY_ASSERT(len >= 0 && (data != nullptr || len == 0), "translator send: bad data or length");
    // The record is the translator's normal message {i32 message id, data}.
    const int size = AppendRecordInTwoParts(KIND_NORMAL, &msg, 4, data, len);
    LetFlushThreadRun();
    // A group must also stay within what the peer accepts as one frame.
    const int limit = std::min(m_nMaxHugePackSize, GetMaxRecvFrameLength() - 16);
    if (size > limit) return SendAllHugePack();
    return 1;
}

int CTcpWaitRetTranslate_HugePackSend::OnRecvFrameOnRecvThread(unsigned int type, void* payload, int len) {
    if (type != 0 || !GroupOfOneType(payload, len, KIND_REPLY)) return 0;
    CString error;
    C_RecvHugeMsgPackData(payload, len, error);  // checked above; replies are never refused
    return 1;
}
