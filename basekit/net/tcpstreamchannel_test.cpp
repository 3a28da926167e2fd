#include "basekit/net/tcpstreamchannel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/system/tracewait.h"
#include "testsupport/allocrefusal.h"
#include "testsupport/childprocess.h"
#include "testsupport/signalstorm.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connected pair: the channel (client side) and the raw accepted socket.
struct Pair {
    nettest::Listener listener;
    CTCPStreamCommunicator channel;
    int peer = -1;
    Pair() {
        EXPECT_EQ(1, channel.ConnectChannel(u"127.0.0.1", listener.Port()));
        peer = listener.Accept(2000);
        EXPECT_GE(peer, 0);
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
};

TEST(TcpStreamChannel, ExactLengthsOfALargeBlock) {
    Pair pair;
    std::vector<unsigned char> source(8 * 1024 * 1024);
    std::mt19937 rng(5489);
    for (auto& b : source) b = static_cast<unsigned char>(rng());
    // The peer's end as a channel too, so the whole block leaves in one call.
    CTCPStreamCommunicator sender;
    sender.SetSocket(pair.peer);
    pair.peer = -1;
    std::thread writer([&] {
        CString error;
        EXPECT_EQ(static_cast<int>(source.size()),
                  sender.SendDataToChannel(source.data(), static_cast<int>(source.size()), 4, error));
    });
    std::vector<unsigned char> got(source.size());
    CString error;
    const int parts[] = {1, 7, 65536, static_cast<int>(source.size()) - 1 - 7 - 65536};
    int at = 0;
    for (int n : parts) {
        ASSERT_EQ(n, pair.channel.RecvDataFromChannel(got.data() + at, n, 0, error));
        at += n;
    }
    writer.join();
    EXPECT_EQ(0, std::memcmp(source.data(), got.data(), source.size()));
    EXPECT_EQ(CString(u"Tcp"), pair.channel.GetCurConnectionInfomationStr(CString(u"ConnectionType")));
    sender.OnCloseChannel();
}

TEST(TcpStreamChannel, ResetDuringReceiveEndsTheChannelWithoutSignal) {
    Pair pair;
    std::thread closer([&] {
        My_Sleep(50);
        linger l{1, 0};  // close with a reset
        setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        ::close(pair.peer);
        pair.peer = -1;
    });
    char buffer[16];
    CString error;
    EXPECT_EQ(-1, pair.channel.RecvDataFromChannel(buffer, 16, 0, error));
    closer.join();
    EXPECT_NE(-1, error.Find(u"TcpCloseOnRecvID")) << error.ToUtf8();
    EXPECT_NE(-1, error.Find(u"10054")) << error.ToUtf8();
    EXPECT_EQ(0, pair.channel.BeConnect());
    // A connection that notices the closed channel before the failed receive
    // reports back still learns the cause from the channel.
    EXPECT_EQ(error, pair.channel.GetChannelCloseText());
    // Sending on the dead channel fails; the process survives (no SIGPIPE).
    EXPECT_EQ(-1, pair.channel.SendDataToChannel(buffer, 16, 4, error));
    pair.channel.OnCloseChannel();
    EXPECT_EQ(0, pair.channel.BeConnect());
    EXPECT_NE(-1, pair.channel.GetChannelCloseText().Find(u"10054"));  // the first error stays
}

TEST(TcpStreamChannel, CloseFromAnotherThreadWakesABlockedReceive) {
    Pair pair;
    std::thread closer([&] {
        My_Sleep(50);
        pair.channel.OnCloseChannel();
    });
    char buffer[4];
    CString error;
    const auto start = Clock::now();
    EXPECT_EQ(-1, pair.channel.RecvDataFromChannel(buffer, 4, 0, error));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    closer.join();
    EXPECT_LT(waited, 50 + 100);
}

// A receiving thread whose memory is refused (its read-ahead buffer cannot be
// made, as when the address space is used up) reads on without it: the bytes
// arrive whole and in order, and the channel stays open.
TEST(TcpStreamChannel, ReceivesWithoutItsReadAheadWhenMemoryIsRefused) {
    Pair pair;
    const char sent[] = "0123456789abcdef";
    ASSERT_EQ(16, ::send(pair.peer, sent, 16, 0));
    char got[16] = {};
    CString error;
    RefuseAllocationsOnThisThread(true);
    const int first = pair.channel.RecvDataFromChannel(got, 5, 0, error);
    const int rest = pair.channel.RecvDataFromChannel(got + 5, 11, 0, error);
    RefuseAllocationsOnThisThread(false);
    EXPECT_EQ(5, first);
    EXPECT_EQ(11, rest);
    EXPECT_EQ(0, std::memcmp(sent, got, 16));
    EXPECT_EQ(1, pair.channel.BeConnect());
    // Once memory is there again the channel reads as before.
    ASSERT_EQ(16, ::send(pair.peer, sent, 16, 0));
    EXPECT_EQ(16, pair.channel.RecvDataFromChannel(got, 16, 0, error));
    EXPECT_EQ(0, std::memcmp(sent, got, 16));
}

TEST(TcpStreamChannel, ConnectFailuresReturnZero) {
    const int port = nettest::FreePort();  // nobody listens there now
    CTCPStreamCommunicator channel;
    EXPECT_EQ(0, channel.ConnectChannel(u"127.0.0.1", port));
    EXPECT_EQ(0, channel.BeConnect());
    EXPECT_EQ(0, channel.ConnectChannel(u"", port));

    // A number outside 0 .. 65535 names no port: it is refused, not cut to
    // its low 16 bits (which would reach whoever listens there).
    nettest::Listener listener;
    for (int bad : {listener.Port() + 65536, listener.Port() - 65536, -1}) {
        CTCPStreamCommunicator other;
        EXPECT_EQ(0, other.ConnectChannel(u"127.0.0.1", bad)) << bad;
        EXPECT_EQ(0, other.BeConnect());
    }
}

// A loopback listener whose accept queue is full: a connect to it waits
// (its first SYN is dropped and sent again after about a second) until the
// queue has room, which keeps the connect blocked long enough for signals to
// reach it.
class FullListener {
public:
    FullListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        EXPECT_EQ(0, ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len));
        EXPECT_EQ(0, ::listen(m_fd, 0));  // room for one waiting connection
        EXPECT_EQ(0, ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len));
        m_port = ntohs(a.sin_port);
        m_filler = nettest::ConnectRaw(m_port);  // takes the one place
        EXPECT_GE(m_filler, 0);
    }
    ~FullListener() {
        for (int fd : {m_filler, m_fd})
            if (fd >= 0) ::close(fd);
    }
    int Port() const { return m_port; }
    // Accepts within timeoutMs, going on after a signal: the descriptor or -1.
    int Accept(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 || errno != EINTR) return fd;
        }
        return -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_filler = -1;
};

