// What one local peer can take from the service: memory for the frames it
// announces, threads for the links it opens, disk for the deployments it
// starts. Each test runs the service in a child process and measures it there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireowire.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedenv.h"

namespace {

using namespace vireotest;
namespace fs = std::filesystem;

class VireoBounds : public ::testing::Test {
protected:
    void Start(const std::string& settings, long long maxDeploy = 1LL << 30) {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1", 0, std::vector<std::string>{}, maxDeploy, settings);
        ASSERT_TRUE(svc->Start());
        UseClientSettings(dir.path, svc->port);
    }
    // A client of the host library with the echo library loaded; 0 when refused.
    int LoadedClient() {
        const int h = Host().Connect(u"127.0.0.1");
        if (h <= 0) return 0;
        if (Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so") != 1 ||
            Host().LoadLibrary64(h, u"libvireo_echo.so") <= 0) {
            Host().Disconnect(h);
            return 0;
        }
        return h;
    }
    static std::string Header(uint32_t length, uint32_t type) {
        const uint32_t head[2] = {length, type};
        return std::string(reinterpret_cast<const char*>(head), sizeof(head));
    }

    // A raw link with a small receive buffer and the echo library loaded
    // (deployed by a host-library client first); -1 when that failed.
    int LoadedRawLink() {
        const int h = Host().Connect(u"127.0.0.1");
        if (h <= 0) return -1;
        const int deployed = Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so");
        Host().Disconnect(h);
        if (deployed != 1) return -1;
        // The deploying link's place is given back shortly after it ends.
        int fd = -1;
        zrtest::WaitUntil([&] { return (fd = RawLoad()) >= 0; }, 10000, 20);
        return fd;
    }
    int RawLoad() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 16384;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(svc->port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        vireo::Frame f;
        std::string why;
        int32_t pid = 0;
        bool loaded = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
                      vireo::SendFrame(fd, vireo::kLoad, std::string("libvireo_echo.so"));
        while (loaded && vireo::RecvFrame(fd, f, 64, 10000, -1, why) == vireo::kRecvOk && f.type == vireo::kKeepAlive) {
        }
        loaded = loaded && f.type == vireo::kResult && vireo::Reader(f.data).I32(pid) && pid > 0;
        if (!loaded) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Sends calls of 1 MiB without reading the echoes until the service,
    // its answers unread, takes no more for half a second: it waits to send.
    static bool FillUntilTheServiceStopsReading(int fd) {
        const std::string call = Header(1u << 20, vireo::kTransmit) + std::string(1u << 20, 'c');
        size_t at = 0;
        int refusedInARow = 0;
        for (int i = 0; i < 100000 && refusedInARow < 50; ++i) {
            const ssize_t n = ::send(fd, call.data() + at, call.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at = (at + static_cast<size_t>(n)) % call.size();
                refusedInARow = 0;
            } else {
                if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                ++refusedInARow;
                ::usleep(10000);
            }
        }
        return refusedInARow == 50;
    }

    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
};

TEST_F(VireoBounds, AnnouncedFramesCostOnlyTheBytesThatArrive) {
    Start("\"IdleCloseMs\": 1000");
    const int steady = LoadedClient();
    ASSERT_GT(steady, 0);
    EXPECT_EQ("warm", Call(steady, "warm"));
    const long long before = svc->Status("VmHWM");  // kB
    ASSERT_GT(before, 0);
    {
        // Sixteen links each announce the largest call and send 16 bytes of it,
        // then fall silent; the service closes each for its silence, so by
        // then it has read the header and the bytes.
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 16; ++i) {
            peers.push_back(std::make_unique<RawPeer>(svc->port));
            ASSERT_TRUE(peers.back()->connected);
            peers.back()->SendRaw(Header(vireo::kMaxFramePayload, vireo::kTransmit) + std::string(16, 'x'));
        }
        for (auto& p : peers) EXPECT_NE(std::string::npos, p->ClosingReason().find("silent for 1000 ms"));
    }
    // The peak resident size grew with what arrived (a growth step per link
    // and the link threads: about 17 MiB, more under a sanitizer's shadow
    // memory), not by the 16 times 64 MiB announced: far below a quarter of it.
    const long long grownKb = svc->Status("VmHWM") - before;
    EXPECT_LT(grownKb, 16 * 64 * 1024 / 4) << "peak resident size grew by " << grownKb << " kB";
    EXPECT_EQ("still served", Call(steady, "still served"));

