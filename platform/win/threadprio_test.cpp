#include "platform/win/threadprio.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "testsupport/threadcaps.h"

namespace {

// The calling thread's SCHED_FIFO level; 0 for any other policy.
int OwnFifoLevel() {
    int policy = 0;
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) return -1;
    return policy == SCHED_FIFO ? param.sched_priority : 0;
}

}  // namespace

// The cycle thread runs time critical one level above the table's; its other
// priorities, the logical priority read back and every other thread keep the
// table's levels; with real time off it runs normal scheduling like the rest.
TEST(ThreadPriority, TheCycleThreadRunsTimeCriticalAboveTheOthers) {
    if (!ProbeRealTimeScheduling()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    if (!zrtest::MayRunFifoAt(CycleThreadRealTimeLevel()))
        GTEST_SKIP() << "this process may not use the cycle thread's SCHED_FIFO level (RLIMIT_RTPRIO below it)";
    const int timeCritical = RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(CycleThreadRealTimeLevel(), timeCritical + 1);
    int other = -1;
    std::thread([&] {
        ASSERT_TRUE(SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL));
        EXPECT_EQ(OwnFifoLevel(), timeCritical);
        SetCurrentThreadIsCycleThread(1);
        EXPECT_EQ(OwnFifoLevel(), CycleThreadRealTimeLevel());
        EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_TIME_CRITICAL);
        std::thread([&] {
            SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
            other = OwnFifoLevel();
        }).join();
        SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);
        EXPECT_EQ(OwnFifoLevel(), RealTimeLevelOfPriority(THREAD_PRIORITY_HIGHEST));
        SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(OwnFifoLevel(), CycleThreadRealTimeLevel());
        SetCurrentThreadIsCycleThread(0);
        EXPECT_EQ(OwnFifoLevel(), timeCritical);
        SetCurrentThreadIsCycleThread(1);
        SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
        SetRealTimeSchedulingAllowed(0);
        SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(OwnFifoLevel(), 0);
        SetRealTimeSchedulingAllowed(1);
    }).join();
    EXPECT_EQ(other, timeCritical);
}

// A priority outside the table's range is refused by both setters and
// changes nothing; the ends of the range are taken.
TEST(ThreadPriority, APriorityOutsideTheRangeIsRefused) {
    std::thread([] {
        for (const int bad : {THREAD_PRIORITY_IDLE - 1, THREAD_PRIORITY_TIME_CRITICAL + 1, -1000, 1000}) {
            EXPECT_FALSE(SetCurrentThreadPriority(bad)) << bad;
            EXPECT_FALSE(ApplyCurrentThreadPriority(bad)) << bad;
            EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_NORMAL) << bad;
        }
        EXPECT_TRUE(SetCurrentThreadPriority(THREAD_PRIORITY_IDLE));
        EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_IDLE);
    }).join();
}
