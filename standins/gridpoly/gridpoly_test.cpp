// The GridPoly fit, called through the library's own exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "standins/gridpoly/polynomial2diminterp.h"

extern "C" CPolynomial2DimInterp_Interface* New_CPolynomial2DimInterp();
extern "C" void Delete_CPolynomial2DimInterp(CPolynomial2DimInterp_Interface* p);

namespace {

struct FitResult {
    int result = -1;
    std::vector<double> coef, scale{0, 0}, centre{0, 0};
    double rms = -1, maxAbs = -1;
};

FitResult Fit(const std::vector<double>& x, const std::vector<double>& out, const std::vector<double>& y, int kv,
              int kw) {
    FitResult r;
    r.coef.assign(kv * kw, 0.0);
    CPolynomial2DimInterp_Interface* p = New_CPolynomial2DimInterp();
    r.result = p->Polynomial2DimFit(x.data(), out.data(), y.data(), static_cast<int>(x.size()), 1, kv, kw,
                                    r.coef.data(), r.scale.data(), r.centre.data(), r.rms, r.maxAbs);
    Delete_CPolynomial2DimInterp(p);
    return r;
}

// Evaluates coefficients in the library's order at (x, y).
double Eval(const FitResult& f, double x, double y, int kv, int kw) {
    const double v = (x - f.centre[0]) * f.scale[0], w = (y - f.centre[1]) * f.scale[1];
    double s = 0;
    int j = 0;
    for (int b = kw - 1; b >= 0; --b)
        for (int a = kv - 1; a >= 0; --a) s += f.coef[j++] * std::pow(v, a) * std::pow(w, b);
    return s;
}

TEST(GridPolyFit, RecoversAKnownPolynomialInTheLoopsCoefficientOrder) {
    // Orders 4 and 2 (5 x 3 coefficients) on a 10 x 5 grid over x in [-20, 70],
    // y in [5, 13]: centres 25 and 9, scales 2/90 and 2/8.
    std::vector<double> want(15);
    for (int j = 0; j < 15; ++j) want[j] = 0.01 * (j + 1) * (j % 2 ? -1 : 1);
    std::vector<double> x, y, out;
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 5; ++k) {
            const double xi = -20 + 10 * i, yk = 5 + 2 * k;
            const double v = (xi - 25) / 45.0, w = (yk - 9) / 4.0;
            double d = 0;
            int j = 0;
            for (int b = 2; b >= 0; --b)
                for (int a = 4; a >= 0; --a) d += want[j++] * std::pow(v, a) * std::pow(w, b);
            x.push_back(xi);
            y.push_back(yk);
            out.push_back(xi + d);
        }
    const FitResult f = Fit(x, out, y, 5, 3);
    ASSERT_EQ(f.result, 1);
    EXPECT_DOUBLE_EQ(f.centre[0], 25.0);
    EXPECT_DOUBLE_EQ(f.centre[1], 9.0);
    EXPECT_DOUBLE_EQ(f.scale[0], 2.0 / 90.0);
    EXPECT_DOUBLE_EQ(f.scale[1], 0.25);
    for (int j = 0; j < 15; ++j) EXPECT_NEAR(f.coef[j], want[j], 1e-9) << j;
    EXPECT_LT(f.rms, 1e-12);
    EXPECT_LT(f.maxAbs, 1e-12);
}

