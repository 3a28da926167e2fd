// Cost of the growable array, the wide string and the sort beside the
// standard containers, with allocations per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "bench_support.h"

namespace {

void BM_MyArrayAdd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyArray<int> a;
        for (int i = 0; i < n; ++i) a.Add(i);
        benchmark::DoNotOptimize(a.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MyArrayAdd)->Arg(16)->Arg(1024)->Arg(65536);

void BM_VectorPushBack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(16)->Arg(1024)->Arg(65536);

// Elements of class type: growth copies by assignment (no moves).
void BM_MyArrayAddStrings(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMyStringW text(u"a path component of some length");
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyArray<CMyStringW> a;
        for (int i = 0; i < n; ++i) a.Add(text);
        benchmark::DoNotOptimize(a.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MyArrayAddStrings)->Arg(16)->Arg(1024);

void BM_VectorPushBackStrings(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string text(u"a path component of some length");
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        std::vector<std::u16string> v;
        for (int i = 0; i < n; ++i) v.push_back(text);
        benchmark::DoNotOptimize(v.data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBackStrings)->Arg(16)->Arg(1024);

void BM_MyStringWAppend(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyStringW s;
        for (int i = 0; i < n; ++i) s << u"word ";
        benchmark::DoNotOptimize(s.GetBuffer());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MyStringWAppend)->Arg(16)->Arg(1024);

void BM_U16StringAppend(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < n; ++i) s += u"word ";
        benchmark::DoNotOptimize(s.data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_U16StringAppend)->Arg(16)->Arg(1024);

// Narrow text passes through a converted temporary string.
void BM_MyStringWAppendNarrow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyStringW s;
        for (int i = 0; i < n; ++i) s << "word ";
        benchmark::DoNotOptimize(s.GetBuffer());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MyStringWAppendNarrow)->Arg(16)->Arg(1024);

void BM_MyStringWFind(benchmark::State& state) {
    CMyStringW s;
    for (int i = 0; i < 200; ++i) s << u"/some/folder";
    s << u"/target.dmp";
    for (auto _ : state) benchmark::DoNotOptimize(s.Find(u"target", 0));
}
BENCHMARK(BM_MyStringWFind);

void BM_MyArraySort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(5489);
    CMyArray<int> data;
    for (int i = 0; i < n; ++i) data.Add(static_cast<int>(rng()));
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyArray<int> a(data);
        a.Sort();
        benchmark::DoNotOptimize(a.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MyArraySort)->Arg(100)->Arg(10000);

void BM_StdStableSort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(5489);
    std::vector<int> data(n);
    for (int& x : data) x = static_cast<int>(rng());
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        std::vector<int> v(data);
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdStableSort)->Arg(100)->Arg(10000);

}  // namespace
