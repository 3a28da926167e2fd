// The fiber base and the process's fiber threads; see basebindfiber.h.
#include "basekit/threads/basebindfiber.h"

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

namespace {

// The process's fiber threads: a function-local static, so its destructor
// runs at process end before the statics that the threads use.
struct FiberThreadList {
    // Guards the array and its entries. Scheduler fibers take it too, so nobody may hold it while
    // waiting for a fiber or for a scheduler to stop.
    CMyCriticalSection mux;
    CMyArray<CFiberBindThread*> threads;  // owned; null: deleted

    ~FiberThreadList() {
        for (int i = 0; i < threads.GetSize(); ++i) {
            CFiberBindThread* thread = threads[i];
            // Null entries are left by DeleteFiberBindThread; they keep the later indexes in
            // place.
            if (!thread) continue;
            bool live = false;
            // One occupied slot is enough to keep the whole thread; once live is true the
            // remaining slots are no longer asked.
            for (int k = 0; k < thread->GetFiberTableSize(); ++k) live = live || thread->beFiberInfactRun(k);
            if (live) {
                thread->SetPause(1, -1);  // parked for good; the object is left alive
            } else {
                delete thread;
            }
        }
    }
};

// The list is built on the first call, which C++ makes safe between threads, so it exists whenever
// a caller needs it.
FiberThreadList& List() {
    static FiberThreadList list;
    return list;
}

// Call with the list lock held and an index within the list: only a deleted (null) entry is
// reported here, the range is not checked.
CFiberBindThread* ThreadAt(int nIndex) {
    FiberThreadList& list = List();
    CFiberBindThread* thread = list.threads[nIndex];
    MY_ASSERT(thread != nullptr, AFormat("fiber thread %d was deleted", nIndex).c_str());
    return thread;
}

}  // namespace

// The release cannot be done here: EndFiber calls User_PreEndThread_Fiber and a live fiber calls
// the other virtual slots, and by now the derived part that implements them is destroyed.
CBaseBindFiber::~CBaseBindFiber() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1, "CBaseBindFiber destroyed without its release");
}

int CBaseBindFiber::CreateNewFiberBindThread(int nPriority, int bUseCWndThread, const WCHAR* pThreadName,
                                             CFiberBindThread::ClockSource clock, void* clockContext) {
    FiberThreadList& list = List();
    CAutoLock<CMyCriticalSection> guard(&list.mux);
    // With entries {A, null, C} the new thread gets index 1; with {A, B} a null is appended and it
    // gets index 2. The lock is held to the end, so two creators cannot pick the same entry.
    int index = list.threads.Find(nullptr);
    if (index < 0) {
        list.threads.Add(nullptr);
        index = list.threads.GetSize() - 1;
    }
    auto* thread = new CFiberBindThread;
    list.threads[index] = thread;
    // Both settings go in before Init starts the thread, so the scheduler does not begin with
    // other values.
    thread->SetUseCWndThread(bUseCWndThread);
    thread->SetClockSource(clock, clockContext);
    thread->Init(nPriority, index, pThreadName);
    return index;
}

void CBaseBindFiber::DeleteFiberBindThread(int nIndex) {
    FiberThreadList& list = List();
    CFiberBindThread* thread;
    {
        CAutoLock<CMyCriticalSection> guard(&list.mux);
        thread = list.threads[nIndex];
        // From here HasFiber is false for objects bound to this entry and ThreadAt raises the
        // report. A creation may take the entry over before the delete below has finished.
        list.threads[nIndex] = nullptr;
    }
    // Deleted outside the list lock: the scheduler's fibers take that lock.
    delete thread;
}

// Deletion does not shrink the list: with three entries, 0 to 2 give 1 even if deleted, while -1
// and 3 give 0.
int CBaseBindFiber::BeFiberBindThreadExist(int nIndex) {
    FiberThreadList& list = List();
    CAutoLock<CMyCriticalSection> guard(&list.mux);
    return nIndex >= 0 && nIndex < list.threads.GetSize() ? 1 : 0;
}

void CBaseBindFiber::SetFiberBindThreadPriority(int nIndex, int nPriority) {
    // Held across the call, so the thread cannot be taken out of the list and deleted meanwhile.
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    ThreadAt(nIndex)->SetPriority(nPriority);
}

