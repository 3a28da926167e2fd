// Multi-worker task queues; see queuetask_muti.h.
#include "basekit/threads/queuetask_muti.h"

#include <cstdint>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"

// ---- CQueueTask_MutiTask_Base ----

CQueueTask_MutiTask_Base::~CQueueTask_MutiTask_Base() {
    // The release cannot be done here: it calls the subclass's release hooks, and the subclass
    // part is already gone when this destructor runs.
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased == 1, "multi-worker queue destroyed without its release");
}

// The reference shares no ownership. It stays valid while the array keeps the worker, which a
// repeated Init ends.
CQueueTask_Single_Base& CQueueTask_MutiTask_Base::Worker(int nSlot) {
    // The array may grow on another thread (AddNewTask); the worker object
    // itself does not move, so only the look-up needs the lock.
    CAutoLock<CMyCriticalSection> lock(&m_csTaskList);
    return *m_cTaskList[nSlot];
}

// A snapshot: an append on another thread may raise the count right after the lock is dropped.
int CQueueTask_MutiTask_Base::GetTaskCount() const {
    CAutoLock<CMyCriticalSection> lock(&m_csTaskList);
    return m_cTaskList.GetSize();
}

void CQueueTask_MutiTask_Base::Init_CQueueTask_MutiTask_Base(int n) {
    MY_ASSERT(n >= 1, AFormat("a multi-worker queue needs at least one worker, not %d", n).c_str());
    // Earlier workers are released before they are dropped: a worker dropped
    // while running would call back into a half-reset queue.
    for (int i = 0; i < m_cTaskList.GetSize(); ++i) PreReleaseSingleTaskObject(m_cTaskList[i]);
    // Second pass, after every worker has its stop request. It runs without the list lock, since a
    // worker that is still finishing may need that lock to look up a slot.
    for (int i = 0; i < m_cTaskList.GetSize(); ++i) ReleaseSingleTaskObject(m_cTaskList[i]);
    // The new workers are made in a local array, again outside the lock; the lock below covers
    // only the exchange.
    CMyArray<std::shared_ptr<CQueueTask_Single_Base>> workers;
    workers.SetArraySize(n);
    for (int i = 0; i < n; ++i) workers[i] = OnCreateAndInitNewSingleTaskObject(i);
    CAutoLock<CMyCriticalSection> lock(&m_csTaskList);
    m_cTaskList.FreeData();
    m_cTaskList.SetArraySize(n);
    for (int i = 0; i < n; ++i) m_cTaskList[i] = workers[i];
}

void CQueueTask_MutiTask_Base::Append_New_QueueTask() {
    // The worker is made outside the lock (making a fiber or thread may wait
    // for the worker's thread, which may be looking up a slot); it gets no
    // task before it is in the array. Only this thread appends, so the size
    // read here stays valid.
    const int slot = GetTaskCount();
    // The old size is the new worker's slot: with 3 workers it is told slot 3, the index Add then
    // gives it.
    std::shared_ptr<CQueueTask_Single_Base> worker = OnCreateAndInitNewSingleTaskObject(slot);
    CAutoLock<CMyCriticalSection> lock(&m_csTaskList);
    m_cTaskList.Add(worker);
}

// The queue holds no tasks itself. This and the other per-slot calls pick the worker and hand back
// its answer; a task stays with the slot it was given to.
int CQueueTask_MutiTask_Base::AddNewDelayProcess(int nSlot, int nTaskID, int bRejectIfBusy, void* pData) {
    MY_ASSERT(nSlot < GetTaskCount(), AFormat("slot %d of %d workers", nSlot, GetTaskCount()).c_str());
    return Worker(nSlot).AddNewDelayProcess(nTaskID, bRejectIfBusy, pData);
}

int CQueueTask_MutiTask_Base::GetCurRunDelayProcess(int nSlot, int* pTaskID) {
    MY_ASSERT(nSlot < GetTaskCount(), AFormat("slot %d of %d workers", nSlot, GetTaskCount()).c_str());
    return Worker(nSlot).GetCurRunDelayProcess(pTaskID);
}

