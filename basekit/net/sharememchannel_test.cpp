// Shared-memory channel between processes: each test starts this test
// program again in a child mode (a test that skips unless its environment
// variable is set).
#include "basekit/net/sharememchannel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/buffers/sharefilemapping.h"
#include "basekit/hooks/systemhooks.h"
#include "basekit/net/net_testhelper.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/tracewait.h"
#include "basekit/threads/eventobject.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"
#include "testsupport/otheruser.h"
#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"
#include "testsupport/tracelogsince.h"

namespace {

using Clock = std::chrono::steady_clock;

// Byte i of stream `seed`: both ends generate it, so the receiver checks
// every byte without storing the stream.
inline unsigned char Pattern(uint32_t seed, uint64_t i) {
    uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(seed) << 40);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    return static_cast<unsigned char>(x >> 32);
}

// Sends `total` bytes of stream seed in blocks of varying size (up to 3 MiB,
// above a ring's 2 MiB). true when all were written.
bool SendStream(CTCPLikeCommunicatorBase& channel, uint32_t seed, uint64_t total) {
    std::vector<unsigned char> block(3 * 1024 * 1024 + 17);
    const int sizes[] = {1, 4096, 3 * 1024 * 1024 + 17, 65536, 777, 2 * 1024 * 1024};
    uint64_t at = 0;
    for (int k = 0; at < total; ++k) {
        const int n = static_cast<int>(std::min<uint64_t>(sizes[k % 6], total - at));
        for (int j = 0; j < n; ++j) block[j] = Pattern(seed, at + j);
        CString error;
        if (channel.SendDataToChannel(block.data(), n, 0, error) != n) return false;
        at += static_cast<uint64_t>(n);
    }
    return true;
}

// Receives `total` bytes and checks them against stream seed (reads of
// varying exact lengths). true when all matched.
bool RecvStream(CTCPLikeCommunicatorBase& channel, uint32_t seed, uint64_t total) {
    std::vector<unsigned char> block(1024 * 1024 + 3);
    const int sizes[] = {7, 1024 * 1024 + 3, 1, 65536, 100000};
    uint64_t at = 0;
    for (int k = 0; at < total; ++k) {
        const int n = static_cast<int>(std::min<uint64_t>(sizes[k % 5], total - at));
        CString error;
        if (channel.RecvDataFromChannel(block.data(), n, 0, error) != n) return false;
        for (int j = 0; j < n; ++j)
            if (block[j] != Pattern(seed, at + j)) return false;
        at += static_cast<uint64_t>(n);
    }
    return true;
}

// Accepts count shared-memory connections on port within timeoutMs (the
// port is unbound on time-out so the wait ends).
std::vector<CSmartPointer<CTcpLikeShareMemCommunicator>> AcceptShm(int port, int count, int timeoutMs) {
    auto work = std::async(std::launch::async, [port, count] {
        std::vector<CSmartPointer<CTcpLikeShareMemCommunicator>> got;
        for (int i = 0; i < count; ++i) {
            CSmartPointer<CTcpLikeShareMemCommunicator> c = CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
            if (c == 0) break;
            got.push_back(c);
        }
        return got;
    });
    if (work.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
    return work.get();
}

int ChildPort() { return nettest::EnvInt("ZR_SHM_CHILD_PORT", 0); }

// The named objects of port in /dev/shm (semaphores and mappings): names
// that end in "_<port>" or "_<port>_<number>".
std::vector<std::string> ObjectsOfPort(int port) {
    std::vector<std::string> found;
    const std::string p = "_" + std::to_string(port);
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.find("CTcpLike_") == std::string::npos) continue;
            const size_t at = name.rfind(p);
            if (at == std::string::npos) continue;
            const std::string rest = name.substr(at + p.size());
            if (rest.empty() || (rest[0] == '_' && rest.size() > 1 &&
                                 rest.find_first_not_of("0123456789", 1) == std::string::npos))
                found.push_back(name);
        }
        ::closedir(dir);
    }
    return found;
}

constexpr uint64_t kBothWaysBytes = 64ull * 1024 * 1024;

// ---- child modes ----

// The child modes end with _exit (no test report of their own); their
// channels are closed first, in the body's scope, so a child leaves no named
// object behind.
TEST(ShmChild, StreamBothWays) {
    const int port = ChildPort();
    if (!port) GTEST_SKIP() << "child mode only";
    const int code = [port] {
        CTcpLikeShareMemCommunicator channel;
        if (!channel.ConnectChannel(u"", port)) return 2;
        bool sent = false;
        std::thread sender([&] { sent = SendStream(channel, 2, kBothWaysBytes); });
        const bool received = RecvStream(channel, 1, kBothWaysBytes);
        sender.join();
        return received && sent ? 0 : 1;
    }();
    ::_exit(code);
}

