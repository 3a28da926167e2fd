#include "basekit/net/tcpcommunicater.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/sharememchannel.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/addresslimit.h"

namespace {

using Clock = std::chrono::steady_clock;

using nettest::WaitFor;

// Records every frame; with echo set, sends each one back.
class Endpoint : public CTcpCommunicater {
public:
    explicit Endpoint(bool echo = false) : m_echo(echo) {}
    ~Endpoint() { ReleaseSubClass_CTcpCommunicater(); }

    std::mutex lock;
    std::vector<std::pair<unsigned, std::vector<unsigned char>>> frames;
    std::atomic<int> count{0};
    std::atomic<int> closes{0};
    std::atomic<int> handlerSleepMs{0};

    // Binds an accepted descriptor as the server end.
    void BindFd(int fd) {
        nettest::BindAcceptedSocket(*this, fd);
    }
    CString Reason() {
        CString text;
        GetCloseConnectMsgStr(text);
        return text;
    }

protected:
    int OnProcessRecvTcpSocketData(unsigned int type, void* data, int length) override {
        if (handlerSleepMs.load()) My_Sleep(handlerSleepMs.load());
        if (m_echo) {
            SendSockMsg(static_cast<int>(type), data, length);
        } else {
            const unsigned char* p = static_cast<const unsigned char*>(data);
            std::lock_guard<std::mutex> guard(lock);
            frames.push_back({type, std::vector<unsigned char>(p, p + length)});
        }
        count.fetch_add(1);
        return 1;
    }
    void OnConnect() override {}
    void OnCloseConnect() override { closes.fetch_add(1); }

private:
    bool m_echo;
};

// Connects client to server through listener (server binds the accepted
// end): true when the client connected.
template <class Link>
bool ConnectPair(nettest::Listener& listener, Link& server, Link& client) {
    std::thread accept([&] { server.BindFd(listener.Accept(3000)); });
    const int connected = client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0);
    accept.join();
    return connected == 1;
}

TEST(TcpCommunicater, EchoKeepsOrderContentAndEmptyFrames) {
    nettest::Listener listener;
    Endpoint server(true), client;
    ASSERT_TRUE(ConnectPair(listener, server, client));
    // Both sides send keep-alives; none of them may reach a handler.
    ASSERT_EQ(1, client.SetTimeOutTimeTick(2000));
    std::mt19937 rng(5489);
    const int frames = 2000;
    std::vector<std::vector<unsigned char>> sent(frames);
    std::thread sender([&] {
        for (int i = 0; i < frames; ++i) {
            const int size = i % 10 == 0 ? 0 : static_cast<int>(rng() % (300 * 1024));
            sent[i].resize(size);
            for (int k = 0; k < size; k += 97) sent[i][k] = static_cast<unsigned char>(i + k);
            ASSERT_EQ(1, client.SendSockMsg(i, sent[i].data(), size));
        }
    });
    sender.join();
    ASSERT_TRUE(WaitFor([&] { return client.count.load() == frames; }, 60000)) << client.count.load();
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(static_cast<unsigned>(i), client.frames[i].first);
        ASSERT_EQ(sent[i], client.frames[i].second) << i;
    }
    EXPECT_EQ(2000, client.GetTimeOutTImeTick());
    EXPECT_EQ(2000, server.GetTimeOutTImeTick());  // adopted from the peer
    client.CloseConnect();
    EXPECT_EQ(0, client.BeConnect());
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 2000));
    EXPECT_EQ(1, server.closes.load());
    CString reason = client.Reason();
    EXPECT_EQ(CString(u"User CloseConnect"), reason);
}

// A link whose peer closed before it was bound runs its close sequence on
// the dispatch thread at once, perhaps before the binding caller has read
// which thread that is (the hook holds the caller right there). Its close
// handler still runs on a thread the link knows for its dispatch thread: a
// CloseConnect from the handler must not wait for its own thread's end.
class CloseAwareEndpoint : public Endpoint {
public:
    // The link's threads call this class's handler: they end before its part
    // of the object goes (the dispatch thread may still be leaving its run
    // when the link already reads closed).
    ~CloseAwareEndpoint() { ReleaseSubClass_CTcpCommunicater(); }

    std::atomic<int> closedOnDispatch{-1};

protected:
    void OnCloseConnect() override {
        closedOnDispatch.store(IsOnDispatchThread());
        Endpoint::OnCloseConnect();
    }
};
CloseAwareEndpoint* g_pClosingEndpoint = nullptr;
void WaitForTheCloseHandler() { WaitFor([] { return g_pClosingEndpoint->closes.load() > 0; }, 5000); }

TEST(TcpCommunicater, ALinkClosedAtOnceKnowsItsDispatchThreadInItsCloseHandler) {
    nettest::Listener listener;
    for (int round = 0; round < 2; ++round) {  // the second run has the first one's thread id to forget
        SCOPED_TRACE(round);
        CloseAwareEndpoint server;
        const int raw = nettest::ConnectRaw(listener.Port());
        const int fd = listener.Accept(3000);
        ASSERT_GE(fd, 0);
        ::close(raw);  // the peer is gone before the link is bound
        g_pClosingEndpoint = &server;
        CTcpCommunicater::SetDispatchStartHookForTest(&WaitForTheCloseHandler);
        server.BindFd(fd);
        CTcpCommunicater::SetDispatchStartHookForTest(nullptr);
        ASSERT_TRUE(WaitFor([&] { return server.closes.load() > 0; }, 5000));
        EXPECT_EQ(server.closedOnDispatch.load(), 1);
        EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 5000));
    }
}

// A handler that ends its own link asks for the close (the dispatch thread
// cannot wait for its own end): the link closes on the next pass with its
// reason, the peer sees the close, and the request does not outlive that
// link: the same object bound again stays connected and keeps receiving.
class PostClosingEndpoint : public Endpoint {
public:
    ~PostClosingEndpoint() { ReleaseSubClass_CTcpCommunicater(); }
    std::atomic<int> posted{0};

protected:
    int OnProcessRecvTcpSocketData(unsigned int type, void* data, int length) override {
        Endpoint::OnProcessRecvTcpSocketData(type, data, length);
        if (type == 7) posted.fetch_add(PostCloseConnect());
        return 1;
    }
};

