// The engine's geometry services beside the outline services they wrap:
// the sampled outline of 1,000 points, the remap of 10,000 points with
// unchanged pairs, and the blended space arcs per output point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "bench/engine_double_bench.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using Points = CMyArray<CMyPoint<3>>;

namespace {

using zrbench::DoubleEngine;

// A gentle space curve (no three points on a line).
Points Curve(int M) {
    Points p;
    for (int i = 0; i < M; ++i) p.Add(CMyPoint<3>(i, 20.0 * std::sin(0.05 * i), 5.0 * std::cos(0.031 * i)));
    return p;
}

void BM_SplineInterpolation(benchmark::State& state) {
    Engine& e = DoubleEngine();
    Points in = Curve(1000);
    Points out;
    CMyArray<int> map;
    CMyArray<CMyVector<3>> dirs;
    CMyArray<double> times;
    for (auto _ : state) {
        e.Spline_Interpolation(in, 10, out, map, dirs, times, nullptr, nullptr);
        benchmark::DoNotOptimize(out.GetData());
    }
}
BENCHMARK(BM_SplineInterpolation)->Unit(benchmark::kMillisecond);

// The same outline-service calls on one controller, results not copied.
void BM_SplineDirect(benchmark::State& state) {
    Points in = Curve(1000);
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    int F[3] = {1, 1, 1};
    for (auto _ : state) {
        c.SetPositionPoints(0, reinterpret_cast<double*>(in.GetData()), 3, in.GetSize());
        c.ReduceClosePoint(0, 1, 0, F);
        double* pData = nullptr;
        int nDem = 0, nCount = 0;
        c.GetDataList(0, pData, nDem, nCount);
        c.GetOutLineParameterFromPoints(1, F, 0);
        double *pDir = nullptr, *pPos = nullptr, *pTimes = nullptr;
        c.GetOutLineInformation(1, 10, 0.001, pDir, pPos, pTimes, nDem, nCount, 1);
        c.GetDataList(1, pData, nDem, nCount);
        benchmark::DoNotOptimize(pPos);
    }
}
BENCHMARK(BM_SplineDirect)->Unit(benchmark::kMillisecond);

struct RemapPairs {
    Points reference, measured;
    RemapPairs() {
        const double a = 0.3;
        for (int i = 0; i < 6; ++i) {
            const CMyPoint<3> p(10.0 * (i % 3), 7.0 * (i / 3), 3.0 * i);
            reference.Add(p);
            measured.Add(CMyPoint<3>(std::cos(a) * p.m_Val[0] - std::sin(a) * p.m_Val[1] + 1,
                                     std::sin(a) * p.m_Val[0] + std::cos(a) * p.m_Val[1] - 2, p.m_Val[2] + 3));
        }
    }
};

void BM_SpaceCoordRemap(benchmark::State& state) {
    RemapPairs pairs;
    const Points source = Curve(10000);
    Points p = source;
    Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, p);  // calibrates once
    // Each pass converts the last result again (a rigid motion: the values stay bounded).
    for (auto _ : state) benchmark::DoNotOptimize(Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, p));
}
BENCHMARK(BM_SpaceCoordRemap)->Unit(benchmark::kMicrosecond);

// The remap on a calibrated slot: points in, remap, points back into the list.
void BM_SpaceCoordRemapDirect(benchmark::State& state) {
    RemapPairs pairs;
    Points p = Curve(10000);
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    const int n = pairs.reference.GetSize();
    c.SetPositionPoints(0, reinterpret_cast<double*>(pairs.reference.GetData()), 3, n);
    c.SetPositionPoints(1, reinterpret_cast<double*>(pairs.measured.GetData()), 3, n);
    double err = 0;
    c.CalibrationSpaceCoordnateRemap(0, 0, 1, err);
    for (auto _ : state) {
        c.SetPositionPoints(0, reinterpret_cast<double*>(p.GetData()), 3, p.GetSize());
        c.SpaceCoordinateRemap(0, 0, 1);
        double* pData = nullptr;
        int nDem = 0, nCount = 0;
        c.GetPositionPoints(1, pData, nDem, nCount);
        std::memcpy(static_cast<void*>(p.GetData()), pData, sizeof(double) * 3 * static_cast<size_t>(nCount));
        benchmark::DoNotOptimize(p.GetData());
    }
}
BENCHMARK(BM_SpaceCoordRemapDirect)->Unit(benchmark::kMicrosecond);

// Per output point (items), for 1,000 and 10,000 input points, N = 10.
// A helix turning 0.3 rad per point: every triple well off a line.
Points Helix(int M) {
    Points p;
    for (int i = 0; i < M; ++i) p.Add(CMyPoint<3>(50.0 * std::cos(0.3 * i), 50.0 * std::sin(0.3 * i), 1.0 * i));
    return p;
}

void BM_PolyArc3D(benchmark::State& state) {
    const Points source = Helix(static_cast<int>(state.range(0)));
    CMyArray<CMyVector<3>> unused;
    Points p;
    long long points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p = source;
        state.ResumeTiming();
        Engine::PolyArc3D_InterSpace(p, 10, unused, 1.0);
        points += p.GetSize();
    }
    state.SetItemsProcessed(points);
}
BENCHMARK(BM_PolyArc3D)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
