// The request/reply link and the hardware CRC-32C beside their peers, in the
// same program. Every row first checks that ours and the peer compute the
// same thing (the same reply bytes, the same checksum), then times both,
// alternating, and reports medians over five repetitions and ours / peer.
//
//   Peers_Link_Tcp:        100-byte request/reply round trip over loopback TCP
//                          on the grouped link (p50/p99), against a raw
//                          blocking TCP ping-pong (ratio_p50, ratio_p99) and
//                          ZeroMQ REQ/REP (ratio_zmq_p50);
//   Peers_Link_Tcp_NormalPriority: the same with every thread of both link
//                          ends at normal priority (SCHED_OTHER), as client
//                          applications run them;
//   Peers_Link_ShareMem:   the same over the shared-memory channel, against a
//                          ping-pong of two eventfds over a shared mapping;
//   Peers_Crc32C_Instruction: 1 MiB through CRC-32C (ours_GBps: the instruction
//                          with carry-less-multiply folding where the
//                          processor has it), against ISA-L's crc32_iscsi;
//                          beside it the instruction's three chains alone
//                          (streams_GBps) and 128-bit folding (fold128_GBps).
//
// Both ends of each link run in this process on their own threads and talk
// only over 127.0.0.1 (or shared memory).
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/buffers/crc32c.h"
#include "basekit/net/sharememchannel.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/tracewait.h"
#include "bench_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPayload = 100;
constexpr int kRoundTrips = 3000;
constexpr int kRepetitions = 5;

using zr_bench::EchoLink;

void NoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

int FreePort() {
    const int fd = zr_bench::ListenLoopback(0, 4);
    const int port = zr_bench::PortOf(fd);
    ::close(fd);
    return port;
}

std::vector<char> Pattern() {
    std::vector<char> v(kPayload);
    for (int i = 0; i < kPayload; ++i) v[static_cast<size_t>(i)] = static_cast<char>(i * 7 + 3);
    return v;
}

// p50 and p99 of one repetition's round trips, in µs.
struct Latency {
    double p50 = 0, p99 = 0;
};