    // A frame above the largest message of its type is refused on its
    // header, with the reason.
    struct Case {
        uint32_t type, length;
        const char* reason;
    };
    const Case cases[] = {
        {vireo::kTransmit, vireo::kMaxFramePayload + 1, "frame of 67108865 bytes for message type 7 (allowed up to 67108864)"},
        {vireo::kDeployPiece, vireo::kMaxDeployPiece + 1, "frame of 8388609 bytes for message type 3 (allowed up to 8388608)"},
        {vireo::kHello, 1u << 20, "frame of 1048576 bytes for message type 1 (allowed up to 65536)"},
        {vireo::kLoad, 1u << 20, "frame of 1048576 bytes for message type 6 (allowed up to 65536)"},
    };
    for (const Case& c : cases) {
        RawPeer peer(svc->port);
        peer.SendRaw(Header(c.length, c.type));
        EXPECT_EQ(c.reason, peer.ClosingReason());
        EXPECT_TRUE(svc->WaitLog(c.reason));
    }
    EXPECT_EQ(1, Host().Disconnect(steady));
}

// A link that arrives while the service has no address space left for its
// thread's stack is refused with the reason; the service goes on, and once
// the space is back it serves the next client.
TEST_F(VireoBounds, ALinkWhoseThreadCannotStartIsRefusedAndTheNextServed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    {
        // The service keeps no stacks of ended threads (see testsupport/addresslimit.h).
        const zrtest::ScopedEnv noStackCache(zrtest::kNoStackCacheName, zrtest::kNoStackCacheValue);
        Start("\"MaxLinks\": 64");
    }
    {
        zrtest::AddressLimit limit(256u << 10, svc->pid);
        ASSERT_TRUE(limit.set());
        RawPeer refused(svc->port);
        EXPECT_EQ("no thread for the link: Resource temporarily unavailable", refused.ClosingReason());
    }
    EXPECT_TRUE(svc->WaitLog("refused: no thread for the link"));
    const int h = LoadedClient();
    ASSERT_GT(h, 0) << "the next client was not served";
    EXPECT_EQ(1, Host().Disconnect(h));
}

// A frame whose payload the service has no memory for ends that link only:
// the service goes on and serves the next client.
TEST_F(VireoBounds, AFrameWithoutMemoryForItEndsOnlyItsLink) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    Start("\"MaxLinks\": 64");
    const long long before = svc->Status("Threads");
    RawPeer peer(svc->port);
    // The link's thread runs before the space goes.
    ASSERT_TRUE(zrtest::WaitUntil([&] { return svc->Status("Threads") > before; }, 10000));
    {
        zrtest::AddressLimit limit(1u << 20, svc->pid);
        ASSERT_TRUE(limit.set());
        peer.SendRaw(Header(32u << 20, vireo::kTransmit));
        const std::string chunk(1u << 20, 'm');
        for (int i = 0; i < 16; ++i) peer.SendRaw(chunk);
        peer.ClosingReason();  // the link ends
    }
    EXPECT_TRUE(svc->WaitLog("ended: std::bad_alloc"));
    const int h = LoadedClient();
    ASSERT_GT(h, 0) << "the next client was not served";
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST_F(VireoBounds, LinksBeyondTheBoundAreRefusedWhileAServedClientGoesOn) {
    Start("\"MaxLinks\": 4");
    const int steady = LoadedClient();
    ASSERT_GT(steady, 0);
    const long long threads = svc->Status("Threads");  // its own, and the steady link's
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawPeer>(svc->port));
    // The service accepts in order: these three fill the bound before any of the next.
    for (int i = 0; i < 12; ++i) {
        RawPeer extra(svc->port);
        EXPECT_EQ("the service holds its limit of 4 links", extra.ClosingReason()) << i;
    }
    EXPECT_EQ(0, Host().Connect(u"127.0.0.1"));
    EXPECT_TRUE(svc->WaitLog("refused: the service holds its limit of 4 links"));
    // One thread serves each held link; the refused ones took none.
    EXPECT_LE(svc->Status("Threads"), threads + 3);
    EXPECT_EQ("served at the bound", Call(steady, "served at the bound"));
    // A link given back makes room for the next client.
    silent.clear();
    int next = 0;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return (next = Host().Connect(u"127.0.0.1")) > 0; }, 10000, 20));
    EXPECT_EQ(1, Host().Disconnect(next));
    EXPECT_EQ(1, Host().Disconnect(steady));
}

