// The sample application's program against PulseHost on the simulated default
// machine (fresh copy in a temporary folder, a free port): every step gives
// the expected result and the printed lines; against a closed port it fails
// with the client's connect text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/net/net_testhelper.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "samples/axislink_sample/samplelines_testhelper.h"
#include "samples/axislink_sample/simcontrolclient_testhelper.h"
#include "testsupport/pulsehostprocess.h"

// The simulated machine itself sees the program: the drive channels stand
// 1000 and -500 counts from where SET_AXIS_MAP found them, and the IO
// module's output word goes 0 -> 1 -> 0.
TEST(AxisLinkSample, TheSimulatorSeesTheMotionAndTheOutputWord) {
    char pattern[] = "/tmp/zr_sample_sim_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string socketPath = folder + "/card.sock";
    {
        zrtest::PulseHostProcess host({"--sim_control=" + socketPath});
        ASSERT_GT(host.port, 0);
        zrtest::SimControlClient sim(socketPath);
        ASSERT_TRUE(sim.Connected());
        using namespace axislink_sample;
        const std::string drive0 = "pos " + std::to_string(kDriveCanId) + " " + std::to_string(kAxis0Channel);
        const std::string drive1 = "pos " + std::to_string(kDriveCanId) + " " + std::to_string(kAxis1Channel);
        const std::string word = "outword " + std::to_string(kIoCanId) + " " + std::to_string(kOutputChannel);
        const long long start0 = std::stoll(sim.Ask(drive0));
        const long long start1 = std::stoll(sim.Ask(drive1));
        EXPECT_EQ(sim.Ask(word), "0");

        DEZUvavevUzavurodu object;
        static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(host.port);
        std::ostringstream out;
        std::vector<SampleStep> seen;
        const int code = RunSample(object, "127.0.0.1", host.port, out, [&](SampleStep step) {
            seen.push_back(step);
            if (step == SampleStep::kMovedAndOutputOn) {
                EXPECT_EQ(sim.AskUntil(drive0, std::to_string(start0 + 1000)), std::to_string(start0 + 1000));
                EXPECT_EQ(sim.AskUntil(drive1, std::to_string(start1 - 500)), std::to_string(start1 - 500));
                EXPECT_EQ(sim.AskUntil(word, "1"), "1");
            } else {
                EXPECT_EQ(sim.AskUntil(word, "0"), "0");
            }
        });
        EXPECT_EQ(code, 0) << out.str();
        EXPECT_EQ(seen, (std::vector<SampleStep>{SampleStep::kMovedAndOutputOn, SampleStep::kOutputOff}));
        // The drives hold their end positions.
        EXPECT_EQ(sim.Ask(drive0), std::to_string(start0 + 1000));
        EXPECT_EQ(sim.Ask(drive1), std::to_string(start1 - 500));
    }
    std::filesystem::remove_all(folder);
}

// Twice against one PulseHost: the second run finds the axes and the output
// the first one mapped, and succeeds because the sample starts from a
// rebuilt controller.
TEST(AxisLinkSample, RunsEveryStepTwiceAgainstOneServer) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        DEZUvavevUzavurodu object;
        static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(host.port);
        std::ostringstream out;
        const int code = axislink_sample::RunSample(object, "127.0.0.1", host.port, out);
        EXPECT_EQ(code, 0) << out.str();
        ExpectTheSampleLines(out.str(), host.port);
    }
}

TEST(AxisLinkSample, ClosedPortFailsWithTheConnectText) {
    const int closed = nettest::FreePort();
    DEZUvavevUzavurodu object;
    static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(closed);
    std::ostringstream out;
    EXPECT_EQ(axislink_sample::RunSample(object, "127.0.0.1", closed, out), 1);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 2u) << out.str();
    EXPECT_EQ(lines[1].rfind("FAILED: ConnectControlServer 无法连接目标IP: 127.0.0.1", 0), 0u) << lines[1];
}
