// The general self-test's double for the worker library of the remote
// self-test tests: every run appends the worker's process id to
// "selftest_runs.txt" in the working folder (the library's folder), and a run
// that finds "selftest_fail" there removes it and fails with the report.
// Every load of the library appends the process id to "selftest_loads.txt".
#include <unistd.h>

#include <cstdio>

#include "axisplus/testers/selftest_remote.h"

namespace {

void AppendPid(const char* file) {
    if (std::FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
    }
}

void GeneralSelfTestDouble() {
    if (std::FILE* fail = std::fopen("selftest_fail", "r")) {
        std::fclose(fail);
        std::remove("selftest_fail");
        MY_ASSERT(false, "the general self-test failed");
    }
    AppendPid("selftest_runs.txt");
}

[[maybe_unused]] const int g_registered = (SetGeneralSelfTest(&GeneralSelfTestDouble), AppendPid("selftest_loads.txt"), 1);

}  // namespace