// The errno a failed connect leaves is that of the failure: refused, or timed
// out for a bounded connect that was not answered in time; never the
// "in progress" of the non-blocking connect the bounded wait started with.
TEST(TcpStreamChannel, AFailedConnectLeavesItsOwnErrno) {
    const int port = nettest::FreePort();  // nobody listens there now
    for (int bound : {-1, 5000}) {
        CTCPStreamCommunicator channel;
        channel.SetConnectTimeOutMs(bound);
        errno = 0;
        EXPECT_EQ(0, channel.ConnectChannel(u"127.0.0.1", port));
        EXPECT_EQ(ECONNREFUSED, errno) << "bound " << bound << ": " << std::strerror(errno);
    }
    FullListener listener;  // the handshake is not answered within 200 ms
    CTCPStreamCommunicator channel;
    channel.SetConnectTimeOutMs(200);
    errno = 0;
    EXPECT_EQ(0, channel.ConnectChannel(u"127.0.0.1", listener.Port()));
    EXPECT_EQ(ETIMEDOUT, errno) << std::strerror(errno);
}

// Signals arriving while a connect waits for the peer do not end it: the
// connection goes on in the background and the channel takes it once made.
TEST(TcpStreamChannel, ConnectInterruptedBySignalsStillConnects) {
    FullListener listener;
    std::atomic<int> served{-1};
    std::thread server([&] {
        // Frees the queue once the connect is (most likely) under way, then
        // takes it.
        My_Sleep(300);
        const int first = listener.Accept(10000);
        ASSERT_GE(first, 0);
        ::close(first);
        served = listener.Accept(30000);
    });
    CTCPStreamCommunicator channel;
    int connected = 0;
    {
        zrtest::SignalStorm storm;
        connected = channel.ConnectChannel(u"127.0.0.1", listener.Port());
    }
    server.join();
    ASSERT_EQ(1, connected);
    ASSERT_GE(served.load(), 0);
    EXPECT_EQ(1, channel.BeConnect());
    // The connection carries bytes both ways.
    CString error;
    ASSERT_EQ(4, channel.SendDataToChannel("ping", 4, 0, error)) << error.ToUtf8();
    char got[4] = {};
    ASSERT_EQ(4, ::recv(served, got, 4, MSG_WAITALL));
    EXPECT_EQ(0, std::memcmp(got, "ping", 4));
    ASSERT_TRUE(nettest::WriteAll(served, "pong", 4));
    ASSERT_EQ(4, channel.RecvDataFromChannel(got, 4, 0, error)) << error.ToUtf8();
    EXPECT_EQ(0, std::memcmp(got, "pong", 4));
    ::close(served);
}

}  // namespace

