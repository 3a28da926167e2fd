// Two processes: peers that do not play by the protocol against a running
// pulsehost — messages before the handshake, silent and trickling links,
// links that stall in a frame, backlogs left behind, oversize frames,
// device reads of absent devices, peers outside the admitted list. Each
// must leave the server to the next client.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pulsehost/host/app/pulsehostconfig.h"
#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

using namespace rawclient;
using zrtest::PulseHostProcess;

// Message 70 ends the program, 68 rebuilds it and 3 powers the machine off:
// before a handshake none of them, nor any other request, is served.
TEST(HostileClients, NothingButTheHandshakeIsServedBeforeIt) {
    PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    // Sent from fresh links until the server took one (a link still closing
    // declines the next): each is refused, and its link closed.
    auto refused = [&](const std::vector<unsigned char>& frame, const std::string& line) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            CRawSocket peer(host.port);
            if (!peer.Open() || !peer.Send(frame)) return false;
            if (!peer.WaitClosed(10000)) return false;  // the link stayed
            if (host.LogHas(line, 0)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    EXPECT_TRUE(refused(GroupFrame({CRecord{0, Ints({70})}}), "standard pack 70 refused (0 bytes): sent before the handshake"));
    for (int request : {68, 3, 33})
        EXPECT_TRUE(refused(GroupFrame({RequestRecord(request, 1)}),
                            "request " + std::to_string(request) + " refused (0 bytes): sent before the handshake"))
            << request;
    EXPECT_EQ(host.Wait(0), -1) << "message 70 ended the program";
    auto client = ServedClientWithin(host.port, 10000);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request(64, {}), 65);  // not rebuilt, nothing latched
    EXPECT_FALSE(host.LogHas("客户端重置服务端", 0));
    EXPECT_FALSE(host.LogHas("remote power-off", 0));
}

