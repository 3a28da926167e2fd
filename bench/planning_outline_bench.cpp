// Outline parametrisation and speed planning of point lists:
// (1) the window fit of the uniform-velocity interpolation (7 points, degree
//     6, 3 coordinates) beside the same square solve by LAPACKE dgesv on
//     preallocated buffers;
// (2) the line length of one quintic section (degree-10 speed fit) beside a
//     20-point Gauss-Legendre quadrature of the same speed, with the length
//     difference as a counter;
// (3) the engine's point-list planning of 100 and 1,000 points in 3 axes,
//     with the time split into fit, section bounds (with top line speeds),
//     key sections and S-curve planning (merge and planner).
#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/outline/outline.h"
#include "planning/points/outlinefrompos.h"
#include "planning/scurve/lineplanner.h"
#include "planning/scurve/speedplan.h"
#include "planning/solvers/polyfit.h"
#include "bench_support.h"

namespace {

struct Window {
    double T[7];
    // Point i of coordinate d is P[i + 7 * d], the layout the Fortran-style solver takes for three
    // right-hand sides.
    double P[21];  // 7 x 3, column major
};

// The fixed seed gives both fits the same 256 windows. Times grow by at least 0.5 per step, so the
// seven in a window are distinct and the interpolation matrix cannot be singular.
std::vector<Window> Windows() {
    std::mt19937 g(5489u);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    std::vector<Window> w(256);
    for (Window& x : w) {
        x.T[0] = 0;
        for (int i = 1; i < 7; ++i) x.T[i] = x.T[i - 1] + u(g);
        for (double& p : x.P) p = u(g) * 10;
    }
    return w;
}

void BM_WindowFit_MyPolyfit(benchmark::State& state) {
    const std::vector<Window> w = Windows();
    // Seven coefficients for each of three coordinates.
    double ep[21];
    size_t i = 0;
    for (auto _ : state) {
        // The window count is a power of two, so the mask wraps the index: i = 256 goes back to
        // window 0. A different count in Windows() needs a different mask.
        const Window& x = w[i++ & 255];
        my_polyfit(x.T, 7, x.P, 3, 6, ep);
        benchmark::DoNotOptimize(ep);
    }
}
BENCHMARK(BM_WindowFit_MyPolyfit);

void BM_WindowFit_DirectDgesv(benchmark::State& state) {
    const std::vector<Window> w = Windows();
    double A[49], B[21];
    lapack_int piv[7];
    size_t i = 0;
    for (auto _ : state) {
        const Window& x = w[i++ & 255];
        // The matrix is rebuilt in each iteration because dgesv overwrites it with its LU factors.
        // Building it therefore belongs to the timed work.
        for (int r = 0; r < 7; ++r) {
            double p = 1;
            // Runs from the constant column back to the highest power, so each entry needs one
            // multiplication. A time of 2 gives the row 64, 32, 16, 8, 4, 2, 1.
            for (int c = 6; c >= 0; --c) {
                A[r + 7 * c] = p;
                p *= x.T[r];
            }
        }
        // dgesv replaces the right-hand sides with the solution, so it gets a copy and the window
        // stays intact for its next turn.
        std::memcpy(B, x.P, sizeof(B));
        // The _work form skips the NaN scan of the plain LAPACKE call, and column-major order
        // avoids a transposition, which leaves little besides the solve itself.
        LAPACKE_dgesv_work(LAPACK_COL_MAJOR, 7, 3, A, 7, piv, B, 7);
        benchmark::DoNotOptimize(B);
    }
}
BENCHMARK(BM_WindowFit_DirectDgesv);

// One 3-D quintic section of line-time length 2.
void Section(EmxMat& o) {
    // Row 0 holds the section's length in line time; six coefficients per axis follow, highest
    // power first. The axes start at rows 1, 7 and 13, which makes 19 rows.
    o.Resize(19, 1);
    o(0, 0) = 2;
    const double c[3][6] = {{0.01, -0.05, 0.1, 0.3, 1, 0}, {-0.02, 0.04, -0.2, 0.1, 0.5, 1}, {0, 0.03, 0.05, -0.1, 0.2, 2}};
    for (int d = 0; d < 3; ++d)
        for (int k = 0; k < 6; ++k) o(1 + 6 * d + k, 0) = c[d][k];
}

// Integrates the speed of the section in the first column of o from 0 to E. The speed is the root
// of a degree-8 polynomial, so the rule approximates the length rather than giving it exactly.
double GaussLegendre20(MatView o, double E) {
    static const double x[10] = {0.0765265211334973, 0.2277858511416451, 0.3737060887154195, 0.5108670019508271,
                                 0.6360536807265150, 0.7463319064601508, 0.8391169718222188, 0.9122344282513259,
                                 0.9639719272779138, 0.9931285991850949};
    static const double w[10] = {0.1527533871307258, 0.1491729864726037, 0.1420961093183820, 0.1316886384491766,
                                 0.1181945319615184, 0.1019301198172404, 0.0832767415767048, 0.0626720483341091,
                                 0.0406014298003869, 0.0176140071391521};
    auto speed = [&](double t) {
        double s = 0;
        for (int d = 0; d < 3; ++d) {
            const double* c = &o.data[1 + 6 * d];
            // Derivative of the quintic in Horner form; the constant c[5] drops out. At t = 0 only
            // c[4] is left, so Section's values 1, 0.5 and 0.2 give a speed of sqrt(1.29), about
            // 1.136.
            const double v = (((5 * c[0] * t + 4 * c[1]) * t + 3 * c[2]) * t + 2 * c[3]) * t + c[4];
            s += v * v;
        }
        return std::sqrt(s);
    };
    double sum = 0;
    // The tables hold only the positive nodes, and each is used on both sides of the midpoint.
    // With E = 2 the first node is evaluated at t = 1.0765 and t = 0.9235. The factor E / 2 in the
    // return rescales the sum from [-1, 1] to [0, E].
    for (int i = 0; i < 10; ++i) sum += w[i] * (speed(E / 2 * (1 + x[i])) + speed(E / 2 * (1 - x[i])));
    return sum * E / 2;
}

void BM_SectionLength_DegreeTenFit(benchmark::State& state) {
    EmxMat o;
    Section(o);
    const MatView v = View(o.rec());
    double len = 0;
    for (auto _ : state) {
        len = SectionPieceLength(v, 0, 2.0);
        benchmark::DoNotOptimize(len);
    }
    // Worked out after the loop, so the quadrature adds nothing to the time. The sign is kept: a
    // positive value means the fit gives the longer length.
    state.counters["length_difference"] = len - GaussLegendre20(v, 2.0);
}
BENCHMARK(BM_SectionLength_DegreeTenFit);

void BM_SectionLength_GaussLegendre20(benchmark::State& state) {
    EmxMat o;
    Section(o);
    const MatView v = View(o.rec());
    for (auto _ : state) benchmark::DoNotOptimize(GaussLegendre20(v, 2.0));
}
BENCHMARK(BM_SectionLength_GaussLegendre20);

// The engine's point-list planning, stage by stage (points within 100 units,
// so the normalisation scale is 1).
void BM_EnginePointListPlanning(benchmark::State& state) {
    // Size of the point list, taken from the registered arguments.
    const int N = static_cast<int>(state.range(0));
    EmxMat pos(3, N);
    for (int i = 0; i < N; ++i) {
        // 6.283 is just under a full turn and i / N stays below 1, so the last point never falls
        // on the first. With N = 100 the last s is about 6.220.
        const double s = 6.283 * i / N;
        pos(0, i) = 30 * std::cos(s) + 2 * std::sin(7 * s);
        pos(1, i) = 30 * std::sin(s);
        pos(2, i) = 5 * std::sin(3 * s);
    }
    // Axis numbers count from 1, while the rows of pos count from 0.
    const int idx[] = {1, 2, 3};
    const DimIndexList il{idx, 3};
    const double V[] = {50, 50, 20}, A[] = {500, 500, 200}, J[] = {5000, 5000, 2000};
    const PlanRequest req{V, A, J, 3, 40, 400, 4000, 1e20, 1e20, 0, 0, 0};
    // Repeats the axis arrays and line limits of req. The speed bounds are planned from lim and
    // the final S-curve takes its acceleration and jerk from req, so change the two together or
    // the stages will work to different limits.
    const RequestLimits lim{V, A, J, 3, 40, 400, 4000};
    double tFit = 0, tBounds = 0, tKeys = 0, tPlan = 0;
    using Clock = std::chrono::steady_clock;
    auto sec = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    for (auto _ : state) {
        // Each iteration starts from a newly initialised state. This happens before t0, so it
        // shows in the benchmark's own time but not in the stage counters.
        PlanningState st;
        PlanningStateInitialize(&st);
        ArcInterSpaceFrom3PointStackData sd{&st};
        EmxMat outline, mainLine;
        int closer[2];
        const auto t0 = Clock::now();
        GetOutLineParFromPosList(&sd, pos.rec(), il, outline.rec(), closer);
        const auto t1 = Clock::now();
        // Taken only after the fit has filled outline, since the number of columns, one per
        // section, is not known earlier.
        const MatView o = View(outline.rec());
        SectionBounds b;
        GetUniqMovementParameterFromOutLinePar(o, il, &b);
        TopLineSpeeds top;
        PlanTopLineSpeedOfInterp2(b, lim, il, 0, nullptr, &top);
        const auto t2 = Clock::now();
        // One entry more than there are sections: a leading 0, then row 0 as it stands, without
        // summing. Row 0 values of 2 and 3 give {0, 2, 3}.
        std::vector<double> all(o.cols + 1, 0.0);
        for (int k = 0; k < o.cols; ++k) all[k + 1] = o(0, k);
        // The merge below must get these keys together with the same top speeds and the same list
        // they were chosen from.
        const std::vector<double> keys = ReduceSCurvePlainingPoints(top.vel, all, nullptr);
        const auto t3 = Clock::now();
        MergedSections ms;
        MergeSectionsBetweenKeys(keys, top.vel, top.acc, top.jert, all, &ms);
        // Holds bare pointers into the vectors of ms, so ms must stay alive and unchanged until
        // the planner has returned.
        const LineLimits ll{ms.vel.data(), ms.acc.data(), ms.jert.data(), static_cast<int>(ms.vel.size())};
        const std::vector<double> plan =
            PlanSCurveLineFormPossAndMaxVels_sec(&sd, ms.pos, ll, req.lineMaxAcc, req.lineMaxJerk, 0, 0);
        const auto t4 = Clock::now();
        benchmark::DoNotOptimize(plan.data());
        tFit += sec(t0, t1);
        tBounds += sec(t1, t2);
        tKeys += sec(t2, t3);
        tPlan += sec(t3, t4);
    }
    // The stage times are sums in seconds over all iterations; dividing by the count gives a mean.
    // A sum of 0.5 s over 100 iterations is reported as 5 ms.
    const double n = static_cast<double>(state.iterations());
    state.counters["fit_ms"] = 1e3 * tFit / n;
    state.counters["bounds_ms"] = 1e3 * tBounds / n;
    state.counters["keys_ms"] = 1e3 * tKeys / n;
    state.counters["scurve_ms"] = 1e3 * tPlan / n;
    state.counters["total_ms"] = 1e3 * (tFit + tBounds + tKeys + tPlan) / n;
}
BENCHMARK(BM_EnginePointListPlanning)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
