// The host address list, TCP listening and connecting, and ping while the
// machine's interfaces change: interfaces without IPv4 addresses, several
// addresses on one interface, links down and up, addresses that vanish and
// come back, long names and many interfaces. Each test makes its own network
// namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "basekit/net/ethernetutility.h"
#include "basekit/net/net_testhelper.h"
#include "basekit/net/ping.h"
#include "basekit/net/tcplistener.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/net/udp_testhelper.h"
#include "testsupport/netns.h"

namespace {

using nettest::WaitFor;
using udptest::Addr;

std::vector<std::string> HostList() {
    CMyArray<in_addr> addresses;
    CMyArray<CMyStringW> texts;
    CEthernetUntility::GetHostIPList(addresses, texts);
    std::vector<std::string> out;
    for (int i = 0; i < addresses.GetSize(); ++i) out.push_back(CEthernetUntility::my_inet_ntoa(addresses[i]));
    return out;
}

bool Lists(const std::vector<std::string>& list, const char* address) {
    for (const std::string& a : list)
        if (a == address) return true;
    return false;
}

// Counts the connections it accepts and closes them.
class CountingListener : public CTcpListerner {
public:
    ~CountingListener() { ReleaseSubClass_CTcpListener(); }
    std::atomic<int> accepted{0};

protected:
    int OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) override {
        accepted.fetch_add(1);
        channel->OnCloseChannel();
        return 1;
    }
};

// A blocking connect to {address, port} from a fresh socket: 0 or errno.
int ConnectTo(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = Addr(address);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

// Runs body in a new namespace; the reason when that cannot be made.
std::string InNamespace(const std::function<void()>& body) {
    std::string whyNot;
    return zrtest::RunInNewNetNamespace(body, whyNot) ? std::string() : whyNot;
}

}  // namespace

// Every IPv4 address of every interface that is up is listed once, loopback
// last; an interface without IPv4, or one that is down, adds nothing; the
// netmask of each address is its own interface's.
TEST(InterfaceChange, TheHostListFollowsInterfacesAndTheirAddresses) {
    const std::string why = InNamespace([] {
        // A 15-character name, the longest the kernel takes.
        ASSERT_TRUE(zrtest::RunInThisNamespace(
            "ip link add zrifaceabcdefgh type veth peer name zrifb && ip link set zrifaceabcdefgh up && "
            "ip link set zrifb up && ip address add 10.221.0.1/24 dev zrifaceabcdefgh && "
            "ip address add 10.222.0.1/16 dev zrifaceabcdefgh"));
        std::vector<std::string> list = HostList();
        EXPECT_EQ((std::vector<std::string>{"10.221.0.1", "10.222.0.1", "127.0.0.1"}), list);
        ULONGLONG socket = 0;
        in_addr mask{}, local{};
        local.s_addr = Addr("10.222.0.1");
        ASSERT_EQ(1, CEthernetUntility::GetLocalNetMask(socket, local, mask));
        EXPECT_EQ(Addr("255.255.0.0"), mask.s_addr);
        // The peer has no IPv4 address; taking the link down removes both.
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrifaceabcdefgh down"));
        EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), HostList());
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrifaceabcdefgh up"));
        EXPECT_EQ((std::vector<std::string>{"10.221.0.1", "10.222.0.1", "127.0.0.1"}), HostList());
        // A replaced address.
        ASSERT_TRUE(zrtest::RunInThisNamespace(
            "ip address del 10.221.0.1/24 dev zrifaceabcdefgh && ip address add 10.221.0.9/24 dev zrifaceabcdefgh"));
        list = HostList();
        EXPECT_TRUE(Lists(list, "10.221.0.9"));
        EXPECT_FALSE(Lists(list, "10.221.0.1"));
        // Many interfaces, each with its address.
        std::string many;
        for (int i = 0; i < 40; ++i)
            many += "ip link add zrm" + std::to_string(i) + " type veth peer name zrn" + std::to_string(i) +
                    " && ip link set zrm" + std::to_string(i) + " up && ip address add 10.230." + std::to_string(i) +
                    ".1/24 dev zrm" + std::to_string(i) + " && ";
        ASSERT_TRUE(zrtest::RunInThisNamespace(many + "true"));
        list = HostList();
        EXPECT_EQ(40u + 3u, list.size());
        EXPECT_EQ("127.0.0.1", list.back());
        EXPECT_TRUE(Lists(list, "10.230.39.1"));
    });
    if (!why.empty()) GTEST_SKIP() << why;
}