TEST(TcpCommunicater, AHandlerPostingTheCloseEndsOnlyThatLink) {
    nettest::Listener listener;
    PostClosingEndpoint server;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Endpoint client;
        ASSERT_TRUE(ConnectPair<Endpoint>(listener, server, client));
        const int before = server.count.load();
        ASSERT_EQ(1, client.SendSockMsg(1, "a", 1));
        ASSERT_TRUE(WaitFor([&] { return server.count.load() == before + 1; }, 5000));
        EXPECT_EQ(1, server.BeConnect());  // a bound link is not closed by an earlier link's request
        ASSERT_EQ(1, client.SendSockMsg(7, "b", 1));
        ASSERT_TRUE(WaitFor([&] { return server.closes.load() == round + 1; }, 5000));
        EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 5000));
        EXPECT_EQ(CString(u"m_bPostClose == 1"), server.Reason());
        EXPECT_TRUE(WaitFor([&] { return client.BeConnect() == 0; }, 5000));
        EXPECT_EQ(1, client.closes.load());
        EXPECT_EQ(round + 1, server.posted.load());
    }
}

// The second process of the test below: a frame whose memory cannot be had
// (no address space left), then frames from other threads once there is
// space again.
TEST(NetChild, FrameWithoutMemory) {
    if (std::getenv("ZR_NET_FRAME_NO_MEMORY") == nullptr) GTEST_SKIP() << "run by TcpCommunicater.AFrameWithoutMemory*";
    // A block this large then always takes new address space, which the
    // limit below refuses: its own mapping, or the growth of the one heap,
    // never room another thread's heap reserved before.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    nettest::Listener listener;
    Endpoint server, client;
    if (!ConnectPair(listener, server, client)) ::_exit(2);
    // Below the size a frame is made outside the lock: made in its slot.
    const std::vector<unsigned char> frame(900 * 1024, 0x5A);
    bool refused = false;
    {
        zrtest::AddressLimit limit(256u << 10);
        if (!limit.set()) ::_exit(3);
        try {
            client.SendSockMsg(1, frame.data(), static_cast<int>(frame.size()));
        } catch (const CMy_Assert_Exception&) {
            refused = true;
        }
    }
    if (!refused) ::_exit(4);  // the frame found its memory: the test shows nothing
    // Another thread's frame and the close: neither may wait for ever.
    auto sent = std::async(std::launch::async, [&] { return client.SendSockMsg(2, frame.data(), 10); });
    if (sent.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ::_exit(5);
    if (sent.get() != 1) ::_exit(6);
    if (!WaitFor([&] { return server.count.load() == 1; }, 10000)) ::_exit(7);
    {
        std::lock_guard<std::mutex> guard(server.lock);
        if (server.frames[0].first != 2u || server.frames[0].second.size() != 10u) ::_exit(8);
    }
    auto closed = std::async(std::launch::async, [&] { return client.CloseConnect(); });
    if (closed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ::_exit(9);
    ::_exit(0);
}

// A frame whose memory cannot be had raises the report to its sender and
// queues nothing: the link goes on, other threads' frames are sent, and the
// link closes.
TEST(TcpCommunicater, AFrameWithoutMemoryLeavesTheLinkUsable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = nettest::SpawnSelf("NetChild.FrameWithoutMemory", {"ZR_NET_FRAME_NO_MEMORY=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, nettest::WaitChild(child, 60000));
}

// The same for a frame whose writer throws: the exception reaches its
// sender, nothing is queued, and the link goes on.
TEST(TcpCommunicater, AFrameWhoseWriterThrowsLeavesTheLinkUsable) {
    nettest::Listener listener;
    Endpoint server, client;
    ASSERT_TRUE(ConnectPair(listener, server, client));
    const auto throwing = [](void*, unsigned char*, int) -> bool { throw std::runtime_error("no bytes"); };
    EXPECT_THROW(client.SendSockMsgWritten(1, "h", 1, 64, throwing, nullptr), std::runtime_error);
    auto sent = std::async(std::launch::async, [&] { return client.SendSockMsg(2, "abc", 3); });
    ASSERT_EQ(std::future_status::ready, sent.wait_for(std::chrono::seconds(10))) << "the send lock was kept";
    EXPECT_EQ(1, sent.get());
    ASSERT_TRUE(WaitFor([&] { return server.count.load() == 1; }, 10000));
    EXPECT_EQ(2u, server.frames[0].first);
    client.CloseConnect();
    EXPECT_EQ(0, client.BeConnect());
}

TEST(TcpCommunicater, BadFramesCloseOnlyThatLink) {
    struct Case {
        int32_t length;
        uint64_t marker;
        const char16_t* reason;
    } cases[] = {
        {8, kTcpFrameDataMarker, u"length 8"},
        {0x7FFFFFFF, kTcpFrameDataMarker, u"length 2147483647"},
        {16, 0x1122334455667788ull, u"unknown marker"},
        {32, kTcpFrameKeepAliveMarker, u"control frame"},
    };
    nettest::Listener listener;
    for (const Case& c : cases) {
        Endpoint server;
        const int raw = nettest::ConnectRaw(listener.Port());
        ASSERT_GE(raw, 0);
        server.BindFd(listener.Accept(3000));
        TcpFrameHeader header{c.length, 0, c.marker};
        ASSERT_TRUE(nettest::WriteAll(raw, &header, sizeof(header)));
        ASSERT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 3000));
        EXPECT_NE(-1, server.Reason().Find(c.reason)) << server.Reason().ToUtf8();
        EXPECT_EQ(0, server.count.load());
        ::close(raw);
    }
    // A well-behaved client is served afterwards.
    Endpoint server, client;
    std::thread accept([&] { server.BindFd(listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    ASSERT_EQ(1, client.SendSockMsg(3, "abc", 3));
    EXPECT_TRUE(WaitFor([&] { return server.count.load() == 1; }, 3000));
}

TEST(TcpCommunicater, FullSendFifoBlocksAndGivesUpWhenThePeerDies) {
    nettest::Listener listener;
    Endpoint server;
    // The peer reads nothing, so the socket buffers and then the FIFO fill.
    const int raw = nettest::ConnectRaw(listener.Port());
    server.BindFd(listener.Accept(3000));
    std::vector<unsigned char> big(256 * 1024);
    std::atomic<int> queued{0};
    std::atomic<int> lastResult{-5};
    std::thread sender([&] {
        for (int i = 0; i < 200; ++i) {
            const int r = server.SendSockMsg(1, big.data(), static_cast<int>(big.size()));
            lastResult.store(r);
            if (r != 1) return;
            queued.fetch_add(1);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return server.BeSendSockMsgFifoFull() == 1; }, 10000));
    My_Sleep(100);
    const int before = queued.load();
    My_Sleep(100);
    EXPECT_EQ(before, queued.load());  // the sender is blocked
    EXPECT_EQ(49, server.GetTcpSendFifoLen());
    linger l{1, 0};
    setsockopt(raw, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::close(raw);  // the peer dies with a reset
    // The blocked sender gives up once the link is gone (a generous bound:
    // this checks that it ends, not how fast).
    const auto start = Clock::now();
    sender.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(0, lastResult.load());
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 2000));
}

// Records each frame's type, length and first and last byte; a closed gate
// holds the dispatch thread in the handler (bounded).
class GatedEndpoint : public CTcpCommunicater {
public:
    ~GatedEndpoint() { ReleaseSubClass_CTcpCommunicater(); }
    struct Seen {
        unsigned type;
        int length;
        int first, last;
    };
    std::mutex lock;
    std::vector<Seen> frames;
    std::atomic<int> count{0};
    std::atomic<bool> gateOpen{true};

protected:
    int OnProcessRecvTcpSocketData(unsigned int type, void* data, int length) override {
        WaitFor([&] { return gateOpen.load(); }, 20000);
        const unsigned char* p = static_cast<const unsigned char*>(data);
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back({type, length, length ? p[0] : -1, length ? p[length - 1] : -1});
        count.fetch_add(1);
        return 1;
    }
    void OnConnect() override {}
    void OnCloseConnect() override {}
};

// Large frames: a slot gives its storage back once its frame is sent or
// dispatched, a closed link frees every slot, and received frames waiting
// for a held dispatch thread stay within the held-bytes bound while no frame
// is lost.
TEST(TcpCommunicater, LargeFramesGiveTheirMemoryBackAndWaitingFramesAreBounded) {
    constexpr int kFrame = 8 * 1024 * 1024;
    constexpr long long kBound = 20LL * 1024 * 1024;  // two frames fit, a third does not
    constexpr int kFrames = 10;
    nettest::Listener listener;
    GatedEndpoint server;
    Endpoint client;
    server.SetMaxRecvHeldBytes(kBound);
    server.gateOpen = false;
    std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    std::vector<unsigned char> payload(kFrame);
    for (int i = 0; i < kFrames; ++i) {
        std::fill(payload.begin(), payload.end(), static_cast<unsigned char>(i + 1));
        ASSERT_EQ(1, client.SendSockMsg(100 + i, payload.data(), kFrame));
    }
    // The handler holds the first frame; the receive thread takes frames up
    // to the bound and then stops reading.
    ASSERT_TRUE(WaitFor([&] { return server.GetRecvHeldBytes() >= 2LL * kFrame; }, 20000))
        << server.GetRecvHeldBytes();
    EXPECT_FALSE(WaitFor([&] { return server.GetRecvHeldBytes() > kBound; }, 500)) << server.GetRecvHeldBytes();
    EXPECT_LE(server.GetRecvSlotsCapacity(), static_cast<unsigned long long>(kBound));
    server.gateOpen = true;
    ASSERT_TRUE(WaitFor([&] { return server.count.load() == kFrames; }, 30000)) << server.count.load();
    {
        std::lock_guard<std::mutex> guard(server.lock);
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(static_cast<unsigned>(100 + i), server.frames[i].type);
            EXPECT_EQ(kFrame, server.frames[i].length);
            EXPECT_EQ(i + 1, server.frames[i].first);
            EXPECT_EQ(i + 1, server.frames[i].last);
        }
    }
    // The count moves inside the handler; the slot is trimmed and handed
    // back right after it returns.
    ASSERT_TRUE(WaitFor([&] { return server.GetRecvHeldBytes() == 0; }, 5000)) << server.GetRecvHeldBytes();
    EXPECT_LE(server.GetRecvSlotsCapacity(), kTcpKeepSlotBytes);
    ASSERT_TRUE(WaitFor([&] { return client.GetTcpSendFifoLen() == 0; }, 10000));
    EXPECT_LE(client.GetSendSlotsCapacity(), kTcpKeepSlotBytes);

    // Small frames keep their slot's storage for the next one; a link that
    // ends gives everything back.
    ASSERT_EQ(1, client.SendSockMsg(7, payload.data(), 1000));
    ASSERT_TRUE(WaitFor([&] { return server.count.load() == kFrames + 1; }, 10000));
    EXPECT_GT(server.GetRecvSlotsCapacity(), 0u);
    client.CloseConnect();
    ASSERT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 5000));
    EXPECT_EQ(0u, server.GetRecvSlotsCapacity());
    EXPECT_EQ(0u, server.GetSendSlotsCapacity());
    EXPECT_EQ(0u, client.GetRecvSlotsCapacity());
    EXPECT_EQ(0u, client.GetSendSlotsCapacity());
}

// The idle dispatch thread reads frames itself; frames that arrive later,
// while its handler is held, are still taken and queued by the receive
// thread (they count as held bytes before the handler returns), and all are
// handled in arrival order.
TEST(TcpCommunicater, FramesArrivingDuringALongHandlerAreStillQueued) {
    nettest::Listener listener;
    GatedEndpoint server;
    Endpoint client;
    server.gateOpen = false;
    std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    std::vector<unsigned char> payload(1000, 7);
    ASSERT_EQ(1, client.SendSockMsg(1, payload.data(), 1000));
    // The first frame is queued and its handler waits at the gate.
    ASSERT_TRUE(WaitFor([&] { return server.GetRecvHeldBytes() > 0; }, 10000));
    const long long first = server.GetRecvHeldBytes();
    My_Sleep(50);  // later frames: not part of the first one's burst
    ASSERT_EQ(1, client.SendSockMsg(2, payload.data(), 1000));
    ASSERT_EQ(1, client.SendSockMsg(3, payload.data(), 1000));
    EXPECT_TRUE(WaitFor([&] { return server.GetRecvHeldBytes() >= 3 * first; }, 10000))
        << server.GetRecvHeldBytes() << " of " << 3 * first;
    EXPECT_EQ(0, server.count.load());
    server.gateOpen = true;
    ASSERT_TRUE(WaitFor([&] { return server.count.load() == 3; }, 10000));
    std::lock_guard<std::mutex> guard(server.lock);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(i + 1, server.frames[i].type);
}

// Child mode: connects to the parent's port, sets a 1000 ms idle time-out,
// then idles until killed.
TEST(NetChild, IdleClient) {
    const int port = nettest::EnvInt("ZR_NET_CHILD_PORT", 0);
    if (!port) GTEST_SKIP() << "child mode only";
    Endpoint client;
    if (!client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(port), 0, 0)) ::_exit(3);
    client.SetTimeOutTimeTick(1000);
    My_Sleep(30000);
    ::_exit(0);
}

