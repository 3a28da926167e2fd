/*
 * Checks left division, its rank tolerance and the pseudo-inverse on small systems whose answers
 * can be worked out by hand, then on random ones held against ZrDenseQrpSolve. Operands are
 * column-major, and their shape picks the route: square systems go through LU, others through
 * pivoted QR, with a written-out solve for narrow ones with a single right-hand side. Where a
 * least-squares answer is not unique, the checks test its properties, such as a residual
 * orthogonal to the columns, rather than fixed entries. Several tests reuse one result record
 * across calls, so its resizing is exercised too.
 */
#include "planning/core/dynlinalg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/emxowned.h"
#include "basekit/matrix/densesolve.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// A 2-D record owning a copy of column-major values.
struct Rec {
    emxArray_real_T r;
    Rec(int rows, int cols, std::vector<double> v = {}) {
        emxInitArray_real_T(&r, 2);
        emxResize2D(&r, rows, cols);
        // v may hold at most rows * cols values, because v alone bounds the loop; entries it does
        // not reach keep the zeros of the new block.
        for (size_t i = 0; i < v.size(); ++i) r.data[i] = v[i];
    }
    ~Rec() { emxFreeArray_real_T(&r); }
    double at(int i, int j) const { return r.data[i + r.size[0] * j]; }
};

}  // namespace

