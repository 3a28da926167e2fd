#include "basekit/system/processutil.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/win/threadprio.h"
#include "testsupport/childprocess.h"

namespace {

std::set<int> ThreadsOfThisProcess() {
    std::set<int> tids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(tasks))
            if (e->d_name[0] != '.') tids.insert(std::atoi(e->d_name));
        ::closedir(tasks);
    }
    return tids;
}

}  // namespace

// The thread that reaps a child started from a real-time thread (a control
// thread that runs a helper program) waits at normal scheduling, not at its
// starter's SCHED_FIFO level; and the child is still reaped.
TEST(ReapInBackground, TheReaperOfARealTimeThreadsChildRunsAtNormalScheduling) {
    if (!ProbeRealTimeScheduling()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const std::set<int> before = ThreadsOfThisProcess();
    pid_t child = -1;
    std::thread([&] {
        SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        child = ::fork();
        if (child == 0) {
            ::close(hold[1]);
            char byte;
            (void)!::read(hold[0], &byte, 1);
            ::_exit(0);
        }
        if (child > 0) zrproc::ReapInBackground(child);
        SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
    }).join();
    ::close(hold[0]);
    ASSERT_GT(child, 0);
    // The reaper waits for the child, which waits for the pipe.
    std::set<int> added;
    const bool normal = zrtest::WaitUntil(
        [&] {
            added.clear();
            for (int tid : ThreadsOfThisProcess())
                if (!before.count(tid)) added.insert(tid);
            if (added.empty()) return false;
            for (int tid : added)
                if (::sched_getscheduler(tid) == SCHED_FIFO) return false;
            return true;
        },
        10000);
    ::close(hold[1]);
    EXPECT_TRUE(normal) << added.size() << " new thread(s), one at least SCHED_FIFO";
    // Reaped: the pid is no child of this process any more.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return ::waitpid(child, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 10000));
}
