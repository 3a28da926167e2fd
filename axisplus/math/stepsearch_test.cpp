// The one-dimensional step search.
#include "axisplus/math/stepsearch.h"

#include <gtest/gtest.h>

TEST(StepSearch, MovesHalveOnTurnsDoubleOnStreaksAndStopHalfWayToTheBound) {
    struct Move {
        int direction;
        double bound;
        double value, step;
        int run;
    };
    // From the jog search's start: position 1, step 1, bounds 0 and 1.
    C_Seek s;
    s.fValue = 1.0;
    const Move moves[] = {
        {-1, 0, 0.5, 0.5, -1},      // half-way down to 0
        {-1, 0, 0.25, 0.25, -2},    // cut to half of 0.5
        {1, 1, 0.375, 0.125, 1},    // turn: halved
        {1, 1, 0.5, 0.125, 2},      {1, 1, 0.625, 0.125, 3}, {1, 1, 0.75, 0.125, 4},
        {1, 1, 0.875, 0.125, 5},    // 4 moves up: doubled to 0.25, then cut to (1 - 0.75) / 2
        {-1, 0, 0.8125, 0.0625, -1},  // turn: halved
        {0, 0, 0.8125, 0.0625, -1},   // no direction: nothing changes
        {2, 5, 0.8125, 0.0625, -1},
    };
    for (const Move& m : moves) {
        const double v = s.Next(m.direction, m.bound);
        EXPECT_EQ(v, m.value) << m.direction;
        EXPECT_EQ(s.fValue, m.value);
        EXPECT_EQ(s.fStep, m.step) << m.value;
        EXPECT_EQ(s.nRun, m.run) << m.value;
    }

    // Streaks double the step when the bound is far: 1, 1, 1, 1, then 2.
    C_StepSearch far;
    for (int i = 0; i < 4; ++i) far.Step(1, 1000);
    EXPECT_EQ(far.fValue, 4.0);
    EXPECT_EQ(far.next(1, 1000), 6.0);
    EXPECT_EQ(far.fStep, 2.0);
    // Downward streaks mirror it.
    C_Seek down;
    for (int i = 0; i < 5; ++i) down.Next(-1, -1000);
    EXPECT_EQ(down.fValue, -6.0);
    EXPECT_EQ(down.nRun, -5);
}

TEST(StepSearch, AZeroStepIsRaisedToTheSmallestStepBeforeAMove) {
    C_Seek s;
    s.fStep = 0.0;
    s.fValue = 0.5;
    EXPECT_EQ(s.Next(1, 1.0), 0.5 + C_Seek::kMinStep);
    EXPECT_EQ(s.fStep, 2.220446049250313e-16);
    C_Seek other;
    other.fStep = 0.0;
    EXPECT_EQ(other.Next(0, 1.0), 0.0);
    EXPECT_EQ(other.fStep, 0.0);
    // At the bound the move is cut to nothing.
    C_Seek at;
    at.fValue = 1.0;
    EXPECT_EQ(at.Next(1, 1.0), 1.0);
    EXPECT_EQ(at.fStep, 0.0);
}
