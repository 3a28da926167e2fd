#include "planning/core/smalllinalg.h"
#include "planning/core/smalllinalgfixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(SmallLinalg, LuSolveReproducesASolutionAndASingularMatrixGivesNonFiniteValues) {
    const double A[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};  // column major
    const double xTrue[3] = {1, -2, 3};
    double b[3];
    for (int i = 0; i < 3; ++i) b[i] = A[i] * xTrue[0] + A[i + 3] * xTrue[1] + A[i + 6] * xTrue[2];
    double x[3];
    SmallLuSolve(3, A, b, x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], xTrue[i], 1e-14);
    const double S[4] = {1, 2, 2, 4};
    const double bs[2] = {1, 1};
    SmallLuSolve(2, S, bs, x);
    EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

TEST(SmallLinalg, RankDeficientLeastSquaresGivesTheBasicSolution) {
    // 4 x 3 of rank 2: column 3 = column 1 + column 2.
    const double A[12] = {1, 0, 1, 2, 0, 1, 1, 1, 1, 1, 2, 3};
    const double b[4] = {1, 2, 3, 4};
    double x[3];
    SmallQrpSolve(4, 3, A, 1, b, 4 * 2.220446049250313e-16, x);
    int zeros = 0;
    for (double v : x) zeros += v == 0.0;
    EXPECT_EQ(zeros, 1);  // one component beyond the rank, not the minimum-norm answer
    // It is still a least-squares solution: the residual is orthogonal to the columns.
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = A[i] * x[0] + A[i + 4] * x[1] + A[i + 8] * x[2] - b[i];
    for (int j = 0; j < 3; ++j) {
        double d = 0;
        for (int i = 0; i < 4; ++i) d += A[i + 4 * j] * r[i];
        EXPECT_NEAR(d, 0.0, 1e-12);
    }
}

TEST(SmallLinalg, PseudoInverseInvertsARegularMatrixAndIsAllNaNForANaNEntry) {
    const double A[4] = {4, 3, 6, 3};  // [4 6; 3 3]
    double P[4];
    SmallPinv(2, 2, A, 2.0, P);
    // A * P = I
    EXPECT_NEAR(A[0] * P[0] + A[2] * P[1], 1.0, 1e-14);
    EXPECT_NEAR(A[1] * P[0] + A[3] * P[1], 0.0, 1e-14);
    EXPECT_NEAR(A[0] * P[2] + A[2] * P[3], 0.0, 1e-14);
    const double N[4] = {1, NAN, 0, 1};
    SmallPinv(2, 2, N, 2.0, P);
    for (double v : P) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(DoubleSpacing(1.0), 2.220446049250313e-16);
}

TEST(SmallLinalg, AKeptFactorisationSolvesEveryRightHandSideLikeASingleSolve) {
    // Needs row exchanges after the first step.
    const double A[16] = {1, 4, 2, 8, 3, 1, 7, 2, 5, 9, 1, 3, 2, 6, 4, 1};
    SmallLu lu;
    lu.Factor(4, A);
    for (int k = 0; k < 4; ++k) {
        double b[4] = {0, 0, 0, 0}, x[4], y[4];
        b[k] = 1.0;
        b[(k + 1) % 4] = -2.5;
        lu.Solve(b, x);
        SmallLuSolve(4, A, b, y);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], y[i]);
        EXPECT_LT(SmallResidualMaxAbs(4, 4, A, x, b), 1e-14);
    }
}

// The one-instruction maximum gives the bits of a > b ? a : b for every
// pair: the second value when the two are equal (zeros of either sign) or
// either is not a number.
TEST(SmallLinalg, FirstIfGreaterIsTheComparisonsChoiceBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1.0, -1.0, 1e-15, 5e-324, -inf, inf, nan, -nan, 2.0};
    for (double a : values) {
        for (double b : values) {
            const double got = FirstIfGreater(a, b), want = a > b ? a : b;
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << a << " " << b;
        }
    }
}

// The fixed-size maximum is the same value, bit for bit, as the one of any
// size: values that are not a number are skipped, a zero of either sign
// counts as +0, an infinite value wins, and a vector without any number gives
// not-a-number.
TEST(SmallLinalg, FixedMaxAbsSkipsNaNLikeTheOneOfAnySize) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double cases[][4] = {
        {1.0, -3.0, 2.0, 0.5}, {nan, -2.0, nan, 1.5}, {-0.0, -0.0, -0.0, -0.0}, {nan, nan, nan, -0.0},
        {nan, nan, nan, nan},  {1e300, -inf, 3.0, nan}, {-1e-320, 1e-320, nan, 0.0}, {2.0, 2.0, -2.0, nan},
    };
    for (const auto& v : cases) {
        const double fixed = MaxAbsSkipNaNFixed<4>(v), any = MaxAbsSkipNaN(v, 4);
        EXPECT_EQ(std::isnan(fixed), std::isnan(any));
        if (!std::isnan(any)) EXPECT_EQ(std::memcmp(&fixed, &any, sizeof fixed), 0) << fixed << " " << any;
        const double fixed3 = MaxAbsSkipNaNFixed<3>(v + 1), any3 = MaxAbsSkipNaN(v + 1, 3);
        EXPECT_EQ(std::isnan(fixed3), std::isnan(any3));
        if (!std::isnan(any3)) EXPECT_EQ(std::memcmp(&fixed3, &any3, sizeof fixed3), 0);
    }
    EXPECT_TRUE(std::isnan(MaxAbsSkipNaNFixed<4>(cases[4])));
    EXPECT_EQ(MaxAbsSkipNaNFixed<4>(cases[5]), inf);
    // No elements: 0, where all not-a-number gives not-a-number.
    EXPECT_EQ(MaxAbsSkipNaN(cases[0], 0), 0.0);
    EXPECT_TRUE(std::isnan(MaxAbsSkipNaN(cases[4], 4)));
}

// A zero matrix has rank 0: the least-squares solution is all zeros, never
// a division by a zero pivot.
TEST(SmallLinalg, ZeroMatrixLeastSquaresIsZero) {
    const double Z[20] = {};
    const double b[10] = {1, 2, 3, 4, 5, -1, -2, -3, -4, -5};
    double x[8];
    SmallQrpSolve(5, 4, Z, 2, b, 5 * 2.220446049250313e-16, x);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(x[i], 0.0) << i;
}
