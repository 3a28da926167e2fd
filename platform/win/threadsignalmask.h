// The signal mask of the threads our libraries start.
//
// A new thread inherits its creator's signal mask. Our threads start inside
// an application: at load, at a connect, for a timer, a pool or a reader,
// often before the application blocked the signals it takes on a thread of
// its own (sigwait, signalfd, sigtimedwait). A process-directed signal goes
// to any thread that has it unblocked, so one of ours would take the
// application's SIGTERM or SIGUSR1: the default action (the process ends)
// or the application's handler on a thread it never planned for. Our
// threads therefore start with every asynchronous signal blocked. Kept as
// the creator has them: the fault signals a thread raises on itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), which must
// reach the crash handler, and SIGPIPE and SIGXFSZ, which a write that
// failed (a closed pipe, a file past the size limit) raises on the writing
// thread alone.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

// Blocks the asynchronous signals on the calling thread while it lives, so
// that a thread created meanwhile starts with them blocked; the caller's own
// mask comes back at the end.
class CThreadStartSignalMask {
public:
    CThreadStartSignalMask() {
        sigset_t block;
        sigfillset(&block);
        for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ})
            sigdelset(&block, sig);
        m_bSet = ::pthread_sigmask(SIG_BLOCK, &block, &m_old) == 0;
    }
    ~CThreadStartSignalMask() {
        if (m_bSet) ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    CThreadStartSignalMask(const CThreadStartSignalMask&) = delete;
    CThreadStartSignalMask& operator=(const CThreadStartSignalMask&) = delete;

private:
    sigset_t m_old;
    bool m_bSet = false;
};

// Starts body on a std::thread with the asynchronous signals blocked (see
// above). A refused thread throws std::system_error, as std::thread does.
template <class F>
std::thread StartSignalMaskedThread(F&& body) {
    CThreadStartSignalMask mask;
    return std::thread(std::forward<F>(body));
}
