// The reader/writer lock: time-outs, nesting, upgrade, wake-ups and misuse.
#include "basekit/threads/mycriticalsection_rw.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"

using namespace std::chrono_literals;

namespace {
template <typename F>
auto OnThread(F f) {
    return std::async(std::launch::async, f);
}

// Joins every thread within the bound. A waiter that missed its wake-up
// sleeps for good: its future could never be joined, so the program ends.
void JoinAll(std::vector<std::future<void>>& threads, std::chrono::seconds bound) {
    for (auto& t : threads) {
        if (t.wait_for(bound) != std::future_status::ready) {
            ADD_FAILURE() << "a waiting thread was never woken";
            std::abort();
        }
        t.get();
    }
}
}  // namespace

TEST(RWLock, ReadersTimeOutBehindAWriter) {
    CMyCriticalSection_RW lock;
    ASSERT_EQ(lock.Lock_Write(0), 1);
    EXPECT_EQ(OnThread([&] { return lock.Lock_Read(0); }).get(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OnThread([&] { return lock.Lock_Read(100); }).get(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    EXPECT_EQ(lock.Get_Lock_Count(), 1);
    lock.Unlock_Write();
}

// Waiters with a time-out behind a writer enter once it lets go of its last
// write lock within their time-out; the writer's own nested write and read
// locks do not wait.
TEST(RWLock, TimedWaitersBehindAWriterEnterWhenItReleases) {
    CMyCriticalSection_RW lock;
    ASSERT_EQ(lock.Lock_Write(-1), 1);
    ASSERT_EQ(lock.Lock_Write(0), 1);  // nested
    ASSERT_EQ(lock.Lock_Read(0), 1);   // the writer reads
    std::atomic<int> inside{0};
    auto writer = OnThread([&] {
        const int r = lock.Lock_Write(5000);
        if (r == 1) {
            inside.fetch_add(1);
            lock.Unlock_Write();
        }
        return r;
    });
    auto reader = OnThread([&] {
        const int r = lock.Lock_Read(5000);
        if (r == 1) {
            inside.fetch_add(1);
            lock.Unlock_Read();
        }
        return r;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(inside, 0);
    lock.Unlock_Read();
    lock.Unlock_Write();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(inside, 0);  // one write lock is still held
    lock.Unlock_Write();
    EXPECT_EQ(writer.get(), 1);
    EXPECT_EQ(reader.get(), 1);
    EXPECT_EQ(inside, 2);
    EXPECT_EQ(lock.Get_Lock_Count(), 0);
}

// Two readers wait without time-out behind a writer; one release lets both
// in, and both hold the lock at the same time.
TEST(RWLock, WriterReleaseAdmitsEveryWaitingReader) {
    CMyCriticalSection_RW lock;
    ASSERT_EQ(lock.Lock_Write(-1), 1);
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    auto reader = [&] {
        int r = lock.Lock_Read(-1);
        ++holding;
        while (!release) std::this_thread::sleep_for(1ms);
        lock.Unlock_Read();
        return r;
    };
    auto a = OnThread(reader);
    auto b = OnThread(reader);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(holding, 0);
    lock.Unlock_Write();
    for (int i = 0; i < 5000 && holding < 2; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(holding, 2);
    EXPECT_EQ(lock.Get_Lock_Count(), 2);
    release = true;
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(b.get(), 1);
    EXPECT_EQ(lock.Get_Lock_Count(), 0);
}

TEST(RWLock, SoleReaderUpgradesAndWriterNestsReads) {
    CMyCriticalSection_RW lock;
    ASSERT_EQ(lock.Lock_Read(0), 1);
    ASSERT_EQ(lock.Lock_Write(0), 1);  // upgrade
    ASSERT_EQ(lock.Lock_Read(0), 1);   // the writer may read
    EXPECT_EQ(lock.Get_Lock_Count(), 3);
    lock.Unlock_Write();
    EXPECT_EQ(lock.Get_Lock_Count(), 2);
    lock.Unlock_Read();
    lock.Unlock_Read();
    EXPECT_EQ(lock.Get_Lock_Count(), 0);

    // A second reader makes the upgrade wait.
    ASSERT_EQ(lock.Lock_Read(0), 1);
    std::promise<void> otherRead, done;
    auto other = OnThread([&] {
        lock.Lock_Read(0);
        otherRead.set_value();
        done.get_future().wait();
        lock.Unlock_Read();
    });
    otherRead.get_future().wait();
    EXPECT_EQ(lock.Lock_Write(20), 0);
    EXPECT_EQ(lock.Get_Lock_Count(), 2);
    done.set_value();
    other.get();
    EXPECT_EQ(lock.Lock_Write(2000), 1);
    lock.Unlock_Write();
    lock.Unlock_Read();
}

TEST(RWLock, MisuseRaisesTheReportAndLeavesTheLockUsable) {
    CMyCriticalSection_RW lock;
    EXPECT_THROW(lock.Unlock_Read(), CMy_Assert_Exception);
    ASSERT_EQ(lock.Lock_Read(0), 1);
    EXPECT_THROW(lock.Unlock_Write(), CMy_Assert_Exception);
    lock.Unlock_Read();
    ASSERT_EQ(lock.Lock_Write(0), 1);
    bool reported = false;
    OnThread([&] {
        try {
            lock.Unlock_Write();
        } catch (const CMy_Assert_Exception&) {
            reported = true;
        }
    }).get();
    EXPECT_TRUE(reported);
    // A read release by another thread is reported at once, not after the
    // writer's release.
    auto readRelease = OnThread([&] {
        try {
            lock.Unlock_Read();
        } catch (const CMy_Assert_Exception&) {
            return true;
        }
        return false;
    });
    if (readRelease.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the release waited for the writer";
        std::abort();
    }
    EXPECT_TRUE(readRelease.get());
    EXPECT_EQ(lock.Get_Lock_Count(), 1);
    lock.Unlock_Write();
    EXPECT_EQ(OnThread([&] { return lock.Lock_Write(0); }).get(), 1);
}

// A writer holds no read lock until it takes one: its read release is
// reported and takes nothing away, so no other thread can write beside it.
TEST(RWLock, ReadReleaseByAWriterWithoutReadsIsReported) {
    for (int nested : {1, 2}) {
        CMyCriticalSection_RW lock;
        for (int i = 0; i < nested; ++i) ASSERT_EQ(lock.Lock_Write(0), 1);
        EXPECT_THROW(lock.Unlock_Read(), CMy_Assert_Exception) << nested;
        EXPECT_EQ(lock.Get_Lock_Count(), nested);
        EXPECT_EQ(OnThread([&] { return lock.Lock_Write(0); }).get(), 0) << nested;
        EXPECT_EQ(OnThread([&] { return lock.Lock_Read(0); }).get(), 0) << nested;
        // With a read taken as well, one read release is the caller's own.
        ASSERT_EQ(lock.Lock_Read(0), 1);
        lock.Unlock_Read();
        EXPECT_THROW(lock.Unlock_Read(), CMy_Assert_Exception) << nested;
        for (int i = 0; i < nested; ++i) lock.Unlock_Write();
        EXPECT_EQ(lock.Get_Lock_Count(), 0);
        EXPECT_EQ(OnThread([&] { return lock.Lock_Write(0); }).get(), 1) << nested;
    }
}

// Writers and readers that all wait without limit behind each other: every
// release that finds a waiter wakes it (a release with no waiter signals
// nothing), so every thread gets through, and writers never overlap anything.
// Once without a time-out, once with one that never runs out (the waits then
// count down their budget).
TEST(RWLock, ContendedReadersAndWritersAreAllWokenAndExclusive) {
    for (const int timeout : {-1, 600000}) {
        SCOPED_TRACE(timeout);
        CMyCriticalSection_RW lock;
        int value = 0;               // written only under the write lock
        std::atomic<int> inside{0};  // readers count themselves in as 1, writers as -1000
        std::atomic<int> overlaps{0};
        std::atomic<int> refused{0};  // a lock that returned 0 before its time-out
        constexpr int kRounds = 2000;
        auto writer = [&] {
            for (int i = 0; i < kRounds; ++i) {
                if (lock.Lock_Write(timeout) != 1) ++refused;
                if (inside.fetch_sub(1000) != 0) ++overlaps;
                ++value;
                inside.fetch_add(1000);
                lock.Unlock_Write();
            }
        };
        auto reader = [&] {
            for (int i = 0; i < kRounds; ++i) {
                if (lock.Lock_Read(timeout) != 1) ++refused;
                if (inside.fetch_add(1) < 0) ++overlaps;
                inside.fetch_sub(1);
                lock.Unlock_Read();
            }
        };
        std::vector<std::future<void>> threads;
        for (int i = 0; i < 3; ++i) {
            threads.push_back(OnThread(writer));
            threads.push_back(OnThread(reader));
        }
        JoinAll(threads, 60s);
        EXPECT_EQ(overlaps, 0);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(value, 3 * kRounds);
        EXPECT_EQ(lock.Get_Lock_Count(), 0);
    }
}

// Two readers release in either order: the one whose entry is not the list's
// last removes its own entry (not the last one), so the other stays the sole
// holder and upgrades at once, and then releases everything.
TEST(RWLock, ReadersReleaseInEitherOrderAndTheLastOneUpgrades) {
    for (const bool otherFirst : {true, false}) {
        SCOPED_TRACE(otherFirst);
        CMyCriticalSection_RW lock;
        ASSERT_EQ(lock.Lock_Read(0), 1);
        std::promise<void> otherRead, release, released;
        int upgraded = -1;
        auto other = OnThread([&] {
            lock.Lock_Read(0);
            otherRead.set_value();
            release.get_future().wait();
            if (!otherFirst) {  // now the sole holder
                upgraded = lock.Lock_Write(0);
                if (upgraded == 1) lock.Unlock_Write();
            }
            lock.Unlock_Read();
            released.set_value();
        });
        otherRead.get_future().wait();
        EXPECT_EQ(lock.Get_Lock_Count(), 2);
        if (otherFirst) {
            release.set_value();
            released.get_future().wait();
            EXPECT_EQ(lock.Get_Lock_Count(), 1);
            EXPECT_EQ(lock.Lock_Write(0), 1);
            lock.Unlock_Write();
            lock.Unlock_Read();
            other.get();
        } else {
            lock.Unlock_Read();
            EXPECT_EQ(lock.Get_Lock_Count(), 1);
            release.set_value();
            other.get();
            EXPECT_EQ(upgraded, 1);
        }
        EXPECT_EQ(lock.Get_Lock_Count(), 0);
    }
}

// Threads that start together and mix single holds (kept without the lists)
// with nested and upgraded ones (kept in the lists), so the single holds'
// releases race the moves into the lists: writers never overlap anything, no
// hold is lost or left behind, and the lock is free for anyone at the end.
TEST(RWLock, SingleAndNestedHoldsRacingStayExclusiveAndBalanced) {
    CMyCriticalSection_RW lock;
    std::atomic<int> inside{0};  // readers count themselves in as 1, writers as -1000
    std::atomic<int> overlaps{0};
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    constexpr int kRounds = 20000;
    auto enterWrite = [&] {
        if (inside.fetch_sub(1000) != 0) ++overlaps;
    };
    auto leaveWrite = [&] { inside.fetch_add(1000); };
    auto enterRead = [&] {
        if (inside.fetch_add(1) < 0) ++overlaps;
    };
    auto leaveRead = [&] { inside.fetch_sub(1); };
    auto body = [&](int seed) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            switch ((i + seed) % 4) {
                case 0:  // a single read
                    if (lock.Lock_Read(-1) != 1) ++refused;
                    enterRead();
                    leaveRead();
                    lock.Unlock_Read();
                    break;
                case 1:  // a single write
                    if (lock.Lock_Write(-1) != 1) ++refused;
                    enterWrite();
                    leaveWrite();
                    lock.Unlock_Write();
                    break;
                case 2:  // a write with a nested read, released write first
                    if (lock.Lock_Write(-1) != 1) ++refused;
                    enterWrite();
                    if (lock.Lock_Read(0) != 1) ++refused;
                    leaveWrite();
                    lock.Unlock_Write();
                    lock.Unlock_Read();
                    break;
                default:  // a read that tries to upgrade once
                    if (lock.Lock_Read(-1) != 1) ++refused;
                    if (lock.Lock_Write(0) == 1) {
                        enterWrite();
                        leaveWrite();
                        lock.Unlock_Write();
                    }
                    enterRead();
                    leaveRead();
                    lock.Unlock_Read();
                    break;
            }
        }
    };
    std::vector<std::future<void>> threads;
    for (int i = 0; i < 4; ++i) threads.push_back(OnThread([&, i] { body(i); }));
    go = true;
    JoinAll(threads, 120s);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(lock.Get_Lock_Count(), 0);
    EXPECT_EQ(OnThread([&] { return lock.Lock_Write(0); }).get(), 1);
    EXPECT_EQ(lock.Get_Lock_Count(), 1);
    EXPECT_EQ(lock.Lock_Read(0), 0);  // that thread still writes
}
