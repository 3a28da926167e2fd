// CBaseBindFiber: the base of every worker that runs as a fiber.
//
// A worker derives from it, implements the four fiber slots and calls
// BeginFiber with the index of one of the process's fiber threads; it then
// runs cooperatively on that thread beside the other fibers bound to it, and
// EndFiber ends it. The static members own the process's list of fiber
// threads (CFiberBindThread) and create, delete, pause and resume them by index.
//
// Rules: the most-derived destructor calls its release first
// (ReleaseSubClass_CBaseBindFiber); User_WhileLoop_Fiber yields (FiberMy_Sleep,
// SwitchToTargetFiber) or returns quickly. Waiting operations (EndFiber with
// wait, WaitForFiberExist, PauseFiberBindThread, DeleteFiberBindThread) are
// never called from a fiber of the same fiber thread.
//
// At process end the list releases the remaining fiber threads: a thread
// whose fibers have all ended is ended and joined; one that still has fibers
// is parked between two fibers and left so (its fibers' objects may already be
// destroyed, so neither running nor ending them is safe).
#pragma once

#include "basekit/threads/fiberbindthread.h"

class CBaseBindFiber : public ICBaseBindFiber {
public:
    CBaseBindFiber() = default;
    // Requires the release to have run; otherwise raises the report (a crash).
    ~CBaseBindFiber();
    CBaseBindFiber(const CBaseBindFiber&) = delete;  // a fiber slot has one owner
    CBaseBindFiber& operator=(const CBaseBindFiber&) = delete;

    // ---- the process's fiber threads ----
    // Creates and starts a fiber thread in the first free entry of the list
    // (or a new one); returns its index.
    // clock (may be null) replaces the scheduler's clock, for tests that step it.
    static int CreateNewFiberBindThread(int nPriority, int bUseCWndThread, const WCHAR* pThreadName,
                                        CFiberBindThread::ClockSource clock = nullptr, void* clockContext = nullptr);
    // Ends the thread of that index and waits for it; every fiber of it must
    // have ended. The entry stays (null) and is reused by the next creation.
    static void DeleteFiberBindThread(int nIndex);
    // 1 when the index lies within the list (a deleted thread's entry counts).
    static int BeFiberBindThreadExist(int nIndex);
    static void SetFiberBindThreadPriority(int nIndex, int nPriority);
    static void* GetFiberBindThreadHandle(int nIndex);
    static int GetFiberBindThreadID(int nIndex);
    // Returns once the thread's scheduler is parked between two fibers.
    static void PauseFiberBindThread(int nIndex);
    // Lets the scheduler go on; slot nNextFiber (-1: none) runs first.
    static void ResumeFiberBindThread(int nIndex, int nNextFiber);
    // The user data of the fiber running on the calling thread (null off a fiber).
    static void* GetUserFiberData();
    // The thread of that index (tests and the fiber queues); null when deleted.
    static CFiberBindThread* GetFiberBindThread(int nIndex);

    // ---- this fiber ----
    // Binds this object as a fiber to thread nFiberBindThreadIndex with a
    // stack of nStackSize bytes. While the object's fiber still exists:
    // nProcessTypeWhenThreadRun 0 returns 0, any other value raises the report.
    // Returns 1; the fiber starts at the scheduler's next visit of its slot.
    int BeginFiber(int nFiberBindThreadIndex, int nProcessTypeWhenThreadRun, int nStackSize, void* pUserData,
                   int nFiberIndex);
    // Tells the fiber to close, calls User_PreEndThread_Fiber and, with
    // bWaitForThreadEnd, waits until the fiber is gone. Returns 1, or 0 when
    // there was no fiber (bCheckForThreadCurRun then raises the report).
    int EndFiber(int bCheckForThreadCurRun, int bWaitForThreadEnd);
    // Marks the object released and ends its fiber with wait.
    void ReleaseSubClass_CBaseBindFiber();
    // 1 when the fiber was told to close. Requires a begun object.
    int beFiberClose();
    // 1 when the object was begun and its slot holds a fiber.
    int beFiberInfactRun();
    // The same test for another slot of this object's thread.
    int beCurThreadTargetFiberInfactRun(int nSlot);
    // bCheck 1 and no fiber: 0. Otherwise polls every 1 ms until the fiber is gone; 1.
    int WaitForFiberExist(int bCheck);
    // On the fiber itself: sleeps nSleepMs of scheduler tick and yields.
    void FiberMy_Sleep(int nSleepMs);
    // On the fiber itself: runs nTargetFiber next; 0 switched, 1 target
    // sleeps, 2 target has no fiber (1 and 2 report unless bNoAssert).
    int SwitchToTargetFiber(int nTargetFiber, int bNoAssert);
    // On the fiber itself: the same choice without yielding.
    int SetNextSwitchFiberAfterFIberExit(int nTargetFiber, int bNoAssert);
    // On a fiber of the same thread: ends the sleep of the fiber in
    // nTargetFiber, so that a following switch to it cannot find it asleep.
    void WakeTargetFiber(int nTargetFiber);
    // The object's slot; requires a begun object. Inline: fibers that switch
    // to a partner ask for its slot on every turn.
    int GetCurRunningFiberIndex() {
        MY_ASSERT(m_nFiberBindThreadIndex != -1, "the fiber was never begun");
        return m_nFiberIndex;
    }
    int GetCurRunningFiberBindThread() const { return m_nFiberBindThreadIndex; }
    // The thread id of the object's fiber thread; 0 for an object never begun.
    int GetFiberBindThreadID();

private:
    CFiberBindThread* BoundThread();  // list lock held
    bool HasFiber();                  // list lock held

    int m_nFiberBindThreadIndex = -1;
    int m_nFiberIndex = -1;
    int m_bReleaseSubClass = 0;
    CFiberBindThread* m_pThread = nullptr;  // the thread begun on (used on the fiber itself)
};
