// Two-process tests of a program's end: a child whose threads keep using the
// library while its main thread calls exit(), which runs the static
// destructors meanwhile. A use of a destroyed object stops the child (the
// address sanitizer's report, or a crash or a hang in a plain build). A
// crash as the process ends may leave its status 0: the child keeps its
// crash records in a folder of the test, which the parent checks is empty.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

namespace zrtest {

inline constexpr const char* kExitChildDumpsEnv = "ZR_TEST_EXIT_CHILD_DUMPS";

// Whether this process is an exit child started by ExitChildEndsCleanly.
inline bool IsExitChild() { return std::getenv(kExitChildDumpsEnv) != nullptr; }

// The child's side: sends the crash records to the parent's folder, runs
// step without pause on threads threads, and once they made rounds steps
// together, ends the process by exit(0).
[[noreturn]] inline void ExitWhileRunning(const std::function<void()>& step, int threads = 1, int rounds = 100) {
    if (CVCDumpMessage::UserDefPath(CString(std::getenv(kExitChildDumpsEnv))) != 1) std::_Exit(3);
    static std::atomic<int> steps{0};
    for (int i = 0; i < threads; ++i)
        std::thread([step] {
            for (;;) {
                step();
                steps.fetch_add(1, std::memory_order_relaxed);
            }
        }).detach();
    while (steps.load() < rounds) std::this_thread::yield();
    std::exit(0);
}

// The parent's side: runs the test filter of this program as an exit child
// (with extraEnv besides); it must end with status 0 and leave no crash record.
inline ::testing::AssertionResult ExitChildEndsCleanly(const std::string& filter, std::vector<std::string> extraEnv = {}) {
    ScratchDir dumps("zr_exit_child");
    extraEnv.push_back(std::string(kExitChildDumpsEnv) + "=" + dumps.Path() + "/");
    const pid_t child = SpawnSelf(filter, extraEnv);
    if (child <= 0) return ::testing::AssertionFailure() << "cannot start " << filter;
    const int status = WaitChild(child, 60000);
    if (status != 0) return ::testing::AssertionFailure() << filter << " ended with " << status << " (-1: it hung)";
    if (!std::filesystem::is_empty(dumps.Path()))
        return ::testing::AssertionFailure() << filter << " crashed as it ended: its crash record is in the folder";
    return ::testing::AssertionSuccess();
}

}  // namespace zrtest
