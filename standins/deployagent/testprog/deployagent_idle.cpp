// A program the tests start through DeployAgent: it appends its process id
// to "started.txt" in its working folder, waits for SIGTERM and appends its
// process id to "ended.txt" as it ends. Where its folder holds a file
// "stubborn" it never takes the SIGTERM (only a SIGKILL ends it). Built with
// NEEDS_DEP as deployagent_needy, which needs libvireo_dep.so.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#ifdef NEEDS_DEP
extern "C" int VireoDep_Value();
#endif

namespace {
void Append(const char* file) {
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
    }
}
}  // namespace

int main() {
#ifdef NEEDS_DEP
    if (VireoDep_Value() != 7) return 3;
#endif
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    Append("started.txt");
    if (::access("stubborn", F_OK) == 0) {
        for (;;) ::pause();  // the SIGTERM stays blocked
    }
    int signal = 0;
    ::sigwait(&term, &signal);
    Append("ended.txt");
    return 0;
}
