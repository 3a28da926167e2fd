// The signals that end a program through its own exit path.
//
// SIGTERM (a stop asked by the system, a supervisor or the end of the
// session), SIGINT (Ctrl+C) and SIGHUP (the terminal or the ssh session the
// program was started from went away): their default action ends the
// program at once, without its exit path. A SIGINT or SIGHUP that the
// starter set to be ignored (nohup, a background job of a script) stays
// ignored: the program was started to outlive it. Such a signal is left out
// of the set, so a program that blocks the set and waits for it
// (sigtimedwait) does not take it either: a blocked signal is kept pending
// even while it is ignored.
#pragma once

#include <signal.h>

#include <initializer_list>

// Installs handler for SIGTERM and for SIGINT and SIGHUP unless they are
// ignored; returns the signals it was installed for.
inline sigset_t TakeStopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigset_t taken;
    sigemptyset(&taken);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction was {};
        if (sig != SIGTERM && sigaction(sig, nullptr, &was) == 0 && !(was.sa_flags & SA_SIGINFO) &&
            was.sa_handler == SIG_IGN)
            continue;
        if (sigaction(sig, &action, nullptr) == 0) sigaddset(&taken, sig);
    }
    return taken;
}
