// CWaitRetTranslate: requests with replies, and one-way messages, over any
// link that carries typed messages.
//
// Three kinds travel as the link's message type (docs/arch/net.md,
// "Translator kinds"); all integers little-endian:
//   0 normal:  {i32 message id, data}
//   1 request: {i32 message id, u32 queue id, data}
//   2 reply:   {i32 message id, u32 queue id of the request, data}
// A queue id is slot << 16 | 16-bit request counter (the first id is 1).
// The slot holds the reply when it arrives; the counter half tells a reply
// to the slot's current request from a late reply to an earlier one.
//
// A transport subclass supplies SendMsgPack_CWaitRetTranslate,
// Check_Connection_Validate_CWaitRetTranslate and CloseConnection and calls
// C_OnRecvPackMsg_CWaitRetTranslate with every received message; the
// application supplies the two receive handlers.
//
// Received messages are checked before use: an unknown kind, a payload
// shorter than its kind's header and a reply to a slot never handed out are
// dropped (traced, counted in GetDroppedMessageCount); they never end the
// program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/net/spinwait.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/locks/mycriticalsection.h"

// What servers and the file transfer hold a translator through.
class ICWaitRetTranslate {
public:
    // Writes len bytes of a message's data at dst; false: they could not be
    // made, and the message is not sent.
    using DataWriter = bool (*)(void* context, unsigned char* dst, int len);

    virtual ~ICWaitRetTranslate() = default;
    virtual int SendStartPairPackMsg(unsigned int& queueId, int msg, const void* data, int len) = 0;
    // The sends of len bytes that the writer makes where the link sends them
    // from (on a TCP link the frame itself: no copy of a caller's buffer). 0
    // also when the writer gave false; a request's queue id is taken either way.
    virtual int SendStartPairPackMsgWritten(unsigned int& queueId, int msg, int len, DataWriter writer,
                                            void* context) = 0;
    virtual int SendRetPairPackMsgWritten(unsigned int queueId, int msg, int len, DataWriter writer,
                                          void* context) = 0;
    virtual int WaitForRetPackMsg(unsigned int queueId, int& msg, int& len) = 0;
    virtual int CheckForRetPackMsg(unsigned int queueId, int& msg, int& len) = 0;
    virtual void* GetRetPackMsgData(unsigned int queueId) = 0;
    virtual void ReleasePackMsgData(unsigned int queueId) = 0;
    virtual int SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) = 0;
    virtual int SendNormalPackMsg(int msg, const void* data, int len) = 0;
    virtual int Check_Connection_Validate_CWaitRetTranslate() = 0;
    virtual void CloseConnection() = 0;
};

class CWaitRetTranslate : public ICWaitRetTranslate {
public:
    enum { KIND_NORMAL = 0, KIND_REQUEST = 1, KIND_REPLY = 2 };

    CWaitRetTranslate();
    // Requires ReleaseSubClass_CWaitRetTranslate (raises the report otherwise).
    ~CWaitRetTranslate() override;
    CWaitRetTranslate(const CWaitRetTranslate&) = delete;  // slots belong to one link
    CWaitRetTranslate& operator=(const CWaitRetTranslate&) = delete;

    // Sends a request; writes its new queue id first (the slot is taken even
    // when the send fails). The link's result (1 taken).
    int SendStartPairPackMsg(unsigned int& queueId, int msg, const void* data, int len) override;
    int SendStartPairPackMsgWritten(unsigned int& queueId, int msg, int len, DataWriter writer,
                                    void* context) override;
    // Waits for the reply of queueId: 1 with its message id and data length,
    // 0 once the link is not connected. Not on the delivering thread (the
    // report is raised there: it would wait for itself).
    int WaitForRetPackMsg(unsigned int queueId, int& msg, int& len) override;
    // One look: 1 with message id and length, -1 not yet, 0 not connected.
    int CheckForRetPackMsg(unsigned int queueId, int& msg, int& len) override;
    // The reply's data; valid until ReleasePackMsgData(queueId).
    void* GetRetPackMsgData(unsigned int queueId) override;
    // Frees the slot. Each queue id is released exactly once; a second
    // release raises the report.
    void ReleasePackMsgData(unsigned int queueId) override;
    int SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) override;
    int SendRetPairPackMsgWritten(unsigned int queueId, int msg, int len, DataWriter writer, void* context) override;
    int SendNormalPackMsg(int msg, const void* data, int len) override;

    // Next queue id (the send lock held by the caller). 65,536 outstanding
    // requests raise the report.
    unsigned int AllocateNewQueID();
    // Splits a payload of a kind; no checks (the receive path checks first).
    static void Extract_SendMsgPack_CWaitRetTranslate_pdata(int kind, void* payload, int len, int& msg, void*& data,
                                                            int& dataLen);
    void ReleaseSubClass_CWaitRetTranslate() { m_bReleased = 1; }
    // Received messages dropped because they were malformed.
    int GetDroppedMessageCount() const { return m_nDropped.load(); }
    // Replies stored that no wait, check or release has met yet.
    int GetUntakenReplyCount() const { return m_nUntaken.load(std::memory_order_relaxed); }

