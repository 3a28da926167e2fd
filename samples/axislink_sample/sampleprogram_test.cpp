// The sample application's program against PulseHost on the simulated default
// machine (fresh copy in a temporary folder, a free port): every step gives
// the expected result and the printed lines; against a closed port it fails
// with the client's connect text.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/net/net_testhelper.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "testsupport/pulsehostprocess.h"

namespace {
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

TEST(AxisLinkSample, RunsEveryStepOnTheSimulatedMachine) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    DEZUvavevUzavurodu object;
    static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(host.port);
    std::ostringstream out;
    const int code = axislink_sample::RunSample(object, "127.0.0.1", host.port, out);
    EXPECT_EQ(code, 0) << out.str();
    const std::vector<std::string> expected = {
        "axislink_sample: connecting to 127\\.0\\.0\\.1 port " + std::to_string(host.port),
        "connected: protocol 2022010501, [1-9][0-9]* logical axes, [1-9][0-9]* physical axes, [1-9][0-9]* threads, "
        "[1-9][0-9]* Hz",
        "thread 0: SET_AXIS_MAP axis 0 -> CAN 1 channel 0; axis 1 -> CAN 1 channel 1",
        "thread 0: SET_IOOUT_MAP output 0 -> CAN 10 channel 1 pin 0",
        "thread 0: limits vel 1000 acc 10000 jerk 100000 on axes 0 and 1",
        "thread 0: TGO axis 0 to 1000, TGO axis 1 to -500, TILL_MUTIAXIS_STOP axes 0 1, SET_OUTPUT_IO output 0 = 1",
        "positions: logical 1000\\.000 -500\\.000, output 1000\\.000 -500\\.000",
        "output 0 = 1",
        "thread 0: SET_OUTPUT_IO output 0 = 0",
        "output 0 = 0",
        "server cycles: [1-9][0-9]*",
        "errors: none",
        "done",
    };
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), expected.size()) << out.str();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << "line " << i << ": " << lines[i];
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
