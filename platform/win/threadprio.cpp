// Thread priorities through one mapping table; see threadprio.h.
#include "platform/win/threadprio.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "platform/win/basekithooks.h"

namespace {
thread_local int t_priority = THREAD_PRIORITY_NORMAL;
std::atomic<bool> g_deniedTraced{false};
std::atomic<int> g_realTimeAllowed{1};
}  // namespace

void SetRealTimeSchedulingAllowed(int allowed) { g_realTimeAllowed = allowed ? 1 : 0; }
int GetRealTimeSchedulingAllowed() { return g_realTimeAllowed.load(); }

int ProbeRealTimeScheduling() {
    int permitted = 0;
    std::thread([&permitted] {
        sched_param param{};
        param.sched_priority = RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL);
        permitted = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0 ? 1 : 0;
    }).join();
    return permitted;
}

int RealTimeLevelOfPriority(int priority) {
    if (priority <= THREAD_PRIORITY_NORMAL) return 0;
    if (priority == THREAD_PRIORITY_ABOVE_NORMAL) return 20;
    if (priority == THREAD_PRIORITY_HIGHEST) return 40;
    return 80;  // time-critical
}

int GetCurrentThreadPriority() { return t_priority; }

BOOL SetCurrentThreadPriority(int priority) {
    if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL) return FALSE;
    if (priority == t_priority) return TRUE;
    int level = g_realTimeAllowed.load() ? RealTimeLevelOfPriority(priority) : 0;
    sched_param param{};
    param.sched_priority = level;
    int rc = ::pthread_setschedparam(::pthread_self(), level ? SCHED_FIFO : SCHED_OTHER, &param);
    if (rc != 0 && level != 0 && !g_deniedTraced.exchange(true)) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      "real-time scheduling not permitted: threads run at normal priority");
    }
    t_priority = priority;
    return TRUE;
}
