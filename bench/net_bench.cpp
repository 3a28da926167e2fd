// Loopback costs of the messaging road between two processes: request/reply
// round trips over the grouped link (TCP and shared memory) with median and
// 99th-percentile latency, and one-way small-message throughput, each beside
// a plain blocking TCP exchange of the same size in the same run, so the
// cost of framing, threads and groups is visible.
//
// The serving end is this program started again with ZR_NET_BENCH_SERVE set
// ("group-tcp", "group-shm", "echo-tcp" or "sink-tcp", with ZR_NET_BENCH_PORT
// and ZR_NET_BENCH_SIZE); it serves one connection and ends when it closes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/sharememchannel.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/tracewait.h"
#include "bench_sockets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Answers every request with the same data; counts normal messages and
// answers request 2 with that count.
class EchoLink : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~EchoLink() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    std::atomic<long> normals{0};

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override { normals.fetch_add(1); }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int id, int msg, void* data, int len) override {
        if (msg == 2) {
            const long n = normals.load();
            SendRetPairPackMsg(id, msg + 1, &n, sizeof(n));
            return;
        }
        SendRetPairPackMsg(id, msg + 1, data, len);
    }
};

int EnvInt(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

int ListenLoopback(int port) { return zr_bench::ListenLoopback(port, 4); }

int FreePort() {
    const int fd = ListenLoopback(0);
    const int port = zr_bench::PortOf(fd);
    ::close(fd);
    return port;
}

// ---- the serving process ----

void ServeGroup(bool shm, int port) {
    EchoLink link;
    if (shm) {
        if (!CShareMemStreamCommunicatorBindManager::BindPort(port)) return;
        CSmartPointer<CTcpLikeShareMemCommunicator> c = CShareMemStreamCommunicatorBindManager::WaitForConnection(port);
        CSmartPointer<CTCPLikeCommunicatorBase> channel = c;
        link.BindSocket(channel, 2, 2);
    } else {
        const int listenFd = ListenLoopback(port);
        if (listenFd < 0) return;
        CSmartPointer<CTCPStreamCommunicator> tcp(1);
        tcp->SetSocket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        ::close(listenFd);
        CSmartPointer<CTCPLikeCommunicatorBase> channel = tcp;
        link.BindSocket(channel, 2, 2);
    }
    while (link.BeConnect()) My_Sleep(10);
    if (shm) CShareMemStreamCommunicatorBindManager::DestroyBindPort(port);
}

// echo: returns every message of `size` bytes; sink: reads `size`-byte
// messages and, after each count of them given by a 4-byte request, answers
// one byte.
void ServePlain(bool echo, int port, int size) {
    const int listenFd = ListenLoopback(port);
    if (listenFd < 0) return;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listenFd);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::vector<char> buf(static_cast<size_t>(std::max(size, 4)));
    for (;;) {
        if (echo) {
            if (!zr_bench::ReadAll(fd, buf.data(), size) || !zr_bench::WriteAll(fd, buf.data(), size)) break;
            continue;
        }
        int count = 0;
        if (!zr_bench::ReadAll(fd, &count, 4)) break;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) ok = zr_bench::ReadAll(fd, buf.data(), size);
        if (!ok || !zr_bench::WriteAll(fd, "k", 1)) break;
    }
    ::close(fd);
}

struct ServeMode {
    ServeMode() {
        const char* mode = std::getenv("ZR_NET_BENCH_SERVE");
        if (!mode) return;
        const int port = EnvInt("ZR_NET_BENCH_PORT");
        const std::string m = mode;
        if (m == "group-tcp" || m == "group-shm") ServeGroup(m == "group-shm", port);
        if (m == "echo-tcp" || m == "sink-tcp") ServePlain(m == "echo-tcp", port, EnvInt("ZR_NET_BENCH_SIZE"));
        ::_exit(0);
    }
} g_serveMode;

// ---- the measuring process ----

// The serving process of one benchmark; killed if it has not ended when
// the benchmark ends.
class Peer {
public:
    Peer(const std::string& mode, int port, int size) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("ZR_NET_BENCH_SERVE=" + mode);
        env.push_back("ZR_NET_BENCH_PORT=" + std::to_string(port));
        env.push_back("ZR_NET_BENCH_SIZE=" + std::to_string(size));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string a0 = "net_bench_peer";
        char* argv[] = {a0.data(), nullptr};
        ::posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data());
    }
    ~Peer() {
        const auto end = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            My_Sleep(2);
        }
    }

private:
    pid_t m_pid = -1;
};

// Retries for up to 5 s while the peer starts.
template <class F>
bool Retry(F connect) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!connect()) {
        if (Clock::now() > end) return false;
        My_Sleep(2);
    }
    return true;
}

int ConnectPlain(int port) {
    int fd = -1;
    Retry([&] {
        fd = zr_bench::ConnectLoopback(port);
        return fd >= 0;
    });
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    return fd;
}