// Sends until killed.
TEST(ShmChild, SendForever) {
    const int port = ChildPort();
    if (!port) GTEST_SKIP() << "child mode only";
    const int code = [port] {
        CTcpLikeShareMemCommunicator channel;
        if (!channel.ConnectChannel(u"", port)) return 2;
        SendStream(channel, 3, ~0ull >> 1);
        return 0;
    }();
    ::_exit(code);
}

// Runs in a child of its own on a full /dev/shm (ZR_SHM_CHILD_FULL set): the
// test left 256 KiB in "spare", which this child gives back at once, room
// for a port's small objects but not for a connection's two rings. The
// connect fails with the server's disk-full report (a connection made
// anyway carries a stream beyond the free room); once "fill" is gone a
// connection is made on the same port and carries bytes.
TEST(ShmChild, ConnectOnFullSharedMemory) {
    if (!std::getenv("ZR_SHM_CHILD_FULL")) GTEST_SKIP() << "child mode only";
    const int code = [] {
        ::unlink("/dev/shm/spare");
        const int port = nettest::BindFreeShareMemPort();
        if (!port) return 2;
        zrtest::BoxCapture boxes;
        // The refusal ends the client's wait, not its handshake time-out.
        CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(600000);
        auto accepted = std::async(std::launch::async, [port] { return AcceptShm(port, 1, 30000); });
        {
            CTcpLikeShareMemCommunicator refused;
            if (refused.ConnectChannel(u"", port)) {
                // Made on pages not there: a stream beyond the free room.
                auto channels = accepted.get();
                if (channels.size() == 1) {
                    std::thread sender([&] { SendStream(*channels[0], 5, 3 << 20); });
                    RecvStream(refused, 5, 3 << 20);
                    sender.join();
                }
                return 3;
            }
        }
        const std::vector<std::u16string> texts = boxes.Texts();
        if (texts.empty()) return 4;
        for (const std::u16string& text : texts)
            if (text != u"CreateFileMapping Error:ErrorCode:112") return 4;
        ::unlink("/dev/shm/fill");
        CTcpLikeShareMemCommunicator client;
        if (!client.ConnectChannel(u"", port)) return 5;
        auto channels = accepted.get();
        if (channels.size() != 1) return 6;
        bool carried = SendStream(*channels[0], 4, 100000) && RecvStream(client, 4, 100000);
        client.OnCloseChannel();
        channels[0]->OnCloseChannel();
        CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
        return carried ? 0 : 7;
    }();
    ::_exit(code);
}

// A client whose earlier connections' endpoints all still exist: it holds
// the presence names of numbers 0 .. 1023 of the port, so the server finds
// no number it may hand out. The server tells it so in the handshake block:
// the connect fails with that reason traced, not by the end of its handshake
// time-out, which traces nothing. With the names let go, a connect succeeds
// on the same port.
TEST(ShmChild, ConnectWithEveryNumberHeld) {
    const int port = nettest::EnvInt("ZR_SHM_CHILD_NUMBERS_HELD", 0);
    if (!port) GTEST_SKIP() << "child mode only";
    const int code = [port] {
        CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(20000);
        const std::string reason =
            "shared-memory connect to port " + std::to_string(port) + ": the server has no free connection number";
        const zrtest::TraceLogSince traced(TraceLogPath());
        {
            std::vector<std::unique_ptr<CEventObject>> held;
            for (int n = 0; n < 1024; ++n) {
                held.push_back(std::make_unique<CEventObject>(0, nullptr, 0));
                held.back()->InitObject(0, WFormat(u"CTcpLike_ClientPointExistName_%d_%d", port, n).c_str(), 1);
            }
            CTcpLikeShareMemCommunicator refused;
            if (refused.ConnectChannel(u"", port)) return 2;
            if (!traced.Has(reason)) return 3;
        }
        CTcpLikeShareMemCommunicator client;
        if (!client.ConnectChannel(u"", port)) return 4;
        const bool carried = SendStream(client, 9, 5000);
        client.OnCloseChannel();
        return carried ? 0 : 5;
    }();
    ::_exit(code);
}

// Holds the port until killed.
TEST(ShmChild, BindAndHold) {
    const int port = ChildPort();
    if (!port) GTEST_SKIP() << "child mode only";
    if (!CShareMemStreamCommunicatorBindManager::BindPort(port)) ::_exit(2);
    My_Sleep(30000);
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
    ::_exit(0);
}

