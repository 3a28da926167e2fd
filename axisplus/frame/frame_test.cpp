// Tests of the export frame: call scopes and the engine's lifetime (with a
// stand-in engine), timing scopes (on a replaced clock), argument checks and
// their rules, forked bodies, and argument recording.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/frame/forkanticatch.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

namespace zrtest {
long FrameAllocationCount();  // frame_alloc_testhelper.cpp
}

namespace {

// NaN compares unequal to everything, itself included, so tests that use it as a result ask
// std::isnan instead of EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---- The stand-in engine ----

struct StandInEngine {
    // The destructor overwrites this word with 0, so a test that compares the whole word can tell
    // a live engine from one whose destructor has run.
    static constexpr unsigned kAlive = 0x5afe5afeu;
    // Atomic because the engine is built on whichever thread opens the first scope and deleted on
    // whichever thread stops it. A nonzero failNext makes one build fail.
    static std::atomic<int> constructed, destroyed, failNext;
    std::atomic<unsigned> alive{kAlive};  // cleared when deleted
    StandInEngine() {
        // The exchange reads and clears the request in one step, so exactly one build fails and
        // the retry succeeds. It throws ahead of the count, and no destructor runs for an object
        // whose constructor threw, so a failed build changes neither constructed nor destroyed.
        if (failNext.exchange(0)) throw std::runtime_error("stand-in engine refuses to start");
        ++constructed;
    }
    ~StandInEngine() {
        alive = 0;
        ++destroyed;
    }
};
std::atomic<int> StandInEngine::constructed{0}, StandInEngine::destroyed{0}, StandInEngine::failNext{0};

ZR_VovoziVuzodoverExtend_Client_Internal* CreateStandIn() {
    // The engine type is only declared here, so the pointer is an opaque handle: the tests cast it
    // back to StandInEngine before they touch it.
    return reinterpret_cast<ZR_VovoziVuzodoverExtend_Client_Internal*>(new StandInEngine);
}
// The cast has to come before the delete: ~StandInEngine runs, and the deletion is counted, only
// through the complete type.
void DeleteStandIn(ZR_VovoziVuzodoverExtend_Client_Internal* e) { delete reinterpret_cast<StandInEngine*>(e); }

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        ZR_Controler_Extend::Stop_Buffer_Sync();  // no engine left by an earlier test
        ZR_RegisterExtendEngine(&CreateStandIn, &DeleteStandIn);
        // Reset after the stop above, so that the deletion of a leftover engine isn't counted in
        // this test.
        StandInEngine::constructed = StandInEngine::destroyed = StandInEngine::failNext = 0;
    }
    void TearDown() override {
        ZR_Controler_Extend::Stop_Buffer_Sync();
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
        ZR_RegisterExtendEngine(nullptr, nullptr);
    }
};

// Polls until the condition holds or the time is up. Callers test the result, so a condition that
// never comes true shows as a failure and not as an endless wait.
bool WaitFor(const std::function<bool()>& cond, int ms = 10000) { return zrtest::WaitUntil(cond, ms, 1); }

TEST_F(Frame, StopBeforeAnyCallBuildsNothingAndConcurrentFirstCallsBuildOneEngine) {
    ZR_Controler_Extend::Stop_Buffer_Sync();
    EXPECT_EQ(StandInEngine::constructed.load(), 0);
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);

    // Lines up the eight threads so that their first scopes open close together. None has a slot
    // yet, so TryOpen fails on each and all go through OpenLocked: one builds the engine there and
    // the other seven must find it.
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            CLockImpUse scope(u"ZR_Controler_Extend::Test");
            // Checked inside the scope, since the pointer is guaranteed to be non-null only while
            // a scope is open.
            EXPECT_NE(g_pZRExtendEngine.load(), nullptr);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(StandInEngine::constructed.load(), 1);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

TEST_F(Frame, StopWaitsForAnOpenScopeAndTheNextScopeBuildsANewEngine) {
    std::atomic<int> inside{0}, release{0}, stopped{0};
    std::thread worker([&] {
        CLockImpUse scope(u"ZR_Controler_Extend::Blocking");
        inside = 1;
        while (!release.load()) usleep(200);
    });
    // Without this wait the stop could run before the worker's scope opens, find no engine and
    // return at once, and the check that it is still waiting would fail.
    ASSERT_TRUE(WaitFor([&] { return inside.load() == 1; }));
    std::thread stopper([&] {
        ZR_Controler_Extend::Stop_Buffer_Sync();
        stopped = 1;
    });
    // Leaves the stopper time for about twenty of its 1 ms steps. If that thread starts late the
    // check below still passes, so a slow machine can't cause a false failure.
    usleep(20000);
    EXPECT_EQ(stopped.load(), 0);  // still waiting for the open scope
    EXPECT_EQ(StandInEngine::destroyed.load(), 0);
    release = 1;
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return stopped.load() == 1; }));
    stopper.join();
    EXPECT_EQ(StandInEngine::destroyed.load(), 1);
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);
    {
        CLockImpUse scope(u"ZR_Controler_Extend::Next");
        // The worker's scope built the first engine and this scope the second, as the stop left
        // none.
        EXPECT_EQ(StandInEngine::constructed.load(), 2);
    }
}

