// Runs an operation that must end in a child process of the test, bounded in
// memory and time.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "testsupport/childprocess.h"

// Runs body in a child process of this test that may map 256 MiB more than
// it has and is waited for 60 s at most: true when body returned true there.
// An operation that would never end (and grow its work lists without bound)
// fails the test instead of taking the machine's memory or the test's time.
inline bool EndsInAChild(const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        statm >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
        const rlimit rl{limit, limit};
        bool ok = setrlimit(RLIMIT_AS, &rl) == 0;
        try {
            ok = ok && body();
        } catch (...) {
            ok = false;
        }
        _exit(ok ? 0 : 1);
    }
    return pid > 0 && zrtest::WaitChild(pid, 60000) == 0;
}
