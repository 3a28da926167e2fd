#include "basekit/net/tcplinkguard.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpcommunicater.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"

namespace {

using nettest::WaitFor;

class Link : public CTcpCommunicater {
public:
    ~Link() { ReleaseSubClass_CTcpCommunicater(); }
    CString Reason() {
        CString text;
        GetCloseConnectMsgStr(text);
        return text;
    }

protected:
    int OnProcessRecvTcpSocketData(unsigned int, void*, int) override { return 1; }
    void OnConnect() override {}
    void OnCloseConnect() override {}
};

// A guarded server link to a bare loopback peer, and a thread that sends it
// frames of 256 KiB until they are all queued or a send fails.
struct GuardedLink {
    static constexpr int kFrames = 120;
    static constexpr int kFrameBytes = 256 * 1024;
    nettest::Listener listener;
    int peer = nettest::ConnectRaw(listener.Port());
    Link link;
    std::mutex traceLock;
    std::vector<std::string> traced;
    CTcpLinkGuard guard{[this](const std::string& why) {
        std::lock_guard<std::mutex> lock(traceLock);
        traced.push_back(why);
    }};
    std::atomic<int> queued{0};
    std::atomic<int> failed{0};
    std::thread sender;

    explicit GuardedLink(int stallMs) {
        nettest::BindAcceptedSocket(link, listener.Accept(3000));
        // Past any request: only the stall rule applies.
        guard.Watch(&link, {-1, stallMs}, "request", [] { return true; });
        sender = std::thread([this] {
            const std::vector<unsigned char> frame(kFrameBytes, 0x5A);
            for (int i = 0; i < kFrames; ++i) {
                if (link.SendSockMsg(1, frame.data(), kFrameBytes) != 1) {
                    failed = 1;
                    return;
                }
                ++queued;
            }
        });
    }
    ~GuardedLink() {
        if (peer >= 0) ::close(peer);
        sender.join();
        guard.Stop();
        guard.Unwatch(&link);
    }
    std::vector<std::string> Traced() {
        std::lock_guard<std::mutex> lock(traceLock);
        return traced;
    }
    // Bytes the peer reads at most, waiting up to ms.
    size_t Read(size_t most, int ms) {
        // Whole seconds apart: a microsecond part of a second or more is
        // refused, and the wait of the last read would stay.
        const timeval tv{ms / 1000, (ms % 1000) * 1000};
        EXPECT_EQ(setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)), 0) << std::strerror(errno);
        std::vector<unsigned char> buffer(most);
        const ssize_t n = ::recv(peer, buffer.data(), most, 0);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
};

// A guarded server link to a loopback peer that sends nothing: only the
// request clock decides.
struct QuietLink {
    nettest::Listener listener;
    int peer = nettest::ConnectRaw(listener.Port());
    Link link;
    CTcpLinkGuard guard{[](const std::string&) {}};
    QuietLink() { nettest::BindAcceptedSocket(link, listener.Accept(3000)); }
    ~QuietLink() {
        guard.Stop();
        guard.Unwatch(&link);
        if (peer >= 0) ::close(peer);
    }
};

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// After ms the link is still open, when that look came within deadlineMs of
// since: a test thread held back longer may find it rightly closed.
void ExpectOpenAfter(Link& link, int ms, long long since, int deadlineMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const bool open = link.BeConnect() == 1;
    if (NowMs() - since < deadlineMs) {
        EXPECT_TRUE(open) << link.Reason().ToUtf8();
    }
}

}  // namespace

