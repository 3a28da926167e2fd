// A program the tests start through DeployAgent: it appends its process id
// to "started.txt" in its working folder and waits for SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    if (FILE* f = std::fopen("started.txt", "a")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
    }
    int signal = 0;
    ::sigwait(&term, &signal);
    return 0;
}
