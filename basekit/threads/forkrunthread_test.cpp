// The pool of forked runs in a child made by fork(): the threads of the
// parent's runs do not exist there, so the child neither joins nor waits for
// them, and its own runs still start and are joined.
#include "basekit/threads/forkrunthread.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/threads/threadtest_testhelper.h"

namespace {

constexpr int kStack = 300000;

// One run: records its thread, then waits while its gate is shut.
struct CProbeRun {
    std::atomic<pid_t>* tid;
    const std::atomic<int>* gateOpen;
    void operator()() const {
        tid->store(::gettid(), std::memory_order_release);
        while (gateOpen->load(std::memory_order_acquire) == 0) ::usleep(1000);
    }
};

// A run whose closure, when its control is armed, waits in the move the
// pool makes of it under the pool's lock: the test holds that lock through it.
struct CHoldControl {
    std::atomic<int> armed{0}, holding{0}, release{0};
};
struct CHoldingRun {
    CHoldControl* control;
    std::atomic<pid_t>* tid;
    CHoldingRun(CHoldControl* c, std::atomic<pid_t>* t) : control(c), tid(t) {}
    CHoldingRun(CHoldingRun&& other) noexcept : control(other.control), tid(other.tid) {
        if (control->armed.exchange(0) == 0) return;
        control->holding = 1;
        while (control->release.load() == 0) ::usleep(1000);
    }
    void operator()() const { tid->store(::gettid(), std::memory_order_release); }
};

}  // namespace

// At the fork one run of the parent has ended but is not joined yet (the
// pool joins it at its next start) and one is still running. The child's
// next start reuses the pool and its end destroys it: neither may join the
// parent's threads, whose records the child does not have.
TEST(ForkRunPool, AForkedChildNeitherJoinsNorWaitsForItsParentsThreads) {
    auto* pool = new CForkRunPool<CProbeRun>;
    std::atomic<pid_t> runningTid{0}, endedTid{0};
    std::atomic<int> gate{0}, open{1};
    pool->Start(CProbeRun{&runningTid, &gate}, 0, kStack);
    ASSERT_TRUE(WaitUntil([&] { return runningTid.load() != 0; }));
    pool->Start(CProbeRun{&endedTid, &open}, 0, kStack);
    ASSERT_TRUE(WaitUntil([&] { return endedTid.load() != 0 && ThreadGone(endedTid.load()); }));
    ASSERT_EQ(pool->GetPoolSize(), 2);

    const int status = RunChildBounded([&] {
        FlushThreadStackCache();
        std::atomic<pid_t> ownTid{0};
        pool->Start(CProbeRun{&ownTid, &open}, 0, kStack);
        if (!WaitUntil([&] { return ownTid.load() != 0; })) ::_exit(2);
        // The parent's ended run left its object to the child's run.
        if (pool->GetPoolSize() != 2) ::_exit(3);
        delete pool;  // joins the child's own run only
        ::_exit(0);
    });
    gate = 1;
    delete pool;
    ASSERT_NE(status, -1) << "the child waited for a thread of its parent";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// Another thread holds the pool's lock when fork() is called (it starts a
// run, and the test keeps it inside): the child's start of a run and its
// delete of the pool still end. The fork waits for the lock, which the
// holder lets go once the forking thread waits.
TEST(ForkRunPool, AForkedChildStartsRunsWhileAParentThreadHeldThePoolsLock) {
    auto* pool = new CForkRunPool<CHoldingRun>;
    CHoldControl held, notHeld;
    std::atomic<pid_t> heldTid{0}, ownTid{0};
    held.armed = 1;
    std::thread holder([&] { pool->Start(CHoldingRun(&held, &heldTid), 0, kStack); });
    ASSERT_TRUE(WaitUntil([&] { return held.holding.load() != 0; }));
    const pid_t forking = ::gettid();
    std::atomic<int> forked{0};
    std::thread releaser([&] {
        // Let go once fork() waits for the lock, or once the child is done.
        WaitUntil([&] { return forked.load() != 0 || SleepsInFutex(forking); }, 20000);
        held.release = 1;
    });
    const int status = RunChildBounded([&] {
        pool->Start(CHoldingRun(&notHeld, &ownTid), 0, kStack);
        if (!WaitUntil([&] { return ownTid.load() != 0; })) ::_exit(2);
        delete pool;  // joins the child's own run only
        ::_exit(0);
    }, 10);
    forked = 1;
    releaser.join();
    holder.join();
    ASSERT_TRUE(WaitUntil([&] { return heldTid.load() != 0; }));
    delete pool;
    ASSERT_NE(status, -1) << "the child waited for the lock a thread of its parent held";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}
