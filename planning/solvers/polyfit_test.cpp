/*
 * Checks the polynomial fit on inputs whose coefficients follow by hand, then the arc length
 * parameters and section velocities, and last the per-thread reuse. The plain fits are compared
 * within tolerances, but fits under a reuse are compared bit for bit, since a kept factor must not
 * change a coefficient. A reuse lasts for a C++ scope, so the inner blocks of the tests decide
 * when values are kept and when they are gone. Matrices are flat column-major arrays, and
 * coefficients come highest power first.
 */
#include "planning/solvers/polyfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "planning/core/failuretext_testhelper.h"

TEST(MyPolyfit, InterpolatesAndFitsWithConditionedAbscissae) {
    // 1 + t + t^2 through 0, 1, 2 (conditioning factor 0.5 applied and undone).
    const double T[] = {0, 1, 2}, P[] = {1, 3, 7};
    // These three coefficients are all 1, so they can't show the order of powers; the line below,
    // with 3 and 2, does.
    double ep[3];
    my_polyfit(T, 3, P, 1, 2, ep);
    for (double c : ep) EXPECT_NEAR(c, 1.0, 1e-12);
    // [0, 1] order 1: the line through the points.
    const double T2[] = {0, 1}, P2[] = {2, 5};
    double l[2];
    my_polyfit(T2, 2, P2, 1, 1, l);
    // Slope (5 - 2) / (1 - 0) = 3 comes first, then the constant 2.
    EXPECT_NEAR(l[0], 3, 1e-14);
    EXPECT_NEAR(l[1], 2, 1e-14);
}

TEST(MyPolyfit, SymmetricAbscissaeGiveTheCentralDifferencesInEveryColumn) {
    for (double h : {1e-5, 1e-6}) {
        const double T[] = {-h, 0, h};
        // Two columns over the same abscissae: exp in the first three values, sin + 2 in the last
        // three. The coefficients of column j start at ep[3 * j].
        const double P[] = {std::exp(-h), 1.0, std::exp(h), std::sin(-h) + 2, 2.0, std::sin(h) + 2};
        double ep[6];
        my_polyfit(T, 3, P, 2, 2, ep);
        for (int j = 0; j < 2; ++j) {
            const double fm = P[3 * j], f0 = P[3 * j + 1], fp = P[3 * j + 2];
            // The reference is the difference of the same rounded samples, not the true
            // derivative. For h = 1e-6 the divisor 2h^2 is 2e-12, so a rounding of 2e-16 in a
            // sample moves the quotient by about 1e-4, far more than this tolerance.
            EXPECT_NEAR(ep[3 * j], (fp - 2 * f0 + fm) / (2 * h * h), 1e-6 * (1 + std::fabs(ep[3 * j]))) << h;
            EXPECT_NEAR(ep[3 * j + 1], (fp - fm) / (2 * h), 1e-9) << h;
            EXPECT_NEAR(ep[3 * j + 2], f0, 1e-15);
        }
    }
}

TEST(MyPolyfit, DegenerateAbscissaeGiveMeansOrThePseudoInverse) {
    // All abscissae 0: only the column means (least squares and square).
    const double Z[] = {0, 0, 0, 0}, P[] = {1, 2, 3, 6};
    double ep[3];
    my_polyfit(Z, 4, P, 1, 2, ep);
    EXPECT_EQ(ep[0], 0);
    EXPECT_EQ(ep[1], 0);
    // The mean (1 + 2 + 3 + 6) / 4 = 3 lands in the constant term, as the power columns above it
    // are zero.
    EXPECT_NEAR(ep[2], 3.0, 1e-14);
    double sq[4];
    // Order 3 over four points makes the system square, so this takes the interpolating form; its
    // singular matrix must still lead to the mean.
    my_polyfit(Z, 4, P, 1, 3, sq);
    EXPECT_NEAR(sq[3], 3.0, 1e-14);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sq[i], 0.0, 1e-14);
    // Square with two equal abscissae: the pseudo-inverse (minimum norm) result.
    const double Te[] = {0, 1, 1}, Pe[] = {0, 1, 3};
    // The two values at t = 1 are 1 and 3, which no polynomial can meet at once. The least-squares
    // compromise is their mean 2, while t = 0 fixes the constant at 0.
    double pe[3];
    my_polyfit(Te, 3, Pe, 1, 2, pe);
    for (double c : pe) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(pe[2], 0.0, 1e-12);
    EXPECT_NEAR(pe[0], 1.0, 1e-12);  // a + b = 2 at t = 1, smallest norm: a = b = 1
    EXPECT_NEAR(pe[1], 1.0, 1e-12);
}

