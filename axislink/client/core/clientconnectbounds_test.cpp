// The client's connect, call and send paths at their bounds, against the
// scripted fake server on loopback: the server kinds a handshake may name,
// the largest thread count, and what a call reports when its link is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "platform/win/msgbox.h"
#include "protocol/registers.h"
#include "testsupport/childprocess.h"

namespace {

using Client = CVovoziVuzodoverClient_Tcp;

using Boxes = FakeBoxes;

}  // namespace

// Both server kinds this client is made for connect (the card's PC server
// and a controller's own processor); the kinds beside them are refused with
// their two boxes and the link closed.
TEST(ClientConnectBounds, ServerKindsTwoAndThreeConnectAndTheirNeighboursAreRefused) {
    Boxes boxes;
    const struct {
        int nKind;
        int nResult;
    } cases[] = {{2, 1}, {3, 1}, {1, 0}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "server kind " << c.nKind);
        FakeShape shape;
        shape.nKind = c.nKind;
        CFakePulseHost server(shape);
        Client client;
        client.OpenCloseErrorMsgAutoAssert(0);
        EXPECT_EQ(FakeConnect(client, server), c.nResult);
        EXPECT_EQ(client.BeConnect(), c.nResult);
        EXPECT_EQ(boxes.Take().size(), c.nResult ? 0u : 2u);
    }
}

// The largest thread count a handshake may give is taken (in a process that
// has not connected before: the first server's shape is the process's).
TEST(ClientConnectBounds, TheLargestThreadCountIsTakenAtTheFirstConnect) {
    const pid_t child = zrtest::SpawnSelf("ClientConnectBoundsChild.*", {"ZR_CONNECT_BOUNDS_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(ClientConnectBoundsChild, FirstConnectsToAServerOfTheLargestThreadCount) {
    if (!std::getenv("ZR_CONNECT_BOUNDS_CHILD"))
        GTEST_SKIP() << "runs as the child of ClientConnectBounds.TheLargestThreadCountIsTakenAtTheFirstConnect";
    Boxes boxes;
    FakeShape shape;
    shape.nThreads = kClientMaxServerThreads;
    CFakePulseHost server(shape);
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    std::u16string err;
    ASSERT_EQ(FakeConnect(client, server, &err), 1) << std::string(err.begin(), err.end());
    EXPECT_EQ(client.GetServerThreadCount(), kClientMaxServerThreads);
    int axes = 0, physic = 0, threads = 0;
    Client::GetProcessShape(axes, physic, threads);
    EXPECT_EQ(threads, kClientMaxServerThreads);
    EXPECT_TRUE(boxes.Take().empty());
}

// Every request gives its reply slot back, answered or not: a client makes
// more requests in its life than the link has slots (65,536 outstanding
// would raise the report), and each is answered with its own value.
TEST(ClientConnectBounds, MoreRequestsThanTheLinkHasReplySlotsAreEachAnswered) {
    Boxes boxes;
    CFakePulseHost server;
    std::atomic<long long> next{0};
    server.Answer(EPulseMsg::GetControlerTimeTick, [&](const FakeBytes&) {
        FakeBytes tick;
        FakeAppend(tick, next.fetch_add(1) + 1000);
        return FakeReplyTo(EPulseMsg::GetControlerTimeTick, tick);
    });
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(FakeConnect(client, server), 1);
    constexpr int kRequests = 65536 + 64;
    for (int i = 0; i < kRequests; ++i) {
        long long tick = -1;
        ASSERT_EQ(client.GetControlerTimeTick(tick), 1) << "request " << i;
        ASSERT_EQ(tick, 1000 + i) << "request " << i;
    }
    EXPECT_TRUE(boxes.Take().empty());
}

// A request whose send fails gives its reply slot back too. A send fails
// only when the link ends under a request waiting for room in the full send
// queue (a server that takes nothing); a client that lives through many such
// ends would otherwise run out of slots, and every request after that would
// raise the report. The table is filled to one free slot first (before the
// connect, so no other thread takes a slot meanwhile); of two requests sent
// into the full queue one takes that slot and waits, the other finds the
// table full. The link ends under the waiting one; the reconnect's
// handshake and a request after it then need the slot again. (The link's
// flush thread may carry the waiting request's record in its place; the
// request's send then succeeds and the request fails on the lost link, so
// the round runs a few times.)
TEST(ClientConnectBounds, ARequestWhoseSendFailsGivesItsReplySlotBack) {
    Boxes boxes;
    CFakePulseHost server;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    std::vector<unsigned> held;
    for (int i = 0; i < 65535; ++i) held.push_back(client.AllocateNewQueID());
    ASSERT_EQ(FakeConnect(client, server), 1);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        server.HoldOneWay(true);
        ASSERT_GT(FakeFillSendQueue(client, -1), 0) << "the server never held the link's frames back";
        std::atomic<int> reports{0}, failed{0}, answered{0};
        auto ask = [&] {
            int v[11];
            try {
                const int r = client.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                                     v[8], v[9], v[10]);
                ++(r ? answered : failed);
            } catch (const CMy_Assert_Exception&) {
                ++reports;
            }
        };
        std::thread first(ask), second(ask);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return reports.load() == 1; }, 20000)) << "no request found the table full";
        client.CloseConnect();
        first.join();
        second.join();
        EXPECT_EQ(reports.load(), 1);
        EXPECT_EQ(failed.load(), 1);
        EXPECT_EQ(answered.load(), 0);
        server.HoldOneWay(false);

        int connected = 0;
        try {
            connected = FakeConnect(client, server);
        } catch (const CMy_Assert_Exception&) {
            ADD_FAILURE() << "the handshake found no free reply slot";
        }
        ASSERT_EQ(connected, 1);
        int v[11];
        ASSERT_EQ(client.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                         v[10]),
                  1);
    }
    for (unsigned id : held) client.ReleasePackMsgData(id);
}

