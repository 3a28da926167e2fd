// A CTcpServer against a second process on loopback:
//  - LargeFrameBurst: the peer sends 50 frames of 60 MiB; the server's
//    resident memory is reported at the start, at its peak during the burst,
//    after every frame was dispatched and after the link has closed (the
//    last should be back within 64 MiB of the first).
//  - ServerAcceptsLinks beside BareAcceptLoop: the peer opens N links (each
//    sends one control frame, as a framed client does when it connects, and
//    stays open); links accepted per second by the server (each link up
//    with its three threads and its user object told) and by a plain accept
//    loop on the same kind of port in the same run.
//
// The peer is this program started again with ZR_SRV_BENCH_PEER set
// ("burst" or "links", with ZR_SRV_BENCH_PORT and ZR_SRV_BENCH_LINKS); it is
// killed when its benchmark ends. ZR_SRV_BENCH_LINKS sets N (default 1000).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/tcpserver.h"
#include "basekit/system/tracewait.h"
#include "bench_sockets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurstFrames = 50;
constexpr int kBurstFrameBytes = 60 * 1024 * 1024;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

int Links() { return EnvInt("ZR_SRV_BENCH_LINKS", 1000); }

double ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// ---- the peer process ----

// A framed client that sends the burst, keeping at most two frames queued
// (so the peer itself stays small), then holds the link until killed.
class BurstClient : public CTcpWaitRetTranslate {
public:
    ~BurstClient() { ReleaseSubClass_CTcpWaitRetTranslate(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
};

void PeerBurst(int port) {
    BurstClient client;
    if (!client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(port), 0, 0)) return;
    std::vector<unsigned char> payload(kBurstFrameBytes, 0x5A);
    for (int i = 0; i < kBurstFrames && client.BeConnect(); ++i) {
        while (client.GetTcpSendFifoLen() >= 2 && client.BeConnect()) My_Sleep(1);
        client.SendNormalPackMsg(i, payload.data(), kBurstFrameBytes);
    }
    while (client.BeConnect()) My_Sleep(50);
}

// Opens the links as fast as it can; each sends the 16-byte time-out frame
// (-1: no idle time-out) a connecting framed client sends first.
void PeerLinks(int port, int links) {
    struct {
        int32_t length = 16;
        int32_t type = -1;
        uint64_t marker = kTcpFrameTimeOutMarker;
    } frame;
    std::vector<int> fds;
    for (int i = 0; i < links; ++i) {
        const int fd = zr_bench::ConnectLoopback(port);
        if (fd < 0) break;
        if (::send(fd, &frame, sizeof(frame), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(frame))) break;
        fds.push_back(fd);
    }
    My_Sleep(120000);  // killed before
}

struct PeerMode {
    PeerMode() {
        const char* mode = std::getenv("ZR_SRV_BENCH_PEER");
        if (!mode) return;
        const int port = EnvInt("ZR_SRV_BENCH_PORT", 0);
        if (std::string(mode) == "burst") PeerBurst(port);
        if (std::string(mode) == "links") PeerLinks(port, Links());
        ::_exit(0);
    }
} g_peerMode;

// ---- the measuring process ----

class Peer {
public:
    Peer(const char* mode, int port) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string("ZR_SRV_BENCH_PEER=") + mode);
        env.push_back("ZR_SRV_BENCH_PORT=" + std::to_string(port));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string a0 = "tcpserver_bench_peer";
        char* argv[] = {a0.data(), nullptr};
        if (::posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) m_pid = -1;
    }
    ~Peer() { Kill(); }
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

struct Counts {
    std::atomic<int> connects{0};
    std::atomic<int> frames{0};
};

class UserObject : public CTcpServerObjectBase {
public:
    explicit UserObject(Counts* counts) : m_counts(counts) {}
    void OnObjectRecvNormalPackMsg(ICWaitRetTranslate*, int, void*, int) override { m_counts->frames.fetch_add(1); }
    void OnObjectRecvSpecialPackMsg(ICWaitRetTranslate*, unsigned int, int, void*, int) override {}
    void OnObjectConnect(ICWaitRetTranslate*) override { m_counts->connects.fetch_add(1); }
    void OnObjectCloseConnect(ICWaitRetTranslate*) override {}
    void Release_CTcpServerObject() override {}

private:
    Counts* m_counts;
};

class Server : public CTcpServer {
public:
    ~Server() { Release_CTcpServer(); }
    Counts counts;

protected:
    int BeNewConnectEnable(int) override { return 1; }
    CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() override {
        CSmartPointer<CTcpServerObjectBase> object;
        object.LoadFromOutsidePointer(new UserObject(&counts), 1, 0);
        return object;
    }
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& each = {}) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        if (each) each();
        My_Sleep(5);
    }
    return true;
}

void LargeFrameBurst(benchmark::State& state) {
    for (auto _ : state) {
        Server server;
        if (!server.ListenPort(0)) {
            state.SkipWithError("listen failed");
            return;
        }
        const double start = ResidentMiB();
        double peak = start;
        const auto begin = Clock::now();
        Peer peer("burst", static_cast<int>(server.GetListenPort()));
        if (!WaitFor([&] { return server.counts.frames.load() == kBurstFrames; }, 300000,
                     [&] { peak = std::max(peak, ResidentMiB()); })) {
            state.SkipWithError("the burst did not arrive");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        My_Sleep(100);  // the last slot is trimmed right after its handler returns
        const double dispatched = ResidentMiB();
        peer.Kill();
        WaitFor([&] { return server.GetConnectionCount() == 0; }, 10000);
        const double closed = ResidentMiB();
        state.SetIterationTime(seconds);
        state.counters["rss_start_MiB"] = start;
        state.counters["rss_peak_MiB"] = peak;
        state.counters["rss_dispatched_MiB"] = dispatched;
        state.counters["rss_closed_MiB"] = closed;
        state.counters["closed_minus_start_MiB"] = closed - start;
        std::printf("resident MiB: start %.0f, peak during burst %.0f, after dispatch %.0f, after close %.0f\n", start,
                    peak, dispatched, closed);
    }
}
BENCHMARK(LargeFrameBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void ServerAcceptsLinks(benchmark::State& state) {
    const int links = Links();
    for (auto _ : state) {
        Server server;
        if (!server.ListenPort(0)) {
            state.SkipWithError("listen failed");
            return;
        }
        const auto begin = Clock::now();
        Peer peer("links", static_cast<int>(server.GetListenPort()));
        if (!WaitFor([&] { return server.counts.connects.load() >= links; }, 600000)) {
            state.SkipWithError("not every link arrived");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        state.counters["links"] = links;
        state.counters["links_per_s"] = links / seconds;
        peer.Kill();
    }
}
BENCHMARK(ServerAcceptsLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BareAcceptLoop(benchmark::State& state) {
    const int links = Links();
    for (auto _ : state) {
        const int listenFd = zr_bench::ListenLoopback(0, SOMAXCONN);
        const auto begin = Clock::now();
        Peer peer("links", zr_bench::PortOf(listenFd));
        std::vector<int> fds;
        while (static_cast<int>(fds.size()) < links) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            fds.push_back(fd);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        state.counters["links"] = static_cast<double>(fds.size());
        state.counters["links_per_s"] = static_cast<double>(fds.size()) / seconds;
        peer.Kill();
        for (int fd : fds) ::close(fd);
        ::close(listenFd);
    }
}
BENCHMARK(BareAcceptLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
