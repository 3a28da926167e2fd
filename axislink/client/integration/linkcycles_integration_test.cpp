// An application that makes, connects and ends its controller object many
// times against one running PulseHost: neither process holds more
// descriptors or threads after the cycles than before.
#include <gtest/gtest.h>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/resourcecounts.h"

TEST(LinkCycles, ControllerObjectsMadeConnectedAndEnded) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto cycle = [&] {
        DEZUvavevUzavurodu object;
        auto* client = static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest());
        client->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        // The server takes the next client once it has seen the last one go.
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] { return object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1; }, 10000, 20));
        double v = 2.5, back = 0;
        ASSERT_EQ(object.WriteControlerRegVal(-1, 9, 9, &v), 1);
        ASSERT_EQ(object.ReadControlerRegVal(-1, 9, 9, &back), 1);
        EXPECT_EQ(back, v);
    };
    for (int i = 0; i < 5; ++i) cycle();
    const zrtest::ResourceCounts self = zrtest::CountsOf(), server = zrtest::SteadyCountsOf(host.pid);
    for (int i = 0; i < 60; ++i) cycle();
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, self, "application"));
    EXPECT_TRUE(zrtest::CountsComeBackTo(host.pid, server, "pulsehost"));
}

// Programs appended to a controller thread, run and cleared many times,
// straight and through the shadow buffer: the server holds no more
// descriptors or threads after them than before, and nothing is left in
// the thread's buffer.
TEST(LinkCycles, ProgramsAppendedRunAndCleared) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    DEZUvavevUzavurodu object;
    static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(host.port);
    WCHAR* err = nullptr;
    ASSERT_EQ(object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
    auto cycle = [&](int i) {
        const bool shadow = i % 2 == 1;
        if (shadow) object.SetThreadInsAppendToShadowFifoMode(0, 1);
        object.USE_LOCAL_REG(0);
        for (int k = 0; k < 20; ++k) object.SET_REG_VAL(0, 5, i * 100.0 + k);
        if (shadow) {
            object.UpdateInsFromShadowFifo(0);
            object.SetThreadInsAppendToShadowFifoMode(0, 0);
        }
        double v = 0;
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] { return object.ReadControlerRegVal(0, 5, 5, &v) == 1 && v == i * 100.0 + 19; }, 10000))
            << i << ": " << v;
        ASSERT_EQ(object.ClearInsBuffer(0), 1);
        int left = -1, finished = -1;
        ASSERT_EQ(object.GetThreadInsBufferRemainCount(0, left, finished), 1);
        EXPECT_EQ(left, 0);
    };
    for (int i = 0; i < 5; ++i) cycle(i);
    const zrtest::ResourceCounts server = zrtest::SteadyCountsOf(host.pid);
    for (int i = 5; i < 105; ++i) cycle(i);
    EXPECT_TRUE(zrtest::CountsComeBackTo(host.pid, server, "pulsehost"));
}
