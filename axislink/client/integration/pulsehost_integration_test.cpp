// AxisLink against a running PulseHost on the simulated default machine
// (loopback, a free port): capability, register write and read, the control
// cycle running, instructions appended to a controller thread taking effect.
#include <gtest/gtest.h>

#include <string>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

TEST(PulseHostIntegration, CapabilityRegistersAndInstructionsOnTheSimulatedMachine) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    DEZUvavevUzavurodu object;
    auto* client = static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest());
    client->SetServerBasePortForTest(host.port);
    WCHAR* err = nullptr;
    ASSERT_EQ(object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
    int v[11];
    ASSERT_EQ(object.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]),
              1);
    EXPECT_EQ(v[6], 8096);
    EXPECT_EQ(v[7], 80960);
    EXPECT_GT(v[5], 0);

    double vals[] = {1.5, -2.0}, back[2] = {0, 0};
    EXPECT_EQ(object.WriteControlerRegVal(-1, 7, 8, vals), 1);
    EXPECT_EQ(object.ReadControlerRegVal(-1, 7, 8, back), 1);
    EXPECT_EQ(back[0], 1.5);
    EXPECT_EQ(back[1], -2.0);

    long long tick0 = 0, tick1 = 0;
    ASSERT_EQ(object.GetControlerTimeTick(tick0), 1);
    // the control cycle runs: the tick moves on (waited for, bounded)
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] { return object.GetControlerTimeTick(tick1) == 1 && tick1 > tick0; }, 10000));

    // instructions appended to thread 0 run: a register set becomes visible
    object.USE_LOCAL_REG(0);
    object.SET_REG_VAL(0, 5, 4.25);
    double local = 0;
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] { return object.ReadControlerRegVal(0, 5, 5, &local) == 1 && local == 4.25; }, 10000));
    int left = -1, finished = -1;
    EXPECT_EQ(object.GetThreadInsBufferRemainCount(0, left, finished), 1);
    EXPECT_EQ(left, 0);

    // a controller error raised by a program reaches the client as push 67
    object.SET_REG_VAL(1, 5, 1.0);  // no register space chosen on thread 1
    int thread = -1, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return object.GetError(thread, pointer, text, len, code) == 1; }, 10000));
    EXPECT_EQ(thread, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::u16string(text).find(u"SET_REG_VAL"), std::u16string::npos);
}