// A thread's count is kept in two parts (its first scope opened without the
// lock, every other scope): opened in either order, the scopes of one
// thread count right at every step.
TEST_F(Frame, ScopesOpenedUnderTheLockAndWithoutItNestAndCountRight) {
    // A new thread has no slot, which forces its first scope through the lock and into the slot's
    // `open` part. The main thread may already own a slot from an earlier test.
    std::thread fresh([] {
        CLockImpUse outer(u"outer");  // the thread's first: under the lock
        {
            CLockImpUse inner(u"inner");  // without the lock
            // Here outer is counted in `open` and inner in `first`, 1 + 1. Inner's close takes one
            // from `open`, not from `first`, which leaves open 0 and first 1: the parts have
            // swapped scopes, but the sum is right.
            EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 2);
        }
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
        {
            CLockImpUse again(u"again");
            CLockImpUse third(u"third");
            // `first` is still 1 after the swap above, so again and third both go into `open`: 1 +
            // 2 = 3. Their closes bring `open` back to 0, and outer's close then clears `first`.
            EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 3);
        }
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
    });
    fresh.join();
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    ZR_Controler_Extend::Stop_Buffer_Sync();  // nothing left to wait for
    EXPECT_EQ(StandInEngine::destroyed.load(), 1);
}

// The short scope of the mirror getters: only as the thread's first scope,
// with an engine; Stop_Buffer_Sync waits for it like for any other.
TEST_F(Frame, TheShortScopeOpensOnlyFirstAndStopWaitsForIt) {
    // A plain pointer is enough, because only the worker thread reads or writes it.
    ZR_VovoziVuzodoverExtend_Client_Internal* engine = nullptr;
    std::atomic<int> inside{0}, release{0}, stopped{0};
    std::thread worker([&] {
        EXPECT_EQ(CLockImpUse::TryOpenFirst(engine), nullptr) << "no slot before the thread's first scope";
        { CLockImpUse first(u"first"); }
        {
            CLockImpUse open(u"open");
            EXPECT_EQ(CLockImpUse::TryOpenFirst(engine), nullptr) << "a scope is open";
            // The refused attempt returned on seeing `first` set, before it stored anything, so
            // only the ordinary scope is counted.
            EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
        }
        // The slot is no guard object: nothing closes this scope until CloseFirst is called with
        // it, on this same thread.
        zr_callscope_detail::CScopeSlot* slot = CLockImpUse::TryOpenFirst(engine);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(engine, g_pZRExtendEngine.load());
        {
            CLockImpUse nested(u"nested");
            // `first` belongs to the short scope, so nested is counted in `open`. Its close takes
            // from `open` and leaves `first` at 1, and the short scope stays open.
            EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 2);
        }
        inside = 1;
        while (!release.load()) usleep(200);
        CLockImpUse::CloseFirst(slot);
        // Without an engine nothing opens.
        ASSERT_TRUE(WaitFor([&] { return stopped.load() == 1; }));
        // The thread has a slot with `first` clear, so this attempt does store 1, then finds no
        // engine and stores 0 again. The count below shows that nothing is left behind.
        EXPECT_EQ(CLockImpUse::TryOpenFirst(engine), nullptr);
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    });
    ASSERT_TRUE(WaitFor([&] { return inside.load() == 1; }));
    // Read on the main thread, which has no scope open: the count covers every thread's slot, here
    // the worker's short scope.
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
    std::thread stopper([&] {
        ZR_Controler_Extend::Stop_Buffer_Sync();
        stopped = 1;
    });
    usleep(20000);
    EXPECT_EQ(stopped.load(), 0);  // still waiting for the short scope
    EXPECT_EQ(StandInEngine::destroyed.load(), 0);
    release = 1;
    stopper.join();
    worker.join();
    EXPECT_EQ(StandInEngine::destroyed.load(), 1);
}

