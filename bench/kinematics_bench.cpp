// Serial-axis kinematics: the forward transform of a 6-connection rotary arm
// beside the same arm composed with Eigen rigid transforms (the reference
// peer; KDL is not installed here), and the inverse on random reachable full
// poses (one point, two vectors) with success rate and mean / worst time.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "planning/core/planningstate.h"
#include "planning/kinematics/forward.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/kinematics/chain_testhelper.h"
#include "planning/kinematics/inverse.h"
#include "planning/kinematics/outline_inverse.h"
#include "planning/kinematics/serialaxis.h"
#include "bench/bench_support.h"

namespace {

struct Joint {
    Eigen::Vector3d dir, point;
};

// A 6-axis arm: alternating z and y axes at spaced points.
std::vector<Joint> Arm() {
    return {{{0, 0, 1}, {0, 0, 0}},   {{0, 1, 0}, {0, 0, 0.4}}, {{0, 1, 0}, {0.5, 0, 0.4}},
            {{1, 0, 0}, {0.9, 0, 0.4}}, {{0, 1, 0}, {0.9, 0, 0.4}}, {{1, 0, 0}, {1.0, 0, 0.4}}};
}

CSerialAxisConnectInvertTransformData Record(bool limits) {
    const auto arm = Arm();
    CSerialAxisConnectInvertTransformData c;
    const int N = static_cast<int>(arm.size());
    c.RotateVectorsOrBasisVector = CEmxReal(3, N);
    c.RotatePointsOrNop = CEmxReal(3, N);
    c.iInputAxis2ScaleRemapData.SetDefaults(1, N);
    c.iAxis2SeariesConnectionDataGroup = CEmxReal(1, N);
    c.BeRotateOrBasis = CEmxReal(1, N);
    c.iAxisLogicalIndex2AxisInputList = CEmxReal(1, N);
    for (int k = 0; k < N; ++k) {
        for (int r = 0; r < 3; ++r) {
            c.RotateVectorsOrBasisVector.At(r, k) = arm[k].dir[r];
            c.RotatePointsOrNop.At(r, k) = arm[k].point[r];
        }
        c.iAxis2SeariesConnectionDataGroup[k] = 1;
        c.BeRotateOrBasis[k] = 1;
        c.iAxisLogicalIndex2AxisInputList[k] = k + 1;
    }
    c.OrgUserVectors = CEmxReal(3, 2, {1, 0, 0, 0, 1, 0});
    c.OrgUserVectorsK = CEmxReal(1, 2, {6, 6});
    c.iSeriesOrgUserVectorsGroup = CEmxReal(1, 2, {1, 1});
    c.OrgUserPoints = CEmxReal(3, 1, {1.1, 0, 0.4});
    c.OrgUserPointsK = CEmxReal(1, 1, {6});
    c.iSeriesOrgUserPointsGroup = CEmxReal(1, 1, {1});
    c.iConstraintGroupOfOrgUserVectors = CEmxReal(1, 2);
    c.iConstraintGroupOfOrgUserPoints = CEmxReal(1, 1);
    if (limits) {
        c.RotateArcOrBasisLenRange = CEmxReal(2, N);
        for (int k = 0; k < N; ++k) {
            c.RotateArcOrBasisLenRange.At(0, k) = -2.8;
            c.RotateArcOrBasisLenRange.At(1, k) = 2.8;
        }
    }
    return c;
}

void BM_ForwardSeriesTransform(benchmark::State& state) {
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    const auto rec = Record(false);
    const double values[6] = {0.1, -0.2, 0.3, 0.4, -0.5, 0.6};
    CEmxReal tv, tp;
    ForwardSeriesTransform(&sd, rec, values, 6, tv, tp);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        ForwardSeriesTransform(&sd, rec, values, 6, tv, tp);
        benchmark::DoNotOptimize(tp.Data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_ForwardSeriesTransform);

void BM_EigenComposedArm(benchmark::State& state) {
    const auto arm = Arm();
    const double values[6] = {0.1, -0.2, 0.3, 0.4, -0.5, 0.6};
    const Eigen::Vector3d p(1.1, 0, 0.4), v1(1, 0, 0), v2(0, 1, 0);
    for (auto _ : state) {
        Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
        for (int k = 0; k < 6; ++k)
            T = T * (Eigen::Translation3d(arm[k].point) * Eigen::AngleAxisd(values[k], arm[k].dir) *
                     Eigen::Translation3d(-arm[k].point));
        Eigen::Vector3d a = T * p, b = T.linear() * v1, c = T.linear() * v2;
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_EigenComposedArm);

// 10,000 random reachable full poses, seeds at mid-range (0).
void BM_InverseFullPose(benchmark::State& state) {
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    auto rec = Record(true);
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-2.8, 2.8);
    const int poses = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int solved = 0;
        double worst = 0, total = 0;
        for (int i = 0; i < poses; ++i) {
            double truth[6];
            for (double& t : truth) t = u(gen);
            CEmxReal tv, tp;
            ForwardSeriesTransform(&sd, rec, truth, 6, tv, tp);
            CEmxReal start(1, 6), out;
            int ok = 0;
            double msv = 0;
            const auto t0 = std::chrono::steady_clock::now();
            InvSerialTranslation(&sd, rec, start, tv, tp, out, ok, msv);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total += ms;
            worst = std::max(worst, ms);
            solved += ok;
        }
        state.counters["success"] = static_cast<double>(solved) / poses;
        state.counters["mean_ms"] = total / poses;
        state.counters["worst_ms"] = worst;
    }
}
BENCHMARK(BM_InverseFullPose)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The outline inverse with a tolerance nobody can meet (0) refines a quarter
// circle on a rotary-and-slides chain up to its sample bound: the full form's
// 100,000 samples, beside the 2,000 the unit test runs.
void BM_OutlineInverseUnreachableTolerance(benchmark::State& state) {
    const Eigen::Vector3d X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), O(0, 0, 0);
    const double r = 10, T = r * M_PI / 2;
    CEmxReal circle(1 + 18, 1), along(1 + 18, 1);
    circle[0] = along[0] = T;
    const double c[6] = {0, 1 / (24 * std::pow(r, 3)), 0, -1 / (2 * r), 0, r};
    const double s[6] = {1 / (120 * std::pow(r, 4)), 0, -1 / (6 * r * r), 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        circle[1 + i] = c[i];
        circle[7 + i] = s[i];
    }
    along[6] = 1;  // the vector (1, 0, 0) all along
    PlanningStateFixture block;
    int solved = 0;
    double fail = 0;
    size_t samples = 0;
    for (auto _ : state) {
        auto chain = Chain({{true, Z, O}, {false, X, O}, {false, Y, O}}, {{1, 0, 0}}, {3}, {{0, 0, 0}}, {3});
        CEmxReal par;
        InvOutLineSerialTranslationWithSampleBound(&block.sd, chain, CEmxReal(1, 3), 0.01, 0, along, circle, 0,
                                                   static_cast<size_t>(state.range(0)), par, solved, fail);
        samples = static_cast<size_t>(par.Cols()) + 1;
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["solved"] = solved;
}
BENCHMARK(BM_OutlineInverseUnreachableTolerance)
    ->Arg(2000)
    ->Arg(kOutlineInverseMaxSamples)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
