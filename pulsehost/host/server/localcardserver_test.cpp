// The card server with its real client link, in process: a bare loopback
// peer against its link guard and its release.
#include "pulsehost/host/server/localcardserver.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "pulsehost/host/app/rawclient_testhelper.h"
#include "pulsehost/host/app/smallcontroller_testhelper.h"
#include "pulsehost/host/server/servertest_testhelper.h"

using namespace rawclient;

namespace {

// The card server (no card, a free port) on the small controller, built
// beside an idle fiber-bind thread 0, so the controller's fibers stay still.
class CLocalCardServerBed {
public:
    explicit CLocalCardServerBed(const std::string& folder)
        : m_cThread(u"LocalCardServerBed", [&] {
              SetUpSmallController(folder.c_str());
              server = std::make_unique<CVovoziVuzodoverServer_X86LocalCard>(nullptr, 0, CString(u"127.0.0.1"), 0);
          }) {
        server->StartListening();
    }
    ~CLocalCardServerBed() {
        m_cThread.Releasing();
        server.reset();
    }
    // Lets the release reach the controller's fibers to end them.
    void Releasing() { m_cThread.Releasing(); }

    std::unique_ptr<CVovoziVuzodoverServer_X86LocalCard> server;  // made by m_cThread's build, so declared first

private:
    CIdleFiberThread m_cThread;
};

// Runs work on a thread of its own: true when it ended within ms. The
// thread is joined either way, after unblock ran when it had not ended.
bool EndsWithin(int ms, const std::function<void()>& work, const std::function<void()>& unblock) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        work();
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool ended = done;
    if (!ended) unblock();
    runner.join();
    return ended;
}

bool WaitFor(int ms, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs body against a server on a bed in a folder of its own whose error
// dump exports into the folder's "export", then releases the server and
// removes the folder.
void OnExportingServer(const std::function<void(CLocalCardServerBed&, const std::string& folder)>& body) {
    char folder[] = "/tmp/localcardserver_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder(std::string(folder) + "/export");
    {
        CLocalCardServerBed bed(folder);
        body(bed, folder);
        bed.Releasing();
    }
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder("");
    std::filesystem::remove_all(folder);
}

}  // namespace