// Covers three ways of leaving a scope: a nested close, a refused Release_Engine that leaves the
// open scope usable, and an exception from a failed check that passes through the scope.
TEST_F(Frame, NestedScopesAndAScopeLeftByAFailedCheckLeaveNoEntry) {
    {
        CLockImpUse outer(u"outer");
        {
            CLockImpUse inner(u"inner");
            EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 2);
        }
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
        // Release_Engine inside a scope would wait for ever: the report.
        EXPECT_THROW(Release_Engine(), CMy_Assert_Exception);
    }
    SetMessageBoxCapture(true);
    // Direction 0 is rejected, as the rule accepts -1 and 1. The exception destroys scope before
    // timing, in reverse order of construction, and the scope's close finds its own count, so it
    // raises no second report during the unwinding.
    EXPECT_THROW(
        {
            CCalInterfaceTime timing(u"ZR_Controler_Extend::SGO_INFINITE", g_fInterfaceTimeThreshold);
            CLockImpUse scope(u"ZR_Controler_Extend::SGO_INFINITE");
            CCheckUserVar::Check("ZR_Controler_Extend::SGO_INFINITE", "nInfinite_Dir", 0, ArgRuleDirection(), 1);
        },
        CMy_Assert_Exception);
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    ZR_Controler_Extend::Stop_Buffer_Sync();
    // One deletion in all: the engine built for outer outlived that scope and also served the
    // scope inside the failed check.
    EXPECT_EQ(StandInEngine::destroyed.load(), 1);
}

TEST_F(Frame, AScopeThatClosesWithoutEntryReportsAndNeverThrowsWhileUnwinding) {
    // The main thread's scope object, closed on another thread that has no entry.
    alignas(CLockImpUse) unsigned char storage[sizeof(CLockImpUse)];
    // CLockImpUse has no data members. A close works on the slot of the thread that runs it, not
    // on anything in the object, so closing this one on another thread leaves the main thread's
    // count alone.
    CLockImpUse* scope = new (storage) CLockImpUse(u"main");
    std::thread other([&] {
        // This thread never opened a scope, so its slot pointer is null and the close goes
        // straight to CloseWithoutEntry.
        EXPECT_THROW(scope->~CLockImpUse(), CMy_Assert_Exception);
        // While an exception unwinds, the report is stored and traced, not thrown.
        struct Closer {
            CLockImpUse* s;
            ~Closer() noexcept(false) { s->~CLockImpUse(); }
        };
        // The close above has already stored a report. Without clearing it the check after the
        // catch would pass even if the second close stored nothing.
        CVCDumpMessage::m_cErrorMsg.Empty();
        try {
            // c is alive when the throw comes, so its destructor runs during the unwinding. An
            // exception leaving it there would end the program through std::terminate, so reaching
            // the catch shows that none did.
            Closer c{scope};
            throw std::runtime_error("unwinding");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(CVCDumpMessage::m_cErrorMsg.IsEmpty());
    });
    other.join();
    // Neither close on the other thread took anything from the main thread's entry.
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
    scope->~CLockImpUse();  // the main thread's own entry
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

TEST_F(Frame, AFailingEngineConstructionLeavesTheLockFreeAndTheNextScopeRetries) {
    StandInEngine::failNext = 1;
    // When a constructor throws, the destructor never runs, so nothing would undo a count made
    // before the failure. The zero count below depends on the constructor leaving none.
    EXPECT_THROW(CLockImpUse(u"ZR_Controler_Extend::Fails"), std::runtime_error);
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    std::atomic<int> opened{0};
    // Retried on another thread so that a lock still held by the main thread would block it,
    // whatever kind of lock it is.
    std::thread other([&] {
        CLockImpUse scope(u"ZR_Controler_Extend::Works");
        opened = 1;
    });
    other.join();
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(StandInEngine::constructed.load(), 1);
}

// Scopes open and close on six threads (nested on one) while Stop_Buffer_Sync
// runs again and again: no scope ever sees its engine deleted, every scope
// finds an engine, and the last stop deletes every engine built.
TEST_F(Frame, ScopesOpeningWhileStopRunsNeverSeeTheirEngineDeleted) {
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, started{0};
    // Meaningful only while the calling thread has a scope open: that is what keeps the engine
    // from being deleted between reading the pointer and reading its word.
    auto alive = [] {
        auto* e = reinterpret_cast<StandInEngine*>(g_pZRExtendEngine.load());
        return e && e->alive.load() == StandInEngine::kAlive;
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&, i] {
            for (unsigned n = 0; !done.load(); ++n) {
                CLockImpUse scope(u"ZR_Controler_Extend::Test");
                if (!alive()) ++bad;
                // Counted with the scope open on each thread's first turn. Once all six are in,
                // each thread has its slot, so later opens can race the stops on the counts and
                // the gate instead of all going through the lock.
                if (n == 0) ++started;
                if (i == 0) {
                    // Opens while outer may already have a stop waiting for it. The nested scope
                    // must still get in, since the outer one can't close until it has.
                    CLockImpUse inner(u"ZR_Controler_Extend::Inner");
                    if (!alive()) ++bad;
                }
                // Gives up the processor on every sixteenth turn (n = 0, 16, 32) with the scope
                // still open, so that a stop is likelier to run at that moment. The check after it
                // would then see a deleted engine.
                if ((n & 15) == 0) std::this_thread::yield();
                if (!alive()) ++bad;
            }
        });
    // Kept in a variable and asserted only after the joins: an ASSERT here would return with
    // joinable threads, and destroying those calls std::terminate.
    const bool allStarted = WaitFor([&] { return started.load() == 6; });
    for (int stops = 0; allStarted && stops < 300; ++stops) ZR_Controler_Extend::Stop_Buffer_Sync();
    done = true;
    for (auto& t : callers) t.join();
    ASSERT_TRUE(allStarted);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    ZR_Controler_Extend::Stop_Buffer_Sync();
    EXPECT_GE(StandInEngine::constructed.load(), 1);
    // How many engines get built depends on how opens and stops interleave, so the test compares
    // the two counters and expects no fixed number.
    EXPECT_EQ(StandInEngine::destroyed.load(), StandInEngine::constructed.load());
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);
}

