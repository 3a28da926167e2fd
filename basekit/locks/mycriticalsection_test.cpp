// The recursive critical section: counts, misuse, spin counts and boost.
#include "basekit/locks/mycriticalsection.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"
#include "platform/win/threadprio.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "testsupport/childprocess.h"

TEST(CriticalSection, UnbalancedUnlockReportsAndSectionStaysUsable) {
    CMyCriticalSection section;
    section.Lock();
    section.Lock();
    EXPECT_EQ(section.GetLockCount(), 2);
    section.Unlock();
    section.Unlock();
    EXPECT_EQ(section.GetLockCount(), 0);
    EXPECT_THROW(section.Unlock(), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find("func: int CMyCriticalSection::Unlock()"), std::string::npos);
    EXPECT_EQ(section.GetLockCount(), 0);
    section.Lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.Lock();
        entered = true;
        section.Unlock();
    });
    Sleep(20);
    EXPECT_FALSE(entered);
    section.Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, UnlockByAnotherThreadReports) {
    CMyCriticalSection section;
    section.Lock();
    bool reported = false;
    std::thread other([&] {
        try {
            section.Unlock();
        } catch (const CMy_Assert_Exception&) {
            reported = true;
        }
    });
    other.join();
    EXPECT_TRUE(reported);
    EXPECT_EQ(section.GetLockCount(), 1);
    section.Unlock();
}

TEST(CriticalSection, CopyOfALockedSectionIsUnlocked) {
    CMyCriticalSection source;
    source.Lock();
    CMyCriticalSection copy(source);
    CMyCriticalSection assigned;
    assigned = source;
    bool took = false;
    std::thread other([&] {
        copy.Lock();
        assigned.Lock();
        took = true;
        assigned.Unlock();
        copy.Unlock();
    });
    other.join();
    EXPECT_TRUE(took);
    EXPECT_EQ(source.GetLockCount(), 1);
    source.Unlock();
}

TEST(CriticalSection, SpinCountFollowsTheNoYieldThread) {
    CMyCriticalSection section;
    uint64_t changes = CMyCriticalSection::GetSpinCountChanges();
    EXPECT_EQ(section.SetNotReturnExecuteResourceToOperationSystemTickCount(2000), 2000u);
    section.Lock();
    section.Unlock();
    EXPECT_EQ(CMyCriticalSection::GetSpinCountChanges(), changes);  // no platform call on a new section

    CMyCriticalSection::SetNotReturnExecuteResourceToOperationSystemThreadID(static_cast<int>(GetCurrentThreadId()));
    section.Lock();
    section.Unlock();
    EXPECT_EQ(section.GetPlatformSpinCount(), 4294967295u);
    std::thread other([&] {
        section.Lock();
        section.Unlock();
    });
    other.join();
    EXPECT_EQ(section.GetPlatformSpinCount(), 4294967295u);
    CMyCriticalSection::SetNotReturnExecuteResourceToOperationSystemThreadID(0);
    section.Lock();
    section.Unlock();
    EXPECT_EQ(section.GetPlatformSpinCount(), 2000u);
}

TEST(CriticalSection, BoostRaisesPriorityFromLockToUnlock) {
    std::thread worker([] {
        CMyCriticalSection section;
        section.SetHighestExcuteThreadPriorityBetweenLockAndUnLock();
        ASSERT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_NORMAL);
        section.Lock();
        section.Lock();
        EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_TIME_CRITICAL);
        section.Unlock();
        EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_TIME_CRITICAL);
        section.Unlock();
        EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_NORMAL);
    });
    worker.join();
}

TEST(CriticalSection, ExcludesUnderContention) {
    CMyCriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                section.Lock();
                section.Lock();
                ++counter;
                section.Unlock();
                section.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8 * 20000);
}

// A waiter that has given up spinning blocks: a normal one on the section's
// wake word, a real-time one in the priority-inheriting mutex. Either way the
// holder's release lets it in, also when the holder took the section
// recursively, and the count stays the waiter's own.
TEST(CriticalSection, BlockedWaiterEntersOnRelease) {
    for (int priority : {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_TIME_CRITICAL}) {
        SCOPED_TRACE(priority);
        CMyCriticalSection section;
        section.Lock();
        section.Lock();
        std::atomic<int> stage{0};
        std::atomic<int> countInside{-1};
        std::thread waiter([&] {
            const bool raised = priority == THREAD_PRIORITY_NORMAL || SetCurrentThreadPriority(priority);
            stage = raised ? 1 : 2;
            section.Lock();
            countInside = section.GetLockCount();
            section.Unlock();
            SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
        });
        while (stage.load() == 0) std::this_thread::yield();
        // Long past the spin: the waiter is asleep by now (when it is not,
        // the release below still lets it in).
        Sleep(20);
        section.Unlock();
        section.Unlock();
        waiter.join();
        if (stage.load() == 2) continue;  // no permission for real-time scheduling here
        EXPECT_EQ(countInside.load(), 1);
        section.Lock();
        EXPECT_EQ(section.GetLockCount(), 1);
        section.Unlock();
    }
}

