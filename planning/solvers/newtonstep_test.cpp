#include "planning/solvers/newtonstep.h"

#include <gtest/gtest.h>

#include <lapacke.h>

#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <vector>

#include "planning/core/dynlinalg.h"
#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> Step(const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& hi,
                         const CEmxReal& M, const CEmxReal& dY, std::vector<double> k) {
    std::vector<double> dX(x.size());
    GetdXWithDamping(x.data(), static_cast<int>(x.size()), StepBounds{lo.data(), hi.data()}, M.Get(), dY.Get(), k,
                     dX.data());
    return dX;
}

}  // namespace

TEST(NewtonStep, UnboundedStepIsOnePlainSolve) {
    // (M + diag(1, 2))·dX = b with M = [[2, 1], [1, 3]]: [[3, 1], [1, 5]]·dX = [4, 6] -> (1, 1).
    CEmxReal M(2, 2, {2, 1, 1, 3}), dY(2, 1, {4, 6});
    const auto dX = Step({0, 0}, {-kInf, -kInf}, {kInf, kInf}, M, dY, {1, 2});
    EXPECT_NEAR(dX[0], 1, 1e-15);
    EXPECT_NEAR(dX[1], 1, 1e-15);
}

TEST(NewtonStep, OvershootIsDampedThenFrozen) {
    // Variable 1 (diagonal system, damping k): step b/(1 + k). From x = 0 with an
    // upper bound 1e-6 and b = 1 every damping up to 1000 still overshoots:
    // frozen in pass 4, element 0; variable 2 keeps its undamped solve.
    CEmxReal M(2, 2, {1, 0, 0, 1}), dY(2, 1, {1, 1});
    auto dX = Step({0, 0}, {-kInf, -kInf}, {1e-6, kInf}, M, dY, {0, 0});
    EXPECT_EQ(dX[0], 0.0);
    EXPECT_EQ(dX[1], 1.0);
    // Bound 0.01: damping 0, 0 -> 1 overshoots; 10·0 = 0 stays 0, so it freezes.
    // With starting damping 1: pass 1 step 0.5, pass 2 (10) 1/11, pass 3 (100)
    // 1/101 = 0.0099 within 0.01: accepted.
    dX = Step({0, 0}, {-kInf, -kInf}, {0.01, kInf}, M, dY, {1, 1});
    EXPECT_DOUBLE_EQ(dX[0], 1.0 / 101.0);
    EXPECT_DOUBLE_EQ(dX[1], 0.5);
    // Exactly on the bound: accepted in pass 1.
    dX = Step({0, 0}, {-kInf, -kInf}, {0.5, kInf}, M, dY, {1, 1});
    EXPECT_EQ(dX[0], 0.5);
    // Above the upper bound and moving down: in range. Above and moving up: not.
    CEmxReal down(2, 1, {-1, 1});
    dX = Step({5, 0}, {-kInf, -kInf}, {1, kInf}, M, down, {1, 1});
    EXPECT_EQ(dX[0], -0.5);
    dX = Step({5, 0}, {-kInf, -kInf}, {1, kInf}, M, dY, {1, 1});
    EXPECT_EQ(dX[0], 0.0);
    // Everything frozen: zeros.
    dX = Step({0, 0}, {-kInf, -kInf}, {1e-9, 1e-9}, M, dY, {1, 1});
    EXPECT_EQ(dX[0], 0.0);
    EXPECT_EQ(dX[1], 0.0);
}

