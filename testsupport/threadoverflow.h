// Runs the stack of a thread out, as a thread whose own frames grow without
// end does: on the calling thread (RecurseWithoutEnd) or on another thread of
// this process (OverflowStackOfThread). The fault that ends the recursion
// is the crash handler's, and the handler has room to run only on the
// thread's alternate signal stack: without one the process ends with
// neither report nor dump.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/testsignalmask.h"

namespace zrtest {

// Calls itself without end, some hundred bytes of frame per call: runs the
// stack it is on out.
__attribute__((noinline)) inline int RecurseWithoutEnd(int depth) {
    volatile char frame[256];
    frame[depth & 255] = static_cast<char>(depth);
    return RecurseWithoutEnd(depth + 1) + frame[0];
}

// The ids of this process's threads, ascending.
inline std::vector<pid_t> ThreadIds() {
    std::vector<pid_t> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
        ::closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The signal whose handler runs the receiving thread's stack out. Its
// handler runs on the thread's own stack (no SA_ONSTACK), where the thread's
// frames would be.
inline int StackOverflowSignal() { return SIGRTMIN + 6; }

// Makes thread tid (a thread of this process) run its own stack out.
// Returns false when the signal could not be sent.
inline bool OverflowStackOfThread(pid_t tid) {
    if (TestSignalsKeptDeliverable() != 1) return false;
    struct sigaction action {};
    action.sa_handler = [](int) { RecurseWithoutEnd(0); };
    sigemptyset(&action.sa_mask);
    if (::sigaction(StackOverflowSignal(), &action, nullptr) != 0 || tid <= 0) return false;
    return ::syscall(SYS_tgkill, ::getpid(), tid, StackOverflowSignal()) == 0;
}

// What thread tid of this process does: 'S' when it waits in a call, 'R'
// when it runs, 0 when it is gone.
inline char ThreadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Waits at most milliseconds until thread tid waits in a call or has ended;
// returns its state then (see ThreadState).
inline char WaitUntilThreadWaitsOrEnds(pid_t tid, int milliseconds = 10000) {
    char state = ThreadState(tid);
    for (int waited = 0; state != 0 && state != 'S' && waited < milliseconds; ++waited) {
        ::usleep(1000);
        state = ThreadState(tid);
    }
    return state;
}

// The id of the thread of this process named name (pthread_setname_np), or 0.
inline pid_t ThreadNamed(const std::string& name) {
    for (pid_t id : ThreadIds()) {
        std::ifstream in("/proc/self/task/" + std::to_string(id) + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) return id;
    }
    return 0;
}

// Runs start, then makes the index-th (in id order) of the new threads it
// left waiting in their work run its stack out: a thread hit before its
// entry has run holds no alternate stack yet, so each new thread is waited
// for (bounded) until it waits or has ended; those that ended are left out.
// NoSuchThread when start left no more than index such threads, NotSent when
// a thread neither waited nor ended within the bound or the signal could not
// be sent.
enum class OverflowStart { Sent, NoSuchThread, NotSent };
inline OverflowStart OverflowThreadStartedBy(const std::function<void()>& start, std::size_t index,
                                             int milliseconds = 10000) {
    const std::vector<pid_t> before = ThreadIds();
    start();
    std::vector<pid_t> waiting;
    for (pid_t id : ThreadIds()) {
        if (std::binary_search(before.begin(), before.end(), id)) continue;
        const char state = WaitUntilThreadWaitsOrEnds(id, milliseconds);
        if (state == 'S')
            waiting.push_back(id);
        else if (state != 0)
            return OverflowStart::NotSent;
    }
    if (index >= waiting.size()) return OverflowStart::NoSuchThread;
    return OverflowStackOfThread(waiting[index]) ? OverflowStart::Sent : OverflowStart::NotSent;
}

}  // namespace zrtest