TEST(GridPolyFit, FewerPointsThanCoefficientsFitAtThePointsAndReportResiduals) {
    // Three points, 15 coefficients: the basic solution passes through them.
    const std::vector<double> x{0, 10, 20}, out{0.2, 10.5, 20.9}, y{5, 5, 6};
    const FitResult f = Fit(x, out, y, 5, 3);
    ASSERT_EQ(f.result, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Eval(f, x[i], y[i], 5, 3), out[i] - x[i], 1e-12) << i;
    int nonzero = 0;
    for (double c : f.coef) nonzero += c != 0.0;
    EXPECT_LE(nonzero, 3);  // basic solution: at most rank coefficients
    EXPECT_DOUBLE_EQ(f.centre[1], 5.5);

    // A straight line through four deviations 0, 1, 0, 1 that do not lie on
    // it (fit 0.2 + 0.2 x, residuals -0.2, 0.6, -0.6, 0.2): RMS first, then
    // the largest.
    const FitResult g = Fit({0, 1, 2, 3}, {0, 2, 2, 4}, {0, 0, 0, 0}, 2, 1);
    ASSERT_EQ(g.result, 1);
    EXPECT_DOUBLE_EQ(g.scale[1], 1.0);  // a range of 0 keeps scale 1
    EXPECT_NEAR(g.rms, std::sqrt(0.2), 1e-12);
    EXPECT_NEAR(g.maxAbs, 0.6, 1e-12);
    // The largest residual by magnitude, a negative one too: a constant fit
    // of 0, 0, 0, -1 is -0.25, its residuals 0.25, 0.25, 0.25, -0.75.
    const FitResult n = Fit({0, 1, 2, 3}, {0, 1, 2, 2}, {0, 0, 0, 0}, 1, 1);
    ASSERT_EQ(n.result, 1);
    EXPECT_NEAR(n.coef[0], -0.25, 1e-12);
    EXPECT_NEAR(n.maxAbs, 0.75, 1e-12);

    // More points than coefficients that leave some undetermined (the
    // coupled variable never moves): the basic solution sets those to 0.
    const FitResult h = Fit({0, 1, 2, 3, 4, 5}, {1, 2.5, 4, 5.5, 7, 8.5}, {2, 2, 2, 2, 2, 2}, 2, 2);
    ASSERT_EQ(h.result, 1);
    EXPECT_EQ(h.coef[0], 0.0);  // v w
    EXPECT_EQ(h.coef[1], 0.0);  // w
    EXPECT_NEAR(h.coef[2], 1.25, 1e-12);  // v over [0, 5]: deviation 1 + 0.5 x = 2.25 + 1.25 v
    EXPECT_NEAR(h.coef[3], 2.25, 1e-12);
    EXPECT_LT(h.maxAbs, 1e-12);
}

TEST(GridPolyFit, RefusesWhatCannotBeFittedAndLeavesTheOutputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    enum Null { kNone, kCoef, kScale, kCentre, kInput, kCoupled };
    struct Case {
        const char* what;
        std::vector<double> x, out, y;
        double kv;
        Null null;
        double kw = 1;
        int count = -1;  // -1: the number of points given
    } cases[] = {
        {"no points", {}, {}, {}, 2, kNone},
        {"a count of 0", {0, 1}, {0, 1}, {0, 0}, 2, kNone, 1, 0},
        {"nan input", {0, nan}, {0, 1}, {0, 0}, 2, kNone},
        {"inf output", {0, 1}, {0, inf}, {0, 0}, 2, kNone},
        {"nan coupled", {0, 1}, {0, 1}, {nan, 0}, 2, kNone},
        {"fractional terms", {0, 1}, {0, 1}, {0, 0}, 1.5, kNone},
        {"fractional coupled terms", {0, 1}, {0, 1}, {0, 0}, 2, kNone, 1.5},
        {"no terms", {0, 1}, {0, 1}, {0, 0}, 0, kNone},
        {"65 terms", {0, 1}, {0, 1}, {0, 0}, 65, kNone},
        {"65 coupled terms", {0, 1}, {0, 1}, {0, 0}, 2, kNone, 65},
        {"null coefficients", {0, 1}, {0, 1}, {0, 0}, 2, kCoef},
        {"null scales", {0, 1}, {0, 1}, {0, 0}, 2, kScale},
        {"null centres", {0, 1}, {0, 1}, {0, 0}, 2, kCentre},
        {"null input", {0, 1}, {0, 1}, {0, 0}, 2, kInput},
        {"null coupled", {0, 1}, {0, 1}, {0, 0}, 2, kCoupled},
    };
    CPolynomial2DimInterp_Interface* p = New_CPolynomial2DimInterp();
    for (const Case& c : cases) {
        // Room for the largest fit a refused case could write.
        std::vector<double> coef(65 * 2, 7.0), scale(2, 7.0), centre(2, 7.0);
        double rms = 7, maxAbs = 7;
        EXPECT_EQ(p->Polynomial2DimFit(c.null == kInput ? nullptr : c.x.data(), c.out.data(),
                                       c.null == kCoupled ? nullptr : c.y.data(),
                                       c.count < 0 ? static_cast<int>(c.x.size()) : c.count, 1, c.kv, c.kw,
                                       c.null == kCoef ? nullptr : coef.data(),
                                       c.null == kScale ? nullptr : scale.data(),
                                       c.null == kCentre ? nullptr : centre.data(), rms, maxAbs),
                  0)
            << c.what;
        EXPECT_EQ(coef, std::vector<double>(65 * 2, 7.0)) << c.what;
        EXPECT_EQ(scale, std::vector<double>(2, 7.0)) << c.what;
        EXPECT_EQ(centre, std::vector<double>(2, 7.0)) << c.what;
        EXPECT_EQ(rms, 7.0) << c.what;
        EXPECT_EQ(maxAbs, 7.0) << c.what;
    }
    Delete_CPolynomial2DimInterp(p);
    // 64 terms are the most a variable takes.
    std::vector<double> points(70), level(70, 0.0);
    for (int i = 0; i < 70; ++i) points[i] = i;
    EXPECT_EQ(Fit(points, points, level, 64, 1).result, 1);
    EXPECT_EQ(Fit(points, points, points, 1, 64).result, 1);

    // Finite positions whose deviation is beyond the doubles: no fit can
    // be finite, so none is reported.
    std::vector<double> coef(2, 7.0), scale(2, 7.0), centre(2, 7.0);
    double rms = 7, maxAbs = 7;
    const std::vector<double> x{-1.7e308, 0}, out{1.7e308, 0}, y{0, 1};
    p = New_CPolynomial2DimInterp();
    EXPECT_EQ(p->Polynomial2DimFit(x.data(), out.data(), y.data(), 2, 1, 2, 1, coef.data(), scale.data(),
                                   centre.data(), rms, maxAbs),
              0);
    Delete_CPolynomial2DimInterp(p);
    EXPECT_EQ(coef, std::vector<double>(2, 7.0));
    EXPECT_EQ(rms, 7.0);
}