TEST(TcpCommunicater, IdleTimeOutAdoptedByBothEnds) {
    nettest::Listener listener;
    Endpoint server;
    const pid_t child = nettest::SpawnSelf("NetChild.IdleClient", {"ZR_NET_CHILD_PORT=" + std::to_string(listener.Port())});
    ASSERT_GT(child, 0);
    const int fd = listener.Accept(10000);
    ASSERT_GE(fd, 0);
    server.BindFd(fd);
    ASSERT_TRUE(WaitFor([&] { return server.GetTimeOutTImeTick() == 1000; }, 5000));
    // Keep-alives hold an idle link open.
    My_Sleep(3000);
    EXPECT_EQ(1, server.BeConnect());
    // A peer that falls silent is closed by the idle check. How long that
    // takes depends on when its last keep-alive arrived and on scheduling,
    // so only the close and its reason are checked.
    ::kill(child, SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 10000));
    nettest::KillChild(child);
    server.CloseConnect();
    EXPECT_NE(-1, server.Reason().Find(u"SetTimeOutTimeTick")) << server.Reason().ToUtf8();
    EXPECT_NE(-1, server.Reason().Find(u"1000 ms")) << server.Reason().ToUtf8();
}

// ---- the grouped request/reply link ----

class GroupLink : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~GroupLink() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    std::mutex lock;
    std::vector<int> normals;
    std::vector<std::vector<unsigned char>> normalData;
    std::atomic<int> requests{0};
    // With recordSent set, a copy of every group it sends (under sentLock).
    std::atomic<bool> recordSent{false};
    std::mutex sentLock;
    std::vector<std::vector<unsigned char>> sent;
    void BindFd(int fd) {
        nettest::BindAcceptedSocket(*this, fd);
    }

