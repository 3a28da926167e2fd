// Planning time of the point-to-point S-curve move over random state-to-state
// problems (the usual measure of time-optimal jerk-limited planners): four
// fixed sets of 10,000 problems (both ends at rest; moving start to rest, the
// SGO case; both ends moving; short moves), seeded 5489. Reports mean, p99 and
// worst time per call, the share of the three stages, the median, p99 and
// worst time of the candidate stage (stage 3), also on the thread's CPU clock
// (and the worst over its problems of each one's least CPU time in three
// passes over the set), and heap allocations per call, beside a reference
// planner for zero boundary accelerations: the
// classic time-optimal double-S profile, run on the problems whose peak
// velocity lies at or above max(v0, v1) (the others are skipped and counted).
// time_excess_* compare our total move time with the reference's (ours /
// reference - 1). output_bits_hash48 hashes every table (bits and row count)
// of the timed pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "planning/scurve/moveproblems_testhelper.h"
#include "planning/scurve/run2target.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "bench_support.h"
#include "testsupport/doublesreference.h"

using scurve_problems::MoveClass;
using scurve_problems::MoveProblem;

namespace {

constexpr int kSetSize = 10000;

const std::vector<MoveProblem>& ProblemSet(MoveClass cls) {
    static std::vector<MoveProblem> sets[4];
    auto& s = sets[static_cast<int>(cls)];
    if (s.empty()) {
        scurve_problems::MoveProblemSource source(5489u);
        s = source.Many(cls, kSetSize);
    }
    return s;
}

// The double-S reference: total time, or -1 when the peak velocity would lie
// below max(v0, v1) (not a double-S problem).
double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

uint64_t HashBytes(uint64_t h, const void* data, size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

double ReferenceTime(const MoveProblem& m) {
    return zr_test::DoubleSReferenceTime(m.J, m.A, m.D, m.V, m.p0, m.v0, m.p1, m.v1);
}

void BM_Run2TargetPos3_SCurve(benchmark::State& state) {
    const auto cls = static_cast<MoveClass>(state.range(0));
    const auto& problems = ProblemSet(cls);
    auto ps = std::make_unique<PlanningState>();
    ArcInterSpaceFrom3PointStackData sd{ps.get()};
    double P[35];
    int n;
    std::vector<double> times, stage3Times, stage3Cpu, stage3CpuLeast;
    times.reserve(problems.size());
    stage3Times.reserve(problems.size());
    stage3Cpu.reserve(problems.size());
    int stages[4] = {}, refused = 0, refSkipped = 0, refCount = 0;
    double stageSeconds[4] = {};
    double ratioSum = 0, ratioWorst = -1e300;
    uint64_t mallocs = 0;
    double refSeconds = 0;
    uint64_t outputHash = 1469598103934665603ull;  // FNV-1a over every table's bits and count
    for (auto _ : state) {
        PlanningStateInitialize(ps.get());
        // Warm-up: the root finder's table and the caches of the machine.
        for (const auto& m : problems) {
            try {
                Run2TargetPos3_SCurve(&sd, m.J, m.A, m.V, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1, m.D, false, P, &n);
            } catch (const CMy_Assert_Exception&) {
            }
        }
        times.clear();
        stage3Times.clear();
        stage3Cpu.clear();
        for (int k = 0; k < 4; ++k) stages[k] = 0, stageSeconds[k] = 0;
        refused = refSkipped = refCount = 0;
        ratioSum = 0;
        ratioWorst = -1e300;
        const uint64_t before = zr_bench::MallocCount();
        for (const auto& m : problems) {
            Run2TargetDiagnostics diag;
            const double c0 = ThreadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            try {
                Run2TargetPos3_SCurve(&sd, m.J, m.A, m.V, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1, m.D, false, P, &n, &diag);
            } catch (const CMy_Assert_Exception&) {
                n = -1;
            }
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = ThreadCpuSeconds();
            times.push_back(std::chrono::duration<double>(t1 - t0).count());
            outputHash = HashBytes(outputHash, &n, sizeof n);
            if (n > 0) outputHash = HashBytes(outputHash, P, sizeof(double) * 5 * static_cast<size_t>(n));
            if (n < 0) {
                ++refused;
                continue;
            }
            ++stages[diag.stage];
            stageSeconds[diag.stage] += times.back();
            if (diag.stage == 3) {
                stage3Times.push_back(times.back());
                stage3Cpu.push_back(c1 - c0);
            }
            if (m.a0 == 0 && m.a1 == 0) {
                const double ref = ReferenceTime(m);
                if (ref < 0) {
                    ++refSkipped;
                    continue;
                }
                double total = 0;
                for (int i = 0; i < n; ++i) total += P[5 * i];
                const double ratio = ref > 0 ? total / ref : 1.0;
                ratioSum += ratio;
                ratioWorst = std::max(ratioWorst, ratio);
                ++refCount;
            }
        }
        mallocs = zr_bench::MallocCount() - before;
        // Two more passes over the whole set in the same order: per stage-3
        // problem the least CPU time of the three passes, so that the worst of
        // those is the planner's own and not an interrupt's or a preemption's
        // on the shared machine.
        stage3CpuLeast = stage3Cpu;
        for (int pass = 0; pass < 2; ++pass) {
            size_t s3 = 0;
            for (const auto& m : problems) {
                Run2TargetDiagnostics diag;
                const double c0 = ThreadCpuSeconds();
                try {
                    Run2TargetPos3_SCurve(&sd, m.J, m.A, m.V, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1, m.D, false, P, &n,
                                          &diag);
                } catch (const CMy_Assert_Exception&) {
                    n = -1;
                }
                const double c1 = ThreadCpuSeconds();
                if (n >= 0 && diag.stage == 3 && s3 < stage3CpuLeast.size()) {
                    stage3CpuLeast[s3] = std::min(stage3CpuLeast[s3], c1 - c0);
                    ++s3;
                }
            }
        }
        // The reference over the same eligible problems, timed as a loop.
        double sink = 0;
        const auto r0 = std::chrono::steady_clock::now();
        for (const auto& m : problems)
            if (m.a0 == 0 && m.a1 == 0) sink += ReferenceTime(m);
        const auto r1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sink);
        refSeconds = std::chrono::duration<double>(r1 - r0).count();
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : times) sum += t;
    const double count = static_cast<double>(times.size());
    int refCalls = 0;
    for (const auto& m : problems) refCalls += (m.a0 == 0 && m.a1 == 0);
    const double meanUs = 1e6 * sum / count;
    const double refMeanUs = refCalls > 0 ? 1e6 * refSeconds / refCalls : 0.0;
    state.counters["mean_us"] = meanUs;
    state.counters["p99_us"] = 1e6 * sorted[static_cast<size_t>(0.99 * (count - 1))];
    state.counters["worst_us"] = 1e6 * sorted.back();
    for (int k = 1; k <= 3; ++k) {
        const char* names[4] = {"", "stage1_mean_us", "stage2_mean_us", "stage3_mean_us"};
        state.counters[names[k]] = stages[k] > 0 ? 1e6 * stageSeconds[k] / stages[k] : 0.0;
    }
    std::sort(stage3Times.begin(), stage3Times.end());
    if (!stage3Times.empty()) {
        const size_t n3 = stage3Times.size();
        state.counters["stage3_median_us"] = 1e6 * stage3Times[n3 / 2];
        state.counters["stage3_p99_us"] = 1e6 * stage3Times[static_cast<size_t>(0.99 * static_cast<double>(n3 - 1))];
        state.counters["stage3_worst_us"] = 1e6 * stage3Times.back();
        // The same on the thread's CPU clock: without the time the thread was
        // preempted on a loaded machine (includes the two clock reads).
        std::sort(stage3Cpu.begin(), stage3Cpu.end());
        state.counters["stage3_cpu_median_us"] = 1e6 * stage3Cpu[n3 / 2];
        state.counters["stage3_cpu_worst_us"] = 1e6 * stage3Cpu.back();
        state.counters["stage3_cpu_worst_least_of_3_us"] =
            1e6 * *std::max_element(stage3CpuLeast.begin(), stage3CpuLeast.end());
    }
    state.counters["stage1"] = stages[1] / count;
    state.counters["stage2"] = stages[2] / count;
    state.counters["stage3"] = stages[3] / count;
    state.counters["refused"] = refused;
    // The tables themselves: equal between two builds when their plans are bit for bit the same.
    state.counters["output_bits_hash48"] = static_cast<double>(outputHash >> 16);
    state.counters["mallocs_per_call"] = mallocs / count;
    state.counters["ref_mean_us"] = refMeanUs;
    state.counters["mean_vs_ref"] = refMeanUs > 0 ? meanUs / refMeanUs : 0.0;
    state.counters["ref_skipped"] = refSkipped;
    // Excess of our total move time over the reference's (0: equal).
    state.counters["time_excess_mean"] = refCount > 0 ? ratioSum / refCount - 1.0 : 0.0;
    state.counters["time_excess_worst"] = refCount > 0 ? ratioWorst - 1.0 : 0.0;
}

}  // namespace

BENCHMARK(BM_Run2TargetPos3_SCurve)
    ->ArgName("set")
    ->Arg(static_cast<int>(MoveClass::kRestToRest))
    ->Arg(static_cast<int>(MoveClass::kMovingToRest))
    ->Arg(static_cast<int>(MoveClass::kMovingToMoving))
    ->Arg(static_cast<int>(MoveClass::kShort))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
