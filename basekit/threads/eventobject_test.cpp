// Events (waits, deletion under waiters, named events) and group sections.
#include "basekit/threads/eventobject.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/allocrefusal.h"
#include "testsupport/childprocess.h"
#include "testsupport/otheruser.h"
#include "basekit/system/tracewait.h"
#include "basekit/threads/waitableevent.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"

using namespace std::chrono_literals;

TEST(EventObject, AutoResetSignalPassesOneWait) {
    CEventObject event;
    EXPECT_EQ(event.WaitForEvent(0), 258);
    event.SetEvent();
    event.SetEvent();  // no count: still one pass
    EXPECT_EQ(event.WaitForEvent(0), 0);
    EXPECT_EQ(event.WaitForEvent(0), 258);
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitForEvent(0), 258);
    CEventObject initiallySet(1);
    EXPECT_EQ(initiallySet.WaitForEvent(0), 0);
    EXPECT_EQ(My_WaitForSingleObject(initiallySet.GetEventHandle(), 0), 258);
}

TEST(EventObject, WithoutEventEveryWaitFailsAtOnce) {
    CEventObject none(0, nullptr, 0);
    EXPECT_EQ(none.WaitForEvent(-1), -1);
    none.SetEvent();  // nothing happens
    none.CreateEventObject(1);
    EXPECT_EQ(none.WaitForEvent(0), 0);
}

TEST(EventObject, DeleteWakesEveryWaiterAndWaitsForThem) {
    for (int waiters : {1, 2, 3}) {
        CEventObject event;
        auto waiter = [&] { return event.WaitForEvent(-1); };
        std::vector<std::future<int>> waits;
        for (int i = 0; i < waiters; ++i) waits.push_back(std::async(std::launch::async, waiter));
        for (int i = 0; i < 2000 && event.GetWaitCount() < waiters; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(event.GetWaitCount(), waiters);
        event.DeleteObject(1);
        EXPECT_EQ(event.GetWaitCount(), 0) << waiters;  // every waiter has left when the delete returns
        for (auto& wait : waits) {
            ASSERT_EQ(wait.wait_for(5s), std::future_status::ready) << waiters;
            EXPECT_EQ(wait.get(), -1) << waiters;
        }
        EXPECT_EQ(event.WaitForEvent(0), -1);
    }
}

// Waiters that have been counted but not yet blocked must see the deletion:
// many short rounds where delete races the start of two waits. Two, because
// signalling the auto-reset event once per counted waiter passes with one
// waiter but not with two: both signals land before either waiter blocks, the
// event holds only one, and the second waiter sleeps on. The rounds run on
// detached threads over a heap event, so such a fault fails the test (bounded
// wait) instead of hanging it; a stuck round's event and threads are leaked.
TEST(EventObject, DeleteNeverMissesAWaiterAboutToBlock) {
    struct Round {
        CEventObject event;
        std::atomic<int> results[2] = {{1}, {1}};
        std::atomic<int> ended{0};
        std::atomic<bool> deleted{false};
    };
    for (int round = 0; round < 200; ++round) {
        auto* r = new Round;
        for (int i = 0; i < 2; ++i)
            std::thread([r, i] {
                r->results[i] = r->event.WaitForEvent(-1);
                r->ended.fetch_add(1);
            }).detach();
        while (r->event.GetWaitCount() < 2 && r->ended.load() == 0) std::this_thread::yield();
        std::thread([r] {
            r->event.DeleteObject(1);
            r->deleted = true;
        }).detach();
        ASSERT_TRUE(zrtest::WaitUntil([&] { return r->deleted.load() && r->ended.load() == 2; }, 5000, 1))
            << "round " << round << ": " << r->ended.load() << " of 2 waiters returned";
        EXPECT_EQ(r->results[0].load(), -1);
        EXPECT_EQ(r->results[1].load(), -1);
        delete r;
    }
}

TEST(EventObject, DeleteWithoutWaitingKeepsWaiterSafe) {
    CEventObject event;
    auto waiter = std::async(std::launch::async, [&] { return event.WaitForEvent(-1); });
    while (event.GetWaitCount() == 0) std::this_thread::yield();
    event.DeleteObject(0);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), -1);
}