protected:
    int OnSendHugeMsgPack(const void* group, int len) override {
        if (recordSent.load()) {
            std::lock_guard<std::mutex> guard(sentLock);
            const unsigned char* p = static_cast<const unsigned char*>(group);
            sent.emplace_back(p, p + len);
        }
        return CTcpWaitRetTranslate_HugePackSend::OnSendHugeMsgPack(group, len);
    }
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override {
        std::lock_guard<std::mutex> guard(lock);
        normals.push_back(msg);
        const unsigned char* p = static_cast<const unsigned char*>(data);
        normalData.emplace_back(p, p + len);
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override {
        int seen;
        {
            std::lock_guard<std::mutex> guard(lock);
            seen = static_cast<int>(normals.size());
        }
        requests.fetch_add(1);
        // Answers with id + 1, the number of normal messages seen before, and the data.
        std::vector<unsigned char> reply(4 + len);
        std::memcpy(reply.data(), &seen, 4);
        if (len) std::memcpy(reply.data() + 4, data, len);
        SendRetPairPackMsg(queueId, msg + 1, reply.data(), static_cast<int>(reply.size()));
    }
};

TEST(TcpWaitRetTranslate, GroupedLinkKeepsOrderAndMatchesReplies) {
    nettest::Listener listener;
    GroupLink server, client;
    std::thread accept([&] { server.BindFd(listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 2, 2));
    accept.join();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(1, client.SendNormalPackMsg(i, &i, 4));
    unsigned queueId = 0;
    ASSERT_EQ(1, client.SendStartPairPackMsg(queueId, 7, "ping", 4));
    int msg = 0, len = 0;
    ASSERT_EQ(1, client.WaitForRetPackMsg(queueId, msg, len));
    EXPECT_EQ(8, msg);
    ASSERT_EQ(8, len);
    int seen;
    std::memcpy(&seen, client.GetRetPackMsgData(queueId), 4);
    EXPECT_EQ(1000, seen);  // the request arrived after every normal message
    EXPECT_EQ(0, std::memcmp(static_cast<char*>(client.GetRetPackMsgData(queueId)) + 4, "ping", 4));
    client.ReleasePackMsgData(queueId);
    {
        std::lock_guard<std::mutex> guard(server.lock);
        ASSERT_EQ(1000u, server.normals.size());
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(i, server.normals[i]);
    }
    // Repeated round trips reuse slots and keep matching (their latency is
    // measured in bench/net_bench.cpp, not asserted under a loaded CI).
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(1, client.SendStartPairPackMsg(queueId, 1, &i, 4));
        ASSERT_EQ(1, client.WaitForRetPackMsg(queueId, msg, len));
        ASSERT_EQ(2, msg);
        ASSERT_EQ(8, len);
        int echoed = -1;
        std::memcpy(&echoed, static_cast<char*>(client.GetRetPackMsgData(queueId)) + 4, 4);
        ASSERT_EQ(i, echoed);
        client.ReleasePackMsgData(queueId);
    }
    client.CloseConnect();
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 2000));
}

// Normal messages arrive with their bytes, each as the record {length,
// kind 0, message id, data}; a group that grows past the maximum size leaves
// with the message that made it grow, so no group on the wire is larger than
// the maximum plus one record (the ping request, 20 bytes, is the largest).
TEST(TcpWaitRetTranslate, NormalMessagesKeepTheirBytesAndAGroupPastTheMaximumLeavesAtOnce) {
    nettest::Listener listener;
    GroupLink server, client;
    client.recordSent = true;
    std::thread accept([&] { server.BindFd(listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 2, 2));
    accept.join();
    constexpr int kMax = 100, kCount = 300;
    client.SetMaxHugePackSize(kMax);
    const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(1, client.SendNormalPackMsg(1000 + i, i % 7 ? bytes : nullptr, i % 7));
    unsigned queueId = 0;
    ASSERT_EQ(1, client.SendStartPairPackMsg(queueId, 7, "ping", 4));
    int msg = 0, len = 0;
    ASSERT_EQ(1, client.WaitForRetPackMsg(queueId, msg, len));
    client.ReleasePackMsgData(queueId);
    {
        std::lock_guard<std::mutex> guard(server.lock);
        ASSERT_EQ(static_cast<size_t>(kCount), server.normals.size());
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(1000 + i, server.normals[i]);
            ASSERT_EQ(std::vector<unsigned char>(bytes, bytes + i % 7), server.normalData[i]) << i;
        }
    }
    std::vector<std::vector<unsigned char>> sent;
    {
        std::lock_guard<std::mutex> guard(client.sentLock);
        sent = client.sent;
    }
    ASSERT_FALSE(sent.empty());
    // The first record of the first group: message 1000 without data.
    const std::vector<unsigned char> first = {12, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0};
    ASSERT_GE(sent[0].size(), 16 + first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), sent[0].begin() + 16));
    for (const auto& group : sent) EXPECT_LE(group.size(), static_cast<size_t>(kMax + 20));
    client.CloseConnect();
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 2000));
}

