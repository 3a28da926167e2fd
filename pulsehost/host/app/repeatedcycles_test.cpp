// Two processes: a running pulsehost through many client cycles holds no
// more descriptors or threads after them than before.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/resourcecounts.h"

namespace {

using namespace rawclient;

// Runs cycle a few times, records the server's counts, runs it n more times
// and waits for the counts to come back.
void ExpectSteady(zrtest::PulseHostProcess& host, int n, const std::function<void()>& cycle) {
    for (int i = 0; i < 5; ++i) cycle();
    // Taken once the program has finished starting and the warm-up's links
    // have gone.
    const zrtest::ResourceCounts base = zrtest::SteadyCountsOf(host.pid);
    for (int i = 0; i < n; ++i) cycle();
    EXPECT_TRUE(zrtest::CountsComeBackTo(host.pid, base, "pulsehost"));
}

}  // namespace

TEST(PulseHostRepeatedCycles, ConnectAndDisconnect) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    ExpectSteady(host, 100, [&] {
        auto client = ServedClient(host.port);
        ASSERT_TRUE(client);
        ASSERT_EQ(client->Request(33, {}), 34);
    });
}

TEST(PulseHostRepeatedCycles, ResetClients) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    ExpectSteady(host, 100, [&] {
        // A peer killed while connected: the link ends with a reset.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(host.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    });
}

// Applications killed while connected and past their handshake, one after
// another.
TEST(PulseHostRepeatedCycles, KilledClients) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    ExpectSteady(host, 40, [&] {
        const pid_t child = zrtest::SpawnSelf("PulseHostRepeatedCyclesChild.ConnectsAndIsKilled",
                                              {"ZR_KILLED_CLIENT_PORT=" + std::to_string(host.port)});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 30000), 128 + SIGKILL);
    });
}

TEST(PulseHostRepeatedCyclesChild, ConnectsAndIsKilled) {
    const char* port = std::getenv("ZR_KILLED_CLIENT_PORT");
    if (!port) GTEST_SKIP() << "runs as the child of PulseHostRepeatedCycles.KilledClients";
    auto client = ServedClient(std::atoi(port));
    if (!client) std::_Exit(1);
    client->Request(33, {});
    // A request in flight when the process dies.
    client->SendNormalPackMsg(33, nullptr, 0);
    raise(SIGKILL);
}

TEST(PulseHostRepeatedCycles, Rebuild) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    ExpectSteady(host, 50, [&] {
        auto client = ServedClient(host.port);
        ASSERT_TRUE(client);
        ASSERT_EQ(client->Request(68, {}), 69);
    });
}

TEST(PulseHostRepeatedCycles, ErrorQueries) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    ExpectSteady(host, 100, [&] { client->Request(64, {}); client->Request(66, {}); });
}
