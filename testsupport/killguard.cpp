// Every test program is linked with -Wl,--wrap=kill (see zr_testsupport in
// the top CMakeLists.txt), so each call of kill() in it, in a test or in the
// code under test, comes here first. kill(-1, sig) signals every process the
// caller may signal; the tests run as root, so one stale pid of -1 (a child
// already reaped) would end every build, test and shell on the machine. It
// is refused with a report and the program aborts, so the test that made the
// call fails where it made it. The abort takes the default action: a crash
// handler a test program may have loaded would leave a dump file beside it.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int __real_kill(pid_t pid, int sig);

extern "C" int __wrap_kill(pid_t pid, int sig) {
    if (pid == -1) {
        static const char kText[] = "kill(-1, ...) refused: it would signal every process of the machine\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kText, sizeof(kText) - 1);
        ::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    return __real_kill(pid, sig);
}
