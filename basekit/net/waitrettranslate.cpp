#include "basekit/net/waitrettranslate.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "basekit/net/spinwait.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

namespace {
const WCHAR* const kWaitInHandlerText =
    u"尝试在 OnRecvFromMasterStanderPackMsg_CWaitRetTranslate 和 OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate "
    u"虚拟函数内部执行 WaitForRetPackMsg ， 会导致挂死，这是由于，如果对方处理了 WaitForRetPackMsg 函数之前的 "
    u"SendStartPairPackMsg 函数发送的消息，并且在对方处理过程中也使用了类似 SendStartPairPackMsg 和 "
    u"WaitForRetPackMsg 的组合，则由于本线程在 WaitForRetPackMsg 上已经挂死，无法响应对方的 SendStartPairPackMsg "
    u"发送过来的消息，导致对方一会移植在 WaitForRetPackMsg 挂死，则本线程由于对方挂死而导致对方无法继续往下处理调用 "
    u"SendRetPairPackMsg ， 所以导致本对象也挂死在 WaitForRetPackMsg";

// Cached per thread: the waits and handlers ask on every call.
int CurrentTid() { return static_cast<int>(GetCurrentThreadId()); }

// Marks the calling thread as the handler thread for the extent of a call,
// also when the handler throws.
class HandlerScope {
public:
    explicit HandlerScope(std::atomic<int>& id) : m_id(id) { m_id.store(CurrentTid()); }
    ~HandlerScope() { m_id.store(-1); }

private:
    std::atomic<int>& m_id;
};

// The writer of data already in memory (the context).
bool CopyData(void* context, unsigned char* dst, int len) {
    std::memcpy(dst, context, static_cast<size_t>(len));
    return true;
}

int32_t ReadI32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

CWaitRetTranslate::CWaitRetTranslate() { m_cSlots.SetMaxUniqueID(0xFFFF); }

CWaitRetTranslate::~CWaitRetTranslate() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CWaitRetTranslate destroyed without ReleaseSubClass_CWaitRetTranslate");
}

unsigned int CWaitRetTranslate::AllocateNewQueID() {
    ++m_nCounter;  // wraps 0xFFFF -> 0
    const unsigned slot = m_cSlots.GetUniqueID();
    MY_ASSERT(slot <= 0xFFFF, "AllocateNewQueID: 65,536 requests outstanding");
    if (static_cast<int>(slot) >= m_aReply.GetSize()) {
        m_aReply.SetArraySize(static_cast<int>(slot) + 1);
        m_aReplyAt.SetArraySize(static_cast<int>(slot) + 1);
        m_aCounter.SetArraySize(static_cast<int>(slot) + 1);
    }
    m_aReply[slot].ExpandBuffer(0, 0);  // memory kept for the next reply
    m_aReplyAt[slot] = 0;
    m_aCounter[slot] = m_nCounter;
    return slot << 16 | m_nCounter;
}

int CWaitRetTranslate::SendMsgPackWritten_CWaitRetTranslate(int kind, const void* head, int headLen, int len,
                                                             DataWriter writer, void* context) {
    m_cSendBuf.AllocateBuffer(static_cast<ULONGLONG>(headLen) + static_cast<ULONGLONG>(len), 0);
    unsigned char* p = m_cSendBuf.GetBuffer();
    std::memcpy(p, head, static_cast<size_t>(headLen));
    if (len && !writer(context, p + headLen, len)) return 0;
    return SendMsgPack_CWaitRetTranslate(kind, p, headLen + len);
}

int CWaitRetTranslate::Send(int kind, int msg, const unsigned int* queueId, int len, DataWriter writer,
                            void* context) {
    MY_ASSERT(len >= 0 && (writer != nullptr || len == 0), "translator send: bad data or length");
    unsigned char head[8];
    const int headLen = queueId ? 8 : 4;
    std::memcpy(head, &msg, 4);
    if (queueId) std::memcpy(head + 4, queueId, 4);
    return SendMsgPackWritten_CWaitRetTranslate(kind, head, headLen, len, writer, context);
}

int CWaitRetTranslate::Send(int kind, int msg, const unsigned int* queueId, const void* data, int len) {
    MY_ASSERT(len >= 0 && (data != nullptr || len == 0), "translator send: bad data or length");
    return Send(kind, msg, queueId, len, len ? CopyData : nullptr, const_cast<void*>(data));
}

int CWaitRetTranslate::SendStartPairPackMsg(unsigned int& queueId, int msg, const void* data, int len) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    queueId = AllocateNewQueID();
    return Send(KIND_REQUEST, msg, &queueId, data, len);
}

int CWaitRetTranslate::SendStartPairPackMsgWritten(unsigned int& queueId, int msg, int len, DataWriter writer,
                                                   void* context) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    queueId = AllocateNewQueID();
    return Send(KIND_REQUEST, msg, &queueId, len, writer, context);
}