// The capability reply's own values: a control frequency below 1 Hz or a
// negative axis count is no controller this client can drive (the connect
// fails and closes the link); 1 Hz is taken.
TEST(ClientConnectBounds, CapabilityFrequenciesBelowOneAndNegativeAxisCountsAreRefused) {
    Boxes boxes;
    const struct {
        int nPhysic, nLogical, nFreq, nResult;
    } cases[] = {{16, 32, 0, 0}, {16, 32, -5, 0}, {16, 32, 1, 1}, {-1, 32, 500, 0}, {16, -1, 500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nPhysic << " physical, " << c.nLogical << " logical axes, " << c.nFreq
                                        << " Hz");
        CFakePulseHost server;
        server.Answer(EPulseMsg::GetControlServerSupportProperty, [c](const FakeBytes&) {
            FakeReply r = FakeReplyTo(EPulseMsg::GetControlServerSupportProperty);
            for (int v : {1, 64, 32, c.nPhysic, c.nLogical, 32, kLocalRegCount, kGlobalRegCount, kMaxCanID, c.nFreq, 32})
                FakeAppend<int32_t>(r.data, v);
            return r;
        });
        Client client;
        client.OpenCloseErrorMsgAutoAssert(0);
        EXPECT_EQ(FakeConnect(client, server), c.nResult);
        EXPECT_EQ(client.BeConnect(), c.nResult);
        if (c.nResult) {
            int v[11] = {};
            ASSERT_EQ(client.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                             v[9], v[10]),
                      1);
            EXPECT_EQ(v[9], c.nFreq);
        }
    }
}

// After the link is lost, the wait for the error's file list ends at once
// (no list can arrive), however long its bound; a shutdown request that was
// never answered keeps the error; a planned close then clears it, so GetError
// hands out nothing, not the kept record.
TEST(ClientConnectBounds, ALostLinkEndsTheFileListWaitAndAPlannedCloseLeavesNoErrorToHandOut) {
    Boxes boxes;
    CFakePulseHost server;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(FakeConnectWatched(client, server), 1);
    server.Drop();
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000));
    ASSERT_FALSE(client.BeConnect());

    client.m_nDumpListWaitMs = 120000;
    auto files = std::async(std::launch::async, [&] {
        WCHAR* path = nullptr;
        void* content = nullptr;
        return client.GetErrorDumpFileInfo(path, content);
    });
    ASSERT_EQ(files.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the wait for a file list goes on without a link";
    EXPECT_EQ(files.get(), 0);

    int thread = 0, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    ASSERT_EQ(client.GetError(thread, pointer, text, len, code), 1);
    EXPECT_EQ(std::u16string(text).rfind(u"与服务端的通讯链接意外断开!", 0), 0u);
    // A shutdown request that cannot be sent is not answered: the error stays.
    client.CloseRemoteComputer();
    EXPECT_EQ(client.IsErrorPending(), 1);
    client.CloseVovoziVuzodoverServer();
    EXPECT_EQ(client.IsErrorPending(), 0);
    text = nullptr;
    EXPECT_EQ(client.GetError(thread, pointer, text, len, code), 0);
    EXPECT_EQ(text, nullptr);
}

// A server that takes none of the frames waiting for it (stopped, hung,
// behind a pulled cable) is a lost link once the stall bound has passed
// without it taking a byte: the link is closed and the lost link stored, so
// no sender waits for room for good and the application learns of it.
TEST(ClientConnectBounds, AServerThatTakesNothingIsClosedAsALostLinkAfterTheStallBound) {
    Boxes boxes;
    CFakePulseHost server;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(FakeConnectWatched(client, server), 1);
    client.SetFrameStallBoundForTest(2000);
    server.HoldOneWay(true);
    ASSERT_GT(FakeFillSendQueue(client, -1), 0) << "the server never held the link's frames back";
    EXPECT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 20000))
        << "the link stays up while its server takes nothing";
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000));
    const std::vector<unsigned char> record = client.GetErrorRecordCopy();
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.data() + 32)).rfind(u"与服务端的通讯链接意外断开!", 0),
              0u);
    server.HoldOneWay(false);
}

// ReBuildSystem returns once the link is down: a server that answers the
// rebuild and closes the link only later is waited for.
TEST(ClientConnectBounds, ARebuildReturnsOnlyAfterTheServerClosedTheLink) {
    Boxes boxes;
    CFakePulseHost server;
    std::atomic<int> answered{0};
    FakeAnswerRebuild(server, answered);
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(FakeConnect(client, server), 1);
    std::thread closer([&] {
        if (!zrtest::WaitUntil([&] { return answered.load() == 1; }, 10000)) return;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        server.Drop();
    });
    client.ReBuildSystem();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_FALSE(client.BeConnect()) << "ReBuildSystem returned while the link was still up";
    closer.join();
    EXPECT_EQ(client.IsErrorPending(), 0);
}
