#include "basekit/threads/forkrun_queue.h"

#include <pthread.h>

#include <atomic>
#include <vector>

#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkgeneration.h"
#include "basekit/threads/parfor.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"

namespace {

// The process-wide pool of fork-run workers. Workers are created on demand,
// lent to one slot at a time and kept (with their running threads) after
// they are returned; the most recently returned free worker is lent first.
//
// A child made by fork() has none of the workers' threads: a worker lent
// there would never run the call, and the child's WaitFinish would wait for
// ever. So the child retires every worker it inherited (never lent again,
// never deleted: its lock may have been held by a thread that is gone) and
// creates new ones on demand. The fork handlers also keep the pool's lock
// from being copied into the child while another thread holds it.
class CForkRunWorkerPool {
public:
    CForkRunWorkerPool() {
        s_pLivePool.store(this, std::memory_order_release);
        static const int registered =
            ::pthread_atfork(&CForkRunWorkerPool::BeforeFork, &CForkRunWorkerPool::AfterForkInParent,
                             &CForkRunWorkerPool::AfterForkInChild);
        (void)registered;
    }
    ~CForkRunWorkerPool() {
        // Orderly stop at process end: each worker finishes what it has and
        // its thread is joined, before the statics its calls use go away.
        std::lock_guard<std::mutex> g(m_lock);
        s_pLivePool.store(nullptr, std::memory_order_release);  // the fork handlers outlive the pool
        for (size_t i = m_nFirstLive; i < m_workers.size(); ++i) delete m_workers[i];
        m_workers.clear();
        m_free.clear();
    }
    CForkRun_Queue_Thread* Borrow(int& nID) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_free.empty()) {
            nID = m_free.back();
            m_free.pop_back();
            return m_workers[nID];
        }
        m_workers.push_back(new CForkRun_Queue_Thread);
        nID = static_cast<int>(m_workers.size()) - 1;
        return m_workers.back();
    }
    void Return(int nID) {
        std::lock_guard<std::mutex> g(m_lock);
        MY_ASSERT(nID >= 0 && nID < static_cast<int>(m_workers.size()));
        // A worker inherited over a fork (the forking thread was one) stays retired.
        if (nID >= static_cast<int>(m_nFirstLive)) m_free.push_back(nID);
    }
    void Counts(int& created, int& free) {
        std::lock_guard<std::mutex> g(m_lock);
        created = static_cast<int>(m_workers.size());
        free = static_cast<int>(m_free.size());
    }

private:
    static void BeforeFork() {
        if (CForkRunWorkerPool* pool = s_pLivePool.load(std::memory_order_acquire)) pool->m_lock.lock();
    }
    static void AfterForkInParent() {
        if (CForkRunWorkerPool* pool = s_pLivePool.load(std::memory_order_acquire)) pool->m_lock.unlock();
    }
    static void AfterForkInChild() {
        CForkRunWorkerPool* pool = s_pLivePool.load(std::memory_order_acquire);
        if (!pool) return;
        pool->m_nFirstLive = pool->m_workers.size();
        pool->m_free.clear();
        pool->m_lock.unlock();
    }

    static std::atomic<CForkRunWorkerPool*> s_pLivePool;  // null before construction and after destruction
    std::mutex m_lock;
    std::vector<CForkRun_Queue_Thread*> m_workers;  // owned from m_nFirstLive on; index = pool id
    std::vector<int> m_free;                        // a stack of free pool ids
    size_t m_nFirstLive = 0;                        // ids below were inherited over a fork: retired
};

std::atomic<CForkRunWorkerPool*> CForkRunWorkerPool::s_pLivePool{nullptr};

// Every queue's constructor calls this first, so the pool is constructed
// before any queue (also before function-local static queues) and therefore
// destroyed after all of them.
CForkRunWorkerPool& Pool() {
    static CForkRunWorkerPool pool;
    return pool;
}

}  // namespace

void ZR_ForkRun_ShowAbortBox() {
    CMyStringW(u"正在调用 Abort() , 应该保证外部停止调用 AppendTask() , L424").Message_Box(MB_OK);
}

