// Outline queries:
// (1) exact extents of a 1,000-section 3-axis quintic outline beside dense
//     sampling (1,000 samples per section); the counter "enclosed" is 1 when
//     the exact extents hold every sample;
// (2) the self-crossing candidates of a plane outline of 100 and 1,000
//     sections (a wandering curve), with the candidate count as a counter;
// (3) the nearest point of a 200-section 3-D outline to 2,000 targets near
//     it (each with a unique foot): the single search per target, the batch
//     on one thread and on all threads, beside dense sampling (6 per
//     section) refined by GSL's Brent minimiser in the best sample's
//     bracket. Counters: objective evaluations per target, the largest
//     line-time difference from the peer, the batch speed-up, whether
//     the batch on all threads gave bit for bit the one-thread line times,
//     and the bits of the line times hashed (output_bits_hash48);
// (4) the 2-D expansion (offset 1, outside) of a 40-section rounded
//     rectangle beside Clipper's round-join offset of the densely sampled
//     polygon, with the Hausdorff distance between the two results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/planningstate.h"
#include "planning/outline/geometry.h"
#include "planning/outline/nearest.h"
#include "planning/outline/queries.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"

#include <polyclipping/clipper.hpp>

#include "planning/outline/expand.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void RandomOutline(EmxMat& o, int D, int N) {
    std::mt19937 g(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    o.Resize(1 + 6 * D, N);
    for (int k = 0; k < N; ++k) {
        o(0, k) = k + 1;
        for (int r = 1; r < o.rows(); ++r) o(r, k) = u(g);
    }
}

void BM_Extents_Exact(benchmark::State& state) {
    EmxMat o;
    RandomOutline(o, 3, 1000);
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    OutLineExtents e;
    for (auto _ : state) {
        GetMinAndMaxPosFromOutLineInformation(&sd, View(o.rec()), &e);
        benchmark::DoNotOptimize(e.maxPos.data());
    }
    // Check against dense samples.
    bool enclosed = true;
    for (int k = 0; k < o.cols(); ++k)
        for (int i = 0; i <= 1000; ++i)
            for (int d = 0; d < 3; ++d) {
                double p = 0;
                for (int c = 0; c < 6; ++c) p = p * (i / 1000.0) + o(1 + 6 * d + c, k);
                const double slack = 1e-12 * std::max(1.0, std::fabs(p));
                enclosed = enclosed && p <= e.maxPos[d] + slack && p >= e.minPos[d] - slack;
            }
    state.counters["enclosed"] = enclosed;
}
BENCHMARK(BM_Extents_Exact)->Unit(benchmark::kMillisecond);

