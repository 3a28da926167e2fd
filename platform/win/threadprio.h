// Thread priorities with the Windows values, on the calling thread.
//
// One table maps them to Linux scheduling: 0 and below run SCHED_OTHER; above
// normal run SCHED_FIFO where the process is permitted (as root); the control
// cycle's thread runs time critical one level higher. Without the
// permission the thread keeps normal scheduling and the trace log says so once;
// the logical priority is still recorded, so GetThreadPriority reads it back.
#pragma once

#include "platform/win/wintypes.h"

enum : int {
    THREAD_PRIORITY_IDLE = -15,
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
    THREAD_PRIORITY_TIME_CRITICAL = 15,
};

// The calling thread's logical priority.
int GetCurrentThreadPriority();
// Sets the calling thread's priority; returns TRUE when the value was
// recorded (always, for a valid value), whether or not real-time scheduling
// was permitted.
BOOL SetCurrentThreadPriority(int priority);
// As SetCurrentThreadPriority, but schedules the thread again even when the
// priority is already recorded: for a thread that starts (it inherits its
// creator's policy, which may be real time) and for a request made on
// purpose (a policy changed from outside is put back). The lock boost and
// the loops that ask every step use SetCurrentThreadPriority, which costs
// nothing when the priority stays.
BOOL ApplyCurrentThreadPriority(int priority);
// The SCHED_FIFO level a priority maps to; 0 for normal scheduling.
int RealTimeLevelOfPriority(int priority);
// The control cycle's thread: on it the time-critical priority runs one level
// above the table's (CycleThreadRealTimeLevel), so that no other time-critical
// thread of the process keeps it from its processor (SCHED_FIFO never
// preempts between equal levels). The logical priority stays the same. A
// process permitted no more than the table's level runs it there, traced
// once. Call on the thread itself (1: cycle thread, 0: no longer); a
// time-critical priority already set moves at once.
void SetCurrentThreadIsCycleThread(int cycle);
int CycleThreadRealTimeLevel();
// Process-wide: with 0 every priority runs normal scheduling, quietly (the
// program decided against real time, or found it not permitted, and said so
// itself); the logical priority is still recorded. 1 (the default) maps as above.
void SetRealTimeSchedulingAllowed(int allowed);
int GetRealTimeSchedulingAllowed();
// 1 when a thread of this process may run SCHED_FIFO at the highest level
// the table uses (tried on a short-lived thread of its own); 0 also when
// that thread could not be started.
int ProbeRealTimeScheduling();
