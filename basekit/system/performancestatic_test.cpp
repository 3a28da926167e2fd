#include "basekit/system/performancestatic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/allocrefusal.h"

namespace {

// A clock that advances 10 ticks at every read, so every figure is exact.
__int64 g_clock = 0;
__int64 StepClock() { return g_clock += 10; }

class PerfStatic : public ::testing::Test {
protected:
    void SetUp() override {
        g_clock = 0;
        stat.SetTickSource(StepClock);
    }
    __int64 Count(const WCHAR* name) {
        __int64 count = -1, ticks = -1;
        stat.GetSectionFigures(name, count, ticks);
        return count;
    }
    __int64 Ticks(const WCHAR* name) {
        __int64 count = -1, ticks = -1;
        stat.GetSectionFigures(name, count, ticks);
        return ticks;
    }
    CPerformanceStatic stat;
};

}  // namespace

TEST_F(PerfStatic, OffUntilStartedAndAfterStop) {
    stat.BeginCheckPoint(u"a");
    stat.EndCheckPoint(u"never");  // off: not even a check
    EXPECT_EQ(g_clock, 0);
    EXPECT_EQ(stat.GetStaticMessage(), CString(u""));
    stat.StartPerformanceStatic();
    stat.BeginCheckPoint(u"a");
    stat.EndCheckPoint(u"a");
    stat.StopPerformanceStatic();
    const __int64 clock = g_clock;
    stat.BeginCheckPoint(u"a");
    EXPECT_EQ(g_clock, clock);
    stat.ResumePerformanceStatic();
    stat.BeginCheckPoint(u"a");
    stat.EndCheckPoint(u"a");
    EXPECT_EQ(Count(u"a"), 2);  // resume keeps counting on the old records
}

TEST_F(PerfStatic, RunsAreCountedAndSummed) {
    stat.StartPerformanceStatic();
    for (int i = 0; i < 3; ++i) {
        stat.BeginCheckPoint(u"parse");  // reads t0, t1, t2: the run starts at t1
        stat.EndCheckPoint(u"parse");    // reads t0 (the run ends), then one more
    }
    EXPECT_EQ(Count(u"parse"), 3);
    EXPECT_EQ(Ticks(u"parse"), 3 * 20);
}

TEST_F(PerfStatic, OuterSectionExcludesTheInnerCallsOverhead) {
    stat.StartPerformanceStatic();
    const int n = 100;
    stat.BeginCheckPoint(u"outer");
    for (int i = 0; i < n; ++i) {
        stat.BeginCheckPoint(u"inner");  // 3 reads, 2 charged as overhead
        stat.EndCheckPoint(u"inner");    // 2 reads, 1 charged
    }
    stat.EndCheckPoint(u"outer");
    // Outer elapsed: 5 reads per inner pair + 2; the inner calls charged 3
    // steps each. What stays is the inner runs' own time (2 steps each) and
    // the outer's own step.
    EXPECT_EQ(Ticks(u"outer"), (5 * n + 2) * 10 - 3 * n * 10);
    EXPECT_EQ(Ticks(u"inner"), n * 20);
    EXPECT_EQ(Count(u"outer"), 1);
}

TEST_F(PerfStatic, MisuseRaisesTheReportAndKeepsTheFigures) {
    stat.StartPerformanceStatic();
    stat.BeginCheckPoint(u"x");
    EXPECT_THROW(stat.BeginCheckPoint(u"x"), CMy_Assert_Exception);
    stat.EndCheckPoint(u"x");
    EXPECT_EQ(Count(u"x"), 1);
    EXPECT_EQ(Ticks(u"x"), 30);  // the run still began at the first begin (one more clock read inside)
    EXPECT_THROW(stat.EndCheckPoint(u"unknown"), CMy_Assert_Exception);
    stat.BeginCheckPoint(u"y");  // the lock was given back
    stat.EndCheckPoint(u"y");
}

TEST_F(PerfStatic, SummaryLinesAndRestart) {
    stat.StartPerformanceStatic();
    stat.BeginCheckPoint(u"a");
    stat.EndCheckPoint(u"a");
    stat.BeginCheckPoint(u"open");  // begun, never ended: count 0, average 0
    stat.StopPerformanceStatic();
    // 20 ticks at 10 MHz: 0 ms, 2 us.
    EXPECT_EQ(stat.GetStaticMessage(), CString(u"0. a <=> Count: 1 , Time(ms):0 , AvgTime(us):2 \n"
                                               u"1. open <=> Count: 0 , Time(ms):0 , AvgTime(us):0 \n"));
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    stat.ShowStaticMessage();
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, stat.GetStaticMessage().str());

    stat.StartPerformanceStatic();
    stat.BeginCheckPoint(u"b");
    stat.EndCheckPoint(u"b");
    EXPECT_EQ(stat.GetStaticMessage(), CString(u"0. b <=> Count: 1 , Time(ms):0 , AvgTime(us):2 \n"));
    EXPECT_EQ(Count(u"a"), -1);  // cleared
}

// A new section whose name cannot be stored for want of memory lets the
// refusal out and leaves the figures whole and the lock free: the section
// is not known, and it begins and ends from another thread as any new one.
TEST_F(PerfStatic, ANewSectionWithoutMemoryLeavesTheFiguresWholeAndTheLockFree) {
    stat.StartPerformanceStatic();
    stat.BeginCheckPoint(u"a");
    stat.EndCheckPoint(u"a");
    int refused = 0;
    for (int allowed = 0; allowed < 6; ++allowed) {
        SCOPED_TRACE(allowed);
        const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + allowed));
        bool thrown = false;
        RefuseAllocationsOnThisThreadAfter(allowed);
        try {
            stat.BeginCheckPoint(name.c_str());
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        RefuseAllocationsOnThisThread(false);
        if (!thrown) {
            stat.EndCheckPoint(name.c_str());
            continue;
        }
        ++refused;
        auto later = std::async(std::launch::async, [&] {
            __int64 count = -1, ticks = -1;
            const int known = stat.GetSectionFigures(name.c_str(), count, ticks);
            stat.BeginCheckPoint(name.c_str());
            stat.EndCheckPoint(name.c_str());
            return known == 0 && Count(name.c_str()) == 1 && Count(u"a") == 1;
        });
        ASSERT_EQ(std::future_status::ready, later.wait_for(std::chrono::seconds(10))) << "the lock was kept";
        EXPECT_TRUE(later.get());
    }
    EXPECT_GT(refused, 0);
}
