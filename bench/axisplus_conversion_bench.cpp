// Conversions of 1,000 poses through the exports beside the curve editor's
// batch operations on the same poses: the batch inverse (one worker thread,
// the copies, the recorded call) beside Coord2Axis_2, and beside 1,000
// single inverse exports (one worker thread each); the batch forward beside
// Axis2Coord_2. The chain: translations x, y, z, rotations about z and x, a
// tool point off the last axis and a tool vector, with ratios and offsets.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "basekit/serialize/autosavevar.h"

namespace {

namespace X = ZR_Controler_Extend;
constexpr int kPoses = 1000;
constexpr int kCurve = 3;
constexpr __int64 kChainId = 1050901;

struct Setup {
    std::vector<double> poses, vectors, points, start;
    std::string store;
    ~Setup() {
        unlink(store.c_str());
        unlink((store + ".lock").c_str());  // the store's lock file beside it
    }
    Setup() {
        // The recorded calls go to a store of this run, removed at the end.
        store = "/tmp/axisplus_conversion_bench_" + std::to_string(getpid()) + ".dat";
        const std::u16string path(store.begin(), store.end());
        CAutoSaveVar2File::SetFilePath(path.c_str());
        C_CoordConv_Extend c = coordconv_fixture::ChainB();
        c.m_gcOrgTarget[0].cPoint = CMyPoint<3>(0.5, 1, -4);
        CoordConvChainStore_Register(kChainId, c);
        int virt[5] = {0, 1, 2, 3, 4}, phys[5] = {20, 21, 22, 23, 24};
        double ratio[5] = {2, 0.5, 1, 360, 180}, offset[5] = {1, -2, 0.5, 10, 5};
        X::Curve_Set_Inv_Param(kCurve, kChainId, 5, virt, 5, phys, ratio, offset, nullptr, nullptr);
        // A path of poses close to each other; targets are their tools.
        for (int i = 0; i < kPoses; ++i) {
            const double t = i * 0.01;
            const double pose[5] = {1 + t, -2 + 0.5 * t, 0.5 - t, 10 + 30 * t, 5 + 10 * t};
            poses.insert(poses.end(), pose, pose + 5);
        }
        vectors.resize(3 * kPoses);
        points.resize(3 * kPoses);
        X::Curve_BatchAxis2Coord(kCurve, kPoses, poses.data(), vectors.data(), points.data());
        start.assign(poses.begin(), poses.begin() + 5);
        start[0] += 0.1;
    }
};

Setup& S() {
    static Setup s;
    return s;
}

void BM_BatchCoord2AxisExport(benchmark::State& state) {
    Setup& s = S();
    std::vector<double> out(5 * kPoses);
    for (auto _ : state) {
        if (X::Curve_BatchCoord2Axis(kCurve, s.start.data(), kPoses, s.vectors.data(), s.points.data(),
                                     out.data()) != 1)
            state.SkipWithError("not solved");
    }
    state.SetItemsProcessed(state.iterations() * kPoses);
}
BENCHMARK(BM_BatchCoord2AxisExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchCoord2AxisEditor(benchmark::State& state) {
    Setup& s = S();
    auto e = Get_Curve_Object(kCurve);
    CMyArray<double> start;
    start.SetData(s.start.data(), 5);
    CMyMatx vectors, points, out;
    vectors.CreateMatrix(kPoses, 3);
    vectors.SetData(s.vectors.data());
    points.CreateMatrix(kPoses, 3);
    points.SetData(s.points.data());
    for (auto _ : state) {
        if (e->Coord2Axis_2(start, vectors, points, out) != 1) state.SkipWithError("not solved");
    }
    state.SetItemsProcessed(state.iterations() * kPoses);
}
BENCHMARK(BM_BatchCoord2AxisEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the two records the export writes to the store per call
// (the editor's operation records nothing itself).
void BM_BatchCoord2AxisEditorRecorded(benchmark::State& state) {
    Setup& s = S();
    auto e = Get_Curve_Object(kCurve);
    CMyArray<double> start;
    start.SetData(s.start.data(), 5);
    CMyMatx vectors, points, out;
    vectors.CreateMatrix(kPoses, 3);
    vectors.SetData(s.vectors.data());
    points.CreateMatrix(kPoses, 3);
    points.SetData(s.points.data());
    for (auto _ : state) {
        CAutoSaveVar2File::RecordArgs(u"CCurve_Edit::Coord2Axis_2", u"bench", start, vectors, points);
        if (e->Coord2Axis_2(start, vectors, points, out) != 1) state.SkipWithError("not solved");
        CAutoSaveVar2File::RecordArgs(u"CCurve_Edit::Coord2Axis_2_Out", u"bench", out);
    }
    state.SetItemsProcessed(state.iterations() * kPoses);
}
BENCHMARK(BM_BatchCoord2AxisEditorRecorded)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleCoord2AxisExports(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        std::vector<double> seed = s.start, out(5);
        for (int i = 0; i < kPoses; ++i) {
            if (X::Curve_Coord2Axis(kCurve, seed.data(), &s.vectors[3 * i], &s.points[3 * i], out.data()) != 1)
                state.SkipWithError("not solved");
            seed = out;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoses);
}
BENCHMARK(BM_SingleCoord2AxisExports)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchAxis2CoordExport(benchmark::State& state) {
    Setup& s = S();
    std::vector<double> vectors(3 * kPoses), points(3 * kPoses);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) X::Curve_BatchAxis2Coord(kCurve, count, s.poses.data(), vectors.data(), points.data());
    state.SetItemsProcessed(state.iterations() * count);
}
// No pose: the call's own cost (the worker thread, the table, the counts).
BENCHMARK(BM_BatchAxis2CoordExport)->Arg(kPoses)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BatchAxis2CoordEditor(benchmark::State& state) {
    Setup& s = S();
    auto e = Get_Curve_Object(kCurve);
    CMyMatx poses, vectors, points;
    poses.CreateMatrix(kPoses, 5);
    poses.SetData(s.poses.data());
    for (auto _ : state) e->Axis2Coord_2(poses, vectors, points);
    state.SetItemsProcessed(state.iterations() * kPoses);
}
BENCHMARK(BM_BatchAxis2CoordEditor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The editor's batch forward on a new thread per call, as the export runs
// it: the thread's own heap is part of what the export costs.
void BM_BatchAxis2CoordEditorOnNewThread(benchmark::State& state) {
    Setup& s = S();
    auto e = Get_Curve_Object(kCurve);
    CMyMatx poses;
    poses.CreateMatrix(kPoses, 5);
    poses.SetData(s.poses.data());
    for (auto _ : state) {
        std::thread t([&] {
            CMyMatx vectors, points;
            e->Axis2Coord_2(poses, vectors, points);
        });
        t.join();
    }
    state.SetItemsProcessed(state.iterations() * kPoses);
}
BENCHMARK(BM_BatchAxis2CoordEditorOnNewThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