// An event that cannot be made for want of memory lets the refusal out and
// leaves the object usable from every thread: it holds no event, and a
// later make, wait and delete work.
TEST(EventObject, AnEventWithoutMemoryLeavesTheObjectUsable) {
    CEventObject e(0, nullptr, 1);
    ASSERT_TRUE(BadAllocLeavesWhileAllocationsRefused([&] { e.CreateEventObject(0, nullptr); }));
    auto later = std::async(std::launch::async, [&] {
        const int none = e.WaitForEvent(0);
        e.CreateEventObject(1, nullptr);
        const int set = e.WaitForEvent(0);
        e.DeleteObject(1);
        return none == -1 && set == WAIT_OBJECT_0;
    });
    ASSERT_EQ(std::future_status::ready, later.wait_for(std::chrono::seconds(10))) << "the object's lock was kept";
    EXPECT_TRUE(later.get());
}

TEST(EventObject, CopyOwnsItsOwnEventAndAssignmentIsRefused) {
    CEventObject source(1);
    CEventObject copy(source);
    EXPECT_EQ(copy.WaitForEvent(0), 258);  // new, unsignalled
    EXPECT_EQ(source.WaitForEvent(0), 0);
    CEventObject other;
    EXPECT_THROW(other = source, CMy_Assert_Exception);
}

TEST(EventObject, NamedEventIsSharedAndItsNameVanishesWithItsHolders) {
    std::u16string name = Utf8ToUtf16("zr_test_event_" + std::to_string(::getpid()));
    EXPECT_EQ(CEventObject::BeGlobalEventExist(name.c_str()), 0);
    {
        CEventObject a(0, name.c_str());
        CEventObject b(0, name.c_str());
        EXPECT_EQ(CEventObject::BeGlobalEventExist(name.c_str()), 1);
        a.SetEvent();
        EXPECT_EQ(b.WaitForEvent(100), 0);
        EXPECT_EQ(a.WaitForEvent(0), 258);
        auto waiter = std::async(std::launch::async, [&] { return b.WaitForEvent(-1); });
        while (b.GetWaitCount() == 0) std::this_thread::yield();
        b.DeleteObject(1);
        ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), -1);
    }
    EXPECT_EQ(CEventObject::BeGlobalEventExist(name.c_str()), 0);
    // A holder that dies without closing frees the name too.
    pid_t child = ::fork();
    if (child == 0) {
        CEventObject held(0, name.c_str());
        ::_exit(CEventObject::BeGlobalEventExist(name.c_str()) == 1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(CEventObject::BeGlobalEventExist(name.c_str()), 0);
}

TEST(EventObject, NamedEventLeftSignalledByACrashStartsAnewInItsInitialState) {
    std::u16string name = Utf8ToUtf16("zr_test_stale_event_" + std::to_string(::getpid()));
    // A holder signals the event and dies without closing it.
    pid_t child = ::fork();
    if (child == 0) {
        CEventObject held(0, name.c_str());
        held.SetEvent();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    {
        CEventObject fresh(0, name.c_str());
        EXPECT_EQ(fresh.WaitForEvent(0), 258);  // not the dead holder's signal
        CEventObject second(1, name.c_str());     // a second holder shares the event as it is
        EXPECT_EQ(second.WaitForEvent(0), 258);
        fresh.SetEvent();
        EXPECT_EQ(second.WaitForEvent(0), 0);
    }
    EXPECT_EQ(CEventObject::BeGlobalEventExist(name.c_str()), 0);
}

TEST(EventGroup, OtherGroupWaitsUntilSectionEmpties) {
    CEventGruopObject section;
    ASSERT_EQ(section.EnterGroupEventSection(0, 0), 0);
    ASSERT_EQ(section.EnterGroupEventSection(0, 0), 0);
    EXPECT_EQ(section.GetMemberCount(), 2);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::async(std::launch::async, [&] { return section.EnterGroupEventSection(1, 100); }).get(), 258);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    auto c = std::async(std::launch::async, [&] { return section.EnterGroupEventSection(1, -1); });
    section.ExistGroupEventSection(0);
    EXPECT_EQ(c.wait_for(50ms), std::future_status::timeout);
    section.ExistGroupEventSection(0);
    ASSERT_EQ(c.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(c.get(), 0);
    EXPECT_EQ(section.GetCurGroup(), 1);
    EXPECT_THROW(section.ExistGroupEventSection(0), CMy_Assert_Exception);
    section.ExistGroupEventSection(1);
    EXPECT_THROW(section.ExistGroupEventSection(1), CMy_Assert_Exception);
}

// Two waiters of group 0 behind group 1: when group 1 leaves, both enter
// together (a wake-one release would leave the second waiting).
TEST(EventGroup, EverySameGroupWaiterEntersWhenSectionEmpties) {
    CEventGruopObject section;
    ASSERT_EQ(section.EnterGroupEventSection(1, 0), 0);
    std::atomic<int> inside{0};
    auto enter = [&] {
        int r = section.EnterGroupEventSection(0, 5000);
        if (r == 0) ++inside;
        return r;
    };
    auto a = std::async(std::launch::async, enter);
    auto b = std::async(std::launch::async, enter);
    std::this_thread::sleep_for(30ms);
    section.ExistGroupEventSection(1);
    ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    EXPECT_EQ(section.GetMemberCount(), 2);
}

// The in-process event with waiters asleep in the kernel (they have waited
// long past their short spin): one Set of an auto-reset event lets exactly one
// pass, a manual-reset Set all, Pulse all (leaving it unsignalled), Close all
// with WAIT_FAILED; a timed wait runs its whole time.
TEST(WaitableEvent, SleepingWaitersWakeAsTheEventSays) {
    enum Action { kSetAuto, kSetManual, kPulse, kClose };
    struct Case {
        Action action;
        int expected;
        int passPerAction;  // waiters that pass per action (3: all)
    } cases[] = {{kSetAuto, WAIT_OBJECT_0, 1}, {kSetManual, WAIT_OBJECT_0, 3}, {kPulse, WAIT_OBJECT_0, 3},
                 {kClose, WAIT_FAILED, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        auto* event = new CWaitableEvent(c.action == kSetManual, false);
        std::atomic<int> done{0}, wrong{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (event->Wait(INFINITE) != c.expected) ++wrong;
                ++done;
            });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(done, 0);
        for (int round = 1; done < 3; ++round) {
            ASSERT_LE(round, 3);
            if (c.action == kPulse) event->Pulse();
            else if (c.action == kClose) event->Close();
            else event->Set();
            const int want = std::min(3, round * c.passPerAction);
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (done < want && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            ASSERT_EQ(done, want);
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(done, want);  // no second waiter passes on one auto-reset Set
        }
        for (auto& t : waiters) t.join();
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(event->IsSet(), c.action == kSetManual);
        event->Release();
    }
    auto* event = new CWaitableEvent(false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event->Wait(30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        event->Set();
    });
    EXPECT_EQ(event->Wait(5000), WAIT_OBJECT_0);
    late.join();
    EXPECT_FALSE(event->IsSet());
    event->Release();
}

// A child made by fork() inherits the count of the parent's waiters but not
// their threads: its delete (an inherited object's destructor, an exit
// handler) must not wait for them, and its own waiters are still awaited.
TEST(EventObject, DeleteInAForkedChildDoesNotWaitForTheParentsWaiters) {
    CEventObject event(0);
    std::thread waiter([&] { EXPECT_EQ(event.WaitForEvent(-1), 0); });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return event.GetWaitCount() == 1; }, 20000));
    const pid_t child = ::fork();
    if (child == 0) {
        CEventObject own(0);
        std::atomic<int> left{0};
        std::thread ownWaiter([&] {
            own.WaitForEvent(-1);
            left = 1;
        });
        while (own.GetWaitCount() != 1) std::this_thread::yield();
        own.DeleteObject(1);  // waits for its own waiter, which sees the close
        ownWaiter.join();
        event.DeleteObject(1);
        ::_exit(left.load() == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 20000), 0);
    event.SetEvent();
    waiter.join();
}

