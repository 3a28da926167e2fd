// The link's short spins on a process of few allowed processors.
#include "basekit/net/spinwait.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/childprocess.h"

namespace {

// Limits the calling (main) thread, before anything reads the count, to the
// first n processors it may use; false when it has fewer.
bool KeepFirstProcessors(int n) {
    cpu_set_t set, keep;
    CPU_ZERO(&set);
    CPU_ZERO(&keep);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    int kept = 0;
    for (int c = 0; c < CPU_SETSIZE && kept < n; ++c)
        if (CPU_ISSET(c, &set)) {
            CPU_SET(c, &keep);
            ++kept;
        }
    return kept == n && sched_setaffinity(0, sizeof keep, &keep) == 0;
}

}  // namespace

// The child of OnOneAllowedProcessorNobodySpins, started with
// ZR_SPIN_CHILD_PROCESSORS=n: ends with the spinner count its mask allows
// (10 + count), having checked that a look which never succeeds is made once
// when none may spin, and until the deadline otherwise; 3 when the look was
// wrong, 77 when the process has fewer processors than asked for.
TEST(SpinWaitChild, CountsItsMask) {
    const char* n = std::getenv("ZR_SPIN_CHILD_PROCESSORS");
    if (!n) GTEST_SKIP() << "child mode only";
    if (!KeepFirstProcessors(std::atoi(n))) ::_exit(77);
    const int most = zr_net::MaxSpinners();
    int looks = 0;
    const int r = zr_net::SpinUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(most == 0 ? 5000 : 2),
                                    [&] {
                                        ++looks;
                                        return 0;
                                    });
    if (r != 0 || (most == 0 ? looks != 1 : looks < 2)) ::_exit(3);
    ::_exit(10 + most);
}

// Spinners follow the processors the process may run on (taskset, a
// cpuset), not the machine's: none on one processor, one on two.
TEST(SpinWait, OnOneAllowedProcessorNobodySpins) {
    const struct {
        int processors;
        int spinners;
    } cases[] = {{1, 0}, {2, 1}, {4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors");
        const pid_t child =
            zrtest::SpawnSelf("SpinWaitChild.CountsItsMask", {"ZR_SPIN_CHILD_PROCESSORS=" + std::to_string(c.processors)});
        ASSERT_GT(child, 0);
        const int code = zrtest::WaitChild(child, 20000);
        if (code == 77) continue;  // fewer processors here
        EXPECT_EQ(code, 10 + c.spinners);
    }
}
