#include "axisplus/math/circlefit/circlefit.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/serialize/autosavevar.h"
#include "platform/win/textconv.h"
#include "testsupport/deadpipe.h"
#include "testsupport/testseed.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Fit {
    CMyPoint<3> centre;
    CMyVector<3> normal;
};

Fit FitOf(const std::vector<CMyPoint<3>>& points, int stallLimit = 500) {
    CMyArray<CMyPoint<3>> array;
    for (const auto& p : points) array.Add(p);
    CCal_CircleFromPoints fit;
    Fit out;
    EXPECT_EQ(fit.Cal(array, stallLimit, out.centre, out.normal), 1);
    return out;
}

// Points on the circle of centre c, unit normal n and radius r, at angles a.
std::vector<CMyPoint<3>> Circle(const double c[3], const double n[3], double r, const std::vector<double>& angles) {
    // u, v: an orthonormal pair perpendicular to n.
    double u[3] = {n[1], -n[0], 0.0};
    if (std::fabs(n[2]) > 0.9) u[0] = 0.0, u[1] = n[2], u[2] = -n[1];
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= lu;
    const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    std::vector<CMyPoint<3>> points;
    for (double a : angles) {
        CMyPoint<3> p;
        for (int i = 0; i < 3; ++i) p[i] = c[i] + r * (std::cos(a) * u[i] + std::sin(a) * v[i]);
        points.push_back(p);
    }
    return points;
}

// Distance of the normal to ± the expected one.
double NormalError(const CMyVector<3>& got, const double want[3]) {
    double plus = 0, minus = 0;
    for (int i = 0; i < 3; ++i) {
        plus = std::max(plus, std::fabs(got[i] - want[i]));
        minus = std::max(minus, std::fabs(got[i] + want[i]));
    }
    return std::min(plus, minus);
}

double CentreError(const CMyPoint<3>& got, const double want[3]) {
    double e = 0;
    for (int i = 0; i < 3; ++i) e = std::max(e, std::fabs(got[i] - want[i]));
    return e;
}

TEST(CircleFit, CirclesOfTheEdgeCases) {
    const double s = 1 / std::sqrt(3.0);
    {
        const double c[3] = {10, 10, 10}, n[3] = {s, s, s};
        const Fit f = FitOf(Circle(c, n, 2.0, {0.3, 2.1, 4.4}));
        EXPECT_LT(CentreError(f.centre, c), 1e-6);
        EXPECT_LT(NormalError(f.normal, n), 1e-6);
    }
    {
        // In a plane x = constant the start normal is already the plane's.
        const double c[3] = {5, -2, 7}, n[3] = {1, 0, 0};
        const Fit f = FitOf(Circle(c, n, 3.0, {0.0, 1.0, 2.5, 4.0, 5.5}));
        EXPECT_LT(CentreError(f.centre, c), 1e-9);
        EXPECT_LT(NormalError(f.normal, n), 1e-9);
    }
    {
        // One point, and copies of one point: centre the point, normal (1, 0, 0).
        const double p[3] = {1.5, -2.5, 3.5}, x[3] = {1, 0, 0};
        for (int copies : {1, 4}) {
            const Fit f = FitOf(std::vector<CMyPoint<3>>(copies, CMyPoint<3>(p[0], p[1], p[2])));
            EXPECT_LT(CentreError(f.centre, p), 1e-9) << copies;
            EXPECT_LT(NormalError(f.normal, x), 1e-9) << copies;
        }
    }
}

TEST(CircleFit, NoPointsOrANonFiniteCoordinateGiveTheNeutralResult) {
    const std::vector<std::vector<CMyPoint<3>>> inputs = {
        {},
        {CMyPoint<3>(1, 2, 3), CMyPoint<3>(kNaN, 0, 0), CMyPoint<3>(0, 1, 0)},
        {CMyPoint<3>(1, 2, 3), CMyPoint<3>(std::numeric_limits<double>::infinity(), 0, 0), CMyPoint<3>(0, 1, 0)},
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Fit f = FitOf(inputs[i], 20);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(f.centre[k], 0.0) << i;
            EXPECT_EQ(f.normal[k], k == 0 ? 1.0 : 0.0) << i;
        }
    }
}

