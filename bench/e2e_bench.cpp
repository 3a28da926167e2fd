// The main road through PulseHost on the simulated machine (a fresh copy of
// the program in a temporary folder, a free loopback port), beside the
// client-core benchmarks against their discarding server in the same run
// (BM_SgoBuilderToMessage55, BM_TimeTickRoundTrip):
// - NOP instructions appended to thread 0 until WaitForAllInsFinish returns
//   (instructions/s; target: at least half the discarding server's rate);
// - GetControlerTimeTick round trip (median_us and p99_us counters; target:
//   a median at most 1.5 times the discarding server's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "testsupport/pulsehostprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

struct HostAndClient {
    zrtest::PulseHostProcess host;
    CVovoziVuzodoverClient_Tcp client;
    bool Connect() {
        if (host.port <= 0) return false;
        client.SetServerBasePortForTest(host.port);
        return client.ConnectControlServer(u"127.0.0.1", 0, nullptr) == 1;
    }
};

void BM_PulseHostNopUntilFinished(benchmark::State& state) {
    HostAndClient run;
    if (!run.Connect()) {
        state.SkipWithError("no pulsehost connection");
        return;
    }
    const int batch = static_cast<int>(state.range(0));
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) run.client.NOP(0);
        if (run.client.WaitForAllInsFinish(0) != 1) {
            state.SkipWithError("WaitForAllInsFinish failed");
            break;
        }
        sent += batch;
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_PulseHostNopUntilFinished)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

void BM_PulseHostTimeTickRoundTrip(benchmark::State& state) {
    HostAndClient run;
    if (!run.Connect()) {
        state.SkipWithError("no pulsehost connection");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        long long tick = 0;
        benchmark::DoNotOptimize(run.client.GetControlerTimeTick(tick));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(BM_PulseHostTimeTickRoundTrip)->UseRealTime();

}  // namespace