TEST(MyPolyfit, ScalingTheAbscissaeScalesTheCoefficientsByItsPowers) {
    const double T[] = {0.3, 0.9, 1.7, 2.2, 3.1, 4.0, 5.5}, P[] = {1, -2, 0.5, 4, 3, -1, 2};
    double a[4], b[4];
    my_polyfit(T, 7, P, 1, 3, a);
    const double f = 7.5;
    double Ts[7];
    for (int i = 0; i < 7; ++i) Ts[i] = T[i] * f;
    my_polyfit(Ts, 7, P, 1, 3, b);
    // The same curve over abscissae f times as long needs b[k] * (f t)^(3 - k) = a[k] * t^(3 - k).
    // The cubic coefficient is thus multiplied back by 7.5^3 = 421.875 and the constant by 1.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(b[k] * std::pow(f, 3 - k), a[k], 1e-12 * std::fabs(a[k])) << k;
}

TEST(MyPolyfit, OneAbscissaFailsWithTheIndexErrorNamingT) {
    const double T[] = {1}, P[] = {1};
    double ep[1];
    const std::string err = PlanningFailureText([&] { my_polyfit(T, 1, P, 1, 0, ep); });
    EXPECT_TRUE(StartsWith(err, "Index exceeds array dimensions. Index value 2 exceeds valid range [1-1] for array 'T'."))
        << err;
}

TEST(GetPolyTFromPos, ParametersAreTheArcLengthOfTheFittedCurve) {
    // Points follow one another as x, y pairs: (0, 0), (1, 0), (2, 0).
    const double line[] = {0, 0, 1, 0, 2, 0};
    double T[5];
    GetPolyTFromPos(line, 2, 3, T);
    EXPECT_NEAR(T[0], 0, 0);
    EXPECT_NEAR(T[1], 1, 1e-12);
    EXPECT_NEAR(T[2], 2, 1e-12);
    const double two[] = {1, 2, 4, 6};
    GetPolyTFromPos(two, 2, 2, T);
    EXPECT_EQ(T[0], 0);
    // From (1, 2) to (4, 6) the steps are 3 and 4, so the length is 5.
    EXPECT_NEAR(T[1], 5, 1e-12);
    // Coinciding points have chord lengths of zero; the parameters must come out as 0, not as NaN.
    const double same[] = {3, 3, 3, 3, 3, 3};
    GetPolyTFromPos(same, 2, 3, T);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(T[i], 0);
    const double c = std::cos(M_PI / 4);
    // Points of the unit circle at 0, 45 and 90 degrees. The length is that of the parabola
    // through them, so 0.7812 lies between the chord 0.7654 and the circle's own arc 0.7854.
    const double arc[] = {1, 0, c, c, 0, 1};
    GetPolyTFromPos(arc, 2, 3, T);
    EXPECT_NEAR(T[1], 0.7812, 1e-3);
    EXPECT_NEAR(T[2], 1.5624, 1e-3);
    // A zigzag runs away: the chord lengths come back.
    const double zig[] = {0, 0, 1, 1, 2, 0, 3, 1, 4, 0};
    GetPolyTFromPos(zig, 2, 5, T);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(T[i], i * std::sqrt(2.0));
    PlanningFailureText([&] { GetPolyTFromPos(line, 2, 1, T); });
}

TEST(GetCombineVelAndVelsFromLinePosEp, VelocitiesAndNormAtTwentyTimes) {
    double tau[20];
    for (int i = 0; i < 20; ++i) tau[i] = 0.1 * i;
    double comb[20], vels[40];
    // With no dimensions the coefficients are not needed, so null is passed, and the norm over
    // nothing is 0.
    GetCombineVelAndVelsFromLinePosEp(tau, nullptr, 0, comb, vels);
    for (double c : comb) EXPECT_EQ(c, 0);
    // Column one is t^5 + 7 with velocity 5 t^4, column two is -3 t + 1 with velocity -3. At tau =
    // 1 the norm is sqrt(25 + 9), about 5.83.
    const double ep[] = {1, 0, 0, 0, 0, 7, 0, 0, 0, 0, -3, 1};
    GetCombineVelAndVelsFromLinePosEp(tau, ep, 2, comb, vels);
    for (int i = 0; i < 20; ++i) {
        EXPECT_DOUBLE_EQ(vels[2 * i], 5 * std::pow(tau[i], 4));
        EXPECT_EQ(vels[2 * i + 1], -3);
        EXPECT_DOUBLE_EQ(comb[i], std::hypot(vels[2 * i], 3.0));
    }
}