int CWaitRetTranslate::SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    return Send(KIND_REPLY, msg, &queueId, data, len);
}

int CWaitRetTranslate::SendRetPairPackMsgWritten(unsigned int queueId, int msg, int len, DataWriter writer,
                                                 void* context) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    return Send(KIND_REPLY, msg, &queueId, len, writer, context);
}

int CWaitRetTranslate::SendNormalPackMsg(int msg, const void* data, int len) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    return Send(KIND_NORMAL, msg, nullptr, data, len);
}

void CWaitRetTranslate::Extract_SendMsgPack_CWaitRetTranslate_pdata(int kind, void* payload, int len, int& msg,
                                                                    void*& data, int& dataLen) {
    const int header = kind == KIND_NORMAL ? 4 : 8;
    msg = ReadI32(payload);
    data = static_cast<unsigned char*>(payload) + header;
    dataLen = len - header;
}

void CWaitRetTranslate::Drop(const char* why, int kind, int len) {
    m_nDropped.fetch_add(1);
    std::string text = AFormat("translator: dropped a received message (%s): kind %d, length %d", why, kind, len);
    TraceLog2File(__FUNCTION__, __LINE__, text.c_str());
}

int CWaitRetTranslate::C_OnRecvPackMsg_CWaitRetTranslate(int kind, void* payload, int len) {
    if (kind < KIND_NORMAL || kind > KIND_REPLY) {
        Drop("unknown kind", kind, len);
        return 1;
    }
    const int header = kind == KIND_NORMAL ? 4 : 8;
    if (len < header || !payload) {
        Drop("shorter than its header", kind, len);
        return 1;
    }
    unsigned char* p = static_cast<unsigned char*>(payload);
    const int msg = ReadI32(p);
    if (kind == KIND_NORMAL) {
        HandlerScope scope(m_nHandlerThreadID);
        OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(msg, p + 4, len - 4);
        return 1;
    }
    if (kind == KIND_REQUEST) {
        uint32_t queueId;
        std::memcpy(&queueId, p + 4, 4);
        HandlerScope scope(m_nHandlerThreadID);
        OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(queueId, msg, p + 8, len - 8);
        return 1;
    }
    StoreReply(p, len, nullptr, 0);
    return 1;
}

int CWaitRetTranslate::C_OnRecvReplyStorage_CWaitRetTranslate(CBuffer& storage, int at) {
    const int len = storage.GetLogicalBufferSize() - at;
    if (len < 8) {
        Drop("shorter than its header", KIND_REPLY, len);
        return 1;
    }
    StoreReply(storage.GetBuffer() + at, len, &storage, at);
    return 1;
}

void CWaitRetTranslate::StoreReply(const unsigned char* p, int len, CBuffer* storage, int at) {
    uint32_t queueId;
    std::memcpy(&queueId, p + 4, 4);
    {
        CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
        const unsigned slot = queueId >> 16;
        if (static_cast<int>(slot) >= m_aCounter.GetSize()) {
            lock.Unlock();
            Drop("reply to a slot never handed out", KIND_REPLY, len);
            return;
        }
        // A reply to an earlier use of the slot is dropped silently: it is late, not malformed.
        if ((m_aCounter[slot] & 0xFFFF) != (queueId & 0xFFFF)) return;
        if (storage != nullptr) {
            std::swap(m_aReply[slot], *storage);
            m_aReplyAt[slot] = at;
        } else {
            m_aReply[slot].SetBuffer(p, static_cast<ULONGLONG>(len));
            m_aReplyAt[slot] = 0;
        }
        if (!(m_aCounter[slot] & kUntaken)) {
            m_aCounter[slot] |= kUntaken;
            m_nUntaken.fetch_add(1, std::memory_order_relaxed);
        }
    }
    {
        // Moved on under the wait's lock: a waiter that looked before the
        // reply was stored sees a newer number and does not block.
        std::lock_guard<std::mutex> guard(m_replyMutex);
        m_nReplySeq.fetch_add(1, std::memory_order_relaxed);
    }
    m_replyArrived.notify_all();
}

void CWaitRetTranslate::Taken(unsigned slot) {
    if (m_aCounter[slot] & kUntaken) {
        m_aCounter[slot] &= ~kUntaken;
        m_nUntaken.fetch_sub(1, std::memory_order_relaxed);
    }
}

unsigned CWaitRetTranslate::SlotOf(unsigned int queueId) {
    const unsigned slot = queueId >> 16;
    if (static_cast<int>(slot) >= m_aReply.GetSize()) {
        m_hSendLock.Unlock();
        MY_ASSERT(false, "translator: a queue id that was never handed out");
    }
    return slot;
}