void BM_Extents_Sampled(benchmark::State& state) {
    EmxMat o;
    RandomOutline(o, 3, 1000);
    for (auto _ : state) {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (int k = 0; k < o.cols(); ++k)
            for (int i = 0; i <= 1000; ++i)
                for (int d = 0; d < 3; ++d) {
                    double p = 0;
                    for (int c = 0; c < 6; ++c) p = p * (i / 1000.0) + o(1 + 6 * d + c, k);
                    lo[d] = std::min(lo[d], p);
                    hi[d] = std::max(hi[d], p);
                }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}
BENCHMARK(BM_Extents_Sampled)->Unit(benchmark::kMillisecond);

// A continuous plane outline of N straight sections wandering on a loop that
// crosses itself.
void Wander(EmxMat& o, int N) {
    o.Resize(13, N);
    auto pt = [&](int k, double* p) {
        const double a = 4 * M_PI * k / N;
        p[0] = std::sin(a) * (1 + 0.3 * std::cos(0.5 * a));
        p[1] = std::sin(2 * a) * 0.5;
    };
    for (int k = 0; k < N; ++k) {
        double p0[2], p1[2];
        pt(k, p0);
        pt(k + 1, p1);
        o(0, k) = k + 1;
        for (int d = 0; d < 2; ++d) {
            o(1 + 6 * d + 4, k) = p1[d] - p0[d];
            o(1 + 6 * d + 5, k) = p0[d];
        }
    }
}

void BM_SelfCrossings(benchmark::State& state) {
    EmxMat o, l1, l2;
    Wander(o, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GetCrossPointLineTimeRangeOfOutLine(View(o.rec()), l1.rec(), l2.rec());
        benchmark::DoNotOptimize(l1.data());
    }
    state.counters["candidates"] = l1.cols();
}
BENCHMARK(BM_SelfCrossings)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A helix of radius 10 about the z axis over line time [0, 200], one
// quintic section per unit matching position and two derivatives at both
// ends, and 2,000 targets 0.05 outside it (unique feet).
struct HelixProblem {
    EmxMat o;
    std::vector<double> targets, feet;  // 3 x 2000, 2000
    HelixProblem() {
        const int N = 200;
        o.Resize(19, N);
        auto p = [](double s, int d, int order) {
            const double a = s / 10;
            const double c[3][3] = {{10 * std::cos(a), -std::sin(a), -std::cos(a) / 10},
                                    {10 * std::sin(a), std::cos(a), -std::sin(a) / 10},
                                    {0.5 * s, 0.5, 0}};
            return c[d][order];
        };
        for (int k = 0; k < N; ++k) {
            o(0, k) = k + 1;
            for (int d = 0; d < 3; ++d) {
                const double c0 = p(k, d, 0), c1 = p(k, d, 1), c2 = p(k, d, 2) / 2;
                const double e0 = p(k + 1, d, 0) - (c0 + c1 + c2), e1 = p(k + 1, d, 1) - (c1 + 2 * c2),
                             e2 = p(k + 1, d, 2) - 2 * c2;
                const double c3 = 10 * e0 - 4 * e1 + e2 / 2, c4 = -15 * e0 + 7 * e1 - e2, c5 = 6 * e0 - 3 * e1 + e2 / 2;
                const double col[6] = {c5, c4, c3, c2, c1, c0};
                for (int i = 0; i < 6; ++i) o(1 + 6 * d + i, k) = col[i];
            }
        }
        std::mt19937 g(5489);
        std::uniform_real_distribution<double> u(0.5, 199.5);
        for (int i = 0; i < 2000; ++i) {
            const double t = u(g);
            std::vector<double> q = GetPositionFromLenPos(View(o.rec()), t);
            const double r = std::hypot(q[0], q[1]);
            targets.insert(targets.end(), {q[0] * (1 + 0.05 / r), q[1] * (1 + 0.05 / r), q[2]});
            feet.push_back(t);
        }
    }
};

const HelixProblem& Helix() {
    static const HelixProblem h;
    return h;
}

// The peer: dense samples (6 per section), then Brent on the squared
// distance in the best sample's bracket.
struct PeerData {
    MatView o;
    const double* target;
    long evals;
};
double PeerSquared(double t, void* p) {
    PeerData* d = static_cast<PeerData*>(p);
    ++d->evals;
    const std::vector<double> q = GetPositionFromLenPos(d->o, t);
    return (q[0] - d->target[0]) * (q[0] - d->target[0]) + (q[1] - d->target[1]) * (q[1] - d->target[1]) +
           (q[2] - d->target[2]) * (q[2] - d->target[2]);
}
double PeerNearest(MatView o, const double* target, long* evals) {
    PeerData d{o, target, 0};
    const double T = GetAllOutLineLineTime(o), h = 1.0 / 6;
    int best = 0;
    double bv = PeerSquared(0, &d);
    const int n = static_cast<int>(std::lround(T / h));
    for (int i = 1; i <= n; ++i) {
        const double v = PeerSquared(i * h, &d);
        if (v < bv) bv = v, best = i;
    }
    double a = std::max(0.0, (best - 1) * h), b = std::min(T, (best + 1) * h), m = best * h;
    if (best == 0 || best == n) {
        *evals = d.evals;
        return m;
    }
    gsl_function F{&PeerSquared, &d};
    gsl_min_fminimizer* s = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
    gsl_min_fminimizer_set_with_values(s, &F, m, bv, a, PeerSquared(a, &d), b, PeerSquared(b, &d));
    for (int it = 0; it < 100; ++it) {
        gsl_min_fminimizer_iterate(s);
        a = gsl_min_fminimizer_x_lower(s);
        b = gsl_min_fminimizer_x_upper(s);
        if (gsl_min_test_interval(a, b, 1e-12, 0.0) == GSL_SUCCESS) break;
    }
    m = gsl_min_fminimizer_x_minimum(s);
    gsl_min_fminimizer_free(s);
    *evals = d.evals;
    return m;
}

// The bits of a list of values hashed to 48 bits (so a counter holds them
// exactly): a change that must keep the results bit for bit keeps the figure.
double OutputBitsHash48(const double* v, size_t n) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t w) { h = (h ^ w) * 1099511628211ull; };
    mix(static_cast<uint64_t>(n));
    for (size_t i = 0; i < n; ++i) {
        uint64_t w;
        std::memcpy(&w, &v[i], sizeof w);
        mix(w);
    }
    return static_cast<double>(h >> 16);
}

