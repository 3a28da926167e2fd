// The biased lock: its owner's cheap path, revocation while the owner is
// inside or outside, a lock of an ended thread, a forked child, and mutual
// exclusion while bias is taken away in mid-stream.
#include "basekit/locks/mybiasedpilock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/threads/threadtest_testhelper.h"

namespace {

constexpr uint32_t kWaiters = 0x80000000u;  // the kernel's "waiters queued" bit of the word

uint32_t Tid() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// The kernel's current priority of a thread of this process (field 18 of its
// stat line; a real-time priority p shows as -2 - p, a normal one as 20 + nice).
int KernelPriority(uint32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 18 && rest >> field; ++i) {
    }
    return std::stoi(field);
}

#define SKIP_WITHOUT_BIAS() \
    if (!CMyBiasedPiLock::BiasAvailable()) GTEST_SKIP() << "no bias in this build or kernel"

}  // namespace

// The first Lock makes its thread the owner: the word keeps its id between
// sections. A Lock without bias on a fresh lock holds it through the gate
// and leaves it free to be biased by the thread that uses it later.
TEST(BiasedPiLock, FirstUserBecomesOwnerAndManagersDoNot) {
    SKIP_WITHOUT_BIAS();
    CMyBiasedPiLock lock;
    lock.Lock(false);
    lock.Lock(false);
    lock.Unlock();
    EXPECT_EQ(lock.GetMode(), CMyBiasedPiLock::kMayBias);
    std::atomic<int> entered{0};
    std::thread other([&] {
        lock.Lock();
        entered = 1;
        lock.Unlock();
    });
    ::usleep(10000);
    EXPECT_EQ(entered.load(), 0);  // still held once through the gate
    lock.Unlock();
    other.join();
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(lock.GetMode(), CMyBiasedPiLock::kBiased);  // the other thread took the bias (and ended)

    CMyBiasedPiLock mine;
    mine.Lock();
    mine.Lock();
    EXPECT_EQ(mine.GetMode(), CMyBiasedPiLock::kBiased);
    EXPECT_EQ(mine.GetBiasOwner(), Tid());
    mine.Unlock();
    mine.Unlock();
    EXPECT_EQ(mine.PeekWord(), Tid());  // held for the kernel between sections
}

// A waiter that revokes while the owner is inside waits in the kernel on the
// owner's id (the waiter bit shows it queued there; a real-time waiter's
// priority is lent to the owner) and enters at the owner's outermost Unlock.
TEST(BiasedPiLock, RevokedInsideHandsOverThroughTheKernel) {
    SKIP_WITHOUT_BIAS();
    CMyBiasedPiLock lock;
    const uint32_t self = Tid();
    const int normalPriority = KernelPriority(self);
    lock.Lock();
    lock.Lock();
    std::atomic<int> stage{0};
    std::atomic<bool> realTime{false};
    std::thread waiter([&] {
        sched_param param{};
        param.sched_priority = 1;
        realTime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
        stage = 1;
        lock.Lock();
        stage = 2;
        lock.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return (lock.PeekWord() & kWaiters) != 0; }));
    EXPECT_EQ(lock.PeekWord() & ~kWaiters, self);
    EXPECT_EQ(lock.GetMode(), CMyBiasedPiLock::kPlain);
    if (realTime) {
        EXPECT_TRUE(WaitUntil([&] { return KernelPriority(self) < 0; })) << KernelPriority(self);
    }
    lock.Unlock();
    ::usleep(5000);
    EXPECT_EQ(stage.load(), 1);  // still held once
    lock.Unlock();
    waiter.join();
    EXPECT_EQ(stage.load(), 2);
    EXPECT_EQ(KernelPriority(self), normalPriority);
    EXPECT_EQ(lock.PeekWord(), 0u);
    lock.Lock();  // plain now: the word holds the id only while held
    EXPECT_EQ(lock.PeekWord(), self);
    lock.Unlock();
    EXPECT_EQ(lock.PeekWord(), 0u);
    EXPECT_EQ(lock.GetBiasOwner(), 0u);
}

