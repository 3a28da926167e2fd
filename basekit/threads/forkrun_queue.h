// CForkRun_Queue: runs queued calls of one typed callable on a few worker
// threads and lets the caller wait until all of them have run.
//
// Use it for background or parallel work with a small, bounded number of
// threads: bind the callable with SetFun, append arguments with
// AppendTask_Seq (arrival order) or AppendTask_Prio (by priority, with an
// optional delay), from any thread, also from inside a running call; then
// WaitFinish. The typed part (the task object that keeps the queued
// arguments) is in forkrun_typed.h, included at the end of this header.
//
// Workers: the queue has m_nThreadCount usable slots. Every accepted append
// starts at most one worker on an idle slot; the worker is borrowed from one
// process-wide pool of threads (CForkRun_Queue_Thread), drains the queue and
// hands its slot back. No thread is created per task; the pool creates one
// only when all its workers are borrowed. The pool is a function-local static
// with an orderly stop at process end (it waits for and joins its workers).
//
// Order of use: construct; SetFun; optionally SetMaxTaskCount; append;
// WaitFinish; destroy the queue before the bound callable.
//
// An exception that escapes a queued call is a crash (report, dump, end), as
// for every worker of the system: a worker that half-finished its cycle would
// leave its slot bound for ever.
#pragma once

#include <atomic>
#include <mutex>

#include "basekit/containers/myarray.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/ooectrl.h"
#include "basekit/threads/queuetask_single.h"

class CForkRun_Queue_Thread : public CQueueTask_Single_Thread {
public:
    // What a worker receives: m_pProcessFun(argument, slot) is called on it.
    class ICArg {
    public:
        virtual ~ICArg() = default;
        void (*m_pProcessFun)(ICArg* pArg, int nSlot) = nullptr;
    };

    // Starts the worker thread at once: priority 0, 300,000-byte stack.
    CForkRun_Queue_Thread();
    // Waits until idle and ends the thread.
    ~CForkRun_Queue_Thread() override;

    // Queues one cycle on the worker: m_pProcessFun(pArg, nSlot) on its thread.
    void ForkRun(ICArg* pArg, int nSlot);
    // A pooled worker keeps the priority it was started with.
    void SetTaskPoriorityBase(int) override {}

protected:
    void OnProcessQueueTask(int nSlot, void* pArg) override;
    void OnPreEndProcessQueueTask() override {}
};

class CForkRun_Queue : public CForkRun_Queue_Thread::ICArg {
public:
    using CAppendVar = CForkRun_AppendVar;

    // One worker slot: the borrowed worker and its pool id; {null, -1} while idle.
    struct CForkRun2_Thread_Ex {
        CForkRun_Queue_Thread* m_pThread = nullptr;
        int m_nPoolID = -1;
    };

    // The task object a queue owns (implemented by the typed task of
    // forkrun_typed.h). Counts include waiting and running calls.
    class ICTask {
    public:
        virtual ~ICTask() = default;
        virtual void SetMaxTaskCount(int n) = 0;
        // The work loop of one worker: runs queued calls until none is left.
        virtual void RunTask(int nSlot) = 0;
        // Waiting entries plus workers inside RunTask that took one.
        virtual int GetTaskCount() = 0;
        // Waiting entries only.
        virtual int GetWaitingCount() = 0;
        virtual void WaitFinish() = 0;
        virtual void Abort(int bAbort, int bWait) = 0;
        virtual int GetAbortState() = 0;
    };
    // The typed tasks: one argument type, any callable.
    template <typename Arg>
    class ITypedTask;
    template <typename F, typename Arg>
    class CTask;

    // One usable slot.
    CForkRun_Queue();
    // SetThreadCount(nThreads).
    explicit CForkRun_Queue(int nThreads);
    // Stops starting workers, waits (polling every 1 ms) until every slot is
    // idle, checks that nothing is left queued and deletes the task object.
    // In a child made by fork() from the process that built the queue it does
    // nothing: the workers and whatever they held are the parent's.
    ~CForkRun_Queue() override;
    CForkRun_Queue(const CForkRun_Queue&) = delete;  // workers hold the queue's address
    CForkRun_Queue& operator=(const CForkRun_Queue&) = delete;