protected:
    // Hand one message of a kind to the link.
    virtual int SendMsgPack_CWaitRetTranslate(int kind, const void* payload, int len) = 0;
    // Hands one message of a kind to the link: headLen bytes of head, then
    // len bytes made by the writer (null only for 0). This default stages
    // them in one buffer for SendMsgPack_CWaitRetTranslate; a link that can
    // make a message in place overrides it.
    virtual int SendMsgPackWritten_CWaitRetTranslate(int kind, const void* head, int headLen, int len,
                                                     DataWriter writer, void* context);
    virtual void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) = 0;
    virtual void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data,
                                                                  int len) = 0;
    // The pause between two looks of WaitForRetPackMsg; ends early when a reply arrives.
    virtual void My_Sleep_CWaitRetTranslate(int ms);
    // One look of a waiting caller at the link itself: the link may read a
    // frame on the caller's thread (a reply then arrives without a hand-over).
    virtual void LookAtLinkForReply() {}
    // The guard at the start of a wait or check (refuses the delivering thread).
    virtual void CheckAndDispErrorMsgWhenCallWaitForRetPackMsg();

    // One received message (transport, arrival order, one thread). Returns 1
    // (consumed), also for dropped messages.
    int C_OnRecvPackMsg_CWaitRetTranslate(int kind, void* payload, int len);
    // A reply message in the storage it was received into, from offset at:
    // as C_OnRecvPackMsg_CWaitRetTranslate, but a reply that is kept takes
    // the storage itself (its slot's earlier storage is left in storage), so
    // a large reply is not copied once more. Returns 1.
    int C_OnRecvReplyStorage_CWaitRetTranslate(CBuffer& storage, int at);

private:
    int Send(int kind, int msg, const unsigned int* queueId, const void* data, int len);
    int Send(int kind, int msg, const unsigned int* queueId, int len, DataWriter writer, void* context);
    void Drop(const char* why, int kind, int len);
    // Slot of queueId; the report when it was never handed out. Lock held.
    unsigned SlotOf(unsigned int queueId);
    // The slot's reply was met by its caller (a wait, a check or the release). Lock held.
    void Taken(unsigned slot);
    // Keeps the reply of len bytes at p (at least its 8-byte head) for its
    // slot: copied, or, with storage (p lying at its offset at), by taking it.
    void StoreReply(const unsigned char* p, int len, CBuffer* storage, int at);

    CMyCriticalSection m_hSendLock;  // slot table and send buffer
    CBuffer m_cSendBuf;              // the default SendMsgPackWritten_CWaitRetTranslate's staging
    CHashGather m_cSlots;            // slot numbers in use
    CMyArray<CBuffer> m_aReply;      // per slot: the whole reply payload; empty while none
    CMyArray<int> m_aReplyAt;        // per slot: where in m_aReply the payload starts
    // Per slot: counter half of its last queue id, and kUntaken while a
    // stored reply has not been met by its caller.
    CMyArray<uint32_t> m_aCounter;
    static constexpr uint32_t kUntaken = 0x80000000u;
    std::atomic<int> m_nUntaken{0};
    uint16_t m_nCounter = 0;
    std::atomic<int> m_nHandlerThreadID{-1};
    std::atomic<int> m_nDropped{0};
    int m_bReleased = 0;
    std::mutex m_replyMutex;         // wakes waiters when a reply is stored
    std::condition_variable m_replyArrived;
    std::atomic<uint64_t> m_nReplySeq{0};  // replies stored; moved on under m_replyMutex
    zr_net::CAdaptiveSpin m_cReplySpin;    // a waiting caller's look before it sleeps
};
