// The control cycle of the real pulsehost program on the simulated machine
// (a fresh copy in a temporary folder, default settings but the ones named):
// - BM_CycleLateness/<realtime>/<burner>/<seconds>: idle for that long,
//   realtime off (0) or auto (1, real time granted when run as root), alone
//   (0) or beside a busy-looping thread on every processor (1). The program's own status
//   text (logged at its SIGTERM exit) gives the cycle-start lateness
//   (p50_us, p99_us, max_us) and the largest cycle-start jitter
//   (jitter_ms, the older figure, also in programs without the lateness);
//   main_fifo is 1 when MainLoopThread ran SCHED_FIFO. Beside it, in the
//   same run, a peer thread of the bench (SCHED_FIFO at the cycle thread's
//   level when realtime is auto, else normal scheduling) sleeps to absolute
//   deadlines one control period apart and records its own wake-up lateness
//   (peer_p50_us, peer_p99_us, peer_max_us): what the machine itself allows.
//   load1 and steal_pct (of all processor time, from /proc/stat) describe
//   the machine during the run.
// - BM_RequestBesideBurner/<burner>/<realtime client>: 30 s of request 33
//   round trips (an empty request, an 8-byte answer) from a raw link client
//   to the program (realtime auto), alone or beside the burner, the client
//   (its calling thread and its link threads) at normal priority (0) or at
//   priority 2 (1, SCHED_FIFO 40 as root), in blocks of 100 alternating
//   with blocks of a plain blocking TCP ping-pong of the same sizes, called
//   from the same thread, whose answering thread runs at the policy and level of the program's
//   TcpDispatch thread (read back once connected, `dispatch_fifo_level`, 0
//   for normal scheduling): p50_us, p99_us, max_us of the requests,
//   raw_p50_us, raw_p99_us, raw_max_us of the ping-pong, and their ratio
//   p50_ratio, with the run's load1 and steal_pct.
// - BM_IdleResidentMemory/<realtime>: VmRSS and VmLck (MB) after 3 s idle.
// - BM_MemoryAfterInstructions: VmRSS idle, after 1e6 NOPs ran on thread 0,
//   after 1e6 more on thread 1 and 1e6 more on thread 0 (realtime off).
// - BM_RebuildStall: a client asks for ReBuildSystem five times (realtime
//   auto, the default); the status text's longest rebuild hold
//   (rebuild_hold_ms; older programs show none) and its longest span of 10
//   cycles (span10_ms).
// One iteration each: the figures are the program's own, taken once.
// ZR_PULSEHOST_BIN runs another build of the program instead of this one's.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "bench/bench_rawlink.h"
#include "bench/bench_sockets.h"
#include "platform/win/threadprio.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "testsupport/pulsehostprocess.h"