// Named events are semaphores in the shared /dev/shm. Another user who makes
// an event's semaphore first (open to all, and already signalled) must not
// share it with a later first holder of the name, who cannot remove it: that
// user could signal the event and take its signals.
TEST(EventObject, AnotherUsersSemaphoreIsNotTakenForTheEvent) {
    ZR_SKIP_UNLESS_ROOT();
    const zrtest::SharedTmp shared;
    const std::string name = "test_planted_" + std::to_string(::getpid());
    const std::string sem = "/zr_evt_" + name;
    const zrtest::OtherUserProcess other(zrtest::kOtherUid, [&] {
        ::umask(0);
        return ::sem_open(sem.c_str(), O_CREAT | O_EXCL, 0666, 1u) != SEM_FAILED;
    });
    ASSERT_TRUE(other.Ready());
    // Run by a third user, who may not remove the other's semaphore.
    const int result = zrtest::RunAsUser(zrtest::kOtherUid - 1, [&] {
        CEventObject event(0, Utf8ToUtf16(name).c_str());
        if (event.GetEventHandle() == nullptr) return 2;
        return event.WaitForEvent(0) == 0 ? 1 : 0;
    });
    ::sem_unlink(sem.c_str());
    EXPECT_EQ(result, 2) << "0: an event of its own, 1: the other user's semaphore, 2: refused";
}
