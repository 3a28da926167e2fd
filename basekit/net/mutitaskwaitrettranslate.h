// CMutiTaskWaitRetTranslate: a request/reply translator whose handlers run on
// worker fibers, so that a handler may send requests of its own and wait for
// their replies.
//
// The connection's dispatch thread only copies each received normal message
// or request into a pooled record and queues it; the handlers run on worker
// fibers (1 to 20) of one fiber-bind thread owned by this object. While a
// handler waits for a reply (WaitForRetPackMsg), only its fiber sleeps; the
// other workers go on, and the dispatch thread stores the reply.
//
// Placement: normal messages all go to worker 0, in arrival order. A request
// goes to worker 0 when no request is in progress (the request-in-progress
// flag: set when such a request is queued, cleared by every reply sent);
// otherwise to the first idle worker, to a new worker while fewer than 20
// exist, else to worker 0's queue. So a request may overtake normal messages
// that arrived before it, and requests on different workers interleave where
// their handlers sleep.
//
// CTcpMutiTaskWaitRetTranslate binds it to one framed connection (frame type
// = kind), like CTcpWaitRetTranslate. The application implements the two
// *_MutiTask handlers (and OnConnect/OnCloseConnect) and calls the release
// first in its destructor.
#pragma once

#include <atomic>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/mypool.h"
#include "basekit/net/tcpcommunicater.h"
#include "basekit/net/waitrettranslate.h"
#include "basekit/threads/queuetask_muti.h"

class CMutiTaskWaitRetTranslate : public CWaitRetTranslate, public CQueueTask_MutiTask_Fiber {
public:
    // The copy of one received message.
    struct DelayProcessData {
        unsigned int nQueueID = 0;  // requests only
        int nMsg = 0;
        CBuffer cData;  // sized to the message's data; kept for reuse
    };
    // Most workers a translator grows to.
    static constexpr int kMaxWorkers = 20;

    // Creates the fiber-bind thread (normal priority; bUseWndThread has no
    // meaning here and is passed on) and one worker fiber.
    explicit CMutiTaskWaitRetTranslate(int bUseWndThread = 0);
    // Requires ReleaseSubClass_CMutiTaskWaitRetTranslate (raises the report otherwise).
    ~CMutiTaskWaitRetTranslate() override;

    // Clears the request-in-progress flag, then sends the reply. Any thread.
    int SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) override;
    // Stops the workers (a handler waiting for a reply returns once the link
    // is down), then deletes the fiber-bind thread. Call after the link is
    // closed. Not on a worker fiber.
    void ReleaseSubClass_CMutiTaskWaitRetTranslate();
    // The operating-system id of the workers' thread.
    int GetWorkerThreadID() const { return m_nFiberThreadID; }

protected:
    // A normal message, on a worker fiber; data valid during the call.
    virtual void OnRecvFromMasterStanderPackMsg_MutiTask(int msg, void* data, int len) = 0;
    // A request, on a worker fiber; answer with SendRetPairPackMsg(queueId, ...).
    virtual void OnRecvFromMasterSpecialPackMsg_MutiTask(unsigned int queueId, int msg, void* data, int len) = 0;

    // Dispatch thread: copy and queue.
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override;
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override;
    // On a worker fiber only that fiber sleeps; elsewhere as the base.
    void My_Sleep_CWaitRetTranslate(int ms) override;
    // Handlers may wait for replies here: no guard.
    void CheckAndDispErrorMsgWhenCallWaitForRetPackMsg() override {}

    void OnProcessQueueTask_Fiber(int worker, int taskId, void* data) override;
    void OnPreEndProcessQueueTask_Fiber(int) override {}

private:
    enum { TASK_NORMAL = 0, TASK_REQUEST = 1 };
    DelayProcessData* Copy(unsigned int queueId, int msg, const void* data, int len);
    void AddNewProcess(int taskId, DelayProcessData* record);

    CMyPool<DelayProcessData> m_cRecords;
    int m_nFiberThread = -1;   // index of the fiber-bind thread
    int m_nFiberThreadID = 0;  // its operating-system id
    int m_bReleased = 0;
    std::atomic<int> m_bRequestInProgress{0};
};

class CTcpMutiTaskWaitRetTranslate : public CTcpCommunicater, public CMutiTaskWaitRetTranslate {
public:
    explicit CTcpMutiTaskWaitRetTranslate(int bUseWndThread = 0)
        : CTcpCommunicater(50, 50), CMutiTaskWaitRetTranslate(bUseWndThread) {}
    // Requires the release (raises the report otherwise).
    ~CTcpMutiTaskWaitRetTranslate() override;

    int Check_Connection_Validate_CWaitRetTranslate() override { return BeConnect(); }
    void CloseConnection() override { CloseConnect(); }
    // Closes the connection, then stops the workers.
    void ReleaseSubClass_CTcpMutiTaskWaitRetTranslate();

protected:
    int OnProcessRecvTcpSocketData(unsigned int type, void* payload, int len) override {
        return C_OnRecvPackMsg_CWaitRetTranslate(static_cast<int>(type), payload, len);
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

private:
    int m_bReleased = 0;
};
