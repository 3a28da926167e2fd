// The Vireo host between two processes on loopback, each case beside its
// peer in the same run:
// - round trips of 16 bytes and 64 KiB through VireoHost_DirectTransmit to
//   the echo library in a user process, beside the ZR_BaseKit framed
//   request/reply link between this program and a second process (one hop
//   fewer: no user process);
// - deployment of a 256 MiB file, beside a plain blocking TCP copy to disk
//   in 131,072-byte writes.
//
// The link's and the plain copy's serving end is this program started again
// with ZR_VIREO_BENCH_SERVE ("link" or "plain") and ZR_VIREO_BENCH_PORT.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/tcpstreamchannel.h"
#include "basekit/system/tracewait.h"
#include "bench_peers.h"
#include "standins/vireo/vireo_testhelper.h"

namespace {

using namespace vireotest;
constexpr size_t kFileSize = 256u << 20;
constexpr int kChunk = 131072;

void ServeLink(int port) {
    const int listenFd = zr_bench::ListenLoopback(port, 4);
    if (listenFd < 0) return;
    zr_bench::EchoLink link;
    CSmartPointer<CTCPStreamCommunicator> tcp(1);
    tcp->SetSocket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    ::close(listenFd);
    CSmartPointer<CTCPLikeCommunicatorBase> channel = tcp;
    link.BindSocket(channel, 2, 2);
    while (link.BeConnect()) My_Sleep(10);
}

struct ServeMode {
    ServeMode() {
        const char* mode = std::getenv("ZR_VIREO_BENCH_SERVE");
        if (!mode) return;
        const int port = std::atoi(std::getenv("ZR_VIREO_BENCH_PORT"));
        if (std::string(mode) == "link") ServeLink(port);
        if (std::string(mode) == "plain") zr_bench::ReceiveToFile(port, std::getenv("ZR_VIREO_BENCH_FILE"), kChunk);
        ::_exit(0);
    }
} g_serveMode;

pid_t SpawnPeer(const std::string& mode, int port, const std::string& file = "") {
    return zr_bench::SpawnSelf("vireo_bench_peer", {"ZR_VIREO_BENCH_SERVE=" + mode,
                                                    "ZR_VIREO_BENCH_PORT=" + std::to_string(port),
                                                    "ZR_VIREO_BENCH_FILE=" + file});
}

// One service, its folders and the 256 MiB source, made once.
struct Setup {
    TempDir dir;
    ServiceProc svc{dir.path, "127.0.0.1"};
    std::string source = dir.path + "/source.bin";
    bool ok = false;
    Setup() {
        if (!svc.Start()) return;
        UseClientSettings(dir.path, svc.port);
        std::vector<char> block(1 << 20);
        std::mt19937 gen(7);
        for (auto& b : block) b = static_cast<char>(gen());
        std::ofstream out(source, std::ios::binary);
        for (size_t done = 0; done < kFileSize; done += block.size()) out.write(block.data(), block.size());
        ok = true;
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void* Allocate(int size) { return std::malloc(static_cast<size_t>(size)); }

void BM_VireoRoundTrip(benchmark::State& state) {
    Setup& s = TheSetup();
    const int h = s.ok ? Host().Connect(u"127.0.0.1") : 0;
    if (h <= 0 || Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so") != 1 ||
        Host().LoadLibrary64(h, u"libvireo_echo.so") <= 0) {
        state.SkipWithError("no service");
        return;
    }
    std::vector<char> payload(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        void* reply = Host().DirectTransmit(h, payload.data(), static_cast<int>(payload.size()), Allocate);
        if (!reply) state.SkipWithError("no reply");
        std::free(reply);
    }
    Host().Disconnect(h);
}

void BM_LinkRoundTrip(benchmark::State& state) {
    const int port = zr_bench::FreePort();
    const pid_t peer = SpawnPeer("link", port);
    zr_bench::EchoLink client;
    bool connected = false;
    for (int i = 0; i < 500 && !connected; ++i) {
        connected = client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(port), 2, 2) == 1;
        if (!connected) My_Sleep(10);
    }
    if (!connected) {
        state.SkipWithError("no peer");
        zr_bench::EndPeer(peer);
        return;
    }
    std::vector<char> payload(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        unsigned id;
        int msg, len;
        client.SendStartPairPackMsg(id, 1, payload.data(), static_cast<int>(payload.size()));
        client.WaitForRetPackMsg(id, msg, len);
        client.ReleasePackMsgData(id);
    }
    client.CloseConnect();
    zr_bench::EndPeer(peer);
}

void BM_VireoDeploy256MiB(benchmark::State& state) {
    Setup& s = TheSetup();
    const int h = s.ok ? Host().Connect(u"127.0.0.1") : 0;
    if (h <= 0) {
        state.SkipWithError("no service");
        return;
    }
    for (auto _ : state) {
        if (Host().DePloyFile(h, W(s.source).c_str(), u"deployed.bin") != 1) state.SkipWithError("deployment failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
    Host().Disconnect(h);
}

void BM_PlainTcpCopy256MiB(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        state.PauseTiming();
        const int port = zr_bench::FreePort();
        const pid_t peer = SpawnPeer("plain", port, s.dir.path + "/plain.bin");
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = zr_bench::ConnectLoopback(port);
            if (fd < 0) My_Sleep(10);
        }
        state.ResumeTiming();
        zr_bench::SendFileAndWait(fd, s.source, kChunk);
        ::close(fd);
        state.PauseTiming();
        int status;
        ::waitpid(peer, &status, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

}  // namespace

BENCHMARK(BM_LinkRoundTrip)->Arg(16)->Arg(65536)->UseRealTime();
BENCHMARK(BM_VireoRoundTrip)->Arg(16)->Arg(65536)->UseRealTime();
BENCHMARK(BM_PlainTcpCopy256MiB)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_VireoDeploy256MiB)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