TEST(FrameNoEngine, AScopeWithoutARegisteredEngineNamesIt) {
    ZR_Controler_Extend::Stop_Buffer_Sync();
    ZR_RegisterExtendEngine(nullptr, nullptr);
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(CLockImpUse(u"x"), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"ZR_VovoziVuzodoverExtend_Client_Internal"), std::u16string::npos);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

// ---- Timing ----

double g_fNowMs = 0;
double FakeNow() { return g_fNowMs; }
// SYSTEMTIME puts the weekday third, before the day: 5 is the weekday and 18 the day. The last
// field, 42, is milliseconds and prints as 042.
void FakeLocal(SYSTEMTIME* t) { *t = SYSTEMTIME{2026, 12, 5, 18, 9, 5, 7, 42}; }

// Puts the timing code on the fake clock while it lives. Declare it before any CCalInterfaceTime:
// locals are destroyed in reverse order, so the timers' own last Tock then still reads the fake
// clock.
struct TimingCapture {
    TimingCapture() {
        CCalInterfaceTime::SetClockForTest(&FakeNow, &FakeLocal);
        g_fNowMs = 1000;
        SetDebugOutputEnabled(true);
    }
    ~TimingCapture() { CCalInterfaceTime::SetClockForTest(nullptr, nullptr); }
};

