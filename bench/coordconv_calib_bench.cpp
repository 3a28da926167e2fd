// The optic-centre calibration and the jog search of the conversion chain:
// the fit's least-squares solve beside LAPACKE's dgelsy on the same system,
// a cache hit among 21 cached chains, and GenJogLine beside one Inv0 batch.
#include <benchmark/benchmark.h>
#include <lapacke.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/coordconv/coordconv_opticcal.h"
#include "axisplus/math/smallmath.h"
#include "basekit/serialize/autosavevar.h"
#include "bench/bench_support.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

using Chain = C_CoordConv_Extend;

using coordconv_fixture::ChainB;
using coordconv_fixture::ChainC;

// The fit's system for m random poses of chain C: rows (1 at X/Y/Z, -V1,
// -V2 at a, b, -V3 at t_j) and the points as right-hand sides.
void FitSystem(int m, CMyArray<CMyArray<double>>& rows, CMyArray<double>& rhs) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> turn(-3, 3), slide(-50, 50);
    Chain frame = ChainC();
    frame.m_gcOrgTarget.SetArraySize(0);
    for (const CMyVector<3>& v : {CMyVector<3>(0, 0, -1), CMyVector<3>(-1, 0, 0), CMyVector<3>(0, 1, 0)}) {
        Chain::tConv e;
        e.nType = Chain::kTargetPointWithCoord;
        e.nBindAxis = 4;
        e.cPoint = CMyPoint<3>(0, 0, 0);
        e.cVector = v;
        frame.AddOrgTarget(e);
    }
    for (int j = 0; j < m; ++j) {
        CMyArray<double> pos;
        for (double x : {turn(rng), turn(rng), slide(rng), slide(rng), slide(rng)}) pos.Add(x);
        const CMyArray<Chain::tConv> conv = frame.Conv(pos);
        for (int k = 0; k < 3; ++k) {
            CMyArray<double> row;
            row.SetArraySize(m + 5);
            row.Fill(0.0);
            row[k] = 1;
            row[3] = -conv[0].cVector[k];
            row[4] = -conv[1].cVector[k];
            row[5 + j] = -conv[2].cVector[k];
            rows.Add(row);
            rhs.Add(conv[0].cPoint[k]);
        }
    }
}

void BM_FitLeastSquare(benchmark::State& state) {
    CMyArray<CMyArray<double>> rows;
    CMyArray<double> rhs;
    FitSystem(static_cast<int>(state.range(0)), rows, rhs);
    for (auto _ : state) {
        double maxErr = 0;
        benchmark::DoNotOptimize(C_Small_Math::Least_Square(rows, rhs, CMyArray<double>(), nullptr, &maxErr));
    }
}
BENCHMARK(BM_FitLeastSquare)->Arg(13)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_FitDgelsy(benchmark::State& state) {
    CMyArray<CMyArray<double>> rows;
    CMyArray<double> rhs;
    FitSystem(static_cast<int>(state.range(0)), rows, rhs);
    const int m = rows.GetSize(), n = rows[0].GetSize();
    std::vector<double> a0(static_cast<size_t>(m) * n), b0(m);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) a0[static_cast<size_t>(i) * n + j] = rows[i][j];
        b0[i] = rhs[i];
    }
    std::vector<lapack_int> jpvt(n);
    for (auto _ : state) {
        std::vector<double> a = a0, b = b0;
        std::fill(jpvt.begin(), jpvt.end(), 0);
        lapack_int rank = 0;
        LAPACKE_dgelsy(LAPACK_ROW_MAJOR, m, n, 1, a.data(), n, b.data(), 1, jpvt.data(), 1e-12, &rank);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_FitDgelsy)->Arg(13)->Arg(200)->Unit(benchmark::kMicrosecond);

// A stand-in search that returns at once: the cache is filled without the
// minimum search, which the hit below never reaches.
void NoSearch(DEZUvavevUzavurodu&, int, double*, double*, double*, int, double, WCHAR*, WCHAR*, int&, double&) {}

void BM_CacheHitOf21(benchmark::State& state) {
    char dir[] = "/tmp/zr_calib_bench_XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no folder");
    const std::string store = std::string(dir) + "/store.dat";
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(Utf8ToUtf16(store).c_str());
    coordconv_optic::ResetCacheForTest();
    coordconv_optic::SearchEntry() = &NoSearch;
    Chain c = ChainC();
    auto poses = [](int i) {
        CMyArray<CMyArray<double>> p;
        for (int j = 0; j < 13; ++j) {
            CMyArray<double> row;
            for (double x : {0.1 * j, 0.05 * j - 0.3, 1.0 * i, 2.0 * j, -1.0 * j}) row.Add(x);
            p.Add(row);
        }
        return p;
    };
    Chain::tCalTargetPoint_Export r;
    SetMessageBoxCapture(true);  // the made-up poses have no depth spread
    for (int i = 0; i < 21; ++i) c.CalTargetPoint_OpticCenter(poses(i), CMyVector<3>(0, 1, 0), r);
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    const CMyArray<CMyArray<double>> last = poses(20);  // the newest: every entry is compared
    for (auto _ : state) benchmark::DoNotOptimize(c.CalTargetPoint_OpticCenter(last, CMyVector<3>(0, 1, 0), r));
    coordconv_optic::SearchEntry() = &coordconv_optic::RealSearch;
    coordconv_optic::ResetCacheForTest();
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(u"");
    unlink(store.c_str());
    rmdir(dir);
}
BENCHMARK(BM_CacheHitOf21)->Unit(benchmark::kMicrosecond);

// GenJogLine of chain B along a move that solves only in part, beside one
// Inv0 of a 50-pose batch.
void BM_GenJogLineChainB(benchmark::State& state) {
    const Chain c = ChainB();
    DEZUvavevUzavurodu controller;
    CMyArray<double> start;
    for (double x : {0.0, 0.0, 0.0, 0.3, 0.2}) start.Add(x);
    double f = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c.GenJogLine(controller, start, CMyVector<3>(30, -20, 10), &f));
    state.counters["fraction"] = f;
}
BENCHMARK(BM_GenJogLineChainB)->Unit(benchmark::kMillisecond);

void BM_Inv0Batch50ChainB(benchmark::State& state) {
    const Chain c = ChainB();
    DEZUvavevUzavurodu controller;
    CMyArray<double> start;
    for (double x : {0.0, 0.0, 0.0, 0.3, 0.2}) start.Add(x);
    const CMyArray<Chain::tConv> base = c.Conv(start);
    CMyArray<CMyArray<Chain::tConv>> batch;
    for (int i = 0; i < 50; ++i) {
        CMyArray<Chain::tConv> s = base;
        s[0].cPoint = CMyPoint<3>(base[0].cPoint + CMyVector<3>(30, -20, 10) * (i / 49.0));
        batch.Add(s);
    }
    CMyArray<CMyArray<double>> rows;
    for (auto _ : state) benchmark::DoNotOptimize(c.Inv0(controller, batch, start, rows));
}
BENCHMARK(BM_Inv0Batch50ChainB)->Unit(benchmark::kMillisecond);

}  // namespace
