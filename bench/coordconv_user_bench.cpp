// The user axis layer C_CoordConv_2User: User2Unit_CoordArray of 10,000
// targets beside the same mapping as one Eigen product, and GenJog (both
// sides on two parallel-loop workers) beside the same jog with the loop
// held to one worker.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>

#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/coordconv/coordconv2user_jog.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "basekit/threads/parfor.h"
#include "bench/bench_support.h"

namespace {

using User = C_CoordConv_2User;
using Target = C_CoordConv_2::tTarget;

CMyArray<double> A(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

// Chain B of the self-tests in a layer with the identity user side.
User ChainB() {
    User u;
    CMyArray<CMyVector<3>> offsets;
    u.Add(coordconv_fixture::ChainB(), offsets);
    return u;
}

CMatrix Frame() {
    CMatrix m = CMatrix::eye(4);
    const double c = std::cos(0.7), s = std::sin(0.7);
    m(0, 0) = c;
    m(0, 1) = s;
    m(1, 0) = -s;
    m(1, 1) = c;
    m(3, 0) = 4;
    m(3, 1) = -3;
    m(3, 2) = 12;
    return m;
}

CMyArray<Target> Targets(int count) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> d(-10, 10);
    CMyArray<Target> t;
    for (int i = 0; i < count; ++i) {
        Target one;
        one.Vector.Add(CMyVector<3>(d(rng), d(rng), d(rng)));
        one.Point.Add(CMyPoint<3>(d(rng), d(rng), d(rng)));
        t.Add(one);
    }
    return t;
}

void BM_User2UnitCoordArray(benchmark::State& state) {
    const CMatrix m = Frame();
    const CMyArray<Target> source = Targets(10000);
    for (auto _ : state) {
        CMyArray<Target> t = source;
        User::User2Unit_CoordArray(m, t);
        benchmark::DoNotOptimize(t.GetData());
    }
}
BENCHMARK(BM_User2UnitCoordArray)->Unit(benchmark::kMicrosecond);

// The same mapping as one product of the 20,001 x 4 rows with the 4 x 4
// matrix, with the same copy in and out of the target list.
void BM_EigenProduct(benchmark::State& state) {
    const CMatrix m = Frame();
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m(r, c);
    const CMyArray<Target> source = Targets(10000);
    const int n = source.GetSize();
    for (auto _ : state) {
        CMyArray<Target> t = source;
        Eigen::Matrix<double, Eigen::Dynamic, 4> rows(2 * n + 1, 4);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                rows(2 * i, k) = t[i].Vector[0][k];
                rows(2 * i + 1, k) = t[i].Point[0][k];
            }
            rows(2 * i, 3) = 1;
            rows(2 * i + 1, 3) = 1;
        }
        rows.row(2 * n) << 0, 0, 0, 1;
        const Eigen::Matrix<double, Eigen::Dynamic, 4> out = rows * e;
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                t[i].Vector[0][k] = out(2 * i, k) - out(2 * n, k);
                t[i].Point[0][k] = out(2 * i + 1, k);
            }
        }
        benchmark::DoNotOptimize(t.GetData());
    }
}
BENCHMARK(BM_EigenProduct)->Unit(benchmark::kMicrosecond);

// Wall time of each side's inverse, summed over the run (microseconds).
std::atomic<long long> g_sideMicros[2];
thread_local std::chrono::steady_clock::time_point g_sideStart;
void TimeSides(int side, int phase) {
    const auto now = std::chrono::steady_clock::now();
    if (phase == 0) {
        g_sideStart = now;
        return;
    }
    g_sideMicros[side] += std::chrono::duration_cast<std::chrono::microseconds>(now - g_sideStart).count();
}

// range(0): 0 straight, 1 rotary; range(1): 1 parallel, 0 one worker. The
// counters give each side's share of a call.
void BM_GenJog(benchmark::State& state) {
    const User u = ChainB();
    const double direction[3] = {1, 1, 0};
    const double axis[3] = {0, 0, 1};
    const double centre[3] = {2, 1, 0};
    const bool rotary = state.range(0) == 1;
    CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(state.range(1) == 1 ? 0 : 1);
    g_sideMicros[0] = 0;
    g_sideMicros[1] = 0;
    coordconv2_jog::SideHook() = &TimeSides;
    for (auto _ : state) {
        User::tGenJog_Param j;
        j.gfAxisPos = A({1, 2, 3, 0.05, 0.1});
        j.pVector = rotary ? axis : direction;
        j.pRotatePoint = rotary ? centre : nullptr;
        j.fLimit = 2.0;
        j.fDistance = 0.25;
        u.GenJog(j);
        benchmark::DoNotOptimize(j.fCurLineTime);
    }
    coordconv2_jog::SideHook() = nullptr;
    CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(0);
    const double calls = static_cast<double>(state.iterations());
    state.counters["side0_ms"] = g_sideMicros[0].load() / calls / 1000.0;
    state.counters["side1_ms"] = g_sideMicros[1].load() / calls / 1000.0;
}
BENCHMARK(BM_GenJog)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"rotary", "parallel"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the two-index parallel loop itself costs a call (nothing in the body).
void BM_EmptyParallelLoop(benchmark::State& state) {
    CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(state.range(0) == 1 ? 0 : 1);
    std::atomic<int> runs{0};
    for (auto _ : state) {
        C_OOE_Param loop;
        Parfor_OOE_Param(loop, 0, 1, 0.0, [&](int, C_OOE_Ctrl&) { ++runs; });
    }
    CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(0);
    benchmark::DoNotOptimize(runs.load());
}
BENCHMARK(BM_EmptyParallelLoop)->Arg(1)->Arg(0)->ArgName("parallel")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
