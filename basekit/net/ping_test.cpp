#include "basekit/net/ping.h"

#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "testsupport/netns.h"

namespace {

int OpenDescriptorCount() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (::readdir(d)) ++n;
    ::closedir(d);
    return n;
}

std::atomic<int> g_resolverCalls{0};
int FailingResolver(const char*, CMyArray<unsigned int>& addresses) {
    addresses.SetArraySize(0);
    ++g_resolverCalls;
    return 0;
}

// Sizes 0 (sent as 16) and 1,500 over loopback.
void ExpectLoopbackEchoes() {
    CPing ping;
    EXPECT_EQ(1, ping.Ping(u"127.0.0.1", 0, 1000));
    EXPECT_EQ(1, ping.Ping(u"127.0.0.1", 1500, 1000));
    EXPECT_EQ(1, ping.Ping(u"localhost", 32, 1000));
}

}  // namespace

TEST(Ping, LoopbackAnswersOverTheRawSocket) {
    if (!(CPing::PermittedSocketKinds() & 2)) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
    ExpectLoopbackEchoes();
    EXPECT_EQ(1, CPing::m_beInit);
}

TEST(Ping, LoopbackAnswersOverTheDatagramSocketInANamespace) {
    std::string whyNot;
    bool ran = zrtest::RunInNewNetNamespace(
        [] {
            // Widen the namespace's own range so this process's group may
            // open an ICMP datagram socket, which Ping then tries first.
            ASSERT_TRUE(zrtest::WriteNamespaceSysctl("net/ipv4/ping_group_range", "0 2147483647"));
            ASSERT_TRUE(CPing::PermittedSocketKinds() & 1);
            ExpectLoopbackEchoes();
        },
        whyNot);
    if (!ran) GTEST_SKIP() << whyNot;
}

TEST(Ping, SizesAndFailuresGiveZeroAndLeaveNothingOpen) {
    if (CPing::PermittedSocketKinds() == 0) GTEST_SKIP() << "no ICMP socket permitted here";
    CPing ping;
    EXPECT_EQ(0, ping.Ping(u"127.0.0.1", 65508, 1000));  // above the IPv4 payload limit
    EXPECT_EQ(1, ping.Ping(u"127.0.0.1", 65507, 2000));

    g_resolverCalls.store(0);
    CPing::SetResolver(&FailingResolver);
    EXPECT_EQ(0, ping.Ping(u"127.0.0.1", 32, 1000));
    EXPECT_EQ(1, g_resolverCalls.load());
    CPing::SetResolver(nullptr);

    const int before = OpenDescriptorCount();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(1, ping.Ping(u"127.0.0.1", 16, 5000)) << "call " << i;
    EXPECT_EQ(before, OpenDescriptorCount());
}

TEST(Ping, AnAddressWithNothingBehindItTimesOut) {
    std::string whyNot;
    bool ran = zrtest::RunInNewNetNamespace(
        [] {
            // 10.201.0.0/24 lies behind a veth link whose other end holds no
            // address: nobody answers the address query for 10.201.0.5.
            ASSERT_TRUE(zrtest::RunInThisNamespace("ip link add zrping0 type veth peer name zrping1 && "
                                                   "ip address add 10.201.0.1/24 dev zrping0 && "
                                                   "ip link set zrping0 up && ip link set zrping1 up"));
            CPing ping;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(0, ping.Ping(u"10.201.0.5", 32, 300));
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            EXPECT_GE(ms, 250);
            EXPECT_EQ(1, ping.Ping(u"10.201.0.1", 32, 1000));
        },
        whyNot);
    if (!ran) GTEST_SKIP() << whyNot;
}

TEST(Ping, NoPermittedSocketGivesZero) {
    std::string whyNot;
    bool dropped = false;
    bool ran = zrtest::RunInNewNetNamespace(
        [&] {
            // This thread alone gives up CAP_NET_RAW (capabilities are per
            // thread); the new namespace keeps the default range "1 0", so
            // neither socket kind is permitted here.
            if (!zrtest::DropNetRawOnThisThread()) return;
            dropped = true;
            ASSERT_EQ(0, CPing::PermittedSocketKinds());
            CPing ping;
            EXPECT_EQ(0, ping.Ping(u"127.0.0.1", 32, 1000));
            EXPECT_EQ(0, ping.Ping(u"127.0.0.1", 32, 1000));  // traced once, still 0
        },
        whyNot);
    if (!ran) GTEST_SKIP() << whyNot;
    if (!dropped) GTEST_SKIP() << "could not drop CAP_NET_RAW";
}
