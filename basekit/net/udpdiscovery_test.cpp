#include "basekit/net/udpdiscovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/udp_testhelper.h"

namespace {

using nettest::WaitFor;
using udptest::Addr;

// Binds at once (no one-second monitor wait) and reaches the handler.
class Discovery : public CGetConnectivityFromUDPBroadCast {
public:
    ~Discovery() { ReleaseSubClass_CGetConnectivityFromUDPBroadCast(); }
    // The binding step alone (it sets the target too); the address monitor
    // is not started, so nothing rebinds under the test.
    void Bind(unsigned short port, const WCHAR* target) { Init_Internal(port, target); }
    void Deliver(const void* data, int length, const char* from, const char* to) {
        sockaddr_in source{}, local{};
        source.sin_family = local.sin_family = AF_INET;
        source.sin_addr.s_addr = Addr(from);
        local.sin_addr.s_addr = Addr(to);
        std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + length);
        OnRecvUdpPack(copy.data(), length, source, local);
    }
    bool Pair(const char* master, const char* remote) {
        CMyArray<unsigned int> remotes;
        CMyArray<__int64> times;
        if (!GetAllRemoteMachineIPFromMasterMachineIP(Addr(master), remotes, times)) return false;
        for (int i = 0; i < remotes.GetSize(); ++i)
            if (remotes[i] == Addr(remote)) return true;
        return false;
    }
};

std::vector<char> Answer(const char* master) {
    std::vector<char> a(16, 0);
    std::memcpy(a.data(), &kUdpAnswerMagic, 8);
    const unsigned int m = Addr(master);
    std::memcpy(a.data() + 8, &m, 4);
    return a;
}

}  // namespace

// Child mode: a participant acting as host 127.0.0.3 until it is killed.
TEST(UdpDiscoveryChild, Responder) {
    const char* port = std::getenv("ZR_UDPDISC_PORT");
    if (!port) GTEST_SKIP() << "runs only as the child of UdpDiscovery.TwoHostsOverLoopback";
    udptest::HostList hosts({"127.0.0.3"}, 8);
    Discovery responder;
    responder.Bind(static_cast<unsigned short>(std::atoi(port)), u"127.255.255.255");
    ::sleep(30);
}

TEST(UdpDiscovery, TwoHostsOverLoopback) {
    const int port = udptest::FreeUdpPort();
    udptest::HostList hosts({"127.0.0.2"}, 8);
    Discovery asker;
    asker.Bind(static_cast<unsigned short>(port), u"127.255.255.255");
    const pid_t child = nettest::SpawnSelf("UdpDiscoveryChild.Responder", {"ZR_UDPDISC_PORT=" + std::to_string(port)});
    ASSERT_GT(child, 0);
    // Ask until the child, bound a moment after its start, has answered.
    const bool answered = WaitFor(
        [&] {
            asker.SendBroadCastToGetConnectivity();
            ::usleep(20000);
            return asker.Pair("127.0.0.2", "127.0.0.3");
        },
        10000);
    nettest::KillChild(child);
    ASSERT_TRUE(answered);
    CMyArray<unsigned int> masters;
    CMyArray<__int64> times;
    ASSERT_EQ(1, asker.GetAllMasterMachineIPFromRemoteMachineIP(Addr("127.0.0.3"), masters, times));
    EXPECT_GE(masters.Find(Addr("127.0.0.2")), 0);
    EXPECT_EQ(masters.GetSize(), times.GetSize());
    // The asker heard its own broadcasts (from 127.0.0.2 and from the
    // loopback sender): not answered, yet the last questioner.
    const unsigned int last = asker.GetPreBroadCastMasterMachineIP();
    EXPECT_TRUE(last == Addr("127.0.0.2") || last == Addr("127.0.0.1")) << last;
    EXPECT_FALSE(asker.Pair("127.0.0.2", "127.0.0.2"));
}

