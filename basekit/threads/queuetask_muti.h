// Multi-worker task queues: numbered slots 0 .. n-1, each a single-worker
// queue with its own list and thread (CQueueTask_MutiTask_Thread) or fiber
// (CQueueTask_MutiTask_Fiber, all slots on one fiber thread).
//
// The caller chooses the slot of every task; a slot runs its own tasks
// strictly in order, one at a time; slots run at the same time (threads) or
// interleaved (fibers, switching when a handler sleeps). A derived class
// implements the two handlers, calls Init before the first append, and calls
// its release first in its destructor. Init and the release must not overlap
// with per-slot calls from other threads. AddNewTask may: the slot array is
// locked while it grows and while a slot is looked up (a worker, once made,
// stays until Init or the release), so a handler on a worker may call the
// per-slot functions (e.g. the fiber sleep) while another thread appends.
// Appends themselves come from one thread at a time.
#pragma once

#include <memory>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/queuetask_single.h"

class CQueueTask_MutiTask_Base : public ICQueueTask_MutiTask_Base {
public:
    CQueueTask_MutiTask_Base() = default;
    // Requires the release; otherwise raises the report (a crash).
    ~CQueueTask_MutiTask_Base();
    CQueueTask_MutiTask_Base(const CQueueTask_MutiTask_Base&) = delete;  // workers call back this object
    CQueueTask_MutiTask_Base& operator=(const CQueueTask_MutiTask_Base&) = delete;

    // Appends to slot's worker (slot < GetTaskCount(), else the report):
    // 1 accepted, 0 rejected because busy with bRejectIfBusy.
    int AddNewDelayProcess(int nSlot, int nTaskID, int bRejectIfBusy, void* pData);
    int GetCurRunDelayProcess(int nSlot, int* pTaskID);
    int BeTerminateCurDelayPorcess(int nSlot);
    void TerminateDelayProcess(int nSlot, int bWait);
    // Every worker, slot 0 first; with bWait each is waited for before the next.
    void TerminateAllDelayProcess(int bWait);
    // 1 as soon as one worker is busy.
    int BeAtLeaseOneDelayTaskInProcess();
    int GetTaskCount() const;
    int GetDelayProcessFifoCount(int nSlot);
    int GetThreadIDOfTaskSlot(int nSlot);
    void SetTaskPriority(int nSlot, int nPriority);
    // Stop requests to every worker first (without waiting), then waits for
    // and ends each worker, slot 0 first.
    void ReleaseSubClass_CQueueTask_MutiTask_Base();

protected:
    // Requires n >= 1; drops earlier workers (released first) and creates n.
    void Init_CQueueTask_MutiTask_Base(int n);
    // Adds one worker as the last slot.
    void Append_New_QueueTask();

    virtual std::shared_ptr<CQueueTask_Single_Base> OnCreateAndInitNewSingleTaskObject(int nSlot) = 0;
    virtual void PreReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) = 0;
    virtual void ReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) = 0;

    // The worker of nSlot (looked up under the slot-array lock).
    CQueueTask_Single_Base& Worker(int nSlot);

    // Element i: the worker of slot i. Changed only under m_csTaskList;
    // read under it by threads other than the one that appends.
    CMyArray<std::shared_ptr<CQueueTask_Single_Base>> m_cTaskList;
    mutable CMyCriticalSection m_csTaskList;  // guards m_cTaskList's storage and size

private:
    int m_bReleased = 0;
};

class CQueueTask_MutiTask_Thread : public CQueueTask_MutiTask_Base {
public:
    CQueueTask_MutiTask_Thread() = default;
    ~CQueueTask_MutiTask_Thread();

    // Creates and starts nCount worker threads with that priority and stack size.
    void Init(int nCount, int nPriority, int nStackSize);
    // Adds one worker thread with these settings.
    void AddNewTask(int nPriority, int nStackSize);
    void ReleaseSubClass_CQueueTask_MutiTask_Thread();

protected:
    virtual void OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) = 0;
    virtual void OnPreEndProcessQueueTask_Thread(int nSlot) = 0;

    void OnProcessQueueTask(int nSlot, int nTaskID, void* pData) override {
        OnProcessQueueTask_Thread(nSlot, nTaskID, pData);
    }
    void OnPreEndProcessQueueTask(int nSlot) override { OnPreEndProcessQueueTask_Thread(nSlot); }
    std::shared_ptr<CQueueTask_Single_Base> OnCreateAndInitNewSingleTaskObject(int nSlot) override;
    void PreReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) override;
    void ReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) override;

private:
    int m_bReleaseSubClass = 0;
    int m_nPriority = 0;
    int m_nStackSize = 0;
};

class CQueueTask_MutiTask_Fiber : public CQueueTask_MutiTask_Base {
public:
    CQueueTask_MutiTask_Fiber() = default;
    ~CQueueTask_MutiTask_Fiber();

    // Creates nCount worker fibers on fiber thread nFiberThreadIndex (which must exist).
    void Init(int nCount, int nFiberThreadIndex, int nStackSize);
    void AddNewTask(int nStackSize);
    // Called by a handler running on one of this queue's worker fibers: that
    // fiber sleeps, so the other fibers (other slots too) run meanwhile.
    // Called anywhere else it raises the report.
    void CQueueTask_MutiTask_Fiber_My_Sleep(int nMilliseconds);
    void ReleaseSubClass_CQueueTask_MutiTask_Fiber();

protected:
    virtual void OnProcessQueueTask_Fiber(int nSlot, int nTaskID, void* pData) = 0;
    virtual void OnPreEndProcessQueueTask_Fiber(int nSlot) = 0;

    void OnProcessQueueTask(int nSlot, int nTaskID, void* pData) override {
        OnProcessQueueTask_Fiber(nSlot, nTaskID, pData);
    }
    void OnPreEndProcessQueueTask(int nSlot) override { OnPreEndProcessQueueTask_Fiber(nSlot); }
    std::shared_ptr<CQueueTask_Single_Base> OnCreateAndInitNewSingleTaskObject(int nSlot) override;
    void PreReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) override;
    void ReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) override;

private:
    int m_bReleaseSubClass = 0;
    int m_nStackSize = 0;
    int m_nFiberThreadIndex = -1;
};