TEST_F(VireoBounds, SilentLinksAreClosedWithTheirReasonAndAClientIsThenServed) {
    Start("\"MaxLinks\": 4, \"IdleCloseMs\": 1000, \"LoadedIdleCloseMs\": 2000");
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<RawPeer>(svc->port));
    // A peer that stops within a frame is silent too.
    silent[3]->SendRaw(Header(100, vireo::kTransmit) + "part");
    for (auto& p : silent) EXPECT_EQ(0u, p->ClosingReason().find("the link was silent for 1000 ms"));
    EXPECT_TRUE(svc->WaitLog("closed: the link was silent for 1000 ms"));
    // The closed links' threads end right after; then the next client is served.
    int h = 0;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (h = LoadedClient()) > 0; }, 10000, 20));
    EXPECT_EQ("served", Call(h, "served"));
    // A loaded link has its own bound; a call running longer is not silence
    // (the service's keep-alives carry it).
    EXPECT_EQ("#vireo#sleep 3000", Call(h, "#vireo#sleep 3000"));
    EXPECT_TRUE(svc->WaitLog("closed: the link was silent for 2000 ms"));
    EXPECT_EQ(0, Host().CheckConnect(h));
    EXPECT_EQ(1, Host().Disconnect(h));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 15000));
}

TEST_F(VireoBounds, AStalledDeploymentHoldsOnlyWhatArrivedUntilItsLinkEnds) {
    Start("\"IdleCloseMs\": 1000", 1LL << 50);
    auto temporary = [&]() -> std::string {
        for (const auto& e : fs::directory_iterator(svc->root)) {
            if (e.path().filename().string().rfind(".big.bin.vireo-", 0) == 0) return e.path().string();
        }
        return "";
    };
    RawPeer peer(svc->port);
    peer.Send(vireo::kDeployBegin, DeployBegin(1ULL << 30, "big.bin"));
    vireo::Frame f;
    std::string why;
    int32_t result = -1;
    ASSERT_EQ(vireo::kRecvOk, vireo::RecvFrame(peer.fd, f, 64, 10000, -1, why));
    ASSERT_TRUE(vireo::Reader(f.data).I32(result));
    ASSERT_EQ(1, result);
    peer.Send(vireo::kDeployPiece, std::string(1 << 20, 'd'));
    struct stat st {};
    ASSERT_TRUE(zrtest::WaitUntil([&] {
        const std::string tmp = temporary();
        return !tmp.empty() && ::stat(tmp.c_str(), &st) == 0 && st.st_size >= (1 << 20);
    }, 10000));
    // Of the announced GiB, the disk holds the MiB that came.
    EXPECT_LE(static_cast<long long>(st.st_blocks) * 512, 2LL << 20);
    // The peer falls silent: its link ends and the partial file goes.
    EXPECT_EQ(0u, peer.ClosingReason().find("the link was silent for 1000 ms"));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return temporary().empty(); }, 10000));

    // A size the volume cannot hold is refused at once, and the link goes on.
    RawPeer huge(svc->port);
    huge.Send(vireo::kDeployBegin, DeployBegin(1ULL << 49, "huge.bin"));
    ASSERT_EQ(vireo::kRecvOk, vireo::RecvFrame(huge.fd, f, 64, 10000, -1, why));
    ASSERT_TRUE(vireo::Reader(f.data).I32(result));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(svc->WaitLog("deployment refused: no room for 562949953421312 bytes of huge.bin"));
    huge.Send(vireo::kCheck, "");
    ASSERT_EQ(vireo::kRecvOk, vireo::RecvFrame(huge.fd, f, 64, 10000, -1, why));
    EXPECT_EQ(static_cast<uint32_t>(vireo::kResult), f.type);

    // A loaded link has no silence bound here, but one that opens a
    // deployment and stalls is closed after the bound all the same.
    const int loaded = LoadedRawLink();
    ASSERT_GE(loaded, 0);
    ASSERT_TRUE(vireo::SendFrame(loaded, vireo::kDeployBegin, DeployBegin(100, "stalled.bin")));
    std::string reason;
    while (vireo::RecvFrame(loaded, f, vireo::kMaxFramePayload, 10000, -1, why) == vireo::kRecvOk) {
        if (f.type == vireo::kClosing) reason.assign(f.data.begin(), f.data.end());
    }
    ::close(loaded);
    EXPECT_EQ(0u, reason.find("the link was silent for 1000 ms")) << reason;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 15000));
}

TEST_F(VireoBounds, APeerThatTakesNoAnswersLosesItsLinkAfterTheIdleBound) {
    Start("\"MaxLinks\": 1, \"IdleCloseMs\": 1000, \"LoadedIdleCloseMs\": 1000");
    const int stuck = LoadedRawLink();
    ASSERT_GE(stuck, 0);
    ASSERT_TRUE(FillUntilTheServiceStopsReading(stuck));
    // Taking nothing is silence too: the link goes, and with it the one
    // place the bound allows, which the next client then gets.
    EXPECT_TRUE(svc->WaitLog("closed: the peer took no bytes for 1000 ms"));
    int h = 0;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return (h = LoadedClient()) > 0; }, 10000, 20)) << svc->Log();
    if (h > 0) {
        EXPECT_EQ("served", Call(h, "served"));
        EXPECT_EQ(1, Host().Disconnect(h));
    }
    ::close(stuck);
}

