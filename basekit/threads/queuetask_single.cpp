// Single-worker task queues; see queuetask_single.h.
#include "basekit/threads/queuetask_single.h"

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/handle.h"
#include "platform/win/wprintf.h"

// ---- CQueueTask_Single_Base ----

CQueueTask_Single_Base::CQueueTask_Single_Base() : m_pTasks(new TaskRecord[2]) {}

CQueueTask_Single_Base::~CQueueTask_Single_Base() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased == 1, "task queue destroyed without its release");
    delete[] m_pTasks;
}

void CQueueTask_Single_Base::PushTask(const TaskRecord& task) {
    if (m_nCount == m_nSlots - 1) {
        // Grow to 2n + 1 slots, keeping the waiting records in order.
        const int slots = 2 * m_nSlots + 1;
        auto* grown = new TaskRecord[slots];
        for (int k = 0; k < m_nCount; ++k) grown[k] = m_pTasks[(m_nHead + k) % m_nSlots];
        delete[] m_pTasks;
        m_pTasks = grown;
        m_nSlots = slots;
        m_nHead = 0;
    }
    m_pTasks[(m_nHead + m_nCount) % m_nSlots] = task;
    ++m_nCount;
}

int CQueueTask_Single_Base::AddNewDelayProcess(int nTaskID, int bRejectIfBusy, void* pData) {
    CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
    if (m_bBusy && bRejectIfBusy) return 0;
    // Cleared only for an accepted task: a rejected append must not erase a
    // stop request that a running handler has not seen yet.
    m_bTerminate.store(0, std::memory_order_relaxed);
    const bool wasIdle = !m_bBusy;
    if (wasIdle) m_nCurTaskID = nTaskID;
    m_bBusy = 1;
    PushTask(TaskRecord{nTaskID, pData});
    // A busy worker re-checks the list under this lock before it goes idle,
    // so only the idle-to-busy step needs a wake-up (a wake-up per task would
    // cost the worker a futex call per task).
    if (wasIdle) SetQueueTaskEvent();
    return 1;
}

int CQueueTask_Single_Base::GetCurRunDelayProcess(int* pTaskID) {
    CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
    if (!m_bBusy) return 0;
    if (pTaskID) *pTaskID = m_nCurTaskID;
    return 1;
}

void CQueueTask_Single_Base::TerminateAllDelayProcess(int bWait) {
    {
        CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
        if (!m_bBusy) return;
        m_nHead = 0;
        m_nCount = 0;
        if (!m_bTerminate.load(std::memory_order_relaxed)) {
            m_bTerminate.store(1, std::memory_order_relaxed);
            OnPreEndProcessQueueTask();
        }
    }
    if (!bWait) return;
    for (;;) {
        {
            CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
            if (!m_bBusy) return;
            // No worker will ever clear the flag (never started, or gone).
            if (!BeWorkerAlive()) {
                m_bBusy = 0;
                return;
            }
            // Called by the worker itself (a handler stopping its own queue):
            // the worker goes idle once the handler returns, so a wait here
            // would wait for this very thread.
            if (static_cast<int>(GetCurrentThreadId()) == GetWorkerThreadID()) return;
        }
        My_Sleep(1);
    }
}

int CQueueTask_Single_Base::BeTerminateCurDelayProcess() const { return m_bTerminate.load(std::memory_order_relaxed); }

int CQueueTask_Single_Base::GetDelayProcessFifoCount() {
    CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
    return m_bBusy + m_nCount;
}

int CQueueTask_Single_Base::GetTaskListSlotCount() {
    CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
    return m_nSlots;
}

int CQueueTask_Single_Base::GetWorkerThreadID() const { return __atomic_load_n(&m_nWorkerThreadID, __ATOMIC_RELAXED); }

void CQueueTask_Single_Base::ReleaseSubClass_CQueueTask_Single_Base() {
    TerminateAllDelayProcess(1);
    int left;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hQueueMux);
        left = m_nCount;
    }
    MY_ASSERT(left == 0, "tasks were appended while the queue was being released");
    m_bReleased = 1;
}

void CQueueTask_Single_Base::C_User_InitRun_CQueueTask_Single_Base(void*) {
    __atomic_store_n(&m_nWorkerThreadID, static_cast<int>(GetCurrentThreadId()), __ATOMIC_RELAXED);
}

