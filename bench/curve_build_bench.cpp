// Building a curve and the planner's first steps on it.
//   BM_CurveAppendLines: 100,000 Append_Line_Pos on three axes, each with its
//     mark trigger, into a fresh editor.
//   BM_PlainStructAppend: the same records as structs of std::vector members
//     built with push_back (the peer; ratio target <= 3).
//   BM_CurvePrepare: PreTreat + Sort_Axis + Split_Group on a copy of a
//     100,000-command curve (the copy is made outside the timing); the
//     counter us_per_cmd is per command.
//   BM_PlainSpeedCopy: one plain pass copying every command's speed list
//     (the peer; ratio target <= 5).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "axisplus/curve/curve_edit.h"

namespace {

constexpr int kCommands = 100000;

struct PlainCmd {
    int nMark = 0;
    int nAttr = 13;
    std::vector<int> axes;
    std::vector<std::vector<double>> rows;
    std::vector<double> vel;
};
struct PlainTrig {
    int ref, attr, value;
};

CMyArray<double> Target(int i) {
    CMyArray<double> p;
    p.Add(i);
    p.Add(i * 0.5);
    p.Add(-i);
    return p;
}

void BM_CurveAppendLines(benchmark::State& state) {
    CMyArray<int> axes;
    for (int a = 0; a < 3; ++a) axes.Add(a);
    std::vector<CMyArray<double>> targets;
    for (int i = 0; i < kCommands; ++i) targets.push_back(Target(i));
    for (auto _ : state) {
        auto e = std::make_unique<CCurve_Edit>();
        int index = 0;
        for (int i = 0; i < kCommands; ++i) e->Append_Line_Pos(axes, targets[i], 10.0, 1.0, i, index);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_CurveAppendLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainStructAppend(benchmark::State& state) {
    std::vector<std::vector<double>> targets;
    for (int i = 0; i < kCommands; ++i) targets.push_back({double(i), i * 0.5, double(-i)});
    for (auto _ : state) {
        std::vector<PlainCmd> cmds;
        std::vector<PlainTrig> trigs;
        for (int i = 0; i < kCommands; ++i) {
            PlainCmd c;
            c.nMark = i;
            c.nAttr = 0;
            c.axes = {0, 1, 2};
            if (!cmds.empty()) c.rows.push_back(cmds.back().rows.back());
            c.rows.push_back(targets[i]);
            c.vel.push_back(10.0);
            if (!cmds.empty()) c.vel.push_back(1.0);
            cmds.push_back(std::move(c));
            trigs.push_back({i, 0, i});
        }
        benchmark::DoNotOptimize(cmds.data());
        benchmark::DoNotOptimize(trigs.data());
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_PlainStructAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

const CCurve_Edit& BuiltCurve() {
    static CCurve_Edit e;
    if (e.Get_Cmd_Count() != 0) return e;
    const int ids[3] = {2, 1, 0};
    const double v[3] = {100, 100, 100};
    const int comb[3] = {1, 1, 1};
    e.Set_Curve_Param(0, 0, 3, ids, v, v, v, comb);
    CMyArray<int> axes;
    for (int a = 0; a < 3; ++a) axes.Add(a);
    int index = 0;
    for (int i = 0; i < kCommands; ++i) {
        if (i % 100 == 99) {
            e.Append_Wait_Time(0.1, i, index);
        } else {
            e.Append_Line_Pos(axes, Target(i), 10.0, i % 10 == 9 ? 0.0 : 1.0, i, index);
        }
    }
    return e;
}

void BM_CurvePrepare(benchmark::State& state) {
    const CCurve_Edit& src = BuiltCurve();
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<CCurve_Edit>(src);
        state.ResumeTiming();
        e->PreTreat();
        e->Sort_Axis();
        e->Split_Group();
        benchmark::DoNotOptimize(e->m_gcSpeed_Data.GetSize());
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
    // Seconds per command (shown with its SI prefix, u = microseconds).
    state.counters["per_cmd"] = benchmark::Counter(double(state.iterations()) * kCommands,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CurvePrepare)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSpeedCopy(benchmark::State& state) {
    const CCurve_Edit& src = BuiltCurve();
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<CCurve_Edit>(src);
        state.ResumeTiming();
        for (int i = 0; i < e->m_gcCmd.GetSize(); ++i) e->m_gcCmd[i].gfSection_Vel = e->m_gcCmd[i].gfCmd_Vel;
        benchmark::DoNotOptimize(e->m_gcCmd.GetData());
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainSpeedCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