// Several waiters asleep at once: a release wakes one of them, and each holds
// the section long enough for the others to fall asleep again, so every
// entry after the first goes through a wake. None of them may be left
// asleep (a lost wake would hang the child, which the bound ends). Then
// eight threads hammer the section with short holds, where sleeping, waking
// and re-entering by the releasing thread mix.
TEST(CriticalSection, EveryOneOfManySleepersEnters) {
    const int status = RunChildBounded([] {
        CMyCriticalSection section;
        constexpr int kWaiters = 6;
        std::atomic<int> started{0}, entered{0};
        section.Lock();
        std::vector<std::thread> waiters;
        for (int t = 0; t < kWaiters; ++t) {
            waiters.emplace_back([&] {
                ++started;
                section.Lock();
                ++entered;
                Sleep(3);  // past the others' spin: they sleep again
                section.Unlock();
            });
        }
        while (started.load() < kWaiters) std::this_thread::yield();
        Sleep(20);
        if (entered.load() != 0) ::_exit(2);
        section.Unlock();
        for (auto& t : waiters) t.join();
        if (entered.load() != kWaiters) ::_exit(3);

        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 3000; ++i) {
                    section.Lock();
                    ++counter;
                    if ((i + t) % 500 == 0) Sleep(1);  // a long hold now and then sends the others to sleep
                    section.Unlock();
                }
            });
        }
        for (auto& t : threads) t.join();
        if (counter != 8 * 3000) ::_exit(4);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The lean lock: recursive entries under contention keep the counter exact,
// and a waiter asleep in the kernel (long past its spin) enters when the
// holder's outermost Unlock releases it, not at an inner one.
TEST(LeanPiLock, ExcludesAndHandsOverThroughTheKernel) {
    CMyLeanPiLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.Lock();
                lock.Lock();
                ++counter;
                lock.Unlock();
                lock.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 6 * 20000);

    lock.Lock();
    lock.Lock();
    std::atomic<int> stage{0};
    std::thread waiter([&] {
        stage = 1;
        lock.Lock();
        stage = 2;
        lock.Unlock();
    });
    while (stage.load() == 0) std::this_thread::yield();
    Sleep(20);
    lock.Unlock();
    Sleep(5);
    EXPECT_EQ(stage.load(), 1);  // still held once
    lock.Unlock();
    waiter.join();
    EXPECT_EQ(stage.load(), 2);
    lock.Lock();  // free again, and ours
    lock.Unlock();
}

// In a child made by fork() the forking thread has a new id, and a lock it holds
// must still hand over to a thread of the child that waits in the kernel
// (with the parent's id in the word the kernel refused the waiter, and the
// release could not reach it).
TEST(LeanPiLock, HandsOverInAForkedChild) {
    CMyLeanPiLock lock;
    lock.Lock();  // the parent's id is now the one this thread has stored
    lock.Unlock();
    const DWORD parentId = GetCurrentThreadId();
    const int status = RunChildBounded([parentId] {
        // The system's thread id is the kernel's, in the child too.
        if (GetCurrentThreadId() == parentId || GetCurrentThreadId() != static_cast<DWORD>(::syscall(SYS_gettid)))
            ::_exit(4);
        CMyLeanPiLock childLock;
        childLock.Lock();
        std::atomic<int> stage{0};
        std::thread waiter([&] {
            stage = 1;
            childLock.Lock();
            stage = 2;
            childLock.Unlock();
        });
        while (stage.load() == 0) std::this_thread::yield();
        Sleep(20);  // long past the waiter's spin: it waits in the kernel
        childLock.Unlock();
        waiter.join();
        ::_exit(stage.load() == 2 ? 0 : 3);
    }, 10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The child of NoYieldThreadOnOneProcessorWaitsForANormalHolder, started with
// ZR_CS_ONE_PROCESSOR_CHILD: on one processor, a real-time no-yield thread
// locks a section that a normal thread holds across a sleep. Ends 0 once it
// entered, 77 where real time is refused. A waiter that spins without
// blocking keeps the holder from the processor, and the real-time time limit
// set here ends the child.
TEST(CriticalSectionChild, NoYieldThreadOnOneProcessor) {
    if (!getenv("ZR_CS_ONE_PROCESSOR_CHILD")) GTEST_SKIP() << "child mode only";
    const rlimit limit{300000, 300000};  // microseconds of real-time running without a block
    if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) ::_exit(77);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) ::_exit(5);
    int last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) last = c;
    CPU_ZERO(&set);
    CPU_SET(last, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(5);
    sched_param fifo{};
    fifo.sched_priority = 10;
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &fifo) != 0) ::_exit(77);
    CMyCriticalSection section;
    std::atomic<int> held{0};
    std::thread holder([&] {
        sched_param normal{};
        ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
        section.Lock();
        held = 1;
        Sleep(50);  // the waiter comes while the holder sleeps
        section.Unlock();
    });
    while (held.load() == 0) Sleep(1);
    CMyCriticalSection::SetNotReturnExecuteResourceToOperationSystemThreadID(static_cast<int>(GetCurrentThreadId()));
    section.Lock();
    section.Unlock();
    holder.join();
    ::_exit(0);
}

// A machine of one allowed processor (taskset -c, a cpuset): the no-yield
// thread, real-time, waits for a section held by a normal thread of the
// same processor; it enters once the holder has released it.
TEST(CriticalSection, NoYieldThreadOnOneProcessorWaitsForANormalHolder) {
    const pid_t child = zrtest::SpawnSelf("CriticalSectionChild.NoYieldThreadOnOneProcessor",
                                          {"ZR_CS_ONE_PROCESSOR_CHILD=1"});
    ASSERT_GT(child, 0);
    const int code = zrtest::WaitChild(child, 20000);
    if (code == 77) GTEST_SKIP() << "this process may not use SCHED_FIFO or set RLIMIT_RTTIME";
    EXPECT_EQ(code, 0) << "137 (SIGKILL) or 152 (SIGXCPU): the waiter spun past the real-time time limit";
}
