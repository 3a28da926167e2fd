// The hold of SIGPIPE around a write to a pipe whose reader may have gone.
#include "platform/win/pipesignalhold.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// A SIGPIPE that the hold's write raises is taken away before the mask is
// restored; one that was pending before the hold stays pending for its
// owner, and errno comes out as it went in.
TEST(PipeSignalHold, OnlyTheSignalOfTheHoldsOwnWriteIsTakenAway) {
    std::thread([] {
        sigset_t pipeSet, before;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipeSet, &before), 0);
        auto pending = [] {
            sigset_t set;
            sigemptyset(&set);
            return ::sigpending(&set) == 0 && sigismember(&set, SIGPIPE) == 1;
        };
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        {
            CPipeSignalHold hold;
            EXPECT_EQ(::write(fds[1], "x", 1), -1);
            EXPECT_EQ(errno, EPIPE);
            EXPECT_TRUE(pending());
        }
        EXPECT_FALSE(pending()) << "the hold's own SIGPIPE was left pending";
        ASSERT_EQ(::pthread_kill(::pthread_self(), SIGPIPE), 0);
        ASSERT_TRUE(pending());
        errno = EINTR;
        { CPipeSignalHold hold; }
        EXPECT_EQ(errno, EINTR);
        EXPECT_TRUE(pending()) << "a SIGPIPE pending before the hold was taken away";
        const timespec now{0, 0};
        EXPECT_EQ(::sigtimedwait(&pipeSet, nullptr, &now), SIGPIPE);
        ::close(fds[1]);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }).join();
}
