// Single-worker task queues: one worker (a thread or a fiber) with a
// first-in first-out list of tasks.
//
// Any thread appends a task {task id, data pointer} with AddNewDelayProcess;
// the worker hands the tasks, in the order appended, to OnProcessQueueTask.
// Callers can ask whether the worker is busy and with which task, drop the
// waiting tasks and ask the running handler to stop (TerminateAllDelayProcess),
// and wait until the worker is idle. The queue never interprets, copies or
// frees the data a task points to; the caller owns it.
//
//   CQueueTask_Single_Base   - the queue (list, flags, lock, the worker's pass);
//   CQueueTask_Single_Thread - bound to a worker thread, woken by an event;
//   CQueueTask_Single_Fiber  - bound to a fiber, woken by a flag it polls every 1 ms;
//   CQueueTask_EveryTaskInst_Thread / _Fiber - the per-slot workers of the
//     multi-worker queues (queuetask_muti.h), forwarding to their owner.
//
// Release: the most-derived destructor calls its release first (the worker
// calls that class's handlers). An exception that escapes a handler is a
// crash (report, dump, end) in both forms.
#pragma once

#include <atomic>

#include "basekit/threads/basebindfiber.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/threads/eventobject.h"
#include "basekit/locks/mycriticalsection.h"

class ICQueueTask_MutiTask_Base;

class CQueueTask_Single_Base {
public:
    CQueueTask_Single_Base();
    // Requires the release; otherwise raises the report (a crash).
    virtual ~CQueueTask_Single_Base();
    CQueueTask_Single_Base(const CQueueTask_Single_Base&) = delete;  // the worker is bound to this object
    CQueueTask_Single_Base& operator=(const CQueueTask_Single_Base&) = delete;

    // Appends a task. Returns 1 when accepted, 0 when rejected because the
    // worker is busy and bRejectIfBusy is non-zero. An accepted task clears a
    // pending stop request; a rejected one leaves it.
    int AddNewDelayProcess(int nTaskID, int bRejectIfBusy, void* pData);
    // 1 when busy (the current task id is written through pTaskID when not
    // null); 0 when idle.
    int GetCurRunDelayProcess(int* pTaskID);
    // Drops the waiting tasks and asks the running handler to stop (once per
    // request: OnPreEndProcessQueueTask). With bWait non-zero returns when the
    // worker is idle; called on the worker's own thread (from a handler) it
    // returns at once, the worker going idle when the handler returns. Does
    // nothing on an idle queue.
    void TerminateAllDelayProcess(int bWait);
    // 1 after a stop request until the next accepted task; handlers poll it.
    int BeTerminateCurDelayProcess() const;
    // The busy flag plus the number of waiting tasks.
    int GetDelayProcessFifoCount();
    // Slots of the task list (it holds one task fewer); grows 2, 5, 11, 23 ...
    int GetTaskListSlotCount();
    // The id of the thread that runs the worker, 0 before it started.
    int GetWorkerThreadID() const;
    // First half of every release: stop request, wait until idle, check that
    // nothing is left.
    void ReleaseSubClass_CQueueTask_Single_Base();

    // Sets the worker's priority (thread forms).
    virtual void SetTaskPoriorityBase(int nPriority) = 0;
    // The worker's thread id (per-slot thread worker only).
    virtual int GetQueueTaskIDThreadID() = 0;

protected:
    // Runs one task on the worker.
    virtual void OnProcessQueueTask(int nTaskID, void* pData) = 0;
    // Called (queue lock held, on the stopping thread) once per stop request
    // that finds the worker busy; makes the running handler return soon.
    virtual void OnPreEndProcessQueueTask() = 0;
    // Blocks the worker until woken / wakes it.
    virtual void WaitForQueueTaskEvent() = 0;
    virtual void SetQueueTaskEvent() = 0;
    // 1 while a worker exists that will clear the busy flag (a release of a
    // queue whose worker never started or is gone must not wait for it).
    virtual int BeWorkerAlive() = 0;

    // The binding classes' run slots call these.
    void C_User_InitRun_CQueueTask_Single_Base(void*);
    void C_User_WhileLoop_CQueueTask_Single_Base(void*);
    void C_User_FinishRun_CQueueTask_Single_Base(void*) {}
    void C_User_PreEndThread_CQueueTask_Single_Base(void*) { SetQueueTaskEvent(); }

private:
    struct TaskRecord {
        int nTaskID;
        void* pData;
    };
    // Appends to the ring, growing it to 2n + 1 slots when full. Lock held.
    void PushTask(const TaskRecord& task);

    TaskRecord* m_pTasks;  // ring of m_nSlots records, owned
    int m_nSlots = 2;
    int m_nHead = 0;   // oldest waiting record
    int m_nCount = 0;  // waiting records, at most m_nSlots - 1
    // Written under m_hQueueMux; handlers poll it without the lock
    // (BeTerminateCurDelayProcess), so it is atomic. A stop flag that
    // publishes no data: relaxed.
    std::atomic<int> m_bTerminate{0};
    int m_nCurTaskID = -1;
    int m_nWorkerThreadID = 0;
    int m_bBusy = 0;
    CMyCriticalSection m_hQueueMux;
    int m_bReleased = 0;
};

