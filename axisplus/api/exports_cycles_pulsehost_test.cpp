// The scan loop of the exports started and stopped many times beside a
// PulseHost: each start builds an engine over the connected port and loads
// a new looping program on the controller, each stop ends the engine.
// Neither process holds more descriptors or threads after the cycles than
// before.
#include <gtest/gtest.h>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/resourcecounts.h"

namespace {

using LoopCycles = zrplus::ExportsOnPulseHost;

TEST_F(LoopCycles, StartsAndStopsBesideAPulseHostHoldNothingAfterwards) {
    auto cycle = [&] {
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(10000), 1) << "the loop's first pass";
        ZR_Controler_Extend::Stop_Buffer_Sync();
    };
    for (int i = 0; i < 3; ++i) cycle();
    const zrtest::ResourceCounts self = zrtest::SteadyCountsOf(0), server = zrtest::SteadyCountsOf(host->pid);
    for (int i = 0; i < 30; ++i) cycle();
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, self, "here"));
    EXPECT_TRUE(zrtest::CountsComeBackTo(host->pid, server, "pulsehost"));
}

}  // namespace
