// The outline operations of the math pack: what their checks and copies add
// to the planning routine they call (fitting, S-curve planning, batch
// positions, each beside the routine called directly on the same slot
// contents), and the batch positions of a 3-D outline of 1,000 sections at
// 100,000 line times beside the same evaluation with GSL (a binary search of
// the section ends, then gsl_poly_eval per dimension). The nearest-point batch
// of 10,000 points with one worker and with all cores.
#include <benchmark/benchmark.h>
#include <gsl/gsl_poly.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/maxaxiscount.h"
#include "planning/outline/outline.h"
#include "planning/points/outlineinfo.h"
#include "planning/scurve/speedplan.h"

namespace {

// A helix of n points.
std::vector<double> Helix(int n) {
    // Point k lies at radius 10 and angle 0.05k, 0.2k high, so neighbours are about 0.54 apart.
    // The values are stored as x, y, z triples. With n = 1001 the curve turns through 50 radians
    // and ends at height 200.
    std::vector<double> p;
    p.reserve(static_cast<size_t>(3) * n);
    for (int k = 0; k < n; ++k) {
        const double a = 0.05 * k;
        p.insert(p.end(), {10 * std::cos(a), 10 * std::sin(a), 0.2 * k});
    }
    return p;
}

// Slot 0: the helix of points + 1 points, fitted.
std::unique_ptr<CVovoziVuzodovMathPack> FittedPack(int points) {
    // The argument is the number of points itself, so 1001 points give an outline of 1,000
    // sections and 200 points give one of 199. The benchmarks below that need a fitted outline in
    // slot 0 start from this pack.
    SetMaxAxisCount(6);
    auto mp = std::make_unique<CVovoziVuzodovMathPack>();
    std::vector<double> p = Helix(points);
    mp->SetPositionPoints(0, p.data(), 3, points);
    int all[3] = {1, 1, 1};
    mp->GetOutLineParameterFromPoints(0, all, 0);
    return mp;
}

// Limits per axis for speed, acceleration and jerk. Both planning benchmarks use these arrays and
// repeat 50, 500 and 5000 as scalar arguments; change them together or the pair no longer plans
// the same motion.
constexpr double kV[3] = {50, 50, 50}, kA[3] = {500, 500, 500}, kJ[3] = {5000, 5000, 5000};

// ---- batch positions: 1,000 sections, 100,000 line times ----

struct BatchFixture {
    // Declared before times and fitted by its initializer, so the constructor body can already ask
    // slot 0 for its total line time.
    std::unique_ptr<CVovoziVuzodovMathPack> mp = FittedPack(1001);
    std::vector<double> times;
    BatchFixture() {
        const double T = mp->GetOutLineAllLineTime(0);
        times.resize(100000);
        // Spreads the times evenly from 0 at k = 0 to the full line time T at k = 99,999. Dividing
        // by size - 1 rather than size is what puts the last time at the end of the outline.
        for (size_t k = 0; k < times.size(); ++k) times[k] = T * static_cast<double>(k) / (times.size() - 1);
        // Slot 1 receives the same times as a list of one row, which gives the pack the input that
        // the other two benchmarks read from the vector.
        mp->SetDataList(1, times.data(), 1, static_cast<int>(times.size()));
    }
};
BatchFixture& Batch() {
    // Built on the first call and kept for the process, so the three batch benchmarks share one
    // outline and one list of times, and the fit stays out of their timed loops. Slot 0 must
    // therefore stay unchanged by whatever runs on it.
    static BatchFixture f;
    return f;
}

void BM_BatchPositions_MathPack(benchmark::State& state) {
    BatchFixture& f = Batch();
    for (auto _ : state) {
        // Outline from slot 0, times from slot 1, positions into slot 2, which the next line reads
        // so that the result counts as used.
        f.mp->GetPositionFromLineTimeBatch(0, 1, 2);
        benchmark::DoNotOptimize(f.mp->GetVectorsDataSlot(2)->data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.times.size()));
}
BENCHMARK(BM_BatchPositions_MathPack)->Unit(benchmark::kMillisecond);

void BM_BatchPositions_Routine(benchmark::State& state) {
    BatchFixture& f = Batch();
    // The view is taken once, before timing, and reads the same fitted sections that the pack
    // uses.
    const MatView o = View(&f.mp->GetOutLineSlotDataPointer(0)->m_OutLinePar);
    std::vector<double> out(3 * f.times.size());
    for (auto _ : state) {
        int count = 0;
        // One call per time; the three coordinates of time j go to out[3j] to out[3j + 2]. count
        // is an output that the loop overwrites and does not read.
        for (size_t j = 0; j < f.times.size(); ++j) GetPositionFromLenPos(o, f.times[j], &out[3 * j], &count);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.times.size()));
}
BENCHMARK(BM_BatchPositions_Routine)->Unit(benchmark::kMillisecond);

