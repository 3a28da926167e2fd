// The state getters on the shared machine (in-process PulseHost on the real
// clock, the engine's worker refreshing its mirror): Get_Cur_Axis_Pos beside
// the engine's mirror accessor it frames, beside AxisLink's position request
// to the server, and Axis_BatchGet_Cur_Pos of 32 axes beside 32 single calls.
// Get_Cur_Axis_Pos is also called as a program that loads libAxisPlus.so
// calls it: through the shipped library (dlopen, the entry from dlsym), for
// an axis outside the mirror, beside the same call in the program's own copy.
// ZR_AXISPLUS_LIBRARY in the environment names another build to load.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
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

// The shipped library, loaded once; its Get_Cur_Axis_Pos entry, or null.
// Its engine (built by the first call) has no controller of its own, so its
// mirror is empty: every ID is outside it, and the call is the scope, the
// index check and the result 0. BM_Export_Get_Cur_Axis_Pos_Unknown does the
// same work in the program's own copy of the objects.
using GetPos = int (*)(int, double*);
GetPos LibraryGetPos() {
    static GetPos entry = []() -> GetPos {
        const char* path = std::getenv("ZR_AXISPLUS_LIBRARY");
        void* lib = dlopen(path && *path ? path : ZR_AXISPLUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "axisplus_state_bench: %s\n", dlerror());
            return nullptr;
        }
        return reinterpret_cast<GetPos>(dlsym(lib, "Get_Cur_Axis_Pos"));
    }();
    return entry;
}

constexpr int kUnknownAxis = 1000;

void BM_Library_Get_Cur_Axis_Pos_Unknown(benchmark::State& state) {
    GetPos get = LibraryGetPos();
    if (!get) return state.SkipWithError("no library");
    double pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get(kUnknownAxis, &pos));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_Library_Get_Cur_Axis_Pos_Unknown);

void BM_Export_Get_Cur_Axis_Pos_Unknown(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    double pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::Get_Cur_Axis_Pos(kUnknownAxis, &pos));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_Export_Get_Cur_Axis_Pos_Unknown);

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