TEST(CircleFit, StallLimitsAtOrBelowZeroEndAtTheFirstStallAndFreshObjectsAgree) {
    const double c[3] = {1, 2, 3}, n[3] = {0.6, 0.0, 0.8};
    const auto points = Circle(c, n, 5.0, {0.1, 1.7, 3.3, 4.9});
    for (int limit : {0, -1}) {
        const Fit f = FitOf(points, limit);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(f.centre[k])) << limit;
    }
    const Fit a = FitOf(points), b = FitOf(points);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.centre[k], b.centre[k]);
        EXPECT_EQ(a.normal[k], b.normal[k]);
    }
    EXPECT_LT(CentreError(a.centre, c), 1e-6);
    EXPECT_LT(NormalError(a.normal, n), 1e-6);
}

TEST(CircleFit, TheFirstUniformIsTheReferenceGeneratorsFirst) {
    std::mt19937 reference;  // seeded 5489 as the reference code's default
    const uint32_t a = reference() >> 5, b = reference() >> 6;
    CCal_CircleFromPoints fit;
    EXPECT_EQ(fit.NextUniform(), (a * 67108864.0 + b) * (1.0 / 9007199254740992.0));
}

TEST(CircleFit, TheCallIsRecordedWithItsPoints) {
    char dir[] = "/tmp/zr_circlefit_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::u16string path = Utf8ToUtf16(std::string(dir) + "/store.dat");
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(path.c_str());
    FitOf({CMyPoint<3>(1, 2, 3)}, 0);
    ASSERT_EQ(CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(), 1);
    const auto& cell = CAutoSaveVar2File::m_cImp.m_arrCell[0];
    EXPECT_EQ(std::u16string(cell.strFunction.GetBuffer()), u"CCal_CircleFromPoints::Cal");
    EXPECT_NE(std::u16string(cell.strFuncSig.GetBuffer()).find(u"CCal_CircleFromPoints::Cal"), std::u16string::npos);
    EXPECT_GT(cell.cVarBuf.GetLogicalBufferSize(), 0);
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(u"");
    // The store and the lock file its saves take beside it.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(CircleFit, RandomCirclesAreFoundToTheirRadiusScale) {
    zr_test::TestSeed seed(5489, 12);
    std::mt19937 gen(seed.Seed());
    std::uniform_real_distribution<double> unit(-1, 1), angle(0, 6.283185307179586);
    for (int t = 0; t < seed.Count(); ++t) {
        const double radius = std::exp(std::uniform_real_distribution<double>(std::log(0.1), std::log(100.0))(gen));
        const double c[3] = {1000 * unit(gen), 1000 * unit(gen), 1000 * unit(gen)};
        double n[3];
        do {
            for (double& x : n) x = unit(gen);
            const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double& x : n) x /= l;
        } while (std::fabs(n[0]) < 0.1);
        // Points spread round the circle (each in its own sector from a random
        // start): three points a hair apart leave the circle undetermined.
        std::vector<double> angles(std::uniform_int_distribution<int>(3, 50)(gen));
        const double first = angle(gen), sector = 6.283185307179586 / double(angles.size());
        for (size_t k = 0; k < angles.size(); ++k)
            angles[k] = first + sector * (double(k) + 0.5 * (unit(gen) + 1) * 0.8);
        auto points = Circle(c, n, radius, angles);
        for (auto& p : points)
            for (int i = 0; i < 3; ++i) p[i] += 1e-9 * unit(gen);
        const Fit f = FitOf(points);
        EXPECT_LT(CentreError(f.centre, c), 1e-6 * radius) << "case " << t << " radius " << radius;
        EXPECT_LT(NormalError(f.normal, n), 1e-6) << "case " << t;
    }
}

}  // namespace

// A random state with nothing but zeros draws only zeros: the check of the
// state fails with its lines on standard error and the assertion report.
// While standard error is a pipe whose reader has gone (in a child process,
// SIGPIPE at its default action) the lines end nothing and the report is
// still raised for the caller to catch.
TEST(CircleFit, AnEmptyRandomStateRaisesItsReportWhileStandardErrorHasNoReader) {
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_CIRCLEFIT_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    zr_circlefit::CWorkData work{};
    work.m_nRandState[624] = 624;  // a whole block used: the next draw makes a new one, of zeros again
    zr_circlefit::CIterationData d;
    d.e = {1.0, 2.0, 3.0};
    const double x[6] = {};
    double dx[6] = {};
    bool thrown = false;
    try {
        zrtest::StandardErrorWithoutReader deadPipe;
        zr_circlefit::IterationStep(&work, x, 1, d, dx);
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}