void BM_BatchPositions_Gsl(benchmark::State& state) {
    BatchFixture& f = Batch();
    const emxArray_real_T& par = f.mp->GetOutLineSlotDataPointer(0)->m_OutLinePar;
    // The parameters are stored column by column, one column of R values per section: row 0 holds
    // the section's end, then come six coefficients per dimension, highest power first. For d = 1
    // the constant term is thus in row 1 + 6 + 5 = 12 and goes to c = 0. This rearrangement
    // happens before the timed loop.
    const int R = par.size[0], S = par.size[1];
    // Section ends and the coefficients lowest power first, as GSL takes them.
    std::vector<double> ends(static_cast<size_t>(S)), coef(static_cast<size_t>(S) * 18);
    for (int s = 0; s < S; ++s) {
        ends[static_cast<size_t>(s)] = par.data[static_cast<size_t>(R) * s];
        for (int d = 0; d < 3; ++d)
            for (int c = 0; c < 6; ++c)
                coef[static_cast<size_t>(s) * 18 + d * 6 + c] = par.data[static_cast<size_t>(R) * s + 1 + 6 * d + (5 - c)];
    }
    std::vector<double> out(3 * f.times.size());
    for (auto _ : state) {
        for (size_t j = 0; j < f.times.size(); ++j) {
            const double t = f.times[j];
            // Finds the first section whose end is not below t, so a time exactly on a border
            // belongs to the section that ends there. With ends 1, 2, 3 and t = 2, s is 1 and tau
            // is 2 - 1 = 1.
            size_t s = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), t) - ends.begin());
            // A last time rounded slightly above the final end would give s = S and read past the
            // coefficients; it is evaluated in the last section instead.
            if (s >= ends.size()) s = ends.size() - 1;
            const double tau = t - (s == 0 ? 0.0 : ends[s - 1]);
            for (int d = 0; d < 3; ++d) out[3 * j + d] = gsl_poly_eval(&coef[s * 18 + d * 6], 6, tau);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.times.size()));
}
BENCHMARK(BM_BatchPositions_Gsl)->Unit(benchmark::kMillisecond);

// ---- fitting: 200 points ----

void BM_Fit_MathPack(benchmark::State& state) {
    auto mp = FittedPack(200);
    int all[3] = {1, 1, 1};
    // The pack was fitted once during set-up, so the loop times refitting the same points in a
    // slot that already holds a result.
    for (auto _ : state) mp->GetOutLineParameterFromPoints(0, all, 0);
}
BENCHMARK(BM_Fit_MathPack)->Unit(benchmark::kMicrosecond);

void BM_Fit_Routine(benchmark::State& state) {
    auto mp = FittedPack(200);
    OutLineParameterStruct& s = *mp->GetOutLineSlotDataPointer(0);
    emxArray_Data_2D<emxArray_real_T> out;
    for (auto _ : state) {
        int closer[2];
        // Points and axis list come from the slot, but the result goes to the local out, which
        // leaves the slot's own parameters alone.
        GetOutLineInformationFromPos(&s.m_pPlanningState, &s.m_PosList, {s.m_CombineVUseIndex, 3}, &out, closer);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_Fit_Routine)->Unit(benchmark::kMicrosecond);

// ---- S-curve planning of the 199-section outline ----

void BM_Plan_MathPack(benchmark::State& state) {
    auto mp = FittedPack(200);
    double v[3], a[3], j[3];
    // The limits are copied once, outside the loop, so filling the local arrays is not part of the
    // time.
    std::copy(kV, kV + 3, v);
    std::copy(kA, kA + 3, a);
    std::copy(kJ, kJ + 3, j);
    for (auto _ : state) mp->PlanningOutLineSCurveSpeed(0, v, a, j, 50, 500, 5000, 500, 5000, 0, 0, 0, 0);
}
BENCHMARK(BM_Plan_MathPack)->Unit(benchmark::kMicrosecond);

void BM_Plan_Routine(benchmark::State& state) {
    auto mp = FittedPack(200);
    OutLineParameterStruct& s = *mp->GetOutLineSlotDataPointer(0);
    const PlanRequest req{kV, kA, kJ, 3, 50, 500, 5000, 500, 5000, 0, 0, 0};
    emxArray_Data_2D<emxArray_real_T> main, vel, acc, jert;
    for (auto _ : state) {
        // Plans from the parameters that the fit left in slot 0 and writes to four local arrays,
        // so the input of one iteration is not the output of the one before.
        PlaningInterpolationSLine(&s.m_pPlanningState, req, &s.m_OutLinePar, {s.m_CombineVUseIndex, 3}, &main, &vel,
                                  &acc, &jert);
        benchmark::DoNotOptimize(main.data);
    }
}
BENCHMARK(BM_Plan_Routine)->Unit(benchmark::kMicrosecond);

// ---- nearest points of 10,000 points, one worker against all cores ----

void BM_NearestBatch(benchmark::State& state) {
    // The library may enter this function several times while it settles the iteration count, and
    // it is registered with two arguments. Static set-up makes them share one pack. mp must stay
    // above points, whose initializer uses it.
    static auto mp = FittedPack(201);
    static const bool points = [] {
        std::vector<double> p;
        for (int k = 0; k < 10000; ++k) {
            const double a = 0.001 * k;
            // Radius 10.5 keeps the points half a unit outside the helix. They climb faster than
            // it does: the outline ends at height 40, and from k = 1986 on the points lie above
            // that.
            p.insert(p.end(), {10.5 * std::cos(a), 10.5 * std::sin(a), 0.02 * k + 0.3});
        }
        mp->SetPositionPoints(1, p.data(), 3, 10000);
        return true;
    }();
    benchmark::DoNotOptimize(points);
    // The OpenMP thread count outlives this function, so it is saved here and put back after the
    // loop for the benchmarks that follow.
    const int previous = omp_get_max_threads();
    // Argument 1 means one worker; argument 0 stands for as many as there are processors.
    const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    omp_set_num_threads(workers);
    for (auto _ : state) mp->GetNearstPointLineTimeInOutLineBatch(0, 1, 2);
    omp_set_num_threads(previous);
    state.counters["workers"] = workers;
    state.SetItemsProcessed(state.iterations() * 10000);
}
// Wall-clock time is needed because the default is the CPU time of the main thread, which leaves
// out the work of other threads.
BENCHMARK(BM_NearestBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
