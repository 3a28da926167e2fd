#include "basekit/net/tcpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/system/tracewait.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/descriptorexhaustion.h"

namespace {

using Clock = std::chrono::steady_clock;

using nettest::WaitFor;

// A client on the plain link: answers every request with msg + 1 and the
// same data; counts normal messages.
class Client : public CTcpWaitRetTranslate {
public:
    ~Client() { ReleaseSubClass_CTcpWaitRetTranslate(); }
    std::atomic<int> normals{0};
    std::atomic<int> requests{0};

    // One round trip: 1 with the reply's message id in msg.
    int RoundTrip(int request, int& msg, const void* data = nullptr, int len = 0) {
        unsigned int id = 0;
        if (!SendStartPairPackMsg(id, request, data, len)) return 0;
        int replyLen = 0;
        const int r = WaitForRetPackMsg(id, msg, replyLen);
        if (r == 1) {
            m_last.assign(static_cast<char*>(GetRetPackMsgData(id)), static_cast<char*>(GetRetPackMsgData(id)) + replyLen);
        }
        ReleasePackMsgData(id);
        return r;
    }
    std::vector<char> m_last;

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override { normals.fetch_add(1); }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override {
        requests.fetch_add(1);
        SendRetPairPackMsg(queueId, msg + 1, data, len);
    }
};

// What the server's user objects report.
struct Journal {
    std::atomic<int> made{0};
    std::atomic<int> connects{0};
    std::atomic<int> closes{0};
    std::atomic<int> released{0};
    std::atomic<int> nested{0};  // requests answered after a nested round trip
    std::atomic<int> releasedAtLastConnect{-1};  // released objects when the last connection began
};

// Answers request 100 with 101; request 200 first asks its client (request
// 7) and answers 201 with the client's reply id in the data.
class UserObject : public CTcpServerObjectBase {
public:
    explicit UserObject(Journal* journal) : m_journal(journal) {}
    void OnObjectRecvNormalPackMsg(ICWaitRetTranslate*, int, void*, int) override {}
    void OnObjectRecvSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data,
                                    int len) override {
        if (msg == 200) {
            unsigned int id = 0;
            int got = -1, gotLen = 0;
            if (SendStartPairPackMsg(id, 7, "x", 1) && WaitForRetPackMsg(id, got, gotLen) == 1) m_journal->nested++;
            ReleasePackMsgData(id);
            link->SendRetPairPackMsg(queueId, 201, &got, 4);
            return;
        }
        link->SendRetPairPackMsg(queueId, msg + 1, data, len);
    }
    void OnObjectConnect(ICWaitRetTranslate* link) override {
        EXPECT_TRUE(link != nullptr);
        m_journal->releasedAtLastConnect = m_journal->released.load();
        m_journal->connects++;
    }
    void OnObjectCloseConnect(ICWaitRetTranslate*) override { m_journal->closes++; }
    void Release_CTcpServerObject() override { m_journal->released++; }

private:
    Journal* m_journal;
};

// The file server's admission rule: accept while at most 10 are held.
class Server : public CTcpServer {
public:
    ~Server() { Release_CTcpServer(); }
    Journal journal;
    int limit = 10;

protected:
    int BeNewConnectEnable(int connections) override { return connections <= limit; }
    CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() override {
        journal.made++;
        CSmartPointer<CTcpServerObjectBase> object;
        object.LoadFromOutsidePointer(new UserObject(&journal), 1, 0);
        return object;
    }
};

int Connect(Client& client, unsigned int port, bool shareMem = false) {
    return client.ConnectTargetIP(shareMem ? u"" : u"127.0.0.1", port, 0, 0);
}

