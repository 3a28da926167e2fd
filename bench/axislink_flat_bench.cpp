// The cost of the flat interface's frame (trace off):
// - SGO through the flat function, through the exported class and through
//   the client's builder directly, each sending message 55 to a fake server
//   that only collects (aim: the flat frame adds at most 5 % to the builder);
// - a query of the locked outline family (GetOutLinePointCount) through the
//   flat function against the math pack called directly (aim: at most 1.2x).
// The exported controller always connects to port 3233, so every server and
// connection lives in a network namespace of its own (needs root).
#include <benchmark/benchmark.h>

#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axislink/client/interface/flat/axislink_flat.h"
#include "mathpack/mathpack.h"
#include "testsupport/netns.h"

namespace {

// A fake server on 3233 in a new namespace, and connect run there.
struct Site {
    zrtest::NetNamespaceThread ns;
    std::unique_ptr<CFakePulseHost> server;
    template <typename Connect>
    bool Open(Connect connect) {
        if (!ns.Made()) return false;
        int ok = 0;
        ns.Run([&] {
            server = std::make_unique<CFakePulseHost>(FakeShape(), 3233);
            auto result = std::async(std::launch::async, connect);
            server->AcceptOne();
            ok = result.get();
        });
        return ok == 1;
    }
};

void BM_FlatSgo(benchmark::State& state) {
    ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr);
    Site site;
    if (!site.Open([] {
            std::u16string ip = u"127.0.0.1";
            return ZR_Controler::ConnectControlServer(ip.data(), 0, nullptr);
        })) {
        state.SkipWithError("no network namespace or connection");
        ZR_Controler::ReleaseDevice();
        return;
    }
    double x = 0;
    for (auto _ : state) ZR_Controler::SGO(0, 1, x += 0.5);
    state.SetItemsProcessed(state.iterations());
    ZR_Controler::ReleaseDevice();
}
BENCHMARK(BM_FlatSgo)->UseRealTime();

void BM_ClassSgo(benchmark::State& state) {
    DEZUvavevUzavurodu object;
    Site site;
    if (!site.Open([&] {
            std::u16string ip = u"127.0.0.1";
            return object.ConnectControlServer(ip.data(), 0, nullptr);
        })) {
        state.SkipWithError("no network namespace or connection");
        return;
    }
    double x = 0;
    for (auto _ : state) object.SGO(0, 1, x += 0.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassSgo)->UseRealTime();

void BM_BuilderSgo(benchmark::State& state) {
    CVovoziVuzodoverClient_Tcp client;
    Site site;
    if (!site.Open([&] { return client.ConnectControlServer(u"127.0.0.1", 0, nullptr); })) {
        state.SkipWithError("no network namespace or connection");
        return;
    }
    double x = 0;
    for (auto _ : state) client.SGO(0, 1, x += 0.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuilderSgo)->UseRealTime();

std::vector<double> Arc() {
    std::vector<double> points;
    for (int i = 0; i < 20; ++i) {
        points.push_back(100 * std::cos(0.05 * i));
        points.push_back(100 * std::sin(0.05 * i));
    }
    return points;
}

void BM_FlatOutLinePointCount(benchmark::State& state) {
    ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr);
    std::vector<double> points = Arc();
    int combined[2] = {1, 1};
    ZR_Controler::SetPositionPoints(3, points.data(), 2, 20);
    ZR_Controler::GetOutLineParameterFromPoints(3, combined, 0);
    for (auto _ : state) benchmark::DoNotOptimize(ZR_Controler::GetOutLinePointCount(3));
    ZR_Controler::ReleaseDevice();
}
BENCHMARK(BM_FlatOutLinePointCount);

void BM_MathPackOutLinePointCount(benchmark::State& state) {
    CVovoziVuzodovMathPack pack;
    std::vector<double> points = Arc();
    int combined[2] = {1, 1};
    pack.SetPositionPoints(3, points.data(), 2, 20);
    pack.GetOutLineParameterFromPoints(3, combined, 0);
    for (auto _ : state) benchmark::DoNotOptimize(pack.GetOutLinePointCount(3));
}
BENCHMARK(BM_MathPackOutLinePointCount);

}  // namespace