namespace {

// ZR_PULSEHOST_BIN names another build of the program (to compare two builds).
const char* Program() {
    const char* other = getenv("ZR_PULSEHOST_BIN");
    return other && *other ? other : PULSEHOST_BIN;
}

class PulseHostProcess : public zrtest::PulseHostProcess {
public:
    explicit PulseHostProcess(std::vector<std::string> extra = {}) : zrtest::PulseHostProcess(std::move(extra), Program()) {}
};

// Busy threads on every processor while alive.
class Burner {
public:
    explicit Burner(bool on) {
        if (!on) return;
        const unsigned n = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < n; ++i)
            m_cThreads.emplace_back([this] {
                volatile unsigned long x = 0;
                while (!m_bStop.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~Burner() {
        m_bStop = true;
        for (std::thread& t : m_cThreads) t.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_cThreads;
};

// A loop that sleeps to absolute deadlines one control period apart and
// records how late it wakes (a cyclictest-like peer of the control cycle).
class PeerCycle {
public:
    explicit PeerCycle(bool fifo) {
        m_cThread = std::thread([this, fifo] {
            if (fifo) {
                sched_param param{};
                param.sched_priority = CycleThreadRealTimeLevel();
                m_bFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
            }
            // The program runs with the default settings, so with their period.
            const long long period = static_cast<long long>(CEngineConfig().fControlPeriod * 1e9 + 0.5);
            // Room for 30 s, touched before the loop (no page fault in it).
            m_cLateNs.assign(static_cast<size_t>(30e9 / static_cast<double>(period)), 0);
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            while (!m_bStop.load(std::memory_order_relaxed)) {
                next.tv_nsec += period;
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
                }
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const long long late = (now.tv_sec - next.tv_sec) * 1000000000LL + (now.tv_nsec - next.tv_nsec);
                if (m_nCount < m_cLateNs.size()) m_cLateNs[m_nCount++] = late;
            }
        });
    }
    // Stops the loop; p50/p99/max of the lateness in µs (-1: no sample, or
    // SCHED_FIFO was asked for and refused).
    void Finish(double& p50, double& p99, double& max) {
        m_bStop = true;
        m_cThread.join();
        p50 = p99 = max = -1;
        m_cLateNs.resize(m_nCount);
        if (m_cLateNs.empty() || !m_bFifo) return;
        std::sort(m_cLateNs.begin(), m_cLateNs.end());
        const auto at = [this](double q) {
            return static_cast<double>(m_cLateNs[static_cast<size_t>(q * static_cast<double>(m_cLateNs.size() - 1))]) / 1e3;
        };
        p50 = at(0.5);
        p99 = at(0.99);
        max = at(1.0);
    }

private:
    std::atomic<bool> m_bStop{false};
    bool m_bFifo = true;
    std::vector<long long> m_cLateNs;
    size_t m_nCount = 0;
    std::thread m_cThread;
};

// The first line of /proc/stat: total and steal time of all processors.
void CpuTimes(unsigned long long& total, unsigned long long& steal) {
    std::ifstream in("/proc/stat");
    std::string cpu;
    unsigned long long v[8] = {};
    in >> cpu;
    for (unsigned long long& x : v) in >> x;
    total = steal = 0;
    for (unsigned long long x : v) total += x;
    steal = v[7];
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// The number after `key` in the last status text of the log (-1: none).
double LastFigure(const std::string& log, const std::string& key) {
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return -1;
    return std::strtod(log.c_str() + at + key.size(), nullptr);
}

// The p50/p99/max counters of one series, named with prefix.
void SetQuantileCounters(benchmark::State& state, const std::string& prefix, double p50, double p99, double max) {
    state.counters[prefix + "p50_us"] = p50;
    state.counters[prefix + "p99_us"] = p99;
    state.counters[prefix + "max_us"] = max;
}

// Steal time in per cent of all processor time between two CpuTimes readings.
double StealPercent(unsigned long long total0, unsigned long long steal0, unsigned long long total1,
                    unsigned long long steal1) {
    return total1 > total0 ? 100.0 * static_cast<double>(steal1 - steal0) / static_cast<double>(total1 - total0) : -1;
}

// p50/p99/max of "周期起始延迟(p50/p99/最大):a/b/cus" in the last status text.
bool Lateness(const std::string& log, double& p50, double& p99, double& max) {
    const std::string key = "周期起始延迟(p50/p99/最大):";
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return false;
    return std::sscanf(log.c_str() + at + key.size(), "%lf/%lf/%lf", &p50, &p99, &max) == 3;
}

double StatusMb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return -1;
}

// The SCHED_FIFO level of the program's thread of that name: 0 for normal
// scheduling, -1 when there is no such thread.
int ThreadFifoLevel(pid_t pid, const char* thread) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    int result = -1;
    while (dirent* e = readdir(dir)) {
        std::ifstream comm(tasks + "/" + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == thread) {
            const int tid = std::atoi(e->d_name);
            sched_param param{};
            result = sched_getscheduler(tid) == SCHED_FIFO && sched_getparam(tid, &param) == 0 ? param.sched_priority : 0;
        }
    }
    closedir(dir);
    return result;
}

// 1 when the thread named MainLoopThread runs SCHED_FIFO.
int MainLoopFifo(pid_t pid) {
    const int level = ThreadFifoLevel(pid, "MainLoopThread");
    return level < 0 ? -1 : level > 0 ? 1 : 0;
}

// Ends the program with SIGTERM (which logs the status text) and returns its log.
std::string Finish(PulseHostProcess& host) {
    kill(host.pid, SIGTERM);
    host.Wait(10000);
    return host.Log();
}

void BM_CycleLateness(benchmark::State& state) {
    const bool realtime = state.range(0) != 0;
    for (auto _ : state) {
        PulseHostProcess host({std::string("--realtime=") + (realtime ? "auto" : "off")});
        if (host.port <= 0) {
            state.SkipWithError("pulsehost did not start");
            return;
        }
        int fifo;
        double peer50, peer99, peerMax;
        unsigned long long total0, steal0, total1, steal1;
        {
            Burner burner(state.range(1) != 0);
            PeerCycle peer(realtime);
            CpuTimes(total0, steal0);
            std::this_thread::sleep_for(std::chrono::seconds(state.range(2)));
            CpuTimes(total1, steal1);
            fifo = MainLoopFifo(host.pid);
            peer.Finish(peer50, peer99, peerMax);
        }
        const std::string log = Finish(host);
        double p50 = -1, p99 = -1, max = -1;
        Lateness(log, p50, p99, max);
        SetQuantileCounters(state, "", p50, p99, max);
        SetQuantileCounters(state, "peer_", peer50, peer99, peerMax);
        state.counters["load1"] = LoadAverage();
        state.counters["steal_pct"] = StealPercent(total0, steal0, total1, steal1);
        state.counters["jitter_ms"] = LastFigure(log, "控制器指令循环抖动最大时间:");
        state.counters["main_fifo"] = fifo;
    }
}
BENCHMARK(BM_CycleLateness)
    ->ArgsProduct({{0, 1}, {0, 1}, {10}})
    ->Args({1, 1, 30})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A plain blocking TCP ping-pong on loopback (8 bytes each way); the
// answering thread runs SCHED_FIFO at `fifoLevel` (0: normal scheduling).
class RawPingPong {
public:
    explicit RawPingPong(int fifoLevel) {
        m_nListener = zr_bench::ListenLoopback(0, 1);
        m_cServer = std::thread([listener = m_nListener, fifoLevel] {
            if (fifoLevel > 0) {
                sched_param param{};
                param.sched_priority = fifoLevel;
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            }
            const int fd = ::accept(listener, nullptr, nullptr);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            char request[8];
            const long long answer = 0;
            while (zr_bench::ReadAll(fd, request, 8))
                if (!zr_bench::WriteAll(fd, &answer, 8)) break;
            ::close(fd);
        });
        m_nFd = zr_bench::ConnectLoopback(zr_bench::PortOf(m_nListener));
        const int one = 1;
        ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~RawPingPong() {
        ::shutdown(m_nFd, SHUT_RDWR);
        ::close(m_nFd);
        m_cServer.join();
        ::close(m_nListener);
    }
    bool RoundTrip() {
        char request[8] = {33};
        long long answer = 0;
        return zr_bench::WriteAll(m_nFd, request, 8) && zr_bench::ReadAll(m_nFd, &answer, 8);
    }

private:
    int m_nFd = -1;
    int m_nListener = -1;
    std::thread m_cServer;
};

// p50/p99/max of samples in µs (sorts them).
void Quantiles(std::vector<double>& us, double& p50, double& p99, double& max) {
    p50 = p99 = max = -1;
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    p50 = us[us.size() / 2];
    p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    max = us.back();
}

void BM_RequestBesideBurner(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        PulseHostProcess host({"--realtime=auto"});
        // A real-time client: its link threads at priority 2, the calling
        // thread at the same SCHED_FIFO level.
        const bool realtimeClient = state.range(1) != 0;
        const int clientPriority = realtimeClient ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL;
        zr_bench::RawLinkClient client;
        if (host.port <= 0 ||
            client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(host.port), clientPriority, clientPriority) != 1) {
            state.SkipWithError("pulsehost did not start");
            return;
        }
        const int zero = 0;
        client.Request(0, &zero, 4);  // the handshake
        const int level = ThreadFifoLevel(host.pid, "TcpDispatch");
        RawPingPong raw(level > 0 ? level : 0);
        std::vector<double> ours, plain;
        ours.reserve(1 << 20);
        plain.reserve(1 << 20);
        unsigned long long total0, steal0, total1, steal1;
        bool lost = false;
        {
            Burner burner(state.range(0) != 0);
            CpuTimes(total0, steal0);
            // The calls run on a thread of their own (the burner's threads are
            // not to inherit a real-time policy from this one).
            std::thread caller([&] {
                if (realtimeClient) {
                    sched_param param{};
                    param.sched_priority = RealTimeLevelOfPriority(clientPriority);
                    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
                }
                const auto end = Clock::now() + std::chrono::seconds(30);
                while (Clock::now() < end && !lost) {
                    for (int i = 0; i < 100 && !lost; ++i) {
                        const auto start = Clock::now();
                        lost = !client.Request(33, nullptr, 0);
                        ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    }
                    for (int i = 0; i < 100 && !lost; ++i) {
                        const auto start = Clock::now();
                        lost = !raw.RoundTrip();
                        plain.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    }
                }
            });
            caller.join();
            CpuTimes(total1, steal1);
        }
        if (lost) {
            state.SkipWithError("link lost");
            return;
        }
        double p50, p99, max, rawP50, rawP99, rawMax;
        Quantiles(ours, p50, p99, max);
        Quantiles(plain, rawP50, rawP99, rawMax);
        SetQuantileCounters(state, "", p50, p99, max);
        SetQuantileCounters(state, "raw_", rawP50, rawP99, rawMax);
        state.counters["p50_ratio"] = rawP50 > 0 ? p50 / rawP50 : -1;
        state.counters["requests"] = static_cast<double>(ours.size());
        state.counters["dispatch_fifo_level"] = level;
        state.counters["load1"] = LoadAverage();
        state.counters["steal_pct"] = StealPercent(total0, steal0, total1, steal1);
        client.CloseConnect();
        Finish(host);
    }
}
BENCHMARK(BM_RequestBesideBurner)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_IdleResidentMemory(benchmark::State& state) {
    const bool realtime = state.range(0) != 0;
    for (auto _ : state) {
        PulseHostProcess host({std::string("--realtime=") + (realtime ? "auto" : "off")});
        if (host.port <= 0) {
            state.SkipWithError("pulsehost did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["rss_mb"] = StatusMb(host.pid, "VmRSS:");
        state.counters["locked_mb"] = StatusMb(host.pid, "VmLck:");
        Finish(host);
    }
}
BENCHMARK(BM_IdleResidentMemory)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

bool Connect(PulseHostProcess& host, CVovoziVuzodoverClient_Tcp& client) {
    if (host.port <= 0) return false;
    client.SetServerBasePortForTest(host.port);
    return client.ConnectControlServer(u"127.0.0.1", 0, nullptr) == 1;
}

void BM_MemoryAfterInstructions(benchmark::State& state) {
    for (auto _ : state) {
        PulseHostProcess host;
        CVovoziVuzodoverClient_Tcp client;
        if (!Connect(host, client)) {
            state.SkipWithError("no pulsehost connection");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.counters["idle_mb"] = StatusMb(host.pid, "VmRSS:");
        // Thread 0, thread 1, then thread 0 again (its ring and records are reused).
        const int threads[3] = {0, 1, 0};
        const char* names[3] = {"after1e6_mb", "after2e6_mb", "after3e6_mb"};
        for (int step = 0; step < 3; ++step) {
            const int thread = threads[step];
            // In chunks of 10,000: a thread runs every NOP it finds queued in
            // the cycle that finds them, so while a stream of them arrives as
            // fast as it runs them its cycle lasts as long as the stream, and
            // beyond 100 ms that is the thread's execution time-out.
            for (int chunk = 0; chunk < 100; ++chunk) {
                for (int i = 0; i < 10000; ++i) client.NOP(thread);
                if (client.WaitForAllInsFinish(thread) != 1) {
                    state.SkipWithError("WaitForAllInsFinish failed");
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
            state.counters[names[step]] = StatusMb(host.pid, "VmRSS:");
        }
        Finish(host);
    }
}
BENCHMARK(BM_MemoryAfterInstructions)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_RebuildStall(benchmark::State& state) {
    for (auto _ : state) {
        PulseHostProcess host({"--realtime=auto"});
        // The longest-span statistics count from 5 s after the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(5500));
        for (int i = 0; i < 5; ++i) {
            CVovoziVuzodoverClient_Tcp client;
            if (!Connect(host, client)) {
                state.SkipWithError("no pulsehost connection");
                return;
            }
            client.ReBuildSystem();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        const std::string log = Finish(host);
        state.counters["rebuild_hold_ms"] = LastFigure(log, "服务重建最长停顿:");
        state.counters["span10_ms"] = LastFigure(log, "连续10周期最大执行时间:");
    }
}
BENCHMARK(BM_RebuildStall)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
