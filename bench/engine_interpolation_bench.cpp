// Interpolation lines on the controller engine:
//  1. one runner step (GenStepPos) of a 32-axis line beside a direct
//     evaluation of the same line-time quintic and 32 outline quintics (with
//     their derivatives), in the same run: the ratio (target <= 2);
//  2. the planning of a 100- and a 1,000-point list, the work the translate
//     thread does off MainLoopThread;
//  3. the per-period cost of the controller with 8 lines of 4 axes running
//     at once (median and p99 of the fiber chain's CPU time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "planning/core/planningstate.h"
#include "bench_support.h"
#include "pulsehost/engine/interpolation/interpolationsteprunner.h"
#include "pulsehost/engine/interpolation/pointlistplanning.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/testing/enginetestharness.h"

namespace {

// The logical axis count stays at 32 whatever the thread count, so the same options serve the
// single-thread runner benchmark and the eight-thread line benchmark.
CEngineHarness::Options Axes32(int threads) {
    CEngineHarness::Options o;
    o.nThreads = threads;
    o.nLogicalAxes = 32;
    return o;
}

// A 32-axis line of S outline sections (line time 1 each, random quintics)
// and one main-line section s(t) = t over S seconds.
void FillLine(CInterpolationProperty& p, int S) {
    // The fixed seed gives the same coefficients on each run, so timings are taken on the same
    // line.
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1, 1);
    p.Reset();
    p.nPointDem = 32;
    p.m_nLineSerial = 1;
    p.m_nInstructionKind = CInterpolationProperty::kKindPlannedOutline;
    p.m_nPlanningKind = CInterpolationProperty::kPlanWithLine;
    p.bSeamlessConnectNextInterpolationIns = 0;
    p.fMaxCombineJert = 1e4;
    for (int k = 0; k < 32; ++k) p.pInterAxisIDs[k] = k;
    p.MainLinePar.SetArraySize(1);
    p.MainLinePar[0] = MainLineParDataStruct{1, static_cast<double>(S), 0, {0, 0, 0, 0, 1, 0}};
    p.OutLinePar.SetArraySize(S);
    p.m_cOutLineCoefs.SetArraySize(S * 32 * 6);
    // Section j covers line time j to j + 1. Its coefficients lie at j * 192, six per axis with
    // the highest power first, so axis 2 of section 1 starts at 192 + 12 = 204.
    for (int j = 0; j < S; ++j) {
        p.OutLinePar[j] = OutLineParDataStruct{1, 32, j + 1.0, static_cast<double>(j)};
        // The constant terms of section 0 are zero, so all axes start at position 0, which matches
        // the zero reference position handed to the runner. Later sections keep random constants,
        // so positions jump at section borders; the line is meant for timing, not for motion.
        for (int i = 0; i < 32 * 6; ++i) p.m_cOutLineCoefs[j * 32 * 6 + i] = j == 0 && i % 6 == 5 ? 0 : u(g);
    }
    // Marked ready only after all the arrays are filled.
    p.SetLineDataReady(1);
}

