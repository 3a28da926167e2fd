// The engine's mirror getters on the scripted controller double: a single
// position beside one relaxed atomic load of a double, and the positions of
// 32 axes beside a loop of relaxed loads into a preallocated array.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "bench/engine_double_bench.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

// The engine on the double, its axis mirror filled with positions a * 1.5.
Engine& DoubleEngine() {
    static Engine& e = []() -> Engine& {
        Engine& engine = zrbench::DoubleEngine();
        engine.ChangeForTest([](auto&, auto& rt) {
            for (int a = 0; a < rt.gcAxisState.GetSize(); ++a) rt.gcAxisState[a].fPos = a * 1.5;
        });
        return engine;
    }();
    return e;
}

void BM_GetCurAxisPos(benchmark::State& state) {
    Engine& e = DoubleEngine();
    int a = 0;
    for (auto _ : state) {
        double p = 0;
        benchmark::DoNotOptimize(e.Get_Cur_Axis_Pos(a, p));
        benchmark::DoNotOptimize(p);
        a = (a + 1) & 31;
    }
}
BENCHMARK(BM_GetCurAxisPos);

std::atomic<double> g_pos[32];

void BM_RelaxedLoad(benchmark::State& state) {
    int a = 0;
    for (auto _ : state) {
        double p = g_pos[a].load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(p);
        a = (a + 1) & 31;
    }
}
BENCHMARK(BM_RelaxedLoad);

void BM_GetCurAxisPos2_32(benchmark::State& state) {
    Engine& e = DoubleEngine();
    CMyArray<int> axes;
    for (int a = 0; a < 32; ++a) axes.Add(a);
    CMyArray<double> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.Get_Cur_Axis_Pos2(axes, out));
        benchmark::DoNotOptimize(out.GetData());
    }
}
BENCHMARK(BM_GetCurAxisPos2_32);

void BM_RelaxedLoads32(benchmark::State& state) {
    double out[32];
    for (auto _ : state) {
        for (int a = 0; a < 32; ++a) out[a] = g_pos[a].load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RelaxedLoads32);

}  // namespace
