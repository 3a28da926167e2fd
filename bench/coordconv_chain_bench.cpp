// The conversion chain C_CoordConv_Extend: the forward conversion beside the
// same rigid motion composed with Eigen, the batch inverse beside the
// convertor called directly on the same rows, and the single inverse with
// its upload per call.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <random>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "bench/bench_support.h"

namespace {

using Chain = C_CoordConv_Extend;
using Entry = C_CoordConv_Extend::tConv;
// The Eigen chain multiplies rotary positions by this, so they are given in turns: 0.1 becomes
// about 0.628 rad, or 36 degrees.
constexpr double kTwoPi = 6.283185307179586;

CMyArray<double> A(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

// Three rotations and three translations; a point and two vectors on the
// last axis.
Chain SixAxisChain() {
    // The order of these calls fixes the axis index, and position arrays must follow it: 0, 2 and
    // 4 are turns, 1, 3 and 5 are slides. The targets are ordered too, since the Eigen bench reads
    // a point at index 0 and vectors at 1 and 2.
    Chain c;
    c.AddRotateAxis(CMyVector<3>(0, 0, 1), CMyPoint<3>(10, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddRotateAxis(CMyVector<3>(1, 0, 0), CMyPoint<3>(0, 5, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddRotateAxis(CMyVector<3>(0, 1, 1), CMyPoint<3>(1, 2, 3));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    c.AddOrgTargetPoint(-1, CMyPoint<3>(1, 1, 20));
    c.AddOrgTargetVector(-1, CMyVector<3>(0, 0, 1));
    c.AddOrgTargetVector(-1, CMyVector<3>(1, 0, 0));
    c.m_gfScaleK = A({1, 1, 1, 1, 1, 1});
    return c;
}

Eigen::Vector3d E(const CPointND<double, 3>& p) { return Eigen::Vector3d(p.m_Val[0], p.m_Val[1], p.m_Val[2]); }

void BM_ChainConvRotateUnitRound(benchmark::State& state) {
    const Chain c = SixAxisChain();
    const CMyArray<double> p = A({0.1, 20, -0.2, 5, 0.3, -7});
    // Taken after the chain and the positions are built, so their allocations stay out of the
    // reported count.
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyArray<Entry> moved = c.Conv_RotateUnitRound(p);
        benchmark::DoNotOptimize(moved.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_ChainConvRotateUnitRound);

// The same motion: one isometry per axis, composed from the base, applied to
// the point and the two vectors.
void BM_EigenIsometryChain(benchmark::State& state) {
    const Chain c = SixAxisChain();
    const std::vector<double> p = {0.1, 20, -0.2, 5, 0.3, -7};
    std::vector<Eigen::Vector3d> dirs, points;
    std::vector<int> rotate;
    for (int i = 0; i < c.GetAxisCount(); ++i) {
        dirs.push_back(E(c.m_gcConv[i].cVector));
        // A slide has no pivot; the zero only keeps the three lists index-aligned and is not read
        // in the timed loop.
        points.push_back(c.m_gcConv[i].nType == Chain::kRotateAxis ? E(c.m_gcConv[i].cPoint) : Eigen::Vector3d::Zero());
        rotate.push_back(c.m_gcConv[i].nType == Chain::kRotateAxis);
    }
    const Eigen::Vector3d point = E(c.m_gcOrgTarget[0].cPoint), v1 = E(c.m_gcOrgTarget[1].cVector),
                          v2 = E(c.m_gcOrgTarget[2].cVector);
    for (auto _ : state) {
        Eigen::Isometry3d m = Eigen::Isometry3d::Identity();
        for (size_t i = 0; i < dirs.size(); ++i) {
            if (rotate[i]) {
                // Eigen's translate and rotate multiply on the right, so the last call acts first
                // on a point: move the pivot to the origin, turn, move back. The pivot itself
                // therefore stays put; without the pair, each rotation would run about the origin.
                m.translate(points[i]);
                m.rotate(Eigen::AngleAxisd(p[i] * kTwoPi, dirs[i]));
                m.translate(-points[i]);
            } else {
                m.translate(p[i] * dirs[i]);
            }
        }
        // Directions take the linear part only, because the translation of the isometry must not
        // shift them.
        Eigen::Vector3d out[3] = {m * point, m.linear() * v1, m.linear() * v2};
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EigenIsometryChain);

// Three slides carry a turn about Z and a tilt about X, both through the origin. The target point
// lies on both pivots, so it follows the slides alone, and the vector (0, 1, 0) alone shows the
// two angles. Targets sit at index 0 (point) and 1 (vector), which the single inverse relies on.
Chain ChainB() {
    Chain c;
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    c.AddRotateAxis(CMyVector<3>(0, 0, 1), CMyPoint<3>(0, 0, 0));
    c.AddRotateAxis(CMyVector<3>(1, 0, 0), CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetPoint(-1, CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetVector(-1, CMyVector<3>(0, 1, 0));
    c.m_gfScaleK = A({1, 1, 1, 1, 1});
    return c;
}

// Targets come from converting random axis positions forward, so each has a solution by
// construction and a failed inverse is a real error. The fixed seed gives the three inverse
// benches the same poses. A tilt of at most 0.2 turns (72 degrees) keeps the vector off the Z
// axis, its horizontal part being at least cos 72 = 0.31; along Z, the turn would be undetermined.
CMyArray<CMyArray<Entry>> ReachablePoses(const Chain& c, int count) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> slide(-150, 150), turn(-0.5, 0.5), tilt(-0.2, 0.2);
    CMyArray<CMyArray<Entry>> poses;
    // A braced list is evaluated left to right, so the draws from the one generator keep the order
    // X, Y, Z, turn, tilt.
    for (int i = 0; i < count; ++i)
        poses.Add(c.Conv_RotateUnitRound(A({slide(rng), slide(rng), slide(rng), turn(rng), tilt(rng)})));
    return poses;
}

constexpr int kPoses = 1000;

void BM_ChainInv0_1000Poses(benchmark::State& state) {
    const Chain c = ChainB();
    const CMyArray<CMyArray<Entry>> poses = ReachablePoses(c, kPoses);
    DEZUvavevUzavurodu controller;
    CMyArray<CMyArray<double>> result;
    for (auto _ : state) {
        // Inv0 signals success with a null pointer; the empty array passes no start position.
        if (c.Inv0(controller, poses, CMyArray<double>(), result) != nullptr) state.SkipWithError("no solution");
        benchmark::DoNotOptimize(result.GetData());
    }
    // The rate is poses times iterations over time, and kInvert turns it into time per pose: 10
    // iterations in 20 ms are 10,000 poses, shown as 2 us.
    state.counters["per pose"] = benchmark::Counter(kPoses, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainInv0_1000Poses)->Unit(benchmark::kMillisecond);

// The convertor alone on the same rows, the chain loaded once beforehand.
void BM_ConvertorDirect_1000Poses(benchmark::State& state) {
    const Chain c = ChainB();
    const CMyArray<CMyArray<Entry>> poses = ReachablePoses(c, kPoses);
    CMyArray<double> rows;
    int width = 0;
    // Flattens the poses into one block and sets width to the number of values per pose, which the
    // upload below needs. The block must outlive the loop, as each iteration passes its pointer.
    c.ConvTarget2Data(poses, rows, width);
    DEZUvavevUzavurodu controller;
    c.Add2Controller(controller, CMyArray<double>(), CMyArray<double>());
    std::vector<double> start(5, 0.0);
    for (auto _ : state) {
        // The points are uploaded in each iteration, so the upload is part of the measured time,
        // while the chain loaded above is reused. Targets go in under index 0 and the result is
        // read under index 1. Here success is the value 1, not null as with Inv0.
        controller.SetPositionPoints(0, rows.GetData(), width, kPoses);
        WCHAR* text = nullptr;
        if (controller.ConvertSpaceCoordinatesToAxisPos(0, 0, 1, start.data(), &text, 0) != 1)
            state.SkipWithError("no solution");
        double* values = nullptr;
        int dim = 0, count = 0;
        controller.GetPositionPoints(1, values, dim, count);
        benchmark::DoNotOptimize(values);
    }
    state.counters["per pose"] = benchmark::Counter(kPoses, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConvertorDirect_1000Poses)->Unit(benchmark::kMillisecond);

// 1,000 single inverses, one upload each.
void BM_ChainInv1_1000Calls(benchmark::State& state) {
    const Chain c = ChainB();
    const CMyArray<CMyArray<Entry>> poses = ReachablePoses(c, kPoses);
    DEZUvavevUzavurodu controller;
    CMyArray<double> solution;
    for (auto _ : state) {
        for (int i = 0; i < kPoses; ++i) {
            // The two argument arrays are built inside the timed loop, so their cost is part of
            // the time per pose.
            CMyArray<CMyVector<3>> vectors;
            vectors.Add(poses[i][1].cVector);
            CMyArray<CMyPoint<3>> points;
            points.Add(poses[i][0].cPoint);
            if (c.Inv1_RotateUnitRound(controller, vectors, points, CMyArray<double>(), solution) != nullptr)
                state.SkipWithError("no solution");
        }
        benchmark::DoNotOptimize(solution.GetData());
    }
    state.counters["per pose"] = benchmark::Counter(kPoses, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainInv1_1000Calls)->Unit(benchmark::kMillisecond);

}  // namespace