// Horner form with the highest power first: {0, 0, 0, 0, 1, 0} at x = 3 gives 3.
inline double Poly(const double* c, double x) { return ((((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4]) * x + c[5]; }
// The derivative of Poly by x, with the same coefficient order; the constant c[5] drops out.
inline double PolyD(const double* c, double x) {
    return (((5 * c[0] * x + 4 * c[1]) * x + 3 * c[2]) * x + 2 * c[3]) * x + c[4];
}

// Both loops run inside one iteration and are timed separately by t0, t1 and t2. The benchmark's
// own time covers the two together plus the runner's set-up, so the comparison is read from the
// counters.
void BM_RunnerStepBesideDirectEvaluation(benchmark::State& state) {
    CEngineHarness h(Axes32(1));
    const int S = 20;
    CInterpolationProperty p;
    FillLine(p, S);
    CInterpolationStepRuner r;
    r.Init(5, &h.Server(), &h.Server(), 32);
    CMyArray<double> ref(32), start, actual;
    for (int i = 0; i < 32; ++i) ref[i] = 0;
    double pos[32], vel[32], acc[32] = {};
    int axes[32], n = 0;
    const double T = GetEngineConfig().fControlPeriod;
    // Stops two periods short of the line's end, so each step falls inside the line: with a 2 ms
    // period, 20 s gives 9998 steps and a last t of 19.994 s.
    const int steps = static_cast<int>(S / T) - 2;
    double runnerNs = 0, directNs = 0, sink = 0;
    long long total = 0;
    for (auto _ : state) {
        // The runner is taken back to the start of the same line for each iteration; this set-up
        // lies before t0 and so outside the runner's time.
        r.Reset();
        r.SetInterpolationLineParameter(&p, ref, start, actual, 1, 0, 0, 0);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; ++i) {
            r.GenStepPos(pos, vel, acc, n, axes);
            benchmark::DoNotOptimize(pos);
        }
        auto t1 = std::chrono::steady_clock::now();
        // The same work written out: line time from the main line, its
        // section found forward, 32 positions and velocities.
        int j = 0;
        // j is kept from step to step and only moves forward, because s grows with t. The section
        // search therefore costs at most S - 1 advances over the whole line.
        const MainLineParDataStruct& m = p.MainLinePar[0];
        for (int i = 0; i < steps; ++i) {
            const double t = i * T;
            const double s = Poly(m.fCoef, t - m.fStartTime), v = PolyD(m.fCoef, t - m.fStartTime);
            while (j + 1 < S && s > p.OutLinePar[j].fEndLineTime) ++j;
            // Time within the section: at s = 3.5, j has moved to 3 and x is 0.5. At s exactly on
            // a border the earlier section is still used, with x = 1.
            const double x = s - p.OutLinePar[j].fStartLineTime;
            const double* c = p.m_cOutLineCoefs.m_pArrayData + j * 32 * 6;
            for (int k = 0; k < 32; ++k, c += 6) {
                pos[k] = Poly(c, x);
                // Chain rule: the outline's slope by line time, multiplied by the speed v of line
                // time itself.
                vel[k] = PolyD(c, x) * v;
            }
            benchmark::DoNotOptimize(pos);
            benchmark::DoNotOptimize(vel);
        }
        auto t2 = std::chrono::steady_clock::now();
        runnerNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        sink += pos[0];
        total += steps;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["runner-ns-per-step"] = runnerNs / total;
    state.counters["direct-ns-per-step"] = directNs / total;
    state.counters["ratio"] = runnerNs / directNs;
    state.counters["ratio-target"] = 2;
}
BENCHMARK(BM_RunnerStepBesideDirectEvaluation)->Unit(benchmark::kMillisecond);

// A smooth 2-axis list of n points; planned as the translate thread does.
void BM_TranslatePlanning(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> pts(2 * static_cast<size_t>(n));
    // A figure of eight over nearly one turn, with x drifting by 0.3 per point so that it doesn't
    // close. Coordinates are interleaved: for n = 100, point 25 is about (7.5, 0.05), stored at 50
    // and 51.
    for (int i = 0; i < n; ++i) {
        const double a = 6.28 * i / n;
        pts[2 * i] = 50 * std::cos(a) + 0.3 * i;
        pts[2 * i + 1] = 30 * std::sin(2 * a);
    }
    const double vel[2] = {50, 50}, acc[2] = {500, 500}, jerk[2] = {5000, 5000};
    int combine[32];
    for (int& c : combine) c = -1;
    combine[0] = 1;
    combine[1] = 2;
    // The state and the plan are set up once and reused, so the loop times the planning call
    // alone.
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    PointListPlan plan;
    for (auto _ : state) {
        NormUnit_Pre_PlaningInterpolationSLine(&sd, pts.data(), 2, n, vel, acc, jerk, 80, 800, 8000, combine, plan);
        benchmark::DoNotOptimize(plan.nMain);
    }
    state.counters["sections"] = plan.nOut;
}
BENCHMARK(BM_TranslatePlanning)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Takes a copy, so the caller's samples keep their order. The index is rounded down: 5000 samples
// at q = 0.99 give index 4949. v must hold at least one value.
double At(std::vector<long long> v, double q) {
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[static_cast<size_t>(q * (v.size() - 1))]);
}

void BM_EightLinesOfFourAxesPeriod(benchmark::State& state) {
    for (auto _ : state) {
        CEngineHarness h(Axes32(8));
        for (int a = 0; a < 32; ++a) {
            h.Server().SetAxisVirtualBind2Reg(a, 100 + a, -1, 1);
            h.Server().SetMaxVel(a, 50);
            h.Server().SetMaxAcc(a, 200, 200);
            h.Server().SetMaxAAcc(a, 2000);
        }
        // Thread t: a 4-axis line on axes 4t..4t+3 of 20 s, from rest to rest.
        const double D = 20;
        for (int t = 0; t < 8; ++t) {
            std::vector<double> out(1 + 6 * 4, 0.0), sec(4, 1.0), lim(4, 1e3), end(4);
            std::vector<int> ids(4);
            out[0] = 1;
            for (int k = 0; k < 4; ++k) {
                ids[k] = 4 * t + k;
                out[1 + 6 * k + 4] = 5.0 + k;  // straight to 5 + k
                end[k] = 5.0 + k;
            }
            // The duration, then s(t) = 10(t/D)^3 - 15(t/D)^4 + 6(t/D)^5. It runs from 0 to 1 with
            // zero speed and acceleration at both ends; at t = 10 it is 0.5, so axis k is halfway
            // to 5 + k.
            const double main[7] = {D, 6 / std::pow(D, 5), -15 / std::pow(D, 4), 10 / std::pow(D, 3), 0, 0, 0};
            auto* ins = new CMotionCodeStruct;
            ins->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(25, 1, out.data(), 7, 1, main, t, end.data(),
                                                                   ids.data(), sec.data(), sec.data(), sec.data(),
                                                                   lim.data(), lim.data(), lim.data(), 0, 1, 1e4, 1e3,
                                                                   1e2, 1);
            h.Server().AppendMotionCode(t, ins);
        }
        h.Step(10);
        std::vector<long long> ns;
        // One period per sample. At 2 ms, the 5010 periods stepped in all last 10.02 s, about half
        // of the 20 s lines, so the lines should still be moving at the last sample.
        for (int i = 0; i < 5000; ++i) {
            const long long before = h.GetChainNanoseconds();
            h.Step(1);
            ns.push_back(h.GetChainNanoseconds() - before);
        }
        state.counters["p50-us"] = At(ns, 0.5) / 1000;
        state.counters["p99-us"] = At(ns, 0.99) / 1000;
        state.counters["p50-of-2ms"] = At(ns, 0.5) / 2e6;
        // Summed after the last sample, to show whether the lines lasted through the measurement.
        state.counters["lines-running"] = 0;
        for (int t = 0; t < 8; ++t) state.counters["lines-running"] += h.Server().beRunnerInterpolationSectionRun(t);
        state.counters["error"] = h.Server().HasError();
    }
}
BENCHMARK(BM_EightLinesOfFourAxesPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
