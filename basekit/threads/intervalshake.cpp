/*
 * Lateness is the time since the previous call minus the expected interval, and only a strictly
 * larger one replaces the kept maximum.
 */
#include "basekit/threads/intervalshake.h"

void CStaticMaxTimeShakeOfIntervalCall::C_OnCall(double expectedMs) {
    C_OnCallAt(m_cTimer.GetCurPerformanceTimeFromBeginTimeMsDouble(), expectedMs);
}

void CStaticMaxTimeShakeOfIntervalCall::C_OnCallAt(double nowMs, double expectedMs) {
    const double elapsed = nowMs - m_fLastMs;
    m_fLastMs = nowMs;
    if (m_nCalls++ == 0) return;  // the first call has no interval
    const double delay = elapsed - expectedMs;
    if (delay > m_fMaxDelay.load(std::memory_order_relaxed)) {
        // m_nCalls already includes this call: times 0, 2, 4, 11 with 2 ms expected give 7 - 2 = 5
        // at call 4.
        m_nMaxAt.store(m_nCalls, std::memory_order_relaxed);
        m_fMaxDelay.store(delay, std::memory_order_relaxed);
    }
}

void CStaticMaxTimeShakeOfIntervalCall::GetMaxCallDelay(double& delayMs, int& length) {
    delayMs = m_fMaxDelay.load(std::memory_order_relaxed);
    length = m_nMaxAt.load(std::memory_order_relaxed);
}

void CStaticMaxTimeShakeOfIntervalCall::ResetSendSymPackStatic() {
    // m_fLastMs may stay stale, since a first call overwrites it and returns before using the
    // elapsed time.
    m_nCalls = 0;
    m_fMaxDelay = 0;
    m_nMaxAt = 0;
}
