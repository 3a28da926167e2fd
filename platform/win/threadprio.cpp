// Thread priorities through one mapping table; see threadprio.h.
#include "platform/win/threadprio.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/win/basekithooks.h"

namespace {
// Each thread starts at normal here, whatever policy it inherited, so this value says nothing
// about the real scheduling until ApplyPriority has run on the thread.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;
thread_local int t_cycleThread = 0;
std::atomic<bool> g_deniedTraced{false};
std::atomic<bool> g_cycleLevelDeniedTraced{false};
std::atomic<int> g_realTimeAllowed{1};

// Schedules the calling thread as priority says (see the header).
void ApplyPriority(int priority) {
    // With real time switched off the level is 0 for every priority, which also makes cycle false
    // below, so nothing is tried and nothing is traced.
    const int level = g_realTimeAllowed.load() ? RealTimeLevelOfPriority(priority) : 0;
    const bool cycle = t_cycleThread && priority == THREAD_PRIORITY_TIME_CRITICAL && level != 0;
    if (cycle) {
        sched_param param{};
        param.sched_priority = CycleThreadRealTimeLevel();
        // Level 81 is tried first. A refusal falls through to the table's 80, so the cycle thread
        // still gets real time where only that much is permitted.
        if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0) return;
    }
    sched_param param{};
    param.sched_priority = level;
    int rc = ::pthread_setschedparam(::pthread_self(), level ? SCHED_FIFO : SCHED_OTHER, &param);
    // The exchange stands last so that only an actual refusal uses up the single trace.
    if (rc != 0 && level != 0 && !g_deniedTraced.exchange(true)) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      "real-time scheduling not permitted: threads run at normal priority");
    } else if (rc == 0 && cycle && !g_cycleLevelDeniedTraced.exchange(true)) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      "the control cycle's real-time level is not permitted: it runs at the level of the other "
                      "time-critical threads");
    }
}
}  // namespace

int CycleThreadRealTimeLevel() { return RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL) + 1; }

void SetCurrentThreadIsCycleThread(int cycle) {
    t_cycleThread = cycle ? 1 : 0;
    // Applied directly because SetCurrentThreadPriority would return early on the unchanged value.
    // Other priorities do not depend on the flag.
    if (t_priority == THREAD_PRIORITY_TIME_CRITICAL) ApplyPriority(t_priority);
}

// Threads already running keep their scheduling; each one sees the new value the next time
// ApplyPriority runs on it.
void SetRealTimeSchedulingAllowed(int allowed) { g_realTimeAllowed = allowed ? 1 : 0; }
int GetRealTimeSchedulingAllowed() { return g_realTimeAllowed.load(); }

int ProbeRealTimeScheduling() {
    int permitted = 0;
    // A probe whose thread the system refuses has tried nothing: taken as
    // not permitted, and said, instead of the refusal leaving the caller
    // (the program's start).
    try {
        // The attempt changes the policy of the thread that makes it, so a throwaway thread spares
        // the caller's. The join comes before permitted is read or goes out of scope.
        std::thread([&permitted] {
            sched_param param{};
            param.sched_priority = RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL);
            permitted = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0 ? 1 : 0;
        }).join();
    } catch (const std::system_error&) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      "the real-time probe's thread could not be started: real-time scheduling taken as not permitted");
        return 0;
    }
    return permitted;
}

int RealTimeLevelOfPriority(int priority) {
    if (priority <= THREAD_PRIORITY_NORMAL) return 0;
    if (priority == THREAD_PRIORITY_ABOVE_NORMAL) return 20;
    if (priority == THREAD_PRIORITY_HIGHEST) return 40;
    // Values between the named ones land here too: 3 gives 80, like 15.
    return 80;  // time-critical
}

int GetCurrentThreadPriority() { return t_priority; }

BOOL SetCurrentThreadPriority(int priority) {
    if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL) return FALSE;
    if (priority == t_priority) return TRUE;
    return ApplyCurrentThreadPriority(priority);
}

BOOL ApplyCurrentThreadPriority(int priority) {
    if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL) return FALSE;
    // A refused policy is not reported back; the priority is recorded all the same.
    ApplyPriority(priority);
    t_priority = priority;
    return TRUE;
}
