#include "planning/solvers/derivmatrix.h"

#include <cblas.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"

TEST(DerivativeMatrix, LinearAndQuadraticObjectives) {
    // Y = A·X + b (3 x 2): HM = A.
    const double A[6] = {1, -2, 0.5, 3, 4, -7};
    auto lin = [&](const double* x, int, std::vector<double>& y) {
        y.assign(3, 0.0);
        for (int r = 0; r < 3; ++r) y[r] = A[r] * x[0] + A[r + 3] * x[1] + r;
    };
    CEmxReal X(2, 1, {0.3, -1.7}), HM, Y0;
    GetHessianMatrixOfFunction(lin, X.Get(), nullptr, 0, 1e-6, HM.Get(), Y0.Get());
    ASSERT_EQ(HM.Rows(), 3);
    ASSERT_EQ(HM.Cols(), 2);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(HM[k], A[k], 1e-8 * (1 + std::fabs(A[k])));
    // Quadratic: slope 2x exactly up to rounding.
    auto quad = [](const double* x, int, std::vector<double>& y) { y.assign(1, x[0] * x[0]); };
    CEmxReal x1(1, 1, {1.25});
    GetHessianMatrixOfFunction(quad, x1.Get(), nullptr, 1, 1e-4, HM.Get(), Y0.Get());
    EXPECT_NEAR(HM[0], 2.5, 1e-9);
    EXPECT_EQ(Y0[0], 1.5625);
}

TEST(DerivativeMatrix, MasksEmptyInputsAndCounts) {
    int calls = 0;
    auto f = [&](const double* x, int n, std::vector<double>& y) {
        ++calls;
        y.assign(2, 0.0);
        for (int i = 0; i < n; ++i) y[0] += (i + 1) * x[i], y[1] -= x[i];
    };
    CEmxReal X(3, 1, {1, 2, 3}), HM, Y0;
    CEmxReal mask(3, 1, {0, 5, std::nan("")});
    GetHessianMatrixOfFunction(f, X.Get(), mask.Get(), 0, 1e-5, HM.Get(), Y0.Get());
    EXPECT_EQ(calls, 3);
    EXPECT_NEAR(HM.At(0, 0), 1, 1e-9);
    EXPECT_EQ(HM.At(0, 1), 0.0);
    EXPECT_EQ(HM.At(1, 2), 0.0);
    // n = 0: m x 0 after one evaluation.
    calls = 0;
    CEmxReal none(0, 1);
    GetHessianMatrixOfFunction(f, none.Get(), nullptr, 1, 1e-5, HM.Get(), Y0.Get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(HM.Rows(), 2);
    EXPECT_EQ(HM.Cols(), 0);
    // A short mask: the index error; two columns: "Assertion failed.".
    CEmxReal shortMask(1, 1, {0});
    EXPECT_NE(PlanningFailureText([&] {
        GetHessianMatrixOfFunction(f, X.Get(), shortMask.Get(), 0, 1e-5, HM.Get(), Y0.Get());
    }).find("XMask"), std::string::npos);
    CEmxReal row(1, 3, {1, 2, 3});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        GetHessianMatrixOfFunction(f, row.Get(), nullptr, 0, 1e-5, HM.Get(), Y0.Get());
    }), "Assertion failed."));
}

TEST(DerivativeMatrix, LengthChangeAwayFromThePointIsASizeErrorInBothLoops) {
    auto f = [](const double* x, int, std::vector<double>& y) { y.assign(x[0] == 1.0 ? 2 : 3, x[0]); };
    for (double par : {0.0, 1.0}) {
        CEmxReal X(2, 1, {1, 1}), HM, Y0;
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            GetHessianMatrixOfFunction(f, X.Get(), nullptr, par, 1e-5, HM.Get(), Y0.Get());
        }), "Size mismatch"));
        EXPECT_EQ(X[0], 1.0);
        EXPECT_EQ(X[1], 1.0);
    }
}

TEST(DerivativeMatrix, ParallelLoopIsBitwiseEqualToThePlainLoop) {
    // A rigid-looking nonlinear objective of 8 inputs and 60 values.
    auto f = [](const double* x, int n, std::vector<double>& y) {
        y.assign(60, 0.0);
        for (int r = 0; r < 60; ++r)
            for (int i = 0; i < n; ++i) y[r] += std::sin(x[i] * (r + 1) * 0.1 + i) * std::exp(0.01 * r * x[i]);
    };
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-2, 2);
    CEmxReal X(8, 1), plainHM, plainY0;
    for (int i = 0; i < 8; ++i) X[i] = u(gen);
    GetHessianMatrixOfFunction(f, X.Get(), nullptr, 0, 1e-5, plainHM.Get(), plainY0.Get());
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        CEmxReal HM, Y0;
        GetHessianMatrixOfFunction(f, X.Get(), nullptr, 1, 1e-5, HM.Get(), Y0.Get());
        EXPECT_TRUE(HM.SameAs(plainHM)) << threads;
        EXPECT_TRUE(Y0.SameAs(plainY0));
    }
    omp_set_num_threads(saved);
}