TEST(TcpServer, AdmissionCountsLiveConnectionsOnly) {
    Server server;
    ASSERT_EQ(1, server.ListenPort(0));
    const unsigned int port = server.GetListenPort();
    ASSERT_NE(0u, port);
    std::vector<std::unique_ptr<Client>> clients;
    int msg = 0;
    for (int i = 0; i < 11; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_EQ(1, Connect(*clients.back(), port));
        ASSERT_EQ(1, clients.back()->RoundTrip(100, msg)) << i;
        EXPECT_EQ(101, msg);
    }
    EXPECT_EQ(11, server.GetConnectionCount());
    // The twelfth is closed at once, and nothing is made for it.
    Client refused;
    ASSERT_EQ(1, Connect(refused, port));
    EXPECT_TRUE(WaitFor([&] { return refused.BeConnect() == 0; }, 3000));
    EXPECT_EQ(11, server.journal.made.load());
    // Five close; five new ones are all accepted (not refused because 11
    // connections were made before).
    for (int i = 0; i < 5; ++i) clients[i]->CloseConnect();
    ASSERT_TRUE(WaitFor([&] { return server.GetConnectionCount() == 6; }, 3000)) << server.GetConnectionCount();
    EXPECT_EQ(5, server.journal.closes.load());
    for (int i = 0; i < 5; ++i) {
        clients[i] = std::make_unique<Client>();
        ASSERT_EQ(1, Connect(*clients[i], port));
        ASSERT_EQ(1, clients[i]->RoundTrip(100, msg)) << i;
    }
    EXPECT_EQ(11, server.GetConnectionCount());
    EXPECT_EQ(16, server.journal.connects.load());
    // The closed connections' user objects were released when they went back
    // (by the accept thread, before the new connection began).
    EXPECT_TRUE(WaitFor([&] { return server.journal.released.load() == 5; }, 3000)) << server.journal.released.load();
    server.Release_CTcpServer();
    EXPECT_EQ(16, server.journal.released.load());
    for (auto& c : clients) EXPECT_TRUE(WaitFor([&] { return c->BeConnect() == 0; }, 3000));
}

// A closed connection's user object is released before the next connection
// begins: it may hold what the new one needs (a file a broken transfer kept
// open), and the new connection must not meet it.
TEST(TcpServer, ClosedConnectionsAreReleasedBeforeTheNextBegins) {
    Server server;
    ASSERT_EQ(1, server.ListenPort(0));
    const unsigned int port = server.GetListenPort();
    int msg = 0;
    for (int round = 1; round <= 3; ++round) {
        Client client;
        ASSERT_EQ(1, Connect(client, port));
        ASSERT_EQ(1, client.RoundTrip(100, msg));
        EXPECT_EQ(round - 1, server.journal.releasedAtLastConnect.load()) << round;
        client.CloseConnect();
        ASSERT_TRUE(WaitFor([&] { return server.GetConnectionCount() == 0; }, 3000)) << round;
    }
}

TEST(TcpServer, TcpAndSharedMemoryOnOnePortSecondListenerFailsRestartBinds) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    unsigned int port = 0;
    {
        Server server;
        ASSERT_EQ(1, server.ListenPort(0));
        port = server.GetListenPort();
        Client tcp, shm;
        ASSERT_EQ(1, Connect(tcp, port));
        ASSERT_EQ(1, Connect(shm, port, true));
        int msg = 0;
        ASSERT_EQ(1, tcp.RoundTrip(100, msg, "tcp", 3));
        EXPECT_EQ(0, std::memcmp(tcp.m_last.data(), "tcp", 3));
        ASSERT_EQ(1, shm.RoundTrip(100, msg, "shm", 3));
        EXPECT_EQ(0, std::memcmp(shm.m_last.data(), "shm", 3));
        EXPECT_EQ(2, server.GetConnectionCount());
        // A second live listener on the port fails, with the listener's message box.
        Server second;
        EXPECT_EQ(0, second.ListenPort(port));
        std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(WFormat(u"监听端口 %d 发生错误, 该端口已经被绑定了, 请释放绑定此监听端口程序!", static_cast<int>(port)),
                  boxes[0].text);
        // Another address on the same number binds TCP but not the
        // shared-memory port, so it fails too, leaving nothing open.
        second.SetListenAddress(CString(u"127.0.0.2"));
        EXPECT_EQ(0, second.ListenPort(port));
        EXPECT_EQ(0, second.BeListening());
        EXPECT_EQ(1, second.CloseListen());  // harmless when not listening
        // The server closes first, so its side of the TCP connection sits in TIME_WAIT.
        server.Release_CTcpServer();
        EXPECT_TRUE(WaitFor([&] { return tcp.BeConnect() == 0 && shm.BeConnect() == 0; }, 3000));
    }
    Server restarted;
    EXPECT_EQ(1, restarted.ListenPort(port));
    Client again;
    ASSERT_EQ(1, Connect(again, port));
    int msg = 0;
    EXPECT_EQ(1, again.RoundTrip(100, msg));
    SetMessageBoxCapture(false);
}

