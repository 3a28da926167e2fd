// Point processing of the planning library: the smoothing of noisy 3-D
// lists of 1,000 and 10,000 points (every fit is bounded to 2,010 points, so
// the time should grow about linearly).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "axislink/planning/points/smoothing.h"

namespace {

void BM_SmoothPositionPoints(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), level = static_cast<int>(state.range(1));
    std::mt19937 gen(5489);
    std::normal_distribution<double> noise(0, 0.001);
    CEmxReal P(3, N);
    for (int i = 0; i < N; ++i) {
        const double u = i * 0.01;
        P.At(0, i) = u + noise(gen);
        P.At(1, i) = 0.5 * std::sin(u) + noise(gen);
        P.At(2, i) = 0.2 * std::cos(0.7 * u) + noise(gen);
    }
    for (auto _ : state) {
        PlanningState st;
        PlanningStateInitialize(&st);
        ArcInterSpaceFrom3PointStackData sd{&st};
        CEmxReal est, brk;
        int closer[2];
        SmoothPos6_Recursion_org(&sd, P.Get(), 0.01, level, est, brk, closer);
        benchmark::DoNotOptimize(est.Data());
    }
}
BENCHMARK(BM_SmoothPositionPoints)->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
