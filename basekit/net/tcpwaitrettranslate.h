// The request/reply translator on a framed TCP connection.
//
// CTcpWaitRetTranslate sends each translator message as one frame whose type
// is the kind. CTcpWaitRetTranslate_HugePackSend sends them as records of
// group messages and runs a flush thread that sends what was gathered every
// millisecond: requests and replies leave at once (with the normal messages
// gathered before them, in order); normal messages wait for the next flush
// unless the group has grown past the maximum size. PulseHost's and
// AxisLink's links are grouped, so such a link carries groups only.
//
// The application's subclass supplies OnConnect, OnCloseConnect and the two
// translator handlers, and calls the release function first in its destructor.
#pragma once

#include <atomic>

#include "basekit/net/hugepackgroup.h"
#include "basekit/net/tcpcommunicater.h"
#include "basekit/net/waitrettranslate.h"
#include "basekit/threads/basebindthread.h"

class CTcpWaitRetTranslate : public CTcpCommunicater, public CWaitRetTranslate {
public:
    // FIFO sizes of the connection.
    explicit CTcpWaitRetTranslate(int nSendFifoSize = 50, int nRecvFifoSize = 50)
        : CTcpCommunicater(nSendFifoSize, nRecvFifoSize) {}
    // Requires the release (raises the report otherwise).
    ~CTcpWaitRetTranslate();

    int Check_Connection_Validate_CWaitRetTranslate() override { return BeConnect(); }
    void CloseConnection() override { CloseConnect(); }
    // Stops the connection, then marks the translator released.
    void ReleaseSubClass_CTcpWaitRetTranslate();

protected:
    int OnProcessRecvTcpSocketData(unsigned int type, void* payload, int len) override {
        return C_OnRecvPackMsg_CWaitRetTranslate(static_cast<int>(type), payload, len);
    }
    // A reply only stores its data and wakes its waiter: done on the
    // receive thread, without the hand-over to the dispatch thread. Its slot
    // takes the frame's storage: the reply is not copied again.
    int OnRecvFrameStorageOnRecvThread(unsigned int type, CBuffer& frame) override {
        if (type != KIND_REPLY) return 0;
        return C_OnRecvReplyStorage_CWaitRetTranslate(frame, 16);
    }
    int SendMsgPack_CWaitRetTranslate(int kind, const void* payload, int len) override {
        return SendSockMsg(kind, payload, len);
    }
    // The message is made in its frame: no staging copy.
    int SendMsgPackWritten_CWaitRetTranslate(int kind, const void* head, int headLen, int len, DataWriter writer,
                                             void* context) override {
        return SendSockMsgWritten(kind, head, headLen, len, writer, context);
    }
    int LocalReplyAwaitsItsTaker() override { return GetUntakenReplyCount() > 0 ? 1 : 0; }
    void LookAtLinkForReply() override { ReadFrameForWaitingCaller(); }

private:
    int m_bReleased = 0;
};

// The flush thread of the grouped link.
class CTcpWaitRetTranslate_HugePackSend_CleanThread : public CBaseBindThread {
protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { CTcpWaitRetTranslate_HugePackSend_CleanThread_WhileLoop(); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    virtual void CTcpWaitRetTranslate_HugePackSend_CleanThread_WhileLoop() = 0;
};

class CTcpWaitRetTranslate_HugePackSend : public CTcpCommunicater_HugePackGroupSend,
                                          public CWaitRetTranslate,
                                          public CTcpWaitRetTranslate_HugePackSend_CleanThread {
public:
    // Creates the flush thread parked; the first message appended through
    // the translator lets it run (see SendMsgPack_CWaitRetTranslate). A
    // flush thread the system refuses raises the report (the object is not
    // made), with its parts released first so that their ends pass quietly.
    CTcpWaitRetTranslate_HugePackSend();
    // Requires the release (raises the report otherwise).
    ~CTcpWaitRetTranslate_HugePackSend();

    // Appends the request and flushes at once; the flush's result.
    int SendStartPairPackMsg(unsigned int& queueId, int msg, const void* data, int len) override;
    // Appends the request and flushes at once; the flush's result.
    int SendStartPairPackMsgWritten(unsigned int& queueId, int msg, int len, DataWriter writer,
                                    void* context) override;
    // Appends the reply and flushes at once; the flush's result.
    int SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) override;
    // Appends the reply and flushes at once; the flush's result.
    int SendRetPairPackMsgWritten(unsigned int queueId, int msg, int len, DataWriter writer,
                                  void* context) override;
    // Appends the message's record straight into the group (one hold of the
    // group lock, no staging copy: a normal message takes no queue id, so
    // the translator's send lock is not needed); flushes only when the group
    // is now larger than the maximum (or than a frame may be). 1, or the
    // flush's result.
    int SendNormalPackMsg(int msg, const void* data, int len) override;
    // Bytes (default 0x40000000); no check of the value.
    void SetMaxHugePackSize(int bytes) { m_nMaxHugePackSize = bytes; }

    int Check_Connection_Validate_CWaitRetTranslate() override { return BeConnect(); }
    void CloseConnection() override { CloseConnect(); }
    // Ends the flush thread, stops the connection, marks the translator released.
    void ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend();

protected:
    // Appends the message as a record; the first one lets the flush thread run.
    int SendMsgPack_CWaitRetTranslate(int kind, const void* payload, int len) override;
    int OnProcessRecvMsgPackData(unsigned int type, void* data, int len) override {
        return C_OnRecvPackMsg_CWaitRetTranslate(static_cast<int>(type), data, len);
    }
    // A group of replies only stores their data and wakes their waiters:
    // done on the receive thread. Anything else (and a malformed group, which
    // closes the link with its reason) goes to the dispatch thread.
    int OnRecvFrameOnRecvThread(unsigned int type, void* payload, int len) override;
    void CTcpWaitRetTranslate_HugePackSend_CleanThread_WhileLoop() override;
    int LocalReplyAwaitsItsTaker() override { return GetUntakenReplyCount() > 0 ? 1 : 0; }
    void LookAtLinkForReply() override { ReadFrameForWaitingCaller(); }

private:
    // Lets the parked flush thread run, once, after the first append.
    void LetFlushThreadRun() {
        if (!m_bFlushResumed.load(std::memory_order_relaxed) && !m_bFlushResumed.exchange(1))
            CTcpWaitRetTranslate_HugePackSend_CleanThread::ResumeThread();
    }

    int m_nMaxHugePackSize = 0x40000000;
    int m_bReleased = 0;
    std::atomic<int> m_bFlushResumed{0};  // the parked start of the flush thread was lifted
};