// Holds the port's bind lock for a while without binding the port, as a
// sweep of the port's left-overs does (its name in ZR_SHM_CHILD_LOCK), and
// says so by creating the file ZR_SHM_CHILD_HELD names. As every taker of
// the lock, it counts only a lock on the file the path still names.
TEST(ShmChild, HoldBindLockAWhile) {
    const char* path = std::getenv("ZR_SHM_CHILD_LOCK");
    const char* held = std::getenv("ZR_SHM_CHILD_HELD");
    if (!path || !held) GTEST_SKIP() << "child mode only";
    for (;;) {
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
        if (zrproc::FileIsNamedBy(fd, path)) break;
        ::close(fd);
    }
    const int mark = ::open(held, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (mark < 0) ::_exit(3);
    ::close(mark);
    My_Sleep(400);
    ::_exit(0);
}

// Sweeps the left-overs of every port, as a starting server does.
TEST(ShmChild, SweepLeftOvers) {
    if (!std::getenv("ZR_SHM_CHILD_SWEEP")) GTEST_SKIP() << "child mode only";
    CShareMemStreamCommunicatorBindManager::RemoveLeftOversOfGoneHolders();
    ::_exit(0);
}

TEST(ShmChild, TaggedClient) {
    const int port = ChildPort();
    if (!port) GTEST_SKIP() << "child mode only";
    const uint32_t tag = static_cast<uint32_t>(nettest::EnvInt("ZR_SHM_CHILD_TAG", 0));
    // All clients start their connect at the same wall-clock millisecond.
    const int64_t startAt = std::atoll(std::getenv("ZR_SHM_CHILD_START_MS"));
    while (std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count() < startAt)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int code = [port, tag] {
        CTcpLikeShareMemCommunicator channel;
        if (!channel.ConnectChannel(u"", port)) return 2;
        CString error;
        if (channel.SendDataToChannel(&tag, 4, 0, error) != 4) return 3;
        if (!SendStream(channel, 100 + tag, 256 * 1024)) return 4;
        // The server answers on this connection with this client's stream.
        if (!RecvStream(channel, 200 + tag, 256 * 1024)) return 5;
        return 0;
    }();
    ::_exit(code);
}

// ---- tests ----

TEST(ShareMemProcesses, SixtyFourMiBBothWaysAtOnce) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    const pid_t child = nettest::SpawnSelf("ShmChild.StreamBothWays", {"ZR_SHM_CHILD_PORT=" + std::to_string(port)});
    ASSERT_GT(child, 0);
    auto accepted = AcceptShm(port, 1, 10000);
    ASSERT_EQ(1u, accepted.size());
    CTcpLikeShareMemCommunicator& channel = *accepted[0];
    bool sent = false;
    std::thread sender([&] { sent = SendStream(channel, 1, kBothWaysBytes); });
    EXPECT_TRUE(RecvStream(channel, 2, kBothWaysBytes));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(0, nettest::WaitChild(child, 60000));
    channel.OnCloseChannel();
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
}

// A listener that closes and listens again on its port (a rebuilt server)
// can meet another process's sweep of the port's left-overs, which holds
// the port's bind lock a while: the bind waits for the sweep to let go.
TEST(ShareMemProcesses, APortBindsOnceASweepOfItsLeftOversLetsGo) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    const std::string lock =
        std::string(dir && *dir ? dir : "/tmp") + "/zr_tcplike_bind_" + std::to_string(port) + ".lock";
    // The child tells when it holds the lock. (A failed try of our own would
    // not say whose lock it met: a starting server's sweep in another test
    // takes every free port's lock for a moment.)
    const std::string held = lock + ".held_" + std::to_string(::getpid());
    ::unlink(held.c_str());
    const pid_t sweeper =
        nettest::SpawnSelf("ShmChild.HoldBindLockAWhile", {"ZR_SHM_CHILD_LOCK=" + lock, "ZR_SHM_CHILD_HELD=" + held});
    ASSERT_GT(sweeper, 0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return ::access(held.c_str(), F_OK) == 0; }, 10000, 1))
        << "the child never took the lock";
    ::unlink(held.c_str());
    EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::BindPort(port));
    EXPECT_EQ(0, nettest::WaitChild(sweeper, 10000));
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
}