// A handshake the server answers "not accepted" (an int32 other than 0, as a
// client of another version may send) leaves the link before its handshake:
// a rebuild asked next is refused and closes the link, and a declined client
// that stays silent loses the one client slot at the handshake deadline.
TEST(HostileClients, AHandshakeNotAcceptedServesNothingElse) {
    PulseHostProcess host({"--handshake_timeout=1"});
    ASSERT_GT(host.port, 0);
    // Declined on a fresh link, until the server took one (a link still
    // closing declines the next).
    auto declined = [&] {
        for (int attempt = 0; attempt < 400; ++attempt) {
            auto peer = std::make_unique<CRawClient>();
            std::vector<unsigned char> reply;
            if (peer->Connect(host.port) && peer->Request(0, Ints({1}), &reply, 1000) == 1) {
                EXPECT_EQ(IntAt4(reply), 0) << "accepted";
                return peer;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::unique_ptr<CRawClient>();
    };
    {
        auto peer = declined();
        ASSERT_TRUE(peer);
        EXPECT_NE(peer->Request(68, {}, nullptr, 5000), 69);
        EXPECT_TRUE(host.LogHas("request 68 refused (0 bytes): sent before the handshake"));
    }
    {
        auto silent = declined();
        ASSERT_TRUE(silent);
        EXPECT_TRUE(host.LogHas("closing the client link: no handshake within 1000 ms of the accept", 20000));
        auto client = ServedClientWithin(host.port, 10000);
        ASSERT_TRUE(client) << "the declined link kept the client slot";
        EXPECT_EQ(client->Request(33, {}), 34);
    }
    EXPECT_FALSE(host.LogHas("客户端重置服务端", 0));
    EXPECT_EQ(host.Wait(0), -1) << "the program ended";
}

// A link that says nothing, and one that sends a byte now and then, hold
// the one client slot until the handshake deadline: then each is closed
// with its reason and the next client is served.
TEST(HostileClients, SilentAndTricklingLinksMissTheHandshakeDeadline) {
    PulseHostProcess host({"--handshake_timeout=1"});
    ASSERT_GT(host.port, 0);
    const std::string line = "closing the client link: no handshake within 1000 ms of the accept";
    auto closedByDeadline = [&] {
        const std::string log = host.Log();
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    for (const bool trickle : {false, true}) {
        SCOPED_TRACE(trickle ? "trickling" : "silent");
        const int before = closedByDeadline();
        // Until the server took the link (a link still closing declines the next).
        for (int attempt = 0; attempt < 50 && closedByDeadline() == before; ++attempt) {
            CRawSocket peer(host.port);
            ASSERT_TRUE(peer.Open());
            std::atomic<bool> stop{false};
            std::thread dribble([&] {
                const std::vector<unsigned char> frame = GroupFrame({RequestRecord(0, 1, Ints({0}))});
                for (size_t i = 0; trickle && i < frame.size() && !stop; ++i) {
                    if (!peer.Send({frame[i]})) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
            const bool closed = peer.WaitClosed(20000);
            stop = true;
            dribble.join();
            if (!closed) {
                ADD_FAILURE() << "the link was never closed";
                break;
            }
            for (int i = 0; i < 100 && closedByDeadline() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(closedByDeadline(), before + 1);
        auto client = ServedClientWithin(host.port, 10000);
        ASSERT_TRUE(client) << "the next client was not served";
    }
}

// After its handshake, a client that stops in the middle of a frame is
// closed once it has sent nothing for the stall time; a quiet client
// between frames is not.
TEST(HostileClients, ALinkStalledInAFrameIsClosed) {
    PulseHostProcess host({"--link_stall_timeout=1"});
    ASSERT_GT(host.port, 0);
    {
        auto quiet = ServedClient(host.port);
        ASSERT_TRUE(quiet);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(quiet->Request(33, {}), 34) << "a quiet client was closed";
    }
    auto peer = HandshakenSocket(host.port);
    ASSERT_TRUE(peer) << "no reply 1";
    std::vector<unsigned char> half = GroupFrame({RequestRecord(33, 2)});
    half.resize(10);
    ASSERT_TRUE(peer->Send(half));
    EXPECT_TRUE(peer->WaitClosed(20000)) << "the stalled link was never closed";
    EXPECT_TRUE(host.LogHas("closing the client link: nothing received for 1000 ms in the middle of a frame"));
    EXPECT_TRUE(ServedClientWithin(host.port, 10000));
}

// A client that leaves a large group of requests behind, and one that sends
// a frame longer than any message: the requests of the gone link are
// dropped and the frame is refused at its header, so the next client is
// served (handling 300,000 requests one by one took over a minute).
TEST(HostileClients, AbandonedBacklogsAndOversizeFramesLeaveTheServerToTheNextClient) {
    PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        auto peer = HandshakenSocket(host.port);
        ASSERT_TRUE(peer) << "no reply 1";
        std::vector<CRecord> backlog(300000, RequestRecord(33, 2));
        ASSERT_TRUE(peer->Send(GroupFrame(backlog)));
    }
    auto client = ServedClientWithin(host.port, 30000);
    ASSERT_TRUE(client) << "the backlog kept the next client out";
    EXPECT_TRUE(host.LogHas("the client is gone: its remaining messages are dropped unhandled"));
    client.reset();
    {
        auto peer = HandshakenSocket(host.port);
        ASSERT_TRUE(peer) << "no reply 1";
        std::vector<unsigned char> header = GroupFrame({RequestRecord(33, 2)});
        const int32_t length = 64 * 1024 * 1024;
        std::memcpy(header.data(), &length, 4);
        ASSERT_TRUE(peer->Send(header));
        EXPECT_TRUE(peer->WaitClosed(10000)) << "the oversize frame was taken";
    }
    EXPECT_TRUE(host.LogHas("Bad frame from the peer: length 67108864"));
    EXPECT_TRUE(ServedClientWithin(host.port, 10000));
}

// A register read or write, or an instruction, for a CAN id where no device
// is answers failure at once, without waiting for the device's reply time-out.
TEST(HostileClients, ADeviceReadOfAnAbsentDeviceIsAnsweredAtOnce) {
    PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    const struct {
        int id;
        std::vector<unsigned char> payload, answer;
        const char* line;
    } absent[] = {
        {37, Ints({200, 0, 4}), Ints({0, 0}), "ReadDeviceReg(200, 0): no such device, answered as failed"},
        {39, Ints({200, 0, 4, 5}), Ints({0}), "WriteDeviceReg(200, 0): no such device, answered as failed"},
        {41, Ints({200, 3}), Ints({0}), "ExecuteDeviceIns(200, 3): no such device, answered as failed"},
    };
    for (const auto& c : absent) {
        SCOPED_TRACE(c.id);
        std::vector<unsigned char> reply;
        ASSERT_EQ(client->Request(c.id, c.payload, &reply), c.id + 1);
        EXPECT_EQ(reply, c.answer);
        EXPECT_TRUE(host.LogHas(c.line));
    }
    EXPECT_EQ(client->Request(64, {}), 65);
}

// A device register lies at 0..65535 and a device instruction is one byte:
// a request beyond either is answered as failed, not carried out on the
// register or instruction its low bits name (0x18000 wrote register 0x8000).
TEST(HostileClients, DeviceRequestsBeyondTheAddressOrInstructionRangeAreRefused) {
    PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    std::vector<unsigned char> reply;
    // Device 1 (the default machine's drive) answers at its own addresses.
    ASSERT_EQ(client->Request(39, Ints({1, 0x8000, 4, 0x11223344}), &reply, 6000), 40);
    ASSERT_EQ(reply, Ints({1}));
    ASSERT_EQ(client->Request(41, Ints({1, 3}), &reply, 8000), 42);
    ASSERT_EQ(reply, Ints({1}));
    const struct {
        int id;
        std::vector<unsigned char> payload;
        int replyBytes;
    } beyond[] = {
        {39, Ints({1, 0x18000, 4, 0x55667788}), 4},
        {39, Ints({1, -65536 + 0x8000, 4, 0x55667788}), 4},
        {37, Ints({1, 0x18000, 4}), 8},
        {37, Ints({1, -1, 1}), 5},
        {41, Ints({1, 256 + 3}), 4},
        {41, Ints({1, 256}), 4},
        {41, Ints({1, -1}), 4},
    };
    for (const auto& c : beyond) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(client->Request(c.id, c.payload, &reply, 8000), c.id + 1);
        ASSERT_EQ(static_cast<int>(reply.size()), c.replyBytes);
        EXPECT_EQ(IntAt4(reply), 0) << "answered as done";
    }
    ASSERT_EQ(client->Request(37, Ints({1, 0x8000, 4}), &reply, 6000), 38);
    EXPECT_EQ(reply, Ints({1, 0x11223344})) << "a request beyond the range reached register 0x8000";
    EXPECT_TRUE(host.LogHas("WriteTargetReg(1, 98304) refused: a device register address lies in 0..65535"));
    EXPECT_TRUE(host.LogHas("ExecInstruction(1, 259) refused: a device instruction lies in 0..255"));
    EXPECT_EQ(client->Request(64, {}), 65);
}

// A client that stops reading while its replies pile up blocks the senders
// of its link until it goes. A controller error that the control cycle
// raises meanwhile is pushed from a thread of its own: the cycle that raised
// it went on (before, it waited in the push, the main loop's watchdog ended
// the program after 10 s, and the error's export was never written).
TEST(HostileClients, AClientThatTakesNothingDoesNotHoldTheControlCycle) {
    PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        auto peer = HandshakenSocket(host.port);
        ASSERT_TRUE(peer) << "no reply 1";
        // Thread 0 reads a register of device 200, where no device is: the
        // thread raises its error once the read has had 3000 ms.
        std::vector<unsigned char> append = Ints({55, 0, 8 + 16, 51, 16, 200, 0, 4, 1});
        // 150 replies of all 80,960 global registers (650 KB each), never read.
        std::vector<CRecord> records{CRecord{0, append}};
        records.insert(records.end(), 150, RequestRecord(62, 7, Ints({-1, 0, 80959})));
        ASSERT_TRUE(peer->Send(GroupFrame(records)));
        ASSERT_TRUE(host.LogHas("CAN ID 为 200 的设备在 3000 毫秒内没有应答", 20000)) << "no controller error";
        // The export is written after the push has been handed on.
        const std::string exported = host.folder + "/ControlerInstructionsOutput/Controler_0/MainDlgInfo.log";
        bool written = false;
        for (int i = 0; i < 2000 && !written; ++i) {
            written = std::filesystem::exists(exported);
            if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(written) << "the thread that raised the error waits for the client";
        ASSERT_EQ(host.Wait(0), -1) << "the program ended";
    }
    // The next client finds the error kept and the cycle counting.
    auto client = ServedClientWithin(host.port, 15000);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request(64, {}), 67);
    std::vector<unsigned char> reply;
    ASSERT_EQ(client->Request(33, {}, &reply), 34);
    const long long first = Int64At(reply);
    bool counting = false;
    for (int i = 0; i < 1000 && !counting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(client->Request(33, {}, &reply), 34);
        counting = Int64At(reply) > first;
    }
    EXPECT_TRUE(counting) << "the control cycle stopped";
    EXPECT_EQ(host.Wait(0), -1);
}

// Request 62 for all 80,960 global registers: a reply of 647,680 bytes of values.
static CRecord AllGlobalRegisters(unsigned queue) { return RequestRecord(62, queue, Ints({-1, 0, 80959})); }
constexpr size_t kAllGlobalRegistersBytes = 80960 * 8;

// A client that stops reading while its replies pile up holds the one client
// slot and blocks every sender of its link: once its link's outgoing data has
// made no progress for the stall time, it is closed as lost and the next
// client is served (before, it held the slot for as long as it stayed).
TEST(HostileClients, AClientThatTakesNothingIsClosedAfterTheStallTime) {
    PulseHostProcess host({"--link_stall_timeout=1"});
    ASSERT_GT(host.port, 0);
    auto peer = HandshakenSocket(host.port);
    ASSERT_TRUE(peer) << "no reply 1";
    // 97 MB of replies, never read: the socket buffers fill, then the link's
    // FIFO, and the dispatch thread waits in a reply.
    ASSERT_TRUE(peer->Send(GroupFrame(std::vector<CRecord>(150, AllGlobalRegisters(7)))));
    const std::string why = "nothing sent for 1000 ms: the peer takes nothing";
    EXPECT_TRUE(host.LogHas("closing the client link: " + why, 10000)) << "the link of a peer that takes nothing stayed";
    EXPECT_TRUE(host.LogHas("client link closed: " + why, 5000));
    EXPECT_TRUE(peer->WaitClosed(10000));
    EXPECT_TRUE(ServedClientWithin(host.port, 10000)) << "the next client was not served";
}

// Replies of request 62 asked from a client that then stops reading: 97 MB
// asked in one frame, and 130 MB asked in more frames than the link queues
// for dispatch (the server's receive thread stays off the channel).
struct CAskedReplies {
    int frames, lastRegister;
    size_t Bytes() const { return static_cast<size_t>(frames == 1 ? 150 : frames) * (lastRegister + 1) * 8; }
    std::vector<unsigned char> Requests() const {
        std::vector<unsigned char> requests;
        for (int i = 0; i < frames; ++i) {
            const CRecord one = RequestRecord(62, 7 + static_cast<unsigned>(i), Ints({-1, 0, lastRegister}));
            const std::vector<unsigned char> frame = GroupFrame(std::vector<CRecord>(frames == 1 ? 150 : 1, one));
            requests.insert(requests.end(), frame.begin(), frame.end());
        }
        return requests;
    }
};
constexpr CAskedReplies kAskedReplies[] = {{1, 80959}, {200, 80959}};

// The close of a link whose 1000 ms idle time-out ran, as the server traces it.
const std::string kClosedIdle =
    "client link closed: 已到达客户端调用 SetTimeOutTimeTick 设置无数据交互关闭时间（ 1000 ms ）";

// A bare client of host that set a 1000 ms idle time-out and asked for the
// replies; null when its handshake or its requests did not go.
std::unique_ptr<CRawSocket> AskedWithIdleTimeOut(const PulseHostProcess& host, const CAskedReplies& asked) {
    auto peer = HandshakenSocket(host.port);
    if (!peer || !peer->Send(IdleTimeOutFrame(1000)) || !peer->Send(asked.Requests())) return nullptr;
    return peer;
}

// A client that set an idle time-out and then falls silent in the middle of
// a stream of replies (it neither reads nor sends, as a stopped or cut-off
// client does) is lost once that time-out has run, long before the stall
// time: the dispatch thread waiting for send room, the send thread blocked
// in its write and the receive thread in its read (or off the channel while
// requests wait for dispatch) must not keep the link.
TEST(HostileClients, AClientThatFallsSilentMidStreamIsLostAtItsIdleTimeOut) {
    for (const CAskedReplies& asked : kAskedReplies) {
        SCOPED_TRACE(std::to_string(asked.frames) + " frames");
        PulseHostProcess host({"--link_stall_timeout=3600"});
        ASSERT_GT(host.port, 0);
        auto peer = AskedWithIdleTimeOut(host, asked);
        ASSERT_TRUE(peer) << "no reply 1";
        EXPECT_TRUE(host.LogHas(kClosedIdle, 30000)) << host.Log();
        EXPECT_TRUE(peer->WaitClosed(20000));
        EXPECT_TRUE(ServedClientWithin(host.port, 10000)) << "the next client was not served";
    }
}

// A client that ends its sending half in the middle of a stream of replies
// can send nothing more, not even a keep-alive: it is lost at once, not at
// its idle time-out or the stall bound, though it still reads.
TEST(HostileClients, AClientThatHalfClosesMidStreamIsLost) {
    PulseHostProcess host({"--link_stall_timeout=3600"});
    ASSERT_GT(host.port, 0);
    auto peer = HandshakenSocket(host.port);
    ASSERT_TRUE(peer) << "no reply 1";
    ASSERT_TRUE(peer->Send(IdleTimeOutFrame(3600000)));
    ASSERT_TRUE(peer->Send(kAskedReplies[0].Requests()));
    ASSERT_TRUE(peer->ShutdownSend());
    EXPECT_TRUE(host.LogHas("client link closed", 30000)) << host.Log();
    EXPECT_TRUE(peer->WaitClosed(20000));
    EXPECT_TRUE(ServedClientWithin(host.port, 10000)) << "the next client was not served";
}

// The client of the next test, in a process of its own: over shared memory
// it sets its idle time-out, asks for 130 MB of replies, and stops itself
// (SIGSTOP) once its requests have left.
TEST(FrozenClientChild, AsksForRepliesAndStops) {
    const char* port = std::getenv("ZR_FROZEN_CLIENT_PORT");
    const char* ready = std::getenv("ZR_FROZEN_CLIENT_READY");
    if (!port || !ready) GTEST_SKIP() << "runs as the child of AClientFrozenOnSharedMemory";
    CRawClient client;
    ASSERT_TRUE(client.ConnectSharedMemory(std::atoi(port)));
    ASSERT_EQ(client.Request(0, Ints({0}), nullptr, 10000), 1);
    ASSERT_TRUE(client.SetTimeOutTimeTick(1000));
    for (unsigned q = 0; q < 200; ++q) {
        const std::vector<unsigned char> range = Ints({-1, 0, 80959});
        unsigned int queue = 0;
        ASSERT_TRUE(client.SendStartPairPackMsg(queue, 62, range.data(), static_cast<int>(range.size())));
    }
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetTcpSendFifoLen() == 0; }, 10000));
    std::ofstream(ready) << "ready";
    ::raise(SIGSTOP);
}

// A client stopped in the middle of a stream of replies on the shared-memory
// channel (the ring full, its process still there) is lost after its idle
// time-out too.
TEST(HostileClients, AClientFrozenOnSharedMemoryIsLostAtItsIdleTimeOut) {
    PulseHostProcess host({"--link_stall_timeout=3600"});
    ASSERT_GT(host.port, 0);
    const std::string ready = host.folder + "/frozen_client_ready";
    const pid_t child = zrtest::SpawnSelf("FrozenClientChild.AsksForRepliesAndStops",
                                          {"ZR_FROZEN_CLIENT_PORT=" + std::to_string(host.port),
                                           "ZR_FROZEN_CLIENT_READY=" + ready});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return std::filesystem::exists(ready); }, 30000)) << "the client never asked";
    EXPECT_TRUE(host.LogHas(kClosedIdle, 30000)) << host.Log();
    EXPECT_TRUE(host.LogHas("client accepted: ShareMem", 0)) << "not the shared-memory channel";
    zrtest::KillChild(child);
    EXPECT_TRUE(ServedClientWithin(host.port, 10000)) << "the next client was not served";
}