// Owner outside and alive: the revoker takes the word at once and the lock
// stays plain: a third thread waits for the holder, the old owner takes it
// like any other thread.
TEST(BiasedPiLock, RevokedOutsideTurnsPlainForGood) {
    SKIP_WITHOUT_BIAS();
    CMyBiasedPiLock lock;
    lock.Lock();
    lock.Unlock();
    std::atomic<int> stage{0};
    std::thread other([&] {
        lock.Lock();
        stage = 1;
        while (stage.load() != 2) ::usleep(100);
        lock.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
    EXPECT_EQ(lock.GetMode(), CMyBiasedPiLock::kPlain);
    EXPECT_EQ(lock.GetBiasOwner(), 0u);
    std::atomic<bool> entered{false};
    std::thread third([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    ::usleep(5000);
    EXPECT_FALSE(entered.load());
    stage = 2;
    other.join();
    third.join();
    EXPECT_TRUE(entered.load());
    lock.Lock();  // the former owner itself
    EXPECT_EQ(lock.PeekWord(), Tid());
    lock.Unlock();
    EXPECT_EQ(lock.PeekWord(), 0u);
    EXPECT_EQ(lock.GetMode(), CMyBiasedPiLock::kPlain);
}

// The lock of an ended owner is taken over: a user becomes the new owner, a
// manager (no bias) leaves it to the next user.
TEST(BiasedPiLock, LockOfAnEndedThreadIsTakenOver) {
    SKIP_WITHOUT_BIAS();
    for (const bool allowBias : {true, false}) {
        SCOPED_TRACE(allowBias);
        CMyBiasedPiLock lock;
        uint32_t ended = 0;
        std::thread([&] {
            lock.Lock();
            lock.Unlock();
            ended = Tid();
        }).join();
        ASSERT_EQ(lock.GetBiasOwner(), ended);
        // A joined thread leaves the process a moment after the join returns;
        // until then it counts as alive (and its lock would turn plain).
        ASSERT_TRUE(WaitUntil([&] { return ::syscall(SYS_tgkill, ::getpid(), ended, 0) != 0; }));
        lock.Lock(allowBias);
        lock.Lock(allowBias);
        EXPECT_EQ(lock.GetMode(), allowBias ? CMyBiasedPiLock::kBiased : CMyBiasedPiLock::kMayBias);
        EXPECT_EQ(lock.GetBiasOwner(), allowBias ? Tid() : 0u);
        lock.Unlock();
        lock.Unlock();
        uint32_t next = 0;
        std::thread([&] {
            lock.Lock();
            lock.Unlock();
            next = Tid();
        }).join();
        EXPECT_EQ(lock.GetBiasOwner(), allowBias ? 0u : next);  // a live owner is revoked, an absent one not
        EXPECT_EQ(lock.GetMode(), allowBias ? CMyBiasedPiLock::kPlain : CMyBiasedPiLock::kBiased);
    }
}

// In a forked child the parent's owner does not exist: the child's thread
// takes the lock over, and a second thread of the child is handed it through
// the kernel.
TEST(BiasedPiLock, ForkedChildTakesOverAndHandsOver) {
    SKIP_WITHOUT_BIAS();
    CMyBiasedPiLock lock;
    lock.Lock();
    lock.Unlock();
    const int status = RunChildBounded([&] {
        lock.Lock();
        if (lock.GetBiasOwner() != Tid() || lock.GetMode() != CMyBiasedPiLock::kBiased) ::_exit(3);
        std::atomic<int> stage{0};
        std::thread waiter([&] {
            stage = 1;
            lock.Lock();
            stage = 2;
            lock.Unlock();
        });
        if (!WaitUntil([&] { return (lock.PeekWord() & kWaiters) != 0; })) ::_exit(4);
        if (stage.load() != 1) ::_exit(5);
        lock.Unlock();
        waiter.join();
        ::_exit(stage.load() == 2 ? 0 : 6);
    }, 20);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Mutual exclusion while the bias is taken away: in each round an owner
// enters and leaves as fast as it can while others arrive, so revocations
// land at every point of its Lock and Unlock. Nobody is ever inside together
// with another thread, recursion included, and no entry is lost.
TEST(BiasedPiLock, ExclusionHoldsWhileBiasIsRevokedInMidStream) {
    constexpr int kRounds = 60;
    constexpr int kOthers = 3;
    constexpr int kOwnerEntries = 20000;
    constexpr int kOtherEntries = 2000;
    for (int round = 0; round < kRounds; ++round) {
        CMyBiasedPiLock lock;
        long counter = 0;
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        std::atomic<bool> ownerStarted{false};
        auto enter = [&](bool nested) {
            lock.Lock();
            if (nested) lock.Lock();
            if (inside.fetch_add(1, std::memory_order_relaxed) != 0) overlap = true;
            ++counter;
            inside.fetch_sub(1, std::memory_order_relaxed);
            if (nested) lock.Unlock();
            lock.Unlock();
        };
        std::thread owner([&] {
            for (int i = 0; i < kOwnerEntries; ++i) {
                enter(i % 7 == 0);
                if (i == 100) ownerStarted = true;
            }
        });
        while (!ownerStarted.load()) std::this_thread::yield();
        std::vector<std::thread> others;
        for (int t = 0; t < kOthers; ++t) {
            others.emplace_back([&, t] {
                for (int i = 0; i < kOtherEntries; ++i) enter((i + t) % 3 == 0);
            });
        }
        owner.join();
        for (auto& t : others) t.join();
        ASSERT_FALSE(overlap.load()) << "round " << round;
        ASSERT_EQ(counter, kOwnerEntries + kOthers * kOtherEntries) << "round " << round;
        EXPECT_EQ(lock.PeekWord(), lock.GetMode() == CMyBiasedPiLock::kPlain ? 0u : lock.GetBiasOwner());
    }
}
