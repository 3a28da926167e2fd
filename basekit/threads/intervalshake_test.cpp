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
