// The minimum-search state store and the planning containers: appends to
// CMatlabArray beside std::vector, a 200-node state saved to a file beside
// the same leaves written straight into one store, and CRefData's same-size
// set beside a copy of 36 doubles.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "planning/core/matlabarray.h"
#include "planning/core/planningstate.h"
#include "planning/core/refdata.h"
#include "planning/persist/fieldpath.h"
#include "planning/persist/searchstate.h"
#include "bench/bench_support.h"
#include "platform/win/textconv.h"

namespace {

constexpr int kRecords = 100000;
const double kCol[6] = {1, 2, 3, 4, 5, 6};

void BM_MatlabArrayAddData(benchmark::State& state) {
    for (auto _ : state) {
        CSearchNodeArray a;
        for (int i = 0; i < kRecords; ++i) a.AddData(kCol, 6, kCol, 6, 1, 2, 3, 4, 5, 6, 7, kCol, 6);
        benchmark::DoNotOptimize(a.DataList.get());
    }
}
BENCHMARK(BM_MatlabArrayAddData)->Unit(benchmark::kMillisecond);

struct VecRecord {
    std::vector<double> CurX, CurY, Cury, Optimizey, BreakCount, GlobalCounter, M, CurMIndex, PreGradientE;
};

void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<VecRecord> v;
        for (int i = 0; i < kRecords; ++i)
            v.push_back({{kCol, kCol + 6}, {kCol, kCol + 6}, {1}, {2}, {3}, {4}, {5, 6}, {7}, {kCol, kCol + 6}});
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

MisoSearchState BigState() {
    MisoSearchState s = MisoStartState(CEmxReal(6, 1, {1, 2, 3, 4, 5, 6}), CEmxReal(6, 1, {1, 2, 3, 4, 5, 6}));
    while (s.OpenSearchList.size() < 200) s.OpenSearchList.push_back(s.OpenSearchList[0]);
    return s;
}

std::u16string FileName(const char* stem) { return Utf8ToUtf16(std::string(stem) + std::to_string(getpid()) + ".dat"); }

void BM_SaveState200Nodes(benchmark::State& state) {
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    const MisoSearchState s = BigState();
    const std::u16string name = FileName("bench_state_");
    CMinimizeSearchAutoSave store(&sd, u"", name);
    store.Bind(s);
    for (auto _ : state) store.Save(s);
}
BENCHMARK(BM_SaveState200Nodes)->Unit(benchmark::kMillisecond);

void BM_SaveFlatLeaves(benchmark::State& state) {
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    const MisoSearchState s = BigState();
    const std::u16string name = FileName("bench_flat_");
    for (auto _ : state) {
        CHashData t;
        S_MISO_MinimizePoint_Search_AutoSave_TS(&sd, t, s);
        t.SaveToFile(name);
    }
}
BENCHMARK(BM_SaveFlatLeaves)->Unit(benchmark::kMillisecond);

void BM_RefDataSameSize(benchmark::State& state) {
    CRefData r;
    CEmxReal m(6, 6);
    r.SetMatrixData(m);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        r.SetMatrixData(m);
        benchmark::DoNotOptimize(r.data().Data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_RefDataSameSize);

void BM_Copy36Doubles(benchmark::State& state) {
    double a[36] = {}, b[36];
    for (auto _ : state) {
        std::memcpy(b, a, sizeof b);
        benchmark::DoNotOptimize(b);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy36Doubles);

}  // namespace