TEST(TcpServer, ListenFailuresAndCloseListenEndBothLoops) {
    Server server;
    EXPECT_EQ(0, server.Listen(CString(u"not an address"), 0));
    EXPECT_EQ(0, server.Listen(CString(u"127.0.0.1"), 70000));
    ASSERT_EQ(1, server.ListenPort(0));
    const unsigned int port = server.GetListenPort();
    const auto start = Clock::now();
    EXPECT_EQ(1, server.CloseListen());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(-1, nettest::ConnectRaw(static_cast<int>(port)));
    Client shm;
    EXPECT_EQ(0, Connect(shm, port, true));
    // The same object listens again.
    ASSERT_EQ(1, server.Listen(CString(u"127.0.0.1"), port));
    Client tcp;
    ASSERT_EQ(1, Connect(tcp, port));
    int msg = 0;
    EXPECT_EQ(1, tcp.RoundTrip(100, msg));
}

TEST(TcpServer, MultiTaskHandlerWaitsForItsOwnRequest) {
    Server server;
    server.SetMutiTaskCommunicate(1);
    ASSERT_EQ(1, server.ListenPort(0));
    Client client;
    ASSERT_EQ(1, Connect(client, server.GetListenPort()));
    int msg = 0;
    ASSERT_EQ(1, client.RoundTrip(200, msg));
    EXPECT_EQ(201, msg);
    int nestedReply = 0;
    std::memcpy(&nestedReply, client.m_last.data(), 4);
    EXPECT_EQ(8, nestedReply);  // the client answered the server's request 7 with 8
    EXPECT_EQ(1, server.journal.nested.load());
    EXPECT_EQ(1, client.requests.load());
}

// Accept errors that come from load (descriptor exhaustion) never end the
// listener: it retries, and serves again once descriptors are free.
TEST(TcpServer, AcceptSurvivesRunningOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own runtime needs descriptors (to read the memory map)
    // and reports false type errors when the process has none left.
    GTEST_SKIP() << "exhausts the descriptors the sanitizer runtime needs";
#endif
    Server server;
    ASSERT_EQ(1, server.ListenPort(0));
    const int port = static_cast<int>(server.GetListenPort());
    zrtest::DescriptorExhaustion exhaustion;
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(exhaustion.Exhaust()) << "the process did not run out of descriptors";
    // The client's socket exists already; connecting it needs no descriptor,
    // accepting it does.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(raw, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
    // The accept thread meets EMFILE meanwhile (unless another thread of
    // the process frees a descriptor, so the count is not asserted here).
    My_Sleep(100);
    exhaustion.Free();
    EXPECT_TRUE(WaitFor([&] { return server.GetConnectionCount() == 1; }, 3000));
    ::close(raw);
    Client client;
    ASSERT_EQ(1, Connect(client, static_cast<unsigned>(port)));
    int msg = 0;
    EXPECT_EQ(1, client.RoundTrip(100, msg));
}

}  // namespace

namespace {

// The second process of the test below: one shared-memory connect attempt to
// the port in ZR_SHM_PORT after ZR_SHM_DELAY_MS, whatever its outcome.
TEST(TcpServerShmChild, ConnectsOnce) {
    const char* port = std::getenv("ZR_SHM_PORT");
    if (port == nullptr) GTEST_SKIP() << "run by TcpServer.ShareMemWaitsWithoutSpinningWhileOutOfDescriptors";
    My_Sleep(std::atoi(std::getenv("ZR_SHM_DELAY_MS")));
    Client client;
    Connect(client, static_cast<unsigned>(std::atoi(port)), true);
}

// A shared-memory client that asks while the server process is out of
// descriptors is not taken, but the server neither spins (its CPU time over
// the attempt stays far below the wall time) nor stops: the next client is
// served once descriptors are free.
TEST(TcpServer, ShareMemWaitsWithoutSpinningWhileOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "exhausts the descriptors the sanitizer runtime needs";
#endif
    Server server;
    ASSERT_EQ(1, server.ListenPort(0));
    const unsigned port = server.GetListenPort();
    zrtest::DescriptorExhaustion exhaustion;
    // The child has its own descriptors; it asks once this process has none.
    const pid_t child = zrtest::SpawnSelf("TcpServerShmChild.ConnectsOnce",
                                          {"ZR_SHM_PORT=" + std::to_string(port), "ZR_SHM_DELAY_MS=300"});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(exhaustion.Exhaust()) << "the process did not run out of descriptors";
    const double cpu0 = zrtest::ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    My_Sleep(1500);  // the child's attempt and the server's answer to it
    const double used = zrtest::ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    exhaustion.Free();
    EXPECT_LT(used, wall / 4) << "CPU " << used << " s over " << wall << " s while out of descriptors";
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
    Client client;
    ASSERT_EQ(1, Connect(client, port, true));
    int msg = 0;
    EXPECT_EQ(1, client.RoundTrip(100, msg));
}

}  // namespace

