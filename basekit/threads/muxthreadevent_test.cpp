#include "basekit/threads/muxthreadevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/threadtest_testhelper.h"

namespace {

TEST(MuxThreadEvent, PingPongRunsOneThreadAtATime) {
    std::vector<int> order;  // written only by the baton holder; read after the joins
    std::atomic<int> rounds{0};  // order's size, for the wait below (which must not read order)
    std::atomic<int> inside{0}, maxInside{0};
    std::atomic<int> reported{0}, waiting{0};
    auto baton = std::make_unique<CMuxThreadEvent>();
    baton->InitThreadEvent(2, 0);
    CMuxThreadEvent* b = baton.get();
    auto body = [&, b](int me) {
        const int other = 1 - me;
        if (me == 1) waiting = 1;
        int r = me == 0 ? 1 : b->SwitchToThread(me, other);  // thread 1 waits for its first turn
        for (int round = 0; r == 1 && round < 5; ++round) {
            int now = ++inside;
            maxInside = std::max(maxInside.load(), now);
            order.push_back(me);
            ++rounds;
            --inside;
            r = b->SwitchToThread(me, other);
        }
        // Out of rounds: keep passing the baton until released.
        while (r == 1) r = b->SwitchToThread(me, other);
        if (b->OnReleaseThread(me) == 1) ++reported;  // the last touch of the object
    };
    // Thread 1 must be waiting before thread 0 passes the baton: a thread that
    // finds the baton already its own at its first SwitchToThread hands it on.
    std::thread t1(body, 1);
    ASSERT_TRUE(WaitUntil([&] { return waiting.load() == 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread t0(body, 0);
    ASSERT_TRUE(WaitUntil([&] { return reported.load() == 0 && rounds.load() >= 10; }, 5000));
    // The destructor releases both threads and returns after both reports.
    baton.reset();
    t0.join();
    t1.join();
    EXPECT_EQ(reported.load(), 2);
    EXPECT_EQ(maxInside.load(), 1);
    std::vector<int> want = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 10), want);
}

TEST(MuxThreadEvent, ReleaseWakesABlockedThread) {
    CMuxThreadEvent baton;
    baton.InitThreadEvent(2, 0);
    std::atomic<int> result{-1};
    std::thread t([&] {
        result = baton.SwitchToThread(1, 0);
        baton.OnReleaseThread(1);
    });
    EXPECT_EQ(baton.OnReleaseThread(0), 0);  // not released: nothing counted
    EXPECT_EQ(baton.ReleaseThread(1), 1);
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(baton.ReleaseThread(1), 0);
    EXPECT_EQ(baton.OnReleaseThread(1), 0);  // already reported
    EXPECT_EQ(baton.SwitchToThread(1, 0), 0);
    // Thread 0 must report for the destructor to return.
    baton.ReleaseThread(0);
    EXPECT_EQ(baton.OnReleaseThread(0), 1);
}

TEST(MuxThreadEvent, MisuseIsReported) {
    CMuxThreadEvent uninit;
    EXPECT_THROW(uninit.SwitchToThread(0, 1), CMy_Assert_Exception);
    EXPECT_THROW(uninit.ReleaseThread(0), CMy_Assert_Exception);
    CMuxThreadEvent copyOfNew(uninit);  // nothing to copy yet
    CMuxThreadEvent baton;
    EXPECT_THROW(baton.InitThreadEvent(0, 0), CMy_Assert_Exception);
    EXPECT_THROW(baton.InitThreadEvent(2, 2), CMy_Assert_Exception);
    baton.InitThreadEvent(2, -1);  // nobody holds the baton
    EXPECT_EQ(baton.GetCurrentHolder(), -1);
    EXPECT_THROW(baton.SwitchToThread(0, 0), CMy_Assert_Exception);
    EXPECT_THROW(baton.SwitchToThread(0, 2), CMy_Assert_Exception);
    EXPECT_THROW(CMuxThreadEvent copy(baton), CMy_Assert_Exception);
    for (int i = 0; i < 2; ++i) {
        baton.ReleaseThread(i);
        baton.OnReleaseThread(i);
    }
}

}  // namespace