// Answers each request with msg + 1 and its own bytes; both link kinds.
// With normalAfterReply set, a normal message follows each reply at once.
template <class Link>
class EchoTranslate : public Link {
public:
    std::atomic<bool> normalAfterReply{false};
    std::atomic<int> normals{0};

    ~EchoTranslate() {
        if constexpr (std::is_same_v<Link, CTcpWaitRetTranslate>)
            this->ReleaseSubClass_CTcpWaitRetTranslate();
        else
            this->ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend();
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override { normals.fetch_add(1); }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override {
        this->SendRetPairPackMsg(queueId, msg + 1, data, len);
        if (normalAfterReply.load()) this->SendNormalPackMsg(msg, data, len);
    }
};

// Connects, sets an idle time-out of an hour and asks once, `rounds` times.
// Every idle wait of both ends is raised to an hour too: a request that
// stayed unread until a link thread's wait ran out (the channel left by one
// reading thread while the other slept on its event) hangs here, bounded,
// instead of costing a silent 100 ms.
template <class Link>
void FirstRequestsAfterTheTimeOutAreAnswered(int rounds) {
    constexpr int kHour = 3600 * 1000;
    for (int round = 0; round < rounds; ++round) {
        nettest::Listener listener;
        EchoTranslate<Link> server, client;
        server.SetIdleWaitBoundMs(kHour);
        client.SetIdleWaitBoundMs(kHour);
        std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(3000)); });
        ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
        accept.join();
        ASSERT_EQ(1, client.SetTimeOutTimeTick(kHour));
        auto asked = std::async(std::launch::async, [&] {
            unsigned id = 0;
            int msg = 0, len = 0;
            if (!client.SendStartPairPackMsg(id, 5, "first", 5)) return false;
            const bool ok = client.WaitForRetPackMsg(id, msg, len) == 1 && msg == 6 && len == 5 &&
                            std::memcmp(client.GetRetPackMsgData(id), "first", 5) == 0;
            client.ReleasePackMsgData(id);
            return ok;
        });
        const bool answered = asked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!answered) {  // ends the wait: the request was never read
            client.CloseConnect();
            server.CloseConnect();
        }
        ASSERT_TRUE(answered) << "round " << round << ": the request waited for a thread's bound";
        EXPECT_TRUE(asked.get()) << "round " << round;
        EXPECT_EQ(kHour, server.GetTimeOutTImeTick());
        client.CloseConnect();
        ASSERT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 5000));
    }
}

TEST(TcpWaitRetTranslate, FirstRequestAfterAnIdleTimeOutIsReadAtOnce) {
    FirstRequestsAfterTheTimeOutAreAnswered<CTcpWaitRetTranslate>(30);
    FirstRequestsAfterTheTimeOutAreAnswered<CTcpWaitRetTranslate_HugePackSend>(30);
}

// A waiting caller may read its reply from the channel itself; the message
// that came in the same read, behind the reply, must still reach the
// dispatch thread at once (its socket wait does not see bytes read ahead).
// The idle waits are an hour long, so a message left lying hangs the bounded
// wait instead of costing 100 ms.
TEST(TcpWaitRetTranslate, AMessageBehindAReplyReadByItsCallerIsHandledAtOnce) {
    constexpr int kHour = 3600 * 1000;
    nettest::Listener listener;
    EchoTranslate<CTcpWaitRetTranslate> server, client;
    server.SetIdleWaitBoundMs(kHour);
    client.SetIdleWaitBoundMs(kHour);
    server.normalAfterReply = true;
    std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    for (int i = 0; i < 500; ++i) {
        unsigned id = 0;
        int msg = 0, len = 0;
        ASSERT_EQ(1, client.SendStartPairPackMsg(id, 9, &i, 4));
        ASSERT_EQ(1, client.WaitForRetPackMsg(id, msg, len));
        ASSERT_EQ(10, msg);
        int echoed = -1;
        std::memcpy(&echoed, client.GetRetPackMsgData(id), 4);
        client.ReleasePackMsgData(id);
        ASSERT_EQ(i, echoed);
        ASSERT_TRUE(WaitFor([&] { return client.normals.load() == i + 1; }, 20000))
            << "round " << i << ": the message behind the reply was not handled";
    }
    client.CloseConnect();
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 5000));
}

// The server answers a request only after the client has handled a normal
// message sent in between: the waiting caller may read that message itself
// and queue it, and the dispatch thread, asleep on the socket, must be woken
// for it, or the reply never comes (idle waits of an hour, bounded wait).
class AckFirstServer : public CTcpWaitRetTranslate {
public:
    ~AckFirstServer() { ReleaseSubClass_CTcpWaitRetTranslate(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void*, int) override {
        m_nPending = queueId;
        SendNormalPackMsg(msg, nullptr, 0);
    }
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void*, int) override {
        SendRetPairPackMsg(m_nPending, msg + 1, nullptr, 0);
    }

private:
    unsigned m_nPending = 0;  // dispatch thread only
};

