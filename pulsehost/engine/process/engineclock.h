// CEngineClock: the time and system facts a controller reads.
//
// The period time-out (100 ms) and the symbol-wait time-out (10 s) of the
// instruction threads read this clock, and the time-out text names the swap
// and hyper-threading facts it reports. In service it is the performance
// counter and the machine's facts; a test harness replaces it so that time is
// what the test says (no spurious time-out under a debugger or a sanitizer).
#pragma once

#include "platform/win/wintypes.h"

class CEngineClock {
public:
    CEngineClock();
    virtual ~CEngineClock() = default;
    // Milliseconds of a monotonic clock.
    virtual double GetTimeMs();
    // Bytes of swap space in use by the system (0 without swap).
    virtual __int64 GetSwapSize();
    // 1 when the processor runs more logical processors than cores.
    virtual int BeHyperThreading();

private:
    int m_nHyperThreading = -1;  // -1: not asked yet
};
