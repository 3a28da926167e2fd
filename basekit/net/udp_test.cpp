#include "basekit/net/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/udp_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/winerror.h"
#include "testsupport/childprocess.h"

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

namespace {

// Its handler, at the first datagram, waits for a datagram of a second
// address to reach its thread, then releases the receiver (or binds a new
// port) from inside the handler; every later call of the handler counts.
class ReleasingInHandler : public CUdpReciever {
public:
    ~ReleasingInHandler() { ReleaseSubClass_CUdpReciever(); }
    std::atomic<bool> rebind{false};
    std::atomic<bool> secondSent{false};
    std::atomic<int> calls{0}, callsAfter{0};
    std::atomic<bool> done{false};

private:
    void OnRecvUdpPack(void*, int, sockaddr_in, sockaddr_in) override {
        if (done) {
            ++callsAfter;
            return;
        }
        if (++calls > 1) return;
        // The other address's thread now waits to deliver its datagram.
        WaitFor([&] { return secondSent.load(); }, 5000);
        ::usleep(20000);
        if (rebind)
            SetListenPort(0);
        else
            ReleaseSubClass_CUdpReciever();
        done = true;
    }
};

}  // namespace

// A release or a new binding called from the handler: it returns (neither
// the thread that runs the handler nor one that waits to deliver is waited
// for), nothing of the old sockets is delivered afterwards, and the receiver
// is destroyed later from another thread without fault. Bounded in a child:
// a wait for those threads would hang it.
TEST(Udp, AHandlerReleasingOrRebindingItsReceiverReturns) {
    for (const char* mode : {"release", "rebind"}) {
        const pid_t child = zrtest::SpawnSelf("UdpChild.ReleaseOrRebindInTheHandler", {std::string("ZR_UDP_HANDLER_CHILD=") + mode});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 30000), 0) << mode << ": the child hung or failed";
    }
}

TEST(UdpChild, ReleaseOrRebindInTheHandler) {
    const char* mode = std::getenv("ZR_UDP_HANDLER_CHILD");
    if (mode == nullptr) GTEST_SKIP() << "runs as the child of Udp.AHandlerReleasingOrRebindingItsReceiverReturns";
    udptest::HostList hosts({"127.0.0.2", "127.0.0.3"}, 8);
    auto receiver = std::make_unique<ReleasingInHandler>();
    receiver->rebind = std::string(mode) == "rebind";
    receiver->SetListenPort(0);
    const unsigned short p2 = receiver->GetLocalIpListenPort(Addr("127.0.0.2"));
    const unsigned short p3 = receiver->GetLocalIpListenPort(Addr("127.0.0.3"));
    ASSERT_NE(0, p2);
    ASSERT_NE(0, p3);
    CUdpSender sender;
    int error = 0;
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), p2, "a", 1, &error));
    ASSERT_TRUE(WaitFor([&] { return receiver->calls.load() == 1; }, 5000));
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.3"), p3, "b", 1, &error));
    receiver->secondSent = true;
    ASSERT_TRUE(WaitFor([&] { return receiver->done.load(); }, 10000)) << "the handler's call waited";
    // The old sockets deliver nothing more, also the datagram that waited.
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), p2, "c", 1, &error));
    ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.3"), p3, "d", 1, &error));
    ::usleep(50000);
    EXPECT_EQ(1, receiver->calls.load());
    EXPECT_EQ(0, receiver->callsAfter.load());
    if (receiver->rebind) {
        // The new binding delivers.
        const unsigned short n2 = receiver->GetLocalIpListenPort(Addr("127.0.0.2"));
        ASSERT_NE(0, n2);
        ASSERT_EQ(1, sender.SendUdpPack(Addr("127.0.0.2"), n2, "e", 1, &error));
        EXPECT_TRUE(WaitFor([&] { return receiver->callsAfter.load() == 1; }, 5000));
    }
    receiver.reset();
}