TEST(ShareMemProcesses, KilledPeersAreNoticedAndTheirPortRebinds) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    const pid_t client = nettest::SpawnSelf("ShmChild.SendForever", {"ZR_SHM_CHILD_PORT=" + std::to_string(port)});
    ASSERT_GT(client, 0);
    auto accepted = AcceptShm(port, 1, 10000);
    ASSERT_EQ(1u, accepted.size());
    CTcpLikeShareMemCommunicator& channel = *accepted[0];
    ASSERT_TRUE(RecvStream(channel, 3, 8 * 1024 * 1024));  // mid-stream
    ::kill(client, SIGKILL);
    nettest::WaitChild(client, 5000);
    // What the client wrote before it died is still delivered; then the
    // receive fails with the peer-closed text.
    std::vector<unsigned char> buffer(64 * 1024);
    CString error;
    const auto killed = Clock::now();
    while (channel.RecvDataFromChannel(buffer.data(), static_cast<int>(buffer.size()), 0, error) ==
           static_cast<int>(buffer.size())) {
        ASSERT_LT(Clock::now() - killed, std::chrono::seconds(5));
    }
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
    EXPECT_EQ(CString(u"ShareMem 链接对方端点已关闭"), error);
    channel.OnCloseChannel();
    EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));

    // A server killed while it holds the port: the port binds again at once
    // and serves a new connection.
    const pid_t server = nettest::SpawnSelf("ShmChild.BindAndHold", {"ZR_SHM_CHILD_PORT=" + std::to_string(port)});
    ASSERT_GT(server, 0);
    const std::u16string portEvent = WFormat(u"CTcpLike_Port_%d", port);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!CEventObject::BeGlobalEventExist(portEvent.c_str())) {
        ASSERT_LT(Clock::now(), end);
        My_Sleep(5);
    }
    EXPECT_EQ(0, CShareMemStreamCommunicatorBindManager::BindPort(port));  // held by the live child
    ::kill(server, SIGKILL);
    nettest::WaitChild(server, 5000);
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::BindPort(port));
    std::thread connector([&] {
        CTcpLikeShareMemCommunicator c;
        EXPECT_EQ(1, c.ConnectChannel(u"", port));
        CString e;
        EXPECT_EQ(2, c.SendDataToChannel("ok", 2, 0, e));
        char got[2];
        EXPECT_EQ(2, c.RecvDataFromChannel(got, 2, 0, e));  // waits for the server's answer
    });
    auto again = AcceptShm(port, 1, 5000);
    ASSERT_EQ(1u, again.size());
    char got[3] = {};
    EXPECT_EQ(2, again[0]->RecvDataFromChannel(got, 2, 0, error));
    EXPECT_STREQ("ok", got);
    EXPECT_EQ(2, again[0]->SendDataToChannel("ok", 2, 0, error));
    connector.join();
    again[0]->OnCloseChannel();
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
}

TEST(ShareMemProcesses, EightClientsConnectingAtOnceGetSeparateStreams) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    const int clients = 8;
    const int64_t startAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count() + 500;
    std::vector<pid_t> pids;
    for (int i = 0; i < clients; ++i) {
        pids.push_back(nettest::SpawnSelf("ShmChild.TaggedClient",
                                          {"ZR_SHM_CHILD_PORT=" + std::to_string(port),
                                           "ZR_SHM_CHILD_TAG=" + std::to_string(i),
                                           "ZR_SHM_CHILD_START_MS=" + std::to_string(startAt)}));
        ASSERT_GT(pids.back(), 0);
    }
    auto accepted = AcceptShm(port, clients, 20000);
    ASSERT_EQ(static_cast<size_t>(clients), accepted.size());
    std::vector<int> numbers, tags;
    for (auto& channel : accepted) {
        int p = 0, number = 0, server = 0;
        channel->GetEndpoint()->GetConnectionInfo(p, number, server);
        numbers.push_back(number);
        uint32_t tag = 99;
        CString error;
        ASSERT_EQ(4, channel->RecvDataFromChannel(&tag, 4, 0, error));
        ASSERT_LT(tag, static_cast<uint32_t>(clients));
        tags.push_back(static_cast<int>(tag));
        EXPECT_TRUE(RecvStream(*channel, 100 + tag, 256 * 1024)) << tag;
        EXPECT_TRUE(SendStream(*channel, 200 + tag, 256 * 1024)) << tag;
    }
    std::sort(numbers.begin(), numbers.end());
    std::sort(tags.begin(), tags.end());
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
    for (int i = 0; i < clients; ++i) EXPECT_EQ(i, tags[i]);
    for (pid_t pid : pids) EXPECT_EQ(0, nettest::WaitChild(pid, 20000));
    for (auto& channel : accepted) channel->OnCloseChannel();
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
}

