// The parallel job pool: one process-wide set of worker threads, as many as
// the computer has processors less a reserve, that run job objects handed to
// it by any thread.
//
// A job derives from CParForJobBase; the pool calls ProcessJob and then
// FinishJob on one of its workers. The thread that appends a job owns it and
// learns through FinishJob that the pool is done with it; the pool never
// copies, deletes or reuses a job. Typical use: cut a loop into one job per
// index, append them, wait until every FinishJob has arrived.
//
// Reach the pool with GetObjectW(); call SetThreadRunCount once (later calls
// must pass the same values) before the first AppendJob. Jobs run oldest
// first from one shared list on whichever worker is free. No job stays in
// the list while every worker is idle: an append that finds no idle worker
// and no worker inside (or about to start) a pass queues a pass itself.
//
// Pool threads must not start a parallel-for on the pool: such code asks
// BeParForPoolThread first. The pool is a function-local static, stopped and
// joined at process end.
#pragma once

#include <deque>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/queuetask_muti.h"

class CParForJobBase {
public:
    // The job's work, on a pool thread.
    virtual void ProcessJob() = 0;
    // Called right after ProcessJob on the same thread: the pool is done with the job.
    virtual void FinishJob() = 0;

protected:
    ~CParForJobBase() = default;  // the owner deletes jobs through their own type
};

class CParForMutiThreadProcess : public CQueueTask_MutiTask_Thread {
public:
    CParForMutiThreadProcess();
    ~CParForMutiThreadProcess();

    // The one pool of the process, built on the first call.
    static CParForMutiThreadProcess* GetObjectW();
    // Returns once the object is fully constructed (kept for the callers;
    // function-local statics are constructed exactly once).
    void init();

    // First call: starts max(1, processors - nReserve) workers at nPriority
    // with 300,000-byte stacks and enters their thread ids in the exclusion
    // table. Later calls must pass the same priority and reserve (assertion
    // report otherwise; priority compared first). Fewer than 1 processor
    // raises the report.
    void SetThreadRunCount(int nReserve, int nPriority);
    // Queues a job (not owned; must live until its FinishJob) and wakes one
    // idle worker. A job appended before SetThreadRunCount waits in the list.
    void AppendJob(CParForJobBase* pJob);

    // Workers started (-1 before SetThreadRunCount).
    int GetWorkerCount() const { return m_nWorkerCount; }
    // Test hook: the processor count SetThreadRunCount uses (0: the machine's).
    void SetProcessorCountForTest(int n) { m_nProcessorsForTest = n; }
    // max(1, processors - nReserve).
    static int WorkerCountFor(int nProcessors, int nReserve);
    // 1 when nThreadID is a worker of any started pool.
    static int BeParForPoolThread(int nThreadID);

protected:
    void OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) override;
    void OnPreEndProcessQueueTask_Thread(int) override {}

private:
    std::deque<CParForJobBase*> m_cJobs;  // oldest first
    int m_nWorkerCount = -1;
    int m_nReserve = -1;
    int m_nPriority = 0;
    int m_nPendingPass = 0;  // passes woken and not yet ended; guarded by m_hJobLock
    int m_nProcessorsForTest = 0;
    CMyCriticalSection m_hJobLock;
    CMyCriticalSection m_hStartLock;
    int m_bConstructed = 0;
};