TEST(UdpDiscovery, TablesIgnoreGarbageKeepPairsUniqueAndStayBounded) {
    udptest::HostList hosts({"127.0.0.2"}, 8);
    Discovery d;
    d.Bind(static_cast<unsigned short>(udptest::FreeUdpPort()), u"127.0.0.3");

    CMyArray<unsigned int> remotes;
    CMyArray<__int64> times;
    remotes.Add(7);
    times.Add(7);
    EXPECT_EQ(0, d.GetAllRemoteMachineIPFromMasterMachineIP(Addr("127.0.0.2"), remotes, times));
    EXPECT_EQ(0, remotes.GetSize());

    const char three[3] = {1, 2, 3};
    std::vector<char> wrong = Answer("127.0.0.2");
    wrong[0] ^= 1;
    std::vector<char> shortAnswer = Answer("127.0.0.2");
    d.Deliver(three, 3, "127.0.0.3", "127.0.0.2");
    d.Deliver(wrong.data(), 16, "127.0.0.3", "127.0.0.2");
    d.Deliver(shortAnswer.data(), 11, "127.0.0.3", "127.0.0.2");
    EXPECT_EQ(0, d.GetAllRemoteMachineIPFromMasterMachineIP(Addr("127.0.0.2"), remotes, times));

    // A 40,000-byte answer over the network is dropped by the receiver.
    std::vector<char> big = Answer("127.0.0.2");
    big.resize(40000);
    const int dropped = CUdpReciever::GetDroppedDatagramCount();
    CUdpSender sender;
    ASSERT_EQ(1, sender.SetSendBindIP("127.0.0.3"));
    int error = 0;
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), d.GetLocalIpListenPort(Addr("127.0.0.2")), big.data(), 40000,
                                    &error));
    ASSERT_TRUE(WaitFor([&] { return CUdpReciever::GetDroppedDatagramCount() == dropped + 1; }, 5000));
    EXPECT_EQ(0, d.GetAllRemoteMachineIPFromMasterMachineIP(Addr("127.0.0.2"), remotes, times));

    // The same pair twice: one entry; a foreign master is recorded too.
    d.Deliver(Answer("127.0.0.2").data(), 16, "127.0.0.3", "127.0.0.2");
    d.Deliver(Answer("127.0.0.2").data(), 16, "127.0.0.3", "127.0.0.2");
    d.Deliver(Answer("10.9.9.9").data(), 16, "127.0.0.3", "127.0.0.2");
    ASSERT_EQ(1, d.GetAllRemoteMachineIPFromMasterMachineIP(Addr("127.0.0.2"), remotes, times));
    EXPECT_EQ(1, remotes.GetSize());
    EXPECT_EQ(1, times.GetSize());
    EXPECT_TRUE(d.Pair("10.9.9.9", "127.0.0.3"));

    // Forged masters stop at 4,096.
    for (unsigned int n = 0; n < 5000; ++n) {
        std::vector<char> a = Answer("127.0.0.2");
        const unsigned int m = htonl(0x0B000000u + n);
        std::memcpy(a.data() + 8, &m, 4);
        d.Deliver(a.data(), 16, "127.0.0.3", "127.0.0.2");
    }
    CMyArray<unsigned int> masters;
    ASSERT_EQ(1, d.GetAllMasterMachineIPFromRemoteMachineIP(Addr("127.0.0.3"), masters, times));
    EXPECT_EQ(4096, masters.GetSize());

    // A question from a foreign address sets the last questioner.
    const uint64_t q = kUdpQuestionMagic;
    d.Deliver(&q, 8, "127.0.0.3", "127.0.0.2");
    EXPECT_EQ(Addr("127.0.0.3"), d.GetPreBroadCastMasterMachineIP());
}

TEST(UdpDiscovery, OneQuestionCycleReachesAResponderOverEachLink) {
    udptest::NamespaceLinks net;
    const std::string why = net.Build();
    if (!why.empty()) GTEST_SKIP() << why;
    // The namespaces are the test's own: the agreed port of the system is free there.
    const unsigned short port = 55667;
    std::unique_ptr<Discovery> asker, b, c;
    net.b.Run([&] {
        b = std::make_unique<Discovery>();
        b->Bind(port, u"255.255.255.255");
    });
    net.c.Run([&] {
        c = std::make_unique<Discovery>();
        c->Bind(port, u"255.255.255.255");
    });
    net.a.Run([&] {
        asker = std::make_unique<Discovery>();
        asker->Bind(port, u"255.255.255.255");
        asker->SendBroadCastToGetConnectivity();
    });
    EXPECT_TRUE(WaitFor([&] { return asker->Pair("10.201.0.1", "10.201.0.2") && asker->Pair("10.202.0.1", "10.202.0.2"); },
                        5000));
    // Each broadcast left through the link of its sender's address only.
    EXPECT_FALSE(asker->Pair("10.201.0.1", "10.202.0.2"));
    EXPECT_FALSE(asker->Pair("10.202.0.1", "10.201.0.2"));
    EXPECT_EQ(Addr("10.201.0.1"), b->GetPreBroadCastMasterMachineIP());
    EXPECT_EQ(Addr("10.202.0.1"), c->GetPreBroadCastMasterMachineIP());
    net.a.Run([&] { asker.reset(); });
    net.b.Run([&] { b.reset(); });
    net.c.Run([&] { c.reset(); });
}

TEST(UdpDiscovery, TheAddressMonitorBindsAfterInitAndAgainWhenTheListChanges) {
    udptest::HostList hosts({"127.0.0.2"}, 8);
    const unsigned short port = static_cast<unsigned short>(udptest::FreeUdpPort());
    CGetConnectivityFromUDPBroadCast d;
    d.Init(port, u"127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return d.GetLocalIpListenPort(Addr("127.0.0.2")) == port; }, 5000));
    EXPECT_EQ(0, d.GetLocalIpListenPort(Addr("127.0.0.4")));
    {
        udptest::HostList changed({"127.0.0.2", "127.0.0.4"}, 8);
        EXPECT_TRUE(WaitFor([&] { return d.GetLocalIpListenPort(Addr("127.0.0.4")) == port; }, 5000));
    }
}