TEST(Timing, ThresholdStepsAndExactLines) {
    TimingCapture clock;
    struct Case {
        std::vector<std::pair<double, const char16_t*>> tocks;  // time after start, step
        double endAt;
        std::vector<int> wrote;  // per tock, then the end
        std::u16string last;     // the line of the end
    } cases[] = {
        {{}, 50.0, {0}, u""},
        {{}, 50.001, {1}, u"20261218-090507-042 Time ( T ) = 50.001000(+50.001000) ms\n"},
        {{}, 63.5, {1}, u"20261218-090507-042 Time ( T ) = 63.500000(+63.500000) ms\n"},
        {{{30, u"s1"}}, 70.0, {0, 1}, u"20261218-090507-042 Time ( T ) = 70.000000(+40.000000) ms\n"},
        {{{60, u"s1"}, {61, u"s2"}}, 62.0, {1, 1, 1}, u"20261218-090507-042 Time ( T ) = 62.000000(+1.000000) ms\n"},
    };
    // The threshold is strict and applies to the time since the start: 50.0 writes nothing, 50.001
    // does. With steps at 60 and 61 the second writes although only 1 ms passed. The bracketed
    // figure counts from the previous step even if that one wrote nothing: 30 then 70 gives +40.
    for (const Case& c : cases) {
        std::vector<int> wrote;
        // Set back before t is constructed, because the timer takes its start time from the clock
        // at that point.
        g_fNowMs = 1000;
        testing::internal::CaptureStderr();
        {
            CCalInterfaceTime t(u"T", 50);
            for (auto& [at, step] : c.tocks) {
                g_fNowMs = 1000 + at;
                wrote.push_back(t.Tock(step));
            }
            g_fNowMs = 1000 + c.endAt;
            wrote.push_back(t.Tock(nullptr));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(wrote, c.wrote) << c.endAt;
        if (c.last.empty()) {
            // At exactly 50.0 the destructor's Tock must stay silent too, so the whole capture is
            // free of timing lines.
            EXPECT_EQ(err.find("Time ("), std::string::npos) << err;
        } else {
            // The end's line (the destructor's own Tock follows it).
            EXPECT_NE(err.find(Utf16ToUtf8(c.last)), std::string::npos) << err;
        }
    }
    // A step's line names the step.
    g_fNowMs = 1000;
    CCalInterfaceTime slow(u"ZR_Controler_Extend::X", 1000);
    // 1200 is over this timer's threshold of 1000, and no step came before, so the total and the
    // step time are equal in the line.
    g_fNowMs = 1000 + 1200;
    testing::internal::CaptureStderr();
    EXPECT_EQ(slow.Tock(u"load"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("20261218-090507-042 Time ( ZR_Controler_Extend::X + load ) = 1200.000000(+1200.000000) ms"),
              std::string::npos)
        << err;
}

TEST(Timing, TheExactLineOfAnEnd) {
    TimingCapture clock;
    testing::internal::CaptureStderr();
    {
        CCalInterfaceTime t(u"ZR_Controler_Extend::Stop_Buffer_Sync", 50);
        // Moves the clock while t is still alive. No Tock is called here, so the line can only
        // come from the destructor.
        g_fNowMs = 1000 + 63.5;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("20261218-090507-042 Time ( ZR_Controler_Extend::Stop_Buffer_Sync ) = 63.500000(+63.500000) ms"),
              std::string::npos)
        << err;
}

TEST(Timing, BelowTheThresholdNothingIsAllocated) {
    CCalInterfaceTime warm(u"warm", 50);  // the clock's first use
    // The counter is per thread, so allocations made meanwhile by other threads, such as pool
    // workers of other tests, don't disturb the difference.
    const long before = zrtest::FrameAllocationCount();
    for (int i = 0; i < 100; ++i) {
        CCalInterfaceTime t(u"ZR_Controler_Extend::Fast", g_fInterfaceTimeThreshold);
        t.Tock(u"step");
    }
    EXPECT_EQ(zrtest::FrameAllocationCount() - before, 0);
    int* volatile probe = new int(1);  // the counter does count (volatile: not elided)
    delete probe;
    // Shows that the replaced operator new is really in use. Without this, the zero above would
    // also come out with a counter that never moves.
    EXPECT_EQ(zrtest::FrameAllocationCount() - before, 1);
}

TEST(Timing, UnusedOperations) {
    CCalInterfaceTime t(u"x", 50);
    EXPECT_THROW(t.OnProcessQueueTask(0, nullptr), CMy_Assert_Exception);
    t.OnIdle();
    EXPECT_THROW(t.OnSetMode(1), std::logic_error);
}

// ---- Checks ----

using zrtest::BoxCapture;

// Builds the expected text separately from BuildMessage, so a change of wording there fails the
// test. The index comes with its brackets, as in "[1][2]", and is empty for the scalar and pointer
// forms.
std::u16string Msg(bool pointer, const std::u16string& fn, const std::u16string& param, const std::u16string& index,
                   const std::u16string& value) {
    return std::u16string(pointer ? u"输入参数异常\n\n" : u"输入参数异常\n") + fn + u"->" + param + index + u"=" + value +
           u"\n\n错误函数   " + fn + u"\n\n错误参数   " + param + u"\n\n输入异常值 " + value;
}

TEST(Checks, MessagesOfEveryForm) {
    BoxCapture boxes;
    int calls = 0;
    // Counts the predicate's calls, to show that empty input is accepted without testing a single
    // element.
    auto counting = [&](double v) {
        ++calls;
        return ArgRuleFinite()(v);
    };
    CMyArray<double> empty;
    CMyMatx emptyM;
    emptyM.CreateMatrix(0, 4);
    EXPECT_EQ(CCheckUserVar::Check("f", "p", static_cast<const double*>(nullptr), 0, counting, 0), 1);
    EXPECT_EQ(CCheckUserVar::Check("f", "p", empty, counting, 0), 1);
    EXPECT_EQ(CCheckUserVar::Check("f", "p", emptyM, counting, 0), 1);
    EXPECT_EQ(calls, 0);

    // Flag 0 from here on: each rejection shows its box and returns 0 instead of throwing, so one
    // test can go through all the forms.
    EXPECT_EQ(CCheckUserVar::Check("ZR_Controler_Extend::SGO_INFINITE", "nInfinite_Dir", 0, ArgRuleDirection(), 0), 0);
    EXPECT_EQ(CCheckUserVar::Check("fn", "fDelay_ms", -0.25, ArgRuleNonNegative(), 0), 0);
    int* none = nullptr;
    EXPECT_EQ(CCheckUserVar::Check("ZR_Controler_Extend::Axis_BatchGet_Cur_Pos", "pgnAxisID", none, ArgRulePresent(), 0),
              0);
    // The check stops at the first bad element: the NaN at position 1 is reported, the infinity at
    // 3 never reached. One call gives one box.
    const double raw[4] = {1, kNaN, 2, kInf};
    EXPECT_EQ(CCheckUserVar::Check("fn", "pfTargetVector", raw, 4, ArgRuleFinite(), 0), 0);
    CMyArray<double> arr;
    for (double v : {1e21, 0.0, 3.0, 1e-310}) arr.Add(v);
    EXPECT_EQ(CCheckUserVar::Check("fn", "gfAxisPos", arr, ArgRuleFinite(), 0), 0);
    CMyArray<int> ints;
    for (int v : {0, 1, 7}) ints.Add(v);
    // A named variable because the rule keeps a reference to the count. With 2 weights the indices
    // 0 and 1 pass, and 7 is rejected at position 2.
    const int n = 2;
    EXPECT_EQ(CCheckUserVar::Check("fn", "gnWeightIndex", ints, ArgRuleWeightIndex{n}, 0), 0);
    CMyMatx m;
    m.CreateMatrix(2, 3);
    m.SetAll(1);
    // The last of the six elements the check visits (row 1, column 2), so all the others have to
    // pass first. The value is 1.2345678925e21, beyond what the finite rule accepts.
    m(1, 2) = 123456789.25e13;
    EXPECT_EQ(CCheckUserVar::Check("fn", "cSrc1", m, ArgRuleFinite(), 0), 0);
    m.SetAll(1);
    m(1, 0) = 1e21;  // column 0 is named like any other
    EXPECT_EQ(CCheckUserVar::Check("fn", "cSrc2", m, ArgRuleFinite(), 0), 0);

    const std::vector<std::u16string> want = {
        Msg(false, u"ZR_Controler_Extend::SGO_INFINITE", u"nInfinite_Dir", u"", u"0"),
        Msg(false, u"fn", u"fDelay_ms", u"", u"-0.25"),
        Msg(true, u"ZR_Controler_Extend::Axis_BatchGet_Cur_Pos", u"pgnAxisID", u"", u"0"),
        Msg(false, u"fn", u"pfTargetVector", u"[1]", u"NaN"),
        Msg(false, u"fn", u"gfAxisPos", u"[0]", u"1e21"),
        Msg(false, u"fn", u"gnWeightIndex", u"[2]", u"7"),
        Msg(false, u"fn", u"cSrc1", u"[1][2]", u"1.2345678925e21"),
        Msg(false, u"fn", u"cSrc2", u"[1][0]", u"1e21"),
    };
    const std::vector<std::u16string> got = boxes.Texts();
    // Also guards the loop below, which indexes got by want's positions.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i << ": " << Utf16ToUtf8(got[i]);
}

TEST(Checks, TheRulesAtTheirBoundaries) {
    struct {
        double v;
        bool ok;
    } finite[] = {{0, true},        {-0.0, true},     {1e20, true},    {-1e20, true},  {1e-300, true},
                  {DBL_MIN, false}, {-DBL_MIN, false}, {1e-310, false}, {1e21, false},  {kNaN, false},
                  {kInf, false},    {-kInf, false},   {DBL_MIN * 1.5, true}};
    // Zero passes, but other magnitudes up to and including DBL_MIN fail. At the top, 1e20 passes
    // and 1e21 fails; the table doesn't fix where between them the limit lies.
    for (auto& c : finite) EXPECT_EQ(ArgRuleFinite()(c.v), c.ok) << c.v;
    struct {
        int v;
        bool dir, i03, i01, ch, count, nonneg, unit;
    } ints[] = {
        {-1, true, false, false, false, false, false, false}, {0, false, true, true, false, false, true, true},
        {1, true, true, true, false, true, true, true},       {2, false, true, false, false, true, true, false},
        {3, false, true, false, false, true, true, false},    {4, false, false, false, false, true, true, false},
        {19, false, false, false, false, true, true, false},  {20, false, false, false, true, true, true, false},
        {23, false, false, false, true, true, true, false},   {24, false, false, false, false, true, true, false},
    };
    // Each row runs one value through all seven rules. Zero separates the similar ones: it passes
    // as non-negative, unit and index, but fails as count and direction. 19 and 24 enclose the
    // channel range from both sides.
    for (auto& c : ints) {
        EXPECT_EQ(ArgRuleDirection()(c.v), c.dir) << c.v;
        EXPECT_EQ(ArgRuleIndex0To3()(c.v), c.i03) << c.v;
        EXPECT_EQ(ArgRuleIndex0To1()(c.v), c.i01) << c.v;
        EXPECT_EQ(ArgRuleChannel20To23()(c.v), c.ch) << c.v;
        EXPECT_EQ(ArgRuleCount()(c.v), c.count) << c.v;
        EXPECT_EQ(ArgRuleNonNegative()(c.v), c.nonneg) << c.v;
        EXPECT_EQ(ArgRuleUnit()(c.v), c.unit) << c.v;
    }
    EXPECT_TRUE(ArgRuleNonNegative()(0.0));
    // Even a tiny negative value is rejected, so the rule allows no rounding tolerance.
    EXPECT_FALSE(ArgRuleNonNegative()(-1e-300));
    EXPECT_FALSE(ArgRuleNonNegative()(kNaN));
    EXPECT_TRUE(ArgRulePositive()(1e-300));
    EXPECT_FALSE(ArgRulePositive()(0.0));
    EXPECT_FALSE(ArgRulePositive()(kNaN));
    int count = 3;
    ArgRuleWeightIndex w{count};
    EXPECT_TRUE(w(2));
    EXPECT_FALSE(w(3));
    EXPECT_FALSE(w(-1));
    count = 4;  // captured by reference
    EXPECT_TRUE(w(3));
    int x = 0;
    EXPECT_TRUE(ArgRulePresent()(&x));
    EXPECT_FALSE(ArgRulePresent()(static_cast<const int64_t*>(nullptr)));
}

TEST(Checks, FlagOneRaisesTheReportAfterTheBoxFlagZeroReturnsZero) {
    BoxCapture boxes;
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(CCheckUserVar::Check("ZR_Controler_Extend::Encoder_Init", "nChannel", 19, ArgRuleChannel20To23(), 1),
                 CMy_Assert_Exception);
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    // Searches for the box text inside the report, since the report may hold more around it.
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(texts[0]), std::u16string::npos);
    EXPECT_NO_THROW(EXPECT_EQ(CCheckUserVar::Check("f", "n", 19, ArgRuleChannel20To23(), 0), 0));
    // Only the value 1 raises the report; a different nonzero flag behaves like 0.
    EXPECT_NO_THROW(EXPECT_EQ(CCheckUserVar::Check("f", "n", 19, ArgRuleChannel20To23(), 2), 0));
    EXPECT_EQ(CCheckUserVar::Check("f", "n", 21, ArgRuleChannel20To23(), 1), 1);
}

TEST(Checks, RejectionsShowOneBoxAtATimeAndAFailingBoxFreesTheGate) {
    std::mutex m;
    std::condition_variable cv;
    int open = 0, maxOpen = 0, shown = 0;
    bool release = false;
    // Keeps each box open until the test releases it. Waiting on cv gives up the mutex, so a
    // second box could enter and raise maxOpen to 2; if the mutex stayed held, it would keep the
    // boxes apart by itself and hide a broken gate.
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        std::unique_lock<std::mutex> lock(m);
        ++open;
        ++shown;
        if (open > maxOpen) maxOpen = open;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        --open;
        return IDOK;
    });
    std::thread a([] { CCheckUserVar::Check("f", "a", -1, ArgRuleCount(), 0); });
    std::thread b([] { CCheckUserVar::Check("f", "b", -2, ArgRuleCount(), 0); });
    {
        std::unique_lock<std::mutex> lock(m);
        // Either thread may get there first; the test needs only that exactly one box is showing.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return shown == 1; }));
    }
    usleep(20000);
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_EQ(shown, 1);  // the second waits at the gate
        release = true;
        cv.notify_all();
    }
    a.join();
    b.join();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(maxOpen, 1);

    SetMessageBoxPresenter([](const MessageBoxRecord&) -> int { throw std::runtime_error("no display"); });
    // The flag is 1, yet the presenter's own exception comes out and not the report, because the
    // box is shown before the report is raised.
    EXPECT_THROW(CCheckUserVar::Check("f", "c", -1, ArgRuleCount(), 1), std::runtime_error);
    SetMessageBoxPresenter(nullptr);
    BoxCapture boxes;
    std::thread later([] { CCheckUserVar::Check("f", "d", -1, ArgRuleCount(), 0); });
    later.join();  // would wait for ever on a gate left taken
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// ---- Forked bodies ----

