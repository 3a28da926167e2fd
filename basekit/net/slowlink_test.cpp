// Framed links over a slow, late link (a relay that trickles the bytes and
// delays them): a live link that carries a frame for longer than its
// time-outs stays open, and a link that dies in the middle of a frame is
// still found dead, also while its own sends wait for the dead peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpcommunicater.h"
#include "basekit/net/tcplinkguard.h"
#include "testsupport/tricklerelay.h"

namespace {

using nettest::WaitFor;

class Recorder : public CTcpCommunicater {
public:
    ~Recorder() { ReleaseSubClass_CTcpCommunicater(); }
    std::string Reason() {
        CString text;
        GetCloseConnectMsgStr(text);
        return text.ToUtf8();
    }
    std::vector<std::vector<unsigned char>> Frames() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    std::atomic<int> count{0};

protected:
    int OnProcessRecvTcpSocketData(unsigned int, void* data, int length) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_frames.emplace_back(p, p + length);
        }
        count.fetch_add(1);
        return 1;
    }
    void OnConnect() override {}
    void OnCloseConnect() override {}

private:
    std::mutex m_lock;
    std::vector<std::vector<unsigned char>> m_frames;
};

// A client link to a server link through a trickling relay; the client sets
// the idle time-out, which the server adopts.
struct SlowPair {
    nettest::Listener listener;
    zrtest::TrickleRelay relay;
    Recorder server, client;

    SlowPair(const zrtest::TrickleRules& rules, int idleMs) : relay(listener.Port(), rules) {
        std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(10000)); });
        const int connected = client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(relay.Port()), 0, 0);
        accept.join();
        EXPECT_EQ(1, connected);
        EXPECT_EQ(1, client.SetTimeOutTimeTick(idleMs));
        EXPECT_TRUE(WaitFor([&] { return server.GetTimeOutTImeTick() == idleMs; }, 20000));
    }
    ~SlowPair() {
        client.CloseConnect();
        server.CloseConnect();
    }
};

std::vector<unsigned char> Pattern(int size) {
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

TEST(TcpSlowLink, AFrameArrivingByteByByteForLongerThanTheTimeOutsKeepsTheLink) {
    // 2 KiB/s, one byte per write, 300 ms late: a 6 KiB frame takes about
    // three seconds, twice the idle time-out and the stall bound. Bytes keep
    // arriving throughout, so neither may close the link.
    constexpr int kBoundMs = 1500;
    SlowPair pair({300, 2048, 1}, kBoundMs);
    std::mutex traceLock;
    std::vector<std::string> traced;
    CTcpLinkGuard guard([&](const std::string& why) {
        std::lock_guard<std::mutex> lock(traceLock);
        traced.push_back(why);
    });
    ASSERT_TRUE(guard.Watch(&pair.server, {-1, kBoundMs}, "request", [] { return true; }));
    const std::vector<unsigned char> big = Pattern(6 * 1024), small = Pattern(40);
    ASSERT_EQ(1, pair.client.SendSockMsg(1, big.data(), static_cast<int>(big.size())));
    ASSERT_EQ(1, pair.client.SendSockMsg(2, small.data(), static_cast<int>(small.size())));
    ASSERT_TRUE(WaitFor([&] { return pair.server.count.load() == 2 || !pair.server.BeConnect(); }, 60000));
    guard.Stop();
    guard.Unwatch(&pair.server);
    EXPECT_EQ(1, pair.server.BeConnect()) << pair.server.Reason();
    EXPECT_EQ(1, pair.client.BeConnect()) << pair.client.Reason();
    EXPECT_TRUE(traced.empty()) << traced.front();
    const auto frames = pair.server.Frames();
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(big, frames[0]);
    EXPECT_EQ(small, frames[1]);
}

TEST(TcpSlowLink, ALinkThatDiesInTheMiddleOfAFrameIsClosedByTheIdleTimeOut) {
    // The relay passes part of a 64 KiB frame, then nothing at all: the
    // server sits inside the frame when its peer is gone.
    SlowPair pair({0, 4096, 64}, 1000);
    const std::vector<unsigned char> big = Pattern(64 * 1024);
    ASSERT_EQ(1, pair.client.SendSockMsg(1, big.data(), static_cast<int>(big.size())));
    ASSERT_TRUE(WaitFor([&] { return pair.relay.Passed(0) > 2000; }, 20000));
    pair.relay.Freeze();
    EXPECT_TRUE(WaitFor([&] { return pair.server.BeConnect() == 0; }, 20000)) << "the server never found its peer gone";
    EXPECT_NE(std::string::npos, pair.server.Reason().find("1000 ms")) << pair.server.Reason();
    EXPECT_TRUE(WaitFor([&] { return pair.client.BeConnect() == 0; }, 20000));
    EXPECT_EQ(0, pair.server.count.load());
}

}  // namespace

// Child mode: a peer that accepts one link, sends a whole frame and then
// half a frame's header, and from then on reads and sends nothing (a PC
// that lost power: no close and no reset reach the link).
TEST(TcpDeadPeerChild, HalfAFrameThenNothing) {
    const int port = nettest::EnvInt("ZR_DEADPEER_PORT", 0);
    if (port == 0) GTEST_SKIP() << "runs only as the child of TcpSlowLink.ADeadPeerClosesALinkWhoseSendAndReadBothWaitOnIt";
    nettest::Listener listener(port);
    const int fd = listener.Accept(20000);
    if (fd < 0) ::_exit(3);
    // Right after the connect the link's receive thread waits for the first
    // frame while its dispatch thread asks for the channel; the whole frame
    // lets the receive thread leave the channel to the dispatch thread,
    // which then reads the half frame itself.
    ::usleep(300000);
    const TcpFrameHeader keepAlive{16, 0, kTcpFrameKeepAliveMarker};
    if (!nettest::WriteAll(fd, &keepAlive, sizeof keepAlive)) ::_exit(4);
    ::usleep(300000);
    if (!nettest::WriteAll(fd, "\x40\0\0\0\x01\0", 6)) ::_exit(5);
    ::sleep(120);
}

// The dispatch thread waits inside the half frame and the send thread
// inside the write of a frame the peer never takes: neither can look at the
// idle time, yet the link goes after its idle time-out, not after TCP's own
// (which a stopped peer's zero window never reaches).
TEST(TcpSlowLink, ADeadPeerClosesALinkWhoseSendAndReadBothWaitOnIt) {
    const int port = nettest::FreePort();
    const pid_t child =
        nettest::SpawnSelf("TcpDeadPeerChild.HalfAFrameThenNothing", {"ZR_DEADPEER_PORT=" + std::to_string(port)});
    ASSERT_GT(child, 0);
    Recorder client;
    const bool connected =
        WaitFor([&] { return client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(port), 0, 0) == 1; }, 20000);
    bool inFrame = false, closed = false;
    if (connected && client.SetTimeOutTimeTick(1000) == 1) {
        inFrame = WaitFor([&] { return client.GetFrameStallMs() > 0; }, 20000);
        // Far more than the socket buffers hold.
        const std::vector<unsigned char> big(32u << 20, 0x5a);
        if (inFrame && client.SendSockMsg(1, big.data(), static_cast<int>(big.size())) == 1)
            closed = WaitFor([&] { return client.BeConnect() == 0; }, 15000);
    }
    nettest::KillChild(child);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(inFrame) << "the half frame never arrived";
    EXPECT_TRUE(closed) << "the link to a dead peer was still open 15 s after its 1000 ms idle time-out";
    EXPECT_NE(std::string::npos, client.Reason().find("1000 ms")) << client.Reason();
}
