// The engine-backed interpolation exports beside a PulseHost: splines with
// their bounds, index lists and sections, tool-vector filling and the space
// remap.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "testsupport/boxcapture.h"

namespace {

namespace X = ZR_Controler_Extend;
constexpr double kSentinel = -12345.0;

double Dist3(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
double Length3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// A gentle space curve of M points.
std::vector<double> Curve(int M) {
    std::vector<double> p;
    for (int i = 0; i < M; ++i) {
        p.push_back(10.0 * i);
        p.push_back(20.0 * std::sin(0.4 * i));
        p.push_back(3.0 * i * i / M);
    }
    return p;
}

class InterpExports : public zrplus::ExportsOnPulseHost {
protected:
    struct Spline {
        int count = -1;
        std::vector<double> points, vectors, times;
        std::vector<int> index;
    };
    // Both forms on the same input; the outputs sized for the bound plus one
    // sentinel entry each.
    static Spline Run(const std::vector<double>& in, int N, bool second, double* ts = nullptr, double* te = nullptr) {
        const int M = static_cast<int>(in.size() / 3);
        const int bound = (M - 1) * (N + 1) + 1;
        Spline s;
        s.points.assign(3 * bound + 3, kSentinel);
        s.vectors.assign(3 * bound + 3, kSentinel);
        s.times.assign(bound + 1, kSentinel);
        s.index.assign(M + 1, -7);
        const int r = second ? X::Spline3D_Interpolation2(M, in.data(), N, s.points.data(), s.count, s.index.data(),
                                                          s.vectors.data(), s.times.data(), ts, te)
                             : X::Spline3D_Interpolation(M, in.data(), N, s.points.data(), s.count, s.index.data(),
                                                         s.vectors.data());
        EXPECT_EQ(r, 1);
        EXPECT_GE(s.count, 0);
        EXPECT_LE(s.count, bound);
        EXPECT_EQ(s.points[3 * s.count], kSentinel);  // nothing beyond the count
        EXPECT_EQ(s.vectors[3 * s.count], kSentinel);
        EXPECT_EQ(s.index[M], -7);
        return s;
    }
};

TEST_F(InterpExports, SplinesKeepTheBoundMapEveryInputPointAndGiveUnitVectors) {
    const std::vector<double> in = Curve(7);
    for (bool second : {false, true}) {
        for (int N : {0, 1, 4}) {
            SCOPED_TRACE(testing::Message() << (second ? "Spline3D_Interpolation2" : "Spline3D_Interpolation") << " N "
                                            << N);
            const Spline s = Run(in, N, second);
            if (N == 0) {
                EXPECT_LE(s.count, 7);
            }
            for (int i = 0; i < 7; ++i) {
                ASSERT_GE(s.index[i], 0);
                ASSERT_LT(s.index[i], s.count);
                EXPECT_LT(Dist3(&s.points[3 * s.index[i]], &in[3 * i]), 1e-9) << "input point " << i;
            }
            // The outline's direction per line time: unit length up to the
            // fit's parametrisation.
            for (int j = 0; j < s.count; ++j) EXPECT_NEAR(Length3(&s.vectors[3 * j]), 1.0, 1e-2) << j;
            if (second) {
                EXPECT_EQ(s.times[0], 0.0);
                for (int j = 1; j < s.count; ++j) EXPECT_GT(s.times[j], s.times[j - 1]);
                EXPECT_EQ(s.times[s.count], kSentinel);
            } else {
                EXPECT_EQ(s.times[0], kSentinel);  // the first form has no line times
            }
        }
    }
}

TEST_F(InterpExports, ASectionKeepsThePartBetweenItsLineTimesAndWritesThemBack) {
    const std::vector<double> in = Curve(7);
    const Spline whole = Run(in, 3, true);
    const double total = whole.times[whole.count - 1];
    double ts = 0.25 * total, te = 0.75 * total;
    const Spline part = Run(in, 3, true, &ts, &te);
    EXPECT_EQ(ts, 0.25 * total);
    EXPECT_EQ(te, 0.75 * total);
    ASSERT_GT(part.count, 1);
    EXPECT_LT(part.count, whole.count);
    // The section's own line times, from 0 over its length.
    EXPECT_EQ(part.times[0], 0.0);
    EXPECT_NEAR(part.times[part.count - 1], te - ts, 1e-6 * total);
    for (int i = 0; i < 7; ++i) {
        const int k = part.index[i];
        if (k >= 0 && k < part.count) EXPECT_LT(Dist3(&part.points[3 * k], &in[3 * i]), 1e-9) << i;
        else EXPECT_TRUE(k == -1 || k == part.count) << i << " maps to " << k;
    }
    // A start after the end is passed on: the same stretch, backwards.
    double rs = te, re = ts;
    const Spline reversed = Run(in, 3, true, &rs, &re);
    EXPECT_EQ(rs, te);
    EXPECT_EQ(re, ts);
    ASSERT_GT(reversed.count, 1);
    EXPECT_LT(Dist3(&reversed.points[0], &part.points[3 * (part.count - 1)]), 1e-6);
    EXPECT_LT(Dist3(&reversed.points[3 * (reversed.count - 1)], &part.points[0]), 1e-6);
    // Out of range values come back clamped; a missing end is the default.
    double early = -5;
    const Spline fromStart = Run(in, 3, true, &early, nullptr);
    EXPECT_EQ(early, 0.0);
    EXPECT_EQ(fromStart.count, whole.count);
}

TEST_F(InterpExports, WithEveryOptionalOutputNullOnlyTheCountIsWritten) {
    const std::vector<double> in = Curve(5);
    int count = -1;
    ASSERT_EQ(X::Spline3D_Interpolation2(5, in.data(), 2, nullptr, count, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(count, Run(in, 2, true).count);
    count = -1;
    ASSERT_EQ(X::Spline3D_Interpolation(5, in.data(), 2, nullptr, count, nullptr, nullptr), 1);
    EXPECT_EQ(count, Run(in, 2, false).count);
    EXPECT_THROW(X::Spline3D_Interpolation2(5, nullptr, 2, nullptr, count, nullptr, nullptr, nullptr, nullptr, nullptr),
                 CMy_Assert_Exception);
}

// (nPointCount - 1) * (nInsertCount + 1) + 1 output points must be an int
// count: a larger insert count is refused before the engine plans anything.
TEST_F(InterpExports, AnInsertCountBeyondAnIntOfOutputPointsIsRefused) {
    const std::vector<double> in = Curve(3);
    double out[3] = {kSentinel, kSentinel, kSentinel};
    int count = -1;
    // With fewer than two points the engine still adds one to the count.
    for (int m : {3, 1, 0}) {
        EXPECT_THROW(X::Spline3D_Interpolation(m, in.data(), INT_MAX, out, count, nullptr, nullptr),
                     CMy_Assert_Exception)
            << m;
        EXPECT_THROW(X::Spline3D_Interpolation2(m, in.data(), INT_MAX, out, count, nullptr, nullptr, nullptr, nullptr,
                                                nullptr),
                     CMy_Assert_Exception)
            << m;
    }
    EXPECT_EQ(count, -1);
    for (double d : out) EXPECT_EQ(d, kSentinel);
}

TEST_F(InterpExports, VectorInterpolationFillsZeroVectorsAndKeepsTheGivenOnes) {
    const int M = 6;
    std::vector<double> p, v(3 * M, 0.0);
    for (int i = 0; i < M; ++i) p.insert(p.end(), {2.0 * i, 1.0 * i, 0.0});
    const double first[3] = {0, 0, 1}, middle[3] = {0, 0.6, 0.8}, last[3] = {0, 1, 0};
    std::copy(first, first + 3, &v[0]);
    std::copy(middle, middle + 3, &v[9]);
    std::copy(last, last + 3, &v[3 * (M - 1)]);
    ASSERT_EQ(X::Vector3D_Interpolation(M, p.data(), v.data()), 1);
    EXPECT_EQ(Dist3(&v[0], first), 0.0);
    EXPECT_EQ(Dist3(&v[9], middle), 0.0);
    EXPECT_EQ(Dist3(&v[3 * (M - 1)], last), 0.0);
    for (int i = 0; i < M; ++i) {
        EXPECT_NEAR(Length3(&v[3 * i]), 1.0, 1e-9) << i;
        EXPECT_NEAR(v[3 * i], 0.0, 1e-9) << i;  // the turn stays in the plane of the keys
    }
    // A zero end vector is refused with the engine's box; nothing changes.
    std::vector<double> missing(3 * M, 0.0);
    std::copy(first, first + 3, &missing[0]);
    const std::vector<double> before = missing;
    zrtest::BoxCapture boxes;
    EXPECT_EQ(X::Vector3D_Interpolation(M, p.data(), missing.data()), 0);
    EXPECT_EQ(missing, before);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Vector3D_Interpolation 末点向量必须指定 , 但传入了零向量 ."});
}

// x turned by 0.4 rad about z, then shifted by (3, -1, 2).
std::array<double, 3> Rigid(const double* p) {
    const double c = std::cos(0.4), s = std::sin(0.4);
    return {c * p[0] - s * p[1] + 3, s * p[0] + c * p[1] - 1, p[2] + 2};
}

TEST_F(InterpExports, SpaceRemapCarriesExtraPointsByTheTransformOfTheReferences) {
    std::vector<double> ref = {0, 0, 0, 10, 0, 0, 0, 8, 0, 0, 0, 6, 5, 5, 5};
    std::vector<double> meas;
    for (size_t i = 0; i < ref.size(); i += 3) {
        const auto q = Rigid(&ref[i]);
        meas.insert(meas.end(), q.begin(), q.end());
    }
    std::vector<double> pts = {1, 2, 3, -4, 7, 0.5};
    const std::vector<double> in = pts;
    const double residual = X::SpaceCoord_Remap(5, ref.data(), meas.data(), 2, pts.data());
    EXPECT_LT(std::fabs(residual), 1e-4);
    for (int i = 0; i < 2; ++i) {
        const auto want = Rigid(&in[3 * i]);
        EXPECT_LT(Dist3(&pts[3 * i], want.data()), 1e-4) << i;
    }
    EXPECT_THROW(X::SpaceCoord_Remap(2, ref.data(), meas.data(), 2, pts.data()), CMy_Assert_Exception);
    EXPECT_THROW(X::SpaceCoord_Remap(3, ref.data(), nullptr, 2, pts.data()), CMy_Assert_Exception);
}

}  // namespace
