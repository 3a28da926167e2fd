// The fixture of the integration tests: a running PulseHost (loopback, a
// free port) and a client connected to it.
#pragma once

#include <gtest/gtest.h>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "testsupport/pulsehostprocess.h"

class ClientOnPulseHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(host.port, 0);
        client = static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest());
        client->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        ASSERT_EQ(object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
    }
    // The link still carries a write and a read of global registers.
    void ExpectLinkWorks(double value) {
        double v = value, back = 0;
        ASSERT_EQ(object.WriteControlerRegVal(-1, 9, 9, &v), 1);
        ASSERT_EQ(object.ReadControlerRegVal(-1, 9, 9, &back), 1) << "the link was lost";
        EXPECT_EQ(back, value);
        EXPECT_EQ(client->BeConnect(), 1);
    }

    zrtest::PulseHostProcess host;
    DEZUvavevUzavurodu object;
    CVovoziVuzodoverClient_Tcp* client = nullptr;
};
