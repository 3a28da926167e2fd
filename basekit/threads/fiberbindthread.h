// CFiberBindThread: one thread that runs many fibers in turns.
//
// The scheduler (the thread's User_InitRun) visits the fiber table pass after
// pass and switches to every fiber that is due; each fiber runs until it
// yields (My_SleepFiber, SwitchTargetFiber) or ends, so the fibers of one
// thread never run at the same time. A sleeping fiber is skipped until the
// scheduler's millisecond tick reaches its wake time. When nothing was due in
// a pass the tick advances by 1 and the thread waits for the clock; after a
// pass in which fibers ran, the tick jumps to the clock.
//
// A yielding fiber takes the scheduler's next step itself (the same step, on
// the same state) and switches straight to the fiber it finds, or goes on
// when that is itself; only when the scheduler has to wait (a pause, nothing
// due, the thread ending) does control go back to it. The step reads the
// fiber thread's own view of the table, without the lock: other threads'
// changes (a fiber added, a wake, a pause or resume) are published to it and
// taken over at its next turn.
//
// Fibers are real: Boost.Context switches stacks in user space (no system
// call). Each fiber gets its own stack of the requested size, rounded up to
// pages, with a guard page below it. An exception never unwinds across a
// switch: one that leaves a fiber's slots is caught at the fiber's entry and
// ends in the crash report.
//
// Programs use it through CBaseBindFiber (basebindfiber.h), which keeps the
// process's list of fiber threads.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/performancetime.h"

#include <cstddef>

// The fiber form of the run protocol.
class ICBaseBindFiber {
public:
    // Once, on the fiber, when it first runs.
    virtual void User_InitRun_Fiber() = 0;
    // Again and again while the fiber's run flag is set; yields in between.
    virtual void User_WhileLoop_Fiber() = 0;
    // Once, on the fiber, after the loop.
    virtual void User_FinishRun_Fiber() = 0;
    // On the thread that ends the fiber, after the fiber was told to close.
    virtual void User_PreEndThread_Fiber() = 0;

protected:
    ~ICBaseBindFiber() = default;  // never deleted through the interface
};

class CFiberBindThread final : public CBaseBindThread {
public:
    // One slot of the fiber table.
    struct FiberDataStruct {
        ICBaseBindFiber* pFiber = nullptr;  // not owned
        void* hFiber = nullptr;              // the fiber's context; null: the slot holds no fiber
        void* pUserData = nullptr;
        int bRun = 1;                        // cleared to ask the fiber to end
        // Changes from other threads, taken over by the fiber thread at its
        // next turn: fibers placed in the slot so far, and a wake request.
        unsigned nAddCount = 0;
        int bWakeRequest = 0;
    };
    // The start record of a fiber: "the fiber data of the running fiber".
    struct FiberStartParam {
        CFiberBindThread* pOwner;
        void* pUserData;
    };
    // A clock in whole milliseconds (tests step it by hand).
    typedef __int64 (*ClockSource)(void* context);

    CFiberBindThread();
    // Ends the scheduler thread and waits for it.
    ~CFiberBindThread();

    // Starts the scheduler thread: priority, its index in the process's list,
    // its name (may be null). Requires a thread that is not in progress.
    void Init(int nPriority, int nThreadIndex, const WCHAR* pThreadName);
    // Replaces the scheduler's clock (null: the performance counter since the
    // scheduler started). Call before Init.
    void SetClockSource(ClockSource source, void* context);

