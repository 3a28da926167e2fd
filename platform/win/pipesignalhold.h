// Writes to a pipe or socket whose reader may have gone, or to the terminal
// of a background job, without SIGPIPE or SIGTTOU.
#pragma once

#include <signal.h>

// Blocks SIGPIPE on the calling thread while it lives, around writes that
// have no MSG_NOSIGNAL (a standard stream, sendfile) to a pipe or socket
// whose reader may have gone: such a write then fails with EPIPE instead of
// raising the signal, whose default action would end the application. The
// process's disposition and the other threads' masks are not touched. A SIGPIPE that
// became pending meanwhile is taken when it ends (one pending before is left
// to the application), and the thread's mask is put back; errno is kept.
// Allocates nothing.
//
// SIGTTOU is blocked alongside: an application run as a background job of a
// terminal with "stty tostop" that writes a line there raised it, and its
// default action stops every thread of the application, the link's and the
// machine's. The terminal raises no signal for a thread that blocks it and
// takes the line.
class CPipeSignalHold {
public:
    CPipeSignalHold();
    ~CPipeSignalHold();
    CPipeSignalHold(const CPipeSignalHold&) = delete;
    CPipeSignalHold& operator=(const CPipeSignalHold&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending;
};
