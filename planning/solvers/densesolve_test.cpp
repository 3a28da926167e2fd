/*
 * Checks the two-step dense solve, factor then substitute, against the one-call left division and
 * against LAPACK's dgetrs, on random systems from fixed seeds. The factors, pivots and singular
 * flag of the first step feed the second and serve for further right-hand sides. Results are
 * mostly compared as bytes, which tells 0 from -0 and lets identical not-a-number patterns match.
 */
#include "planning/solvers/densesolve.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(DenseLuInTwoSteps, SolvesAreBitForBitTheLeftDivision) {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(-1, 1);
    // Orders up to 7 can take the written-out factorisation; 12 goes to LAPACK's.
    for (int n : {1, 2, 3, 5, 7, 12}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> A(static_cast<size_t>(n) * n), B(static_cast<size_t>(n) * 3);
            for (double& v : A) v = u(g) * std::pow(10.0, 3 * u(g));
            for (double& v : B) v = u(g);
            // Rounded multipliers can leave a tiny last pivot instead of exactly 0, so ok may come
            // out either way and is passed on as found.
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
            // This must run before B2 is overwritten. Its separate output permits the written-out
            // substitution for n up to 8, while the shared buffer in the next call counts as
            // overlapping and goes through the library.
            DenseLeftDivide(n, n, A.data(), 3, B2.data(), again.data());
            DenseLuSolveFactored(n, lu.data(), ipiv.data(), !ok, 3, B2.data(), B2.data());
            EXPECT_EQ(std::memcmp(again.data(), B2.data(), sizeof(double) * B2.size()), 0) << "n " << n;
        }
    }
}

TEST(DenseLuInTwoSteps, ExactlySingularGivesNotANumber) {
    // Column by column, the first pivot is 2, the multiplier 1 / 2 = 0.5, and the last pivot 2 -
    // 0.5 * 4 = 0.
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

TEST(DenseLuInTwoSteps, SolvesByKeptFactorsAreTheLibrarySolveBitForBit) {
    // Orders up to eight with two to four right-hand sides (the window fits'
    // systems), badly scaled; in place and apart; a system with a
    // not-a-number and one that overflows to infinity; each answer the
    // library's own solve by the same factors, bit for bit.
    std::mt19937 g(29);
    std::uniform_real_distribution<double> u(-1, 1);
    int checked = 0;
    for (int n = 1; n <= 8; ++n)
        for (int nrhs = 1; nrhs <= 4; ++nrhs)
            for (int trial = 0; trial < 150; ++trial) {
                std::vector<double> A(static_cast<size_t>(n) * n), B(static_cast<size_t>(n) * nrhs);
                for (double& v : A) v = u(g) * std::pow(10.0, 4 * u(g));
                for (double& v : B) v = u(g) * std::pow(10.0, 2 * u(g));
                if (trial == 1) B[B.size() / 2] = std::nan("");
                // For n = 1 the answer 1e308 / 1e-300 exceeds the double range; a written-out
                // result that is not finite is dropped and the library solves from B again.
                if (trial == 2) B[0] = 1e308, A[0] = 1e-300;
                std::vector<double> lu(A), ours(B.size()), inPlace(B), theirs(B);
                std::vector<int> ipiv(n);
                if (!DenseLuFactor(n, A.data(), lu.data(), ipiv.data())) continue;
                DenseLuSolveFactored(n, lu.data(), ipiv.data(), false, nrhs, B.data(), ours.data());
                DenseLuSolveFactored(n, lu.data(), ipiv.data(), false, nrhs, inPlace.data(), inPlace.data());
                // dgetrs overwrites its right-hand sides, which is why theirs starts as a copy of
                // B.
                LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, nrhs, lu.data(), n, ipiv.data(), theirs.data(), n);
                EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), sizeof(double) * B.size()), 0)
                    << "n " << n << " nrhs " << nrhs << " trial " << trial;
                EXPECT_EQ(std::memcmp(inPlace.data(), theirs.data(), sizeof(double) * B.size()), 0)
                    << "in place, n " << n << " nrhs " << nrhs << " trial " << trial;
                ++checked;
            }
    // 8 orders * 4 counts * 150 trials = 4800 systems, so this bounds how many may be skipped as
    // singular.
    EXPECT_GT(checked, 4000);
}
