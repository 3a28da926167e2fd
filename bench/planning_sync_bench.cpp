// Planning time of the synchronised multi-axis S-curve outline and of the
// brachistochrone transition.
// - Outline on 3 and on 6 axes: 10,000 seeded problems each (moving starts
//   and ends, zero boundary accelerations): mean, p99 and worst time per
//   outline, planner calls per outline and time per planner call, beside the
//   time-optimal double-S reference per axis on the same problems. After the
//   timed loop every outline is checked: its duration against the largest
//   double-S bound of its axes (where the reference covers every axis) and
//   its axis velocity, acceleration and jerk at 200 sample times
//   (samples_over_limit counts |v| > V(1+1e-9), |a| > 1.01 A, |j| > J(1+1e-9)).
//   refused counts the problems refused by the run-time error (an early
//   axis's shift that does not settle).
// - Brachistochrone transition on 3 axes: 300 seeded problems, mean and worst
//   time per call and search evaluations per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/scurve/brachistochrone.h"
#include "planning/scurve/syncoutline.h"
#include "planning/scurve/syncoutline_testhelper.h"
#include "planning/scurve/syncproblems_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "bench_support.h"
#include "testsupport/doublesreference.h"

namespace {

using sync_test::Row;
using sync_test::SyncProblem;

struct Lists {
    CEmxReal r[9];
    AxisMoveLists in;
    explicit Lists(const SyncProblem& p)
        : r{Row(p.J), Row(p.A), Row(p.V), Row(p.a0), Row(p.v0), Row(p.p0), Row(p.a1), Row(p.v1), Row(p.p1)},
          in{r[0].Get(), r[1].Get(), r[2].Get(), r[3].Get(), r[4].Get(), r[5].Get(), r[6].Get(), r[7].Get(),
             r[8].Get()} {}
};

void BM_SyncOutline(benchmark::State& state) {
    const int D = static_cast<int>(state.range(0));
    sync_test::SyncProblemSource source(5489u);
    std::vector<SyncProblem> problems;
    for (int i = 0; i < 10000; ++i) problems.push_back(source.Next(D, false));
    std::vector<std::unique_ptr<Lists>> lists;
    for (const auto& p : problems) lists.push_back(std::make_unique<Lists>(p));
    auto ps = std::make_unique<PlanningState>();
    ArcInterSpaceFrom3PointStackData sd{ps.get()};
    std::vector<double> times;
    std::vector<CEmxReal> outlines(problems.size());
    std::vector<char> ok(problems.size());
    long calls = 0;
    double refSeconds = 0;
    for (auto _ : state) {
        PlanningStateInitialize(ps.get());
        times.clear();
        calls = 0;
        for (size_t i = 0; i < problems.size(); ++i) {
            SyncOutlineCounters c;
            const auto t0 = std::chrono::steady_clock::now();
            try {
                GetBrachistochromeOutLineFromStartAndEndStatus(&sd, lists[i]->in, outlines[i], &c);
                ok[i] = 1;
            } catch (const CMy_Assert_Exception&) {
                ok[i] = 0;
            }
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double>(t1 - t0).count());
            calls += c.plannerCalls;
        }
        double sink = 0;
        const auto r0 = std::chrono::steady_clock::now();
        for (const auto& p : problems)
            for (int d = 0; d < D; ++d)
                sink += zr_test::DoubleSReferenceTime(p.J[d], p.A[d], p.A[d], p.V[d], p.p0[d], p.v0[d], p.p1[d],
                                                      p.v1[d]);
        const auto r1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sink);
        refSeconds = std::chrono::duration<double>(r1 - r0).count();
    }
    // Quality of the outlines, outside the timing.
    int refused = 0, rated = 0, over = 0;
    double worstRatio = 0;
    for (size_t i = 0; i < problems.size(); ++i) {
        if (!ok[i]) {
            ++refused;
            continue;
        }
        const SyncProblem& p = problems[i];
        const CEmxReal& O = outlines[i];
        const double end = O.At(0, O.Cols() - 1);
        double bound = 0;
        for (int d = 0; d < D && bound >= 0; ++d) {
            const double T = zr_test::DoubleSReferenceTime(p.J[d], p.A[d], p.A[d], p.V[d], p.p0[d], p.v0[d], p.p1[d],
                                                           p.v1[d]);
            bound = T < 0 ? -1.0 : std::max(bound, T);
        }
        if (bound > 0) worstRatio = std::max(worstRatio, end / bound), ++rated;
        for (int d = 0; d < D; ++d)
            for (int q = 0; q < 200; ++q) {
                const auto x = sync_test::EvalAt(O, d, end * q / 199.0);
                over += std::fabs(x.v) > p.V[d] * (1 + 1e-9) || std::fabs(x.a) > 1.01 * p.A[d] ||
                        std::fabs(x.j) > p.J[d] * (1 + 1e-9);
            }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : times) sum += t;
    const double n = static_cast<double>(times.size());
    state.counters["mean_us"] = 1e6 * sum / n;
    state.counters["p99_us"] = 1e6 * sorted[static_cast<size_t>(0.99 * (n - 1))];
    state.counters["worst_us"] = 1e6 * sorted.back();
    state.counters["planner_calls"] = calls / n;
    state.counters["us_per_planner_call"] = calls > 0 ? 1e6 * sum / calls : 0.0;
    state.counters["ref_us_per_axis"] = 1e6 * refSeconds / (n * D);
    state.counters["duration_ratio_worst"] = worstRatio;
    state.counters["rated"] = rated;
    state.counters["samples_over_limit"] = over;
    state.counters["refused"] = refused;
}