class AckingClient : public CTcpWaitRetTranslate {
public:
    ~AckingClient() { ReleaseSubClass_CTcpWaitRetTranslate(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void*, int) override {
        SendNormalPackMsg(msg, nullptr, 0);
    }
};

TEST(TcpWaitRetTranslate, AMessageQueuedByAWaitingCallerIsDispatchedAtOnce) {
    constexpr int kHour = 3600 * 1000;
    nettest::Listener listener;
    AckFirstServer server;
    AckingClient client;
    server.SetIdleWaitBoundMs(kHour);
    client.SetIdleWaitBoundMs(kHour);
    std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    auto asked = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i) {
            unsigned id = 0;
            int msg = 0, len = 0;
            if (!client.SendStartPairPackMsg(id, i, nullptr, 0)) return i;
            const int r = client.WaitForRetPackMsg(id, msg, len);
            client.ReleasePackMsgData(id);
            if (r != 1 || msg != i + 1) return i;
        }
        return 300;
    });
    const bool done = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!done) {  // ends the wait: a queued message was never dispatched
        client.CloseConnect();
        server.CloseConnect();
    }
    ASSERT_TRUE(done) << "a round trip waited for a thread's bound";
    EXPECT_EQ(300, asked.get());
    client.CloseConnect();
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 5000));
}

TEST(TcpWaitRetTranslate, MalformedGroupsCloseTheLinkAndTheServerStays) {
    nettest::Listener listener;
    GroupLink server;
    const int raw = nettest::ConnectRaw(listener.Port());
    server.BindFd(listener.Accept(3000));
    // A frame of type 0 whose group marker is wrong.
    unsigned char frame[16 + 16 + 8];
    TcpFrameHeader header{static_cast<int32_t>(sizeof(frame)), 0, kTcpFrameDataMarker};
    GroupHeader group{24, 1, 0x21A0B57};
    uint32_t record[2] = {8, 7};
    std::memcpy(frame, &header, 16);
    std::memcpy(frame + 16, &group, 16);
    std::memcpy(frame + 32, record, 8);
    ASSERT_TRUE(nettest::WriteAll(raw, frame, sizeof(frame)));
    ASSERT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 3000));
    CString reason;
    server.GetCloseConnectMsgStr(reason);
    EXPECT_NE(-1, reason.Find(u"Bad group")) << reason.ToUtf8();
    ::close(raw);
    // The same object takes a new client.
    GroupLink client;
    std::thread accept([&] { server.BindFd(listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    unsigned queueId;
    int msg, len;
    ASSERT_EQ(1, client.SendStartPairPackMsg(queueId, 1, nullptr, 0));
    EXPECT_EQ(1, client.WaitForRetPackMsg(queueId, msg, len));
    client.ReleasePackMsgData(queueId);
}

// Senders write from their own thread when nothing is queued, and replies are
// stored by the receive thread when nothing waits for dispatch; order must
// hold both ways all the same. Four client threads send numbered normal
// messages and requests; the server's handler sends a numbered normal
// message before each reply. Checked: each thread's messages reach the
// server in order and before its requests, each reply matches its request,
// and the server's normal message sent before a reply is handled before the
// waiter sees that reply. Over TCP and shared memory.
class OrderLink : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~OrderLink() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    std::mutex lock;
    std::vector<std::vector<int>> normals = std::vector<std::vector<int>>(4);  // per sending thread
    std::atomic<int> handled{0};   // normal messages handled (client side: the server's)
    std::atomic<int> sentBack{0};  // server: normal messages sent before replies
    std::atomic<int> disorder{0};

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override {
        if (msg == 100) {  // the server's numbered message
            int n = -1;
            if (len == 4) std::memcpy(&n, data, 4);
            if (n != handled.load()) disorder.fetch_add(1);
            handled.fetch_add(1);
            return;
        }
        int n = -1;
        if (len == 4) std::memcpy(&n, data, 4);
        std::lock_guard<std::mutex> guard(lock);
        if (msg < 0 || msg >= 4) {
            disorder.fetch_add(1);
            return;
        }
        if (n != static_cast<int>(normals[msg].size())) disorder.fetch_add(1);
        normals[msg].push_back(n);
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override {
        // Request of thread msg carrying {count of its normals sent before, tag}.
        int body[2] = {-1, -1};
        if (len == 8) std::memcpy(body, data, 8);
        int seen;
        {
            std::lock_guard<std::mutex> guard(lock);
            seen = msg >= 0 && msg < 4 ? static_cast<int>(normals[msg].size()) : -1;
        }
        if (seen != body[0]) disorder.fetch_add(1);
        const int n = sentBack.fetch_add(1);
        SendNormalPackMsg(100, &n, 4);
        const int reply[2] = {body[1], n};
        SendRetPairPackMsg(queueId, msg + 10, reply, 8);
    }
};

TEST(TcpWaitRetTranslate, ConcurrentSendersKeepOrderBothWays) {
    for (const bool shm : {false, true}) {
        SCOPED_TRACE(shm ? "shared memory" : "TCP");
        OrderLink server, client;
        int port = 0;
        std::unique_ptr<nettest::Listener> listener;
        std::thread accept;
        if (shm) {
            port = nettest::BindFreeShareMemPort();
            ASSERT_NE(0, port);
            accept = std::thread([&] {
                CSmartPointer<CTcpLikeShareMemCommunicator> c = CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
                CSmartPointer<CTCPLikeCommunicatorBase> channel = c;
                if (c != 0) server.BindSocket(channel, 0, 0);
            });
        } else {
            listener = std::make_unique<nettest::Listener>();
            port = listener->Port();
            accept = std::thread([&] { nettest::BindAcceptedSocket(server, listener->Accept(3000)); });
        }
        ASSERT_EQ(1, client.ConnectTargetIP(shm ? u"" : u"127.0.0.1", static_cast<unsigned>(port), 0, 0));
        accept.join();
        constexpr int kRounds = 300;
        std::atomic<int> failures{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&, t] {
                int sent = 0;
                for (int r = 0; r < kRounds; ++r) {
                    for (int k = 0; k < r % 3; ++k, ++sent) client.SendNormalPackMsg(t, &sent, 4);
                    const int body[2] = {sent, t * 100000 + r};
                    unsigned id;
                    int msg = 0, len = 0;
                    if (client.SendStartPairPackMsg(id, t, body, 8) != 1 || client.WaitForRetPackMsg(id, msg, len) != 1) {
                        failures.fetch_add(1);
                        return;
                    }
                    int reply[2] = {-1, -1};
                    if (len == 8) std::memcpy(reply, client.GetRetPackMsgData(id), 8);
                    // The server's normal message sent before this reply was handled first.
                    if (msg != t + 10 || reply[0] != body[1] || client.handled.load() <= reply[1]) failures.fetch_add(1);
                    client.ReleasePackMsgData(id);
                }
            });
        }
        for (auto& s : senders) s.join();
        EXPECT_EQ(0, failures.load());
        EXPECT_EQ(0, client.disorder.load());
        EXPECT_EQ(0, server.disorder.load());
        EXPECT_EQ(4 * kRounds, server.sentBack.load());
        client.CloseConnect();
        EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 3000));
        if (shm) {
            EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
        }
    }
}