// The error dump pushes its export to a client past its handshake, and the
// server's release waits for the dump. To a client that takes nothing the
// push waited for as long as the client stayed, and the release with it:
// the link guard closes such a link after the stall time as lost, the push
// gives up, and the server goes.
TEST(LocalCardServer, AnErrorDumpPushedToAClientThatTakesNothingEndsWithItsLink) {
    char folder[] = "/tmp/localcardserver_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const CClientLinkSettings before = CVovoziVuzodoverServer_X86LocalCard::GetDefaultClientLinkSettings();
    CClientLinkSettings link = before;
    link.nStallTimeoutMs = 1000;
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultClientLinkSettings(link);
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder(std::string(folder) + "/export");
    {
        CLocalCardServerBed bed(folder);
        CVovoziVuzodoverServer_X86LocalCard& server = *bed.server;
        ASSERT_EQ(server.BeListening(), 1);
        auto peer = HandshakenSocket(static_cast<int>(server.GetListenPort()));
        ASSERT_TRUE(peer) << "no reply 1";
        // 150 replies of all global registers (97 MB): the link's FIFO fills
        // behind the socket buffers and its senders wait. Until it is full the
        // peer takes a little now and then, so that the stall rule cannot
        // close the link however slowly the replies are made; from then on
        // it takes nothing.
        ASSERT_TRUE(peer->Send(GroupFrame(std::vector<CRecord>(150, RequestRecord(62, 7, rawclient::Ints({-1, 0, 80959}))))));
        bool full = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !(full = server.BeClientSendFifoFull() == 1) && std::chrono::steady_clock::now() < end;) {
            peer->ReadUpTo(16 * 1024, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(full) << "the replies never piled up";
        // The dump's push of the export now waits behind them.
        server.OnControlerError(-1, -1, nullptr, u"a test error", -1, 0);
        const std::string why = "nothing sent for 1000 ms: the peer takes nothing";
        EXPECT_TRUE(WaitFor(10000, [&] { return server.GetLastCloseMessage() == why; }))
            << "the link of a peer that takes nothing stayed: " << server.GetLastCloseMessage();
        EXPECT_TRUE(EndsWithin(10000, [&] { server.WaitForErrorDump(); }, [&] { peer->Close(); }))
            << "the dump's push did not end with the link";
        EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/export/Controler_0/MainDlgInfo.log"));
        bed.Releasing();
        EXPECT_TRUE(EndsWithin(10000, [&] { bed.server.reset(); }, [&] { peer->Close(); }))
            << "the release waited for the client";
    }
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultClientLinkSettings(before);
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder("");
    std::filesystem::remove_all(folder);
}

// An error dump whose memory the system refuses (its status text, its
// export) is lost, not the program: its thread ends (the server's release
// does not wait for it for ever), and the error stays latched for the client.
TEST(LocalCardServer, AnErrorDumpThatRunsOutOfMemoryEndsAndLeavesTheErrorLatched) {
    OnExportingServer([](CLocalCardServerBed& bed, const std::string&) {
        CVovoziVuzodoverServer_X86LocalCard& server = *bed.server;
        std::atomic<int> asked{0};
        server.SetStatusTextSource([&asked]() -> std::string {
            ++asked;
            throw std::bad_alloc();
        });
        server.OnControlerError(-1, -1, nullptr, u"a test error", -1, 0);
        EXPECT_TRUE(EndsWithin(10000, [&] { server.WaitForErrorDump(); }, [] {})) << "the dump never ended";
        EXPECT_EQ(asked.load(), 1);
        EXPECT_EQ(server.BeControlerError(), 1);
        EXPECT_EQ(server.GetLastErrorText(), CMyStringW(u"a test error"));
        bed.Releasing();
        EXPECT_TRUE(EndsWithin(10000, [&] { bed.server.reset(); }, [] {})) << "the release waited";
    });
}

namespace {

// Runs body against a listening server on a bed in a folder of its own,
// then releases the server and removes the folder.
void OnListeningServer(const std::function<void(CVovoziVuzodoverServer_X86LocalCard&)>& body) {
    char folder[] = "/tmp/localcardserver_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        CLocalCardServerBed bed(folder);
        if (bed.server->BeListening() == 1)
            body(*bed.server);
        else
            ADD_FAILURE() << "the server is not listening";
        bed.Releasing();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

// Request 68 announces that this server object goes away: from then on a
// new client is declined, until the rebuild is taken back.
TEST(LocalCardServer, ANewClientIsDeclinedWhileARebuildIsAnnounced) {
    OnListeningServer([](CVovoziVuzodoverServer_X86LocalCard& server) {
        const int port = static_cast<int>(server.GetListenPort());
        {
            auto asker = ServedClient(port);
            ASSERT_TRUE(asker) << "the first client was not served";
            EXPECT_EQ(asker->Request(68, {}), 69);
            EXPECT_EQ(server.BeRebuildAnnounced(), 1);
        }
        ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 0; })) << "the first link stayed";
        EXPECT_FALSE(HandshakenSocket(port, 1500)) << "a client was served by a server about to be rebuilt";
        server.CancelRebuild();
        EXPECT_TRUE(HandshakenSocket(port)) << "the rebuild was taken back, yet no client was served";
    });
}

// What a peer sent before it went, and the link holds when the close is
// seen, is dropped: neither a one-way pack nor request 68 behind it is
// acted on.
TEST(LocalCardServer, MessagesOfAPeerThatClosedAreNotActedOn) {
    OnListeningServer([](CVovoziVuzodoverServer_X86LocalCard& server) {
        auto peer = HandshakenSocket(static_cast<int>(server.GetListenPort()));
        ASSERT_TRUE(peer) << "no reply 1";
        const std::string before = server.GetLastCloseMessage();
        std::atomic<int> seen{0};
        std::atomic<bool> holding{false}, closeSeen{false};
        // The first pack holds the dispatch until the peer's close has been
        // seen by the link: the records behind it come after the close.
        server.SetStandardPackObserverForTest([&](int, const void*, int) {
            if (seen.fetch_add(1) != 0) return;
            holding = true;
            closeSeen = WaitFor(10000, [&] { return server.GetLastCloseMessage() != before; });
        });
        const CRecord priority{0, rawclient::Ints({2, 0})};
        ASSERT_TRUE(peer->Send(GroupFrame({priority, priority, RequestRecord(68, 9)})));
        ASSERT_TRUE(WaitFor(10000, [&] { return holding.load(); })) << "the first pack never arrived";
        peer->Close();
        ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 0; })) << "the link stayed";
        EXPECT_TRUE(closeSeen.load()) << "the link never saw the peer's close";
        EXPECT_EQ(seen.load(), 1) << "a pack that came after the close was handled";
        EXPECT_EQ(server.BeRebuildAnnounced(), 0) << "request 68 that came after the close was carried out";
        EXPECT_EQ(server.GetDroppedAfterCloseCount(), 2);
    });
}

