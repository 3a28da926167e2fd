#include "basekit/threads/intervalshake.h"

void CStaticMaxTimeShakeOfIntervalCall::C_OnCall(double expectedMs) {
    const double elapsed = m_cTimer.GetCurPerformanceTimeFromBeginTimeMsDouble();
    m_cTimer.InitBeginTime(0);
    if (m_nCalls++ == 0) return;  // the first call has no interval
    const double delay = elapsed - expectedMs;
    if (delay > m_fMaxDelay) {
        m_fMaxDelay = delay;
        m_nMaxAt = m_nCalls;
    }
}

void CStaticMaxTimeShakeOfIntervalCall::GetMaxCallDelay(double& delayMs, int& length) {
    delayMs = m_fMaxDelay;
    length = m_nMaxAt;
}

void CStaticMaxTimeShakeOfIntervalCall::ResetSendSymPackStatic() {
    m_nCalls = 0;
    m_fMaxDelay = 0;
    m_nMaxAt = 0;
}
