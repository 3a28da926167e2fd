// CMutiTimerTask: up to 32 periodic timers served by one worker thread.
//
// A derived class implements OnMutiTimer(timer, now); the owner starts timers
// with SetMutiTimer(timer, period) and stops them with KillTimer(timer). The
// worker (time-critical priority, started by the constructor) scans about
// once a millisecond and calls the callback once for every period boundary a
// timer has crossed on one common time line (the performance counter in ms),
// so a late scan catches up instead of losing calls; all calls of one scan get
// the same `now`, timers in the order they were set.
//
// OnMutiTimer runs on the worker with the timer lock held: it must not call
// SetMutiTimer or KillTimer of the same object. Set timers only after the
// object is fully constructed: the worker stays parked until the first
// SetMutiTimer, so it never calls into a half-constructed object. The derived destructor calls
// ReleaseSubClass_CMutiTimerTask first.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/performancetime.h"

class CMutiTimerTask : public CBaseBindThread {
public:
    // A clock in milliseconds (tests step it by hand).
    typedef double (*ClockSource)(void* context);

    CMutiTimerTask();
    // Requires the release; otherwise raises the report (a crash).
    virtual ~CMutiTimerTask();

    // Starts timer (0..31, not running) with period ms (>= 1). The first call
    // comes at the next multiple of the period. Misuse raises the report and
    // changes nothing.
    void SetMutiTimer(int timer, int period);
    // Stops a running timer; its number can be set again afterwards.
    void KillTimer(int timer);
    // Ends the worker thread; call first in the derived destructor.
    void ReleaseSubClass_CMutiTimerTask();
    // Replaces the clock (null: the performance counter).
    void SetClockSource(ClockSource source, void* context);

protected:
    // Called once per period boundary crossed, on the worker.
    virtual void OnMutiTimer(int timer, double now) = 0;

    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override;
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}

private:
    double Now();
    void LockTimers() { m_cTimerEvent.WaitForEvent(-1); }
    void UnlockTimers() { m_cTimerEvent.SetEvent(); }

    int m_nTimerPeriod[32];         // ms; 0: not running
    __int64 m_nTimerTickCount[32];  // whole periods counted on the time line
    CPerformanceTimeValue m_cTimeValue;
    CMyArray<int> m_cActiveTimerList;  // running timers, in the order set
    CEventObject m_cTimerEvent;        // the timer lock: a wait takes it, a set releases it
    int m_bReleaseSubClass = 0;
    int m_bWorkerResumed = 0;          // under the timer lock: the parked start was lifted
    ClockSource m_pClock = nullptr;
    void* m_pClockContext = nullptr;
};