void CQueueTask_Single_Base::C_User_WhileLoop_CQueueTask_Single_Base(void*) {
    WaitForQueueTaskEvent();
    m_hQueueMux.Lock();
    // The busy flag is cleared only here, under the lock, after the list was
    // found empty; an append sets it and signals under the same lock, so no
    // task is left without a wake-up.
    while (!m_bTerminate.load(std::memory_order_relaxed) && m_nCount > 0) {
        TaskRecord task = m_pTasks[m_nHead];
        m_nHead = (m_nHead + 1) % m_nSlots;
        --m_nCount;
        m_nCurTaskID = task.nTaskID;
        m_hQueueMux.Unlock();
        OnProcessQueueTask(task.nTaskID, task.pData);
        m_hQueueMux.Lock();
    }
    m_bBusy = 0;
    m_hQueueMux.Unlock();
}

// ---- CQueueTask_Single_Thread ----

CQueueTask_Single_Thread::CQueueTask_Single_Thread() : m_cWakeEvent(0, nullptr, 1) {}

CQueueTask_Single_Thread::~CQueueTask_Single_Thread() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1, "CQueueTask_Single_Thread destroyed without its release");
}

void CQueueTask_Single_Thread::Init(int nPriority, int nStackSize) { BeginThread(nullptr, nPriority, 1, nStackSize, nullptr); }

void CQueueTask_Single_Thread::ReleaseSubClass_CQueueTask_Single_Thread() {
    const bool vanished = CheckBeThreadTerminateInDllRelease() != 0;
    ReleaseSubClass_CQueueTask_Single_Base();
    ReleaseSubClass_CBaseBindThread();
    m_cWakeEvent.DeleteObject(vanished ? 0 : 1);
    m_bReleaseSubClass = 1;
}

int CQueueTask_Single_Thread::GetQueueTaskIDThreadID() {
    MY_ASSERT(false, "GetQueueTaskIDThreadID is answered by the per-slot worker only");
    return 0;
}

void CQueueTask_Single_Thread::WaitForQueueTaskEvent() { m_cWakeEvent.WaitForEvent(-1); }

void CQueueTask_Single_Thread::SetQueueTaskEvent() { m_cWakeEvent.SetEvent(); }

int CQueueTask_Single_Thread::BeWorkerAlive() {
    return beThreadInfactRun() && !CheckBeThreadTerminateInDllRelease() ? 1 : 0;
}

// ---- CQueueTask_Single_Fiber ----

CQueueTask_Single_Fiber::~CQueueTask_Single_Fiber() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1, "CQueueTask_Single_Fiber destroyed without its release");
}

int CQueueTask_Single_Fiber::Init(int nFiberThreadIndex, int nStackSize, void* pUserData) {
    return BeginFiber(nFiberThreadIndex, 2, nStackSize, pUserData, -1);
}

void CQueueTask_Single_Fiber::ReleaseSubClass_CQueueTask_Single_Fiber() {
    ReleaseSubClass_CQueueTask_Single_Base();
    ReleaseSubClass_CBaseBindFiber();
    m_bReleaseSubClass = 1;
}

void CQueueTask_Single_Fiber::WaitForQueueTaskEvent() {
    for (;;) {
        {
            CAutoLock<CMyCriticalSection> guard(&m_hWakeMux);
            if (m_bWake) {
                m_bWake = 0;
                return;
            }
        }
        FiberMy_Sleep(1);  // lets the other fibers of the thread run
    }
}

void CQueueTask_Single_Fiber::SetQueueTaskEvent() {
    CAutoLock<CMyCriticalSection> guard(&m_hWakeMux);
    m_bWake = 1;
}

// ---- per-slot workers ----

int CQueueTask_EveryTaskInst_Thread::GetQueueTaskIDThreadID() {
    int id = 0;
    GetCurrentRunThreadID(id);
    return id;
}

void CQueueTask_EveryTaskInst_Thread::OnProcessQueueTask(int nTaskID, void* pData) {
    m_pOwner->OnProcessQueueTask(m_nSlot, nTaskID, pData);
}

void CQueueTask_EveryTaskInst_Thread::OnPreEndProcessQueueTask() { m_pOwner->OnPreEndProcessQueueTask(m_nSlot); }

void CQueueTask_EveryTaskInst_Fiber::SetTaskPoriorityBase(int) {
    MY_ASSERT(false, "a fiber worker has no priority of its own");
}

int CQueueTask_EveryTaskInst_Fiber::GetQueueTaskIDThreadID() {
    MY_ASSERT(false, "a fiber worker has no thread of its own");
    return 0;
}

void CQueueTask_EveryTaskInst_Fiber::OnProcessQueueTask(int nTaskID, void* pData) {
    m_pOwner->OnProcessQueueTask(m_nSlot, nTaskID, pData);
}

void CQueueTask_EveryTaskInst_Fiber::OnPreEndProcessQueueTask() { m_pOwner->OnPreEndProcessQueueTask(m_nSlot); }