// Answers every request with its message id + 1 and a copy of its data,
// made by a writer in the reply.
template <class Link>
class EchoLink : public Link {
public:
    ~EchoLink() {
        if constexpr (std::is_same_v<Link, CTcpWaitRetTranslate>) {
            this->ReleaseSubClass_CTcpWaitRetTranslate();
        } else {
            this->ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend();
        }
    }
    std::atomic<int> requests{0};

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override {
        requests.fetch_add(1);
        this->SendRetPairPackMsgWritten(
            queueId, msg + 1, len,
            [](void* from, unsigned char* dst, int n) {
                std::memcpy(dst, from, static_cast<size_t>(n));
                return true;
            },
            data);
    }
};

// A request's data made by a writer where the link sends it from arrives
// whole at every size, and so does its reply made the same way (above kTcpKeepSlotBytes a plain link makes the frame
// outside its send lock), and a writer that fails sends nothing: the peer
// never sees that request, and the link goes on.
template <class Link>
void WrittenMessagesArriveWholeAndAFailedWriterSendsNothing() {
    nettest::Listener listener;
    EchoLink<Link> server, client;
    std::thread accept([&] { nettest::BindAcceptedSocket(server, listener.Accept(3000)); });
    ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
    accept.join();
    struct Pattern {
        int seed;
        bool fail;
        int calls = 0;
    };
    const CWaitRetTranslate::DataWriter write = [](void* context, unsigned char* dst, int len) {
        auto* p = static_cast<Pattern*>(context);
        ++p->calls;
        for (int i = 0; i < len; ++i) dst[i] = static_cast<unsigned char>(p->seed + i * 7);
        return !p->fail;
    };
    for (const int size : {1, 1000, 3 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const int before = server.requests.load();
        for (const bool fail : {true, false}) {
            Pattern pattern{size, fail};
            unsigned id = 0;
            const int sent = client.SendStartPairPackMsgWritten(id, 5, size, write, &pattern);
            EXPECT_EQ(1, pattern.calls);
            if (fail) {
                EXPECT_EQ(0, sent);
                client.ReleasePackMsgData(id);
                continue;
            }
            ASSERT_EQ(1, sent);
            int msg = 0, len = 0;
            ASSERT_EQ(1, client.WaitForRetPackMsg(id, msg, len));
            EXPECT_EQ(6, msg);
            ASSERT_EQ(size, len);
            const unsigned char* p = static_cast<const unsigned char*>(client.GetRetPackMsgData(id));
            int wrong = 0;
            for (int i = 0; i < size; ++i) wrong += p[i] != static_cast<unsigned char>(size + i * 7);
            EXPECT_EQ(0, wrong);
            client.ReleasePackMsgData(id);
        }
        EXPECT_EQ(before + 1, server.requests.load());
    }
    client.CloseConnect();
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 3000));
}

TEST(TcpWaitRetTranslate, WrittenMessagesArriveWholeAndAFailedWriterSendsNothing) {
    {
        SCOPED_TRACE("plain link");
        WrittenMessagesArriveWholeAndAFailedWriterSendsNothing<CTcpWaitRetTranslate>();
    }
    {
        SCOPED_TRACE("grouped link");
        WrittenMessagesArriveWholeAndAFailedWriterSendsNothing<CTcpWaitRetTranslate_HugePackSend>();
    }
}

// ---- the shared-memory channel under a framed connection ----

TEST(ShareMemChannel, FramedConnectionOverSharedMemory) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    EXPECT_EQ(0, CShareMemStreamCommunicatorBindManager::BindPort(port));  // bound already
    Endpoint server(true), client;
    std::thread accept([&] {
        CSmartPointer<CTcpLikeShareMemCommunicator> shm = CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
        ASSERT_TRUE(shm != 0);
        EXPECT_EQ(CString(u"ShareMem"), shm->GetCurConnectionInfomationStr(CString(u"ConnectionType")));
        CSmartPointer<CTCPLikeCommunicatorBase> channel = shm;
        server.BindSocket(channel, 0, 0);
    });
    ASSERT_EQ(1, client.ConnectTargetIP(u"", static_cast<unsigned>(port), 0, 0));
    accept.join();
    // Frames larger than a ring exercise wrap-around and partial writes.
    std::vector<unsigned char> big(5 * 1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7 + 3);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(1, client.SendSockMsg(i, big.data(), i == 3 ? 0 : static_cast<int>(big.size())));
    ASSERT_TRUE(WaitFor([&] { return client.count.load() == 6; }, 30000));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(static_cast<unsigned>(i), client.frames[i].first);
        if (i == 3)
            EXPECT_TRUE(client.frames[i].second.empty());
        else
            EXPECT_TRUE(client.frames[i].second == big) << i;
    }
    client.CloseConnect();
    EXPECT_TRUE(WaitFor([&] { return server.BeConnect() == 0; }, 2000));
    CString reason;
    server.GetCloseConnectMsgStr(reason);
    EXPECT_NE(-1, reason.Find(u"ShareMem")) << reason.ToUtf8();
    EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
}

