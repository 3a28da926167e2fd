#include "planning/solvers/onedim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "planning/core/dynlinalg.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/kinematics/scaleremap.h"
#include "planning/solvers/solverforms.h"
#include "basekit/matrix/densesolve.h"

namespace {
const double kInf = std::numeric_limits<double>::infinity();
}

TEST(OneDimFit, SlopeAndNormOfAQuadraticAlongTheLine) {
    // |Y|² along (1, 2) + t·(3, −1) for Y = X − (4, 1): 10t² − 20t + 10.
    int calls = 0;
    auto f = [&](const emxArray_real_T* X, std::vector<double>& Y) {
        ++calls;
        Y = {X->data[0] - 4, X->data[1] - 1};
    };
    CEmxReal X0(2, 1, {1, 2}), Dir(2, 1, {3, -1}), X, Y;
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 50; ++i) {
        const double K = u(gen);
        double n2;
        const double dY = OneDemPolyFitFromUserFunction(f, kLineFitStep, K, X0.Get(), Dir.Get(), X.Get(), Y.Get(), &n2);
        EXPECT_NEAR(dY, 20 * K - 20, 1e-9 * (1 + std::fabs(20 * K - 20)) * 100);
        EXPECT_NEAR(n2, 10 * K * K - 20 * K + 10, 1e-9 * (10 * K * K + 10));
        EXPECT_EQ(X[0], 1 + K * 3);
        EXPECT_EQ(Y[1], X[1] - 1);
    }
    EXPECT_EQ(calls, 150);
    // The K = 0 form equals the general form at 0.
    CEmxReal Xa, Ya, Xb, Yb;
    double na, nb;
    const double a = OneDemPolyFitFromUserFunction(f, kLineFitStep, 0.0, X0.Get(), Dir.Get(), Xa.Get(), Ya.Get(), &na);
    const double b = OneDemPolyFitFromUserFunction(f, kLineFitStep, X0.Get(), Dir.Get(), Xb.Get(), Yb.Get(), &nb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(na, nb);
    EXPECT_TRUE(Xa.SameAs(Xb) && Ya.SameAs(Yb));
    // An empty residual counts 0; a 3 x 1 base with a 1 x 3 direction fails first.
    auto empty = [](const emxArray_real_T*, std::vector<double>& Y) { Y.clear(); };
    double n0;
    EXPECT_EQ(OneDemPolyFitFromUserFunction(empty, 1e-5, 1.0, X0.Get(), Dir.Get(), X.Get(), Y.Get(), &n0), 0.0);
    EXPECT_EQ(n0, 0.0);
    calls = 0;
    CEmxReal col(3, 1), row(1, 3);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        OneDemPolyFitFromUserFunction(f, 1e-5, 1.0, col.Get(), row.Get(), X.Get(), Y.Get(), &n0);
    }), "Size mismatch"));
    EXPECT_EQ(calls, 0);
}

TEST(OneDimFit, OneDemValSaturationAndChecks) {
    CInputAxisScaleRemapData d;
    d.YBasis = CEmxReal(1, 1, {0.5});
    EXPECT_EQ(OneDemVal(d, 3.0), 0.5);  // empty p
    d.p = CEmxReal(1, 1, {2});
    d.BasisList = CEmxReal(1, 1, {0});
    d.XScaleList = CEmxReal(1, 1, {1});
    EXPECT_EQ(OneDemVal(d, 37.0), 0.5 + (std::exp(37.0) - 1) * 2 / (std::exp(37.0) + 1));
    EXPECT_EQ(OneDemVal(d, 37.0000001), 2.5);
    EXPECT_EQ(OneDemVal(d, -37.0000001), -1.5);
    EXPECT_EQ(OneDemVal(d, 0.0), 0.5);
    CInputAxisScaleRemapData shortScale = d;
    shortScale.XScaleList = CEmxReal(1, 0);
    EXPECT_NE(PlanningFailureText([&] { OneDemVal(shortScale, 1); }).find("FitData.XScaleList"), std::string::npos);
    CInputAxisScaleRemapData two;
    two.YBasis = CEmxReal(1, 2);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { OneDemVal(two, 1); }), "Size mismatch"));
}