namespace {

// A child made by fork() shares the parent's socket: its channel counts as
// closed there, sends nothing, and its close and destruction (exit handlers,
// a destructor of an inherited object) leave the parent's connection up.
TEST(TcpStreamChannel, AForkedChildNeitherSendsOnNorShutsDownTheParentsConnection) {
    Pair pair;
    auto* inherited = new CTCPStreamCommunicator;
    ASSERT_EQ(1, inherited->ConnectChannel(u"127.0.0.1", pair.listener.Port()));
    const int inheritedPeer = pair.listener.Accept(2000);
    ASSERT_GE(inheritedPeer, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        CString error;
        const char byte = 'c';
        int fails = 0;
        fails += pair.channel.BeConnect() != 0;
        fails += pair.channel.SendDataToChannel(&byte, 1, 0, error) != -1;
        fails += pair.channel.TrySendDataToChannel(&byte, 1) != 0;
        pair.channel.OnCloseChannel();
        delete inherited;
        ::_exit(fails);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 20000), 0);
    // Nothing of the child's arrived, and both connections still carry data
    // both ways.
    for (auto [channel, peer] : {std::pair<CTCPStreamCommunicator*, int>{&pair.channel, pair.peer},
                                 std::pair<CTCPStreamCommunicator*, int>{inherited, inheritedPeer}}) {
        ASSERT_EQ(1, channel->BeConnect());
        CString error;
        const char out = 'p';
        ASSERT_EQ(1, channel->SendDataToChannel(&out, 1, 0, error));
        char in = 0;
        ASSERT_EQ(1, ::recv(peer, &in, 1, 0));
        EXPECT_EQ('p', in) << "the first byte the peer sees is the parent's";
        ASSERT_EQ(1, ::send(peer, "q", 1, MSG_NOSIGNAL));
        char back = 0;
        ASSERT_EQ(1, channel->RecvDataFromChannel(&back, 1, 0, error));
        EXPECT_EQ('q', back);
    }
    delete inherited;
    ::close(inheritedPeer);
}

}  // namespace