TEST(NewtonStep, GetDXTakesThePseudoInverseOfANearlySingularSystem) {
    double rhs[2] = {1, 1}, x[2];
    double T0[4] = {0, 0, 0, 0};
    const double k0[2] = {0, 0}, k1[2] = {1, 1};
    GetDX(k0, 2, T0, 2, rhs, x);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    double T1[4] = {0, 0, 0, 0};
    GetDX(k1, 2, T1, 2, rhs, x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 1.0);
    // k = 0 on a singular system: the minimum-norm step.
    double T2[4] = {1, 1, 1, 1}, r2[2] = {2, 2};
    GetDX(k0, 2, T2, 2, r2, x);
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    double T3[4] = {1, 0, 0, 1};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetDX(k1, 1, T3, 2, rhs, x); }), "Index exceeds"));
    // Systems beyond the 16 variables of the stack storage: tridiagonal ones
    // whose solution is all ones.
    for (int s : {16, 17, 24}) {
        std::vector<double> T(static_cast<size_t>(s) * s, 0.0), k(s, 1.0), b(s), y(s, -1.0);
        for (int i = 0; i < s; ++i) {
            T[i + s * i] = 3.0;
            if (i > 0) T[i + s * (i - 1)] = -1.0;
            if (i + 1 < s) T[i + s * (i + 1)] = -1.0;
            b[i] = 4.0 - (i > 0) - (i + 1 < s);
        }
        GetDX(k.data(), s, T.data(), s, b.data(), y.data());
        for (int i = 0; i < s; ++i) EXPECT_NEAR(y[i], 1.0, 1e-14) << s << " " << i;
    }
}

// A system of another size than the step's variables is refused.
TEST(NewtonStep, SystemsOfTheWrongSizeAreRefused) {
    const CEmxReal dY(2, 1, {1, 1});
    for (const CEmxReal& M : {CEmxReal(2, 3, {1, 0, 0, 1, 0, 0}), CEmxReal(1, 2, {1, 1})}) {
        EXPECT_TRUE(RaisesReport([&] { Step({0, 0}, {-kInf, -kInf}, {kInf, kInf}, M, dY, {1, 1}); })) << M.Cols();
    }
}

TEST(NewtonStep, RecordFormsBoundsAndRandomDamping) {
    CEmxReal x(2, 1, {0, 0}), M(2, 2, {1, 0, 0, 1}), dY(2, 1, {1, 1}), dX;
    // Arbitrary imaginary parts change nothing.
    const creal_T b0[4] = {{-kInf, 0}, {-kInf, 0}, {0.01, 0}, {kInf, 0}};
    const creal_T b1[4] = {{-kInf, 7}, {-kInf, -3}, {0.01, 1e300}, {kInf, std::nan("")}};
    CEmxReal r0, r1;
    GetdXWith_HM_dY_XRange(x.Get(), b0, 2, 2, M.Get(), dY.Get(), 1.0, r0.Get());
    GetdXWith_HM_dY_XRange(x.Get(), b1, 2, 2, M.Get(), dY.Get(), 1.0, r1.Get());
    EXPECT_TRUE(r0.SameAs(r1));
    EXPECT_DOUBLE_EQ(r0[0], 1.0 / 101.0);
    // Real bounds: the same result.
    CEmxReal real(2, 2, {-kInf, -kInf, 0.01, kInf});
    GetdXWith_HM_dY_XRange(x.Get(), real.Get(), M.Get(), dY.Get(), 1.0, dX.Get());
    EXPECT_TRUE(dX.SameAs(r0));
    // Random damping with k = 1 lies in (0.01, 100); fresh states repeat.
    PlanningState s1, s2;
    PlanningStateInitialize(&s1);
    PlanningStateInitialize(&s2);
    ArcInterSpaceFrom3PointStackData sd1{&s1}, sd2{&s2};
    const creal_T none[4] = {{-kInf, -kInf}, {-kInf, -kInf}, {kInf, kInf}, {kInf, kInf}};
    CEmxReal a, b;
    for (int i = 0; i < 50; ++i) {
        GetdXWith_HM_dY_XRange(&sd1, x.Get(), none, 2, 2, M.Get(), dY.Get(), 1.0, a.Get());
        GetdXWith_HM_dY_XRange(&sd2, x.Get(), none, 2, 2, M.Get(), dY.Get(), 1.0, b.Get());
        ASSERT_TRUE(a.SameAs(b));
        for (int j = 0; j < 2; ++j) {
            const double k = 1.0 / a[j] - 1.0;  // step 1/(1 + k)
            EXPECT_GT(k, 0.01 * (1 - 1e-9));
            EXPECT_LT(k, 100 * (1 + 1e-9));
        }
    }
    // Shapes: bounds with 3 rows, real bounds with one column, a short MT_Mul_dY.
    CEmxReal one(2, 1), shortY(1, 1);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        GetdXWith_HM_dY_XRange(x.Get(), b0, 3, 2, M.Get(), dY.Get(), 1.0, dX.Get());
    }), "Size mismatch"));
    EXPECT_NE(PlanningFailureText([&] {
        GetdXWith_HM_dY_XRange(x.Get(), one.Get(), M.Get(), dY.Get(), 1.0, dX.Get());
    }).find("XRange_real"), std::string::npos);
    EXPECT_NE(PlanningFailureText([&] {
        GetdXWith_HM_dY_XRange(x.Get(), real.Get(), M.Get(), shortY.Get(), 1.0, dX.Get());
    }).find("MT_Mul_dY"), std::string::npos);
}