size_t CurrentStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    // A glibc extension that reads the attributes of the running thread, its real stack size among
    // them. It fills attr with resources of its own, hence the destroy below.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

// A forked "export": the body writes the result and an output array.
int ForkedSum(const double* in, int n, double* out, int* bodyTid, size_t* stack) {
    int result = 0;
    auto body = [&] {
        *bodyTid = static_cast<int>(gettid());
        *stack = CurrentStackSize();
        for (int i = 0; i < n; ++i) out[i] = 2 * in[i];
        result = n + 40;
    };
    // The body writes to result and the caller's arrays by reference, so this call must not return
    // before the body has ended. Otherwise result would be read too early and the body would write
    // into a dead frame.
    Fork_Anti_Catch(body);
    return result;
}

// A named type of its own, because the pool's size is asked for by body type: the two tasks and
// the later one share it with no other test. It holds pointers, so copies of the probe still work
// on the same counters.
struct PoolProbe {
    std::atomic<int>* entered;
    std::atomic<int>* release;
    void operator()() const {
        ++*entered;
        while (!release->load()) usleep(200);
    }
};

TEST(Fork, TheBodyRunsOnAnotherThreadWithTheStackAndItsResultsArrive) {
    const double in[3] = {1, 2, 3};
    double out[3] = {0, 0, 0};
    int tid = 0;
    size_t stack = 0;
    EXPECT_EQ(ForkedSum(in, 3, out, &tid, &stack), 43);
    EXPECT_EQ(out[2], 6.0);
    EXPECT_NE(tid, static_cast<int>(gettid()));
    EXPECT_GE(stack, 300000u);
}