namespace {

// Stricter than ==: 0.0 and -0.0 differ here, and NaNs match only with the same bits. The length n
// counts doubles, not bytes.
bool SameBits(const double* a, const double* b, size_t n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

}  // namespace

TEST(PolyFitReuse, FitsOverKeptAbscissaeAreBitForBitFreshFits) {
    struct Case {
        std::vector<double> T;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0.7, 1.3, 2.9, 3.1, 4.4, 6.0}, "seven points, conditioned"},
        {{0, 1e-9, 2e-9}, "tiny abscissae, no conditioning"},
        {{0, 0.25, 0.5, 0.75, 1.0}, "five equal steps"},
        {{0, 1, 1}, "a repeated abscissa: singular, pseudo-inverse"},
        {{0, 0.3, 0.9, 1.2, 2.0, 2.2, 2.9, 3.0, 3.5}, "nine points: past the kept size"},
    };
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-5, 5);
    for (const Case& c : cases) {
        const int N = static_cast<int>(c.T.size()), m = 3;
        std::vector<std::vector<double>> rhs(3, std::vector<double>(static_cast<size_t>(N) * m));
        for (auto& r : rhs)
            for (double& v : r) v = u(g);
        std::vector<std::vector<double>> fresh(3, std::vector<double>(static_cast<size_t>(N) * m));
        // Order N - 1 has N coefficients per column, so a result is as large as its right-hand
        // side, N * m.
        for (int k = 0; k < 3; ++k) my_polyfit(c.T.data(), N, rhs[k].data(), m, N - 1, fresh[k].data());
        double plain[2 * 3];
        // Every case has at least three abscissae, so order 1 is a least-squares fit, which the
        // reuse does not keep factors for.
        my_polyfit(c.T.data(), N, rhs[0].data(), m, 1, plain);
        std::vector<double> ep(static_cast<size_t>(N) * m);
        {
            const PolyFitReuse reuse;
            // The first fit of pass 0 meets the abscissae anew; the later ones can solve with what
            // it kept, each with another right-hand side.
            for (int pass = 0; pass < 2; ++pass)
                for (int k = 0; k < 3; ++k) {
                    // It ends after each fit while the outer one lives on, so its destructor must
                    // leave the kept factors in place.
                    const PolyFitReuse inner;  // shares the outer one
                    my_polyfit(c.T.data(), N, rhs[k].data(), m, N - 1, ep.data());
                    EXPECT_TRUE(SameBits(ep.data(), fresh[k].data(), ep.size())) << c.what << " pass " << pass;
                }
            // A least-squares fit over kept abscissae is made as without a reuse.
            double line[2 * 3];
            my_polyfit(c.T.data(), N, rhs[0].data(), m, 1, line);
            EXPECT_TRUE(SameBits(line, plain, 6)) << c.what;
        }
        // After the reuse ends the fits are made anew, with the same results.
        my_polyfit(c.T.data(), N, rhs[2].data(), m, N - 1, ep.data());
        EXPECT_TRUE(SameBits(ep.data(), fresh[2].data(), ep.size())) << c.what;
    }
}

TEST(PolyFitReuse, ErrorsOfTheFitStayWithinAReuse) {
    const PolyFitReuse reuse;
    const double T[] = {0.0}, P[] = {1.0};
    double ep[1];
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { my_polyfit(T, 1, P, 1, 0, ep); }), "Index exceeds"));
    // A negative conditioning product ((-1 * 3)^3) is refused every time:
    // nothing is kept for it.
    const double Tn[] = {0, -1, 2, 3}, Pn[] = {1, 2, 3, 4};
    double e4[4];
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(RaisesReport([&] { my_polyfit(Tn, 4, Pn, 1, 3, e4); })) << k;
}