    // Creates a fiber for pFiber with a stack of nStackSize bytes and puts it
    // into a slot: nFiberIndex -1 lets the thread choose (the most recently
    // freed slot, else a new one); another value requests that slot, which
    // must be the next new slot or a freed one. Returns the slot. The fiber
    // first runs at the scheduler's next visit of its slot. Any thread.
    int AddFiber(ICBaseBindFiber* pFiber, int nStackSize, void* pUserData, int nFiberIndex);
    // Called by the fiber of slot nFiberIndex: sleeps nSleepMs of scheduler
    // tick (0: runs again next pass) and yields. Cancels a next-fiber choice.
    void My_SleepFiber(int nSleepMs, int nFiberIndex);
    // Called by a fiber of this thread: runs nTargetFiber next and yields.
    // Returns 0 switched (when the caller next runs), 1 the target sleeps, 2
    // the slot holds no fiber; 1 and 2 raise the report unless bNoAssert.
    int SwitchTargetFiber(int nTargetFiber, int bNoAssert);
    // The same choice without yielding (also from a fiber of this thread); it
    // takes effect at the scheduler's next step after the running fiber hands
    // control back. Off a fiber of this thread the turn calls raise the report.
    int SetNextSwitchFiberAfterFIberExist(int nTargetFiber, int bNoAssert);
    // Ends the sleep of the fiber in nFiberIndex (no effect on a fiber that is
    // awake or a slot without fiber), so that a chain can switch to it now.
    // Any thread; from another one it takes effect at the fiber thread's next turn.
    void WakeFiber(int nFiberIndex);
    // bPause 1: returns once the scheduler is parked between two fibers (not
    // from a fiber of this thread). 0: goes on and runs nNextFiber first (-1: none).
    void SetPause(int bPause, int nNextFiber);
    // 1 when the slot's run flag is 0.
    int beFiberClose(int nFiberIndex);
    // 1 when the slot holds a fiber.
    int beFiberInfactRun(int nFiberIndex);
    // 1 when the slot holds a fiber of pFiber (not one that another object
    // placed there after pFiber's fiber ended).
    int beFiberOf(int nFiberIndex, const ICBaseBindFiber* pFiber);
    // Clears the slot's run flag: the fiber ends after its current loop call.
    void CloseFiber(int nFiberIndex);

    // The start record of the fiber running on the calling thread; null off a fiber.
    static FiberStartParam* GetCurrentFiberData();
    // The scheduler tick (ms) and whether it is parked (tests). Off the fiber
    // thread the tick may lag the clock by up to 16 passes of fibers that
    // only switch to each other (the clock is read when a decision needs it).
    __int64 GetCurTimeMs();
    // The slot the scheduler runs now (valid on a fiber of this thread).
    int GetCurRunFiberIndex() const { return m_nCurRunFiberIndex; }
    int IsPaused();
    int GetFiberTableSize();

protected:
    void User_InitRun(void* pParam) override;
    void User_WhileLoop(void*) override {}
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    // The scheduler never leaves User_InitRun: a new priority reaches it as a
    // change it takes over at its next turn.
    void OnPriorityRequested() override;

private:
    class CFiberContext;
    friend class CFiberContext;
    friend class CBaseBindFiber;  // holds the table lock while it binds a new fiber

    // Results of NextTurn other than a slot: what the scheduler has to do.
    enum { kTurnPause = -1, kTurnIdle = -2, kTurnClose = -3, kTurnNoFiber = -4 };

    // The helpers of every turn are called only inside the library: hidden,
    // so the calls are direct (no look-up through the symbol table) and may
    // be inlined.
#define ZR_FIBER_LOCAL __attribute__((visibility("hidden")))
    // The steps of a switch are inlined into the call that yields: fewer
    // frames to return through when control comes back after a stack switch.
#define ZR_FIBER_INLINE __attribute__((visibility("hidden"), always_inline)) inline
    // The clock in ms: a time-stamp count check inlined, the real read out of line.
    ZR_FIBER_INLINE __int64 ReadClock();
    ZR_FIBER_LOCAL __int64 ReadClockSlow(unsigned long long tsc);
    // The tick brought up to the clock when a pass end left it behind.
    ZR_FIBER_INLINE __int64 Tick();
    ZR_FIBER_INLINE void EndPassTick();                // a pass that ran a fiber ended
    ZR_FIBER_INLINE bool Sleeps(__int64 nWakeTimeMs);  // the tick is below the wake time
    void RunFiber(FiberStartParam* start);  // the body of every fiber
    // Table lock held: the scheduler's next step from the end of a fiber's
    // turn: finds the next fiber to run and records it as running, or says
    // why the scheduler must act (kTurn*; the state is then left as it was,
    // so asking again gives the same answer).
    ZR_FIBER_INLINE int NextTurn();
    // NextTurn once the changes were taken over in this turn already.
    ZR_FIBER_INLINE int NextTurnTaken();
    // On the fiber thread: ends the running fiber's turn and runs whatever
    // the next step finds.
    ZR_FIBER_INLINE void EndTurn();
    ZR_FIBER_INLINE void EndTurnTaken();  // the same after TakeChanges in this turn
    // On the fiber thread: takes over what other threads changed since the
    // last time (one load when nothing did; else under the table lock).
    ZR_FIBER_INLINE void TakeChanges();
    ZR_FIBER_LOCAL void ApplyChanges();  // table lock held
    ZR_FIBER_INLINE bool OnOwnThread() const;
    ZR_FIBER_INLINE void SwitchToFiber(CFiberContext* target);  // from the running fiber
    ZR_FIBER_LOCAL void YieldToScheduler();                    // from the running fiber
    ZR_FIBER_INLINE void ArriveOnFiber(CFiberContext* self, void* from);
    ZR_FIBER_INLINE int CheckTarget(int nTargetFiber, int bNoAssert);  // on the fiber thread
    ZR_FIBER_INLINE void SleepTurn(int nSleepMs, int nFiberIndex);     // My_SleepFiber
    ZR_FIBER_INLINE int SwitchTurn(int nTargetFiber, int bNoAssert);   // SwitchTargetFiber
#undef ZR_FIBER_LOCAL
#undef ZR_FIBER_INLINE

