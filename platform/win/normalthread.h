// Helper threads that run at normal scheduling, whoever starts them.
//
// A new thread inherits its creator's scheduling policy. A helper (a dump
// writer, a watchdog, a reaper, a reader) started from a real-time thread
// (MainLoopThread, a link thread) would otherwise run at that SCHED_FIFO
// level, where its file writes and system waits keep every normal thread
// of the processor, and real-time threads below it, waiting. The thread
// base and the fork pool apply the priority they are started with; these
// are for the std::thread and pthread_create starts.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <utility>

#include "platform/win/threadaltstack.h"
#include "platform/win/threadprio.h"
#include "platform/win/threadsignalmask.h"

// Starts body on a std::thread that takes normal scheduling (SCHED_OTHER,
// logical priority normal) as its first step and holds an alternate signal
// stack while body runs, so that a stack overflow on it still writes the
// crash record. It starts with the asynchronous signals blocked
// (threadsignalmask.h). A refused thread throws std::system_error, as
// std::thread does.
template <class F>
std::thread StartNormalThread(F&& body) {
    return StartSignalMaskedThread([body = std::forward<F>(body)]() mutable {
        ApplyCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
        CThreadAltStack altStack;
        body();
    });
}

// For a pthread_create start: the thread starts at SCHED_OTHER rather than
// at its creator's policy. 0 on success, else the pthread error.
inline int SetNormalStartScheduling(pthread_attr_t* attr) {
    sched_param param{};
    int rc = ::pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED);
    if (rc == 0) rc = ::pthread_attr_setschedpolicy(attr, SCHED_OTHER);
    if (rc == 0) rc = ::pthread_attr_setschedparam(attr, &param);
    return rc;
}
