// CStaticMaxTimeShakeOfIntervalCall: how late a repeated call comes against
// its expected interval (the spacing of synchronisation-group sends).
//
// C_OnCall measures the time since the previous call on the performance
// counter; the largest excess over the expected interval is kept with the
// number of calls counted when it happened.
#pragma once

#include "basekit/threads/performancetime.h"

class CStaticMaxTimeShakeOfIntervalCall {
public:
    // One call; expectedMs is the interval the caller intends.
    void C_OnCall(double expectedMs);
    // The largest delay in ms (0 when no call came late) and the call count
    // at which it happened.
    void GetMaxCallDelay(double& delayMs, int& length);
    // Starts the statistic anew.
    void ResetSendSymPackStatic();

private:
    CPerformanceTimeValue m_cTimer;
    int m_nCalls = 0;
    double m_fMaxDelay = 0;
    int m_nMaxAt = 0;
};
