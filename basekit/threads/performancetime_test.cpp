// Performance timer and nested loop counter.
#include "basekit/threads/performancetime.h"

#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"

// Checks the timer against the real counter and the loop counter against written-out tuple lists.
// Timer bounds leave room for truncation and for time passing between reads, while tuples must
// match exactly and bad limits must throw.
TEST(PerformanceTime, BeginTimeFarInThePastDoesNotOverflow) {
    CPerformanceTimeValue time;
    time.InitBeginTime(1e10);
    int64_t ms = time.GetCurPerformanceTimeFromBeginTimeMs();
    // One below 1e10, because converting to whole milliseconds truncates and may read 1 ms short.
    EXPECT_GE(ms, 9999999999);
    EXPECT_LT(ms, 10000000000 + 1000);
    EXPECT_NEAR(time.GetCurPerformanceTimeFromBeginTimeMsDouble(), 1e10, 1000);
}

TEST(PerformanceTime, QueriesAgreeAndCountOn) {
    CPerformanceTimeValue time;
    double d = time.GetCurPerformanceTimeMsDouble();
    int64_t i = time.GetCurPerformanceTimeMs();
    EXPECT_LT(static_cast<double>(i) - d, 1.0);
    time.InitBeginTime(250);
    EXPECT_GE(time.GetCurPerformanceTimeFromBeginTimeMs(), 249);
    // The result is dropped: this call only moves the mark to just before the sleep.
    time.GetTimeIntervalOfCurTimeAndPreTimeMsDouble();
    Sleep(20);
    double interval = time.GetTimeIntervalOfCurTimeAndPreTimeMsDouble();
    EXPECT_GE(interval, 19.0);
    // 250 set above plus 20 slept, less 1 for truncation.
    EXPECT_GE(time.GetCurPerformanceTimeFromBeginTimeMs(), 269);
}

TEST(MutiLevelForLoop, CountsLikeAnOdometer) {
    struct Case {
        std::vector<int> limits;
        std::vector<std::vector<int>> tuples;
    } cases[] = {
        {{2, 3}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}},
        {{3}, {{0}, {1}, {2}}},
        {{1}, {{0}}},
        {{1, 1, 2}, {{0, 0, 0}, {0, 0, 1}}},
    };
    // One object serves all cases, so Init also runs after exhaustion and with level counts going
    // 2, 1, 1, 3.
    CMutiLevelForLoop loop;
    for (const Case& c : cases) {
        loop.Init(static_cast<int>(c.limits.size()), c.limits.data());
        std::vector<std::vector<int>> got;
        int* counters = nullptr;
        while (loop.GetNextLoopCounts(counters)) got.emplace_back(counters, counters + c.limits.size());
        EXPECT_EQ(got, c.tuples);
        EXPECT_EQ(loop.GetNextLoopCounts(counters), 0);  // stays exhausted
    }
    int bad[] = {2, 0};
    EXPECT_THROW(loop.Init(2, bad), CMy_Assert_Exception);
    EXPECT_THROW(loop.Init(0, bad), CMy_Assert_Exception);
}
