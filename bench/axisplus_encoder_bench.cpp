// The encoder exports on the shared machine (in-process PulseHost on the
// real clock, the engine's worker following the counts): Encoder_BatchGet_Value
// of 16 encoders beside 16 calls of Encoder_Read_Value, and beside the
// engine's batch service it frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/containers/myarray.h"
#include "bench/axisplus_bench_inprocess.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controler_Extend;

namespace {

constexpr int kCount = 16;

class BenchMachine : public zrbench::InProcessBenchMachine {
public:
    // Encoders 0 and 1 of the data device; the list names them in turn.
    bool Start() {
        if (!Connect() || !StartLoop()) return false;
        return X::Encoder_Init(20, 20, 0) == 1 && X::Encoder_Init(20, 21, 1) == 1;
    }
};

BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

void BM_Export_Encoder_BatchGet_Value_16(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    int ids[kCount];
    int64_t values[kCount];
    for (int i = 0; i < kCount; ++i) ids[i] = i % 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::Encoder_BatchGet_Value(kCount, ids, values));
        benchmark::DoNotOptimize(values[kCount - 1]);
    }
}
BENCHMARK(BM_Export_Encoder_BatchGet_Value_16);

void BM_Export_Encoder_Read_Value_16Calls(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    int64_t values[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) benchmark::DoNotOptimize(X::Encoder_Read_Value(i % 2, &values[i]));
        benchmark::DoNotOptimize(values[kCount - 1]);
    }
}
BENCHMARK(BM_Export_Encoder_Read_Value_16Calls);

void BM_Engine_Encoder_BatchGet_Value_16(benchmark::State& state) {
    BenchMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    ZR_VovoziVuzodoverExtend_Client_Internal* engine = m->Engine();
    CMyArray<int> ids(kCount);
    for (int i = 0; i < kCount; ++i) ids[i] = i % 2;
    CMyArray<long long> values;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->Encoder_BatchGet_Value(ids, values));
        benchmark::DoNotOptimize(values.GetData());
    }
}
BENCHMARK(BM_Engine_Encoder_BatchGet_Value_16);

}  // namespace
