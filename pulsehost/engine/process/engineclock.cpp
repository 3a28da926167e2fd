#include "pulsehost/engine/process/engineclock.h"

#include "basekit/system/processsnapshot.h"
#include "basekit/threads/cpuinsdetect.h"
#include "basekit/threads/performancetime.h"

CEngineClock::CEngineClock() = default;

double CEngineClock::GetTimeMs() {
    static CPerformanceTimeValue counter;
    return counter.GetCurPerformanceTimeMsDouble();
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
