// CBaseBindThread: the base of every worker thread of the system.
//
// A worker derives from it, implements the four run slots and calls
// BeginThread; the base creates the thread and runs, on it,
//   User_InitRun once, User_WhileLoop again and again while the run flag is
//   set, User_FinishRun once,
// and EndThread (on another thread) calls User_PreEndThread, clears the run
// flag and, when asked, waits until the thread function has returned. A worker
// can be started again after every end; each run gets a new thread.
//
// Rules every worker follows:
//  - The most-derived destructor calls its release first (in the end
//    ReleaseSubClass_CBaseBindThread), while the slots still exist. Destroying
//    a worker without it raises the assertion report, which ends the process
//    (the thread may still be calling the destroyed slots).
//  - User_WhileLoop returns regularly, or User_PreEndThread wakes it: the run
//    flag is tested only between its calls.
//  - An exception that escapes a slot is a crash (report, dump, end); there is
//    no half-recovery of a worker.
//  - A process-wide worker is a function-local static: its destructor releases
//    it, which wakes and joins the thread before the statics it uses go away.
//
// Thread ids are the kernel's (gettid); names go to pthread_setname_np (cut to
// 15 bytes) and to the process's own name registry.
//
// PauseThread / ResumeThread are cooperative: a paused worker parks at its
// next run-protocol step (between two User_WhileLoop calls) until resumed or
// ended. A priority set from another thread is applied by the worker itself
// at its next step the same way; a worker whose User_InitRun never returns
// (a scheduler loop) applies it through ApplyRequestedPriority, told by
// OnPriorityRequested.
#pragma once

#include <atomic>

#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class CWaitableEvent;
class CThreadRunRecord;

class CBaseBindThread {
public:
    // The thread function's result of a normal end.
    static constexpr DWORD kNormalExitCode = 54387;

    CBaseBindThread();
    // Requires the release to have run (see the header comment).
    ~CBaseBindThread();
    CBaseBindThread(const CBaseBindThread&) = delete;  // a run has one owner
    CBaseBindThread& operator=(const CBaseBindThread&) = delete;

    // Marks the worker released and ends a run with wait (EndThread(0, 1)).
    void ReleaseSubClass_CBaseBindThread();

    // Starts a run with pParam handed to every slot. nPriority is a thread
    // priority (0 normal ... 15 time-critical); nProcessTypeWhenThreadRun says
    // what happens while a run is active: 0 returns 0, 2 raises the report,
    // any other value waits until the run has ended and then starts.
    // nStackSize: bytes (0: default). pThreadName (may be null) names the thread.
    // Returns 1 when the thread was started.
    int BeginThread(void* pParam, int nPriority, int nProcessTypeWhenThreadRun, int nStackSize,
                    const WCHAR* pThreadName);
    // As BeginThread, but a thread the system refuses (no address space for
    // its stack, a thread limit of the process or the user) raises no report:
    // the worker stays idle and 0 comes back with the system's error in
    // *pError (0 when nothing was refused).
    int TryBeginThread(void* pParam, int nPriority, int nProcessTypeWhenThreadRun, int nStackSize,
                       const WCHAR* pThreadName, int* pError);
    // Ends the active run: User_PreEndThread, then the run flag is cleared;
    // with bWaitForThreadEnd it returns after the thread has made its last
    // access to the worker (not when called on the worker itself, which cannot
    // wait for its own end) — also when the run was already ended earlier
    // (by the worker itself or an EndThread without wait) and its thread is
    // still finishing. Returns 1 when a run was ended, 0 when none was active. With
    // bCheckForThreadCurRun a worker that is not running raises the report.
    int EndThread(int bCheckForThreadCurRun, int bWaitForThreadEnd);
    // Both forms of thread are one on this platform; kept for the callers.
    void SetUseCWndThread(int bUse) { m_bUseCWndThread = bUse ? 1 : 0; }
    // Returns once the thread function of the run has started (yields, then
    // polls every 1 ms).
    void WaitForThreadCreateFinishInOperationSystem();
    // 1 at once when the last run ended without its normal end; with bCheck
    // 0 when no run is in progress; otherwise waits for the run's end and
    // returns 1 (at once for a worker that never ran). On return the thread
    // has made its last access to the worker, so the caller may destroy it.
    int WaitForThreadExist(int bCheck);

