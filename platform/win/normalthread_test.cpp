/*
 * Runs on an outer thread that makes itself SCHED_FIFO, then starts one helper through
 * StartNormalThread and one through pthread_create with prepared attributes. Each thread writes
 * what it sees into locals of the test, and the joins make those values final before the
 * expectations read them.
 */
#include "platform/win/normalthread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

// Started from a SCHED_FIFO thread, a helper thread (through either start)
// runs SCHED_OTHER with the logical priority normal, so a priority it asks
// for afterwards is applied.
TEST(NormalThread, AHelperStartedFromARealTimeThreadRunsAtNormalScheduling) {
    if (!ProbeRealTimeScheduling()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    // -1 is what sched_getscheduler returns on failure, so a thread that never ran cannot pass for
    // SCHED_OTHER, which is 0 on Linux.
    int creator = -1, started = -1, logical = -100, asked = -1, created = -1;
    std::thread([&] {
        ASSERT_TRUE(SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL));
        // On Linux, 0 names the calling thread, not the whole process.
        creator = ::sched_getscheduler(0);
        StartNormalThread([&] {
            started = ::sched_getscheduler(0);
            logical = GetCurrentThreadPriority();
            SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);
            asked = ::sched_getscheduler(0);
        }).join();
        pthread_attr_t attr;
        ASSERT_EQ(::pthread_attr_init(&attr), 0);
        ASSERT_EQ(SetNormalStartScheduling(&attr), 0);
        pthread_t thread;
        const int rc = ::pthread_create(
            &thread, &attr,
            [](void* out) -> void* {
                *static_cast<int*>(out) = ::sched_getscheduler(0);
                return nullptr;
            },
            &created);
        ::pthread_attr_destroy(&attr);
        // Checked after the attributes are destroyed, so a failed create still releases them, and
        // before the join, which needs a started thread.
        ASSERT_EQ(rc, 0);
        ::pthread_join(thread, nullptr);
        SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
    }).join();
    EXPECT_EQ(creator, SCHED_FIFO);
    EXPECT_EQ(started, SCHED_OTHER);
    EXPECT_EQ(logical, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(asked, SCHED_FIFO);
    EXPECT_EQ(created, SCHED_OTHER);
}
