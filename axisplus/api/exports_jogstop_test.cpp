// The jog's stop on the shared machine: a run to the limit ended by the
// general stop of its one thread and axis.
#include <gtest/gtest.h>

#include "axisplus/api/exports_testhelper.h"
#include "axisplus/program/extend_cmd.h"

namespace zrplus {
namespace {

using JogStop = ExportsOnMachine;

TEST_F(JogStop, TheRunToTheLimitStopsShortOfItAndTheThreadIsEmptied) {
    constexpr int kThread = 3, kAxis = 7;
    MapAxis(kAxis);
    // A step of 0: only the run towards the limit, 1000 units away at 100 per second.
    ZR_Controller_Extend_Cmd::JOG_GO(kThread, kAxis, 0, 1000);
    object->USE_LOCAL_REG(kThread);
    object->SET_REG_VAL(kThread, 100, 0);
    object->TILLSTOP(kThread, kAxis);
    object->SET_REG_VAL(kThread, 100, 1);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(kAxis) > 500; }, 5000)) << "the jog runs";

    EXPECT_EQ(ZR_Controller_Extend_Cmd::JOG_STOP(kThread, kAxis), 1);
    long long last = DrivePos(kAxis);
    int still = 0;
    ASSERT_TRUE(StepUntil(
        [&] {
            const long long now = DrivePos(kAxis);
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 20;
        },
        10000))
        << "the axis comes to rest";
    EXPECT_LT(last, 1000 * 1000);
    // The thread lost what followed the run: the marker behind it never ran.
    EXPECT_EQ(Reg(kThread, 100), 0.0);
}

}  // namespace
}  // namespace zrplus