    // 1 when the run flag is 0 (slots test it to leave inner waits early).
    int beThreadClose() const { return m_bThreadRun.load() ? 0 : 1; }
    // 1 while a thread function is in progress.
    int beThreadInfactRun() const { return m_bThreadInfactRun.load(); }
    // The id of the current run; 0 (nothing stored) once EndThread has begun.
    int GetCurrentRunThreadID(int& nID) const;
    // The run's handle (waitable: signalled when the thread has ended);
    // owned by the worker, never closed by the caller.
    int GetCurrentRunThreadHandle(void*& hThread) const;
    // 1 when the last run's thread ended without its normal end (it was
    // ended from inside, e.g. by pthread_exit), else 0.
    int CheckBeThreadTerminateInDllRelease() const;

    // Tests only: hook (null: none) runs on the asking thread just before it
    // probes whether a run's thread is still in the process (the probe that
    // tells a vanished thread), so a test can let the thread end right there.
    static void SetThreadProbeHookForTest(void (*hook)());

    // 0 when no run is in progress; otherwise the worker takes the priority
    // at its next step (OnPriorityRequested tells it); a value outside
    // -15..15 raises the report. Returns 1.
    int SetPriority(int nPriority);
    // 0 when no run is in progress; otherwise adds one pause level (the worker
    // parks at its next step) and returns 1.
    int PauseThread();
    // 0 when no run is in progress; otherwise removes one pause level and returns 1.
    int ResumeThread();

    // The name registry: ids to names, entries never removed.
    static void SetThreadName(DWORD nThreadID, const char* pName);
    // The calling thread's registered name, or null. The text is valid until
    // the name of that id is set again.
    static const char* GetCurThreadName();
    // Registers the name for this worker's current run; no run raises the report.
    void SetCurrentThreadName(const char* pName);

    // The execution state a program asked for (ES_* bits); this platform has
    // no power manager to tell, so the request is kept and traced.
    static void SetThreadStandByAndDisplayCloseStatus(int bSystem, int bDisplay, int bAwayMode);
    static DWORD GetRequestedExecutionState();
    // Switches the monitors of the X display off (DPMS); without an X
    // display or without DPMS it writes one trace line saying why.
    static void SetDisplayClose();

protected:
    // The next BeginThread creates its thread with one pause level: the thread
    // runs no slot until ResumeThread (or EndThread) removes it. For a worker
    // that a base-class constructor starts: its slots are virtual, and calling
    // them before the most-derived constructor has finished would run the
    // wrong override (and races with the constructor's write of the object's
    // dispatch table). Applies to one BeginThread; call it before that one.
    void SetNextRunStartsPaused(int bPaused) { m_bNextRunStartsPaused = bPaused ? 1 : 0; }

    // On the worker's own thread: applies a priority SetPriority asked for and
    // the thread has not taken yet (nothing when none is pending). For
    // workers whose User_InitRun loops for the whole run.
    void ApplyRequestedPriority();
    // Called by SetPriority (on the caller's thread, no lock held) after the
    // priority was stored: a worker that never returns to the run protocol
    // arranges for ApplyRequestedPriority to run on its thread soon.
    virtual void OnPriorityRequested() {}

    virtual void User_InitRun(void* pParam) = 0;
    virtual void User_WhileLoop(void* pParam) = 0;
    virtual void User_FinishRun(void* pParam) = 0;
    virtual void User_PreEndThread(void* pParam) = 0;

private:
    static void* ThreadEntry(void* record);
    void Main_Thread(CThreadRunRecord* record);
    void EndOfThreadFunction(CThreadRunRecord* record, bool normal);
    void CheckAndClearThreadResource();

    CMyCriticalSection m_hThreadOptMux;  // guards the run state below
    CWaitableEvent* m_hThreadStartEvent;  // manual: set once a run's start has completed
    CWaitableEvent* m_hThreadExitEvent;   // manual: set while no thread function runs
    void* m_pThreadParam = nullptr;
    std::atomic<int> m_bThreadRun{0};
    std::atomic<int> m_bThreadInfactRun{0};
    CThreadRunRecord* m_hThread = nullptr;  // the current or last run; see m_hRecordMux
    std::atomic<int> m_nThreadID{-1};
    int m_bReleaseSubClass = 0;
    std::atomic<int> m_bThreadCreateFinish{0};
    int m_bUseCWndThread = 0;
    int m_bNextRunStartsPaused = 0;   // see SetNextRunStartsPaused; read by BeginThread
    mutable CMyCriticalSection m_hRecordMux;  // guards m_hThread against its replacement by the next run
    unsigned m_nStartedRuns = 0;      // under m_hThreadOptMux
};

enum : DWORD {
    ES_SYSTEM_REQUIRED = 0x00000001,
    ES_DISPLAY_REQUIRED = 0x00000002,
    ES_AWAYMODE_REQUIRED = 0x00000040,
    ES_CONTINUOUS = 0x80000000,
};