void CWaitRetTranslate::CheckAndDispErrorMsgWhenCallWaitForRetPackMsg() {
    if (m_nHandlerThreadID.load() != CurrentTid()) return;
    AfxMessageBox(kWaitInHandlerText);
    MY_ASSERT(false, kWaitInHandlerText);
}

namespace {
// The reply number that the calling thread's WaitForRetPackMsg read before
// its last look at the slot, and for which translator.
thread_local const void* t_waitingTranslate = nullptr;
thread_local uint64_t t_seenReplySeq = 0;
// End of the calling thread's look before it sleeps, for its current wait,
// and whether that wait has slept.
thread_local std::chrono::steady_clock::time_point t_spinUntil;
thread_local bool t_slept = false;
}  // namespace

void CWaitRetTranslate::My_Sleep_CWaitRetTranslate(int ms) {
    if (t_waitingTranslate == this) {
        // A reply of a nearby peer may be due within microseconds, and a
        // thread asleep on an idle processor is woken late: look for a stored
        // reply until the wait's look ends (see WaitForRetPackMsg).
        const uint64_t seen = t_seenReplySeq;
        if (zr_net::SpinUntil(t_spinUntil, [&] {
                if (m_nReplySeq.load(std::memory_order_relaxed) != seen) return 1;
                LookAtLinkForReply();
                return m_nReplySeq.load(std::memory_order_relaxed) != seen ? 1 : 0;
            }))
            return;
        t_slept = true;
    }
    std::unique_lock<std::mutex> lock(m_replyMutex);
    if (t_waitingTranslate == this) {
        // A reply stored since the look ends the pause at once.
        const uint64_t seen = t_seenReplySeq;
        m_replyArrived.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return m_nReplySeq.load(std::memory_order_relaxed) != seen; });
        return;
    }
    m_replyArrived.wait_for(lock, std::chrono::milliseconds(ms));
}

int CWaitRetTranslate::CheckForRetPackMsg(unsigned int queueId, int& msg, int& len) {
    CheckAndDispErrorMsgWhenCallWaitForRetPackMsg();
    if (!Check_Connection_Validate_CWaitRetTranslate()) return 0;
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    const unsigned slot = SlotOf(queueId);
    const CBuffer& reply = m_aReply[slot];
    if (reply.GetLogicalBufferSize64() == 0) return -1;
    msg = ReadI32(reply.GetBuffer() + m_aReplyAt[slot]);
    len = reply.GetLogicalBufferSize() - m_aReplyAt[slot] - 8;
    Taken(slot);
    return 1;
}

int CWaitRetTranslate::WaitForRetPackMsg(unsigned int queueId, int& msg, int& len) {
    CheckAndDispErrorMsgWhenCallWaitForRetPackMsg();
    // The look before the first sleep is as long as this link's recent
    // replies suggest (none while they come late).
    const auto start = std::chrono::steady_clock::now();
    t_spinUntil = start + std::chrono::microseconds(m_cReplySpin.Window());
    t_slept = false;
    for (;;) {
        if (!Check_Connection_Validate_CWaitRetTranslate()) return 0;
        // Read before the look (acquire: the look cannot move before it): a
        // reply stored after the look moves the number on, which the pause
        // checks under its lock.
        t_seenReplySeq = m_nReplySeq.load(std::memory_order_acquire);
        t_waitingTranslate = this;
        struct Done {
            ~Done() { t_waitingTranslate = nullptr; }
        } done;
        {
            CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
            const unsigned slot = SlotOf(queueId);
            const CBuffer& reply = m_aReply[slot];
            if (reply.GetLogicalBufferSize64() != 0) {
                msg = ReadI32(reply.GetBuffer() + m_aReplyAt[slot]);
                len = reply.GetLogicalBufferSize() - m_aReplyAt[slot] - 8;
                Taken(slot);
                lock.Unlock();
                m_cReplySpin.Learn(zr_net::MicrosecondsSince(start), true, !t_slept);
                return 1;
            }
        }
        My_Sleep_CWaitRetTranslate(1);
    }
}

void* CWaitRetTranslate::GetRetPackMsgData(unsigned int queueId) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    const unsigned slot = SlotOf(queueId);
    return m_aReply[slot].GetBuffer() ? m_aReply[slot].GetBuffer() + m_aReplyAt[slot] + 8 : nullptr;
}

void CWaitRetTranslate::ReleasePackMsgData(unsigned int queueId) {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    const unsigned slot = SlotOf(queueId);
    m_aReply[slot].ExpandBuffer(0, 0);  // memory kept for the next reply
    m_aReplyAt[slot] = 0;
    Taken(slot);
    const int wasInUse = m_cSlots.IsUniqueIDUse(slot) ? m_cSlots.DeleteUniqueID(slot) : 0;
    if (!wasInUse) {
        lock.Unlock();
        MY_ASSERT(false, "ReleasePackMsgData: the queue id was already released");
    }
}
