/*
 * Checks the closed-form quadratic and quartic roots in two ways: against polynomials multiplied
 * out from chosen roots, and against the iterative search on seeded random ones. The helpers turn
 * a root list into coefficients and bring both root lists into one order, so that they can be
 * compared index by index. Other cases cover which roots get polished and what unusable
 * coefficients give. Tolerances grow with the largest root, as the rounding errors do.
 */
#include "planning/solvers/quarticroots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "planning/core/planningstate_testhelper.h"
#include "planning/solvers/roots.h"

namespace {

using cplx = std::complex<double>;

// The coefficients of lead * prod (x - r) over the given roots (complex roots
// given with their conjugates).
std::vector<double> FromRoots(double lead, const std::vector<cplx>& roots) {
    // Multiplies by one factor (x - r) at a time, highest power first. Lead 2 with roots 1 and 3
    // goes {2}, {2, -2}, {2, -8, 6}, which is 2x^2 - 8x + 6.
    std::vector<cplx> c{lead};
    for (cplx r : roots) {
        c.push_back(0.0);
        // Runs from the back so that c[k - 1] still holds its value from before this factor.
        for (size_t k = c.size() - 1; k > 0; --k) c[k] -= r * c[k - 1];
    }
    std::vector<double> out;
    // Dropping the imaginary parts is right only because complex roots come with their conjugates,
    // whose imaginary parts cancel up to rounding.
    for (cplx v : c) out.push_back(v.real());
    return out;
}

std::vector<cplx> Sorted(std::vector<cplx> v) {
    // The same order as the quartic solver's own: real part, then imaginary part, so a conjugate
    // pair has its negative half first.
    std::sort(v.begin(), v.end(), [](cplx a, cplx b) { return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag()); });
    return v;
}

std::vector<cplx> Quartic(const std::vector<double>& c) {
    const double a[5] = {c[0], c[1], c[2], c[3], c[4]};
    creal_T y[4];
    QuarticRootsClosed(a, y);
    std::vector<cplx> out;
    for (auto v : y) out.emplace_back(v.re, v.im);
    return out;
}

}  // namespace

TEST(QuarticRootsClosed, FindsEveryRootSortedByRealPart) {
    struct Case {
        const char* what;
        double lead;
        std::vector<cplx> roots;
        double tol;  // relative to the largest root's modulus
    };
    // The entries reach different branches. A zero root makes the last coefficient 0 and leaves a
    // cubic. Roots 1, -1, 2, -2 give x^4 - 5x^2 + 4, solved as z^2 - 5z + 4 with z = 4 and 1. The
    // double root gets 1e-7, because a coefficient error near 1e-16 moves such a root by about its
    // square root, 1e-8.
    const std::vector<Case> cases = {
        {"four real", 7.0, {1.0, 2.0, -3.0, 0.5}, 1e-14},
        {"two complex pairs", -2.0, {{1, 2}, {1, -2}, {-0.5, 0.1}, {-0.5, -0.1}}, 1e-14},
        {"real pair and complex pair, wide scale", 12.0, {1e-4, 3e3, {2, 1}, {2, -1}}, 1e-13},
        {"biquadratic", 1.0, {1.0, -1.0, 2.0, -2.0}, 1e-14},
        {"biquadratic with complex squares, monic constant 1", 1.0,
         {{0.5 * std::sqrt(2.0), 0.5 * std::sqrt(2.0)}, {0.5 * std::sqrt(2.0), -0.5 * std::sqrt(2.0)},
          {-0.5 * std::sqrt(2.0), 0.5 * std::sqrt(2.0)}, {-0.5 * std::sqrt(2.0), -0.5 * std::sqrt(2.0)}},
         1e-14},
        {"real roots, monic constant 1", 2.0, {1.0, 1.0 / 8.0, 2.0, 4.0}, 1e-14},
        {"fourfold zero root", 4.0, {0.0, 0.0, 0.0, 0.0}, 0.0},
        {"zero root", 3.0, {0.0, 1.0, 2.0, 3.0}, 1e-14},
        {"zero root and cube roots", 5.0, {0.0, -0.02, {0.01, 0.01 * std::sqrt(3.0)}, {0.01, -0.01 * std::sqrt(3.0)}}, 1e-14},
        {"double root", 1.0, {1.0, 1.0, -2.0, 5.0}, 1e-7},
        {"large leading coefficient (a move's durations)", 3.79e23, {-2.8e-4, 6.98e-4, {2.1e-4, 3.87e-4}, {2.1e-4, -3.87e-4}}, 1e-13},
    };
    for (const auto& c : cases) {
        const std::vector<cplx> got = Quartic(FromRoots(c.lead, c.roots));
        const std::vector<cplx> want = Sorted(c.roots);
        double scale = 0;
        // The tolerance is absolute for the whole set: with roots 1e-4 and 3e3 and tol 1e-13, the
        // small one may be off by 3e-10.
        for (cplx r : want) scale = std::max(scale, std::abs(r));
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[k].real(), want[k].real(), c.tol * scale) << c.what << " root " << k;
            EXPECT_NEAR(got[k].imag(), want[k].imag(), c.tol * scale) << c.what << " root " << k;
        }
        // Real roots come out exactly real.
        for (int k = 0; k < 4; ++k) {
            // The double root is left out by its tolerance of 1e-7: rounding may split it into a
            // conjugate pair with a tiny imaginary part.
            if (want[k].imag() == 0.0 && c.tol < 1e-10) {
                EXPECT_EQ(got[k].imag(), 0.0) << c.what << " root " << k;
            }
        }
    }
}

// Roots below the polish limit are left as the closed form gives them; the
// others are polished as without a limit.
TEST(QuarticRootsClosed, PolishesOnlyFromTheLimit) {
    const std::vector<double> c = FromRoots(12.0, {-3e3, -1e-4, 2.0, 1e-3});
    const double a[5] = {c[0], c[1], c[2], c[3], c[4]};
    creal_T all[4], some[4];
    QuarticRootsClosed(a, all);
    // The limit 0 acts at 0 - 1e-6 * 3e3 = -0.003. Of the four roots only -3e3 lies below that;
    // -1e-4 is within the margin and is polished as well.
    QuarticRootsClosed(a, some, 0.0);
    // Exact equality holds because polishing starts from the same closed-form root and depends on
    // nothing but that root and the coefficients.
    EXPECT_EQ(some[2].re, all[2].re);
    EXPECT_EQ(some[3].re, all[3].re);
    EXPECT_NEAR(some[0].re, -3e3, 1e-8 * 3e3);
    EXPECT_NEAR(some[1].re, -1e-4, 1e-8 * 3e3);
    EXPECT_NEAR(all[1].re, -1e-4, 1e-15 * 3e3);
    // A root below the limit by less than 1e-6 of the largest modulus is
    // still polished (the closed form may have put it on the wrong side).
    creal_T nearLimit[4];
    // The limit 9e-4 less the margin 3e-3 is -2.1e-3, and -1e-4 is not below it.
    QuarticRootsClosed(a, nearLimit, -1e-4 + 1e-3);
    EXPECT_EQ(nearLimit[1].re, all[1].re);
    // Without the complex ones polished, the real ones still are.
    const std::vector<double> w = FromRoots(12.0, {1e-4, 3e3, {2, 1}, {2, -1}});
    const double b[5] = {w[0], w[1], w[2], w[3], w[4]};
    creal_T polished[4], realOnly[4];
    QuarticRootsClosed(b, polished);
    QuarticRootsClosed(b, realOnly, -INFINITY, false);
    // Sorted, the real roots 1e-4 and 3e3 stand at 0 and 3, with the pair 2 - i, 2 + i between
    // them.
    EXPECT_EQ(realOnly[0].re, polished[0].re);
    EXPECT_EQ(realOnly[3].re, polished[3].re);
}

TEST(QuarticRootsClosed, UnusableCoefficientsGiveNotANumber) {
    const double zeroLead[5] = {0, 1, 2, 3, 4};
    const double infinite[5] = {1, INFINITY, 2, 3, 4};
    const double nan[5] = {1, 2, NAN, 3, 4};
    // Pointers to whole arrays keep the length 5 in the type, which the solver's reference
    // parameter needs.
    for (const auto* c : {&zeroLead, &infinite, &nan}) {
        creal_T y[4];
        QuarticRootsClosed(*c, y);
        for (auto v : y) EXPECT_TRUE(std::isnan(v.re) && std::isnan(v.im));
    }
    const double q[3] = {0, 1, 2};
    creal_T y[2];
    QuadraticRootsClosed(q, y);
    EXPECT_TRUE(std::isnan(y[0].re) && std::isnan(y[1].re));
    // A double root at zero is a number, not 0 / 0.
    const double square[3] = {3, 0, 0};
    QuadraticRootsClosed(square, y);
    // The larger root is computed as -0.0, which == accepts as 0. That zero also makes the solver
    // set the other root to 0 instead of dividing by it.
    for (auto v : y) EXPECT_TRUE(v.re == 0.0 && v.im == 0.0);
}

// Seeded polynomials: the closed forms find the roots the search of roots.h
// finds (the quadratic's real parts in the same order).
TEST(QuarticRootsClosed, AgreesWithTheSearchOnSeededPolynomials) {
    PlanningStateFixture f;
    std::mt19937 gen(5489u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        // Root sizes run from 1e-3 to 1e3, and the leading coefficient below from 1e-10 to 1e10.
        const double scale = std::pow(10.0, 3.0 * u(gen));
        std::vector<cplx> roots;
        for (int pair = 0; pair < 2; ++pair) {
            if (u(gen) < 0) {
                roots.emplace_back(scale * u(gen), 0.0);
                roots.emplace_back(scale * u(gen), 0.0);
            } else {
                // An imaginary part of at least 0.05 * scale keeps the pair clearly apart, so
                // rounding can't turn it into two real roots.
                const cplx r(scale * u(gen), scale * (0.05 + std::fabs(u(gen))));
                roots.push_back(r);
                roots.push_back(std::conj(r));
            }
        }
        const double lead = std::pow(10.0, 10.0 * u(gen));
        const std::vector<double> c = FromRoots(lead, roots);
        const double c5[5] = {c[0], c[1], c[2], c[3], c[4]};
        creal_T s[4];
        my_roots(&f.sd, c5, s);
        std::vector<cplx> search;
        for (auto v : s) search.emplace_back(v.re, v.im);
        search = Sorted(search);
        const std::vector<cplx> closed = Quartic(c);
        // Close real roots are ill-conditioned for both: compare to the
        // square root of the precision there.
        double sep = INFINITY;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) sep = std::min(sep, std::abs(roots[a] - roots[b]));
        const double tol = sep > 1e-3 * scale ? 1e-9 * scale : 1e-6 * scale;
        for (int k = 0; k < 4; ++k) {
            ASSERT_NEAR(closed[k].real(), search[k].real(), tol) << "polynomial " << i << " root " << k;
            // Magnitudes are compared because the real parts of a conjugate pair may differ in
            // their last bits, and then either half can sort first.
            ASSERT_NEAR(std::fabs(closed[k].imag()), std::fabs(search[k].imag()), tol) << "polynomial " << i;
        }

        // Reuses the first three quartic coefficients. Dividing by powers of scale takes the size
        // of the roots out, so the monic quadratic has coefficients of order one.
        const double q[3] = {c[0], c[1] / scale, c[2] / (scale * scale)};
        creal_T qs[2], qc[2];
        my_roots(&f.sd, q, qs);
        QuadraticRootsClosed(q, qc);
        for (int k = 0; k < 2; ++k) {
            // The floor of 1 keeps the tolerance at 1e-12 or more when both roots are small.
            const double m = std::max({1.0, std::hypot(qs[0].re, qs[0].im), std::hypot(qs[1].re, qs[1].im)});
            // Compared by index without sorting, since the order, smaller modulus first, is part
            // of what the solver promises.
            ASSERT_NEAR(qc[k].re, qs[k].re, 1e-12 * m) << "quadratic " << i << " root " << k;
            ASSERT_NEAR(std::fabs(qc[k].im), std::fabs(qs[k].im), 1e-12 * m) << "quadratic " << i << " root " << k;
        }
    }
}
