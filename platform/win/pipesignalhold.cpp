// Writes without SIGPIPE or SIGTTOU; see pipesignalhold.h.
#include "platform/win/pipesignalhold.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

CPipeSignalHold::CPipeSignalHold() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    m_wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigset_t held = m_pipe;
    sigaddset(&held, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_old);
}

CPipeSignalHold::~CPipeSignalHold() {
    const int savedErrno = errno;
    // A failed write raises the signal on this thread only, where it waits
    // while blocked.
    sigset_t pending;
    sigemptyset(&pending);
    if (!m_wasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        while (::sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    errno = savedErrno;
}