int CQueueTask_MutiTask_Base::BeTerminateCurDelayPorcess(int nSlot) {
    MY_ASSERT(nSlot < GetTaskCount(), AFormat("slot %d of %d workers", nSlot, GetTaskCount()).c_str());
    return Worker(nSlot).BeTerminateCurDelayProcess();
}

// Stops the work of one slot only; bWait goes to the worker unchanged.
void CQueueTask_MutiTask_Base::TerminateDelayProcess(int nSlot, int bWait) {
    MY_ASSERT(nSlot < GetTaskCount(), AFormat("slot %d of %d workers", nSlot, GetTaskCount()).c_str());
    Worker(nSlot).TerminateAllDelayProcess(bWait);
}

// Workers are called one after another, so slot 1 gets its request only after slot 0's call has
// returned. The release below avoids this by making a first pass without waiting.
void CQueueTask_MutiTask_Base::TerminateAllDelayProcess(int bWait) {
    for (int i = 0; i < GetTaskCount(); ++i) Worker(i).TerminateAllDelayProcess(bWait);
}

// The slots are asked in turn with no lock over the whole scan, so a 0 does not rule out that a
// slot already passed has since started a task. The task ID is not needed, hence nullptr.
int CQueueTask_MutiTask_Base::BeAtLeaseOneDelayTaskInProcess() {
    for (int i = 0; i < GetTaskCount(); ++i)
        if (Worker(i).GetCurRunDelayProcess(nullptr)) return 1;
    return 0;
}

int CQueueTask_MutiTask_Base::GetDelayProcessFifoCount(int nSlot) { return Worker(nSlot).GetDelayProcessFifoCount(); }

int CQueueTask_MutiTask_Base::GetThreadIDOfTaskSlot(int nSlot) { return Worker(nSlot).GetQueueTaskIDThreadID(); }

void CQueueTask_MutiTask_Base::SetTaskPriority(int nSlot, int nPriority) { Worker(nSlot).SetTaskPoriorityBase(nPriority); }

// Has to be called while the subclass is still alive, because both passes use its hooks. The
// released workers stay in the array.
void CQueueTask_MutiTask_Base::ReleaseSubClass_CQueueTask_MutiTask_Base() {
    m_bReleased = 1;
    // Every worker gets its stop request before any is waited for, so all of
    // them stop in parallel.
    for (int i = 0; i < GetTaskCount(); ++i) PreReleaseSingleTaskObject(m_cTaskList[i]);
    for (int i = 0; i < GetTaskCount(); ++i) ReleaseSingleTaskObject(m_cTaskList[i]);
}

// ---- CQueueTask_MutiTask_Thread ----

CQueueTask_MutiTask_Thread::~CQueueTask_MutiTask_Thread() {
    // This flag is separate from the base's: calling only the base release leaves it 0 and is
    // reported here.
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1, "CQueueTask_MutiTask_Thread destroyed without its release");
}

// The settings are stored first because the creation hook receives only the slot and reads them
// from the members.
void CQueueTask_MutiTask_Thread::Init(int nCount, int nPriority, int nStackSize) {
    m_nPriority = nPriority;
    m_nStackSize = nStackSize;
    Init_CQueueTask_MutiTask_Base(nCount);
}

// The new values apply to the worker appended here; existing workers keep the ones they were made
// with.
void CQueueTask_MutiTask_Thread::AddNewTask(int nPriority, int nStackSize) {
    m_nPriority = nPriority;
    m_nStackSize = nStackSize;
    Append_New_QueueTask();
}

void CQueueTask_MutiTask_Thread::ReleaseSubClass_CQueueTask_MutiTask_Thread() {
    ReleaseSubClass_CQueueTask_MutiTask_Base();
    // Set last, so it stays 0 if the base release leaves by an exception.
    m_bReleaseSubClass = 1;
}

std::shared_ptr<CQueueTask_Single_Base> CQueueTask_MutiTask_Thread::OnCreateAndInitNewSingleTaskObject(int nSlot) {
    auto worker = std::make_shared<CQueueTask_EveryTaskInst_Thread>();
    // The worker gets a plain pointer to this queue, so it must be released before the queue is
    // destroyed.
    worker->SetInterface(this, nSlot);
    worker->Init(m_nPriority, m_nStackSize);
    return worker;
}