// The same client alive: it sends its keep-alives and takes its replies
// slowly but steadily, for four idle time-outs. It keeps its link, though
// the server may not read the keep-alives while requests wait for dispatch.
TEST(HostileClients, AClientThatReadsSlowlyKeepsItsLinkPastItsIdleTimeOut) {
    for (const CAskedReplies& asked : kAskedReplies) {
        SCOPED_TRACE(std::to_string(asked.frames) + " frames");
        PulseHostProcess host({"--link_stall_timeout=3600"});
        ASSERT_GT(host.port, 0);
        auto peer = AskedWithIdleTimeOut(host, asked);
        ASSERT_TRUE(peer) << "no reply 1";
        const size_t before = peer->BytesRead();  // the handshake's reply (Send reads nothing)
        // Reads in steps of at most step bytes, a keep-alive every 100 ms,
        // until ms passed or all replies came.
        auto readWhileAlive = [&](size_t step, int ms) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            auto keepAlive = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() < end && peer->BytesRead() < before + asked.Bytes()) {
                peer->ReadUpTo(step, 50);
                if (step < 65536) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (std::chrono::steady_clock::now() >= keepAlive) {
                    if (!peer->Send(KeepAliveFrame())) return;
                    keepAlive += std::chrono::milliseconds(100);
                }
            }
        };
        readWhileAlive(32 * 1024, 4000);
        EXPECT_LT(peer->BytesRead() - before, asked.Bytes() / 2) << "the reader was not slow";
        readWhileAlive(65536, 60000);
        EXPECT_GE(peer->BytesRead() - before, asked.Bytes()) << "the replies did not all come";
        EXPECT_FALSE(host.LogHas("client link closed", 0)) << host.Log();
    }
}

