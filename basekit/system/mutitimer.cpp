// The multi-timer task; see mutitimer.h.
#include "basekit/system/mutitimer.h"

#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/threadprio.h"

CMutiTimerTask::CMutiTimerTask() : m_cTimerEvent(0, nullptr, 1) {
    for (int i = 0; i < 32; ++i) {
        m_nTimerPeriod[i] = 0;
        m_nTimerTickCount[i] = 0;
    }
    m_cActiveTimerList.ExpandMem(32);  // a scan never allocates
    UnlockTimers();                    // the lock starts free
    // The thread starts parked: its slots are virtual and the derived
    // constructors have not run yet (the thread would race with their writes
    // of the dispatch table, and an early OnMutiTimer would reach the pure
    // function). The first SetMutiTimer, which comes after construction, lets
    // it go; until then it would only have slept anyway.
    SetNextRunStartsPaused(1);
    BeginThread(nullptr, THREAD_PRIORITY_TIME_CRITICAL, 2, 300000, nullptr);
}

CMutiTimerTask::~CMutiTimerTask() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1, "CMutiTimerTask destroyed without ReleaseSubClass_CMutiTimerTask");
}

void CMutiTimerTask::ReleaseSubClass_CMutiTimerTask() {
    ReleaseSubClass_CBaseBindThread();
    m_bReleaseSubClass = 1;
}

void CMutiTimerTask::SetClockSource(ClockSource source, void* context) {
    LockTimers();
    m_pClock = source;
    m_pClockContext = context;
    UnlockTimers();
}

double CMutiTimerTask::Now() {
    if (m_pClock) return m_pClock(m_pClockContext);
    return m_cTimeValue.GetCurPerformanceTimeMsDouble();
}

void CMutiTimerTask::SetMutiTimer(int timer, int period) {
    LockTimers();
    const char* refused = nullptr;
    if (timer < 0 || timer > 31)
        refused = "timer number outside 0..31";
    else if (m_nTimerPeriod[timer] != 0)
        refused = "timer already running";
    else if (period < 1)
        refused = "period must be at least 1 ms";  // the tick count divides by it
    if (refused) {
        UnlockTimers();
        MY_ASSERT(false, AFormat("SetMutiTimer(%d, %d): %s", timer, period, refused).c_str());
    }
    m_nTimerPeriod[timer] = period;
    m_nTimerTickCount[timer] = static_cast<__int64>(Now()) / period;
    m_cActiveTimerList.Add(timer);
    if (!m_bWorkerResumed) {
        m_bWorkerResumed = 1;
        ResumeThread();
    }
    UnlockTimers();
}

void CMutiTimerTask::KillTimer(int timer) {
    LockTimers();
    if (timer < 0 || timer > 31 || m_nTimerPeriod[timer] < 1) {
        UnlockTimers();
        MY_ASSERT(false, AFormat("KillTimer(%d): no such running timer", timer).c_str());
    }
    int at = m_cActiveTimerList.Find(timer);
    if (at >= 0) m_cActiveTimerList.RemoveData(at, 1);
    // Reset, so the number can be set again and a second kill is refused.
    m_nTimerPeriod[timer] = 0;
    UnlockTimers();
}

void CMutiTimerTask::User_WhileLoop(void*) {
    LockTimers();
    const double now = Now();
    const __int64 nowMs = static_cast<__int64>(now);
    for (int k = 0; k < m_cActiveTimerList.GetSize(); ++k) {
        const int timer = m_cActiveTimerList[k];
        const __int64 target = nowMs / m_nTimerPeriod[timer];
        while (m_nTimerTickCount[timer] < target) {
            ++m_nTimerTickCount[timer];
            OnMutiTimer(timer, now);
        }
    }
    UnlockTimers();
    My_Sleep(1);
}
