// Point processing of the planning library: the sectioned quartic fit of a
// 200-point section beside GSL's weighted cubic B-spline fit, and the
// smoothing of noisy 3-D lists of 1,000 and 10,000 points (every fit is
// bounded to 2,010 points, so the time should grow about linearly).
#include <benchmark/benchmark.h>
#include <gsl/gsl_bspline.h>
#include <gsl/gsl_multifit.h>

#include <cmath>
#include <random>

#include "planning/points/constructdata.h"
#include "planning/points/smoothing.h"

namespace {

// Test data shared by the two section fits: 200 points in three coordinates, at times from 0 to
// 1.99. The fixed seed makes both benchmarks fit identical noise.
struct Section200 {
    CEmxReal P, T, brk;
    Section200() : P(3, 200), T(1, 200), brk(1, 200) {
        std::mt19937 gen(5489);
        std::normal_distribution<double> noise(0, 0.01);
        for (int i = 0; i < 200; ++i) {
            T[i] = i * 0.01;
            for (int d = 0; d < 3; ++d) P.At(d, i) = std::sin(T[i] * (d + 1)) + noise(gen);
        }
        // Three marks split the 200 points into four stretches of about 50, the same number of
        // pieces as the B-spline fit uses.
        brk[50] = brk[100] = brk[150] = 1;
    }
};

void BM_SmoothGetEstPos(benchmark::State& state) {
    const Section200 s;
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    ConstructMData rec;
    // The point data is prepared once, outside the loop, so only the estimate is timed.
    SmoothPos_CraeteNewPointDataStruct(&sd, s.P.Get(), s.brk.Get(), s.T.Get(), rec);
    SmoothEstimate est;
    for (auto _ : state) {
        Smooth_GetEstPos(rec, 4, 0.01, est);
        benchmark::DoNotOptimize(est.EstPosList.Data());
    }
}
BENCHMARK(BM_SmoothGetEstPos);

void BM_SmoothGetEstPos_GslBspline(benchmark::State& state) {
    const Section200 s;
    // Order 4 means cubic, and 5 breakpoints make 4 intervals, so nc below is 5 + 4 - 2 = 7
    // coefficients.
    gsl_bspline_workspace* bw = gsl_bspline_alloc(4, 5);
    const size_t nc = gsl_bspline_ncoeffs(bw);
    gsl_vector *B = gsl_vector_alloc(nc), *c = gsl_vector_alloc(nc), *w = gsl_vector_alloc(200),
               *y = gsl_vector_alloc(200);
    gsl_matrix *X = gsl_matrix_alloc(200, nc), *cov = gsl_matrix_alloc(nc, nc);
    gsl_multifit_linear_workspace* mw = gsl_multifit_linear_alloc(200, nc);
    // The knots must be set before any basis evaluation, and they span exactly the first to the
    // last sample time.
    gsl_bspline_knots_uniform(s.T[0], s.T[199], bw);
    // Equal weights turn the weighted fit into ordinary least squares.
    for (int i = 0; i < 200; ++i) gsl_vector_set(w, i, 1.0);
    double chisq;
    for (auto _ : state) {
        // The 200 x 7 design matrix is refilled in each iteration, so evaluating the basis is part
        // of the measured fit.
        for (int i = 0; i < 200; ++i) {
            gsl_bspline_eval(s.T[i], B, bw);
            for (size_t j = 0; j < nc; ++j) gsl_matrix_set(X, i, j, gsl_vector_get(B, j));
        }
        // The matrix is shared by the three coordinates, but each call decomposes it anew. c is
        // overwritten each time, so after the loop it holds the last coordinate's coefficients.
        for (int d = 0; d < 3; ++d) {
            for (int i = 0; i < 200; ++i) gsl_vector_set(y, i, s.P.At(d, i));
            gsl_multifit_wlinear(X, w, y, c, cov, &chisq, mw);
        }
        benchmark::DoNotOptimize(c->data);
    }
    gsl_multifit_linear_free(mw);
    gsl_matrix_free(cov);
    gsl_matrix_free(X);
    gsl_vector_free(y);
    gsl_vector_free(w);
    gsl_vector_free(c);
    gsl_vector_free(B);
    gsl_bspline_free(bw);
}
BENCHMARK(BM_SmoothGetEstPos_GslBspline);

void BM_SmoothPositionPoints(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), level = static_cast<int>(state.range(1));
    std::mt19937 gen(5489);
    std::normal_distribution<double> noise(0, 0.001);
    CEmxReal P(3, N);
    for (int i = 0; i < N; ++i) {
        // The spacing is the same for every N, so a larger list is a longer curve, not a denser
        // one: u ends at 9.99 for 1,000 points and at 99.99 for 10,000.
        const double u = i * 0.01;
        P.At(0, i) = u + noise(gen);
        P.At(1, i) = 0.5 * std::sin(u) + noise(gen);
        P.At(2, i) = 0.2 * std::cos(0.7 * u) + noise(gen);
    }
    for (auto _ : state) {
        // State and result matrices are new in each iteration, so no result carries over and their
        // set-up is timed too.
        PlanningState st;
        PlanningStateInitialize(&st);
        ArcInterSpaceFrom3PointStackData sd{&st};
        CEmxReal est, brk;
        int closer[2];
        SmoothPos6_Recursion_org(&sd, P.Get(), 0.01, level, est, brk, closer);
        benchmark::DoNotOptimize(est.Data());
    }
}
// Each size runs at levels 0 and 1. Compare sizes at the same level: linear growth shows as about
// ten times the time.
BENCHMARK(BM_SmoothPositionPoints)->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
