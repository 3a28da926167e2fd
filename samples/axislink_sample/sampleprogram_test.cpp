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
#include "samples/axislink_sample/samplelines_testhelper.h"
#include "testsupport/pulsehostprocess.h"

TEST(AxisLinkSample, RunsEveryStepOnTheSimulatedMachine) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    DEZUvavevUzavurodu object;
    static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(host.port);
    std::ostringstream out;
    const int code = axislink_sample::RunSample(object, "127.0.0.1", host.port, out);
    EXPECT_EQ(code, 0) << out.str();
    ExpectTheSampleLines(out.str(), host.port);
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
