// The control cycle of the real pulsehost program on the simulated machine
// (a fresh copy in a temporary folder, default settings but the ones named):
// - BM_CycleLateness/<realtime>/<burner>: 10 s idle, realtime off (0) or
//   auto (1, real time granted when run as root), alone (0) or beside a
//   busy-looping thread on every processor (1). The program's own status
//   text (logged at its SIGTERM exit) gives the cycle-start lateness
//   (p50_us, p99_us, max_us) and the largest cycle-start jitter
//   (jitter_ms, the older figure, also in programs without the lateness);
//   main_fifo is 1 when MainLoopThread ran SCHED_FIFO. Beside it, in the
//   same 10 s, a peer thread of the bench (SCHED_FIFO at the cycle thread's
//   level when realtime is auto, else normal scheduling) sleeps to absolute
//   deadlines one control period apart and records its own wake-up lateness
//   (peer_p50_us, peer_p99_us, peer_max_us): what the machine itself allows.
//   load1 and steal_pct (of all processor time, from /proc/stat) describe
//   the machine during the run.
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
                param.sched_priority = RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL);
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

// 1 when the thread named MainLoopThread runs SCHED_FIFO.
int MainLoopFifo(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    int result = -1;
    while (dirent* e = readdir(dir)) {
        std::ifstream comm(tasks + "/" + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "MainLoopThread")
            result = sched_getscheduler(std::atoi(e->d_name)) == SCHED_FIFO ? 1 : 0;
    }
    closedir(dir);
    return result;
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
            std::this_thread::sleep_for(std::chrono::seconds(10));
            CpuTimes(total1, steal1);
            fifo = MainLoopFifo(host.pid);
            peer.Finish(peer50, peer99, peerMax);
        }
        const std::string log = Finish(host);
        double p50 = -1, p99 = -1, max = -1;
        Lateness(log, p50, p99, max);
        state.counters["p50_us"] = p50;
        state.counters["p99_us"] = p99;
        state.counters["max_us"] = max;
        state.counters["peer_p50_us"] = peer50;
        state.counters["peer_p99_us"] = peer99;
        state.counters["peer_max_us"] = peerMax;
        state.counters["load1"] = LoadAverage();
        state.counters["steal_pct"] =
            total1 > total0 ? 100.0 * static_cast<double>(steal1 - steal0) / static_cast<double>(total1 - total0) : -1;
        state.counters["jitter_ms"] = LastFigure(log, "控制器指令循环抖动最大时间:");
        state.counters["main_fifo"] = fifo;
    }
}
BENCHMARK(BM_CycleLateness)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