TEST(DynLinalg, SquareDivisionSolvesAndASingularMatrixGivesNonFiniteEntriesWithoutError) {
    Rec A(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
    // b is A times (1, -2, 3), that is (0, -2, 10), so the exact solution is known.
    Rec b(3, 1, {2 * 1 + 1 * -2, 1 * 1 + 3 * -2 + 1 * 3, -2 + 4 * 3});
    Rec x(0, 0);
    emxLeftDivide(&A.r, &b.r, &x.r);
    ASSERT_EQ(x.r.size[0], 3);
    ASSERT_EQ(x.r.size[1], 1);
    EXPECT_NEAR(x.at(0, 0), 1, 1e-14);
    EXPECT_NEAR(x.at(1, 0), -2, 1e-14);
    EXPECT_NEAR(x.at(2, 0), 3, 1e-14);

    Rec S(2, 2, {1, 2, 2, 4});
    Rec bs(2, 1, {1, 1});
    // Elimination pivots on 2 and leaves a second pivot of 2 - 0.5 * 4 = 0; dividing 0.5 by it
    // carries infinity into x.
    emxLeftDivide(&S.r, &bs.r, &x.r);
    EXPECT_FALSE(std::isfinite(x.at(0, 0)) && std::isfinite(x.at(1, 0)));

    // The output may be the right-hand side itself.
    emxLeftDivide(&A.r, &b.r, &b.r);
    EXPECT_NEAR(b.at(1, 0), -2, 1e-14);
}

TEST(DynLinalg, RankDeficientRectangularDivisionGivesTheBasicSolution) {
    // 4 x 3 of rank 2 (column 3 = column 1 + column 2), two right-hand sides.
    Rec A(4, 3, {1, 0, 1, 2, 0, 1, 1, 1, 1, 1, 2, 3});
    Rec B(4, 2, {1, 2, 3, 4, 0, 1, 0, 1});
    Rec X(0, 0);
    emxLeftDivide(&A.r, &B.r, &X.r);
    ASSERT_EQ(X.r.size[0], 3);
    ASSERT_EQ(X.r.size[1], 2);
    for (int c = 0; c < 2; ++c) {
        int zeros = 0;
        // Comparing exactly with 0 works because a component beyond the rank is set, not computed.
        // Its position is left open: after column 3 is pivoted first, columns 1 and 2 have equal
        // remaining squared norms, 0.6 each.
        for (int i = 0; i < 3; ++i) zeros += X.at(i, c) == 0.0;
        EXPECT_EQ(zeros, 1) << c;  // the component beyond the rank, not a minimum-norm answer
        for (int j = 0; j < 3; ++j) {  // residual orthogonal to the columns
            double d = 0;
            for (int i = 0; i < 4; ++i) {
                double r = -B.at(i, c);
                for (int k = 0; k < 3; ++k) r += A.at(i, k) * X.at(k, c);
                d += A.at(i, j) * r;
            }
            EXPECT_NEAR(d, 0.0, 1e-12);
        }
    }
    // Wide: 1 x 2 [1 1] \ 2 keeps one component, the other 0.
    Rec W(1, 2, {1, 1});
    Rec w(1, 1, {2});
    // The minimum-norm answer would be (1, 1), with product 1; a basic one is (2, 0) or (0, 2), so
    // product 0 and sum 2 identify it.
    emxLeftDivide(&W.r, &w.r, &X.r);
    EXPECT_EQ(X.at(0, 0) * X.at(1, 0), 0.0);
    EXPECT_DOUBLE_EQ(X.at(0, 0) + X.at(1, 0), 2.0);
}

TEST(DynLinalg, RankToleranceIsRelativeAndCappedAtTheSquareRootOfEps) {
    EXPECT_DOUBLE_EQ(LeftDivideRankTolerance(4, 3), 4 * 2.220446049250313e-15);
    // Uncapped, 1e8 columns would give about 2.2e-7, so the cap decides here.
    EXPECT_DOUBLE_EQ(LeftDivideRankTolerance(3, 100000000), 1.4901161193847656e-08);
    // 3 x 2: tolerance 6.7e-15 relative; a column 1e-15 times the other's size is dropped...
    Rec A(3, 2, {1, 0, 0, 0, 1e-15, 0});
    Rec b(3, 1, {1, 1, 0});
    Rec x(0, 0);
    emxLeftDivide(&A.r, &b.r, &x.r);
    EXPECT_EQ(x.at(1, 0), 0.0);
    // ...one of 1e-13 is kept.
    A.r.data[4] = 1e-13;
    emxLeftDivide(&A.r, &b.r, &x.r);
    // Doubles near 1e13 lie about 0.002 apart, so 1e-2 allows a few units of rounding.
    EXPECT_NEAR(x.at(1, 0), 1e13, 1e-2);
}

TEST(DynLinalg, EmptyAndMismatchedOperands) {
    Rec P(0, 3), Q(0, 2), X(0, 0);
    emxLeftDivide(&P.r, &Q.r, &X.r);
    ASSERT_EQ(X.r.size[0], 3);
    ASSERT_EQ(X.r.size[1], 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(X.r.data[i], 0.0);
    Rec A(2, 2, {1, 0, 0, 1}), b(3, 1, {1, 2, 3});
    // The message is written to stderr before the exception arrives, so capturing has to start
    // ahead of the call.
    testing::internal::CaptureStderr();
    EXPECT_THROW(emxLeftDivide(&A.r, &b.r, &X.r), CMy_Assert_Exception);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Matrix dimensions must agree."), std::string::npos);
}

TEST(DynLinalg, PseudoInverseKeepsValuesAboveItsToleranceAndIsAllNaNForNonFiniteInput) {
    Rec A(3, 2, {1, 0, 0, 0, 2, 0});
    Rec P(0, 0);
    emxPinv(&A.r, 0, &P.r);
    ASSERT_EQ(P.r.size[0], 2);
    ASSERT_EQ(P.r.size[1], 3);
    const double expect[6] = {1, 0, 0, 0.5, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(P.r.data[i], expect[i], 1e-15) << i;

    // diag(1, 3 eps(1)): kept with factor 2, dropped with factor 4.
    Rec D(2, 2, {1, 0, 0, 3 * 2.220446049250313e-16});
    emxPinv(&D.r, 2, &P.r);
    EXPECT_NE(P.at(1, 1), 0.0);
    emxPinv(&D.r, 4, &P.r);
    EXPECT_EQ(P.at(1, 1), 0.0);

    for (double bad : {NAN, INFINITY}) {
        Rec N(2, 3, {1, 2, 3, 4, bad, 6});
        // The 2 x 3 input turns into a 3 x 2 result in the same record, which works because the
        // result is built in separate storage and stored last.
        emxPinv(&N.r, 0, &N.r);  // in place
        ASSERT_EQ(N.r.size[0], 3);
        ASSERT_EQ(N.r.size[1], 2);
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isnan(N.r.data[i])) << i;
    }
}

TEST(DynLinalg, TallNarrowDivisionIsBitForBitTheGeneralKernel) {
    // Up to three columns, one right-hand side: random, badly scaled, rank
    // deficient (a repeated or zero column) and all-zero systems; each
    // answer equals the general pivoted QR kernel's bit for bit.
    std::mt19937 g(17);
    std::uniform_real_distribution<double> u(-1, 1);
    int checked = 0;
    // The written-out solve stops at 16 rows, so m = 17 covers the hand-over to the general
    // kernel.
    for (int m = 2; m <= 17; ++m)
        for (int n = 1; n <= 3 && n < m; ++n)
            for (int trial = 0; trial < 60; ++trial) {
                CEmxReal A(m, n), b(m, 1), x;
                for (int i = 0; i < A.Numel(); ++i) A[i] = u(g) * std::pow(10.0, 6 * u(g));
                for (int i = 0; i < m; ++i) b[i] = u(g) * std::pow(10.0, 3 * u(g));
                // With n = 1 the last column is also the first, and doubling it would not lower
                // the rank.
                if (trial == 1 && n >= 2)
                    for (int i = 0; i < m; ++i) A.At(i, n - 1) = 2 * A.At(i, 0);
                if (trial == 2)
                    for (int i = 0; i < m; ++i) A.At(i, n - 1) = 0;
                if (trial == 3) std::fill(A.Data(), A.Data() + A.Numel(), 0.0);
                emxLeftDivide(A.Get(), b.Get(), x.Get());
                std::vector<double> ref(n);
                // The reference must use the same tolerance, or the two sides could count
                // different ranks.
                ZrDenseQrpSolve(m, n, A.Data(), 1, b.Data(), ZrRankRule{LeftDivideRankTolerance(m, n), false},
                                ref.data());
                ASSERT_EQ(x.Rows(), n);
                ASSERT_EQ(x.Cols(), 1);
                // Comparing bytes also tells 0 from -0, which == would not.
                EXPECT_EQ(std::memcmp(x.Data(), ref.data(), sizeof(double) * n), 0)
                    << m << " x " << n << " trial " << trial;
                ++checked;
            }
    // 45 shapes of 60 trials make 2700; the bound catches loops that stop covering them.
    EXPECT_GT(checked, 2000);
}
