// The hash store against std::unordered_map: 10^5 int keys inserted, looked
// up and deleted through the query chain, with allocations per operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "basekit/hashstore/hashopt.h"
#include "bench_support.h"

namespace {

constexpr int kKeys = 100000;

std::vector<int> Keys() {
    std::mt19937 rng(5489);
    std::vector<int> keys(kKeys);
    for (int& k : keys) k = static_cast<int>(rng());
    return keys;
}

void BM_HashOptInsert(benchmark::State& state) {
    const auto keys = Keys();
    uint64_t allocations = 0;
    for (auto _ : state) {
        CHashOpt h;
        const uint64_t before = zr_bench::AllocationCount();
        for (int k : keys) h.AddIndexKey(k).BindLogInVar(k)++;
        allocations += zr_bench::AllocationCount() - before;
        benchmark::DoNotOptimize(h.GetRecordCount());
    }
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    const auto keys = Keys();
    uint64_t allocations = 0;
    for (auto _ : state) {
        std::unordered_map<int, int> m;
        const uint64_t before = zr_bench::AllocationCount();
        for (int k : keys) m[k] = k;
        allocations += zr_bench::AllocationCount() - before;
        benchmark::DoNotOptimize(m.size());
    }
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_HashOptLookup(benchmark::State& state) {
    const auto keys = Keys();
    CHashOpt h;
    for (int k : keys) h.AddIndexKey(k).BindLogInVar(k)++;
    // The store and std::unordered_map hold the same keys and values.
    std::unordered_map<int, int> m;
    for (int k : keys) m[k] = k;
    for (int k : keys) {
        int v = 0;
        h.AddIndexKey(k) >= v;
        if (v != m.find(k)->second || h.GetRecordCount() != static_cast<int>(m.size())) {
            state.SkipWithError("the store and the map differ");
            return;
        }
    }
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        long sum = 0;
        for (int k : keys) {
            int v = 0;
            h.AddIndexKey(k) >= v;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    const auto keys = Keys();
    std::unordered_map<int, int> m;
    for (int k : keys) m[k] = k;
    for (auto _ : state) {
        long sum = 0;
        for (int k : keys) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_HashOptDelete(benchmark::State& state) {
    const auto keys = Keys();
    CHashOpt h;
    for (auto _ : state) {
        state.PauseTiming();
        h.DeleteAllData();
        for (int k : keys) h.AddIndexKey(k).BindLogInVar(k)++;
        state.ResumeTiming();
        for (int k : keys) h.AddIndexKey(k)--;
        benchmark::DoNotOptimize(h.GetRecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapDelete(benchmark::State& state) {
    const auto keys = Keys();
    std::unordered_map<int, int> m;
    for (auto _ : state) {
        state.PauseTiming();
        m.clear();
        for (int k : keys) m[k] = k;
        state.ResumeTiming();
        for (int k : keys) m.erase(k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

}  // namespace

BENCHMARK(BM_HashOptInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashOptLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashOptDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapDelete)->Unit(benchmark::kMillisecond);