// A listener bound to one address accepts again once that address, gone for
// a while, is back; a connect while it is gone fails at once with a clear
// error, and the next one succeeds.
TEST(InterfaceChange, AListenerOnAVanishedAddressAcceptsAgainWhenItIsBack) {
    const std::string why = InNamespace([] {
        ASSERT_TRUE(zrtest::RunInThisNamespace(
            "ip link add zrt0 type veth peer name zrt1 && ip link set zrt0 up && ip link set zrt1 up && "
            "ip address add 10.223.0.1/24 dev zrt0"));
        CountingListener listener;
        listener.SetListenAddress(u"10.223.0.1");
        ASSERT_EQ(1, listener.ListenPort(0));
        const int port = static_cast<int>(listener.GetListenPort());
        ASSERT_EQ(0, ConnectTo("10.223.0.1", port));
        EXPECT_TRUE(WaitFor([&] { return listener.accepted.load() == 1; }, 5000));
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip address del 10.223.0.1/24 dev zrt0"));
        EXPECT_NE(0, ConnectTo("10.223.0.1", port));
        CTCPStreamCommunicator client;
        EXPECT_EQ(0, client.ConnectChannel(u"10.223.0.1", port));
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip address add 10.223.0.1/24 dev zrt0"));
        EXPECT_EQ(0, ConnectTo("10.223.0.1", port));
        EXPECT_TRUE(WaitFor([&] { return listener.accepted.load() == 2; }, 5000));
        EXPECT_EQ(1, client.ConnectChannel(u"10.223.0.1", port));
        EXPECT_TRUE(WaitFor([&] { return listener.accepted.load() == 3; }, 5000));
        client.OnCloseChannel();
        listener.CloseListen();
    });
    if (!why.empty()) GTEST_SKIP() << why;
}

// A ping through a link that is down answers 0; once the link is up again
// the next ping answers 1.
TEST(InterfaceChange, APingThroughALinkThatIsDownFailsAndTheNextOneWorksWhenItIsUp) {
    zrtest::NetNamespaceThread a, b;
    if (!a.Made()) GTEST_SKIP() << a.WhyNot();
    if (!b.Made()) GTEST_SKIP() << b.WhyNot();
    ASSERT_TRUE(a.Shell("ip link add zrp0 type veth peer name zrp1 netns " + std::to_string(b.Tid())));
    ASSERT_TRUE(b.Shell("ip address add 10.224.0.2/24 dev zrp1 && ip link set zrp1 up"));
    ASSERT_TRUE(a.Shell("ip address add 10.224.0.1/24 dev zrp0 && ip link set zrp0 up"));
    a.Run([] {
        ASSERT_TRUE(zrtest::WriteNamespaceSysctl("net/ipv4/ping_group_range", "0 2147483647"));
        CPing ping;
        // "ip link set up" returns before the carrier is up.
        ASSERT_TRUE(WaitFor([&] { return ping.Ping(u"10.224.0.2", 32, 200) == 1; }, 10000));
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrp0 down"));
        EXPECT_EQ(0, ping.Ping(u"10.224.0.2", 32, 2000));
        ASSERT_TRUE(zrtest::RunInThisNamespace("ip link set zrp0 up"));
        EXPECT_TRUE(WaitFor([&] { return ping.Ping(u"10.224.0.2", 1500, 200) == 1; }, 10000));
    });
}