// One variable: the step is the LU routines' solve of the 1 x 1 system bit
// for bit, the nearly singular one the pseudo-inverse's (0 for exactly 0).
TEST(NewtonStep, OneVariableStepMatchesTheLuSolveBitForBit) {
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> u(-1, 1), e(-14, 14);
    for (int i = 0; i < 2000; ++i) {
        const double m = u(g) * std::pow(10.0, e(g)), b = u(g) * std::pow(10.0, e(g)), k = std::fabs(u(g));
        double lu = m + k, x = b;
        lapack_int piv = 0;
        LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, 1, 1, &lu, 1, &piv);
        LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', 1, 1, &lu, 1, &piv, &x, 1);
        const double expected = std::fabs(lu) < 1e-12 ? 1.0 / lu * b : x;
        const auto dX = Step({0}, {-kInf}, {kInf}, CEmxReal(1, 1, {m}), CEmxReal(1, 1, {b}), {k});
        EXPECT_EQ(dX[0], expected) << m << " " << b << " " << k;
    }
    EXPECT_EQ(Step({0}, {-kInf}, {kInf}, CEmxReal(1, 1, {0.0}), CEmxReal(1, 1, {3.0}), {0.0})[0], 0.0);
    EXPECT_EQ(Step({0}, {-kInf}, {kInf}, CEmxReal(1, 1, {1e-13}), CEmxReal(1, 1, {2.0}), {0.0})[0], 2e13);
}

TEST(NewtonStep, NearlySingularOneVariableStepIsTheLibraryPseudoInverseBitForBit) {
    // Below 1e-12 the one-variable step is the pseudo-inverse's, computed
    // without the library where that gives its value: it must be the
    // library's, bit for bit, for both signs, zeros and the tiny values the
    // decomposition rescales, with right-hand sides of any sign and size.
    std::mt19937_64 g(5);
    std::uniform_real_distribution<double> u(-1, 1), e(-320, -12);
    std::vector<double> values = {0.0, -0.0, 1e-12 * 0.999, -1e-13, 0x1p-400, -0x1p-401, 5e-324, -1e-300};
    for (int i = 0; i < 3000; ++i) values.push_back(u(g) * std::pow(10.0, e(g)));
    int differ = 0;
    for (double d : values) {
        const double rhs[2] = {u(g) * std::pow(10.0, 20 * u(g)), -kInf};
        for (double r : rhs) {
            CEmxReal Tm(1, 1, {d}), P;
            emxPinv(Tm.Get(), 0.0, P.Get());
            double expected = 0.0;
            expected += P[0] * r;
            double T = d, x = 0;
            const double k = 0.0;
            GetDX(&k, 1, &T, 1, &r, &x);
            differ += std::memcmp(&x, &expected, sizeof x) != 0;
        }
    }
    EXPECT_EQ(differ, 0);
}