void ReportLatency(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(us.size()), benchmark::Counter::kIsRate);
}

void GroupRoundTrip(benchmark::State& state, bool shm) {
    const int port = FreePort();
    Peer peer(shm ? "group-shm" : "group-tcp", port, 0);
    EchoLink client;
    if (!Retry([&] { return client.ConnectTargetIP(shm ? u"" : u"127.0.0.1", static_cast<unsigned>(port), 2, 2) == 1; })) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<char> payload(static_cast<size_t>(state.range(0)), 'x');
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = Clock::now();
        unsigned id;
        int msg, len;
        client.SendStartPairPackMsg(id, 1, payload.data(), static_cast<int>(payload.size()));
        client.WaitForRetPackMsg(id, msg, len);
        client.ReleasePackMsgData(id);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ReportLatency(state, us);
    client.CloseConnect();
}
void BM_GroupRoundTrip_Tcp(benchmark::State& state) { GroupRoundTrip(state, false); }
void BM_GroupRoundTrip_ShareMem(benchmark::State& state) { GroupRoundTrip(state, true); }
BENCHMARK(BM_GroupRoundTrip_Tcp)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_GroupRoundTrip_ShareMem)->Arg(16)->Arg(4096)->UseRealTime();

void BM_PlainTcpRoundTrip(benchmark::State& state) {
    const int port = FreePort();
    const int size = static_cast<int>(state.range(0));
    Peer peer("echo-tcp", port, size);
    const int fd = ConnectPlain(port);
    if (fd < 0) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<char> buf(static_cast<size_t>(size), 'x');
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = Clock::now();
        zr_bench::WriteAll(fd, buf.data(), size);
        zr_bench::ReadAll(fd, buf.data(), size);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ReportLatency(state, us);
    ::close(fd);
}
BENCHMARK(BM_PlainTcpRoundTrip)->Arg(16)->Arg(4096)->UseRealTime();

// One-way: normal messages gathered into groups. items/s counts queuing;
// delivered/s includes their arrival (a final request, which follows them in
// order, asks the peer how many it received).
void GroupOneWay(benchmark::State& state, bool shm) {
    const int port = FreePort();
    Peer peer(shm ? "group-shm" : "group-tcp", port, 0);
    EchoLink client;
    if (!Retry([&] { return client.ConnectTargetIP(shm ? u"" : u"127.0.0.1", static_cast<unsigned>(port), 2, 2) == 1; })) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<char> payload(static_cast<size_t>(state.range(0)), 'x');
    long sent = 0, arrived = 0;
    const auto begin = Clock::now();
    for (auto _ : state) {
        client.SendNormalPackMsg(1, payload.data(), static_cast<int>(payload.size()));
        ++sent;
    }
    // Until the peer has them all (the request follows them in order).
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (arrived < sent && Clock::now() < end) {
        unsigned id;
        int msg, len;
        if (!client.SendStartPairPackMsg(id, 2, nullptr, 0) || client.WaitForRetPackMsg(id, msg, len) != 1) break;
        std::memcpy(&arrived, client.GetRetPackMsgData(id), sizeof(arrived));
        client.ReleasePackMsgData(id);
    }
    // The loop's time covers queuing only; this rate covers the arrival too.
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.counters["delivered/s"] = static_cast<double>(arrived) / seconds;
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * static_cast<long>(payload.size()));
    client.CloseConnect();
}
void BM_GroupOneWay_Tcp(benchmark::State& state) { GroupOneWay(state, false); }
void BM_GroupOneWay_ShareMem(benchmark::State& state) { GroupOneWay(state, true); }
BENCHMARK(BM_GroupOneWay_Tcp)->Arg(16)->Arg(256)->UseRealTime();
BENCHMARK(BM_GroupOneWay_ShareMem)->Arg(16)->Arg(256)->UseRealTime();

// The reference: one blocking send per message, the same sizes.
void BM_PlainTcpOneWay(benchmark::State& state) {
    const int port = FreePort();
    const int size = static_cast<int>(state.range(0));
    Peer peer("sink-tcp", port, size);
    const int fd = ConnectPlain(port);
    if (fd < 0) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<char> buf(static_cast<size_t>(size), 'x');
    long sent = 0;
    const int batch = 1000;
    for (auto _ : state) {
        if (sent % batch == 0) {
            zr_bench::WriteAll(fd, &batch, 4);
        }
        zr_bench::WriteAll(fd, buf.data(), size);
        ++sent;
        if (sent % batch == 0) {
            char k;
            zr_bench::ReadAll(fd, &k, 1);
        }
    }
    // Complete the open batch so the peer answers it.
    if (sent % batch != 0) {
        for (; sent % batch != 0; ++sent) zr_bench::WriteAll(fd, buf.data(), size);
        char k;
        zr_bench::ReadAll(fd, &k, 1);
    }
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * static_cast<long>(size));
    ::close(fd);
}
BENCHMARK(BM_PlainTcpOneWay)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace
