/*
 * Tests the root search against known roots, residual bounds and Vieta's relations, and pins its
 * use of the state. Most cases go through Fixture::Roots, which wraps my_roots_n; the quartic case
 * calls the fixed form for five coefficients. Calls on one fixture share its direction table,
 * which is what the checks for exact repetition depend on.
 */
#include "planning/solvers/roots.h"

#include "planning/core/planningstate_testhelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

struct Fixture : PlanningStateFixture {
    std::vector<std::complex<double>> Roots(const std::vector<double>& c) {
        // size() is unsigned, so an empty list would wrap to a huge count without this test. The
        // zero count must still reach my_roots_n, which rejects it.
        std::vector<creal_T> y(c.empty() ? 0 : c.size() - 1);
        my_roots_n(&sd, c.data(), static_cast<int>(c.size()), y.data());
        std::vector<std::complex<double>> r;
        for (auto v : y) r.emplace_back(v.re, v.im);
        return r;
    }
};

}  // namespace

TEST(MyRoots, SmallPolynomialsGiveTheirRootsInTheOrderFound) {
    Fixture f;
    struct Case {
        std::vector<double> c;
        std::vector<std::complex<double>> roots;
    };
    // The expected order follows from the quadratic start. The smaller root comes first, so 1
    // precedes 2; on a tie the root with +s in its formula wins, so for 1, 0, 1 the square root 2i
    // gives -i first.
    const Case cases[] = {
        {{2, -4}, {{2, 0}}},
        {{1, -3, 2}, {{1, 0}, {2, 0}}},
        {{1, 0, 1}, {{0, -1}, {0, 1}}},
        {{1, 2, 5}, {{-1, -2}, {-1, 2}}},
        // A double root: the search starts on it (f = f' = 0) and keeps its best point.
        {{1, -2, 1}, {{1, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        const auto r = f.Roots(c.c);
        ASSERT_EQ(r.size(), c.roots.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i].real(), c.roots[i].real(), 1e-12) << c.c.size() << " root " << i;
            EXPECT_NEAR(r[i].imag(), c.roots[i].imag(), 1e-12) << c.c.size() << " root " << i;
        }
    }
    // [2, -4]: computed directly, exactly.
    EXPECT_EQ(f.Roots({2, -4})[0], std::complex<double>(2, 0));
}

TEST(MyRoots, QuarticFindsAllFourRootsInTheSameOrderOnEveryCallOfOneState) {
    Fixture f;
    const double c[5] = {1, 0, 0, 0, -1};
    creal_T y1[4], y2[4];
    my_roots(&f.sd, c, y1);
    // The second call starts at table entry 0 again and finds the table already drawn, so its
    // roots must match bit for bit, not just within a tolerance.
    my_roots(&f.sd, c, y2);
    int found[4] = {0, 0, 0, 0};
    const std::complex<double> expect[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(y1[i].re, y2[i].re);
        EXPECT_EQ(y1[i].im, y2[i].im);
        for (int k = 0; k < 4; ++k)
            if (std::abs(std::complex<double>(y1[i].re, y1[i].im) - expect[k]) < 1e-9) ++found[k];
    }
    // Exactly one hit for each root also catches a root found twice, which would leave another at
    // 0.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(found[k], 1) << k;
}

TEST(MyRoots, OneCoefficientFillsTheTableAndReinitialisingClearsIt) {
    Fixture f;
    // A constant has no roots and runs no search, yet the table is drawn.
    EXPECT_TRUE(f.Roots({3}).empty());
    EXPECT_EQ(f.st->rootTableFilled, 1);
    const double first = f.st->rootUnitTable[0][0];
    EXPECT_NEAR(std::hypot(f.st->rootUnitTable[5][0], f.st->rootUnitTable[5][1]), 1.0, 1e-15);
    PlanningStateInitialize(f.st.get());
    EXPECT_EQ(f.st->rootTableFilled, 0);
    f.Roots({1, 1});
    EXPECT_EQ(f.st->rootTableFilled, 1);
    EXPECT_EQ(f.st->rootUnitTable[0][0], first);  // the same draws after the same seed
}

TEST(MyRoots, EmptyListFailsThroughTheSizeCheck) {
    Fixture f;
    testing::internal::CaptureStderr();
    EXPECT_THROW(f.Roots({}), CMy_Assert_Exception);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the text. The -1 is the result size n - 1
    // for n = 0.
    EXPECT_EQ(err.rfind("Value -1 is not greater than or equal to zero.", 0), 0u) << err;
}

TEST(MyRoots, RandomPolynomialsMeetTheirResidualsAndVieta) {
    Fixture f;
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> coef(-10.0, 10.0);
    for (int trial = 0; trial < 2000; ++trial) {
        // Degrees cycle through 2 to 6, 400 trials each, so both the closed-form starts and the
        // fixed start (1, 1) are used.
        const int degree = 2 + trial % 5;
        std::vector<double> c(degree + 1);
        for (double& v : c) v = coef(gen);
        // Keeps the leading coefficient away from zero, which limits the ratios in Vieta's
        // relations to a magnitude of 20.
        if (std::fabs(c[0]) < 0.5) c[0] = c[0] < 0 ? -0.5 : 0.5;
        const auto r = f.Roots(c);
        ASSERT_EQ(static_cast<int>(r.size()), degree);
        std::complex<double> sum = 0, prod = 1;
        for (const auto& z : r) {
            std::complex<double> p = c[0];
            // scale sums the magnitudes of the terms at z, so the residual is judged against what
            // cancels in it: 1, -3, 2 at z = 2 gives 2 + 6 + 4 = 12 and a limit of 1.2e-5.
            double scale = 0, zk = 1;
            for (int k = degree; k >= 0; --k) {
                scale += std::fabs(c[k]) * zk;
                zk *= std::abs(z);
            }
            for (int k = 1; k <= degree; ++k) p = p * z + c[k];
            ASSERT_LE(std::abs(p), 1e-6 * scale) << "trial " << trial;
            sum += z;
            prod *= z;
        }
        // Vieta: sum = -c1/c0, product = (-1)^n cn/c0.
        const std::complex<double> eSum = -c[1] / c[0];
        const std::complex<double> eProd = (degree % 2 ? -1.0 : 1.0) * c[degree] / c[0];
        EXPECT_LE(std::abs(sum - eSum), 1e-6 * std::max(1.0, std::abs(eSum))) << "trial " << trial;
        EXPECT_LE(std::abs(prod - eProd), 1e-6 * std::max(1.0, std::abs(eProd))) << "trial " << trial;
    }
}
