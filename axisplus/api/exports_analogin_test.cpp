// Analog inputs and handwheels on the shared machine with the looping
// program running: the data device's float channel read through the mirror,
// and a handwheel's samples moving its bound axis.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "standins/card/simcard.h"
#include "testsupport/scratchdir.h"

namespace zrplus {
namespace {

// The data device of the machine: float channels 0 and 1, an int32 channel 2.
constexpr int kDataCan = 20;

class DataInOnMachine : public ExportsOnMachine {
protected:
    void SetUp() override {
        ExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    }
};

TEST_F(DataInOnMachine, AnAnalogInputFollowsTheFloatChannel) {
    auto& e = *Engine();
    ASSERT_EQ(e.AnalogIn_Init(kDataCan, 0, 3), 1);
    for (double sample : {2.5, -1.25, 1e6}) {
        ASSERT_EQ(Sim().PushDataValue(kDataCan, 0, sample), 1);
        double v = 0;
        EXPECT_TRUE(StepUntil([&] { return e.AnalogIn_Read_Value(3, &v) == 1 && v == sample; }, 5000))
            << "sample " << sample << ", read " << v;
    }
}

TEST_F(DataInOnMachine, ABoundHandwheelMovesItsAxisByRatioTimesEachSample) {
    constexpr int kAxis = 7;  // CAN id 2, channel 1, 1000 counts per unit
    MapAxis(kAxis);
    auto& e = *Engine();
    ASSERT_EQ(e.HandWheel_Init(kDataCan, 2, 1), 1);
    ASSERT_EQ(e.HandWheel_Bind_Axis(1, kAxis, 0.5), 1);
    long long expected = 0;
    for (int sample : {10, 20, -4}) {
        expected += 500LL * sample;
        ASSERT_EQ(Sim().PushDataValue(kDataCan, 2, sample), 1);
        EXPECT_TRUE(StepUntil([&] { return DrivePos(kAxis) == expected; }, 10000))
            << "after sample " << sample << " the drive is at " << DrivePos(kAxis);
    }
}

// The self-test maps axis 0, moves it one unit, binds handwheel 1 of CAN id
// 15, channel 201 to it with the ratio -1e-4 and ends its process with exit
// code 0 a second later. It runs in a child process of its own (a fresh
// machine there). A watcher in the child waits for the binding, feeds the
// handwheel a sample of 100 through the device and writes how far axis 0
// then moved: -0.01 units at the self-test's 3.2768e8 counts per unit. The
// self-test ends the child without its teardown: the child's machine folder
// lies in a scratch folder of this process.
TEST_F(DataInOnMachine, TheHandWheelSelfTestBindsTheHandwheelAndExitsWithZero) {
    const zrtest::ScratchTmpDir childTmp("zr_handwheel_child");
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto& e = *Engine();
            std::thread([&e, this] {
                using std::chrono::steady_clock;
                auto bound = [&] {
                    const auto table = e.ConfigForTest().gcHandWheel;
                    return table.GetSize() > 1 && table[1].bInitialised == 1 && table[1].nBoundAxis == 0 &&
                           table[1].fRatio == -1e-4;
                };
                while (!bound()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // The drive takes its positions through the simulated bus: on
                // a loaded machine it reaches the move's end some periods
                // after the controller's command did.
                const auto settle = steady_clock::now() + std::chrono::milliseconds(300);
                while (DrivePos(0) != 327680000 && steady_clock::now() < settle)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const long long start = DrivePos(0);
                std::fprintf(stderr, "handwheel 1 bound to axis 0 at %lld\n", start);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop with the handwheel
                Sim().PushDataValue(15, 201, 100);
                const auto end = steady_clock::now() + std::chrono::milliseconds(850);
                long long moved = 0;
                while (steady_clock::now() < end && std::llabs((moved = DrivePos(0) - start) + 3276800) > 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::fprintf(stderr, "axis 0 moved by %s\n", std::llabs(moved + 3276800) <= 1 ? "ratio times sample" : std::to_string(moved).c_str());
            }).detach();
            e.HandWheel_SelfTest();
        },
        ::testing::ExitedWithCode(0), "handwheel 1 bound to axis 0 at 327680000\n.*axis 0 moved by ratio times sample");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace zrplus
