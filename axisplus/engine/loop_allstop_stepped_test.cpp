// The looping program's all-stop by an input pin of the simulated machine,
// one loop pass per stepped period: the pin's level decides whether the
// input counts, the phases follow the input, and the axes and threads end
// at rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "axisplus/engine/loop_section_testhelper.h"
#include "standins/card/simcard.h"

namespace zrplus {
namespace {

// Input 20 is pin 20 of IO channel 6 of CAN id 1, mapped as it reads (not
// negated by the controller); the all-stop record decides how it counts.
class LoopAllStopStepped : public EngineSectionTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kScan = kThreadCount - 1;
    static constexpr int kInput = 20, kCan = 1, kChannel = 6, kPin = 20;
    static constexpr int kBusy = 5;  // a thread with a long program

    LoopAllStopStepped() { scenarioPath = MachineScenarioPath(); }

    void SetUp() override {
        EngineSectionTest::SetUp();
        if (HasFatalFailure()) return;
        object->USE_LOCAL_REG(0);
        object->SET_AXIS_MAP(0, 1, 0, 0);
        object->SET_AXIS_SCALE(0, 0, 1000);
        object->SET_MAX_VEL(0, 0, 20);
        object->SET_MAX_ACC(0, 0, 2000);
        object->SET_MAX_JERK(0, 0, 200000);
        object->SET_IOIN_MAP(0, kCan, kChannel, kPin, 0, kInput);
        ASSERT_TRUE(RunThread(0));
        ASSERT_EQ(Sim().SetPin(kCan, kChannel, kPin, Quiet()), 1);
        ScanThread(kScan);
        engine->ChangeForTest([](auto& c, auto&) {
            c.gcAllStop.SetArraySize(1);
            c.gcAllStop[0].nInput = kInput;
            c.gcAllStop[0].bInverted = GetParam();
        });
        ASSERT_EQ(WaitedRequest(), 1);
        ASSERT_TRUE(Step(20));
        ASSERT_EQ(Reg(kScan, 4), 0.0) << "the input at its quiet level does not count";
        ASSERT_EQ(Reg(kScan, 6), 0.0);
    }
    // The level at which the input does not count: 1, or 0 when inverted.
    int Quiet() const { return GetParam() == 1 ? 0 : 1; }
    double AxisReg(int Engine::tAxis_Prop::*member) { return Reg(kScan, engine->ConfigForTest().gcAxis[0].*member); }
};

TEST_P(LoopAllStopStepped, TheInputPausesWhileActiveThenStopsTheAxesAndClearsTheThreads) {
    // Axis 0 on a long move (100 units at 20 per second), thread 5 waiting long.
    object->SGO(0, 0, 100.0);
    object->USE_LOCAL_REG(kBusy);
    object->TILLTIME(kBusy, 1000000);
    object->SET_REG_VAL(kBusy, 100, 1.0);
    ASSERT_TRUE(StepUntil([&] { return AxisReg(&Engine::tAxis_Prop::nReg_Pos) > 1.0; }, 2000));
    ASSERT_GT(Buffered(kBusy), 0);

    // Active: phase 1 in every pass, the axis paused and holding still.
    ASSERT_EQ(Sim().SetPin(kCan, kChannel, kPin, 1 - Quiet()), 1);
    ASSERT_TRUE(StepUntil([&] { return Reg(kScan, 6) == 1.0; }, 200)) << "the active input did not start the all-stop";
    ASSERT_TRUE(StepUntil([&] { return AxisReg(&Engine::tAxis_Prop::nReg_Paused) == 1.0; }, 200));
    ASSERT_TRUE(StepUntil([&] { return AxisReg(&Engine::tAxis_Prop::nReg_Vel) == 0.0; }, 2000));
    ASSERT_TRUE(Step(5));  // the drive trails the command by a period
    const long long held = DrivePos(0);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Step(1));
        ASSERT_EQ(Reg(kScan, 6), 1.0) << "pass " << i;
        ASSERT_GE(Reg(kScan, 4), 1.0) << "pass " << i;
    }
    EXPECT_EQ(DrivePos(0), held);
    EXPECT_GT(Buffered(kBusy), 0) << "threads are cleared only once the input is released";

    // Released: the phases run forward to 0; the thread is cleared and the
    // axis is stopped, so it does not go on to its target.
    ASSERT_EQ(Sim().SetPin(kCan, kChannel, kPin, Quiet()), 1);
    std::vector<double> phases;
    ASSERT_TRUE(StepUntil(
        [&] {
            const double p = Reg(kScan, 6);
            if (phases.empty() || phases.back() != p) phases.push_back(p);
            return p == 0.0;
        },
        500));
    ASSERT_GE(phases.size(), 2u);
    for (size_t i = 1; i + 1 < phases.size(); ++i) EXPECT_GT(phases[i], phases[i - 1]) << "phases run forward";
    EXPECT_EQ(Reg(kScan, 4), 0.0);
    EXPECT_EQ(Buffered(kBusy), 0);
    EXPECT_EQ(Reg(kBusy, 100), 0.0) << "the waiting thread never reached its next instruction";
    ASSERT_TRUE(Step(200));
    EXPECT_EQ(AxisReg(&Engine::tAxis_Prop::nReg_Paused), 0.0);
    EXPECT_EQ(AxisReg(&Engine::tAxis_Prop::nReg_RunState), 0.0);
    EXPECT_NEAR(static_cast<double>(DrivePos(0)), static_cast<double>(held), 1.0) << "the stopped move does not resume";
    EXPECT_EQ(Reg(kScan, 6), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Levels, LoopAllStopStepped, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Inverted" : "Plain"; });

// A positive limit input, inverted (it counts while its pin reads 1), on the
// same pin: the loop counts it for a bound axis, whose target it limits.
// Limit switches are part of the binding pipeline, so an axis that follows
// no master (moved by its own SGO) has no switch section and its sensor
// counter stays 0 whatever the pin reads.
class LoopSensorLimitStepped : public EngineSectionTest {
protected:
    static constexpr int kScan = kThreadCount - 1;
    static constexpr int kInput = 20, kCan = 1, kChannel = 6, kPin = 20;

    LoopSensorLimitStepped() { scenarioPath = MachineScenarioPath(); }
    void SetUp() override {
        EngineSectionTest::SetUp();
        if (HasFatalFailure()) return;
        object->USE_LOCAL_REG(0);
        for (int a : {0, 1}) {
            object->SET_AXIS_MAP(0, 1, a, a);
            object->SET_AXIS_SCALE(0, a, 1000);
        }
        object->SET_IOIN_MAP(0, kCan, kChannel, kPin, 0, kInput);
        ASSERT_TRUE(RunThread(0));
        ScanThread(kScan);
        engine->ChangeForTest([](auto& c, auto&) {
            Engine::tLimit_Prop in;
            in.nInput = kInput;
            in.bInverted = 1;
            c.gcAxis[0].gcPosLimit.Add(in);  // axis 0 follows no master
            c.gcAxis[1].gcPosLimit.Add(in);
            c.gcAxis[1].nFollowMaster = 0;
        });
    }
    double Counter(int axis) { return Reg(kScan, engine->ConfigForTest().gcAxis[axis].nReg_SensorCntPos); }
};

TEST_F(LoopSensorLimitStepped, ThePinCountsForABoundAxisOnly) {
    ASSERT_EQ(WaitedRequest(), 1);
    ASSERT_TRUE(Step(10));
    EXPECT_EQ(Counter(1), 0.0);
    ASSERT_EQ(Sim().SetPin(kCan, kChannel, kPin, 1), 1);
    EXPECT_TRUE(StepUntil([&] { return Counter(1) == 1.0; }, 200)) << "the bound axis's switch counts";
    EXPECT_EQ(Counter(0), 0.0) << "no switch section for an axis that follows no master";
    ASSERT_EQ(Sim().SetPin(kCan, kChannel, kPin, 0), 1);
    EXPECT_TRUE(StepUntil([&] { return Counter(1) == 0.0; }, 200));
}

}  // namespace
}  // namespace zrplus
