// Curve planner 2 command outlines, each beside the math pack doing the same
// core work directly in the same run:
// - Cal_Outline_FreeCurve of a free curve of 1,000 points, against one
//   SetPositionPoints, GetOutLineParameterFromPoints and GetOutLineInformation
//   sequence on the same points;
// - outlining 1,000 free-curve-point commands with the default run settings
//   (pre-treatment, speed groups and outlines, Cal_All_Info(STATE_OUTLINE)),
//   against one fit and sampling of the joined 1,001 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "axisplus/curve/curveedit2.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "mathpack/maxaxiscount.h"
#include "bench/bench_support.h"

namespace {

constexpr int kPoints = 1000;

double Y(int i) { return std::sin(i / 40.0) * 5.0; }

void Offline() { SetMaxAxisCount(32); }

CCurveEdit_2::tCmd_Data Description(int attr, int nRow, int first) {
    CCurveEdit_2::tCmd_Data d;
    d.m_nAttr = attr;
    d.m_mPos.CreateMatrix(nRow, 2);
    for (int r = 0; r < nRow; ++r) d.m_mPos(r, 0) = first + r, d.m_mPos(r, 1) = Y(first + r);
    for (int a = 0; a < 2; ++a) {
        d.m_giAxis.Add(a);
        d.m_giCombineVel.Add(1);
        d.m_cSpeedParam.giAxis.Add(a);
        d.m_cSpeedParam.gfAxis_Vel.Add(100);
        d.m_cSpeedParam.gfAxis_Acc.Add(1000);
        d.m_cSpeedParam.gfAxis_Jerk.Add(10000);
    }
    for (int r = 0; r < nRow; ++r) d.m_gfSpeed.Add(20);
    return d;
}

// The peer: one fit of the points and the sampled outline read back.
void FitAndSample(const std::vector<double>& pts) {
    DEZUvavevUzavurodu ctl;
    const int n = static_cast<int>(pts.size() / 2);
    ctl.SetPositionPoints(0, const_cast<double*>(pts.data()), 2, n);
    int combine[2] = {1, 1};
    ctl.GetOutLineParameterFromPoints(0, combine, 0);
    double* directions = nullptr;
    double* points = nullptr;
    double* times = nullptr;
    int dims = 0, count = 0;
    ctl.GetOutLineInformation(0, 10, 0.0, directions, points, times, dims, count, 0);
    benchmark::DoNotOptimize(count);
}

std::vector<double> Points(int n) {
    std::vector<double> pts;
    for (int i = 0; i < n; ++i) pts.push_back(i), pts.push_back(Y(i));
    return pts;
}

void BM_Curve2_FreeCurveOutline(benchmark::State& state) {
    Offline();
    CCurveEdit_2::C_Cmd base;
    base.m_cCmd = Description(1, kPoints, 0);
    base.m_mOutline = base.m_cCmd.m_mPos;
    base.m_giPointOffset.SetArraySize(kPoints);
    for (int i = 0; i < kPoints; ++i) base.m_giPointOffset[i] = i;
    for (auto _ : state) {
        state.PauseTiming();
        CCurveEdit_2::C_Cmd c = base;
        state.ResumeTiming();
        CCurveEdit_2::Cal_Outline_FreeCurve(c);
        benchmark::DoNotOptimize(c.m_fLineLen);
    }
}
BENCHMARK(BM_Curve2_FreeCurveOutline)->Unit(benchmark::kMillisecond);

void BM_Curve2_FreeCurveOutline_Peer(benchmark::State& state) {
    Offline();
    const std::vector<double> pts = Points(kPoints);
    for (auto _ : state) FitAndSample(pts);
}
BENCHMARK(BM_Curve2_FreeCurveOutline_Peer)->Unit(benchmark::kMillisecond);

void BM_Curve2_FreePointCommands(benchmark::State& state) {
    Offline();
    CCurveEdit_2 base;
    for (int i = 0; i < kPoints; ++i) {
        CCurveEdit_2::C_Cmd c;
        c.m_cOrg = Description(4, 2, i);
        base.m_gcCmd.Add(c);
    }
    for (auto _ : state) {
        state.PauseTiming();
        CCurveEdit_2 p = base;
        state.ResumeTiming();
        if (p.Cal_All_Info(CCurveEdit_2::STATE_OUTLINE) != 1) state.SkipWithError("outline failed");
    }
}
BENCHMARK(BM_Curve2_FreePointCommands)->Unit(benchmark::kMillisecond);

void BM_Curve2_FreePointCommands_Peer(benchmark::State& state) {
    Offline();
    const std::vector<double> pts = Points(kPoints + 1);
    for (auto _ : state) FitAndSample(pts);
}
BENCHMARK(BM_Curve2_FreePointCommands_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
