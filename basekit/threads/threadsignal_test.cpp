// Signals and the lock guard.
#include "basekit/threads/threadsignal.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"

using namespace std::chrono_literals;

TEST(Signal, SignalsDoNotAccumulate) {
    CSignal signal;
    EXPECT_EQ(signal.Wait(0), 0);
    EXPECT_EQ(signal.Create(1), 0);
    EXPECT_EQ(signal.Create(1), 0);
    EXPECT_EQ(signal.Wait(0), 1);
    EXPECT_EQ(signal.Wait(0), 0);
    EXPECT_EQ(signal.Create(2), 0);  // beyond the maximum: nothing released
    EXPECT_EQ(signal.Wait(0), 0);
}

TEST(Signal, CopiesShareOneSemaphore) {
    auto* original = new CSignal;
    CSignal copy(*original);
    auto waiter = std::async(std::launch::async, [&] { return original->Wait(5000); });
    std::this_thread::sleep_for(10ms);
    copy.Create(1);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1);
    delete original;  // the copy's semaphore stays open
    copy.Create(1);
    EXPECT_EQ(copy.Wait(0), 1);
    CSignal assigned;
    assigned = copy;
    assigned = assigned;
    assigned.Create(1);
    EXPECT_EQ(copy.Wait(0), 1);
}

// A waiter may end its signal the moment its wait returns, while the
// releasing thread is still inside Create: the release must not touch the
// signal after the waiter can see it. The address sanitizer build sees a use
// of the freed state; the thread sanitizer build sees the race.
TEST(Signal, AWaiterMayDestroyTheSignalAsSoonAsItsWaitReturns) {
    for (int i = 0; i < 2000; ++i) {
        auto* signal = new CSignal;
        std::thread releaser([signal] { signal->Create(1); });
        EXPECT_EQ(signal->Wait(5000), 1);
        delete signal;
        releaser.join();
    }
}

TEST(AutoLock, ReleasesOnExceptionAndNestsPerLevel) {
    CMyCriticalSection lock;
    try {
        CAutoLock<CMyCriticalSection> guard(&lock);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lock.GetLockCount(), 0);
    {
        CAutoLock<CMyCriticalSection> outer(&lock);
        {
            CAutoLock<CMyCriticalSection> inner(&lock);
            EXPECT_EQ(lock.GetLockCount(), 2);
        }
        EXPECT_EQ(lock.GetLockCount(), 1);
    }
    EXPECT_EQ(lock.GetLockCount(), 0);
}
