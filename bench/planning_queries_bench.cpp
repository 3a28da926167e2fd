// Outline queries:
// (1) exact extents of a 1,000-section 3-axis quintic outline beside dense
//     sampling (1,000 samples per section); the counter "enclosed" is 1 when
//     the exact extents hold every sample;
// (2) the self-crossing candidates of a plane outline of 100 and 1,000
//     sections (a wandering curve), with the candidate count as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "axislink/planning/core/emxmat.h"
#include "axislink/planning/core/planningstate.h"
#include "axislink/planning/outline/geometry.h"
#include "axislink/planning/outline/queries.h"

namespace {

void RandomOutline(EmxMat& o, int D, int N) {
    std::mt19937 g(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    o.Resize(1 + 6 * D, N);
    for (int k = 0; k < N; ++k) {
        o(0, k) = k + 1;
        for (int r = 1; r < o.rows(); ++r) o(r, k) = u(g);
    }
}

void BM_Extents_Exact(benchmark::State& state) {
    EmxMat o;
    RandomOutline(o, 3, 1000);
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    OutLineExtents e;
    for (auto _ : state) {
        GetMinAndMaxPosFromOutLineInformation(&sd, View(o.rec()), &e);
        benchmark::DoNotOptimize(e.maxPos.data());
    }
    // Check against dense samples.
    bool enclosed = true;
    for (int k = 0; k < o.cols(); ++k)
        for (int i = 0; i <= 1000; ++i)
            for (int d = 0; d < 3; ++d) {
                double p = 0;
                for (int c = 0; c < 6; ++c) p = p * (i / 1000.0) + o(1 + 6 * d + c, k);
                const double slack = 1e-12 * std::max(1.0, std::fabs(p));
                enclosed = enclosed && p <= e.maxPos[d] + slack && p >= e.minPos[d] - slack;
            }
    state.counters["enclosed"] = enclosed;
}
BENCHMARK(BM_Extents_Exact)->Unit(benchmark::kMillisecond);

void BM_Extents_Sampled(benchmark::State& state) {
    EmxMat o;
    RandomOutline(o, 3, 1000);
    for (auto _ : state) {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (int k = 0; k < o.cols(); ++k)
            for (int i = 0; i <= 1000; ++i)
                for (int d = 0; d < 3; ++d) {
                    double p = 0;
                    for (int c = 0; c < 6; ++c) p = p * (i / 1000.0) + o(1 + 6 * d + c, k);
                    lo[d] = std::min(lo[d], p);
                    hi[d] = std::max(hi[d], p);
                }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}
BENCHMARK(BM_Extents_Sampled)->Unit(benchmark::kMillisecond);

// A continuous plane outline of N straight sections wandering on a loop that
// crosses itself.
void Wander(EmxMat& o, int N) {
    o.Resize(13, N);
    auto pt = [&](int k, double* p) {
        const double a = 4 * M_PI * k / N;
        p[0] = std::sin(a) * (1 + 0.3 * std::cos(0.5 * a));
        p[1] = std::sin(2 * a) * 0.5;
    };
    for (int k = 0; k < N; ++k) {
        double p0[2], p1[2];
        pt(k, p0);
        pt(k + 1, p1);
        o(0, k) = k + 1;
        for (int d = 0; d < 2; ++d) {
            o(1 + 6 * d + 4, k) = p1[d] - p0[d];
            o(1 + 6 * d + 5, k) = p0[d];
        }
    }
}

void BM_SelfCrossings(benchmark::State& state) {
    EmxMat o, l1, l2;
    Wander(o, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
        benchmark::DoNotOptimize(l1.data());
    }
    state.counters["candidates"] = l1.cols();
}
BENCHMARK(BM_SelfCrossings)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