namespace {

// Residual [X − c]: squared norm (t − c)² along X0 = 0, Dir = 1.
struct Shifted {
    double c;
    int* calls;
    void operator()(const emxArray_real_T* X, std::vector<double>& Y) const {
        ++*calls;
        Y = {X->data[0] - c};
    }
};

using Fresh = PlanningStateFixture;

}  // namespace

TEST(OneDimZeroSearch, FindsStationaryPointsAndCountsEvaluations) {
    int calls = 0;
    CEmxReal X0(1, 1, {0}), Dir(1, 1, {1});
    const double both[2] = {-kInf, kInf}, down[2] = {-kInf, 0}, up[2] = {0, -kInf};
    Fresh a;
    OneDemZeroResult r = OneDemZeroSearch(a.st.get(), Shifted{2, &calls}, kLineFitStep, X0.Get(), Dir.Get(), both);
    EXPECT_EQ(r.bFind, 1);
    EXPECT_LE(std::fabs(r.K - 2), 0.002);
    EXPECT_EQ(r.LoopCount, 1);
    EXPECT_GT(r.NextK, r.K);
    EXPECT_EQ(calls, 3 * (3 + static_cast<int>(r.FunCount)));  // three start evaluations not counted
    // (t + 2)²: G = −1.
    r = OneDemZeroSearch(a.st.get(), Shifted{-2, &calls}, kLineFitStep, X0.Get(), Dir.Get(), both);
    EXPECT_LE(std::fabs(r.K + 2), 0.002);
    // [0, −Inf] searches upwards from 0; [−Inf, 0] downwards and finds nothing.
    r = OneDemZeroSearch(a.st.get(), Shifted{2, &calls}, kLineFitStep, X0.Get(), Dir.Get(), up);
    EXPECT_LE(std::fabs(r.K - 2), 0.002);
    r = OneDemZeroSearch(a.st.get(), Shifted{2, &calls}, kLineFitStep, X0.Get(), Dir.Get(), down);
    EXPECT_EQ(r.bFind, 0);
    EXPECT_EQ(r.K, kInf);
    EXPECT_EQ(r.NextK, kInf);
    EXPECT_EQ(r.LoopCount, 1);
    EXPECT_EQ(r.X[0], 0.0);
    EXPECT_EQ(r.YNorm2, 4.0);

    // One draw per call: two calls advance a state like two draws.
    Fresh b, c;
    OneDemZeroSearch(b.st.get(), Shifted{2, &calls}, kLineFitStep, X0.Get(), Dir.Get(), both);
    PlanningRand(c.st.get());
    EXPECT_EQ(PlanningRand(b.st.get()), PlanningRand(c.st.get()));

    // No infinite end: fails before any evaluation. NaN start slope: fails on reversal.
    calls = 0;
    const double finite[2] = {0, 5};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        OneDemZeroSearch(a.st.get(), Shifted{2, &calls}, kLineFitStep, X0.Get(), Dir.Get(), finite);
    }), "Assertion failed."));
    EXPECT_EQ(calls, 0);
    auto nanY = [](const emxArray_real_T*, std::vector<double>& Y) { Y = {std::nan("")}; };
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        OneDemZeroSearch(a.st.get(), nanY, kLineFitStep, X0.Get(), Dir.Get(), both);
    }), "Assertion failed."));
}

TEST(OneDimZeroSearch, ZeroOnlyOnTheFarSideTakesASecondPass) {
    // Squared norm g with g'(t) = 2 + 2e^−t for t >= −1 (concave at 0, so the
    // first pass walks upwards and finds no zero) and a slope falling
    // linearly to 0 at t = −4 below −1.
    const double s1 = 2 + 2 * std::exp(1.0);
    auto g = [s1](double t) {
        if (t >= -1) return 100 + 2 * t - 2 * std::exp(-t) + 2;
        const double u = t + 1;
        return 100 - 2 * std::exp(1.0) + s1 * (u + u * u / 6);
    };
    auto f = [&](const emxArray_real_T* X, std::vector<double>& Y) { Y = {std::sqrt(g(X->data[0]))}; };
    CEmxReal X0(1, 1, {0}), Dir(1, 1, {1});
    const double both[2] = {-kInf, kInf};
    Fresh a;
    const OneDemZeroResult r = OneDemZeroSearch(a.st.get(), f, kLineFitStep, X0.Get(), Dir.Get(), both);
    EXPECT_EQ(r.LoopCount, 2);
    EXPECT_EQ(r.bFind, 1);
    EXPECT_LE(std::fabs(r.K + 4), 0.01);
}

