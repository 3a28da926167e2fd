// Request 33 round trips from a raw protocol client through a running
// pulsehost (default machine, realtime off), beside a plain blocking TCP
// ping-pong of the same sizes (an empty request, an 8-byte answer) in the
// same run. Counters: median_us and p99_us of the round trips.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/threads/intervalshake.h"
#include "standins/card/cardclock.h"
#include "pulsehost/host/app/cardstepstatistics.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class RawClient : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~RawClient() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    bool Request(int id, const void* data, int len) {
        unsigned int q = 0;
        if (!SendStartPairPackMsg(q, id, data, len)) return false;
        int msg = 0, n = 0;
        const int r = WaitForRetPackMsg(q, msg, n);
        if (r == 1) ReleasePackMsgData(q);
        return r == 1;
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
};

// A pulsehost copy in a temporary folder, listening on a free port.
class Host {
public:
    Host() {
        char tmpl[] = "/tmp/pulsehost_bench_XXXXXX";
        m_sFolder = mkdtemp(tmpl);
        const std::string exe = m_sFolder + "/pulsehost";
        std::filesystem::copy_file(PULSEHOST_BIN, exe);
        const std::string out = m_sFolder + "/stdout.txt";
        std::vector<std::string> args = {exe, "--listen_port=0", "--file_transfer_port=0", "--realtime=off"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 10000 && port == 0; ++i) {
            std::ifstream in(out);
            std::string word, where;
            if (in >> word >> where && word == "listening")
                port = std::stoi(where.substr(where.rfind(':') + 1));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Host() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        std::filesystem::remove_all(m_sFolder);
    }
    int port = 0;

private:
    std::string m_sFolder;
    pid_t m_pid = -1;
};

void Report(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_PulseHostRequest33(benchmark::State& state) {
    Host host;
    RawClient client;
    if (host.port == 0 || client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(host.port), 0, 0) != 1) {
        state.SkipWithError("pulsehost did not start");
        return;
    }
    const int zero = 0;
    client.Request(0, &zero, 4);
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!client.Request(33, nullptr, 0)) {
            state.SkipWithError("link lost");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Report(state, us);
}
BENCHMARK(BM_PulseHostRequest33)->UseRealTime()->MinTime(2.0);

// The same sizes over a plain blocking TCP socket pair on loopback.
void BM_PlainTcpPingPong(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ::listen(listener, 1);
    socklen_t len = sizeof(sa);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    std::thread server([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char request[8];
        const long long answer = 0;
        while (::recv(fd, request, 8, MSG_WAITALL) == 8)
            if (::send(fd, &answer, 8, MSG_NOSIGNAL) != 8) break;
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::vector<double> us;
    char request[8] = {33};
    long long answer = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ::send(fd, request, 8, MSG_NOSIGNAL);
        ::recv(fd, &answer, 8, MSG_WAITALL);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    server.join();
    ::close(listener);
    Report(state, us);
}
BENCHMARK(BM_PlainTcpPingPong)->UseRealTime()->MinTime(2.0);

// What the status statistics add to one control cycle: the card step's six
// card-clock reads and its three records, and the cycle's sync-send record
// with its clock read. Target: well under 1 µs against the 2 ms period.
void BM_CycleStatistics(benchmark::State& state) {
    CCardStepStatistics card;
    CStaticMaxTimeShakeOfIntervalCall sync;
    auto cardMs = [] { return static_cast<double>(CardClock().NowUs()) / 1000.0; };
    card.Restart(cardMs() - 6000.0);  // active, as after the start-up
    int frames = 0;
    for (auto _ : state) {
        card.OnStep(cardMs());
        const double txStart = cardMs();
        card.OnTransmit(cardMs() - txStart, ++frames & 3);
        const double pollStart = cardMs();
        const double pollEnd = cardMs();
        card.OnReceive(pollEnd - pollStart, cardMs() - pollEnd, frames & 1);
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        sync.C_OnCallAt(static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6, 2.0);
    }
    benchmark::DoNotOptimize(card.Get());
}
BENCHMARK(BM_CycleStatistics);

}  // namespace
