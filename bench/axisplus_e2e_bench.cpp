// AxisPlus end to end on PulseHost (a fresh copy of the program on the
// default simulated machine, a free loopback port), the looping program of
// buffer sync running:
// - Get_Cur_Axis_Pos, read from the engine's mirror, beside AxisLink's
//   GetCurLogicalPos request for the same axis (a round trip to the server)
//   in the same run; target: at least 100 times faster;
// - SGO_INCREASE_LIMIT programs appended to a thread held by a register
//   wait, then the thread released and WaitForAllInsFinish, in instructions
//   per second, beside the same with NOP instructions; target: at least half
//   the NOP rate. append_ms tells the appending from the run after the
//   release.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controler_Extend;

namespace {

constexpr int kAxis = 0;    // the drive at CAN id 1, channel 0
constexpr int kThread = 1;  // the thread the programs go to
constexpr int kHoldReg = 3;  // its local register the hold waits on
// Each program moves axis 0 on by this much (an increment of 0 emits nothing).
constexpr double kStep = 0.001;

struct E2EMachine {
    zrbench::EngineOnPulseHost run{u"axisplus_e2e_bench"};
    int perProgram = 0;  // instructions of one SGO_INCREASE_LIMIT program

    static bool Failed(const char* what) {
        std::fprintf(stderr, "axisplus_e2e_bench: %s failed\n", what);
        return false;
    }
    bool Start() {
        if (!run.engine) return Failed("the PulseHost, its connection or the engine");
        DEZUvavevUzavurodu& o = *run.object;
        o.SET_AXIS_MAP(0, 1, 0, kAxis);
        o.SET_AXIS_SCALE(0, kAxis, 1000);
        o.SET_MAX_VEL(0, kAxis, 1000);
        o.SET_MAX_ACC(0, kAxis, 10000);
        o.SET_MAX_JERK(0, kAxis, 100000);
        if (o.WaitForAllInsFinish(0) != 1) return Failed("the axis map");
        X::Start_Buffer_Sync(-1);
        if (X::Refresh_Buffer(5000) != 1) return Failed("Refresh_Buffer");
        // One program's length: what it leaves in the buffer of the held thread.
        if (!Hold()) return Failed("holding the thread");
        int before = 0, after = 0, finished = 0;
        if (o.GetThreadInsBufferRemainCount(kThread, before, finished) != 1) return Failed("the buffer count");
        X::SGO_INCREASE_LIMIT(kThread, kAxis, kStep, 1e9);
        // The count reaches the program's length once the server took it in
        // (2 s at most).
        for (int i = 0, last = -1, same = 0; i < 200 && same < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (o.GetThreadInsBufferRemainCount(kThread, after, finished) != 1) return Failed("the buffer count");
            same = after == last && after > before ? same + 1 : 0;
            last = after;
        }
        perProgram = after - before;
        if (perProgram <= 0) return Failed("counting the program's instructions");
        if (!Release()) return Failed("running the program");
        return true;
    }
    void Stop() {}

    // The thread waits on a local register of its own that stays 0 (the
    // wait is its current instruction once its buffer is empty); appended
    // instructions stay buffered until Release sets the register.
    bool Hold() {
        DEZUvavevUzavurodu& o = *run.object;
        double zero = 0;
        if (o.WriteControlerRegVal(kThread, kHoldReg, kHoldReg, &zero) != 1) return false;
        o.USE_LOCAL_REG(kThread);
        o.TILLREG(kThread, kHoldReg, 1.0);
        for (int i = 0; i < 1000; ++i) {
            int remain = -1, finished = -1;
            if (o.GetThreadInsBufferRemainCount(kThread, remain, finished) != 1) return false;
            if (remain == 0 && finished == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool Release() {
        DEZUvavevUzavurodu& o = *run.object;
        double one = 1;
        return o.WriteControlerRegVal(kThread, kHoldReg, kHoldReg, &one) == 1 && o.WaitForAllInsFinish(kThread) == 1;
    }
};

E2EMachine* Machine() { return zrbench::StartedMachine<E2EMachine>(); }

void BM_AxisPlusE2E_Get_Cur_Axis_Pos(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    double pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::Get_Cur_Axis_Pos(kAxis, &pos));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_AxisPlusE2E_Get_Cur_Axis_Pos);

void BM_AxisPlusE2E_AxisLink_GetCurLogicalPos(benchmark::State& state) {
    E2EMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    double pos[1] = {};
    for (auto _ : state) {
        int count = 1;  // axis 0 only
        benchmark::DoNotOptimize(m->run.object->GetCurLogicalPos(pos, count));
        benchmark::DoNotOptimize(pos[0]);
    }
}
BENCHMARK(BM_AxisPlusE2E_AxisLink_GetCurLogicalPos)->UseRealTime();

// Appends to the held thread, then releases it and waits until it ran
// everything; append(o) appends one unit of perUnit instructions.
template <class Append>
void RunHeldBatches(benchmark::State& state, int units, int perUnit, Append append) {
    E2EMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    DEZUvavevUzavurodu& o = *m->run.object;
    long long instructions = 0;
    std::chrono::steady_clock::duration appending{};
    for (auto _ : state) {
        state.PauseTiming();
        const bool held = m->Hold();
        state.ResumeTiming();
        if (!held) return state.SkipWithError("the thread did not reach its hold");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < units; ++i) append(o);
        appending += std::chrono::steady_clock::now() - start;
        if (!m->Release()) return state.SkipWithError("WaitForAllInsFinish failed");
        instructions += static_cast<long long>(units) * perUnit;
    }
    state.SetItemsProcessed(instructions);
    // The share of the wall time spent appending (the rest: the release,
    // the run and the wait for its end).
    state.counters["append_ms"] = benchmark::Counter(
        std::chrono::duration<double, std::milli>(appending).count(), benchmark::Counter::kAvgIterations);
}

void BM_AxisPlusE2E_SgoIncreaseLimitUntilFinished(benchmark::State& state) {
    E2EMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    RunHeldBatches(state, static_cast<int>(state.range(0)), m->perProgram,
                     [](DEZUvavevUzavurodu&) { X::SGO_INCREASE_LIMIT(kThread, kAxis, kStep, 1e9); });
    state.counters["per_program"] = m->perProgram;
}
BENCHMARK(BM_AxisPlusE2E_SgoIncreaseLimitUntilFinished)->Arg(100)->Arg(1000)->UseRealTime();

void BM_AxisPlusE2E_NopUntilFinished(benchmark::State& state) {
    RunHeldBatches(state, static_cast<int>(state.range(0)), 1, [](DEZUvavevUzavurodu& o) { o.NOP(kThread); });
}
BENCHMARK(BM_AxisPlusE2E_NopUntilFinished)->Arg(1500)->Arg(15000)->UseRealTime();

}  // namespace