TEST(Fork, ConcurrentCallsGrowThePoolToTwoAndALaterCallReusesOne) {
    std::atomic<int> entered{0}, release{0};
    PoolProbe probe{&entered, &release};
    std::thread a([&] { Fork_Anti_Catch(probe); });
    std::thread b([&] { Fork_Anti_Catch(probe); });
    // Both bodies are now inside at the same time, so neither could have waited for the other's
    // worker: the pool must have grown to two.
    ASSERT_TRUE(WaitFor([&] { return entered.load() == 2; }));
    release = 1;
    a.join();
    b.join();
    EXPECT_EQ(ForkAntiCatchPoolSize<PoolProbe>(), 2);
    // release is still 1, so this body returns at once. The pool staying at 2 shows that an idle
    // worker took it.
    Fork_Anti_Catch(probe);
    EXPECT_EQ(entered.load(), 3);
    EXPECT_EQ(ForkAntiCatchPoolSize<PoolProbe>(), 2);
}

TEST(Fork, AFailedCheckInTheBodyStaysOnTheWorkerAndTheCallerGetsItsFailureValue) {
    BoxCapture boxes;
    std::atomic<int> boxTid{0};
    // Notes which thread shows the box, to prove below that the check ran and was rejected on the
    // worker.
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        boxTid = static_cast<int>(gettid());
        return IDOK;
    });
    CVCDumpMessage::m_cErrorMsg.Empty();
    // Preset with the value the caller is to see on failure. The body leaves by the exception
    // before its assignment, so the NaN survives.
    double result = kNaN;
    bool caught = false;
    try {
        double value = 0;
        auto body = [&] {
            CCheckUserVar::Check("ZR_Controler_Extend::Curve_Coord2Axis::operator ()", "pfTargetVector", value,
                                 ArgRuleCount(), 1);
            result = 1;  // not reached
        };
        Fork_Anti_Catch(body);
    } catch (...) {
        // Recorded in a flag instead of left to escape, so that the presenter, which refers to a
        // local of this test, is always taken down.
        caught = true;
    }
    SetMessageBoxPresenter(nullptr);
    EXPECT_FALSE(caught);
    EXPECT_TRUE(std::isnan(result));
    EXPECT_NE(boxTid.load(), 0);
    EXPECT_NE(boxTid.load(), static_cast<int>(gettid()));
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"pfTargetVector"), std::u16string::npos);
}

