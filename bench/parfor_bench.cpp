// The parallel loop and the fork-run hand-off beside a plain loop and
// OpenMP's parallel for: time and allocations per index, so the overhead of
// handing out one index is known.
//
//   *_Trivial: 10^6 indices whose body adds one number (pure overhead);
//   *_Heavy:   64 indices whose body does about 200 us of arithmetic;
//   BM_ForkRunHandOff: one task appended and waited for (append, worker
//   start from the pool, call, hand-back, WaitFinish poll).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "basekit/threads/forkrun_queue.h"
#include "basekit/threads/parfor.h"
#include "bench_support.h"

namespace {

constexpr int kTrivial = 1000000;
constexpr int kHeavy = 64;
constexpr int kThreads = 4;

double HeavyWork(int index) {
    double s = index;
    for (int k = 0; k < 40000; ++k) s = std::sin(s) + 1.0;
    return s;
}

void BM_PlainLoop_Trivial(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<long long> sum{0};
        for (int i = 0; i < kTrivial; ++i) sum.fetch_add(i, std::memory_order_relaxed);
        benchmark::DoNotOptimize(sum.load());
    }
    state.SetItemsProcessed(state.iterations() * kTrivial);
}

void BM_Parfor_Trivial(benchmark::State& state) {
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        std::atomic<long long> sum{0};
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, kTrivial - 1, kThreads,
                         [&](int i, C_OOE_Ctrl&) { sum.fetch_add(i, std::memory_order_relaxed); });
        benchmark::DoNotOptimize(sum.load());
    }
    state.SetItemsProcessed(state.iterations() * kTrivial);
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_OpenMP_Trivial(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<long long> sum{0};
#pragma omp parallel for num_threads(kThreads) schedule(dynamic, 1)
        for (int i = 0; i < kTrivial; ++i) sum.fetch_add(i, std::memory_order_relaxed);
        benchmark::DoNotOptimize(sum.load());
    }
    state.SetItemsProcessed(state.iterations() * kTrivial);
}

void BM_PlainLoop_Heavy(benchmark::State& state) {
    for (auto _ : state) {
        double s = 0;
        for (int i = 0; i < kHeavy; ++i) s += HeavyWork(i);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kHeavy);
}

void BM_Parfor_Heavy(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<long long> sum{0};
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, kHeavy - 1, kThreads, [&](int i, C_OOE_Ctrl&) {
            sum.fetch_add(static_cast<long long>(HeavyWork(i)), std::memory_order_relaxed);
        });
        benchmark::DoNotOptimize(sum.load());
    }
    state.SetItemsProcessed(state.iterations() * kHeavy);
}

void BM_OpenMP_Heavy(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<long long> sum{0};
#pragma omp parallel for num_threads(kThreads) schedule(dynamic, 1)
        for (int i = 0; i < kHeavy; ++i) sum.fetch_add(static_cast<long long>(HeavyWork(i)), std::memory_order_relaxed);
        benchmark::DoNotOptimize(sum.load());
    }
    state.SetItemsProcessed(state.iterations() * kHeavy);
}

void Nothing(C_OOE_Ctrl&, int&) {}

void BM_ForkRunHandOff(benchmark::State& state) {
    CForkRun_Queue queue(1);
    queue.SetFun(Nothing, 0, 0);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        queue.AppendTask_Seq(1, 0);
        while (queue.GetTaskCount() != 0) {}  // spin: WaitFinish's 1 ms poll would dominate
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

}  // namespace

BENCHMARK(BM_PlainLoop_Trivial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parfor_Trivial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMP_Trivial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoop_Heavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parfor_Heavy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMP_Heavy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForkRunHandOff)->Unit(benchmark::kMicrosecond)->UseRealTime();