// Every named object of a connection goes with its last holder, and what a
// process that died left behind goes at the port's next bind: a long-running
// server does not fill /dev/shm.
TEST(ShareMemProcesses, ClosedAndDeadConnectionsLeaveNoObjectsOfTheirPort) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    for (int i = 0; i < 20; ++i) {
        auto client = std::async(std::launch::async, [port] {
            CTcpLikeShareMemCommunicator c;
            if (!c.ConnectChannel(u"", port)) return false;
            CString e;
            const bool ok = c.SendDataToChannel("x", 1, 0, e) == 1;
            //My_Sleep(300);
            return ok;
        });
        auto accepted = AcceptShm(port, 1, 5000);
        ASSERT_EQ(1u, accepted.size()) << i;
        char got = 0;
        CString error;
        EXPECT_EQ(1, accepted[0]->RecvDataFromChannel(&got, 1, 0, error)) << i << " " << Utf16ToUtf8(error.GetString());
        EXPECT_TRUE(client.get()) << i;
        accepted[0]->OnCloseChannel();
    }
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
    EXPECT_EQ(std::vector<std::string>(), ObjectsOfPort(port));

    // A client killed while connected: its own objects have no other holder.
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::BindPort(port));
    const pid_t client = nettest::SpawnSelf("ShmChild.SendForever", {"ZR_SHM_CHILD_PORT=" + std::to_string(port)});
    ASSERT_GT(client, 0);
    auto accepted = AcceptShm(port, 1, 10000);
    ASSERT_EQ(1u, accepted.size());
    ::kill(client, SIGKILL);
    nettest::WaitChild(client, 5000);
    accepted[0]->OnCloseChannel();
    accepted.clear();
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
    // The kernel drops a dead process's locks a little after the process was
    // reaped (its last file references go in deferred work), so an object
    // can still count as held at the first bind; a later bind finds it
    // unheld. Binds are repeated, bounded, until one leaves nothing.
    std::vector<std::string> left;
    EXPECT_TRUE(nettest::WaitFor(
        [&] {
            if (!CShareMemStreamCommunicatorBindManager::BindPort(port)) return false;
            CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
            left = ObjectsOfPort(port);
            return left.empty();
        },
        5000))
        << ::testing::PrintToString(left);
}

// A killed server's handshake block stayed after the next start in 7 of 25
// runs: the kernel lets go of a dead process's mapping (and its lock) only
// when it has torn its memory down, which can come after its descriptors are
// closed and it is reaped, so the sweep found the block held and kept it.
// Here the test itself maps the block, as the dying server's memory would:
// the sweep still removes it, since a handshake block's only users are the
// port's server (gone: its bind lock is free) and a connecting client (under
// the connect lock).
// A process whose runtime folder differs (another session of the same user,
// a test's private folder) sees the same objects in /dev/shm but not their
// lock files: its sweep of left-overs found a live server's port unheld and
// removed its event and handshake block. It now leaves ports alone whose
// bind lock file is not in its own folder.
TEST(ShareMemProcesses, ASweepFromAnotherRuntimeFolderLeavesALivePortAlone) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    const std::vector<std::string> bound = ObjectsOfPort(port);
    ASSERT_EQ(2u, bound.size()) << ::testing::PrintToString(bound);
    char folder[] = "/tmp/zr_shm_sweep_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const pid_t sweeper =
        nettest::SpawnSelf("ShmChild.SweepLeftOvers", {"ZR_SHM_CHILD_SWEEP=1", std::string("XDG_RUNTIME_DIR=") + folder});
    ASSERT_GT(sweeper, 0);
    EXPECT_EQ(0, nettest::WaitChild(sweeper, 30000));
    EXPECT_EQ(bound, ObjectsOfPort(port));
    EXPECT_EQ(1, CEventObject::BeGlobalEventExist(WFormat(u"CTcpLike_Port_%d", port).c_str()));
    std::filesystem::remove_all(folder);
    EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
}

TEST(ShareMemProcesses, AKilledServersHandshakeBlockGoesAtTheNextSweepThoughStillMapped) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
    const pid_t server = nettest::SpawnSelf("ShmChild.BindAndHold", {"ZR_SHM_CHILD_PORT=" + std::to_string(port)});
    ASSERT_GT(server, 0);
    ASSERT_TRUE(nettest::WaitFor([&] { return CEventObject::BeGlobalEventExist(WFormat(u"CTcpLike_Port_%d", port).c_str()); },
                                 10000));
    CShareFileMapping lingering;
    ASSERT_EQ(1, lingering.OpenFileMapShareWithName(WFormat(u"CTcpLike_ConectProcess_ShareData_%d", port).c_str(), 12));
    ::kill(server, SIGKILL);
    nettest::WaitChild(server, 5000);
    // The bind lock is free once the kernel closed the server's descriptors.
    EXPECT_TRUE(nettest::WaitFor([&] {
        CShareMemStreamCommunicatorBindManager::RemoveLeftOversOfGoneHolders();
        return ObjectsOfPort(port).empty();
    }, 5000)) << ::testing::PrintToString(ObjectsOfPort(port));
    EXPECT_EQ(1, lingering.GetFileMapPointer() != nullptr);
    // The port binds and serves again.
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::BindPort(port));
    EXPECT_EQ(1, CShareMemStreamCommunicatorBindManager::DestroyBindPort(port));
}