TEST(ShareMemChannel, NumbersUnboundPortsAndPeerClose) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    // Nobody bound: refused at once.
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
    const auto start = Clock::now();
    EXPECT_TRUE(CShareMemStreamCommunicatorBindManager::ConnectPort(port) == 0);
    // At once (well under 50 ms when the machine is idle): no handshake wait,
    // which would take the 2 s handshake time-out. The bound leaves room for
    // a loaded CI machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::BindPort(port));
    std::vector<CSmartPointer<CTcpLikeShareMemCommunicator>> servers(3);
    std::atomic<int> accepted{0};
    std::thread acceptor([&] {
        for (int i = 0; i < 3; ++i) {
            servers[i] = CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
            accepted.fetch_add(1);
        }
    });
    auto a = std::make_unique<CTcpLikeShareMemCommunicator>();
    CTcpLikeShareMemCommunicator b;
    ASSERT_EQ(1, a->ConnectChannel(u"", port));
    ASSERT_EQ(1, b.ConnectChannel(u"", port));
    int p, n0, n1, s;
    a->GetEndpoint()->GetConnectionInfo(p, n0, s);
    b.GetEndpoint()->GetConnectionInfo(p, n1, s);
    EXPECT_EQ(0, n0);
    EXPECT_EQ(1, n1);
    // Closing one side wakes the other's blocked receive with the peer-closed
    // text; the channel names that cause as soon as the peer's flag drops
    // (a connection may notice BeConnect() == 0 before its receive fails).
    ASSERT_TRUE(WaitFor([&] { return accepted.load() >= 2; }, 3000));
    EXPECT_EQ(CString(u"ShareMem 本端点已关闭"), b.GetChannelCloseText());  // open: no peer cause
    std::thread closer([&] {
        My_Sleep(30);
        a->OnCloseChannel();
    });
    ASSERT_TRUE(WaitFor([&] { return accepted.load() >= 2; }, 3000));
    char buffer[8];
    CString error;
    EXPECT_EQ(-1, servers[0]->RecvDataFromChannel(buffer, 8, 0, error));
    closer.join();
    EXPECT_EQ(CString(u"ShareMem 链接对方端点已关闭"), error);
    EXPECT_EQ(0, servers[0]->BeConnect());
    EXPECT_EQ(CString(u"ShareMem 链接对方端点已关闭"), servers[0]->GetChannelCloseText());
    EXPECT_EQ(-1, servers[0]->SendDataToChannel("x", 1, 0, error));
    EXPECT_EQ(CString(u"ShareMem 链接对方端点已关闭"), error);
    servers[0]->OnCloseChannel();
    servers[0]->OnCloseChannel();  // repeated close is harmless
    // Number 0 is free again once both of its endpoints are gone.
    {
        CSmartPointer<CTcpLikeShareMemCommunicator> drop = std::move(servers[0]);
    }
    a.reset();
    CTcpLikeShareMemCommunicator c;
    ASSERT_EQ(1, c.ConnectChannel(u"", port));
    acceptor.join();
    int n2;
    c.GetEndpoint()->GetConnectionInfo(p, n2, s);
    EXPECT_EQ(0, n2);
    // The streams of b and c stay apart.
    CString e1, e2;
    ASSERT_EQ(3, servers[1]->SendDataToChannel("bbb", 3, 0, e1));
    ASSERT_EQ(3, servers[2]->SendDataToChannel("ccc", 3, 0, e2));
    char got[4] = {};
    ASSERT_EQ(3, c.RecvDataFromChannel(got, 3, 0, e1));
    EXPECT_STREQ("ccc", got);
    ASSERT_EQ(3, b.RecvDataFromChannel(got, 3, 0, e2));
    EXPECT_STREQ("bbb", got);
    for (auto& sv : servers)
        if (sv != 0) sv->OnCloseChannel();
    EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
    EXPECT_EQ(0, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
}

// The wait of the thread that reads a channel, TCP and shared memory alike:
// 0 when its time runs out or another thread wakes it (also a wake that came
// before the wait), 1 once bytes are there (bytes read ahead included) and
// once the peer has closed, so that the read reports the close.
TEST(ChannelRecvWait, EndsOnBytesOnAWakeAndOnThePeersClose) {
    for (const bool shm : {false, true}) {
        SCOPED_TRACE(shm ? "shared memory" : "TCP");
        std::unique_ptr<nettest::Listener> listener;
        int port = 0;
        CSmartPointer<CTCPLikeCommunicatorBase> a, b;
        if (shm) {
            port = nettest::BindFreeShareMemPort();
            ASSERT_NE(0, port);
            auto accepted = std::async(std::launch::async, [port] {
                return CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
            });
            CSmartPointer<CTcpLikeShareMemCommunicator> client(1);
            ASSERT_EQ(1, client->ConnectChannel(u"", port));
            CSmartPointer<CTcpLikeShareMemCommunicator> server = accepted.get();
            ASSERT_TRUE(server != 0);
            a = client;
            b = server;
        } else {
            listener = std::make_unique<nettest::Listener>();
            CSmartPointer<CTCPStreamCommunicator> client(1), server(1);
            ASSERT_EQ(1, client->ConnectChannel(u"127.0.0.1", listener->Port()));
            server->SetSocket(listener->Accept(3000));
            a = client;
            b = server;
        }
        EXPECT_EQ(0, a->WaitForRecvData(20));
        // The look without a wait keeps a wake that came before it for the
        // next wait, which then ends at once.
        EXPECT_EQ(0, a->PeekRecvData());
        a->WakeRecvWait();
        EXPECT_EQ(0, a->PeekRecvData());
        auto pending = std::async(std::launch::async, [&] { return a->WaitForRecvData(30000); });
        ASSERT_EQ(std::future_status::ready, pending.wait_for(std::chrono::seconds(10)));
        EXPECT_EQ(0, pending.get());
        auto woken = std::async(std::launch::async, [&] { return a->WaitForRecvData(30000); });
        a->WakeRecvWait();
        ASSERT_EQ(std::future_status::ready, woken.wait_for(std::chrono::seconds(10)));
        EXPECT_EQ(0, woken.get());

        CString error;
        ASSERT_EQ(6, b->SendDataToChannel("abcdef", 6, 0, error));
        EXPECT_EQ(1, a->WaitForRecvData(10000));
        EXPECT_EQ(1, a->PeekRecvData());
        char got[6] = {};
        ASSERT_EQ(2, a->RecvDataFromChannel(got, 2, 0, error));
        EXPECT_EQ(1, a->WaitForRecvData(0));  // four bytes left
        EXPECT_EQ(1, a->PeekRecvData());
        ASSERT_EQ(4, a->RecvDataFromChannel(got + 2, 4, 0, error));
        EXPECT_EQ(0, std::memcmp(got, "abcdef", 6));
        EXPECT_EQ(0, a->WaitForRecvData(0));
        EXPECT_EQ(0, a->PeekRecvData());

        b->OnCloseChannel();
        EXPECT_EQ(1, a->WaitForRecvData(10000));
        EXPECT_EQ(1, a->PeekRecvData());
        EXPECT_EQ(-1, a->RecvDataFromChannel(got, 1, 0, error));
        a->OnCloseChannel();
        if (shm) {
            EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
        }
    }
}

}  // namespace
