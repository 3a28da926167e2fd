// What the checks and copies of the math pack's point-set and outline
// information operations add to the planning routine each one calls: the
// chord distances of a 200-point helix, its close-point removal and its
// outline sampling, each beside the routine called directly on the same
// slot contents.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/maxaxiscount.h"
#include "planning/outline/queries.h"
#include "planning/points/linedistance.h"
#include "planning/points/pointthinning.h"

namespace {

// Slot 0: a helix of 200 points, fitted.
std::unique_ptr<CVovoziVuzodovMathPack> HelixPack() {
    // Each benchmark below builds its own pack from this helix, outside its timed loop, so no slot
    // contents pass from one benchmark to another. Neighbouring points are about 0.54 apart.
    SetMaxAxisCount(6);
    auto mp = std::make_unique<CVovoziVuzodovMathPack>();
    std::vector<double> p;
    for (int k = 0; k < 200; ++k) {
        const double a = 0.05 * k;
        p.insert(p.end(), {10 * std::cos(a), 10 * std::sin(a), 0.2 * k});
    }
    mp->SetPositionPoints(0, p.data(), 3, 200);
    int all[3] = {1, 1, 1};
    mp->GetOutLineParameterFromPoints(0, all, 0);
    return mp;
}

void BM_ChordDistances_MathPack(benchmark::State& state) {
    auto mp = HelixPack();
    int all[3] = {1, 1, 1};
    // The results go to slot 1, so the points in slot 0 stay the input of the next iteration.
    for (auto _ : state) mp->GetOutLineMaxDistanceOfPosSection(0, all, 1);
}
BENCHMARK(BM_ChordDistances_MathPack)->Unit(benchmark::kMicrosecond);

void BM_ChordDistances_Routine(benchmark::State& state) {
    auto mp = HelixPack();
    OutLineParameterStruct& s = *mp->GetOutLineSlotDataPointer(0);
    // The routine takes axis numbers counted from 1, where the pack call above takes one flag per
    // axis. {1, 2, 3} and {1, 1, 1} select the same three coordinates.
    const int idx[3] = {1, 2, 3};
    emxArray_Data_2D<emxArray_real_T> out;
    for (auto _ : state) {
        // out lives outside the loop, so constructing and destroying it is not timed.
        GetOutLineMaxDistanceOfPosSection(&s.m_pPlanningState, &s.m_PosList, {idx, 3}, &out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_ChordDistances_Routine)->Unit(benchmark::kMicrosecond);

void BM_ReduceClosePoint_MathPack(benchmark::State& state) {
    auto mp = HelixPack();
    // Slot numbers 1 and 2 are passed where the routine below takes the two arrays kept and mask.
    for (auto _ : state) mp->ReduceClosePoint(0, 1, 2, nullptr);
}
BENCHMARK(BM_ReduceClosePoint_MathPack)->Unit(benchmark::kMicrosecond);

void BM_ReduceClosePoint_Routine(benchmark::State& state) {
    auto mp = HelixPack();
    OutLineParameterStruct& s = *mp->GetOutLineSlotDataPointer(0);
    const int idx[3] = {1, 2, 3};
    emxArray_Data_2D<emxArray_real_T> kept, mask;
    for (auto _ : state) {
        // Reads the slot's points and writes to local arrays, so the point set is not thinned
        // further from one iteration to the next.
        ReduceClosePoint(&s.m_PosList, {idx, 3}, &kept, &mask);
        benchmark::DoNotOptimize(kept.data);
    }
}
BENCHMARK(BM_ReduceClosePoint_Routine)->Unit(benchmark::kMicrosecond);

void BM_Sampling_MathPack(benchmark::State& state) {
    auto mp = HelixPack();
    double *d = nullptr, *p = nullptr, *t = nullptr;
    int dem = 0, n = 0;
    // The sampling arguments 4 and 0.0 must match those of the direct call below, or the two would
    // produce different amounts of work.
    for (auto _ : state) mp->GetOutLineInformation(0, 4, 0.0, d, p, t, dem, n, -1);
}
BENCHMARK(BM_Sampling_MathPack)->Unit(benchmark::kMicrosecond);

void BM_Sampling_Routine(benchmark::State& state) {
    auto mp = HelixPack();
    OutLineParameterStruct& s = *mp->GetOutLineSlotDataPointer(0);
    for (auto _ : state) {
        // Constructed inside the loop, unlike the output arrays of the other direct benchmarks, so
        // building and freeing the sample lists is part of the measured time.
        OutLineSamples samples;
        GetAllOutLineMoveDirection(View(&s.m_OutLinePar), 4, 0.0, &samples);
        benchmark::DoNotOptimize(samples.PosList.data());
    }
}
BENCHMARK(BM_Sampling_Routine)->Unit(benchmark::kMicrosecond);

}  // namespace