TEST(DerivativeMatrix, NonFiniteSamplesGoThroughThePseudoInverseFit) {
    // An infinite sample on one side: no error; the whole list is fitted by
    // the pseudo-inverse, the infinite column comes out non-finite and the
    // other keeps its slope.
    auto f = [](const double* x, int, std::vector<double>& y) { y = {x[0] > 1.0 ? HUGE_VAL : x[0], 2 * x[0]}; };
    CEmxReal X(1, 1, {1.0}), HM, Y0;
    GetHessianMatrixOfFunction(f, X.Get(), nullptr, 0, 1e-5, HM.Get(), Y0.Get());
    EXPECT_FALSE(std::isfinite(HM[0]));
    EXPECT_NEAR(HM[1], 2.0, 1e-6);
    EXPECT_EQ(Y0[0], 1.0);
}

TEST(DerivativeMatrix, NormIsTheBlasNormBitForBit) {
    // The searches' residual norm is computed without the library: it must be
    // the BLAS norm bit for bit, for every length (groups of eight and the
    // rest), magnitudes near both ends of the range and non-finite values.
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(41);
    int differ = 0;
    for (int n = 0; n <= 40; ++n)
        for (int k = 0; k < 3000; ++k) {
            const int e = static_cast<int>(600 * u(gen));
            for (int i = 0; i < n; ++i) v[i] = std::ldexp(u(gen), k % 3 == 0 ? e + i % 50 : e / 10);
            if (n > 0 && k % 4 == 1)  // one value among zeros of both signs
                for (int i = 0; i < n; ++i)
                    if (i != k % n) v[i] = i % 2 ? -0.0 : 0.0;
            const double mine = PlanningNorm2Scaled(v.data(), n);
            const double blas = n > 0 ? cblas_dnrm2(n, v.data(), 1) : 0.0;
            differ += std::memcmp(&mine, &blas, sizeof mine) != 0;
        }
    EXPECT_EQ(differ, 0);
    const double inf = HUGE_VAL, big[3] = {1e300, -1e300, 1e300}, tiny[2] = {4e-320, -3e-310};
    const double withInf[3] = {1.0, -inf, 2.0}, withNaN[3] = {1.0, std::nan(""), inf};
    EXPECT_EQ(PlanningNorm2Scaled(big, 3), cblas_dnrm2(3, big, 1));
    EXPECT_EQ(PlanningNorm2Scaled(tiny, 2), cblas_dnrm2(2, tiny, 1));
    EXPECT_EQ(PlanningNorm2Scaled(withInf, 3), inf);
    EXPECT_TRUE(std::isnan(PlanningNorm2Scaled(withNaN, 3)));
    EXPECT_EQ(PlanningNorm2Scaled(withInf + 1, 1), inf);
    // A NaN keeps its sign as in the library, alone or among zeros.
    const double negNaN[3] = {0.0, -std::nan(""), 0.0};
    for (int off = 0; off < 2; ++off) {
        const double mine = PlanningNorm2Scaled(negNaN + off, 3 - off), blas = cblas_dnrm2(3 - off, negNaN + off, 1);
        EXPECT_EQ(std::memcmp(&mine, &blas, sizeof mine), 0);
        EXPECT_TRUE(std::signbit(mine));
    }
}

TEST(DerivativeMatrix, OneScratchForManyCallsGivesTheFreshResults) {
    // Objectives of changing length and a masked input, all through one
    // scratch: each result equals the call with its own storage, bit for bit.
    auto f = [](const double* x, int n, std::vector<double>& y) {
        const int m = 1 + static_cast<int>(std::fabs(x[0]) * 3) % 4;
        y.assign(m, 0.0);
        for (int r = 0; r < m; ++r)
            for (int i = 0; i < n; ++i) y[r] += std::sin((r + 1) * x[i]) * (i + 1);
    };
    HessianScratch scratch;
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 12; ++trial) {
        const int n = 1 + trial % 3;
        CEmxReal X(n, 1), mask(n, 1), HM, Y0, freshHM, freshY0;
        for (int i = 0; i < n; ++i) X[i] = u(g);
        if (n > 1) mask[trial % n] = 1;
        GetHessianMatrixOfFunction(f, X.Get(), mask.Get(), 0, 1e-5, HM.Get(), Y0.Get(), scratch);
        GetHessianMatrixOfFunction(f, X.Get(), mask.Get(), 0, 1e-5, freshHM.Get(), freshY0.Get());
        ASSERT_EQ(HM.Rows(), freshHM.Rows());
        ASSERT_EQ(HM.Cols(), freshHM.Cols());
        for (int k = 0; k < HM.Numel(); ++k) EXPECT_EQ(HM[k], freshHM[k]) << trial;
        for (int k = 0; k < Y0.Numel(); ++k) EXPECT_EQ(Y0[k], freshY0[k]) << trial;
    }
}
