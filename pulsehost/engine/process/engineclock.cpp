#include "pulsehost/engine/process/engineclock.h"

#include "basekit/system/processsnapshot.h"
#include "basekit/threads/cpuinsdetect.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/perfcounter.h"

CEngineClock::CEngineClock() = default;

double CEngineClock::GetTimeMs() {
    // The performance counter's milliseconds, computed as the performance
    // timer computes them, read here without its calls: the instruction
    // thread reads the clock after every instruction it finishes.
    int64_t counter = 0;
    MY_ASSERT(QueryPerformanceCounter(&counter));
    return static_cast<double>(counter) / static_cast<double>(kPerformanceFrequency) * 1000.0;
}

__int64 CEngineClock::GetSwapSize() { return CProcessAndThreadSnapShot::GetSwapMemerySize(); }

int CEngineClock::BeHyperThreading() {
    // Asked once: the answer reads /sys and never changes while the program runs.
    if (m_nHyperThreading < 0) {
        int packages = 0, cores = 0, logical = 0;
        CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
        m_nHyperThreading = cores != logical ? 1 : 0;
    }
    return m_nHyperThreading;
}