void ZR_ForkRun_Sleep1ms() { Sleep(1); }

// ---- CForkRun_Queue_Thread ----

CForkRun_Queue_Thread::CForkRun_Queue_Thread() { Init(0, 300000); }

CForkRun_Queue_Thread::~CForkRun_Queue_Thread() { ReleaseSubClass_CQueueTask_Single_Thread(); }

void CForkRun_Queue_Thread::ForkRun(ICArg* pArg, int nSlot) { AddNewDelayProcess(nSlot, 0, pArg); }

void CForkRun_Queue_Thread::OnProcessQueueTask(int nSlot, void* pArg) {
    ICArg* arg = static_cast<ICArg*>(pArg);
    arg->m_pProcessFun(arg, nSlot);
}

// ---- CForkRun_Queue ----

CForkRun_Queue::CForkRun_Queue() : CForkRun_Queue(1) {}

CForkRun_Queue::CForkRun_Queue(int nThreads) : m_nForkGeneration(ZR_ForkGeneration()) {
    // Set once, before any worker can see the queue: workers read it without
    // the queue lock while others append (writing it per start raced with them).
    m_pProcessFun = &CForkRun_Queue::ProcessCycle;
    Pool();
    SetThreadCount(nThreads);
}

CForkRun_Queue::~CForkRun_Queue() {
    // In a child made by fork() the slots' workers are the parent's threads,
    // which do not exist here, and one of them may have held the queue's lock
    // at the fork (handing its slot back): that lock stays held for ever in
    // the child. The child leaves the queue and its task object as they are.
    if (ZR_ForkGeneration() != m_nForkGeneration) return;
    m_nThreadCount = 0;
    int normal = 0, slots = 0;
    {
        CAutoLock<CMyLeanPiLock> g(&m_cLock);
        slots = m_arrThread.GetSize();
    }
    for (int s = 0; s < slots; ++s) normal += WaitReleaseThread(s);
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    if (m_pTask) {
        // Skipped when a worker vanished: its queued calls never ran.
        if (normal == slots) MY_ASSERT(m_pTask->GetTaskCount() == 0, "a fork-run queue destroyed with calls left");
        m_pTaskView.store(nullptr, std::memory_order_release);
        delete m_pTask;
        m_pTask = nullptr;
    }
}

void CForkRun_Queue::SetThreadCount(int n) {
    const int t = CThreadManage_OOE::Parfor_GetThread(0, 1000, n);
    m_nThreadCount = t;
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    const int old = m_arrThread.GetSize();
    if (t > old) {
        m_arrThread.SetArraySize(t);
        for (int s = old; s < t; ++s) {
            m_arrThread[s] = CForkRun2_Thread_Ex();
            m_arrIdleThread.Add(s);
        }
    }
    m_arrIdleThread.SortAndUnique();
}

void CForkRun_Queue::SetMaxTaskCount(int n) {
    // Below 0 no count could ever be under the cap: every waiting append would wait for good.
    MY_ASSERT(n >= 0, "CForkRun_Queue::SetMaxTaskCount: a negative cap");
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    if (n == 0) n = 5 * m_arrThread.GetSize();
    m_nMaxTaskCount = n;
    if (m_pTask) m_pTask->SetMaxTaskCount(n);
}

void CForkRun_Queue::InvokeThread() {
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    CForkRun_Queue_Thread* started = nullptr;
    int startedSlot = -1;
    for (;;) {
        if (m_arrIdleThread.GetSize() == 0) return;
        const int s = m_arrIdleThread.GetAt(m_arrIdleThread.GetSize() - 1);
        if (s >= m_nThreadCount) {
            m_arrIdleThread.DelEndData();
            continue;
        }
        CForkRun2_Thread_Ex& slot = m_arrThread[s];
        MY_ASSERT(slot.m_pThread == nullptr);
        MY_ASSERT(slot.m_nPoolID == -1);
        int id = -1;
        CForkRun_Queue_Thread* worker = Pool().Borrow(id);
        MY_ASSERT(worker != nullptr && id >= 0);
        slot.m_pThread = worker;
        slot.m_nPoolID = id;
        m_arrIdleThread.DelEndData();
        started = worker;
        startedSlot = s;
        break;
    }
    // The worker is this slot's alone once bound, so it is woken after the
    // queue lock is let go: woken under it, it could finish the call and
    // want the lock to hand its slot back while the waking thread still held
    // it (both would then sleep in the lock). Called from ReleaseThread, the
    // lock is still held there (recursive), as its comment requires.
    g.Unlock();
    if (started) started->ForkRun(this, startedSlot);
}

