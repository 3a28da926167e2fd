// Counts of what a process holds while it runs (tests only): its open
// descriptors and its threads, read from /proc, and a bounded wait for them
// to come back to a recorded state. A resource given back at exit but
// grown on every cycle of a long run shows here and not in a leak checker.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "testsupport/childprocess.h"

namespace zrtest {

// What a process holds at one moment (-1: the process is gone).
struct ResourceCounts {
    int descriptors = -1;
    int threads = -1;
};

// The entries of /proc/<pid>/<what>; pid 0 is this process.
inline int ProcEntries(pid_t pid, const char* what) {
    const std::string folder = "/proc/" + std::to_string(pid == 0 ? getpid() : pid) + "/" + what;
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return ec ? -1 : n;
}

inline ResourceCounts CountsOf(pid_t pid = 0) {
    // Listing /proc/self/fd opens one descriptor of its own while it counts.
    const int fds = ProcEntries(pid, "fd");
    return {pid == 0 && fds > 0 ? fds - 1 : fds, ProcEntries(pid, "task")};
}

// The counts once they have stayed the same for quietMs (a process still
// starting, or links of a warm-up still going away, change them), or the
// last ones after ms.
inline ResourceCounts SteadyCountsOf(pid_t pid, int quietMs = 1000, int ms = 15000) {
    ResourceCounts last = CountsOf(pid);
    int quiet = 0;
    WaitUntil(
        [&] {
            const ResourceCounts now = CountsOf(pid);
            quiet = now.descriptors == last.descriptors && now.threads == last.threads ? quiet + 50 : 0;
            last = now;
            return quiet >= quietMs;
        },
        ms, 50);
    return last;
}

// Waits at most ms for the process to hold no more than base (closed links'
// threads and descriptors go away on their own threads); the last counts
// land in *last.
inline bool CountsSettleTo(pid_t pid, const ResourceCounts& base, int ms, ResourceCounts* last) {
    return WaitUntil(
        [&] {
            *last = CountsOf(pid);
            return last->descriptors >= 0 && last->descriptors <= base.descriptors && last->threads <= base.threads;
        },
        ms, 20);
}

// The same as a test assertion: its failure names who (the process's part
// in the test) and both counts.
inline ::testing::AssertionResult CountsComeBackTo(pid_t pid, const ResourceCounts& base, const char* who,
                                                   int ms = 10000) {
    ResourceCounts last;
    if (CountsSettleTo(pid, base, ms, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << who << ": descriptors " << base.descriptors << " -> " << last.descriptors
                                         << ", threads " << base.threads << " -> " << last.threads;
}

}  // namespace zrtest
