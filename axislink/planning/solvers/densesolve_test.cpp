/*
 * Checks that factoring and solving in two steps gives the same bits as the left division, and
 * that an exactly singular matrix gives not-a-number. The generator has a fixed seed, so each run
 * sees the same matrices. Comparing raw bytes also lets equal not-a-number patterns match, which
 * == would refuse.
 */
#include "axislink/planning/solvers/densesolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(DenseLuInTwoSteps, SolvesAreBitForBitTheLeftDivision) {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {1, 2, 3, 5, 7, 12}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> A(static_cast<size_t>(n) * n), B(static_cast<size_t>(n) * 3);
            // The power of ten scales entries by factors from 0.001 to 1000, so pivoting has real
            // choices to make.
            for (double& v : A) v = u(g) * std::pow(10.0, 3 * u(g));
            for (double& v : B) v = u(g);
            if (trial == 0 && n > 1)
                for (int i = 0; i < n; ++i) A[i + static_cast<size_t>(n) * (n - 1)] = A[i];  // two equal columns
            std::vector<double> direct(B.size()), lu(A.size()), twoStep(B.size());
            std::vector<int> ipiv(n);
            DenseLeftDivide(n, n, A.data(), 3, B.data(), direct.data());
            const bool ok = DenseLuFactor(n, A.data(), lu.data(), ipiv.data());
            DenseLuSolveFactored(n, lu.data(), ipiv.data(), !ok, 3, B.data(), twoStep.data());
            EXPECT_EQ(std::memcmp(direct.data(), twoStep.data(), sizeof(double) * direct.size()), 0)
                << "n " << n << " trial " << trial;
            // The factors serve again for another right-hand side, in place.
            std::vector<double> B2(B.rbegin(), B.rend()), again(B2.size());
            // The expected result is computed first, because the next call overwrites B2 with its
            // solution.
            DenseLeftDivide(n, n, A.data(), 3, B2.data(), again.data());
            DenseLuSolveFactored(n, lu.data(), ipiv.data(), !ok, 3, B2.data(), B2.data());
            EXPECT_EQ(std::memcmp(again.data(), B2.data(), sizeof(double) * B2.size()), 0) << "n " << n;
        }
    }
}

TEST(DenseLuInTwoSteps, ExactlySingularGivesNotANumber) {
    // Pivoting picks 2, the multiplier is 0.5, and the last pivot is 2 - 0.5 * 4 = 0 without
    // rounding.
    const double A[4] = {1, 2, 2, 4}, B[2] = {1, 1};
    double lu[4], X[2];
    int ipiv[2];
    EXPECT_FALSE(DenseLuFactor(2, A, lu, ipiv));
    DenseLuSolveFactored(2, lu, ipiv, true, 1, B, X);
    EXPECT_TRUE(std::isnan(X[0]) && std::isnan(X[1]));
    double direct[2];
    DenseLeftDivide(2, 2, A, 1, B, direct);
    EXPECT_TRUE(std::isnan(direct[0]) && std::isnan(direct[1]));
}
