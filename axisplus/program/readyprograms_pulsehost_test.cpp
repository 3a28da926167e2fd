// The stop by limits and the jog programs moving an axis on PulseHost on the
// simulated machine.
#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kThread = 1;
constexpr int kAxis = 0;

class AxisProgramsOnPulseHost : public zrplus::PulseHostMachine {
protected:
    // Axis 0 as a virtual axis on a register of the thread, with its limits.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        object->USE_LOCAL_REG(kThread);
        object->SET_VIRTUAL_AXIS_MAP(kThread, kThread, 100, kAxis);
        object->SET_MAX_VEL(kThread, kAxis, 50);
        object->SET_MAX_ACC(kThread, kAxis, 200);
        object->SET_MAX_JERK(kThread, kAxis, 2000);
    }
    // Where the axis is once it stands and the thread has done everything.
    double RestingPosition() { return PulseHostMachine::RestingPosition(kThread, kAxis); }
};

}  // namespace

TEST_F(AxisProgramsOnPulseHost, TheStopByLimitsBringsAMovingAxisToRest) {
    // Axis 1 has no jerk limit: it moves along a trapezoid and so stops.
    object->SET_VIRTUAL_AXIS_MAP(kThread, kThread, 101, 1);
    object->SET_MAX_VEL(kThread, 1, 50);
    object->SET_MAX_ACC(kThread, 1, 200);
    struct Row {
        const char* what;
        int axis;
        bool scurve;
    } rows[] = {{"S-curve", kAxis, true}, {"trapezoid", 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        {
            X::CLock_AtomThreadIns whole(kThread);  // the stop comes 300 ms into the move, however slow the link
            if (r.scurve) {
                object->SGO(kThread, r.axis, 1000);
            } else {
                object->TGO(kThread, r.axis, 1000);
            }
            object->TILLTIME(kThread, 300);
            X::STOP_AXIS_BY_LIMITS(kThread, r.axis);
        }
        object->TILLSTOP(kThread, r.axis);
        object->GET_OUTPUT_POS(kThread, r.axis, 10);
        object->TILLTIME(kThread, 100);
        object->GET_OUTPUT_POS(kThread, r.axis, 11);
        ASSERT_TRUE(WaitIdle(kThread));
        EXPECT_EQ(NextError(0), u"");
        const double stopped = Reg(kThread, 10);
        EXPECT_GT(stopped, 1);
        EXPECT_LT(stopped, 100);  // far from the target
        EXPECT_EQ(Reg(kThread, 11), stopped);
    }
}

TEST_F(AxisProgramsOnPulseHost, JogGoStepsToTheLimitAndAJogBeyondItReturnsToTheLimit) {
    X::JOG_GO(kThread, kAxis, 5, 3);
    EXPECT_EQ(RestingPosition(), 3);
    object->SGO(kThread, kAxis, 5);
    EXPECT_EQ(RestingPosition(), 5);
    X::JOG_GO(kThread, kAxis, 1, 3);  // the step holds at 5, the run goes back to 3
    EXPECT_EQ(RestingPosition(), 3);
    {
        X::CLock_AtomThreadIns whole(kThread);  // the run towards -10 is stopped on its way
        X::JOG_GO(kThread, kAxis, -2, -10);
        object->TILLTIME(kThread, 50);
        X::STOP_AXIS_BY_LIMITS(kThread, kAxis);
    }
    const double stopped = RestingPosition();
    EXPECT_LT(stopped, 1);
    EXPECT_GT(stopped, -10);
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(AxisProgramsOnPulseHost, QuickJogStepsAccumulate) {
    // A step that reaches the thread while the one before still moves is
    // planned from that motion, so the axis rests on its target within the
    // planner's accuracy rather than exactly.
    constexpr double kTol = 1e-5;
    X::JOG_STEP(kThread, kAxis, 1, 10);
    X::JOG_STEP(kThread, kAxis, 1, 10);
    EXPECT_NEAR(RestingPosition(), 2, kTol);
    X::JOG_STEP(kThread, kAxis, -5, -1);  // never past the limit
    EXPECT_NEAR(RestingPosition(), -1, kTol);
    EXPECT_EQ(NextError(0), u"");
}

namespace {

CMyArray<double> Doubles(std::initializer_list<double> values) {
    CMyArray<double> a(static_cast<int>(values.size()));
    int i = 0;
    for (double v : values) a[i++] = v;
    return a;
}

}  // namespace

TEST_F(AxisProgramsOnPulseHost, TheSpeedEnvelopeMovesThroughThePositionsToTheLast) {
    X::Axis_Speed_Envelope(kThread, kAxis, Doubles({2, 5, 12}), Doubles({20, 40}), Doubles({200, 300}),
                           Doubles({2000, 3000}), 0);
    EXPECT_EQ(RestingPosition(), 12);
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(AxisProgramsOnPulseHost, SpeedEnvelopesOfTwoPCThreadsEachEndAtTheirOwnLastPosition) {
    object->USE_LOCAL_REG(2);
    object->SET_VIRTUAL_AXIS_MAP(2, 2, 100, 1);
    object->SET_MAX_VEL(2, 1, 50);
    object->SET_MAX_ACC(2, 1, 200);
    object->SET_MAX_JERK(2, 1, 2000);
    constexpr int kRuns = 200;
    auto run = [&](int thread, int axis, double sign) {
        for (int k = 1; k <= kRuns; ++k) {
            const double p = sign * k;
            X::Axis_Speed_Envelope(thread, axis, Doubles({p - sign, p - sign / 2, p}), Doubles({1000, 2000}),
                                   Doubles({1e4, 2e4}), Doubles({1e6, 2e6}), thread - 1);
            object->GET_OUTPUT_POS(thread, axis, 1000 + k);
            if (!WaitIdle(thread)) return;
        }
    };
    std::thread other([&] { run(2, 1, -1); });
    run(kThread, kAxis, 1);
    other.join();
    EXPECT_EQ(NextError(0), u"");
    for (int k = 1; k <= kRuns; ++k) {
        EXPECT_NEAR(Reg(kThread, 1000 + k), k, 1e-9) << k;
        EXPECT_NEAR(Reg(2, 1000 + k), -k, 1e-9) << k;
    }
}