void* CBaseBindFiber::GetFiberBindThreadHandle(int nIndex) {
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    void* handle = nullptr;
    // The call that fills handle sits inside the check, so the check's argument has to be
    // evaluated in every build.
    MY_ASSERT(ThreadAt(nIndex)->GetCurrentRunThreadHandle(handle) == 1);
    return handle;
}

int CBaseBindFiber::GetFiberBindThreadID(int nIndex) {
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    int id = 0;
    MY_ASSERT(ThreadAt(nIndex)->GetCurrentRunThreadID(id) == 1);
    return id;
}

void CBaseBindFiber::PauseFiberBindThread(int nIndex) {
    CFiberBindThread* thread;
    {
        CAutoLock<CMyCriticalSection> guard(&List().mux);
        thread = ThreadAt(nIndex);
    }
    // Waits without the list lock, because a running fiber may need that lock before it can yield.
    // The caller must make sure the thread is not deleted during the wait.
    thread->SetPause(1, -1);
}

void CBaseBindFiber::ResumeFiberBindThread(int nIndex, int nNextFiber) {
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    ThreadAt(nIndex)->SetPause(0, nNextFiber);
}

void* CBaseBindFiber::GetUserFiberData() {
    CFiberBindThread::FiberStartParam* start = CFiberBindThread::GetCurrentFiberData();
    return start ? start->pUserData : nullptr;
}

CFiberBindThread* CBaseBindFiber::GetFiberBindThread(int nIndex) {
    FiberThreadList& list = List();
    CAutoLock<CMyCriticalSection> guard(&list.mux);
    // Read directly instead of through ThreadAt, so a deleted entry gives null and no report. The
    // lock covers only the lookup, not later use of the pointer.
    return list.threads[nIndex];
}

CFiberBindThread* CBaseBindFiber::BoundThread() { return ThreadAt(m_nFiberBindThreadIndex); }

// EndFiber does not reset the indexes, so -1 means never begun; whether a begun fiber still exists
// is decided by asking the slot for its owner.
bool CBaseBindFiber::HasFiber() {
    if (m_nFiberBindThreadIndex == -1) return false;
    // A deleted thread has no fibers left; a slot that another object took
    // over after this object's fiber ended holds none of this object's.
    CFiberBindThread* thread = List().threads[m_nFiberBindThreadIndex];
    return thread && thread->beFiberOf(m_nFiberIndex, this);
}

int CBaseBindFiber::BeginFiber(int nFiberBindThreadIndex, int nProcessTypeWhenThreadRun, int nStackSize,
                               void* pUserData, int nFiberIndex) {
    FiberThreadList& list = List();
    CAutoLock<CMyCriticalSection> guard(&list.mux);
    if (HasFiber()) {
        if (nProcessTypeWhenThreadRun == 0) return 0;
        // Released first, since the message box blocks until it is answered and would hold up
        // every user of the list.
        guard.Unlock();
        if (nProcessTypeWhenThreadRun == 2) {
            const WCHAR* text =
                u"执行 CBaseBindFiber::BeginFiber 函数的时候，发现线程正在开启，请在之前调用 CBaseBindFiber::EndFiber "
                u",确保线程结束后，再调用此函数，或者 nProcessTypeWhenThreadRun 设置为其其它值（这样不容易差错）";
            AfxMessageBox(text, MB_OK);
            MY_ASSERT(false, text);
        }
        MY_ASSERT(false, "BeginFiber while the object's fiber still exists");
    }
    // Must come before ThreadAt, which does not check the range: with two threads, index 2 is
    // refused here.
    if (nFiberBindThreadIndex < 0 || nFiberBindThreadIndex >= list.threads.GetSize()) {
        guard.Unlock();
        MY_ASSERT(false, AFormat("BeginFiber: no fiber thread %d", nFiberBindThreadIndex).c_str());
    }
    CFiberBindThread* thread = ThreadAt(nFiberBindThreadIndex);
    // The new fiber reads m_pThread and m_nFiberIndex without a lock (its
    // sleep runs every control period), so they are written while the
    // scheduler is kept from its table: it takes that lock before it first
    // runs the fiber, which orders these writes before the fiber's reads.
    // Written after the lock, the fiber could already run and find them unset.
    CAutoLock<CMyLeanPiLock> table(&thread->m_hFiberDataMux);
    // If AddFiber refuses the requested slot (7 in a table of five), the report leaves before any
    // member is written, and the object can be begun again.
    const int slot = thread->AddFiber(this, nStackSize, pUserData, nFiberIndex);
    m_nFiberBindThreadIndex = nFiberBindThreadIndex;
    m_pThread = thread;
    m_nFiberIndex = slot;
    return 1;
}

