// The interval statistic of a repeated call.
#include "basekit/threads/intervalshake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(IntervalShake, KeepsTheLargestLatenessAndWhereItHappened) {
    CStaticMaxTimeShakeOfIntervalCall shake;
    double delay = -1;
    int length = -1;
    shake.GetMaxCallDelay(delay, length);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(length, 0);
    shake.C_OnCall(1.0);  // the first call has no interval
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shake.C_OnCall(1.0);
    shake.GetMaxCallDelay(delay, length);
    EXPECT_GE(delay, 19.0);
    EXPECT_EQ(length, 2);
    // A call on time leaves the maximum where it was.
    shake.C_OnCall(1000.0);
    double again = 0;
    shake.GetMaxCallDelay(again, length);
    EXPECT_EQ(again, delay);
    EXPECT_EQ(length, 2);
    shake.ResetSendSymPackStatic();
    shake.GetMaxCallDelay(delay, length);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(length, 0);
}

// On the caller's clock the delays are exact; a reset makes the next call
// the first again.
TEST(IntervalShake, CallerTimesGiveExactDelays) {
    CStaticMaxTimeShakeOfIntervalCall shake;
    for (double at : {0.0, 2.0, 4.0, 11.0, 13.0}) shake.C_OnCallAt(at, 2.0);
    double delay = 0;
    int length = 0;
    shake.GetMaxCallDelay(delay, length);
    EXPECT_EQ(delay, 5.0);
    EXPECT_EQ(length, 4);
    shake.ResetSendSymPackStatic();
    shake.C_OnCallAt(100.0, 2.0);  // no interval, however long since 13
    shake.C_OnCallAt(103.0, 2.0);
    shake.GetMaxCallDelay(delay, length);
    EXPECT_EQ(delay, 1.0);
    EXPECT_EQ(length, 2);
}