    int m_nThreadIndex = -1;
    int m_nCurRunFiberIndex = -1;
    int m_bCurFiberExit = 0;
    CMyArray<FiberDataStruct*> m_cFiberDataList;  // owned; addresses stay when the table grows
    CMyArray<int> m_cFreeFiberIndex;
    // The fiber thread's own view of the table, read and written by it alone
    // and without the lock, so that a turn costs no lock: the slot's fiber
    // (null: none) and the tick from which it may run. Other threads change
    // the shared table under the lock and set m_bChanged; the fiber thread
    // takes their changes over at its next turn (TakeChanges).
    struct SlotView {
        CFiberContext* pContext = nullptr;
        __int64 nWakeTimeMs = 0;
        unsigned nAddCount = 0;
    };
    CMyArray<SlotView> m_cView;
    int m_bChanged = 0;  // set under the lock; read with one load per turn
    void* m_pMainFiber = nullptr;  // the scheduler's own context while a fiber runs
    // The pass (table lock): the next slot to visit, the table size when the
    // pass began, visits and skipped visits so far; m_bInPass 0 between passes.
    int m_nPassNext = 0;
    int m_nPassSize = 0;
    int m_nPassVisits = 0;
    int m_nPassSkipped = 0;
    int m_bInPass = 0;
    // Touched only on the scheduler's thread: the running fiber's context, the
    // one that switched away last (null: the scheduler), the scheduler's
    // sanitizer fiber and stack (for switches back to it).
    CFiberContext* m_pRunning = nullptr;
    CFiberContext* m_pSwitchFrom = nullptr;
    void* m_pSchedulerTsanFiber = nullptr;
    const void* m_pSchedulerStackBottom = nullptr;
    std::size_t m_nSchedulerStackSize = 0;
    CPerformanceTimeValue m_cTimeBase;
    __int64 m_nCurTimeMs = 0;  // written by the fiber thread only, atomically (others read it)
    // The tick has not been brought up to the clock since a pass end (fiber
    // thread only), and pass ends since it last was.
    int m_bTickStale = 0;
    int m_nStalePasses = 0;
    static constexpr int kMaxStalePasses = 16;
    // The clock's last reading (ms) stays valid while the time-stamp counter
    // is below m_nTscValidUntil (0: read the clock); see ReadClock.
    __int64 m_nClockMs = 0;
    unsigned long long m_nTscValidUntil = 0;
    unsigned long long m_nTscLast = 0;
    unsigned long long m_nCalibTsc = 0;
    __int64 m_nCalibTicks = 0;
    double m_dTscPerTick = 0;  // 0 until calibrated (a low estimate: never late)
    // Priority-inheriting (a real-time thread runs fibers and may take it from
    // outside), recursive, one compare-and-swap each way when free.
    CMyLeanPiLock m_hFiberDataMux;
    int m_bPauseRequest = 0;     // table lock
    int m_bPriorityRequest = 0;  // table lock: SetPriority asked for a priority
    int m_bNextRequest = 0;      // table lock: a resume chose m_nNextRequest
    int m_nNextRequest = -1;
    int m_bPauseSeen = 0;        // fiber thread: the pause request it took over
    int m_nNextSwitchFiber = -1;  // fiber thread
    int m_bPaused = 0;           // written atomically: read by other threads
    ClockSource m_pClock = nullptr;
    void* m_pClockContext = nullptr;
};
