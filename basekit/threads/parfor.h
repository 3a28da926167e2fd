// The parallel-loop engine: loops over inclusive index ranges whose indices
// are handed out in batches to the workers of a loop manager.
//
//   C_OOE_Group       - a loop's functions and one state record per index
//                       (position p stands for index first + p);
//   C_OOE_Param       - one loop: its group, run state and batch size;
//   CThreadManage_OOE - the manager: worker threads that fetch batches from
//                       every running loop, call them and commit them back;
//                       Process_OOE runs one loop and returns when it ended.
//
// A function may ask for its index to be run again later (ctrl.m_nDelay != 0,
// "halt") or for the whole loop to end (ctrl.m_bStop = 1). A Process_OOE
// called from inside a running function of the same manager is nested: it is
// served near the front and the manager adds a worker for it, so the waiting
// worker does not starve the loop.
//
// CThreadManage_OOE::Parfor_GetThread is the one rule that turns a thread
// request into a thread count for every fork-run queue and parallel loop.
//
// Lock order: manager lock before group lock; no lock is held while a
// function runs. An exception that escapes a function is a crash (report,
// dump, end), as for every worker.
#pragma once

#include <atomic>

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/ooectrl.h"
#include "basekit/threads/queuetask_muti.h"
#include "basekit/threads/threadsignal.h"

class C_OOE_Group {
public:
    struct tFunState {
        int nFun = 0;    // next function to run for the position
        int nState = 0;  // 0 ready, 1 halted, 2 fetched, 3 done
    };
    struct tWork {
        int nFun = 0;
        int nPos = 0;
        C_OOE_Ctrl cCtrl;
    };

    C_OOE_Group() {}
    ~C_OOE_Group() {}
    C_OOE_Group(const C_OOE_Group&) = delete;  // holds a lock and bodies by address
    C_OOE_Group& operator=(const C_OOE_Group&) = delete;

    // Appends at most n (>= 1) ready positions to works, marking them fetched.
    // Returns 1 while some position is not done (whether or not this call found
    // one), else 0. The caller holds the group lock or is the only user.
    int FetchWork(CMyArray<tWork>& works, int n);
    // Runs the record's function for index first + nPos with the record's ctrl.
    void Call(tWork& work);
    // Runs function fun for index itself (no offset) with ctrl.
    void Call(int fun, int index, C_OOE_Ctrl& ctrl);
    // Takes a called batch back (halts, next functions, completions, stop);
    // bFinish receives 1 once every position is done or a stop was asked.
    void CommitWork(CMyArray<tWork>& works, int& bFinish);
    // Makes every halted position ready again. The caller holds the group lock.
    void Invoke_Halted();

    // Registers fun (held by address; must outlive the group) as the loop's
    // one function over [first, last] (first <= last). Returns 1.
    template <typename F>
    int AddFun2List(int first, int last, F& fun);

    // Counters for tests and callers.
    int GetPositionCount() const { return m_arrFunState.GetSize(); }
    int GetFinishCount() const { return m_nFinishCount; }
    int BeFinish() const { return m_bFinish; }
    CMyCriticalSection& GetLock() { return m_cLock; }

protected:
    template <typename F>
    void AddFun2List_Iterate(CMyArray<CSmartPointer<C_OOE_FunBase>>& list, int index, F& fun);
    // The end of the registration recursion: requires an empty list and index 0.
    void AddFun2List_Iterate(CMyArray<CSmartPointer<C_OOE_FunBase>>& list, int index);

private:
    int m_nNextIndex = 0;  // no position below it is ready
    int m_bFinish = 0;
    int m_nFirst = 0;
    int m_nFinishCount = 0;
    CMyArray<int> m_arrHalted;  // halted positions, in halting order
    CMyCriticalSection m_cLock;
    CMyArray<CSmartPointer<C_OOE_FunBase>> m_arrFun;
    CMyArray<tFunState> m_arrFunState;
};

class C_OOE_Param {
public:
    C_OOE_Param() {}
    // 0 run, 1 pause (workers take nothing from the loop), 2 stop (the loop
    // ends as soon as no worker is inside it; Process_OOE then returns).
    // The caller may change it at any time, from any thread; workers read it
    // without a lock. Atomic, not volatile: volatile gives no thread safety
    // (a plain write racing the workers' reads is undefined). It orders no
    // other data: the library reads it relaxed.
    std::atomic<int> m_nState{0};
    int m_nFetchCount = 1;  // positions per fetch, >= 1
    C_OOE_Group m_cGroup;
};

class CThreadManage_OOE : public CQueueTask_MutiTask_Thread {
public:
    struct tItem {
        int nID = 0;
        C_OOE_Param* pLoopParam = nullptr;  // not owned
        CSignal cSignal;                    // copies share the one semaphore
        CMyArray<int> arrThreadID;          // per loop slot: the worker's thread id, 0 free
        int operator==(const tItem& o) const { return nID == o.nID; }
    };
    struct tWorker {
        int nID = -1;
        C_OOE_Param* pLoopParam = nullptr;
        CMyArray<C_OOE_Group::tWork> arrWork;
        int nThreadSlot = -1;
    };

    // Starts one worker (priority 0, 300,000-byte stack).
    CThreadManage_OOE();
    // Stops and ends the workers.
    ~CThreadManage_OOE();

    // The process-wide shared manager (a function-local static, stopped and
    // joined at process end).
    static CThreadManage_OOE& GetShareThread();

    // Runs param's loop with at most nThreads (>= 1, assertion report
    // otherwise) workers at once; returns when the loop has ended (all
    // positions done, a stop asked by a function, or m_nState set to 2).
    // When a worker it needs cannot be started, the report reaches the caller
    // before any position ran, and the manager keeps nothing of the loop.
    void Process_OOE(int nThreads, C_OOE_Param& param);

    // The thread count for work over [first, last] from a request:
    //   threads <= 0: logical processors + threads (0 all, -1 all but one);
    //   0 < threads < 1: that fraction of the logical processors;
    //   at most one per index (last - first + 1), at least 1; 1 inside the
    //   remote-call host program ("Vireo" / "Vireo_x64", any case);
    //   the result truncated towards zero.
    // The logical-processor count and the host test are taken once per
    // process, thread-safely.
    static int Parfor_GetThread(int first, int last, double threads);
    // 1 when the running program is the remote-call host ("Vireo" /
    // "Vireo_x64", any case, ".exe" or not); taken once per process, the
    // test hook below replaces it.
    static int BeInsideRemoteCallHost();
    // Test hooks: replace the logical-processor count (n <= 0 restores the
    // machine's) and the program name of the host test (null: this program's).
    static void Parfor_SetLogicalProcessorCountForTest(int n);
    static void Parfor_SetProgramNameForTest(const WCHAR* name);

    // Workers now (tests).
    int GetWorkerCount() { return GetTaskCount(); }

protected:
    int FetchWork(tWorker& worker, int bInvokeHalted);
    void CommitWork(tWorker& worker);
    void OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) override;
    void OnPreEndProcessQueueTask_Thread(int) override {}

private:
    // Signals the item's caller and removes it when no worker is inside.
    // Manager lock held. Returns 1 when it was ended.
    int EndItemIfIdle(int nItemIndex);

    CMyArray<tItem> m_arrItem;            // running loops; served from the end
    CMyArray<int> m_arrWorkerThreadID;    // ascending: workers inside the worker loop
    int m_nNestCount = 0;
    CMyCriticalSection m_cLock;
    static int s_nNextItemID;
};

#include "basekit/threads/parfor_templates.h"