// Runs solve(target, &evals) -> line time over the 2,000 targets per
// benchmark iteration; counters: evaluations per target and the largest
// line-time error relative to T.
template <typename Solve>
void NearestOverTargets(benchmark::State& state, Solve&& solve) {
    const HelixProblem& h = Helix();
    const double T = GetAllOutLineLineTime(View(h.o.rec()));
    long evals = 0;
    double worst = 0;
    std::vector<double> times(2000);
    for (auto _ : state) {
        evals = 0;
        worst = 0;
        for (int i = 0; i < 2000; ++i) {
            const double x = solve(&h.targets[3 * static_cast<size_t>(i)], &evals);
            times[i] = x;
            worst = std::max(worst, std::fabs(x - h.feet[i]));
        }
    }
    if (evals > 0) state.counters["evals_per_target"] = evals / 2000.0;
    state.counters["worst_dt_over_T"] = worst / T;
    state.counters["output_bits_hash48"] = OutputBitsHash48(times.data(), times.size());
}

void BM_Nearest_Single(benchmark::State& state) {
    const MatView o = View(Helix().o.rec());
    const double T = GetAllOutLineLineTime(o);
    PlanningThreadSetUp();
    PlanningThreadStateGet().DisplayFlag = 0;
    // The library's single search, timed; each search goes on with the
    // generator the one before left.
    NearestOverTargets(state, [&](const double* t, long*) { return GetNearstPointFromTarggetPointInOutLine(o, t, 3, 10); });
    // Untimed: the same searches over the objective's public form with a
    // counting wrapper (the step-length probes may call it from several
    // threads), for the evaluations per target and the check that the
    // library's search gives the same line times bit for bit.
    const HelixProblem& h = Helix();
    PlanningThreadSetUp();  // the generator the timed pass started from
    PlanningThreadStateGet().DisplayFlag = 0;
    long evals = 0;
    std::vector<double> counted(2000);
    for (int i = 0; i < 2000; ++i) {
        const double* t = &h.targets[3 * static_cast<size_t>(i)];
        std::atomic<long> count{0};
        const SearchFunction f = [&](const double* x, int, std::vector<double>& y) {
            count.fetch_add(1, std::memory_order_relaxed);
            GetNearstPointFromTarggetPointInOutLine_GetYFun(x[0], o, T, t, 3, y);
        };
        const SearchResult r = MinimumSearchNearestPointLimit(f, 0.5 * T, 10);
        evals += count.load();
        counted[i] = std::min(std::max(r.X[0], 0.0), T);
    }
    state.counters["evals_per_target"] = evals / 2000.0;
    state.counters["objective_form_hash48"] = OutputBitsHash48(counted.data(), counted.size());
}
BENCHMARK(BM_Nearest_Single)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Nearest_Peer(benchmark::State& state) {
    const MatView o = View(Helix().o.rec());
    NearestOverTargets(state, [&](const double* t, long* evals) {
        long e = 0;
        const double x = PeerNearest(o, t, &e);
        *evals += e;
        return x;
    });
}
BENCHMARK(BM_Nearest_Peer)->Unit(benchmark::kMillisecond)->Iterations(1);

// The batch on one thread and on all threads; the speed-up and the largest
// difference of a batch entry from the peer's line time.
void BM_Nearest_Batch(benchmark::State& state) {
    const HelixProblem& h = Helix();
    const MatView o = View(h.o.rec());
    const double T = GetAllOutLineLineTime(o);
    CEmxReal targets;
    targets.Assign(3, 2000, h.targets.data());
    const int all = omp_get_max_threads();
    PlanningThreadSetUp();
    PlanningThreadStateGet().DisplayFlag = 0;
    double one = 0, many = 0, worst = 0;
    bool same = true;
    std::vector<double> last;
    for (auto _ : state) {
        CEmxReal times, single;
        for (int threads : {1, all}) {
            omp_set_num_threads(threads);
            const auto t0 = std::chrono::steady_clock::now();
            GetNearstPointFromTarggetPointInOutLineBatch(o, targets, times);
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            (threads == 1 ? one : many) = sec;
            if (threads == 1) single = times;
        }
        for (int i = 0; i < 2000; ++i) same = same && times[i] == single[i];
        omp_set_num_threads(all);
        for (int i = 0; i < 2000; ++i) worst = std::max(worst, std::fabs(times[i] - h.feet[i]));
        last.assign(times.Data(), times.Data() + 2000);
    }
    state.counters["threads"] = all;
    state.counters["speedup"] = many > 0 ? one / many : 0;
    state.counters["same_as_one_thread"] = same;
    state.counters["one_thread_ms"] = one * 1e3;
    state.counters["all_threads_ms"] = many * 1e3;
    state.counters["worst_dt_over_T"] = worst / T;
    state.counters["output_bits_hash48"] = OutputBitsHash48(last.data(), last.size());
}
BENCHMARK(BM_Nearest_Batch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A counter-clockwise rectangle [0, 40] x [0, 20] with corners of radius 5
// at unit speed in 40 quintic sections: each side in 6 pieces, each corner
// in 4 (matched in position and two derivatives at every break).
CEmxReal RoundedRectangle40() {
    struct S {
        double p[2], v[2], a[2];
    };
    std::vector<double> cols;
    double t = 0;
    auto add = [&](const S& s0, const S& s1, double L) {
        std::vector<double> col(13, 0.0);
        t += L;
        col[0] = t;
        for (int d = 0; d < 2; ++d) {
            const double c0 = s0.p[d], c1 = s0.v[d], c2 = s0.a[d] / 2;
            const double e0 = s1.p[d] - (c0 + c1 * L + c2 * L * L), e1 = s1.v[d] - (c1 + 2 * c2 * L),
                         e2 = s1.a[d] - 2 * c2;
            const double c3 = (10 * e0 - 4 * e1 * L + e2 * L * L / 2) / std::pow(L, 3);
            const double c4 = (-15 * e0 + 7 * e1 * L - e2 * L * L) / std::pow(L, 4);
            const double c5 = (6 * e0 - 3 * e1 * L + e2 * L * L / 2) / std::pow(L, 5);
            const double c[6] = {c5, c4, c3, c2, c1, c0};
            for (int k = 0; k < 6; ++k) col[1 + 6 * d + k] = c[k];
        }
        cols.insert(cols.end(), col.begin(), col.end());
    };
    auto line = [&](double x0, double y0, double x1, double y1, int n) {
        const double L = std::hypot(x1 - x0, y1 - y0), ux = (x1 - x0) / L, uy = (y1 - y0) / L;
        for (int i = 0; i < n; ++i) {
            const double a = static_cast<double>(i) / n, b = static_cast<double>(i + 1) / n;
            add({{x0 + a * (x1 - x0), y0 + a * (y1 - y0)}, {ux, uy}, {0, 0}},
                {{x0 + b * (x1 - x0), y0 + b * (y1 - y0)}, {ux, uy}, {0, 0}}, L / n);
        }
    };
    auto corner = [&](double cx, double cy, double phi0) {
        const double r = 5;
        auto at = [&](double phi) {
            return S{{cx + r * std::cos(phi), cy + r * std::sin(phi)},
                     {-std::sin(phi), std::cos(phi)},
                     {-std::cos(phi) / r, -std::sin(phi) / r}};
        };
        for (int i = 0; i < 4; ++i) add(at(phi0 + i * M_PI / 8), at(phi0 + (i + 1) * M_PI / 8), r * M_PI / 8);
    };
    line(20, 0, 35, 0, 3);
    corner(35, 5, -M_PI / 2);
    line(40, 5, 40, 15, 6);
    corner(35, 15, 0);
    line(35, 20, 5, 20, 6);
    corner(5, 15, M_PI / 2);
    line(0, 15, 0, 5, 6);
    corner(5, 5, M_PI);
    line(5, 0, 20, 0, 3);
    CEmxReal o;
    o.Assign(13, static_cast<int>(cols.size() / 13), cols.data());
    return o;
}

std::vector<std::array<double, 2>> Samples(const CEmxReal& o, double step) {
    const MatView v{o.Data(), o.Rows(), o.Cols()};
    const double T = GetAllOutLineLineTime(v);
    const int n = static_cast<int>(std::ceil(T / step));
    std::vector<std::array<double, 2>> pts;
    for (int i = 0; i < n; ++i) {
        const std::vector<double> p = GetPositionFromLenPos(v, T * i / n);
        pts.push_back({p[0], p[1]});
    }
    return pts;
}

// Largest distance of a point of a from the closed polygon b, and back.
double Hausdorff(const std::vector<std::array<double, 2>>& a, const std::vector<std::array<double, 2>>& b) {
    auto toPolygon = [](const std::array<double, 2>& p, const std::vector<std::array<double, 2>>& poly) {
        double best = 1e300;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& u = poly[i];
            const auto& w = poly[(i + 1) % poly.size()];
            const double dx = w[0] - u[0], dy = w[1] - u[1], L2 = dx * dx + dy * dy;
            double s = L2 > 0 ? ((p[0] - u[0]) * dx + (p[1] - u[1]) * dy) / L2 : 0;
            s = std::min(1.0, std::max(0.0, s));
            best = std::min(best, std::hypot(p[0] - u[0] - s * dx, p[1] - u[1] - s * dy));
        }
        return best;
    };
    double h = 0;
    for (const auto& p : a) h = std::max(h, toPolygon(p, b));
    for (const auto& p : b) h = std::max(h, toPolygon(p, a));
    return h;
}

