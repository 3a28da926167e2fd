// A program the tests start through DeployAgent: it appends its process id
// to "started.txt" in its working folder and waits for SIGTERM. Built with
// NEEDS_DEP as deployagent_needy, which needs libvireo_dep.so.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#ifdef NEEDS_DEP
extern "C" int VireoDep_Value();
#endif

int main() {
#ifdef NEEDS_DEP
    if (VireoDep_Value() != 7) return 3;
#endif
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