    // Usable slots = Parfor_GetThread(0, 1000, n): 1 .. 1001 (see parfor.h).
    // Lowering never removes slots; slots above the count are not started.
    void SetThreadCount(int n);
    // Cap on waiting + running calls; an append waits for room (unless told
    // not to). 0 means five per slot; a negative cap raises the report.
    void SetMaxTaskCount(int n);
    int GetThreadCount() const { return m_nThreadCount; }
    int GetMaxTaskCount() const { return m_nMaxTaskCount; }

    // Binds fun (held by address, never copied; must outlive the queue) for
    // arguments of type Arg (arg only names the type). A bound task with
    // bReplace 0 must be of these very types and callable (assertion report
    // otherwise); bReplace non-zero destroys the old task and its waiting
    // entries at once (only while none of them runs).
    template <typename F, typename Arg>
    void SetFun(F& fun, const Arg& arg, int bReplace);
    // Queues arg in arrival order. Requires a bound task of argument type T
    // ("传入参数类型不符合接收函数的定义" otherwise). bNoWait 1: no wait for
    // room under the cap. Returns 1 when queued, 0 when refused (abort set).
    template <typename T>
    int AppendTask_Seq(const T& arg, int bNoWait);
    // Queues arg by priority (smaller first, equal in arrival order), to wait
    // at least nDelay (>= 0) scheduling passes. bUnique 1 drops it when a
    // waiting entry has the same priority. Returns 1 when queued or dropped
    // as a duplicate, 0 when refused (abort set).
    template <typename T>
    int AppendTask_Prio(const T& arg, int nPriority, int nDelay, int bNoWait, int bUnique);

    // Forwarded to the task object; before the first SetFun: 0, returns at
    // once, nothing, 0.
    int GetTaskCount();
    void WaitFinish();
    void Abort(int bAbort, int bWait);
    int GetAbortState();

    // Test view: slot numbers now on the idle stack (ascending = push order),
    // and the number of slots ever created.
    void GetIdleSlots(CMyArray<int>& slots);
    int GetSlotCount();
    // Test view of the pool: workers created and workers free now.
    static void GetPoolCounts(int& nCreated, int& nFree);

private:
    // Starts one worker on an idle slot, if there is one.
    void InvokeThread();
    // Returns slot's worker to the pool; with work waiting, starts a worker
    // again (the append that raced with the hand-back found no idle slot).
    void ReleaseThread(int nSlot);
    // Polls until the slot is idle (1) or its worker thread vanished (0).
    int WaitReleaseThread(int nSlot);
    // The function every worker of the queue runs. noexcept: an escaping
    // exception ends the process at the throw, with its stack intact.
    static void ProcessCycle(CForkRun_Queue_Thread::ICArg* pArg, int nSlot) noexcept;
    // Assertion report helpers kept out of the templates.
    [[noreturn]] static void ReportTypeMismatch();
    static void CheckTaskCreated(const void* pTask);
    void CheckAppend(int nDelay);

    ICTask* m_pTask = nullptr;  // owned
    // m_pTask for GetTaskCount, which a caller waiting for its tasks polls:
    // read without the queue lock, so the poll never holds up a worker that
    // hands its slot back (as with WaitFinish, a replace must not run meanwhile).
    std::atomic<ICTask*> m_pTaskView{nullptr};
    int m_nMaxTaskCount = 2147483647;
    // Guards the slots, the idle stack and m_pTask. Recursive and
    // priority-inheriting; a waiter spins briefly before it sleeps in the
    // kernel: a caller that appends right after its last task ran meets the
    // worker handing its slot back (a short hold), and a waiter that sleeps
    // there costs a second wake-up per hand-off. The destructor may free it
    // right after a worker's last Unlock: that Unlock touches the word no
    // more once the lock is free (a waiter gets it from the kernel).
    CMyLeanPiLock m_cLock;
    std::atomic<int> m_nThreadCount{0};  // written without the lock by SetThreadCount and the destructor
    CMyArray<CForkRun2_Thread_Ex> m_arrThread;
    CMyArray<int> m_arrIdleThread;  // a stack: last pushed is taken first
    const int m_nForkGeneration;    // of the process that built the queue (ZR_ForkGeneration)
};

#include "basekit/threads/forkrun_typed.h"
