// AxisPlus's geometry exports: the spline export beside the engine's spline
// service on the same lists (the export's copies, scopes and checks are the
// difference), and the 3-D arc export beside a plain loop that turns the
// radius vector with Rodrigues' formula.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/pulsehostprocess.h"

namespace {

namespace X = ZR_Controler_Extend;

constexpr int kSplinePoints = 10000;
constexpr int kInsert = 4;
constexpr int kArcPoints = 10000;

// The outline queries need the axis count of a connection, and the call
// scope builds the engine over the connected port.
struct OnPulseHost {
    zrtest::PulseHostProcess host;
    std::unique_ptr<DEZUvavevUzavurodu> object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    bool ok = false;
    OnPulseHost() {
        if (host.port <= 0) return;
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        if (object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) != 1) return;
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
        ok = true;
    }
    ~OnPulseHost() { Release_Engine(); }
};

OnPulseHost& Host() {
    static OnPulseHost h;
    return h;
}

const std::vector<double>& SplineInput() {
    static const std::vector<double> p = [] {
        std::vector<double> v;
        for (int i = 0; i < kSplinePoints; ++i) v.insert(v.end(), {1.0 * i, 20.0 * std::sin(0.05 * i), 0.01 * i});
        return v;
    }();
    return p;
}

void BM_Spline3DInterpolation2Export(benchmark::State& state) {
    if (!Host().ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    const std::vector<double>& in = SplineInput();
    const int bound = (kSplinePoints - 1) * (kInsert + 1) + 1;
    std::vector<double> points(3 * bound), vectors(3 * bound), times(bound);
    std::vector<int> index(kSplinePoints);
    int count = 0;
    for (auto _ : state) {
        X::Spline3D_Interpolation2(kSplinePoints, in.data(), kInsert, points.data(), count, index.data(),
                                   vectors.data(), times.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = count;
}
BENCHMARK(BM_Spline3DInterpolation2Export)->Unit(benchmark::kMillisecond);

// The peer: the engine's service on lists built once.
void BM_EngineSplineInterpolation(benchmark::State& state) {
    if (!Host().ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    const std::vector<double>& in = SplineInput();
    CMyArray<CMyPoint<3>> points;
    for (int i = 0; i < kSplinePoints; ++i) points.Add(CMyPoint<3>(&in[3 * i]));
    CLockImpUse scope(u"bench");  // builds the engine
    auto* engine = g_pZRExtendEngine.load();
    for (auto _ : state) {
        CMyArray<CMyPoint<3>> out;
        CMyArray<int> map;
        CMyArray<CMyVector<3>> dirs;
        CMyArray<double> times;
        engine->Spline_Interpolation(points, kInsert, out, map, dirs, times, nullptr, nullptr);
        benchmark::DoNotOptimize(out.GetData());
    }
}
BENCHMARK(BM_EngineSplineInterpolation)->Unit(benchmark::kMillisecond);

const double kArc[9] = {5, 0, 0, 0, 5, 0, -5, 0, 0};  // a half circle of radius 5 about +z

void BM_Arc3DInterSpaceExport(benchmark::State& state) {
    std::vector<double> out(3 * kArcPoints);
    for (auto _ : state) {
        X::Arc3D_InterSpace(3, kArc, nullptr, kArcPoints, out.data(), nullptr, 0, 0, nullptr, nullptr, 0, 0, nullptr,
                            nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Arc3DInterSpaceExport)->Unit(benchmark::kMicrosecond);

// The peer: the radius vector turned about the known normal step by step.
void BM_ArcRodriguesLoop(benchmark::State& state) {
    std::vector<double> out(3 * kArcPoints);
    const double c0[3] = {0, 0, 0}, k[3] = {0, 0, 1}, a[3] = {5, 0, 0};
    const double step = 3.141592653589793 / (kArcPoints - 1);
    for (auto _ : state) {
        for (int i = 0; i < kArcPoints; ++i) {
            const double t = step * i, c = std::cos(t), s = std::sin(t);
            const double along = (k[0] * a[0] + k[1] * a[1] + k[2] * a[2]) * (1 - c);
            const double x[3] = {k[1] * a[2] - k[2] * a[1], k[2] * a[0] - k[0] * a[2], k[0] * a[1] - k[1] * a[0]};
            for (int j = 0; j < 3; ++j) out[3 * i + j] = c0[j] + a[j] * c + x[j] * s + k[j] * along;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ArcRodriguesLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