namespace {

// The second process of the test below: a client arrives while the process
// has only ZR_NO_THREADS_HEADROOM bytes of address space left; it is closed,
// the server holds nothing for it, and once the space is back the next
// client is served.
TEST(TcpServerNoThreadsChild, RefusesAndServesAgain) {
    const char* headroom = std::getenv("ZR_NO_THREADS_HEADROOM");
    if (headroom == nullptr) GTEST_SKIP() << "run by TcpServer.ClientWhoseThreadsCannotStartIsClosed";
    Server server;
    ASSERT_EQ(1, server.ListenPort(0));
    const int port = static_cast<int>(server.GetListenPort());
    {
        zrtest::AddressLimit limit(std::strtoul(headroom, nullptr, 10));
        ASSERT_TRUE(limit.set());
        const int raw = nettest::ConnectRaw(port);
        ASSERT_GE(raw, 0);
        timeval tv{10, 0};
        ::setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char byte = 0;
        const ssize_t got = ::recv(raw, &byte, 1, 0);
        const int err = errno;
        limit.Lift();
        EXPECT_TRUE(got == 0 || (got < 0 && err == ECONNRESET)) << "the refused client was not closed: " << got;
        ::close(raw);
    }
    EXPECT_TRUE(WaitFor([&] { return server.GetConnectionCount() == 0; }, 3000)) << server.GetConnectionCount();
    // A client link of this process whose threads cannot start reports the
    // connect as failed, and the same object connects once they can. Its
    // peer is a bare listener: the server would free what its refused link
    // held meanwhile, room for the client's threads.
    Client client;
    {
        nettest::Listener bare;
        zrtest::AddressLimit limit(std::strtoul(headroom, nullptr, 10));
        ASSERT_TRUE(limit.set());
        const int connected = Connect(client, static_cast<unsigned>(bare.Port()));
        limit.Lift();
        EXPECT_EQ(0, connected);
        EXPECT_EQ(0, client.BeConnect());
    }
    ASSERT_EQ(1, Connect(client, static_cast<unsigned>(port)));
    int msg = 0;
    EXPECT_EQ(1, client.RoundTrip(100, msg));
    EXPECT_EQ(101, msg);
    // The failed client's connection may reach the accept only now; its peer is gone.
    EXPECT_TRUE(WaitFor([&] { return server.GetConnectionCount() == 1; }, 3000)) << server.GetConnectionCount();
}

// A connection whose threads the system refuses is closed; the server
// process lives on and serves the next client. The headrooms: none of a
// link's thread stacks (300000 bytes each and the thread's 64 KiB alternate
// signal stack carved from it) fits, and about one fits (a later thread of
// the link is refused after the first has started).
TEST(TcpServer, ClientWhoseThreadsCannotStartIsClosed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    for (const unsigned long headroom : {256ul << 10, 700ul << 10}) {
        const pid_t child = zrtest::SpawnSelf("TcpServerNoThreadsChild.RefusesAndServesAgain",
                                              {"ZR_NO_THREADS_HEADROOM=" + std::to_string(headroom), zrtest::kNoStackCacheEnv});
        ASSERT_GT(child, 0);
        EXPECT_EQ(0, zrtest::WaitChild(child, 60000)) << headroom;
    }
}

}  // namespace