int CBaseBindFiber::EndFiber(int bCheckForThreadCurRun, int bWaitForThreadEnd) {
    FiberThreadList& list = List();
    CAutoLock<CMyCriticalSection> guard(&list.mux);
    if (!HasFiber()) {
        if (!bCheckForThreadCurRun) return 0;
        guard.Unlock();
        const WCHAR* text =
            u"执行 CBaseBindFiber::EndFiber 的时候，检测到纤尘没有运行， 如果要忽略次异常报错， 可以设置参数 "
            u"bCheckForThreadCurRun = 0 , 或者执行 EndFiber 函数前调用 beFiberInfactRun() "
            u"函数判断线程是否运行，选择性判断是否执行 EndFiber";
        AfxMessageBox(text, MB_OK);
        MY_ASSERT(false, text);
    }
    CFiberBindThread* thread = BoundThread();
    thread->CloseFiber(m_nFiberIndex);
    // Runs on the caller's thread with the list lock held, after the close mark and before the
    // wait. An override must not wait for anything that needs that lock.
    User_PreEndThread_Fiber();
    if (bWaitForThreadEnd) {
        while (thread->beFiberInfactRun(m_nFiberIndex)) {
            // The lock is given up for each sleep so that fibers needing it can reach their end.
            // It is held again for the next test and on leaving the loop, as guard unlocks it once
            // at return.
            list.mux.Unlock();
            My_Sleep(1);
            list.mux.Lock();
        }
    }
    return 1;
}

void CBaseBindFiber::ReleaseSubClass_CBaseBindFiber() {
    m_bReleaseSubClass = 1;
    // With these arguments a missing fiber is no error, so an object never begun or already ended
    // can be released too.
    EndFiber(0, 1);
}

int CBaseBindFiber::beFiberClose() {
    MY_ASSERT(m_nFiberBindThreadIndex != -1, "beFiberClose on a fiber never begun");
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    return BoundThread()->beFiberClose(m_nFiberIndex);
}

int CBaseBindFiber::beFiberInfactRun() {
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    return HasFiber() ? 1 : 0;
}

int CBaseBindFiber::beCurThreadTargetFiberInfactRun(int nSlot) {
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    // Asks whether the slot is occupied, whoever owns it, unlike HasFiber, which also compares the
    // owner.
    return m_nFiberBindThreadIndex != -1 && BoundThread()->beFiberInfactRun(nSlot) ? 1 : 0;
}

int CBaseBindFiber::WaitForFiberExist(int bCheck) {
    // With bCheck 0 a missing fiber falls through to the loop, which ends at once and gives 1.
    if (bCheck && !beFiberInfactRun()) return 0;
    while (beFiberInfactRun()) My_Sleep(1);
    return 1;
}

// FiberMy_Sleep and SwitchToTargetFiber are defined in fiberbindthread.cpp,
// where the scheduler's turn is inlined into them.

void CBaseBindFiber::WakeTargetFiber(int nTargetFiber) {
    // Uses m_pThread without the list lock: the caller is a fiber of that same thread, which must
    // outlive its fibers.
    MY_ASSERT(m_pThread != nullptr, "WakeTargetFiber on a fiber never begun");
    m_pThread->WakeFiber(nTargetFiber);
}

int CBaseBindFiber::SetNextSwitchFiberAfterFIberExit(int nTargetFiber, int bNoAssert) {
    CAutoLock<CMyCriticalSection> guard(&List().mux);
    return BoundThread()->SetNextSwitchFiberAfterFIberExist(nTargetFiber, bNoAssert);
}

int CBaseBindFiber::GetFiberBindThreadID() {
    // Only an object never begun gives 0; if its thread was deleted, the static overload raises
    // the report.
    if (m_nFiberBindThreadIndex == -1) return 0;
    return CBaseBindFiber::GetFiberBindThreadID(m_nFiberBindThreadIndex);
}
