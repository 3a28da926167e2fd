// Analog inputs and handwheels on the shared machine with the looping
// program running: the data device's float channel read through the mirror,
// and a handwheel's samples moving its bound axis.
#include <gtest/gtest.h>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "platform/card/simcard.h"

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

}  // namespace
}  // namespace zrplus