void BM_Expand_Ours(benchmark::State& state) {
    const CEmxReal o = RoundedRectangle40();
    PlanningThreadSetUp();
    PlanningThreadStateGet().DisplayFlag = 0;
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    CEmxReal out, times, traps;
    for (auto _ : state) {
        ExternOutLine2D(&sd, o, 1.0, CEmxReal(0, 0), out, times, traps);
        benchmark::DoNotOptimize(out.Data());
    }
    // Clipper's offset of the source sampled every 0.01, for the distance.
    const double scale = 1e6;
    ClipperLib::Path path;
    for (const auto& p : Samples(o, 0.01))
        path.push_back(ClipperLib::IntPoint(std::llround(p[0] * scale), std::llround(p[1] * scale)));
    ClipperLib::ClipperOffset co;
    co.ArcTolerance = 1e-5 * scale;
    co.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths solution;
    co.Execute(solution, 1.0 * scale);
    std::vector<std::array<double, 2>> peer;
    for (const auto& q : solution.at(0)) peer.push_back({q.X / scale, q.Y / scale});
    state.counters["sections"] = o.Cols();
    state.counters["hausdorff"] = Hausdorff(Samples(out, 0.05), peer);
    // The bits of the expanded outline (its size and every value), hashed to
    // 48 bits so the counter holds them exactly: a change that must keep the
    // results bit for bit keeps this figure.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t w) { h = (h ^ w) * 1099511628211ull; };
    mix(static_cast<uint64_t>(out.Rows()));
    mix(static_cast<uint64_t>(out.Cols()));
    for (int i = 0; i < out.Numel(); ++i) {
        uint64_t w;
        const double v = out.Data()[i];
        std::memcpy(&w, &v, sizeof w);
        mix(w);
    }
    state.counters["output_bits_hash48"] = static_cast<double>(h >> 16);
}
BENCHMARK(BM_Expand_Ours)->Unit(benchmark::kMillisecond);

void BM_Expand_Clipper(benchmark::State& state) {
    const CEmxReal o = RoundedRectangle40();
    const double scale = 1e6;
    ClipperLib::Path path;
    for (const auto& p : Samples(o, 0.01))
        path.push_back(ClipperLib::IntPoint(std::llround(p[0] * scale), std::llround(p[1] * scale)));
    for (auto _ : state) {
        ClipperLib::ClipperOffset co;
        co.ArcTolerance = 1e-5 * scale;
        co.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths solution;
        co.Execute(solution, 1.0 * scale);
        benchmark::DoNotOptimize(solution.data());
    }
    state.counters["points"] = static_cast<double>(path.size());
}
BENCHMARK(BM_Expand_Clipper)->Unit(benchmark::kMillisecond);

}  // namespace