// A connection whose server endpoint cannot be made (its ring's shared
// memory is refused: here a folder holds the ring's name) fails for its
// client, and the number it took is given back: the next client gets it,
// so failed connects do not use up a long-running server's numbers.
TEST(ShareMemProcesses, AConnectionWhoseServerEndpointFailsGivesItsNumberBack) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    const std::string blocked = "/dev/shm/zr.CTcpLike_Channel_S_2_C_" + std::to_string(port) + "_0";
    ASSERT_EQ(0, ::mkdir(blocked.c_str(), 0700)) << blocked;
    CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(500);
    auto accepted = std::async(std::launch::async, [port] { return AcceptShm(port, 1, 20000); });
    {
        CTcpLikeShareMemCommunicator refused;
        EXPECT_EQ(0, refused.ConnectChannel(u"", port));
    }
    ::rmdir(blocked.c_str());
    CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(2000);
    CTcpLikeShareMemCommunicator client;
    EXPECT_EQ(1, client.ConnectChannel(u"", port));
    auto channels = accepted.get();
    ASSERT_EQ(1u, channels.size());
    int p = 0, number = -1, server = 0;
    channels[0]->GetEndpoint()->GetConnectionInfo(p, number, server);
    EXPECT_EQ(0, number);
    client.OnCloseChannel();
    channels[0]->OnCloseChannel();
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
}

// A server that has no connection number to hand out (every number it
// tries still has a live endpoint somewhere) refuses the asking client in the
// handshake block, as for a connection it cannot make, and serves the next
// one; the client waited out its whole handshake time-out (child codes:
// ShmChild.ConnectWithEveryNumberHeld; 3: no refusal was read).
TEST(ShareMemProcesses, AServerWithoutAFreeNumberRefusesTheClientAtOnce) {
    const int port = nettest::BindFreeShareMemPort();
    ASSERT_NE(0, port);
    auto accepted = std::async(std::launch::async, [port] { return AcceptShm(port, 1, 120000); });
    const pid_t child =
        nettest::SpawnSelf("ShmChild.ConnectWithEveryNumberHeld", {"ZR_SHM_CHILD_NUMBERS_HELD=" + std::to_string(port)});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, nettest::WaitChild(child, 120000));
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
    auto channels = accepted.get();
    ASSERT_EQ(1u, channels.size());
    EXPECT_TRUE(RecvStream(*channels[0], 9, 5000));
    channels[0]->OnCloseChannel();
}

