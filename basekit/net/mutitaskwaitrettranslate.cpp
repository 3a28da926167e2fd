/*
 * Moves received messages off the thread that delivers them and onto workers sharing one bound
 * thread. Each message is copied into a pooled record, queued, handled by a MutiTask callback and
 * its record given back to the pool. Normal messages stay on worker 0, while overlapping requests
 * spread to other workers, which are added on demand up to a limit. Sending an answer clears the
 * flag that decides where the next request goes.
 */
#include "basekit/net/mutitaskwaitrettranslate.h"

#include <unistd.h>

#include <cstring>

#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/basebindfiber.h"

namespace {
constexpr int kWorkerStack = 300000;
}

CMutiTaskWaitRetTranslate::CMutiTaskWaitRetTranslate(int bUseWndThread) {
    // The thread has to exist before Init receives it. Its id is kept so that
    // My_Sleep_CWaitRetTranslate can tell whether it was called there.
    m_nFiberThread = CBaseBindFiber::CreateNewFiberBindThread(0, bUseWndThread, nullptr);
    m_nFiberThreadID = CBaseBindFiber::GetFiberBindThreadID(m_nFiberThread);
    Init(1, m_nFiberThread, kWorkerStack);
}

CMutiTaskWaitRetTranslate::~CMutiTaskWaitRetTranslate() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CMutiTaskWaitRetTranslate destroyed without its release");
}

void CMutiTaskWaitRetTranslate::ReleaseSubClass_CMutiTaskWaitRetTranslate() {
    // A second call returns here, so the thread is not deleted twice.
    if (m_bReleased) return;
    ReleaseSubClass_CQueueTask_MutiTask_Fiber();
    ReleaseSubClass_CWaitRetTranslate();
    // Deleted last, after the queue whose workers run on this thread has been released.
    CBaseBindFiber::DeleteFiberBindThread(m_nFiberThread);
    m_bReleased = 1;
}

CMutiTaskWaitRetTranslate::DelayProcessData* CMutiTaskWaitRetTranslate::Copy(unsigned int queueId, int msg,
                                                                             const void* data, int len) {
    DelayProcessData* record = m_cRecords.GetPoolData();
    record->nQueueID = queueId;
    record->nMsg = msg;
    // Keep the record's memory: AllocateBuffer only grows the storage.
    record->cData.AllocateBuffer(static_cast<ULONGLONG>(len), 0);
    // The worker runs later, so it gets its own copy of the bytes. With len 0, data is not read
    // and may be null.
    if (len > 0) std::memcpy(record->cData.GetBuffer(), data, static_cast<size_t>(len));
    return record;
}

void CMutiTaskWaitRetTranslate::OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) {
    DelayProcessData* record = Copy(0, msg, data, len);
    // Worker 0 takes every normal message, busy or not: they keep their order.
    const int queued = AddNewDelayProcess(0, TASK_NORMAL, 0, record);
    MY_ASSERT(queued, "worker 0 refused a normal message");
}

void CMutiTaskWaitRetTranslate::OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg,
                                                                                void* data, int len) {
    AddNewProcess(TASK_REQUEST, Copy(queueId, msg, data, len));
}

void CMutiTaskWaitRetTranslate::AddNewProcess(int taskId, DelayProcessData* record) {
    MY_ASSERT(taskId == TASK_REQUEST, "AddNewProcess places requests only");
    // Only the dispatch thread places requests, so the worker list does not
    // change under this search.
    if (!m_bRequestInProgress.exchange(1)) {
        // The exchange gave 0, so no request was marked as in progress: this one goes to worker 0
        // even if that worker is busy with a normal message.
        AddNewDelayProcess(0, TASK_REQUEST, 0, record);
        return;
    }
    // Taken before any worker is added, so n is also the index of the new one. If workers 0 and 1
    // both refuse, n is 2 and the request goes to new worker 2.
    const int n = GetTaskCount();
    for (int i = 0; i < n; ++i)
        if (AddNewDelayProcess(i, TASK_REQUEST, 1, record)) return;
    if (n < kMaxWorkers) {
        AddNewTask(kWorkerStack);
        const int queued = AddNewDelayProcess(n, TASK_REQUEST, 1, record);
        MY_ASSERT(queued, "a new worker refused a request");
        return;
    }
    // At the worker limit with every worker refusing, the request waits in worker 0's queue
    // instead of being dropped.
    AddNewDelayProcess(0, TASK_REQUEST, 0, record);
}

void CMutiTaskWaitRetTranslate::OnProcessQueueTask_Fiber(int /*worker*/, int taskId, void* data) {
    DelayProcessData* record = static_cast<DelayProcessData*>(data);
    MY_ASSERT(taskId == TASK_NORMAL || taskId == TASK_REQUEST, "unknown task id of the multi-task translator");
    const int len = record->cData.GetLogicalBufferSize();
    // An empty message reaches the callbacks as a null pointer with length 0.
    void* bytes = len ? record->cData.GetBuffer() : nullptr;
    if (taskId == TASK_NORMAL)
        OnRecvFromMasterStanderPackMsg_MutiTask(record->nMsg, bytes, len);
    else
        OnRecvFromMasterSpecialPackMsg_MutiTask(record->nQueueID, record->nMsg, bytes, len);
    // The record goes back only after the callback returns, so a callback that sleeps keeps its
    // bytes meanwhile, but must not hold the pointer afterwards.
    m_cRecords.ReleasePoolData(record, 0, 1);
}

int CMutiTaskWaitRetTranslate::SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) {
    // Cleared before the answer leaves. The peer may send its next request as soon as it has the
    // answer, and a later clear could let that request find the flag still set and go to another
    // worker.
    m_bRequestInProgress.store(0);
    return CWaitRetTranslate::SendRetPairPackMsg(queueId, msg, data, len);
}

void CMutiTaskWaitRetTranslate::My_Sleep_CWaitRetTranslate(int ms) {
    // Slot 0's fiber data is null, so "on a fiber" is asked of the thread.
    if (static_cast<int>(::gettid()) == m_nFiberThreadID && CFiberBindThread::GetCurrentFiberData() != nullptr) {
        // Sleeping through the queue gives up only the current fiber; blocking the thread would
        // hold up every worker that shares it.
        CQueueTask_MutiTask_Fiber_My_Sleep(ms);
        return;
    }
    CWaitRetTranslate::My_Sleep_CWaitRetTranslate(ms);
}

CTcpMutiTaskWaitRetTranslate::~CTcpMutiTaskWaitRetTranslate() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CTcpMutiTaskWaitRetTranslate destroyed without its release");
}

void CTcpMutiTaskWaitRetTranslate::ReleaseSubClass_CTcpMutiTaskWaitRetTranslate() {
    // The connection is released first, because messages it receives are queued to the workers
    // that the next call releases.
    ReleaseSubClass_CTcpCommunicater();
    ReleaseSubClass_CMutiTaskWaitRetTranslate();
    m_bReleased = 1;
}
