// Curve planner 2 import: a first import of a curve of 10,000 free-curve
// points into an empty planner, and the re-import after one more point,
// beside a deep copy of the same 10,000 planner commands (CMyArray's copy).
#include <benchmark/benchmark.h>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveedit2.h"
#include "bench/bench_support.h"

namespace {

constexpr int kPoints = 10000;

// Command i is the segment from point i to point i + 1 on the line y = x / 2, so neighbours share
// an end point: i = 3 runs from (3, 1.5, 0) to (4, 2, 0). Each of the two positions needs its own
// speed entry.
void AddPoint(CCurve_Edit& e, int i) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = 4;
    for (int a = 0; a < 3; ++a) c.giAxis.Add(a);
    for (int k = 0; k < 2; ++k) {
        CMyArray<double> p;
        p.Add(i + k);
        p.Add(0.5 * (i + k));
        p.Add(0);
        c.gcCmd_Pos.Add(p);
    }
    c.gfCmd_Vel.Add(10);
    c.gfCmd_Vel.Add(10);
    e.m_gcCmd.Add(c);
}

// Built on the first call, then shared by the benches and kept until the process ends. A caller
// that changes it must work on a copy.
CCurve_Edit& Editor() {
    static CCurve_Edit* e = [] {
        auto* edit = new CCurve_Edit;
        for (int a = 0; a < 3; ++a) {
            edit->m_cUser_Param.giAxis.Add(a);
            edit->m_cUser_Param.gfAxis_Vel.Add(100);
            edit->m_cUser_Param.gfAxis_Acc.Add(1000);
            edit->m_cUser_Param.gfAxis_Jerk.Add(10000);
        }
        for (int i = 0; i < kPoints; ++i) AddPoint(*edit, i);
        return edit;
    }();
    return *e;
}

void BM_Curve2_FirstImport(benchmark::State& state) {
    CCurve_Edit& edit = Editor();
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        // The planner is created and destroyed within the iteration, so both are timed and their
        // allocations counted.
        CCurveEdit_2 p;
        benchmark::DoNotOptimize(p.Import(edit));
        benchmark::DoNotOptimize(p.m_gcCmd.GetSize());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_Curve2_FirstImport)->Unit(benchmark::kMillisecond);

void BM_Curve2_ReImportOneMorePoint(benchmark::State& state) {
    // A copy, since the point added below would otherwise grow the shared editor for the other
    // benches.
    CCurve_Edit edit = Editor();
    CCurveEdit_2 imported;
    imported.Import(edit);
    AddPoint(edit, kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a planner that has not yet seen the extra point; importing into the
        // same one again would find nothing new.
        CCurveEdit_2 p = imported;
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.Import(edit));
        // The inner object takes over the contents and releases them at its closing brace, while
        // the clock is stopped; p's own destructor runs only after timing resumes.
        state.PauseTiming();
        { CCurveEdit_2 gone = std::move(p); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Curve2_ReImportOneMorePoint)->Unit(benchmark::kMillisecond);

// Peer: a deep copy of the same 10,000 imported commands.
void BM_Peer_CopyCommands(benchmark::State& state) {
    CCurveEdit_2 imported;
    imported.Import(Editor());
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyArray<CCurveEdit_2::C_Cmd> copy(imported.m_gcCmd);
        benchmark::DoNotOptimize(copy.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_Peer_CopyCommands)->Unit(benchmark::kMillisecond);

}  // namespace
