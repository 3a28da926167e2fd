// The controller engine's period on fiber-bind thread 0:
//  1. a controller-thread step while the thread is blocked (TILLREG waiting),
//     per thread, beside a raw Boost.Context resume/yield pair;
//  2. one period of 32 threads each running a 10-record ADD/CMP/CONDITION_JMP
//     loop, as a fraction of the 2 ms period;
//  3. period jitter: the chain driven every 2 ms from an absolute
//     CLOCK_MONOTONIC deadline, beside a plain thread's sleep loop.
// Times 1 and 2 are the thread CPU time spent inside the fiber chain (the
// harness measures it around each switch), not the test thread's hand-over.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <boost/context/fiber.hpp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "basekit/threads/basebindfiber.h"
#include "bench_support.h"
#include "protocol/record/insblocks.h"
#include "pulsehost/engine/testing/enginetestharness.h"

namespace {
namespace ctx = boost::context;

CMotionCodeStruct* Record(int op, const void* block, int len) { return MakeEngineRecord(op, block, len); }

template <typename T>
CMotionCodeStruct* Record(int op, const T& block) {
    return Record(op, &block, sizeof(T));
}

// Nanoseconds of one resume/yield pair of a raw Boost.Context fiber.
double RawFiberPairNs() {
    ctx::fiber f{[](ctx::fiber&& back) {
        for (;;) back = std::move(back).resume();
        return std::move(back);
    }};
    constexpr int kPairs = 2000000;
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (int i = 0; i < kPairs; ++i) f = std::move(f).resume();
    clock_gettime(CLOCK_MONOTONIC, &b);
    return ((b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec)) / kPairs;
}

CEngineHarness::Options ThirtyTwoThreads() {
    CEngineHarness::Options o;
    o.nThreads = 32;
    return o;
}

void BM_BlockedThreadStep(benchmark::State& state) {
    const double rawPair = RawFiberPairNs();
    CEngineHarness h(ThirtyTwoThreads());
    INS_TILLREG_Block wait{};
    wait.nCheckRegID = 0;
    wait.fTargetVal = 1.0;
    for (int t = 0; t < 32; ++t) {
        h.Server().AppendMotionCode(t, Record(OP_USE_LOCAL_REG, nullptr, 0));
        h.Server().AppendMotionCode(t, Record(OP_TILLREG, wait));
    }
    h.Step(10);  // warm-up: every thread is blocked in its wait
    constexpr int kPeriods = 1000;
    const uint64_t allocs = zr_bench::AllocationCount();
    long long periods = 0;
    for (auto _ : state) {
        const long long before = h.GetChainNanoseconds();
        h.Step(kPeriods);
        state.SetIterationTime((h.GetChainNanoseconds() - before) * 1e-9);
        periods += kPeriods;
    }
    const double perThreadNs = static_cast<double>(h.GetChainNanoseconds()) / (h.GetPeriods() * 32.0);
    state.counters["ns/blocked-step"] = perThreadNs;
    state.counters["raw-pair-ns"] = rawPair;
    state.counters["ratio"] = perThreadNs / rawPair;
    state.counters["periods"] = static_cast<double>(periods);
    ZR_BENCH_REPORT_ALLOCS(state, allocs);
}
BENCHMARK(BM_BlockedThreadStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoopingThreadsPeriod(benchmark::State& state) {
    CEngineHarness h(ThirtyTwoThreads());
    // r0 TILLTIME(0) (ends the period), r1..r7 ADD_R_C, r8 CMPL_R_C,
    // r9 CONDITION_JMP back to r0: ten records run per thread and period.
    INS_ADD_R_C_Block add{};
    add.nSourceReg = 1;
    add.nDestReg = 1;
    add.fVal = 1.0;
    INS_CMPL_R_C_Block cmp{};
    cmp.nSourceRegID = 1;
    cmp.nTargetRegID = 2;
    cmp.fCompVal = 1e300;
    INS_CONDITION_JMP_Block jmp{};
    jmp.nCheckRegID = 2;
    jmp.nInsBasis = -9;
    jmp.fTargetVal = 1.0;
    INS_TILLTIME_Block tick{};
    for (int t = 0; t < 32; ++t) {
        h.Server().SetBackJmpInsSize(t, 32);
        h.Server().AppendMotionCode(t, Record(OP_USE_LOCAL_REG, nullptr, 0));
        h.Server().AppendMotionCode(t, Record(OP_TILLTIME, tick));
        for (int i = 0; i < 7; ++i) h.Server().AppendMotionCode(t, Record(OP_ADD_R_C, add));
        h.Server().AppendMotionCode(t, Record(OP_CMPL_R_C, cmp));
        h.Server().AppendMotionCode(t, Record(OP_CONDITION_JMP, jmp));
    }
    h.Step(10);
    constexpr int kPeriods = 200;
    const long long start = h.GetChainNanoseconds(), startPeriods = h.GetPeriods();
    for (auto _ : state) {
        const long long before = h.GetChainNanoseconds();
        h.Step(kPeriods);
        state.SetIterationTime((h.GetChainNanoseconds() - before) * 1e-9);
    }
    const double perPeriodNs =
        static_cast<double>(h.GetChainNanoseconds() - start) / static_cast<double>(h.GetPeriods() - startPeriods);
    state.counters["us/period"] = perPeriodNs / 1000.0;
    state.counters["fraction-of-2ms"] = perPeriodNs / 2e6;
    state.counters["error"] = h.Server().HasError();
    state.counters["loops-thread0"] = h.Server().ReadLocalRegVal(0, 1) / 7.0;
}
BENCHMARK(BM_LoopingThreadsPeriod)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct Percentiles {
    double p50, p99, max;
};
Percentiles Summarise(std::vector<long long> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return static_cast<double>(v[static_cast<size_t>(q * (v.size() - 1))]); };
    return {at(0.5), at(0.99), static_cast<double>(v.back())};
}

// The same absolute-deadline sleep loop on a plain thread (cyclictest style).
void PlainSleepLoop(int n, long long periodNs, std::vector<long long>& lateness, bool& fifo) {
    sched_param param{};
    param.sched_priority = 80;
    fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (int i = 0; i < n; ++i) lateness.push_back(SleepUntilNextPeriod(deadline, periodNs));
}

void BM_PeriodJitter(benchmark::State& state) {
    constexpr int kPeriods = 2500;  // 5 s at 2 ms
    constexpr long long kPeriodNs = 2000000;
    for (auto _ : state) {
        CEngineHarness::Options o = ThirtyTwoThreads();
        o.nBindThreadPriority = 15;  // the real-time class where permitted
        CEngineHarness h(o);
        INS_TILLREG_Block wait{};
        wait.fTargetVal = 1.0;
        for (int t = 0; t < 32; ++t) {
            h.Server().AppendMotionCode(t, Record(OP_USE_LOCAL_REG, nullptr, 0));
            h.Server().AppendMotionCode(t, Record(OP_TILLREG, wait));
        }
        const int tid = CBaseBindFiber::GetFiberBindThreadID(0);
        const bool engineFifo = sched_getscheduler(tid) == SCHED_FIFO;
        std::vector<long long> engine, plain;
        engine.reserve(kPeriods);
        plain.reserve(kPeriods);
        bool plainFifo = false;
        std::thread reference([&] { PlainSleepLoop(kPeriods, kPeriodNs, plain, plainFifo); });
        h.RunRealTime(kPeriods, kPeriodNs, engine);
        reference.join();
        const Percentiles e = Summarise(engine), p = Summarise(plain);
        state.counters["engine-p50-us"] = e.p50 / 1000;
        state.counters["engine-p99-us"] = e.p99 / 1000;
        state.counters["engine-max-us"] = e.max / 1000;
        state.counters["plain-p50-us"] = p.p50 / 1000;
        state.counters["plain-p99-us"] = p.p99 / 1000;
        state.counters["plain-max-us"] = p.max / 1000;
        state.counters["p99-ratio"] = p.p99 > 0 ? e.p99 / p.p99 : 0;
        state.counters["engine-fifo"] = engineFifo;
        state.counters["plain-fifo"] = plainFifo;
    }
}
BENCHMARK(BM_PeriodJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