// /dev/shm full when a connection is made: its rings were sized but not
// given their pages, and the server died of SIGBUS writing a ring's header
// (later a send would have, at the first page the tmpfs could not give).
// The rings' pages are reserved now: the connect fails, the server reports
// the full disk, tells the client at once (it waited out its handshake
// time-out) and goes on serving the port (child codes:
// ShmChild.ConnectOnFullSharedMemory).
TEST(ShareMemProcesses, AFullSharedMemoryFolderFailsTheConnectNotTheServer) {
    const int rc = zrtest::RunOnFullFileSystem(
        "/dev/shm",
        [] {
            const int spare = ::open("/dev/shm/spare", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::vector<char> zeros(256 * 1024);
            if (spare >= 0 && ::write(spare, zeros.data(), zeros.size()) != static_cast<ssize_t>(zeros.size()))
                ::_exit(90);
            if (spare >= 0) ::close(spare);
        },
        [] {
            const pid_t child = nettest::SpawnSelf("ShmChild.ConnectOnFullSharedMemory", {"ZR_SHM_CHILD_FULL=1"});
            return child > 0 ? nettest::WaitChild(child, 60000) : 91;
        },
        "8m");
    if (rc == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount of a small tmpfs here";
    EXPECT_EQ(0, rc) << (rc == 128 + SIGBUS ? "killed by SIGBUS" : "");
}

// ---- other users' objects ----

// A port number of this test program alone, above the numbers the other
// tests bind (the pid makes it unique; a name holds up to 9 digits).
int OwnPort(int base) { return base + static_cast<int>(::getpid()); }

// The owner of a file in /dev/shm; -1 when there is none.
long OwnerIn(const std::string& folder, const std::string& name) {
    struct stat st {};
    return ::lstat((folder + "/" + name).c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

// Makes /dev/shm/<name> of size bytes for another user, open to all.
int MakeStrangersObject(const std::string& name, off_t size) {
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return -1;
    if (::ftruncate(fd, size) != 0 || ::fchown(fd, zrtest::kOtherUid, zrtest::kOtherUid) != 0 ||
        ::fchmod(fd, 0666) != 0) {
        ::close(fd);
        ::shm_unlink(("/" + name).c_str());
        return -1;
    }
    return fd;
}

// Another user made a name of the next connection of a bound port before
// that connection did: the ring in which the server writes to its client.
// The server took the stranger's object and wrote into it, and the
// stranger, who kept it mapped, read what the server sent. Now the server's
// endpoint refuses the object: the connection fails, the stranger sees
// nothing, and its object stays as it was.
TEST(ShareMemStrangers, ARingAnotherUserMadeForTheNextConnectionIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs root";
    const int port = OwnPort(100000000);
    ASSERT_EQ(1, CShareMemStreamCommunicatorBindManager::BindPort(port));
    const std::string ring = "zr.CTcpLike_Channel_S_2_C_" + std::to_string(port) + "_0";
    const std::string secret = "what the server tells client " + std::to_string(::getpid());
    constexpr size_t kRingBytes = kShareMemRingCapacity + 21;
    int ready[2], stop[2], told[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(stop));
    ASSERT_EQ(0, ::pipe(told));
    const pid_t stranger = zrtest::ForkAsUser(zrtest::kOtherUid, [&] {
        ::umask(0);
        const int fd = ::shm_open(("/" + ring).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::ftruncate(fd, kRingBytes) != 0) return 2;
        void* p = ::mmap(nullptr, kRingBytes, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return 3;
        (void)!::write(ready[1], "r", 1);
        // Reads the ring until the secret shows or the test says stop.
        for (;;) {
            if (::memmem(p, kRingBytes, secret.data(), secret.size())) {
                (void)!::write(told[1], "y", 1);
                return 0;
            }
            pollfd end{stop[0], POLLIN, 0};
            if (::poll(&end, 1, 1) > 0) {
                (void)!::write(told[1], "n", 1);
                return 0;
            }
        }
    });
    ASSERT_GT(stranger, 0);
    // stop[0] stays open here too: a stranger that ended already makes the
    // stop a plain write, not SIGPIPE.
    ::close(ready[1]);
    ::close(told[1]);
    char r = 0;
    ASSERT_EQ(1, ::read(ready[0], &r, 1)) << "the stranger's object was not made";
    ::close(ready[0]);

    CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(500);
    auto server = std::async(std::launch::async, [port] {
        return CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
    });
    CTcpLikeShareMemCommunicator client;
    const int connected = client.ConnectChannel(u"", port);
    if (connected) {
        CSmartPointer<CTcpLikeShareMemCommunicator> channel = server.get();
        ASSERT_TRUE(channel != 0);
        CString error;
        EXPECT_EQ(static_cast<int>(secret.size()), channel->SendDataToChannel(secret.data(), static_cast<int>(secret.size()), 0, error));
        // Once it is in the ring the stranger has it within a few of its reads.
        pollfd answer{told[0], POLLIN, 0};
        ::poll(&answer, 1, 5000);
        channel->OnCloseChannel();
    }
    (void)!::write(stop[1], "s", 1);
    char seen = 0;
    EXPECT_EQ(1, ::read(told[0], &seen, 1));
    EXPECT_EQ('n', seen) << "the stranger read what the server sent";
    EXPECT_EQ(0, connected);
    EXPECT_EQ(0, nettest::WaitChild(stranger, 10000));
    EXPECT_EQ(static_cast<long>(zrtest::kOtherUid), OwnerIn("/dev/shm", ring)) << "the stranger's object was removed";
    client.OnCloseChannel();
    CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
    if (server.valid()) server.get();
    CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(2000);
    ::close(stop[0]);
    ::close(stop[1]);
    ::close(told[0]);
    ::shm_unlink(("/" + ring).c_str());
}

// A handshake block of a port that another user made, open to all. The
// client that found the port's event wrote its request into the
// stranger's block, and the bind removed the block (as root; as any other
// user it joined it, so the stranger could answer our clients) and bound
// the port. Now the client does not connect, the port is not bound, and the
// block stays untouched.
TEST(ShareMemStrangers, APortWhoseHandshakeBlockAnotherUserMadeIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
    const int port = OwnPort(110000000);
    const std::string block = "zr.CTcpLike_ConectProcess_ShareData_" + std::to_string(port);
    const int fd = MakeStrangersObject(block, 12);
    ASSERT_GE(fd, 0);
    const int32_t kept[3] = {7, 8, 9};
    ASSERT_EQ(12, ::pwrite(fd, kept, 12, 0));
    // The stranger holds the block, as a live holder does.
    ASSERT_EQ(0, ::flock(fd, LOCK_SH));
    const auto untouched = [&] {
        int32_t now[3] = {};
        return ::pread(fd, now, 12, 0) == 12 && std::memcmp(now, kept, 12) == 0;
    };
    // A client that finds the port's event (here held by this test) asks
    // in the port's handshake block.
    {
        CEventObject portEvent(0, WFormat(u"CTcpLike_Port_%d", port).c_str(), 1);
        CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(300);
        CTcpLikeShareMemCommunicator client;
        int connected = -1;
        EXPECT_NO_THROW(connected = client.ConnectChannel(u"", port));
        CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(2000);
        EXPECT_EQ(0, connected);
        EXPECT_TRUE(untouched()) << "the client wrote its request into the stranger's block";
    }
    int bound = -1;
    EXPECT_NO_THROW(bound = CShareMemStreamCommunicatorBindManager::BindPort(port));
    EXPECT_EQ(0, bound);
    EXPECT_EQ(static_cast<long>(zrtest::kOtherUid), OwnerIn("/dev/shm", block)) << "the stranger's block was removed";
    EXPECT_TRUE(untouched());
    if (bound == 1) CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
    ::close(fd);
    ::shm_unlink(("/" + block).c_str());
}

// The sweep of left-overs (a starting PulseHost runs it) judges the ports
// whose bind lock file lies in its runtime folder. It removed, as root,
// another user's objects of such a port (a mapping and a semaphore), and it
// opened a bind lock path that was a link with O_CREAT, making the file the
// link names wherever it pointed. Now it removes only this user's own
// left-overs and opens no link.
TEST(ShareMemSweep, LeavesOtherUsersObjectsAndFollowsNoLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
    zrtest::ScratchDir folder("zr_shm_sweep");
    ASSERT_FALSE(folder.Path().empty());
    zrtest::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path());
    const int port = OwnPort(120000000), linked = OwnPort(130000000);
    const std::string p = std::to_string(port);
    // The port's bind lock file, free: its server is gone.
    const int lock = ::open((folder / ("zr_tcplike_bind_" + p + ".lock")).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ::close(lock);
    // Another user's objects of the port, and a left-over of our own.
    const std::string theirMap = "zr.CTcpLike_Connection_ShareData_" + p + "_0";
    const std::string theirSem = "sem.zr_evt_CTcpLike_Port_" + p;
    const std::string ourMap = "zr.CTcpLike_Channel_S_2_C_" + p + "_0";
    const int mapFd = MakeStrangersObject(theirMap, 8);
    ASSERT_GE(mapFd, 0);
    ::close(mapFd);
    const int semFd = MakeStrangersObject(theirSem, 32);
    ASSERT_GE(semFd, 0);
    ::close(semFd);
    const int ourFd = ::shm_open(("/" + ourMap).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(ourFd, 0);
    ::close(ourFd);
    // The other port's bind lock path is another user's link.
    const std::string planted = folder / "planted";
    const std::string link = folder / ("zr_tcplike_bind_" + std::to_string(linked) + ".lock");
    ASSERT_EQ(0, ::symlink(planted.c_str(), link.c_str()));
    ASSERT_EQ(0, ::lchown(link.c_str(), zrtest::kOtherUid, zrtest::kOtherUid));

    CShareMemStreamCommunicatorBindManager::RemoveLeftOversOfGoneHolders();

    EXPECT_EQ(static_cast<long>(zrtest::kOtherUid), OwnerIn("/dev/shm", theirMap));
    EXPECT_EQ(static_cast<long>(zrtest::kOtherUid), OwnerIn("/dev/shm", theirSem));
    EXPECT_EQ(-1, OwnerIn("/dev/shm", ourMap)) << "our own left-over stayed";
    EXPECT_EQ(-1, OwnerIn(folder.Path(), "planted")) << "the sweep made the file the link names";
    for (const std::string& name : {theirMap, theirSem, ourMap}) ::unlink(("/dev/shm/" + name).c_str());
}

}  // namespace
