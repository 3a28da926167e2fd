#include "basekit/net/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/udp_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/winerror.h"

namespace {

using nettest::WaitFor;
using udptest::Addr;

struct Received {
    std::vector<char> data;
    sockaddr_in source, local;
};

class Recorder : public CUdpReciever {
public:
    ~Recorder() { ReleaseSubClass_CUdpReciever(); }
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_got;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_got.clear();
    }
    std::atomic<int> inside{0}, overlapped{0};

private:
    void OnRecvUdpPack(void* data, int length, sockaddr_in source, sockaddr_in local) override {
        if (++inside > 1) ++overlapped;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_got.push_back({std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + length), source,
                             local});
        }
        --inside;
    }
    std::mutex m_lock;
    std::vector<Received> m_got;
};

}  // namespace

TEST(Udp, OneThreadPerAddressWithChosenPortsAndUnicastDelivery) {
    udptest::HostList hosts({"127.0.0.2", "127.0.0.2", "127.0.0.3"}, 8);
    Recorder receiver;
    receiver.SetListenPort(0);
    const unsigned short p2 = receiver.GetLocalIpListenPort(Addr("127.0.0.2"));
    const unsigned short p3 = receiver.GetLocalIpListenPort(Addr("127.0.0.3"));
    EXPECT_NE(0, p2);
    EXPECT_NE(0, p3);
    EXPECT_NE(0, receiver.GetLocalIpListenPort(Addr("127.0.0.1")));  // loopback gets its own thread
    EXPECT_EQ(0, receiver.GetLocalIpListenPort(Addr("127.0.0.4")));

    CUdpSender sender;
    EXPECT_EQ(0xFFFFFFFFu, sender.GetCurBindSendIP());
    ASSERT_EQ(1, sender.SetSendBindIP("127.0.0.3"));
    int error = 0;
    // Many datagrams from several senders: the handler never overlaps.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), p2, "hello", 5, &error));
        ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.3"), p3, "hello", 5, &error));
    }
    ASSERT_TRUE(WaitFor([&] { return receiver.Take().size() == 400; }, 5000));
    EXPECT_EQ(0, receiver.overlapped.load());
    const Received first = receiver.Take()[0];
    EXPECT_EQ(Addr("127.0.0.3"), first.source.sin_addr.s_addr);
    EXPECT_EQ(sender.GetCurBindSendPort(), ntohs(first.source.sin_port));
    EXPECT_TRUE(first.local.sin_addr.s_addr == Addr("127.0.0.2") || first.local.sin_addr.s_addr == Addr("127.0.0.3"));

    // A number outside 0 .. 65535 names no port: a send to it fails, and its
    // low 16 bits (p2) receive nothing of it; the datagram after it arrives alone.
    receiver.Clear();
    EXPECT_EQ(0, sender.SendUdpPack(Addr("127.0.0.2"), p2 + 65536, "wrong", 5, &error));
    EXPECT_EQ(static_cast<int>(WSAEINVAL), error);
    sender.SetTargetAddr(Addr("127.0.0.2"), p2 - 65536);
    error = 0;
    EXPECT_EQ(0, sender.SendUdpPack("wrong", 5, &error));
    EXPECT_EQ(static_cast<int>(WSAEINVAL), error);
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), p2, "after", 5, &error));
    ASSERT_TRUE(WaitFor([&] { return receiver.Take().size() >= 1; }, 5000));
    const std::vector<Received> got = receiver.Take();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(std::string("after"), std::string(got[0].data.begin(), got[0].data.end()));
    // Nor is such a number bound for listening.
    Recorder wrongPort;
    wrongPort.SetListenPort(p3 + 65536);
    EXPECT_EQ(0, wrongPort.GetLocalIpListenPort(Addr("127.0.0.3")));
}

TEST(Udp, BroadcastsArriveRebindsSilenceTheOldPortAndBigDatagramsAreDropped) {
    udptest::HostList hosts({"127.0.0.2"}, 8);
    const int port = udptest::FreeUdpPort();
    Recorder receiver;
    receiver.SetListenPort(port);

    CUdpSender sender;
    ASSERT_EQ(1, sender.SetSendBindIP("127.0.0.3"));
    // Without the option a broadcast is refused: the error, and with no error
    // output the box instead of an end of the program.
    int error = 0;
    EXPECT_EQ(0, sender.SendUdpPack(Addr("127.255.255.255"), port, "b", 1, &error));
    EXPECT_EQ(10013, error);
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    sender.SetTargetAddr(u"127.255.255.255", port);
    EXPECT_EQ(0, sender.SendUdpPack("b", 1, nullptr));
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(u"SendUdpPack Error ID:10013", boxes[0].text);
    SetMessageBoxCapture(false);

    ASSERT_EQ(1, sender.SetBoardcastOpt(1));
    ASSERT_EQ(1, sender.SendUdpPack("bcast", 5, &error));
    ASSERT_TRUE(WaitFor([&] { return receiver.Take().size() == 1; }, 5000));
    EXPECT_EQ(std::vector<char>({'b', 'c', 'a', 's', 't'}), receiver.Take()[0].data);
    EXPECT_EQ(port, ntohs(receiver.Take()[0].local.sin_port));

    // Rebinding the same address keeps the socket and its option; another
    // address replaces the socket and the option is off again.
    int on = 0;
    ASSERT_EQ(1, sender.SetSendBindIP("127.0.0.3"));
    ASSERT_EQ(1, sender.GetBoardcastOpt(on));
    EXPECT_EQ(1, on != 0);
    ASSERT_EQ(1, sender.SetSendBindIP("127.0.0.4"));
    ASSERT_EQ(1, sender.GetBoardcastOpt(on));
    EXPECT_EQ(0, on);

    // 32,000 bytes or more: dropped and counted.
    const int droppedBefore = CUdpReciever::GetDroppedDatagramCount();
    std::vector<char> big(40000, 'x');
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), port, big.data(), static_cast<int>(big.size()), &error));
    ASSERT_TRUE(WaitFor([&] { return CUdpReciever::GetDroppedDatagramCount() == droppedBefore + 1; }, 5000));

    // After a new port only the new sockets deliver.
    const int newPort = udptest::FreeUdpPort();
    receiver.SetListenPort(newPort);
    receiver.Clear();
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), port, "old", 3, &error));
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), newPort, "new", 3, &error));
    ASSERT_TRUE(WaitFor([&] { return receiver.Take().size() == 1; }, 5000));
    ::usleep(50000);
    ASSERT_EQ(1u, receiver.Take().size());
    EXPECT_EQ(std::vector<char>({'n', 'e', 'w'}), receiver.Take()[0].data);
}
