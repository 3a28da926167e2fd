// The multi-timer task on a clock the test steps.
#include "basekit/system/mutitimer.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"

namespace {

std::atomic<double> g_now{0};
double SteppedClock(void*) { return g_now.load(); }

class RecordingTimers final : public CMutiTimerTask {
public:
    RecordingTimers() { SetClockSource(&SteppedClock, nullptr); }
    ~RecordingTimers() { ReleaseSubClass_CMutiTimerTask(); }

    std::vector<std::pair<int, double>> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // Steps the clock and waits (bounded) until the worker made `expected` calls.
    bool StepTo(double now, size_t expected) {
        g_now = now;
        for (int i = 0; i < 5000; ++i) {
            if (Calls().size() >= expected) break;
            Sleep(1);
        }
        Sleep(5);  // a few more scans: no further calls may come
        return Calls().size() == expected;
    }

protected:
    void OnMutiTimer(int timer, double now) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.emplace_back(timer, now);
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, double>> m_calls;
};

}  // namespace

TEST(MultiTimer, LateScanCatchesUpWithOneNow) {
    g_now = 0;
    RecordingTimers timers;
    Sleep(5);
    EXPECT_TRUE(timers.Calls().empty());  // nothing set: no calls
    timers.SetMutiTimer(5, 10);
    ASSERT_TRUE(timers.StepTo(35, 3));
    for (auto& call : timers.Calls()) EXPECT_EQ(call, std::make_pair(5, 35.0));
    ASSERT_TRUE(timers.StepTo(39.5, 3));
    ASSERT_TRUE(timers.StepTo(40, 4));
}

TEST(MultiTimer, TimersRunInTheOrderSetAndAKilledNumberCanBeSetAgain) {
    g_now = 0;
    RecordingTimers timers;
    timers.SetMutiTimer(3, 10);
    timers.SetMutiTimer(1, 10);
    timers.SetMutiTimer(7, 10);
    ASSERT_TRUE(timers.StepTo(10, 3));
    auto calls = timers.Calls();
    EXPECT_EQ(calls[0].first, 3);
    EXPECT_EQ(calls[1].first, 1);
    EXPECT_EQ(calls[2].first, 7);
    timers.Clear();
    timers.KillTimer(1);
    ASSERT_TRUE(timers.StepTo(20, 2));
    calls = timers.Calls();
    EXPECT_EQ(calls[0].first, 3);
    EXPECT_EQ(calls[1].first, 7);
    timers.Clear();
    timers.SetMutiTimer(1, 5);  // set again after the kill, now last in the order
    ASSERT_TRUE(timers.StepTo(25, 1));
    EXPECT_EQ(timers.Calls()[0], std::make_pair(1, 25.0));
    timers.Clear();
    ASSERT_TRUE(timers.StepTo(30, 3));
    calls = timers.Calls();
    EXPECT_EQ(calls[0].first, 3);
    EXPECT_EQ(calls[1].first, 7);
    EXPECT_EQ(calls[2].first, 1);
}

TEST(MultiTimer, MisuseIsRefusedAndChangesNothing) {
    g_now = 0;
    RecordingTimers timers;
    EXPECT_THROW(timers.SetMutiTimer(32, 10), CMy_Assert_Exception);
    EXPECT_THROW(timers.SetMutiTimer(-1, 10), CMy_Assert_Exception);
    EXPECT_THROW(timers.SetMutiTimer(2, 0), CMy_Assert_Exception);  // would divide by zero
    EXPECT_THROW(timers.SetMutiTimer(2, -5), CMy_Assert_Exception);
    timers.SetMutiTimer(4, 10);
    EXPECT_THROW(timers.SetMutiTimer(4, 10), CMy_Assert_Exception);
    EXPECT_THROW(timers.KillTimer(6), CMy_Assert_Exception);
    timers.KillTimer(4);
    EXPECT_THROW(timers.KillTimer(4), CMy_Assert_Exception);
    timers.SetMutiTimer(2, 10);  // the lock is free after every refusal
    ASSERT_TRUE(timers.StepTo(10, 1));
    EXPECT_EQ(timers.Calls()[0].first, 2);
}

// A number one past the table is refused also while the table's first timer
// runs (a count of periods stands in the memory just past the table).
TEST(MultiTimer, NumbersOutsideTheTableAreRefusedWhileATimerRuns) {
    g_now = 1000;
    RecordingTimers timers;
    timers.SetMutiTimer(0, 10);
    for (int outside : {32, 33, -1}) {
        EXPECT_THROW(timers.KillTimer(outside), CMy_Assert_Exception) << outside;
        EXPECT_THROW(timers.SetMutiTimer(outside, 10), CMy_Assert_Exception) << outside;
    }
    ASSERT_TRUE(timers.StepTo(1010, 1));  // timer 0 runs on as it was
    timers.KillTimer(0);
    EXPECT_THROW(timers.KillTimer(0), CMy_Assert_Exception);
}

namespace {

// A class between the timer task and the final class whose constructor takes
// a while: the worker, started by the timer task's constructor, must not call
// a slot before the final class is constructed (it would run the middle
// class's override, and race with the constructor's write of the dispatch table).
class SlowMiddle : public CMutiTimerTask {
public:
    SlowMiddle() { Sleep(30); }

protected:
    void OnMutiTimer(int, double) override {}
};

class FinalProbe final : public SlowMiddle {
public:
    ~FinalProbe() { ReleaseSubClass_CMutiTimerTask(); }
    std::atomic<int> m_nInitRuns{0};

protected:
    void User_InitRun(void*) override { ++m_nInitRuns; }
};

}  // namespace

TEST(MultiTimer, WorkerWaitsForTheFirstTimerBeforeAnySlot) {
    FinalProbe probe;
    int id = 0;
    EXPECT_EQ(probe.GetCurrentRunThreadID(id), 1);  // the thread exists from construction on
    Sleep(20);
    EXPECT_EQ(probe.m_nInitRuns.load(), 0);  // parked: no slot before a timer is set
    probe.SetMutiTimer(0, 1000);
    for (int i = 0; i < 5000 && probe.m_nInitRuns.load() == 0; ++i) Sleep(1);
    EXPECT_EQ(probe.m_nInitRuns.load(), 1);  // the final class's slot, once
}

TEST(MultiTimer, ReleaseWithoutATimerEndsTheParkedWorker) {
    FinalProbe probe;
    EXPECT_EQ(probe.beThreadInfactRun(), 1);
    probe.ReleaseSubClass_CMutiTimerTask();  // wakes the parked worker and waits for its end
    EXPECT_EQ(probe.beThreadInfactRun(), 0);
}