// The 0 means no waiting: this is only the stop request, and ReleaseSingleTaskObject finishes the
// job.
void CQueueTask_MutiTask_Thread::PreReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) {
    worker->TerminateAllDelayProcess(0);
}

void CQueueTask_MutiTask_Thread::ReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) {
    // The cast relies on OnCreateAndInitNewSingleTaskObject putting only this worker type into the
    // list.
    static_cast<CQueueTask_EveryTaskInst_Thread&>(*worker).ReleaseSubClass_CQueueTask_Single_Thread();
}

// ---- CQueueTask_MutiTask_Fiber ----

CQueueTask_MutiTask_Fiber::~CQueueTask_MutiTask_Fiber() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1, "CQueueTask_MutiTask_Fiber destroyed without its release");
}

// All workers of the queue share one fiber thread index, which the sleep check below also compares
// against.
void CQueueTask_MutiTask_Fiber::Init(int nCount, int nFiberThreadIndex, int nStackSize) {
    m_nFiberThreadIndex = nFiberThreadIndex;
    m_nStackSize = nStackSize;
    Init_CQueueTask_MutiTask_Base(nCount);
}

// Only the stack size can differ per worker; the fiber thread stays the one given to Init.
void CQueueTask_MutiTask_Fiber::AddNewTask(int nStackSize) {
    m_nStackSize = nStackSize;
    Append_New_QueueTask();
}

void CQueueTask_MutiTask_Fiber::ReleaseSubClass_CQueueTask_MutiTask_Fiber() {
    ReleaseSubClass_CQueueTask_MutiTask_Base();
    m_bReleaseSubClass = 1;
}

void CQueueTask_MutiTask_Fiber::CQueueTask_MutiTask_Fiber_My_Sleep(int nMilliseconds) {
    // The user data alone would name slot 0 off a fiber; the running fiber
    // must also be that slot's worker.
    const auto slot = static_cast<int>(reinterpret_cast<intptr_t>(CBaseBindFiber::GetUserFiberData()));
    // Slot 0 is stored as a null pointer, which looks the same as no user data, so the slot number
    // proves nothing without a running fiber.
    CFiberBindThread::FiberStartParam* running = CFiberBindThread::GetCurrentFiberData();
    MY_ASSERT(running && slot >= 0 && slot < GetTaskCount(),
              "CQueueTask_MutiTask_Fiber_My_Sleep called off the queue's worker fibers");
    auto& worker = static_cast<CQueueTask_EveryTaskInst_Fiber&>(Worker(slot));
    // A fiber of another queue can carry the same slot number. Fiber index and bound thread must
    // therefore both match before this worker is put to sleep.
    MY_ASSERT(running->pOwner->GetCurRunFiberIndex() == worker.GetCurRunningFiberIndex() &&
                  worker.GetCurRunningFiberBindThread() == m_nFiberThreadIndex,
              "CQueueTask_MutiTask_Fiber_My_Sleep called off the queue's worker fibers");
    worker.FiberMy_Sleep(nMilliseconds);
}

std::shared_ptr<CQueueTask_Single_Base> CQueueTask_MutiTask_Fiber::OnCreateAndInitNewSingleTaskObject(int nSlot) {
    auto worker = std::make_shared<CQueueTask_EveryTaskInst_Fiber>();
    worker->SetInterface(this, nSlot);
    // The slot travels as the fiber's user data, a number in pointer form: slot 3 becomes the
    // pointer value 3. CQueueTask_MutiTask_Fiber_My_Sleep turns it back and must keep using the
    // matching casts.
    worker->Init(m_nFiberThreadIndex, m_nStackSize, reinterpret_cast<void*>(static_cast<intptr_t>(nSlot)));
    return worker;
}

void CQueueTask_MutiTask_Fiber::PreReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) {
    worker->TerminateAllDelayProcess(0);
}

// As with the thread queue, the cast holds because the creation hook above makes only this worker
// type.
void CQueueTask_MutiTask_Fiber::ReleaseSingleTaskObject(const std::shared_ptr<CQueueTask_Single_Base>& worker) {
    static_cast<CQueueTask_EveryTaskInst_Fiber&>(*worker).ReleaseSubClass_CQueueTask_Single_Fiber();
}