// Nothing to find on either side of an unbounded line: the second pass is
// the last, and nothing is found. A found point's next start is the first
// probe whose slope differs from the found one by more than 1e-7: with the
// squared norm 1e-6 (t - 2)^2 (slope 2e-6 (t - 2)) a probe 0.05 to 0.1 past it.
TEST(OneDimZeroSearch, TwoPassesAtMostAndTheNextStartAtTheFirstChangedSlope) {
    CEmxReal X0(1, 1, {0}), Dir(1, 1, {1});
    const double both[2] = {-kInf, kInf};
    Fresh a;
    auto flat = [](const emxArray_real_T*, std::vector<double>& Y) { Y = {3.0}; };
    OneDemZeroResult r = OneDemZeroSearch(a.st.get(), flat, kLineFitStep, X0.Get(), Dir.Get(), both);
    EXPECT_EQ(r.bFind, 0);
    EXPECT_EQ(r.LoopCount, 2);
    EXPECT_EQ(r.K, kInf);
    auto gentle = [](const emxArray_real_T* X, std::vector<double>& Y) { Y = {1e-3 * (X->data[0] - 2)}; };
    r = OneDemZeroSearch(a.st.get(), gentle, kLineFitStep, X0.Get(), Dir.Get(), both);
    ASSERT_EQ(r.bFind, 1);
    EXPECT_LE(std::fabs(r.K - 2), 0.002);
    EXPECT_GT(r.NextK - r.K, 0.04);
    EXPECT_LT(r.NextK - r.K, 0.11);
}

TEST(OneDimFit, PowersOfTwoAreLdexpsBitForBit) {
    // The zero search's step factors, made from their bits in the normal
    // range and by ldexp beyond it (subnormal, zero, infinite).
    for (int k = -1200; k <= 1200; ++k) {
        const double mine = onedim_detail::TwoTo(k), want = std::ldexp(1.0, k);
        ASSERT_EQ(std::memcmp(&mine, &want, sizeof mine), 0) << k;
    }
}

TEST(OneDimFit, ParabolaSlopeIsTheLibrarySolveBitForBit) {
    // The slope is solved without the library on the thread's kept factors:
    // it must be the library's least-squares solve of the same system, bit
    // for bit, for steps of every size (0 gives rank 1, a negative step other
    // pivots) and samples of every magnitude, with zeros and equal values.
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    const double steps[] = {kLineFitStep, 1e-3, 0.0, -0.01, 1e-9, 0.37, 3.0, 1e-150};
    for (double h : steps) {
        double V[9];
        onedim_detail::ParabolaSystem(h, V);
        ZrDenseQrpFactors f;
        ZrDenseQrpFactor(3, 3, V, 1, ZrRankRule{LeftDivideRankTolerance(3, 3), false}, &f);
        int differ = 0;
        for (int k = 0; k < 20000; ++k) {
            const double scale = std::pow(10.0, 8 * u(gen));
            double y[3];
            for (double& v : y) v = scale * (k % 2 ? 1 + 1e-7 * u(gen) : u(gen));
            if (k % 7 == 0) y[k % 3] = 0.0;
            if (k % 11 == 0) y[2] = y[0];
            double X[3];
            ZrDenseQrpSolveFactored(f, y, X);
            const double mine = onedim_detail::ParabolaSlope(h, y);
            differ += std::memcmp(&mine, &X[1], sizeof mine) != 0;
        }
        EXPECT_EQ(differ, 0) << "step " << h;
    }
}