// A message that fails its rule ends the client's link: the peer sees its
// connection close with no reply to it, and a request behind it in the same
// frame is not acted on.
TEST(LocalCardServer, AMalformedMessageClosesTheLinkAndWhatFollowsIsNotActedOn) {
    OnListeningServer([](CVovoziVuzodoverServer_X86LocalCard& server) {
        auto peer = HandshakenSocket(static_cast<int>(server.GetListenPort()));
        ASSERT_TRUE(peer) << "no reply 1";
        const size_t before = peer->BytesRead();
        // Request 33 carries no payload: four bytes are a violation.
        ASSERT_TRUE(peer->Send(GroupFrame({RequestRecord(33, 5, rawclient::Ints({0})), RequestRecord(68, 9)})));
        EXPECT_TRUE(peer->WaitClosed(10000)) << "the link stayed after a malformed request";
        EXPECT_EQ(peer->BytesRead(), before) << "a malformed request, or the one behind it, was answered";
        ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 0; })) << "the server kept the link";
        EXPECT_EQ(server.BeRebuildAnnounced(), 0) << "request 68 behind the malformed request was carried out";
    });
}

// A client lost either way (its socket closed, or reset as the system resets
// a killed program's socket) frees the one client slot, which a second
// client could not take while it was there: the server counts no client, a
// new link starts before its handshake again (a request ahead of it closes
// the link unanswered), and the next client is served, over shared memory
// too, its connection type replacing the lost one's.
TEST(LocalCardServer, ALostClientFreesTheSlotAndTheNextLinkStartsBeforeItsHandshake) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        OnListeningServer([reset](CVovoziVuzodoverServer_X86LocalCard& server) {
            const int port = static_cast<int>(server.GetListenPort());
            auto first = HandshakenSocket(port);
            ASSERT_TRUE(first) << "no reply 1";
            // Reply 1 leaves before the server counts the handshake done.
            EXPECT_TRUE(WaitFor(10000, [&] { return server.BeClientHandshaken() == 1; }));
            EXPECT_EQ(server.BeClientConnect(), 1);
            EXPECT_EQ(server.GetConnectionType(), "Tcp");
            EXPECT_FALSE(HandshakenSocket(port, 1500)) << "a second client was served beside the first";
            if (reset)
                first->Reset();
            else
                first->Close();
            ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 0; })) << "the lost client's link stayed";
            EXPECT_EQ(server.BeClientHandshaken(), 0);
            {
                CRawSocket early(port);
                ASSERT_TRUE(early.Open());
                ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 1; })) << "the next link was not taken";
                EXPECT_EQ(server.BeClientHandshaken(), 0) << "the new link counts as past its handshake";
                ASSERT_TRUE(early.Send(GroupFrame({RequestRecord(33, 2)})));
                EXPECT_TRUE(early.WaitClosed(10000)) << "a request ahead of the handshake left the link open";
                EXPECT_EQ(early.BytesRead(), 0u) << "a request ahead of the handshake was answered";
            }
            ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 0; }));
            CRawClient next;
            ASSERT_TRUE(next.ConnectSharedMemory(port));
            ASSERT_EQ(next.Request(0, rawclient::Ints({0})), 1);
            EXPECT_EQ(next.Request(33, {}), 34);
            EXPECT_EQ(server.GetConnectionType(), "ShareMem");
        });
    }
}

// An error raised while a link waits for its handshake reaches that client
// after reply 1: the error (67), then the export's file list (66) of the
// dump that ended meanwhile. Nothing goes ahead of reply 1, to a client that
// does not yet count itself connected.
TEST(LocalCardServer, AnErrorDumpEndedBeforeTheHandshakeFollowsReplyOne) {
    OnExportingServer([](CLocalCardServerBed& bed, const std::string&) {
        CVovoziVuzodoverServer_X86LocalCard& server = *bed.server;
        ASSERT_EQ(server.BeListening(), 1);
        CRawClient client;
        ASSERT_TRUE(client.Connect(static_cast<int>(server.GetListenPort())));
        ASSERT_TRUE(WaitFor(10000, [&] { return server.BeClientConnect() == 1; })) << "the link was not taken";
        server.OnControlerError(-1, -1, nullptr, u"a test error", -1, 0);
        ASSERT_TRUE(EndsWithin(10000, [&] { server.WaitForErrorDump(); }, [] {})) << "the dump never ended";
        ASSERT_EQ(client.Request(0, rawclient::Ints({0})), 1);
        EXPECT_TRUE(WaitFor(10000, [&] { return client.Pushes().size() >= 2; }));
        EXPECT_EQ(client.Pushes(), (std::vector<int>{67, 66}));
    });
}