TEST(GridPolyFit, PositionsAtTheEndsOfTheDoublesStillNormaliseAndFit) {
    // Three points, four coefficients (v, w, v w, 1): the fit passes through
    // them whatever the positions' magnitudes, with a finite centre and a
    // scale that maps them onto [-1, 1].
    const double dmax = std::numeric_limits<double>::max();
    struct Case {
        const char* what;
        std::vector<double> x, y;
        bool matched;  // false: the scale cannot tell the points apart
    } cases[] = {
        {"near the largest double", {1e308, dmax, 1.5e308}, {0, 1, 2}, true},
        {"a range beyond the largest double", {-dmax, dmax, 0}, {0, 1, 2}, true},
        {"a coupled range beyond the largest double", {0, 1, 2}, {-dmax, dmax, 0}, true},
        {"a range whose scale is beyond the largest double", {0, 1e-308, 0.5e-308}, {0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        const std::vector<double> d{0.25, -0.5, 1.0};
        std::vector<double> out(3);
        for (int i = 0; i < 3; ++i) out[i] = c.x[i] + d[i];
        const FitResult f = Fit(c.x, out, c.y, 2, 2);
        ASSERT_EQ(f.result, 1) << c.what;
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(std::isfinite(f.centre[k]) && std::isfinite(f.scale[k]) && f.scale[k] > 0) << c.what;
            const std::vector<double>& p = k == 0 ? c.x : c.y;
            for (double pi : p) EXPECT_LE(std::fabs((pi - f.centre[k]) * f.scale[k]), 1.0 + 1e-12) << c.what;
        }
        for (double coef : f.coef) EXPECT_TRUE(std::isfinite(coef)) << c.what;
        EXPECT_TRUE(std::isfinite(f.rms)) << c.what;
        if (c.matched) EXPECT_LT(f.maxAbs, 1e-9) << c.what;
    }
}

}  // namespace

namespace {

TEST(GridPolyFit, NearlyDependentColumnsAreStillSolved) {
    // The coupled position follows the input to within a part in 10^8 (a
    // jitter no power of the input follows): the columns v and w differ that
    // little, yet both are determined, and the deviation 0.5 + v + 2 w is
    // fitted exactly, not by w alone.
    std::vector<double> x, y, out;
    for (int i = 0; i <= 20; ++i) {
        const double xi = -1 + 0.1 * i;
        const double yi = xi + 1e-8 * ((7 * i) % 3 - 1);
        x.push_back(xi);
        y.push_back(yi);
    }
    FitResult f;
    {
        // The scales and centres the fit takes, for the deviation in v and w.
        const double cy = 0.5 * (*std::min_element(y.begin(), y.end()) + *std::max_element(y.begin(), y.end()));
        const double sy = 2 / (*std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end()));
        for (size_t i = 0; i < x.size(); ++i) out.push_back(x[i] + 0.5 + x[i] + 2 * (y[i] - cy) * sy);
        f = Fit(x, out, y, 2, 2);
    }
    ASSERT_EQ(f.result, 1);
    EXPECT_LT(f.maxAbs, 1e-10);
    EXPECT_NEAR(f.coef[1], 2.0, 1e-5);  // w
    EXPECT_NEAR(f.coef[2], 1.0, 1e-5);  // v
    EXPECT_NEAR(f.coef[3], 0.5, 1e-9);
}

}  // namespace
