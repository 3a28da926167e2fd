// Fibers and their scheduler thread: sleeping against the tick, switching,
// slot reuse, pause and resume, misuse, and a failed check inside a fiber.
#include "basekit/threads/basebindfiber.h"

#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"
#include "platform/win/threadprio.h"
#include "testsupport/childprocess.h"

namespace {

std::atomic<__int64> g_clock{0};
__int64 ManualClock(void*) { return g_clock.load(); }

class ScriptFiber : public CBaseBindFiber {
public:
    explicit ScriptFiber(std::function<void(ScriptFiber&)> body = nullptr) : m_body(std::move(body)) {}
    ~ScriptFiber() { ReleaseSubClass_CBaseBindFiber(); }
    std::atomic<int> inits{0}, loops{0}, finishes{0}, preEnds{0};

protected:
    void User_InitRun_Fiber() override { ++inits; }
    void User_WhileLoop_Fiber() override {
        ++loops;
        if (m_body)
            m_body(*this);
        else
            FiberMy_Sleep(1);
    }
    void User_FinishRun_Fiber() override { ++finishes; }
    void User_PreEndThread_Fiber() override { ++preEnds; }

private:
    std::function<void(ScriptFiber&)> m_body;
};

// One fiber thread per test. With the stepped clock a ticker thread advances
// it by 1 ms per real millisecond until a fiber takes the clock over.
class FiberTest : public ::testing::Test {
protected:
    void Start(bool steppedClock) {
        g_clock = 0;
        m_index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"FiberTest", steppedClock ? &ManualClock : nullptr,
                                                           nullptr);
        m_thread = CBaseBindFiber::GetFiberBindThread(m_index);
        if (steppedClock) {
            m_ticker = std::thread([this] {
                while (m_autoTick) {
                    ++g_clock;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
    }
    void SetUp() override { Start(false); }
    void TearDown() override {
        m_autoTick = false;
        if (m_ticker.joinable()) m_ticker.join();
        CBaseBindFiber::DeleteFiberBindThread(m_index);
    }
    __int64 Tick() { return m_thread->GetCurTimeMs(); }

    int m_index = -1;
    CFiberBindThread* m_thread = nullptr;
    std::atomic<bool> m_autoTick{true};
    std::thread m_ticker;
};

}  // namespace

// The busy fiber advances the clock by 1 per pass, so the tick advances by 1
// per pass; the sleeper must run in exactly the first pass whose tick reached
// its sleep tick + 10.
TEST_F(FiberTest, SleeperRunsInTheFirstPassWhoseTickReachedItsWakeTime) {
    TearDown();
    m_autoTick = true;
    Start(true);
    std::vector<__int64> sleeperTicks;
    std::vector<__int64> busyTicks;
    ScriptFiber sleeper([&](ScriptFiber& self) {
        sleeperTicks.push_back(Tick());
        self.FiberMy_Sleep(10);
    });
    ScriptFiber busy([&](ScriptFiber& self) {
        if (m_autoTick) {
            // Take the clock over; a tick of the ticker in flight lands first.
            m_autoTick = false;
            Sleep(5);
            sleeperTicks.clear();
        }
        busyTicks.push_back(Tick());
        ++g_clock;
        self.FiberMy_Sleep(0);
    });
    ASSERT_EQ(sleeper.BeginFiber(m_index, 0, 64 * 1024, nullptr, -1), 1);
    ASSERT_EQ(busy.BeginFiber(m_index, 0, 64 * 1024, nullptr, -1), 1);
    ASSERT_TRUE(WaitUntil([&] { return sleeper.loops >= 8; }));
    CBaseBindFiber::PauseFiberBindThread(m_index);
    std::vector<__int64> s = sleeperTicks, b = busyTicks;
    CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
    sleeper.EndFiber(1, 1);
    busy.EndFiber(1, 1);
    // The first entries after the take-over may still carry a ticker step.
    ASSERT_GE(s.size(), 4u);
    for (size_t k = 2; k < s.size(); ++k) EXPECT_EQ(s[k], s[k - 1] + 10) << "run " << k;
    // The busy fiber ran in every pass between, one tick apart.
    ASSERT_GE(b.size(), 30u);
    for (size_t k = 2; k < b.size(); ++k) EXPECT_EQ(b[k], b[k - 1] + 1);
    EXPECT_EQ(sleeper.inits, 1);
    EXPECT_EQ(sleeper.finishes, 1);
    EXPECT_EQ(sleeper.preEnds, 1);
    EXPECT_EQ(sleeper.beFiberInfactRun(), 0);
}

TEST_F(FiberTest, SwitchTargetsReportSleepingAndEmptySlots) {
    std::atomic<int> go{0}, done{0};
    int sleepingNoAssert = -1, emptyNoAssert = -1, switched = -1;
    bool sleepingReported = false, emptyReported = false;
    std::atomic<int> targetRuns{0};
    ScriptFiber gone;  // its slot is empty once it has ended
    ScriptFiber sleeper([](ScriptFiber& self) { self.FiberMy_Sleep(400); });
    ScriptFiber target([&](ScriptFiber& self) {
        ++targetRuns;
        self.FiberMy_Sleep(0);
    });
    ScriptFiber prober([&](ScriptFiber& self) {
        if (!go || done) return self.FiberMy_Sleep(1);
        const int goneSlot = gone.GetCurRunningFiberIndex();
        const int sleeperSlot = sleeper.GetCurRunningFiberIndex();
        sleepingNoAssert = self.SwitchToTargetFiber(sleeperSlot, 1);
        emptyNoAssert = self.SwitchToTargetFiber(goneSlot, 1);
        try {
            self.SwitchToTargetFiber(sleeperSlot, 0);
        } catch (const CMy_Assert_Exception&) {
            sleepingReported = true;
        }
        try {
            self.SwitchToTargetFiber(goneSlot, 0);
        } catch (const CMy_Assert_Exception&) {
            emptyReported = true;
        }
        int before = targetRuns;
        switched = self.SwitchToTargetFiber(target.GetCurRunningFiberIndex(), 0);
        if (switched == 0 && targetRuns == before) switched = 99;  // returned without the target running
        done = 1;
    });
    for (ScriptFiber* f : {&gone, &sleeper, &target, &prober}) ASSERT_EQ(f->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    ASSERT_TRUE(WaitUntil([&] { return sleeper.loops > 0 && gone.loops > 0; }));
    gone.EndFiber(1, 1);
    go = 1;
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 1; }));
    EXPECT_EQ(sleepingNoAssert, 1);
    EXPECT_EQ(emptyNoAssert, 2);
    EXPECT_TRUE(sleepingReported);
    EXPECT_TRUE(emptyReported);
    EXPECT_EQ(switched, 0);
}

TEST_F(FiberTest, FreedSlotsAreReusedMostRecentFirst) {
    ScriptFiber f0, f1, f2, f3;
    for (ScriptFiber* f : {&f0, &f1, &f2, &f3}) ASSERT_EQ(f->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    EXPECT_EQ(f3.GetCurRunningFiberIndex(), 3);
    EXPECT_EQ(f1.BeginFiber(m_index, 0, 0, nullptr, -1), 0);  // still live: refused
    EXPECT_THROW(f1.BeginFiber(m_index, 1, 0, nullptr, -1), CMy_Assert_Exception);
    f1.EndFiber(1, 1);
    f3.EndFiber(1, 1);
    EXPECT_THROW(f3.EndFiber(1, 1), CMy_Assert_Exception);
    EXPECT_EQ(f3.EndFiber(0, 1), 0);
    ScriptFiber a, b;
    ASSERT_EQ(a.BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    ASSERT_EQ(b.BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    EXPECT_EQ(a.GetCurRunningFiberIndex(), 3);
    EXPECT_EQ(b.GetCurRunningFiberIndex(), 1);
    // A requested slot must be the next new one when none is free.
    ScriptFiber c;
    ASSERT_EQ(c.BeginFiber(m_index, 0, 0, nullptr, 4), 1);
    EXPECT_EQ(c.GetCurRunningFiberIndex(), 4);
    ScriptFiber d;
    EXPECT_THROW(d.BeginFiber(m_index, 0, 0, nullptr, 7), CMy_Assert_Exception);
    EXPECT_EQ(d.beFiberInfactRun(), 0);  // refused before anything was placed
    EXPECT_EQ(m_thread->GetFiberTableSize(), 5);
    ASSERT_EQ(d.BeginFiber(m_index, 0, 0, nullptr, 5), 1);
}

TEST_F(FiberTest, ResumeRunsTheChosenSlotFirstAndUserDataIsTheFibers) {
    std::vector<int> order;
    std::atomic<bool> recording{false};
    std::vector<void*> seenData(3, nullptr);
    int data[3] = {10, 11, 12};
    std::vector<std::unique_ptr<ScriptFiber>> fibers;
    for (int k = 0; k < 3; ++k) {
        fibers.push_back(std::make_unique<ScriptFiber>([&, k](ScriptFiber& self) {
            seenData[k] = CBaseBindFiber::GetUserFiberData();
            if (recording) order.push_back(k);
            self.FiberMy_Sleep(0);
        }));
        ASSERT_EQ(fibers.back()->BeginFiber(m_index, 0, 0, &data[k], -1), 1);
    }
    ASSERT_TRUE(WaitUntil([&] { return fibers[2]->loops > 0; }));
    CBaseBindFiber::PauseFiberBindThread(m_index);
    EXPECT_EQ(m_thread->IsPaused(), 1);
    recording = true;
    const int loopsAtPause = fibers[0]->loops;
    CBaseBindFiber::ResumeFiberBindThread(m_index, 2);
    ASSERT_TRUE(WaitUntil([&] { return fibers[0]->loops > loopsAtPause + 5; }));
    CBaseBindFiber::PauseFiberBindThread(m_index);
    std::vector<int> seen = order;
    CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
    fibers.clear();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(seenData[k], &data[k]);
    EXPECT_EQ(CBaseBindFiber::GetUserFiberData(), nullptr);
}

TEST(FiberThreads, DeletedEntriesAreReusedAndStillCount) {
    const int a = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
    const int b = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
    EXPECT_EQ(CBaseBindFiber::BeFiberBindThreadExist(b + 1), 0);
    EXPECT_EQ(CBaseBindFiber::BeFiberBindThreadExist(-1), 0);
    EXPECT_GT(CBaseBindFiber::GetFiberBindThreadID(b), 0);
    CBaseBindFiber::DeleteFiberBindThread(a);
    EXPECT_EQ(CBaseBindFiber::BeFiberBindThreadExist(a), 1);
    EXPECT_THROW(CBaseBindFiber::GetFiberBindThreadID(a), CMy_Assert_Exception);
    EXPECT_EQ(CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr), a);
    ScriptFiber never;
    EXPECT_EQ(never.GetFiberBindThreadID(), 0);
    EXPECT_EQ(never.EndFiber(0, 1), 0);
    EXPECT_THROW(never.beFiberClose(), CMy_Assert_Exception);
    EXPECT_THROW(never.BeginFiber(9, 0, 0, nullptr, -1), CMy_Assert_Exception);
}

// Memory mapped later where an ended fiber's stack lay is plain memory to the
// address sanitizer: nothing of the fiber's frames is left in its view (a
// shared-memory ring mapped there had its copies reported as stack
// underflows). The pages from a local of the fiber's body up to the end of
// the old stack, where the frames that never return lay, are mapped again
// and written.
TEST(FiberThreads, MemoryMappedWhereAnEndedFibersStackLayIsPlainMemory) {
    const int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
    std::atomic<uintptr_t> local{0};
    ScriptFiber fiber([&](ScriptFiber& self) {
        volatile char mark = 0;
        local = reinterpret_cast<uintptr_t>(&mark);
        self.FiberMy_Sleep(1);
    });
    ASSERT_EQ(fiber.BeginFiber(index, 0, 64 * 1024, nullptr, -1), 1);
    ASSERT_TRUE(WaitUntil([&] { return local.load() != 0; }));
    fiber.EndFiber(1, 1);
    CBaseBindFiber::DeleteFiberBindThread(index);  // joined: every stack of it is released

    // Upwards page by page until a page is taken by another mapping (the
    // neighbour above the old stack) or well past the body's frames.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    char* const first = reinterpret_cast<char*>(local.load() & ~(page - 1));
    size_t mapped = 0;
    for (int k = 0; k < 16; ++k) {
        char* want = first + mapped;
        void* got = mmap(want, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got == MAP_FAILED) break;
        if (got != want) {  // a kernel that took the address as a hint only
            munmap(got, page);
            break;
        }
        mapped += page;
    }
    ASSERT_GT(mapped, 0u) << "the page of the fiber's local was taken again at once";
#if defined(__SANITIZE_ADDRESS__)
    const void* poisoned = __asan_region_is_poisoned(first, mapped);
    ASSERT_EQ(poisoned, nullptr) << "taken for a stack frame at byte "
                                 << (static_cast<const char*>(poisoned) - first) << " of " << mapped;
#endif
    std::memset(first, 0x5A, mapped);  // a checked write, as the ring's copies were
    EXPECT_EQ(first[mapped - 1], 0x5A);
    munmap(first, mapped);
}

namespace {
// A frame far larger than a page, of which only the lowest byte is written:
// code without stack probes moves the stack pointer down by the whole frame
// at once, so the write lands that far below the caller. The frame's address
// is handed to an empty asm statement: a compiler may otherwise see that only
// one byte is used and put that byte just below the caller (clang does).
__attribute__((noinline)) int WriteFarBelow(std::size_t bytes) {
    volatile char* frame = static_cast<volatile char*>(__builtin_alloca(bytes));
    asm volatile("" : : "r"(frame) : "memory");
    frame[0] = 1;
    return frame[0];
}
}  // namespace

// A fiber whose frame runs past the end of its stack by more than a page
// ends the process with a crash; it never writes into the memory below the
// stack, where the stack of the fiber made next lies.
TEST(FiberThreads, AFrameBeyondTheStackEndIsACrashNotAWriteIntoTheNextStack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps large frames on a stack of its own";
#endif
    auto [status, dump] = RunCrashingChild([] {
        const int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
        static std::atomic<int> survived{0};
        static ScriptFiber overrun([](ScriptFiber& self) {
            if (WriteFarBelow(64 * 1024 + 16 * 1024) == 1) ++survived;
            self.FiberMy_Sleep(1000);
        });
        static ScriptFiber next([](ScriptFiber& self) { self.FiberMy_Sleep(1); });
        overrun.BeginFiber(index, 0, 64 * 1024, nullptr, -1);
        next.BeginFiber(index, 0, 64 * 1024, nullptr, -1);
        WaitUntil([] { return survived.load() > 0; }, 2000);
        ::_exit(survived.load() > 0 ? 0 : 3);
    });
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status << ": the write went through";
}

// A fiber that runs its stack out ends in the crash report and dump of the
// fault: the handler runs on the thread's alternate signal stack, as the
// fiber's own stack has no room left for it.
TEST(FiberThreads, AFiberThatRunsItsStackOutIsACrashWithReport) {
    auto [status, dump] = RunCrashingChild([] {
        const int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
        static ScriptFiber deep([](ScriptFiber&) { RecurseWithoutEnd(0); });
        deep.BeginFiber(index, 0, 64 * 1024, nullptr, -1);
        Sleep(10000);
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(dump.find("SIGSEGV"), std::string::npos) << "no dump of the fault: " << dump;
}

// A failed check inside a fiber body ends in the crash report and dump; it
// never unwinds across the switch.
TEST(FiberThreads, FailedCheckInsideAFiberIsACrashWithReport) {
    auto [status, dump] = RunCrashingChild([] {
        int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
        static ScriptFiber failing([](ScriptFiber&) { MY_ASSERT(false, "check-in-fiber"); });
        failing.BeginFiber(index, 0, 0, nullptr, -1);
        Sleep(10000);
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_NE(dump.find("uncaught CMy_Assert_Exception"), std::string::npos) << dump;
    EXPECT_NE(dump.find("check-in-fiber"), std::string::npos);
}

// Ending a fiber thread while one of its fibers is live is the program's
// misuse: the scheduler's report ends the process.
TEST(FiberThreads, EndingAThreadWithALiveFiberIsACrashWithReport) {
    auto [status, dump] = RunCrashingChild([] {
        int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
        static ScriptFiber live;
        live.BeginFiber(index, 0, 0, nullptr, -1);
        WaitUntil([] { return live.loops > 0; });
        CBaseBindFiber::DeleteFiberBindThread(index);
        Sleep(10000);
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(dump.find("调用 DeleteFiberBindThread 删除纤尘绑定的线程时，发现还有纤尘正在运行"), std::string::npos) << dump;
}

// A next-fiber choice is cancelled when the choosing fiber then sleeps:
// after the chooser (slot 1) the pass goes on with slot 2, not with the
// chosen slot 0 out of turn.
TEST_F(FiberTest, SleepCancelsANextFiberChoice) {
    std::atomic<int> phase{0};
    std::vector<char> order;  // written on the fiber thread; read while paused
    auto logger = [&](char name) {
        return [&, name](ScriptFiber& self) {
            if (phase >= 1) order.push_back(name);
            self.FiberMy_Sleep(0);
        };
    };
    ScriptFiber first(logger('O'));
    ScriptFiber chooser([&](ScriptFiber& self) {
        if (phase == 1) {
            phase = 2;
            order.push_back('C');
            EXPECT_EQ(self.SetNextSwitchFiberAfterFIberExit(first.GetCurRunningFiberIndex(), 0), 0);
            self.FiberMy_Sleep(50);
            return;
        }
        self.FiberMy_Sleep(0);
    });
    ScriptFiber third(logger('T'));
    for (ScriptFiber* f : {&first, &chooser, &third}) ASSERT_EQ(f->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    ASSERT_TRUE(WaitUntil([&] { return third.loops > 0; }));
    CBaseBindFiber::PauseFiberBindThread(m_index);
    phase = 1;
    CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
    ASSERT_TRUE(WaitUntil([&] { return phase == 2; }));
    const int loops = third.loops;
    ASSERT_TRUE(WaitUntil([&] { return third.loops > loops + 3; }));
    CBaseBindFiber::PauseFiberBindThread(m_index);
    std::string seen(order.begin(), order.end());
    CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
    size_t at = seen.find('C');
    ASSERT_NE(at, std::string::npos) << seen;
    ASSERT_GT(seen.size(), at + 1) << seen;
    EXPECT_EQ(seen[at + 1], 'T') << seen;
}

// A chain of switches runs each chosen fiber at once; the pass then goes on
// with the slot that was next when the chain began (a chosen fiber that is
// that very slot counts as its visit), and a chain leaving the last slot
// starts the next pass with the chosen fiber.
TEST_F(FiberTest, SwitchChainsKeepThePassOrder) {
    std::atomic<int> phase{0}, logged{0};
    char order[20];  // written on the fiber thread; read once logged is full
    std::vector<std::unique_ptr<ScriptFiber>> fibers;
    // {phase seen, slot to switch to}: fiber k acts once when the phase matches.
    // (static: the fibers read it until the fixture ends them)
    static constexpr int script[4][2] = {{3, 2}, {1, 3}, {-1, -1}, {2, 0}};
    for (int k = 0; k < 4; ++k) {
        fibers.push_back(std::make_unique<ScriptFiber>([&, k](ScriptFiber& self) {
            const bool log = phase >= 2 || (phase == 1 && k == 1);  // the record starts at slot 1's switch
            if (log && logged < 20) {
                order[logged.load()] = static_cast<char>('0' + k);
                ++logged;  // after the entry: the test reads what the count covers
            }
            if (phase == script[k][0]) {
                ++phase;
                EXPECT_EQ(self.SwitchToTargetFiber(script[k][1], 0), 0);
                return;
            }
            if (k == 3 && phase == 4) {  // from the last slot, across the end of the pass
                phase = 5;
                EXPECT_EQ(self.SwitchToTargetFiber(1, 0), 0);
                return;
            }
            self.FiberMy_Sleep(0);
        }));
        ASSERT_EQ(fibers.back()->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    }
    ASSERT_TRUE(WaitUntil([&] { return fibers[3]->loops > 0; }));
    CBaseBindFiber::PauseFiberBindThread(m_index);
    phase = 1;
    CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
    ASSERT_TRUE(WaitUntil([&] { return logged == 20; }));
    EXPECT_EQ(std::string(order, 20), "13023" "1" "0123" "0123" "0123" "01");
}

// Two fibers that only ever switch to each other still let a pause park the
// scheduler between two fibers, and nothing runs until the resume.
TEST_F(FiberTest, PauseParksFibersThatOnlySwitchToEachOther) {
    std::atomic<int> other[2] = {{-1}, {-1}};
    std::vector<std::unique_ptr<ScriptFiber>> fibers;
    for (int k = 0; k < 2; ++k) {
        fibers.push_back(std::make_unique<ScriptFiber>([&, k](ScriptFiber& self) {
            // The partner's slot empties when it ends first.
            if (other[k] < 0 || self.SwitchToTargetFiber(other[k], 1) != 0) self.FiberMy_Sleep(0);
        }));
        ASSERT_EQ(fibers.back()->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    }
    other[0] = fibers[1]->GetCurRunningFiberIndex();
    other[1] = fibers[0]->GetCurRunningFiberIndex();
    ASSERT_TRUE(WaitUntil([&] { return fibers[0]->loops > 1000 && fibers[1]->loops > 1000; }));
    for (int round = 0; round < 3; ++round) {
        CBaseBindFiber::PauseFiberBindThread(m_index);
        EXPECT_EQ(m_thread->IsPaused(), 1);
        const int a = fibers[0]->loops, b = fibers[1]->loops;
        Sleep(20);
        EXPECT_EQ(fibers[0]->loops, a);
        EXPECT_EQ(fibers[1]->loops, b);
        CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
        ASSERT_TRUE(WaitUntil([&] { return fibers[0]->loops > a + 100 && fibers[1]->loops > b + 100; }));
    }
    fibers.clear();  // each ends while the other may be mid-switch
}

// Busy fibers hand the turn on among themselves without the scheduler's loop
// and without the table lock; what other threads change (a fiber added, a
// wake of a long sleeper) still reaches them at their next turn. The turn
// calls belong to the fiber thread.
TEST_F(FiberTest, OtherThreadsChangesReachBusyFibers) {
    std::atomic<int> other[2] = {{-1}, {-1}};
    std::vector<std::unique_ptr<ScriptFiber>> fibers;
    for (int k = 0; k < 2; ++k) {
        fibers.push_back(std::make_unique<ScriptFiber>([&, k](ScriptFiber& self) {
            // Every other turn a switch to the partner, else the pass goes on.
            if (other[k] < 0 || (self.loops & 1) || self.SwitchToTargetFiber(other[k], 1) != 0)
                self.FiberMy_Sleep(0);
        }));
        ASSERT_EQ(fibers.back()->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    }
    ScriptFiber sleeper([](ScriptFiber& self) { self.FiberMy_Sleep(1000000); });
    ASSERT_EQ(sleeper.BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    ASSERT_TRUE(WaitUntil([&] { return sleeper.loops == 1; }));
    other[0] = fibers[1]->GetCurRunningFiberIndex();
    other[1] = fibers[0]->GetCurRunningFiberIndex();
    ASSERT_TRUE(WaitUntil([&] { return fibers[0]->loops > 1000 && fibers[1]->loops > 1000; }));

    ScriptFiber late;
    ASSERT_EQ(late.BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    EXPECT_TRUE(WaitUntil([&] { return late.loops > 0; }));
    m_thread->WakeFiber(sleeper.GetCurRunningFiberIndex());
    EXPECT_TRUE(WaitUntil([&] { return sleeper.loops == 2; }));
    Sleep(20);
    EXPECT_EQ(sleeper.loops, 2);  // woken once: back to its long sleep

    EXPECT_THROW(m_thread->SwitchTargetFiber(other[0], 1), CMy_Assert_Exception);
    EXPECT_THROW(m_thread->My_SleepFiber(0, other[0]), CMy_Assert_Exception);
    EXPECT_THROW(m_thread->SetNextSwitchFiberAfterFIberExist(other[0], 1), CMy_Assert_Exception);
    sleeper.EndFiber(1, 0);  // it ends once woken again
    m_thread->WakeFiber(sleeper.GetCurRunningFiberIndex());
    fibers.clear();
}

// Two fibers that only switch to each other end a pass on every round trip
// and never sleep: the tick still follows the real clock, for other threads
// (which read it without the lock) and for the fibers themselves.
TEST_F(FiberTest, TickFollowsTheClockWhileFibersOnlySwitchToEachOther) {
    std::atomic<int> other[2] = {{-1}, {-1}};
    std::atomic<bool> readOnFiber{false};
    std::atomic<__int64> seenOnFiber{-1};
    std::vector<std::unique_ptr<ScriptFiber>> fibers;
    for (int k = 0; k < 2; ++k) {
        fibers.push_back(std::make_unique<ScriptFiber>([&, k](ScriptFiber& self) {
            if (k == 0 && readOnFiber) seenOnFiber = m_thread->GetCurTimeMs();
            if (other[k] < 0 || self.SwitchToTargetFiber(other[k], 1) != 0) self.FiberMy_Sleep(0);
        }));
        ASSERT_EQ(fibers.back()->BeginFiber(m_index, 0, 0, nullptr, -1), 1);
    }
    other[0] = fibers[1]->GetCurRunningFiberIndex();
    other[1] = fibers[0]->GetCurRunningFiberIndex();
    ASSERT_TRUE(WaitUntil([&] { return fibers[0]->loops > 1000 && fibers[1]->loops > 1000; }));
    const __int64 start = Tick();
    EXPECT_TRUE(WaitUntil([&] { return Tick() >= start + 20; }));
    readOnFiber = true;
    ASSERT_TRUE(WaitUntil([&] { return seenOnFiber >= 0; }));
    const __int64 startOnFiber = seenOnFiber;
    EXPECT_TRUE(WaitUntil([&] { return seenOnFiber >= startOnFiber + 20; }));
    fibers.clear();
}

// The scheduler never returns to the thread's run protocol: a priority set
// from another thread still reaches it, as the logical priority the fibers
// read and, where the process may use it, as SCHED_FIFO on the thread.
TEST_F(FiberTest, PriorityChangesReachTheSchedulerThread) {
    std::atomic<int> logical{-100};
    ScriptFiber reader([&](ScriptFiber& self) {
        logical = GetCurrentThreadPriority();
        self.FiberMy_Sleep(1);
    });
    ASSERT_EQ(reader.BeginFiber(m_index, 0, 64 * 1024, nullptr, -1), 1);
    ASSERT_TRUE(WaitUntil([&] { return logical == THREAD_PRIORITY_NORMAL; }));
    const int tid = CBaseBindFiber::GetFiberBindThreadID(m_index);
    const bool realTime = ProbeRealTimeScheduling() != 0;

    CBaseBindFiber::SetFiberBindThreadPriority(m_index, THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_TRUE(WaitUntil([&] { return logical == THREAD_PRIORITY_TIME_CRITICAL; }));
    if (realTime) {
        EXPECT_TRUE(WaitUntil([&] { return sched_getscheduler(tid) == SCHED_FIFO; }));
        sched_param param{};
        ASSERT_EQ(sched_getparam(tid, &param), 0);
        EXPECT_EQ(param.sched_priority, RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL));
    }
    // A paused scheduler takes the change too.
    CBaseBindFiber::PauseFiberBindThread(m_index);
    CBaseBindFiber::SetFiberBindThreadPriority(m_index, THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(WaitUntil([&] { return sched_getscheduler(tid) == SCHED_OTHER; }));
    CBaseBindFiber::ResumeFiberBindThread(m_index, -1);
    EXPECT_TRUE(WaitUntil([&] { return logical == THREAD_PRIORITY_NORMAL; }));
    reader.EndFiber(1, 1);
    if (!realTime) GTEST_SKIP() << "this process may not use SCHED_FIFO (no CAP_SYS_NICE, RLIMIT_RTPRIO 0): "
                                   "the logical priority was checked, the kernel policy not";
}

// A slot freed by one object's fiber and taken by another's belongs to the
// new one: the old object neither sees a fiber there nor ends it (a server
// rebuilt on the same fiber thread releases its predecessor afterwards).
TEST_F(FiberTest, AnEndedFibersObjectLeavesItsReusedSlotAlone) {
    ScriptFiber first;
    ASSERT_EQ(first.BeginFiber(m_index, 0, 64 * 1024, nullptr, -1), 1);
    const int slot = first.GetCurRunningFiberIndex();
    ASSERT_TRUE(WaitUntil([&] { return first.loops > 0; }));
    first.EndFiber(1, 1);
    ScriptFiber second;
    ASSERT_EQ(second.BeginFiber(m_index, 0, 64 * 1024, nullptr, slot), 1);
    ASSERT_EQ(second.GetCurRunningFiberIndex(), slot);
    EXPECT_EQ(first.beFiberInfactRun(), 0);
    EXPECT_EQ(first.EndFiber(0, 1), 0);
    const int loops = second.loops;
    EXPECT_TRUE(WaitUntil([&] { return second.loops > loops; }));
    EXPECT_EQ(second.beFiberInfactRun(), 1);
    second.EndFiber(1, 1);
}

// A fiber made by a thread that has ended since runs and ends cleanly. Making
// a fiber runs the first part of its entry on the new stack, on the making
// thread; under the address sanitizer's check of stack use after return the
// entry's frame was taken from that thread's fake stack, gone with the
// thread, and the fiber's end wrote its result there. The check is chosen at
// start, so a child of this program runs it.
TEST(FiberThreadsChild, AFiberMadeByAnEndedThreadEnds) {
    if (!std::getenv("ZR_TEST_FIBER_MAKER_ENDS")) GTEST_SKIP() << "runs only as a child of the two-process test";
    const int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
    ScriptFiber fiber;
    std::thread maker([&] { EXPECT_EQ(fiber.BeginFiber(index, 0, 64 * 1024, nullptr, -1), 1); });
    maker.join();
    ASSERT_TRUE(WaitUntil([&] { return fiber.loops > 0; }));
    fiber.EndFiber(1, 1);
    EXPECT_EQ(fiber.finishes, 1);
    CBaseBindFiber::DeleteFiberBindThread(index);
}

TEST(FiberThreads, AFiberMadeByAnEndedThreadEndsUnderTheUseAfterReturnCheck) {
    const char* options = std::getenv("ASAN_OPTIONS");
    const pid_t child = zrtest::SpawnSelf(
        "FiberThreadsChild.AFiberMadeByAnEndedThreadEnds",
        {"ZR_TEST_FIBER_MAKER_ENDS=1",
         std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_stack_use_after_return=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}
