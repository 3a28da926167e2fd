// CStaticMaxTimeShakeOfIntervalCall: how late a repeated call comes against
// its expected interval (the spacing of synchronisation-group sends).
//
// C_OnCall measures the time since the previous call on the performance
// counter (C_OnCallAt takes the caller's time instead, for callers that run
// on a clock of their own); the largest excess over the expected interval is
// kept with the number of calls counted when it happened. One thread calls;
// any thread may read the maximum.
#pragma once

#include <atomic>

#include "basekit/threads/performancetime.h"

class CStaticMaxTimeShakeOfIntervalCall {
public:
    // One call; expectedMs is the interval the caller intends.
    void C_OnCall(double expectedMs);
    // One call at nowMs (milliseconds of the caller's monotonic clock).
    void C_OnCallAt(double nowMs, double expectedMs);
    // The largest delay in ms (0 when no call came late) and the call count
    // at which it happened.
    void GetMaxCallDelay(double& delayMs, int& length);
    // Starts the statistic anew.
    void ResetSendSymPackStatic();

private:
    CPerformanceTimeValue m_cTimer;
    double m_fLastMs = 0;
    int m_nCalls = 0;
    std::atomic<double> m_fMaxDelay{0};
    std::atomic<int> m_nMaxAt{0};
};