// Times `roundTrip` kRoundTrips times; -1 p50 when a round trip failed.
Latency Measure(const std::function<bool()>& roundTrip) {
    std::vector<double> us;
    us.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        if (!roundTrip()) return {-1, -1};
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the named round trips alternately kRepetitions times; out[k] gets the
// medians of path k's p50 and p99.
bool Alternate(const std::vector<std::function<bool()>>& paths, std::vector<Latency>& out) {
    std::vector<std::vector<double>> p50(paths.size()), p99(paths.size());
    for (int r = 0; r < kRepetitions; ++r) {
        for (size_t k = 0; k < paths.size(); ++k) {
            const Latency l = Measure(paths[k]);
            if (l.p50 < 0) return false;
            p50[k].push_back(l.p50);
            p99[k].push_back(l.p99);
        }
    }
    out.clear();
    for (size_t k = 0; k < paths.size(); ++k) out.push_back({Median(p50[k]), Median(p99[k])});
    return true;
}

// One request/reply round trip of our link, checking the reply's bytes.
bool LinkRoundTrip(EchoLink& client, const std::vector<char>& payload) {
    unsigned id;
    int msg = 0, len = 0;
    if (!client.SendStartPairPackMsg(id, 1, payload.data(), kPayload)) return false;
    bool ok = client.WaitForRetPackMsg(id, msg, len) == 1 && msg == 2 && len == kPayload &&
              std::memcmp(client.GetRetPackMsgData(id), payload.data(), kPayload) == 0;
    client.ReleasePackMsgData(id);
    return ok;
}

// Raw blocking TCP echo of kPayload bytes on its own thread.
class RawTcpEcho {
public:
    RawTcpEcho() {
        const int listenFd = zr_bench::ListenLoopback(0, 4);
        const int port = zr_bench::PortOf(listenFd);
        m_thread = std::thread([listenFd] {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(listenFd);
            NoDelay(fd);
            char buf[kPayload];
            while (zr_bench::ReadAll(fd, buf, kPayload) && zr_bench::WriteAll(fd, buf, kPayload)) {
            }
            ::close(fd);
        });
        m_fd = zr_bench::ConnectLoopback(port);
        NoDelay(m_fd);
    }
    ~RawTcpEcho() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    bool RoundTrip(const std::vector<char>& payload) {
        char back[kPayload];
        return zr_bench::WriteAll(m_fd, payload.data(), kPayload) && zr_bench::ReadAll(m_fd, back, kPayload) &&
               std::memcmp(back, payload.data(), kPayload) == 0;
    }

private:
    int m_fd = -1;
    std::thread m_thread;
};

// ZeroMQ REQ/REP echo over tcp://127.0.0.1.
class ZmqEcho {
public:
    ZmqEcho() : m_ctx(zmq_ctx_new()) {
        void* rep = zmq_socket(m_ctx, ZMQ_REP);
        zmq_bind(rep, "tcp://127.0.0.1:*");
        char endpoint[256];
        size_t size = sizeof(endpoint);
        zmq_getsockopt(rep, ZMQ_LAST_ENDPOINT, endpoint, &size);
        m_thread = std::thread([rep] {
            char buf[kPayload];
            for (;;) {
                const int n = zmq_recv(rep, buf, sizeof(buf), 0);
                if (n < 0 || zmq_send(rep, buf, static_cast<size_t>(n), 0) < 0) break;
            }
            zmq_close(rep);
        });
        m_req = zmq_socket(m_ctx, ZMQ_REQ);
        zmq_connect(m_req, endpoint);
    }
    ~ZmqEcho() {
        zmq_close(m_req);
        zmq_ctx_shutdown(m_ctx);  // ends the serving thread's receive
        m_thread.join();
        zmq_ctx_term(m_ctx);
    }
    bool RoundTrip(const std::vector<char>& payload) {
        char back[kPayload];
        return zmq_send(m_req, payload.data(), kPayload, 0) == kPayload &&
               zmq_recv(m_req, back, sizeof(back), 0) == kPayload && std::memcmp(back, payload.data(), kPayload) == 0;
    }

private:
    void* m_ctx;
    void* m_req = nullptr;
    std::thread m_thread;
};

// Two eventfds and a shared mapping: the client writes the request and
// signals, the server copies it to the reply area and signals back.
class EventFdShmEcho {
public:
    EventFdShmEcho() {
        m_area = static_cast<char*>(
            ::mmap(nullptr, 2 * kPayload, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        m_toServer = ::eventfd(0, EFD_CLOEXEC);
        m_toClient = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] {
            for (;;) {
                uint64_t v;
                if (::read(m_toServer, &v, 8) != 8 || m_stop.load()) break;
                std::memcpy(m_area + kPayload, m_area, kPayload);
                v = 1;
                if (::write(m_toClient, &v, 8) != 8) break;
            }
        });
    }
    ~EventFdShmEcho() {
        m_stop.store(true);
        const uint64_t v = 1;
        (void)!::write(m_toServer, &v, 8);
        m_thread.join();
        ::close(m_toServer);
        ::close(m_toClient);
        ::munmap(m_area, 2 * kPayload);
    }
    bool RoundTrip(const std::vector<char>& payload) {
        std::memcpy(m_area, payload.data(), kPayload);
        uint64_t v = 1;
        if (::write(m_toServer, &v, 8) != 8 || ::read(m_toClient, &v, 8) != 8) return false;
        return std::memcmp(m_area + kPayload, payload.data(), kPayload) == 0;
    }

private:
    char* m_area = nullptr;
    int m_toServer = -1, m_toClient = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Our link's two ends in this process: over TCP or shared memory.
class LinkPair {
public:
    // priority: of every link thread on both ends (2 highest, 0 normal).
    explicit LinkPair(bool shm, int priority = 2) : m_shm(shm) {
        m_port = FreePort();
        if (shm) {
            if (!CShareMemStreamCommunicatorBindManager::BindPort(m_port)) return;
            m_server = std::thread([this, priority] {
                CSmartPointer<CTcpLikeShareMemCommunicator> c =
                    CShareMemStreamCommunicatorBindManager::WaitForConnection(m_port);
                CSmartPointer<CTCPLikeCommunicatorBase> channel = c;
                m_serverLink.BindSocket(channel, priority, priority);
            });
        } else {
            const int listenFd = zr_bench::ListenLoopback(0, 4);
            m_port = zr_bench::PortOf(listenFd);
            m_server = std::thread([this, listenFd, priority] {
                CSmartPointer<CTCPStreamCommunicator> tcp(1);
                tcp->SetSocket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
                ::close(listenFd);
                CSmartPointer<CTCPLikeCommunicatorBase> channel = tcp;
                m_serverLink.BindSocket(channel, priority, priority);
            });
        }
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (m_client.ConnectTargetIP(shm ? u"" : u"127.0.0.1", static_cast<unsigned>(m_port), priority, priority) !=
               1) {
            if (Clock::now() > end) break;
            My_Sleep(2);
        }
        m_server.join();
    }
    ~LinkPair() {
        m_client.CloseConnect();
        m_serverLink.CloseConnect();
        if (m_shm) CShareMemStreamCommunicatorBindManager::DestroyBindPort(m_port);
    }
    EchoLink& Client() { return m_client; }

private:
    bool m_shm;
    int m_port = 0;
    EchoLink m_serverLink;
    EchoLink m_client;
    std::thread m_server;
};

// The TCP row with the link's threads at the given priority.
void LinkTcpRow(benchmark::State& state, int priority) {
    const std::vector<char> payload = Pattern();
    for (auto _ : state) {
        LinkPair link(false, priority);
        RawTcpEcho raw;
        ZmqEcho zmq;
        if (!LinkRoundTrip(link.Client(), payload) || !raw.RoundTrip(payload) || !zmq.RoundTrip(payload)) {
            state.SkipWithError("a path did not return the request's bytes");
            return;
        }
        std::vector<Latency> l;
        if (!Alternate({[&] { return LinkRoundTrip(link.Client(), payload); }, [&] { return raw.RoundTrip(payload); },
                        [&] { return zmq.RoundTrip(payload); }},
                       l)) {
            state.SkipWithError("a round trip failed");
            return;
        }
        state.counters["ours_p50_us"] = l[0].p50;
        state.counters["ours_p99_us"] = l[0].p99;
        state.counters["raw_p50_us"] = l[1].p50;
        state.counters["raw_p99_us"] = l[1].p99;
        state.counters["zmq_p50_us"] = l[2].p50;
        state.counters["ratio_p50"] = l[0].p50 / l[1].p50;
        state.counters["ratio_p99"] = l[0].p99 / l[1].p99;
        state.counters["ratio_zmq_p50"] = l[0].p50 / l[2].p50;
    }
}

void Peers_Link_Tcp(benchmark::State& state) { LinkTcpRow(state, 2); }
BENCHMARK(Peers_Link_Tcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both link ends' threads at normal priority; the peers' threads are normal too.
void Peers_Link_Tcp_NormalPriority(benchmark::State& state) { LinkTcpRow(state, 0); }
BENCHMARK(Peers_Link_Tcp_NormalPriority)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Peers_Link_ShareMem(benchmark::State& state) {
    const std::vector<char> payload = Pattern();
    for (auto _ : state) {
        LinkPair link(true);
        EventFdShmEcho peer;
        if (!LinkRoundTrip(link.Client(), payload) || !peer.RoundTrip(payload)) {
            state.SkipWithError("a path did not return the request's bytes");
            return;
        }
        std::vector<Latency> l;
        if (!Alternate({[&] { return LinkRoundTrip(link.Client(), payload); }, [&] { return peer.RoundTrip(payload); }},
                       l)) {
            state.SkipWithError("a round trip failed");
            return;
        }
        state.counters["ours_p50_us"] = l[0].p50;
        state.counters["ours_p99_us"] = l[0].p99;
        state.counters["peer_p50_us"] = l[1].p50;
        state.counters["peer_p99_us"] = l[1].p99;
        state.counters["ratio_p50"] = l[0].p50 / l[1].p50;
        state.counters["ratio_p99"] = l[0].p99 / l[1].p99;
    }
}
BENCHMARK(Peers_Link_ShareMem)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Median over five runs of 20 passes over the buffer, in ns per byte.
double MedianNsPerByte(const std::function<void()>& pass, size_t n) {
    std::vector<double> runs;
    for (int r = 0; r < kRepetitions; ++r) {
        const auto start = Clock::now();
        for (int k = 0; k < 20; ++k) pass();
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (20.0 * n));
    }
    return Median(runs);
}

void Peers_Crc32C_Instruction(benchmark::State& state) {
    if (!CCrc32_X86::HardwareAvailable()) {
        state.SkipWithError("no SSE4.2");
        return;
    }
    const int n = 1 << 20;
    std::vector<unsigned char> buf(static_cast<size_t>(n));
    std::mt19937 rng(5489);
    for (unsigned char& b : buf) b = static_cast<unsigned char>(rng());
    double o = 0, p = 0, streams = 0, fold128 = 0;
    for (auto _ : state) {
        // Both are the raw register update from the same start.
        for (unsigned start : {0u, 0xFFFFFFFFu, 0x1234567u}) {
            const unsigned peer = crc32_iscsi(buf.data(), n, start);
            if (CCrc32_X86::UpdateHardware(start, buf.data(), n) != peer ||
                CCrc32_X86::UpdateHardwareAtLevel(0, start, buf.data(), n) != peer ||
                CCrc32_X86::UpdateHardwareAtLevel(1, start, buf.data(), n) != peer) {
                state.SkipWithError("the checksums differ");
                return;
            }
        }
        o = MedianNsPerByte([&] { benchmark::DoNotOptimize(CCrc32_X86::UpdateHardware(0xFFFFFFFFu, buf.data(), n)); },
                            buf.size());
        p = MedianNsPerByte([&] { benchmark::DoNotOptimize(crc32_iscsi(buf.data(), n, 0xFFFFFFFFu)); }, buf.size());
        streams = MedianNsPerByte(
            [&] { benchmark::DoNotOptimize(CCrc32_X86::UpdateHardwareAtLevel(0, 0xFFFFFFFFu, buf.data(), n)); },
            buf.size());
        fold128 = MedianNsPerByte(
            [&] { benchmark::DoNotOptimize(CCrc32_X86::UpdateHardwareAtLevel(1, 0xFFFFFFFFu, buf.data(), n)); },
            buf.size());
    }
    state.counters["streams_GBps"] = 1.0 / streams;
    state.counters["fold128_GBps"] = 1.0 / fold128;
    state.counters["ours_GBps"] = 1.0 / o;
    state.counters["peer_GBps"] = 1.0 / p;
    state.counters["ratio"] = o / p;
}
BENCHMARK(Peers_Crc32C_Instruction)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
