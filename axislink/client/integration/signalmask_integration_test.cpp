// An application connected to a PulseHost that blocks SIGUSR1 and SIGTERM on
// its main thread after the connect and waits for them there: the threads
// the connect started in it take neither.
#include <gtest/gtest.h>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/threads/signalwaitapp_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

TEST(LinkSignalMask, SignalsTheApplicationWaitsForAfterAConnectReachItsWait) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    const zrtest::SignalWaitOutcome outcome = zrtest::RunSignalWaitingApplication([&] {
        auto* object = new DEZUvavevUzavurodu;  // connected until the application ends
        static_cast<CVovoziVuzodoverClient_Tcp*>(object->GetClientObjectForTest())->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        return zrtest::WaitUntil(
            [&] { return object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1; }, 10000, 20);
    });
    EXPECT_TRUE(outcome.takers.empty()) << ::testing::PrintToString(outcome.takers);
    EXPECT_EQ(outcome.failure, "");
}
