// Links and sockets of the network layer made and ended many times in one
// process hold no more descriptors or threads after the cycles than before.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <string>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpserver.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/net/udp.h"
#include "testsupport/resourcecounts.h"

namespace {

using nettest::WaitFor;

class Client : public CTcpWaitRetTranslate {
public:
    ~Client() { ReleaseSubClass_CTcpWaitRetTranslate(); }
    int RoundTrip(int request) {
        unsigned int id = 0;
        if (!SendStartPairPackMsg(id, request, "x", 1)) return -1;
        int msg = -1, len = 0;
        const int r = WaitForRetPackMsg(id, msg, len);
        ReleasePackMsgData(id);
        return r == 1 ? msg : -1;
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
};

struct Counts {
    std::atomic<int> made{0}, released{0};
};

class EchoObject : public CTcpServerObjectBase {
public:
    explicit EchoObject(Counts* counts) : m_pCounts(counts) {}
    void OnObjectRecvNormalPackMsg(ICWaitRetTranslate*, int, void*, int) override {}
    void OnObjectRecvSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data,
                                    int len) override {
        link->SendRetPairPackMsg(queueId, msg + 1, data, len);
    }
    void OnObjectConnect(ICWaitRetTranslate*) override {}
    void OnObjectCloseConnect(ICWaitRetTranslate*) override {}
    void Release_CTcpServerObject() override { m_pCounts->released++; }

private:
    Counts* m_pCounts;
};

class EchoServer : public CTcpServer {
public:
    ~EchoServer() { Release_CTcpServer(); }
    Counts counts;

protected:
    int BeNewConnectEnable(int) override { return 1; }
    CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() override {
        counts.made++;
        CSmartPointer<CTcpServerObjectBase> object;
        object.LoadFromOutsidePointer(new EchoObject(&counts), 1, 0);
        return object;
    }
};

class Receiver : public CUdpReciever {
public:
    ~Receiver() { ReleaseSubClass_CUdpReciever(); }
    std::atomic<int> got{0};

private:
    void OnRecvUdpPack(void*, int, sockaddr_in, sockaddr_in) override { got++; }
};

// Runs cycle a few times, records this process's counts, runs it n more
// times and waits for the counts to come back.
void ExpectSteady(int n, const std::function<void()>& cycle) {
    for (int i = 0; i < 5; ++i) cycle();
    const zrtest::ResourceCounts base = zrtest::CountsOf();
    for (int i = 0; i < n; ++i) cycle();
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
}

}  // namespace

// Clients of one server, over TCP and shared memory.
TEST(NetObjectCycles, ClientsOfOneServer) {
    EchoServer server;
    ASSERT_EQ(1, server.ListenPort(0));
    const unsigned int port = server.GetListenPort();
    for (const bool shareMem : {false, true}) {
        ExpectSteady(100, [&] {
            Client client;
            ASSERT_EQ(1, client.ConnectTargetIP(shareMem ? u"" : u"127.0.0.1", port, 0, 0));
            EXPECT_EQ(101, client.RoundTrip(100));
        });
        EXPECT_TRUE(WaitFor([&] { return server.GetConnectionCount() == 0; }, 5000)) << server.GetConnectionCount();
        // A closed connection's object goes back when a later connection is
        // accepted, so the last few (the ones whose close the server had not
        // seen yet) may wait; their number does not grow with the cycles.
        EXPECT_LE(server.counts.made.load() - server.counts.released.load(), 10)
            << server.counts.released.load() << " of " << server.counts.made.load();
    }
}

TEST(NetObjectCycles, ServersAndUdpObjects) {
    ExpectSteady(50, [] {
        EchoServer server;
        ASSERT_EQ(1, server.ListenPort(0));
        Client client;
        ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", server.GetListenPort(), 0, 0));
        EXPECT_EQ(101, client.RoundTrip(100));
    });
    ExpectSteady(100, [] {
        Receiver receiver;
        receiver.SetListenPort(0);
        const unsigned int loopback = inet_addr("127.0.0.1");
        const unsigned short port = receiver.GetLocalIpListenPort(loopback);
        ASSERT_NE(0, port);
        CUdpSender sender;
        int error = 0;
        ASSERT_EQ(1, sender.SendUdpPack(loopback, port, "hello", 5, &error));
        EXPECT_TRUE(WaitFor([&] { return receiver.got.load() == 1; }, 3000));
    });
}