// A peer that reads nothing: once the socket buffers are full the frames
// wait, the send clock runs from the last progress, and the guard closes the
// link with its reason; the blocked sender gives up.
TEST(TcpLinkGuard, APeerThatTakesNothingIsClosedWhenItsSendsStall) {
    GuardedLink g(300);
    ASSERT_GE(g.peer, 0);
    ASSERT_TRUE(WaitFor([&] { return g.link.BeSendSockMsgFifoFull() == 1 || g.failed.load(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return g.link.BeConnect() == 0; }, 10000)) << "the stalled link stayed";
    const std::string why = "nothing sent for 300 ms: the peer takes nothing";
    EXPECT_EQ(g.link.Reason().ToUtf8(), why);
    EXPECT_EQ(g.Traced(), std::vector<std::string>{why});
    EXPECT_TRUE(WaitFor([&] { return g.failed.load() == 1; }, 10000)) << "the blocked sender still waits";
    EXPECT_EQ(g.link.GetSendStallMs(), 0) << "an ended link has nothing waiting";
}

// A peer that reads slowly but steadily, far slower than the frames come,
// keeps its link over many stall times: what it takes is progress, however
// long a frame takes to go whole. Then it takes the rest, all of it.
TEST(TcpLinkGuard, APeerThatReadsSlowlyKeepsItsLink) {
    GuardedLink g(500);
    ASSERT_GE(g.peer, 0);
    EXPECT_EQ(g.link.GetSendStallMs(), 0);
    size_t taken = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        taken += g.Read(32 * 1024, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const size_t all = static_cast<size_t>(GuardedLink::kFrames) * (GuardedLink::kFrameBytes + 16);
    ASSERT_LT(taken, all / 4) << "the reader was not slow";
    EXPECT_GT(g.link.GetTcpSendFifoLen(), 0) << "no frame waited for the reader";
    EXPECT_EQ(g.link.BeConnect(), 1) << g.link.Reason().ToUtf8();
    while (taken < all) {
        const size_t n = g.Read(1024 * 1024, 5000);
        if (n == 0) break;
        taken += n;
    }
    EXPECT_EQ(taken, all);
    EXPECT_EQ(g.queued.load(), GuardedLink::kFrames);
    EXPECT_TRUE(g.Traced().empty());
    EXPECT_TRUE(WaitFor([&] { return g.link.GetSendStallMs() == 0; }, 5000)) << "nothing waits, yet the clock runs";
}

// The second process of the test below: with no address space left for the
// guard thread's stack, Watch reports that it watches nothing (and throws
// nothing); once the space is back, the next Watch starts the thread.
TEST(TcpLinkGuardNoThreadChild, WatchStartsTheThreadOnceItCan) {
    if (std::getenv("ZR_GUARD_NO_THREAD_CHILD") == nullptr) GTEST_SKIP() << "run by TcpLinkGuard.WatchWithoutAThreadWatchesNothing";
    Link link;
    CTcpLinkGuard guard{[](const std::string&) {}};
    // A connected link the refused Watch was to time: it is left alone by
    // the thread that a later Watch of another link starts.
    QuietLink refused;
    ASSERT_GE(refused.peer, 0);
    zrtest::AddressLimit limit(1 << 20);
    ASSERT_TRUE(limit.set());
    const bool watched = guard.Watch(&link, {-1, -1}, "request");
    const bool watchedRefused = refused.guard.Watch(&refused.link, {100, -1}, "request");
    limit.Lift();
    EXPECT_FALSE(watched);
    EXPECT_FALSE(watchedRefused);
    EXPECT_TRUE(guard.Watch(&link, {-1, -1}, "request"));
    guard.Unwatch(&link);
    Link other;
    ASSERT_TRUE(refused.guard.Watch(&other, {-1, -1}, "request"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(refused.link.BeConnect(), 1) << refused.link.Reason().ToUtf8();
    refused.guard.Unwatch(&other);
}

// Stop ends the guard thread; the next Watch starts it again and the
// deadlines hold once more.
TEST(TcpLinkGuard, AWatchAfterAStopIsGuardedAgain) {
    QuietLink q;
    ASSERT_GE(q.peer, 0);
    ASSERT_TRUE(q.guard.Watch(&q.link, {-1, -1}, "request"));
    q.guard.Stop();
    ASSERT_TRUE(q.guard.Watch(&q.link, {100, -1}, "request"));
    ASSERT_TRUE(WaitFor([&] { return q.link.BeConnect() == 0; }, 10000)) << "the link was not guarded after the stop";
    EXPECT_EQ(q.link.Reason().ToUtf8(), "no request within 100 ms of the accept");
}

TEST(TcpLinkGuard, WatchWithoutAThreadWatchesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("TcpLinkGuardNoThreadChild.WatchStartsTheThreadOnceItCan",
                                          {"ZR_GUARD_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
}

// The request deadline times only a link that still awaits its message: one
// whose message arrived (by the owner's test or by Arrived) stays long past
// it, one whose message never comes is closed with the reason.
TEST(TcpLinkGuard, OnlyALinkStillAwaitingItsMessageMissesTheRequestDeadline) {
    constexpr int kDeadlineMs = 300;
    enum class How { ArrivedTest, ArrivedCall, Never };
    for (How how : {How::ArrivedTest, How::ArrivedCall, How::Never}) {
        SCOPED_TRACE(static_cast<int>(how));
        QuietLink q;
        ASSERT_GE(q.peer, 0);
        std::function<bool()> arrived;
        if (how == How::ArrivedTest) arrived = [] { return true; };
        const long long watched = NowMs();
        ASSERT_TRUE(q.guard.Watch(&q.link, {kDeadlineMs, -1}, "handshake", arrived));
        if (how == How::ArrivedCall) q.guard.Arrived(&q.link);
        if (how == How::Never) {
            // The clock runs from the Watch: within the deadline the link stays.
            ExpectOpenAfter(q.link, 100, watched, kDeadlineMs);
            ASSERT_TRUE(WaitFor([&] { return q.link.BeConnect() == 0; }, 10000)) << "the silent link stayed";
            EXPECT_EQ(q.link.Reason().ToUtf8(), "no handshake within 300 ms of the accept");
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_EQ(q.link.BeConnect(), 1) << q.link.Reason().ToUtf8();
    }
}

// Await starts the clock again from the reply: a link idle past the deadline
// since its accept is not closed by the Await, only once the deadline has
// passed from it, and then with the reason naming the reply.
TEST(TcpLinkGuard, AwaitRestartsTheRequestClockFromTheReply) {
    QuietLink q;
    ASSERT_GE(q.peer, 0);
    constexpr int kDeadlineMs = 400;
    ASSERT_TRUE(q.guard.Watch(&q.link, {kDeadlineMs, -1}, "request"));
    q.guard.Arrived(&q.link);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeadlineMs));
    ASSERT_EQ(q.link.BeConnect(), 1) << q.link.Reason().ToUtf8();
    const long long replied = NowMs();
    q.guard.Await(&q.link);
    ExpectOpenAfter(q.link, 150, replied, kDeadlineMs);
    ASSERT_TRUE(WaitFor([&] { return q.link.BeConnect() == 0; }, 10000)) << "the awaited request was never timed";
    EXPECT_EQ(q.link.Reason().ToUtf8(), "no request within 400 ms of the last reply");
}
