// The state getters on the shared machine (in-process PulseHost on the real
// clock, the engine's worker refreshing its mirror): Get_Cur_Axis_Pos beside
// the engine's mirror accessor it frames, beside AxisLink's position request
// to the server, and Axis_BatchGet_Cur_Pos of 32 axes beside 32 single calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "bench/axisplus_bench_inprocess.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controler_Extend;

namespace {

// The fixture outside a test run: built once, torn down at exit before the
// library's own state goes.
class BenchMachine : public zrbench::InProcessBenchMachine {
public:
    bool Start() {
        if (!Connect()) return false;
        MapAxis(0);
        if (!StartLoop()) return false;
        return X::Refresh_Buffer(5000) == 1;
    }
};

BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

void BM_Export_Get_Cur_Axis_Pos(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    double pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::Get_Cur_Axis_Pos(0, &pos));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_Export_Get_Cur_Axis_Pos);

void BM_EngineMirror_Get_Cur_Axis_Pos(benchmark::State& state) {
    BenchMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    ZR_VovoziVuzodoverExtend_Client_Internal* engine = m->Engine();
    double pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->Get_Cur_Axis_Pos(0, pos));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_EngineMirror_Get_Cur_Axis_Pos);

void BM_AxisLink_GetCurLogicalPos(benchmark::State& state) {
    BenchMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    double pos[1] = {};
    for (auto _ : state) {
        int count = 1;  // axis 0 only
        benchmark::DoNotOptimize(m->object->GetCurLogicalPos(pos, count));
        benchmark::DoNotOptimize(pos[0]);
    }
}
BENCHMARK(BM_AxisLink_GetCurLogicalPos)->UseRealTime();

void BM_Export_Axis_BatchGet_Cur_Pos_32(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    int ids[32];
    double pos[32];
    for (int i = 0; i < 32; ++i) ids[i] = i;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::Axis_BatchGet_Cur_Pos(32, ids, pos));
        benchmark::DoNotOptimize(pos[31]);
    }
}
BENCHMARK(BM_Export_Axis_BatchGet_Cur_Pos_32);

void BM_Export_Get_Cur_Axis_Pos_32Calls(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    double pos[32];
    for (auto _ : state) {
        for (int i = 0; i < 32; ++i) benchmark::DoNotOptimize(X::Get_Cur_Axis_Pos(i, &pos[i]));
        benchmark::DoNotOptimize(pos[31]);
    }
}
BENCHMARK(BM_Export_Get_Cur_Axis_Pos_32Calls);

}  // namespace