TEST_F(VireoBounds, APeerThatTakesNoAnswersDoesNotHoldUpTheStop) {
    // A loaded link has no idle bound here: only the stop ends the wait.
    Start("");
    const int stuck = LoadedRawLink();
    ASSERT_GE(stuck, 0);
    ASSERT_TRUE(FillUntilTheServiceStopsReading(stuck));
    EXPECT_EQ(0, svc->Terminate());
    ::close(stuck);
}

TEST_F(VireoBounds, APeerThatLeavesWithCallsQueuedLosesOnlyItsLink) {
    Start("\"MaxLinks\": 1");
    const int leaving = LoadedRawLink();
    ASSERT_GE(leaving, 0);
    // Two large calls, then the peer is gone: the first call's answer is
    // still on its way from the user process when the second arrives.
    const std::string call = Header(1u << 20, vireo::kTransmit) + std::string(1u << 20, 'c');
    const std::string both = call + call;
    ASSERT_EQ(static_cast<ssize_t>(both.size()), ::send(leaving, both.data(), both.size(), MSG_NOSIGNAL));
    ::close(leaving);
    // Its user process ends and its place goes to the next client.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 15000));
    int h = 0;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return (h = LoadedClient()) > 0; }, 10000, 20));
    if (h > 0) {
        EXPECT_EQ("served", Call(h, "served"));
        EXPECT_EQ(1, Host().Disconnect(h));
    }
    EXPECT_EQ(0, svc->Terminate());
}

}  // namespace

namespace {

// User and system CPU time of process pid, in seconds; -1 when unreadable.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 0; fields >> field; ++i) {  // from the state, field 3
        if (i == 11) utime = std::stoull(field);
        if (i == 12) {
            stime = std::stoull(field);
            return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

// The limit of descriptors under which process pid has just `free` numbers
// left (it may hold numbers above it, inherited ones among them).
rlim_t LimitLeaving(pid_t pid, int free) {
    std::set<int> used;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::stoi(e.path().filename().string()));
    int n = 0;
    for (; free > 0; ++n)
        if (!used.count(n)) --free;
    return static_cast<rlim_t>(n);
}

}  // namespace

// A service out of descriptors leaves the links it cannot take queued: it
// neither spins over them (its CPU time over a window stays far below the
// wall time) nor stops listening, and serves clients again once links are
// given back.
TEST_F(VireoBounds, OutOfDescriptorsItWaitsAndServesAgain) {
    Start("\"MaxLinks\": 64");
    const int steady = LoadedClient();
    ASSERT_GT(steady, 0);
    // The load's own descriptors are closed first (the count holds still).
    int settled = -1;
    zrtest::WaitUntil(
        [&] {
            const int now = svc->OpenDescriptors();
            const bool same = now == settled;
            settled = now;
            return same;
        },
        5000, 300);
    // Under a limit at its lowest free number the service can take no link:
    // the next ones wait in the queue.
    rlimit saved{};
    ASSERT_EQ(0, ::prlimit(svc->pid, RLIMIT_NOFILE, nullptr, &saved));
    rlimit lowered = saved;
    lowered.rlim_cur = LimitLeaving(svc->pid, 1) - 1;
    ASSERT_EQ(0, ::prlimit(svc->pid, RLIMIT_NOFILE, &lowered, nullptr));
    const int holds = svc->OpenDescriptors();
    std::vector<std::unique_ptr<RawPeer>> queued;
    for (int i = 0; i < 2; ++i) {
        queued.push_back(std::make_unique<RawPeer>(svc->port));
        ASSERT_TRUE(queued.back()->connected);
    }
    ::usleep(100000);
    const double cpu0 = CpuSeconds(svc->pid);
    const auto wall0 = std::chrono::steady_clock::now();
    ::usleep(1000000);
    const double used = CpuSeconds(svc->pid) - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    ASSERT_GE(cpu0, 0);
    EXPECT_LE(svc->OpenDescriptors(), holds);  // it took none of them
    EXPECT_LT(used, wall / 4) << "CPU " << used << " s over " << wall << " s while out of descriptors";
    ASSERT_EQ(0, ::prlimit(svc->pid, RLIMIT_NOFILE, &saved, nullptr));
    queued.clear();
    EXPECT_EQ("still served", Call(steady, "still served"));
    int next = 0;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return (next = Host().Connect(u"127.0.0.1")) > 0; }, 10000, 20));
    if (next > 0) EXPECT_EQ(1, Host().Disconnect(next));
    EXPECT_EQ(1, Host().Disconnect(steady));
}
