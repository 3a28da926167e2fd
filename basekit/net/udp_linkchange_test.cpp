// UDP senders, receivers and the discovery while the machine's interfaces
// change under them: links that go down and up, addresses that are replaced,
// addresses that vanish under a bound socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/udp.h"
#include "basekit/net/udp_testhelper.h"
#include "basekit/net/udpdiscovery.h"
#include "basekit/net/udpdiscoveryrtt.h"
#include "platform/win/msgbox.h"
#include "testsupport/netns.h"

namespace {

using nettest::WaitFor;
using udptest::Addr;
using Sink = udptest::RawSocket;

// The discovery with round-trip times, started as a program starts it: the
// address monitor binds and rebinds, the broadcast thread asks.
class Discovery : public CGetConnectivityFromUDPBroadCastwithTimeEstimate {
public:
    ~Discovery() { ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate(); }
    bool Alive(const char* master, const char* remote) {
        CMyArray<unsigned int> remotes;
        CMyArray<double> times;
        if (!GetAllRemoteMachineIPFromMasterMachineIP(Addr(master), remotes, times, 1)) return false;
        for (int i = 0; i < remotes.GetSize(); ++i)
            if (remotes[i] == Addr(remote)) return true;
        return false;
    }
};

// The discovery without round-trip times, bound at once (no monitor).
class PlainDiscovery : public CGetConnectivityFromUDPBroadCast {
public:
    void Bind(unsigned short port, const WCHAR* target) { Init_Internal(port, target); }
};

// Keeps the message boxes shown while it lives.
struct BoxCapture {
    BoxCapture() {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    ~BoxCapture() { SetMessageBoxCapture(false); }
    size_t Shown() { return TakeCapturedMessageBoxes().size(); }
};

// Namespace A (asker) and B (responder) joined by one veth link,
// 10.211.0.1/24 -- 10.211.0.2/24. Empty when it stands, else why not.
struct Link {
    zrtest::NetNamespaceThread a, b;
    std::string Build() {
        if (!a.Made()) return a.WhyNot();
        if (!b.Made()) return b.WhyNot();
        if (!a.Shell("ip link add zrla type veth peer name zrlb netns " + std::to_string(b.Tid())))
            return "could not make a veth link";
        if (!a.Shell("ip address add 10.211.0.1/24 dev zrla && ip link set zrla up") ||
            !b.Shell("ip address add 10.211.0.2/24 dev zrlb && ip link set zrlb up"))
            return "could not configure the veth link";
        return std::string();
    }
};

}  // namespace

// A sender whose bind to a vanished address failed is unbound; it must say
// so, and binding it to its former address again must bind the new socket.
TEST(UdpLinkChange, AFailedRebindLeavesNoStaleBindingBehind) {
    Sink sink("127.0.0.1", 0);
    CUdpSender sender;
    ASSERT_EQ(1, sender.SetSendBindIP(Addr("127.0.0.2")));
    ASSERT_NE(0, sender.GetCurBindSendPort());
    // 192.0.2.1 is no address of this machine (a documentation address).
    EXPECT_EQ(0, sender.SetSendBindIP(Addr("192.0.2.1")));
    EXPECT_NE(Addr("127.0.0.2"), sender.GetCurBindSendIP());
    ASSERT_EQ(1, sender.SetSendBindIP(Addr("127.0.0.2")));
    int error = 0;
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.1"), sink.Port(), "x", 1, &error)) << error;
    sockaddr_in from{};
    ASSERT_FALSE(sink.Recv(5000, &from).empty());
    EXPECT_EQ(Addr("127.0.0.2"), from.sin_addr.s_addr);
    EXPECT_EQ(sender.GetCurBindSendPort(), ntohs(from.sin_port));
}

// A sender bound to an address that is removed, or whose link is down,
// fails its sends with the error to its caller (no message box: that is the
// machine's state, not a fault of the program), and sends again once the
// address or the link is back.
TEST(UdpLinkChange, ASenderWhoseAddressWasRemovedSendsAgainWhenItIsBack) {
    Link net;
    const std::string why = net.Build();
    if (!why.empty()) GTEST_SKIP() << why;
    BoxCapture boxes;
    std::unique_ptr<Sink> sink;
    net.b.Run([&] { sink = std::make_unique<Sink>("10.211.0.2", 0); });
    net.a.Run([&] {
        CUdpSender sender;
        ASSERT_EQ(1, sender.SetSendBindIP(Addr("10.211.0.1")));
        int error = 0;
        ASSERT_TRUE(WaitFor([&] { return sender.SendUdpPack(Addr("10.211.0.2"), sink->Port(), "x", 1, &error) == 1; },
                            5000));
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip address del 10.211.0.1/24 dev zrla"));
        error = 0;
        EXPECT_EQ(0, sender.SendUdpPack(Addr("10.211.0.2"), sink->Port(), "x", 1, &error));
        EXPECT_NE(0, error);
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip address add 10.211.0.1/24 dev zrla"));
        EXPECT_EQ(1, sender.SendUdpPack(Addr("10.211.0.2"), sink->Port(), "x", 1, &error)) << error;
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrla down"));
        error = 0;
        EXPECT_EQ(0, sender.SendUdpPack(Addr("10.211.0.2"), sink->Port(), "x", 1, &error));
        EXPECT_NE(0, error);
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrla up"));
        // The loopback address, always in the host list, reaches no other host.
        CUdpSender loopback;
        ASSERT_EQ(1, loopback.SetSendBindIP(Addr("127.0.0.1")));
        error = 0;
        EXPECT_EQ(0, loopback.SendUdpPack(Addr("10.211.0.2"), sink->Port(), "x", 1, &error));
        EXPECT_NE(0, error);
        EXPECT_TRUE(WaitFor(
            [&] { return sender.SendUdpPack(Addr("10.211.0.2"), sink->Port(), "x", 1, &error) == 1; }, 5000))
            << error;
    });
    EXPECT_EQ(0u, boxes.Shown());
    sockaddr_in from{};
    net.b.Run([&] {
        bool fromBound = false;
        while (!fromBound && !sink->Recv(5000, &from).empty()) fromBound = from.sin_addr.s_addr == Addr("10.211.0.1");
        EXPECT_TRUE(fromBound);
        sink.reset();
    });
}

// The asker loses its peer while its link is down and finds it again once
// the link is up; a replaced address on either side is found as well.
TEST(UdpLinkChange, TheDiscoveryFindsItsPeerAgainAfterTheLinkAndTheAddressesChanged) {
    Link net;
    const std::string why = net.Build();
    if (!why.empty()) GTEST_SKIP() << why;
    const unsigned short port = 55668;
    std::unique_ptr<Discovery> asker, responder;
    net.b.Run([&] {
        responder = std::make_unique<Discovery>();
        responder->Init(port, u"255.255.255.255", 0);
        responder->StartBroadcastThread(100, 500);
    });
    net.a.Run([&] {
        asker = std::make_unique<Discovery>();
        asker->Init(port, u"255.255.255.255", 1);
        asker->StartBroadcastThread(100, 500);
    });
    EXPECT_TRUE(WaitFor([&] { return asker->Alive("10.211.0.1", "10.211.0.2"); }, 10000));
    ASSERT_TRUE(net.a.Shell("ip link set zrla down"));
    EXPECT_TRUE(WaitFor([&] { return !asker->Alive("10.211.0.1", "10.211.0.2"); }, 10000));
    ASSERT_TRUE(net.a.Shell("ip link set zrla up"));
    EXPECT_TRUE(WaitFor([&] { return asker->Alive("10.211.0.1", "10.211.0.2"); }, 15000));
    // The responder's address is replaced (a new lease).
    ASSERT_TRUE(net.b.Shell("ip address del 10.211.0.2/24 dev zrlb && ip address add 10.211.0.3/24 dev zrlb"));
    EXPECT_TRUE(WaitFor([&] { return asker->Alive("10.211.0.1", "10.211.0.3"); }, 15000));
    // The asker's address is replaced.
    ASSERT_TRUE(net.a.Shell("ip address del 10.211.0.1/24 dev zrla && ip address add 10.211.0.5/24 dev zrla"));
    EXPECT_TRUE(WaitFor([&] { return asker->Alive("10.211.0.5", "10.211.0.3"); }, 15000));
    net.a.Run([&] { asker.reset(); });
    net.b.Run([&] { responder.reset(); });
}

// The discovery without round-trip times asks from every address; the one
// whose link is down fails its question without a message box.
TEST(UdpLinkChange, TheDiscoveryShowsNoBoxForALinkThatIsDown) {
    Link net;
    const std::string why = net.Build();
    if (!why.empty()) GTEST_SKIP() << why;
    const unsigned short port = 55669;
    BoxCapture boxes;
    net.a.Run([&] {
        PlainDiscovery d;
        // The subnet's broadcast address is routed through the link only.
        d.Bind(port, u"10.211.0.255");
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrla down"));
        d.SendBroadCastToGetConnectivity();
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrla up"));
    });
    EXPECT_EQ(0u, boxes.Shown());
}