class CQueueTask_Single_Thread : public CBaseBindThread, public CQueueTask_Single_Base {
public:
    CQueueTask_Single_Thread();
    ~CQueueTask_Single_Thread() override;

    // Starts the worker thread (waits for an earlier run to end first).
    void Init(int nPriority, int nStackSize);
    // Stops the worker (dropping waiting tasks), ends its thread, deletes the
    // wake event. A second call changes nothing.
    void ReleaseSubClass_CQueueTask_Single_Thread();
    // Not answered by this class: raises the report.
    int GetQueueTaskIDThreadID() override;

protected:
    void User_InitRun(void* p) override { C_User_InitRun_CQueueTask_Single_Base(p); }
    void User_WhileLoop(void* p) override { C_User_WhileLoop_CQueueTask_Single_Base(p); }
    void User_FinishRun(void* p) override { C_User_FinishRun_CQueueTask_Single_Base(p); }
    void User_PreEndThread(void* p) override { C_User_PreEndThread_CQueueTask_Single_Base(p); }
    void WaitForQueueTaskEvent() override;
    void SetQueueTaskEvent() override;
    int BeWorkerAlive() override;

private:
    int m_bReleaseSubClass = 0;
    CEventObject m_cWakeEvent;
};

class CQueueTask_Single_Fiber : public CQueueTask_Single_Base, public CBaseBindFiber {
public:
    CQueueTask_Single_Fiber() = default;
    ~CQueueTask_Single_Fiber() override;

    // Starts the worker fiber on fiber thread nFiberThreadIndex; returns what
    // BeginFiber returns.
    int Init(int nFiberThreadIndex, int nStackSize, void* pUserData);
    // Stops the worker and ends its fiber. A second call changes nothing.
    void ReleaseSubClass_CQueueTask_Single_Fiber();

protected:
    void User_InitRun_Fiber() override { C_User_InitRun_CQueueTask_Single_Base(nullptr); }
    void User_WhileLoop_Fiber() override { C_User_WhileLoop_CQueueTask_Single_Base(nullptr); }
    void User_FinishRun_Fiber() override { C_User_FinishRun_CQueueTask_Single_Base(nullptr); }
    void User_PreEndThread_Fiber() override { C_User_PreEndThread_CQueueTask_Single_Base(nullptr); }
    void WaitForQueueTaskEvent() override;
    void SetQueueTaskEvent() override;
    int BeWorkerAlive() override { return beFiberInfactRun(); }

private:
    int m_bReleaseSubClass = 0;
    int m_bWake = 0;
    CMyCriticalSection m_hWakeMux;
};

class CQueueTask_EveryTaskInst_Thread final : public CQueueTask_Single_Thread {
public:
    ~CQueueTask_EveryTaskInst_Thread() override { ReleaseSubClass_CQueueTask_Single_Thread(); }
    // Called once by the owner right after construction.
    void SetInterface(ICQueueTask_MutiTask_Base* pOwner, int nSlot) {
        m_pOwner = pOwner;
        m_nSlot = nSlot;
    }
    void SetTaskPoriorityBase(int nPriority) override { SetPriority(nPriority); }
    int GetQueueTaskIDThreadID() override;

protected:
    void OnProcessQueueTask(int nTaskID, void* pData) override;
    void OnPreEndProcessQueueTask() override;

private:
    ICQueueTask_MutiTask_Base* m_pOwner = nullptr;  // not owned
    int m_nSlot = -1;
};

class CQueueTask_EveryTaskInst_Fiber final : public CQueueTask_Single_Fiber {
public:
    // The owner releases the worker before it is destroyed.
    void SetInterface(ICQueueTask_MutiTask_Base* pOwner, int nSlot) {
        m_pOwner = pOwner;
        m_nSlot = nSlot;
    }
    // A fiber worker has neither: both raise the report.
    void SetTaskPoriorityBase(int nPriority) override;
    int GetQueueTaskIDThreadID() override;

protected:
    void OnProcessQueueTask(int nTaskID, void* pData) override;
    void OnPreEndProcessQueueTask() override;

private:
    ICQueueTask_MutiTask_Base* m_pOwner = nullptr;  // not owned
    int m_nSlot = -1;
};

// What each per-slot worker calls on its owner.
class ICQueueTask_MutiTask_Base {
public:
    virtual void OnProcessQueueTask(int nSlot, int nTaskID, void* pData) = 0;
    virtual void OnPreEndProcessQueueTask(int nSlot) = 0;

protected:
    ~ICQueueTask_MutiTask_Base() = default;  // never deleted through the interface
};