void BM_Brachistochrone(benchmark::State& state) {
    std::mt19937 gen(5489u);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    auto logu = [&](double lo, double hi) { return std::pow(10.0, uni(std::log10(lo), std::log10(hi))); };
    struct Problem {
        CEmxReal J, A, V, sd, sp, ed, ep;
    };
    std::vector<Problem> problems;
    for (int i = 0; i < 300; ++i) {
        std::vector<double> v[7];
        for (int d = 0; d < 3; ++d) {
            v[0].push_back(logu(10, 1e4));
            v[1].push_back(logu(1, 1e3));
            v[2].push_back(logu(3, 300));
            for (int k = 3; k < 7; ++k) v[k].push_back(k % 2 ? uni(-1, 1) : uni(-100, 100));
        }
        problems.push_back({Row(v[0]), Row(v[1]), Row(v[2]), Row(v[3]), Row(v[4]), Row(v[5]), Row(v[6])});
    }
    auto ps = std::make_unique<PlanningState>();
    ArcInterSpaceFrom3PointStackData sd{ps.get()};
    std::vector<double> times;
    long evaluations = 0;
    int refused = 0;
    for (auto _ : state) {
        PlanningStateInitialize(ps.get());
        times.clear();
        evaluations = 0;
        refused = 0;
        for (const Problem& p : problems) {
            CEmxReal O;
            double best = 0, W = 0;
            SyncOutlineCounters c;
            const auto t0 = std::chrono::steady_clock::now();
            try {
                GetBrachistochromeOutLine(&sd, p.J.Get(), p.A.Get(), p.V.Get(), p.sd.Get(), p.sp.Get(), p.ed.Get(),
                                          p.ep.Get(), O, &best, &W, &c);
            } catch (const CMy_Assert_Exception&) {
                ++refused;
            }
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double>(t1 - t0).count());
            evaluations += c.evaluations;
        }
    }
    double sum = 0;
    for (double t : times) sum += t;
    const double n = static_cast<double>(times.size());
    state.counters["mean_us"] = 1e6 * sum / n;
    state.counters["worst_us"] = 1e6 * *std::max_element(times.begin(), times.end());
    state.counters["evaluations"] = evaluations / n;
    state.counters["refused"] = refused;
}

}  // namespace

BENCHMARK(BM_SyncOutline)->ArgName("axes")->Arg(3)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brachistochrone)->Iterations(1)->Unit(benchmark::kMillisecond);