TEST(PolyFitReuse, KeptValuesAreFoundByTheirAbscissaeAndTagWhileTheReuseLives) {
    // 1.0 + 2e-16 rounds to the next double above 1, so T2 differs from T1 in the last bit of one
    // value.
    const double T1[] = {0, 0.5, 1.0}, T2[] = {0, 0.5, 1.0 + 1e-16 * 2};
    EXPECT_EQ(FindKeptForAbscissae(1, T1, 3), nullptr);
    EXPECT_EQ(KeepForAbscissae(1, T1, 3, 2), nullptr);  // no reuse: nothing kept
    {
        const PolyFitReuse reuse;
        EXPECT_EQ(FindKeptForAbscissae(1, T1, 3), nullptr);
        double* v = KeepForAbscissae(1, T1, 3, 2);
        ASSERT_NE(v, nullptr);
        // The room is filled at once, because the pointer may be used only until the next find or
        // keep call.
        v[0] = 7;
        v[1] = 8;
        // Many more entries move the store; the values stay with their key.
        std::vector<double> T(4);
        for (int k = 0; k < 500; ++k) {
            for (int i = 0; i < 4; ++i) T[i] = k + i;
            double* w = KeepForAbscissae(2, T.data(), 4, 3);
            ASSERT_NE(w, nullptr);
            for (int i = 0; i < 3; ++i) w[i] = k * 10.0 + i;
        }
        // Looked up again instead of reading through v, which the keeps above may have left
        // dangling.
        const double* got = FindKeptForAbscissae(1, T1, 3);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got[0], 7);
        EXPECT_EQ(got[1], 8);
        for (int i = 0; i < 4; ++i) T[i] = 321 + i;
        const double* w = FindKeptForAbscissae(2, T.data(), 4);
        ASSERT_NE(w, nullptr);
        // The list starting at 321 was stored with k = 321, so its third value is 321 * 10 + 2 =
        // 3212.
        EXPECT_EQ(w[2], 3212);
        // Another tag, other bits or another count find nothing.
        EXPECT_EQ(FindKeptForAbscissae(2, T1, 3), nullptr);
        EXPECT_EQ(FindKeptForAbscissae(1, T2, 3), nullptr);
        // The first two abscissae of T1 are a key of their own: the count belongs to the key.
        EXPECT_EQ(FindKeptForAbscissae(1, T1, 2), nullptr);
    }
    EXPECT_EQ(FindKeptForAbscissae(1, T1, 3), nullptr);
}

TEST(PolyFitReuse, AFullStoreStillFindsEveryKeptValue) {
    // Keep values under many keys until the reuse's bound refuses more:
    // every key kept before still finds its own values, and fits made past
    // the bound are fits as without a reuse.
    const PolyFitReuse reuse;
    std::vector<double> T(3);
    int kept = 0;
    for (;; ++kept) {
        // Only the middle value changes, by 1e-3 a round, which gives a new key each time. No fit
        // is made over these lists, so the middle value may reach or pass 2.5.
        T = {0.0, 1.0 + kept * 1e-3, 2.5};
        double* v = KeepForAbscissae(3, T.data(), 3, 1);
        if (!v) break;
        *v = kept;
        // Ends the test if the store never refuses, since the loop has no other bound.
        ASSERT_LT(kept, 1 << 20);
    }
    // Enough keys must have been kept for the look-ups below to exercise a large store.
    ASSERT_GT(kept, 1000);
    for (int k = 0; k < kept; ++k) {
        // Built by the same expression as when it was kept, since a key that differs in one bit
        // would not be found.
        T = {0.0, 1.0 + k * 1e-3, 2.5};
        const double* v = FindKeptForAbscissae(3, T.data(), 3);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(*v, k);
    }
    // The middle abscissa 0.3 lies below those of the loop, so this list is new to the full store.
    const double Tn[] = {0, 0.3, 0.9}, P[] = {1, 2, 4};
    double inFull[3], plain[3];
    my_polyfit(Tn, 3, P, 1, 2, inFull);
    {
        // The same fit without a reuse: a fresh thread has none.
        std::thread([&] { my_polyfit(Tn, 3, P, 1, 2, plain); }).join();
    }
    EXPECT_EQ(std::memcmp(inFull, plain, sizeof plain), 0);
}