void CForkRun_Queue::ReleaseThread(int nSlot) {
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    CForkRun2_Thread_Ex& slot = m_arrThread[nSlot];
    Pool().Return(slot.m_nPoolID);
    slot = CForkRun2_Thread_Ex();
    m_arrIdleThread.Add(nSlot);
    // An append from outside that came after this worker left RunTask but
    // before the slot was idle found no slot to start: start one now, under
    // the same lock, so the destructor cannot see the queue idle in between.
    if (m_pTask && m_pTask->GetWaitingCount() > 0) InvokeThread();
}

int CForkRun_Queue::WaitReleaseThread(int nSlot) {
    for (;;) {
        {
            CAutoLock<CMyLeanPiLock> g(&m_cLock);
            const CForkRun2_Thread_Ex& slot = m_arrThread[nSlot];
            if (slot.m_pThread == nullptr) {
                MY_ASSERT(slot.m_nPoolID == -1);
                return 1;
            }
            MY_ASSERT(slot.m_nPoolID >= 0);
            if (slot.m_pThread->CheckBeThreadTerminateInDllRelease() == 1) return 0;
        }
        Sleep(1);
    }
}

void CForkRun_Queue::ProcessCycle(CForkRun_Queue_Thread::ICArg* pArg, int nSlot) noexcept {
    auto* queue = dynamic_cast<CForkRun_Queue*>(pArg);
    MY_ASSERT(queue != nullptr);
    MY_ASSERT(queue->m_pTask != nullptr);
    queue->m_pTask->RunTask(nSlot);
    queue->ReleaseThread(nSlot);
}

void CForkRun_Queue::ReportTypeMismatch() {
    MY_ASSERT(false, u"传入参数类型不符合接收函数的定义");
    throw CMy_Assert_Exception();  // not reached: the report throws
}

void CForkRun_Queue::CheckTaskCreated(const void* pTask) { MY_ASSERT(pTask != nullptr); }

void CForkRun_Queue::CheckAppend(int nDelay) {
    MY_ASSERT(m_nThreadCount >= 1);
    MY_ASSERT(nDelay >= 0);
    MY_ASSERT(m_pTask != nullptr, "bind a callable with SetFun before the first append");
}

int CForkRun_Queue::GetTaskCount() {
    ICTask* task = m_pTaskView.load(std::memory_order_acquire);
    return task ? task->GetTaskCount() : 0;
}

void CForkRun_Queue::WaitFinish() {
    ICTask* task;
    {
        CAutoLock<CMyLeanPiLock> g(&m_cLock);
        task = m_pTask;
    }
    if (task) task->WaitFinish();
}

void CForkRun_Queue::Abort(int bAbort, int bWait) {
    ICTask* task;
    {
        CAutoLock<CMyLeanPiLock> g(&m_cLock);
        task = m_pTask;
    }
    if (task) task->Abort(bAbort, bWait);
}

int CForkRun_Queue::GetAbortState() {
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    return m_pTask ? m_pTask->GetAbortState() : 0;
}

void CForkRun_Queue::GetIdleSlots(CMyArray<int>& slots) {
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    slots = m_arrIdleThread;
}

int CForkRun_Queue::GetSlotCount() {
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    return m_arrThread.GetSize();
}

void CForkRun_Queue::GetPoolCounts(int& nCreated, int& nFree) { Pool().Counts(nCreated, nFree); }
