// One control period of a controller moving 32 axes:
//  1. 32 threads, each looping SGO of its own axis to alternating targets,
//     TILLSTOP, three register additions and a TILLTIME, the threads started
//     one period apart so that planning spreads over the periods: median and
//     p99 of the chain's CPU time per period over 10,000 periods, as a
//     fraction of 2 ms;
//  2. the floor: the same chain with 32 threads blocked and the axes idle;
//  3. one S-curve planning call of the axis generator (from rest and from a
//     moving start);
//  4. the period in which all 32 threads start an SGO at once.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "protocol/record/insblocks.h"
#include "pulsehost/engine/testing/enginetestharness.h"

namespace {
CMotionCodeStruct* Record(int op, const void* block, int len) { return MakeEngineRecord(op, block, len); }
template <typename T>
CMotionCodeStruct* Record(int op, const T& block) {
    return Record(op, &block, sizeof(T));
}

CEngineHarness::Options Motion32() {
    CEngineHarness::Options o;
    o.nThreads = 32;
    o.nLogicalAxes = 32;
    return o;
}

void MapAxes(CEngineHarness& h) {
    for (int a = 0; a < 32; ++a) {
        h.Server().SetAxisVirtualBind2Reg(a, 100 + a, -1, 1);
        h.Server().SetMaxVel(a, 50);
        h.Server().SetMaxAcc(a, 200, 200);
        h.Server().SetMaxAAcc(a, 2000);
    }
}

// Per-period chain CPU time (ns) of n periods.
std::vector<long long> MeasurePeriods(CEngineHarness& h, int n) {
    std::vector<long long> ns;
    ns.reserve(n);
    for (int i = 0; i < n; ++i) {
        const long long before = h.GetChainNanoseconds();
        h.Step(1);
        ns.push_back(h.GetChainNanoseconds() - before);
    }
    return ns;
}

double At(std::vector<long long> v, double q) {
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[static_cast<size_t>(q * (v.size() - 1))]);
}

void Report(benchmark::State& state, const std::vector<long long>& ns, const char* prefix) {
    const double p50 = At(ns, 0.5), p99 = At(ns, 0.99);
    state.counters[std::string(prefix) + "p50-us"] = p50 / 1000;
    state.counters[std::string(prefix) + "p99-us"] = p99 / 1000;
    state.counters[std::string(prefix) + "p50-of-2ms"] = p50 / 2e6;
    state.counters[std::string(prefix) + "max-us"] = At(ns, 1.0) / 1000;
}

void BM_MovingAxesPeriod(benchmark::State& state) {
    for (auto _ : state) {
        CEngineHarness h(Motion32());
        MapAxes(h);
        INS_ADD_R_C_Block add{};
        add.nSourceReg = 1;
        add.nDestReg = 1;
        add.fVal = 1.0;
        for (int t = 0; t < 32; ++t) {
            INS_TILLTIME_Block stagger{};
            stagger.nWaitTick = 2 * t;
            INS_SGO_Block to1{}, to0{};
            to1.nAxisID = to0.nAxisID = t;
            to1.fTargetPos = 1;
            INS_TILLTIME_Block tick{};
            INS_JMP_Block back{};
            back.nInsBasis = -10;
            const int till[2] = {1, t};
            h.Server().SetBackJmpInsSize(t, 32);
            h.Server().AppendMotionCode(t, Record(OP_USE_LOCAL_REG, nullptr, 0));
            h.Server().AppendMotionCode(t, Record(OP_TILLTIME, stagger));
            h.Server().AppendMotionCode(t, Record(OP_SGO, to1));                 // loop start
            h.Server().AppendMotionCode(t, Record(OP_TILLSTOP, till, 8));
            for (int i = 0; i < 3; ++i) h.Server().AppendMotionCode(t, Record(OP_ADD_R_C, add));
            h.Server().AppendMotionCode(t, Record(OP_TILLTIME, tick));
            h.Server().AppendMotionCode(t, Record(OP_SGO, to0));
            h.Server().AppendMotionCode(t, Record(OP_TILLSTOP, till, 8));
            h.Server().AppendMotionCode(t, Record(OP_ADD_R_C, add));
            h.Server().AppendMotionCode(t, Record(OP_TILLTIME, tick));
            h.Server().AppendMotionCode(t, Record(OP_JMP, back));
        }
        h.Step(200);  // every thread is in its loop
        const std::vector<long long> ns = MeasurePeriods(h, 10000);
        Report(state, ns, "");
        state.counters["error"] = h.Server().HasError();
        state.counters["moves-thread0"] = h.Server().ReadLocalRegVal(0, 1) / 2;
    }
}
BENCHMARK(BM_MovingAxesPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleFloorPeriod(benchmark::State& state) {
    for (auto _ : state) {
        CEngineHarness h(Motion32());
        MapAxes(h);
        INS_TILLREG_Block wait{};
        wait.fTargetVal = 1.0;
        for (int t = 0; t < 32; ++t) {
            h.Server().AppendMotionCode(t, Record(OP_USE_LOCAL_REG, nullptr, 0));
            h.Server().AppendMotionCode(t, Record(OP_TILLREG, wait));
        }
        h.Step(10);
        Report(state, MeasurePeriods(h, 10000), "floor-");
    }
}
BENCHMARK(BM_IdleFloorPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

// Argument 0: from rest (the closed form); 1: from a moving start (v0 = 20,
// a0 = 50), the general planner.
void BM_SGoPlanningCall(benchmark::State& state) {
    CEngineHarness h(Motion32());
    MapAxes(h);
    const bool moving = state.range(0) != 0;
    double target = 1;
    for (auto _ : state) {
        h.Server().CalAndSetSLineMovementParameter(0, 0, moving ? 20 : 0, moving ? 50 : 0, target, 0, 0, 0);
        target = target == 1 ? 37.5 : 1;
    }
    state.counters["error"] = h.Server().HasError();
}
BENCHMARK(BM_SGoPlanningCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AllThreadsStartAnSGo(benchmark::State& state) {
    for (auto _ : state) {
        CEngineHarness h(Motion32());
        MapAxes(h);
        h.Step(5);
        for (int t = 0; t < 32; ++t) {
            INS_SGO_Block go{};
            go.nAxisID = t;
            go.fTargetPos = 10 + t;
            h.Server().AppendMotionCode(t, Record(OP_SGO, go));
        }
        const std::vector<long long> ns = MeasurePeriods(h, 3);
        state.counters["worst-period-us"] = At(ns, 1.0) / 1000;
        state.counters["worst-of-2ms"] = At(ns, 1.0) / 2e6;
        state.counters["error"] = h.Server().HasError();
    }
}
BENCHMARK(BM_AllThreadsStartAnSGo)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