// A client that takes its replies slowly but steadily keeps its link for
// however long they wait for it: progress, not a whole frame, is what counts.
TEST(HostileClients, AClientThatReadsSlowlyKeepsItsLink) {
    PulseHostProcess host({"--link_stall_timeout=1"});
    ASSERT_GT(host.port, 0);
    auto peer = HandshakenSocket(host.port);
    ASSERT_TRUE(peer) << "no reply 1";
    const size_t before = peer->BytesRead();
    const int replies = 60;  // 39 MB: far more than the socket buffers hold
    ASSERT_TRUE(peer->Send(GroupFrame(std::vector<CRecord>(replies, AllGlobalRegisters(7)))));
    // 32 KiB every 50 ms for four stall times: the replies wait all along.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
    while (std::chrono::steady_clock::now() < end) {
        peer->ReadUpTo(32 * 1024, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_LT(peer->BytesRead() - before, replies * kAllGlobalRegistersBytes / 4) << "the reader was not slow";
    EXPECT_FALSE(host.LogHas("nothing sent for", 0)) << "a slow reader was closed";
    EXPECT_TRUE(peer->ReadAtLeast(before + replies * kAllGlobalRegistersBytes, 30000)) << "the replies did not all come";
    EXPECT_FALSE(host.LogHas("client link closed", 0));
}

// Only the admitted peers are served; beyond loopback the program does not
// start without a list of them.
TEST(HostileClients, OnlyAdmittedPeersAreServed) {
    PulseHostProcess host({"--client_allow=127.0.0.2"});
    ASSERT_GT(host.port, 0);
    {
        CRawSocket stranger(host.port, "127.0.0.3");
        ASSERT_TRUE(stranger.Open());
        stranger.Send(GroupFrame({RequestRecord(0, 1, Ints({0}))}));
        EXPECT_TRUE(stranger.WaitClosed(10000));
        EXPECT_TRUE(host.LogHas("client 127.0.0.3 refused: not an admitted peer"));
    }
    EXPECT_TRUE(HandshakenSocket(host.port, 10000, "127.0.0.2")) << "the admitted peer got no reply 1";

    PulseHostProcess open({"--listen_address=0.0.0.0"});
    EXPECT_EQ(open.port, 0);
    EXPECT_EQ(open.Wait(10000), 2);
}

TEST(HostileClients, ClientSettingsAreCheckedAtStart) {
    CPulseHostSettings s;
    std::string error;
    const std::string none = "/nonexistent/pulsehost.conf";
    ASSERT_EQ(LoadPulseHostSettings({"--client_allow=127.0.0.2, 10.1.0.0/16", "--handshake_timeout=2",
                                     "--link_stall_timeout=30"},
                                    none, s, error),
              1)
        << error;
    EXPECT_EQ(s.handshake_timeout, 2);
    EXPECT_EQ(s.link_stall_timeout, 30);
    EXPECT_EQ(SplitAddressList(s.client_allow), (std::vector<std::string>{"127.0.0.2", "10.1.0.0/16"}));
    for (const char* bad : {"--client_allow=garbage/99", "--client_allow=10.0.0.0/33", "--handshake_timeout=0",
                            "--link_stall_timeout=x"}) {
        CPulseHostSettings t;
        EXPECT_EQ(LoadPulseHostSettings({bad}, none, t, error), 0) << bad;
    }
    CPulseHostSettings t;
    EXPECT_EQ(LoadPulseHostSettings({"--listen_address=0.0.0.0"}, none, t, error), 0);
    EXPECT_NE(error.find("client_allow must name the admitted clients"), std::string::npos) << error;
    EXPECT_EQ(LoadPulseHostSettings({"--listen_address=0.0.0.0", "--client_allow=192.168.5.0/24"}, none, t, error), 1)
        << error;
}
