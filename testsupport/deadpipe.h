// Standard error as a pipe whose reader has gone, for the tests of console
// lines (tests only). A write there fails with EPIPE and raises SIGPIPE,
// whose default action ends the process: such a test runs its body in a
// child process of its own, with SIGPIPE at that default action.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/childprocess.h"

namespace zrtest {

// What RunThisTestInAChild returns in the child.
inline constexpr int kInTheChild = -2;

// Runs the calling test again in a child process (flag=1 in its
// environment marks the child) and waits for it, 60 s at most. In the
// parent: the child's exit code (128 + the signal's number when one ended
// it, -1 when it could not start or did not end). In the child: kInTheChild,
// with SIGPIPE at its default action; the test's body goes on there.
inline int RunThisTestInAChild(const char* flag) {
    if (std::getenv(flag) == nullptr) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const pid_t pid = SpawnSelf(std::string(test->test_suite_name()) + "." + test->name(), {std::string(flag) + "=1"});
        return pid > 0 ? WaitChild(pid, 60000) : -1;
    }
    ::signal(SIGPIPE, SIG_DFL);
    return kInTheChild;
}

// While it lives, standard error is a pipe whose read end is closed; the
// earlier standard error is put back at its end.
class StandardErrorWithoutReader {
public:
    StandardErrorWithoutReader() : m_saved(::dup(STDERR_FILENO)) {
        int ends[2];
        if (m_saved < 0 || ::pipe(ends) != 0) {
            ADD_FAILURE() << "standard error cannot be replaced";
            return;
        }
        ::close(ends[0]);  // the reader has gone
        EXPECT_EQ(STDERR_FILENO, ::dup2(ends[1], STDERR_FILENO));
        ::close(ends[1]);
    }
    ~StandardErrorWithoutReader() {
        if (m_saved < 0) return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StandardErrorWithoutReader(const StandardErrorWithoutReader&) = delete;
    StandardErrorWithoutReader& operator=(const StandardErrorWithoutReader&) = delete;

private:
    int m_saved;
};

}  // namespace zrtest
