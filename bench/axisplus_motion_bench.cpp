// The limited relative move on the shared machine (in-process PulseHost on
// the real clock): SGO_INCREASE_LIMIT beside the same 14 instructions sent
// through AxisLink's instruction functions directly, without the register
// stack and the atomic section. Instructions per second are reported.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/program/axislinkport.h"
#include "bench/axisplus_bench_inprocess.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controler_Extend;

namespace {

constexpr int kThread = 2;
constexpr int kAxis = 0;
constexpr int kInstructions = 14;  // USE_LOCAL_REG, GET_OUTPUT_POS, 5 + 1 + 5, SGO_R
constexpr int kBatch = 64;         // moves between two waits for the thread

class BenchMachine : public zrbench::InProcessBenchMachine {
public:
    bool Start() {
        if (!Connect()) return false;
        MapAxis(kAxis);
        return true;
    }
    using zrplus::InProcessMachine::WaitIdle;
};

BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

// The same sequence as the export emits for a positive increment, with
// fixed scratch registers and no section.
void SendDirectly(CAxisLinkPort& port) {
    constexpr int r0 = 6020, r1 = 6021, r2 = 6022, flag = 6023;
    port.USE_LOCAL_REG(kThread);
    port.GET_OUTPUT_POS(kThread, kAxis, r0);
    port.CMPH_R_C(kThread, r0, flag, 0);
    port.CONDITION_NEG_JMP(kThread, flag, 1.0, 3);
    port.SET_REG_VAL_R(kThread, r0, kThread, r1);
    port.JMP(kThread, 2);
    port.SET_REG_VAL(kThread, r1, 0);
    port.ADD_R_C(kThread, r0, r0, 1e-9);
    port.CMPL_R_R(kThread, r0, r1, flag);
    port.CONDITION_NEG_JMP(kThread, flag, 1.0, 3);
    port.SET_REG_VAL_R(kThread, r0, kThread, r2);
    port.JMP(kThread, 2);
    port.SET_REG_VAL_R(kThread, r1, kThread, r2);
    port.SGO_R(kThread, kAxis, r2);
}

template <typename F>
void Run(benchmark::State& state, F send) {
    BenchMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    int n = 0;
    for (auto _ : state) {
        send();
        if (++n % kBatch == 0) {
            state.PauseTiming();
            m->WaitIdle(kThread, 100000);
            state.ResumeTiming();
        }
    }
    state.counters["ins_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kInstructions, benchmark::Counter::kIsRate);
}

void BM_Export_SGO_INCREASE_LIMIT(benchmark::State& state) {
    // The limit at 0 keeps the axis where it is (a target of at most 0).
    Run(state, [] { X::SGO_INCREASE_LIMIT(kThread, kAxis, 1e-9, 0); });
}
BENCHMARK(BM_Export_SGO_INCREASE_LIMIT)->UseRealTime();

void BM_AxisLink_SameSequence(benchmark::State& state) {
    Run(state, [] { SendDirectly(AxisLinkPort()); });
}
BENCHMARK(BM_AxisLink_SameSequence)->UseRealTime();

}  // namespace
