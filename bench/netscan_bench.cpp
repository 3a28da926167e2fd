// NetScan's scan pass against PulseHost on the default simulated machine (a
// fresh copy of the program, 127.0.0.3 on a free port), beside the bare
// round trips of the same client in the same run:
// - BM_NetScanPass: one pass, 256 CheckDeviceExist requests through the
//   simple interface's controller, as the dialog's timer makes them;
// - BM_NetScanBareTimeTicks: 256 GetControlerTimeTick round trips.
// Target: the pass within 1.3 times the bare round trips (the server's
// existence check is a table look-up; the interface adds nothing per request).
#include <benchmark/benchmark.h>

#include <memory>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "platform/win/msgbox.h"
#include "testsupport/pulsehostprocess.h"

namespace {

// One server and one connected interface for the whole run.
struct ScanTarget {
    zrtest::PulseHostProcess host{std::vector<std::string>{"--listen_address=127.0.0.3"}};
    CZRVovoziVuzodov_SimpleAPI api;
    bool connected = false;
    ScanTarget() {
        SetMessageBoxCapture(true);  // a refusal must not wait for a user
        if (host.port <= 0) return;
        static_cast<CVovoziVuzodoverClient_Tcp*>(api.GetControler().GetClientObjectForTest())
            ->SetServerBasePortForTest(host.port);
        connected = api.InitControler(u"127.0.0.3", 10000) == 1;
    }
};

ScanTarget& Target() {
    static ScanTarget target;
    return target;
}

void BM_NetScanPass(benchmark::State& state) {
    ScanTarget& t = Target();
    if (!t.connected) {
        state.SkipWithError("no pulsehost connection");
        return;
    }
    int flags[256] = {};
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i)
            if (t.api.GetControler().CheckDeviceExist(i, flags[i]) != 1) {
                state.SkipWithError("CheckDeviceExist failed");
                return;
            }
        benchmark::DoNotOptimize(flags);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_NetScanPass)->UseRealTime();

void BM_NetScanBareTimeTicks(benchmark::State& state) {
    ScanTarget& t = Target();
    if (!t.connected) {
        state.SkipWithError("no pulsehost connection");
        return;
    }
    long long tick = 0;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i)
            if (t.api.GetControler().GetControlerTimeTick(tick) != 1) {
                state.SkipWithError("GetControlerTimeTick failed");
                return;
            }
        benchmark::DoNotOptimize(tick);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_NetScanBareTimeTicks)->UseRealTime();

}  // namespace
