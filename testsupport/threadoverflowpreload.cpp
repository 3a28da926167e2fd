// A library preloaded (LD_PRELOAD) into a program a test starts: the signal
// of testsupport/threadoverflow.h then makes the thread of that program it
// is sent to (tgkill) run its own stack out, as OverflowStackOfThread does
// for a thread of the test's own process.
#include <signal.h>

#include "testsupport/threadoverflow.h"

namespace {

__attribute__((constructor)) void InstallStackOverflowSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) { zrtest::RecurseWithoutEnd(0); };
    sigemptyset(&action.sa_mask);
    ::sigaction(zrtest::StackOverflowSignal(), &action, nullptr);
}

}  // namespace