namespace {

// Caps this process's address space at bytes (RLIMIT_AS) until reset.
class AddressCap {
public:
    explicit AddressCap(unsigned long long bytes) {
        if (::getrlimit(RLIMIT_AS, &m_saved) != 0) return;
        rlimit r = m_saved;
        r.rlim_cur = static_cast<rlim_t>(bytes);
        m_bSet = ::setrlimit(RLIMIT_AS, &r) == 0;
    }
    ~AddressCap() {
        if (m_bSet) ::setrlimit(RLIMIT_AS, &m_saved);
    }
    AddressCap(const AddressCap&) = delete;
    AddressCap& operator=(const AddressCap&) = delete;
    bool set() const { return m_bSet; }

private:
    rlimit m_saved{};
    bool m_bSet = false;
};

// A server whose accept threads the system refuses: the process's address
// space runs out right after the listener opened its socket and its
// shared-memory port, before the accept threads start. Threads of an
// earlier Listen end before the new ones start and give their space back
// (releasedBefore bytes), so the cap leaves that out.
class RefusedThreadsServer : public Server {
public:
    ~RefusedThreadsServer() { Release_CTcpServer(); }
    // The bytes of address space the next Listen leaves once it opened; 0: none taken.
    unsigned long refuseWithHeadroom = 0;
    unsigned long long releasedBefore = 0;
    std::unique_ptr<AddressCap> limit;
    unsigned int openedPort = 0;

protected:
    int InitStreamListerner(const CString& address, unsigned int port, int& workers) override {
        const int opened = Server::InitStreamListerner(address, port, workers);
        if (opened && refuseWithHeadroom != 0) {
            openedPort = GetListenPort();
            limit = std::make_unique<AddressCap>(zrtest::AddressLimit::MappedBytes() - releasedBefore + refuseWithHeadroom);
            refuseWithHeadroom = 0;
        }
        return opened;
    }
};

// Connects over TCP and over shared memory to port and has each answered.
void ExpectServed(unsigned int port) {
    Client tcp, shm;
    ASSERT_EQ(1, Connect(tcp, port)) << port;
    ASSERT_EQ(1, Connect(shm, port, true)) << port;
    int msg = 0;
    EXPECT_EQ(1, tcp.RoundTrip(100, msg));
    EXPECT_EQ(101, msg);
    EXPECT_EQ(1, shm.RoundTrip(100, msg));
    EXPECT_EQ(101, msg);
}

// The second process of the test below: a Listen whose accept threads are
// refused (none of them, or the second one, with ZR_REFUSED_LISTEN_HEADROOM
// bytes left; on a fresh object or one that listened and closed before,
// ZR_REFUSED_LISTEN_BEFORE) lets the refusal out and holds nothing: another
// listener binds the same port and serves, and so does the same object.
TEST(TcpServerRefusedListenChild, FreesThePort) {
    const char* headroom = std::getenv("ZR_REFUSED_LISTEN_HEADROOM");
    if (headroom == nullptr) GTEST_SKIP() << "run by TcpServer.AListenWhoseThreadsAreRefusedLeavesThePortFree";
    SetMessageBoxCapture(true);  // the report a refused thread raises
    RefusedThreadsServer server;
    if (nettest::EnvInt("ZR_REFUSED_LISTEN_BEFORE", 0) != 0) {
        const unsigned long long before = zrtest::AddressLimit::MappedBytes();
        ASSERT_EQ(1, server.ListenPort(0));
        ExpectServed(server.GetListenPort());
        EXPECT_EQ(1, server.CloseListen());
        const unsigned long long after = zrtest::AddressLimit::MappedBytes();
        ASSERT_GT(after, before);
        server.releasedBefore = after - before;
    }
    server.refuseWithHeadroom = std::strtoul(headroom, nullptr, 10);
    const bool refused = nettest::RefusalLeaves([&] { server.ListenPort(0); });
    ASSERT_TRUE(server.limit && server.limit->set()) << "the refusal was not set up";
    server.limit.reset();
    EXPECT_TRUE(refused) << "the refusal did not reach the caller";
    EXPECT_EQ(0, server.BeListening());
    const unsigned int port = server.openedPort;
    ASSERT_NE(0u, port);
    EXPECT_EQ(0u, server.GetListenPort());
    {
        Server other;
        ASSERT_EQ(1, other.ListenPort(port)) << "the refused listener still holds port " << port;
        ExpectServed(port);
    }
    ASSERT_EQ(1, server.ListenPort(port));
    ExpectServed(port);
    SetMessageBoxCapture(false);
}

// A listener whose accept threads the system refuses keeps neither its
// socket nor its shared-memory port: a later listener on the number (a
// retry, a rebuilt server) binds it. The headrooms: no accept thread's stack
// fits, and about one fits (the second is refused after the first started).
TEST(TcpServer, AListenWhoseThreadsAreRefusedLeavesThePortFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    for (const char* before : {"0", "1"}) {
        for (const unsigned long headroom : {256ul << 10, 700ul << 10}) {
            const pid_t child = zrtest::SpawnSelf(
                "TcpServerRefusedListenChild.FreesThePort",
                {"ZR_REFUSED_LISTEN_HEADROOM=" + std::to_string(headroom),
                 std::string("ZR_REFUSED_LISTEN_BEFORE=") + before, zrtest::kNoStackCacheEnv});
            ASSERT_GT(child, 0);
            EXPECT_EQ(0, zrtest::WaitChild(child, 60000)) << headroom << " listened before: " << before;
        }
    }
}

}  // namespace