TEST_F(Frame, AScopeInAForkedBodyRecordsTheWorker) {
    int bodyTid = 0;
    auto body = [&] {
        CLockImpUse scope(u"ZR_Controler_Extend::Curve_Get_Limit::operator ()");
        bodyTid = static_cast<int>(gettid());
        // Read on the worker while the caller waits without a scope, so the 1 is the worker's own
        // entry.
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
    };
    Fork_Anti_Catch(body);
    EXPECT_NE(bodyTid, static_cast<int>(gettid()));
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

// ---- Recording ----

TEST(Recording, TheHostRecordsNothingAndOtherProgramsAppendOneRecord) {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/zr_record_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::u16string path = Utf8ToUtf16(std::string(dir) + "/store.dat");
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(path.c_str());
    CMyArray<double> values;
    values.Add(1.5);
    int n = 7;
    // In a gtest body this text contains the generated class name, which includes the test's name;
    // the search further down relies on that.
    const std::u16string sig = Utf8ToUtf16(__PRETTY_FUNCTION__);

    CThreadManage_OOE::Parfor_SetProgramNameForTest(u"Vireo_x64");
    // The call returns 1 although it records nothing, so the result can't tell the two cases
    // apart; the cell count below does.
    EXPECT_EQ(CAutoSaveVar2File::RecordCallArgs(u"fn", sig.c_str(), values, n), 1);
    EXPECT_EQ(CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(), 0);
    CThreadManage_OOE::Parfor_SetProgramNameForTest(nullptr);

    EXPECT_EQ(CAutoSaveVar2File::RecordArgs(u"fn", sig.c_str(), values, n), 1);
    ASSERT_EQ(CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(), 1);
    EXPECT_EQ(std::u16string(CAutoSaveVar2File::m_cImp.m_arrCell[0].strFuncSig.GetBuffer()), sig);
    EXPECT_NE(sig.find(u"TheHostRecordsNothing"), std::u16string::npos);
    // Recording must leave the caller's arguments as they were, since the export goes on to use
    // them.
    EXPECT_EQ(values.GetSize(), 1);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(n, 7);
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(u"");
    // The store and the lock file its saves take beside it.
    std::error_code ec;
    // The overload with an error code doesn't throw on a file system error, so a failed cleanup
    // can't fail the test.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
