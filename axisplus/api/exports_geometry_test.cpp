// The vector, arc, circle and ring exports on inputs whose answers are known
// in closed form; the distance to a velocity against AxisLink's planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/api/axisplus_api.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/boxcapture.h"

namespace {

namespace X = ZR_Controler_Extend;
using V3 = std::array<double, 3>;

constexpr double kPi = 3.141592653589793;
// Output buffers are filled with this before a call. It is a whole number that a double holds
// exactly, so an exact comparison afterwards shows whether an element was left untouched.
constexpr double kSentinel = -12345.0;

// Gives a + s * b. With s = -1 it is the difference used by Dist, and with s = R it places a point
// at radius R from a centre.
V3 Add(V3 a, V3 b, double s = 1) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
double Dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Dist(const double* a, V3 b) { return std::sqrt(Dot(Add({a[0], a[1], a[2]}, b, -1), Add({a[0], a[1], a[2]}, b, -1))); }
// Scales to length 1 by dividing by the length, so the argument must not be the zero vector: that
// would give NaN components.
V3 Unit(V3 a) {
    const double l = std::sqrt(Dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
// Compares the 24 bytes of one triple, which is stricter than a tolerance and tells 0.0 from -0.0.
// It serves where an export must hand an input point or vector through unchanged instead of
// recomputing it.
bool SameBits(const double* a, const double* b) { return std::memcmp(a, b, 3 * sizeof(double)) == 0; }

// A tilted circle: centre C, radius R, orthonormal u and v in its plane,
// normal n = u x v.
struct Circle {
    V3 C{1.5, -2.0, 3.0};
    double R = 5.0;
    V3 u = Unit({1, 1, 0});
    V3 v = Unit({-1, 1, 1});  // orthogonal to u
    // (1,1,0) x (-1,1,1) = (1,-1,2), and its length sqrt(6) is sqrt(2) * sqrt(3), so the unit
    // vector here is exactly the cross product of the unit vectors u and v. Changing u or v means
    // changing n with them.
    V3 n = Unit({1, -1, 2});  // u x v
    // Unit vector from the centre towards angle t, measured from u towards v. A growing t
    // therefore turns in the positive sense about n, and the expected signs in the tests rest on
    // that.
    V3 Radial(double t) const { return Add(Add({0, 0, 0}, u, std::cos(t)), v, std::sin(t)); }
    V3 At(double t) const { return Add(C, Radial(t), R); }
};

// Lays the triples out as x, y, z, x, y, z, the form in which the exports read point and vector
// lists.
std::vector<double> Flat(const std::vector<V3>& p) {
    std::vector<double> f;
    for (const V3& a : p) f.insert(f.end(), a.begin(), a.end());
    return f;
}

// ---- turns between tool vectors ----

TEST(GeometryExports, AngleInterSpaceTurnsInEqualStepsFromStartToEnd) {
    struct Case {
        V3 start, end;
        int count;
        double turn;  // from start to end about +z, in [0, 2pi)
    };
    // In the second case the shorter way from +x to -y would be -90 degrees. The positive way is
    // 270 degrees, so three steps of 90 put the inner vectors at +y and -x; a turn the short way
    // would fail there.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 4, kPi / 2},      // a quarter turn in three steps: 30 degrees apart
        {{1, 0, 0}, {0, -1, 0}, 4, 1.5 * kPi},  // the turn runs the positive way round
        {{2, 0, 0}, {0, 2, 0}, 2, kPi / 2},     // two: exactly start and end
    };
    const double axis[3] = {0, 0, 1};
    for (const Case& c : cases) {
        // One triple more than the export should fill: for count 4 that is 15 numbers, the last
        // three of which must still hold the sentinel.
        std::vector<double> out(3 * c.count + 3, kSentinel);
        ASSERT_EQ(X::Angle3D_InterSpace(c.start.data(), c.end.data(), axis, c.count, out.data()), 1);
        EXPECT_TRUE(SameBits(&out[0], c.start.data()));
        EXPECT_TRUE(SameBits(&out[3 * (c.count - 1)], c.end.data()));
        const double r = std::sqrt(Dot(c.start, c.start));
        // Only the inner vectors are computed, so they get a tolerance; the two ends were compared
        // bit for bit above. With count 2 this loop does not run.
        for (int i = 1; i < c.count - 1; ++i) {
            const double a = c.turn * i / (c.count - 1);
            EXPECT_LT(Dist(&out[3 * i], {r * std::cos(a), r * std::sin(a), 0}), 1e-9) << "vector " << i;
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[3 * c.count + k], kSentinel);  // nothing beyond nCount
    }
}

TEST(GeometryExports, AngleInterSpaceRefusesFewerThanTwoVectors) {
    const double s[3] = {1, 0, 0}, e[3] = {0, 1, 0}, axis[3] = {0, 0, 1};
    // A single output vector cannot hold both the start and the end, so 1 is refused just like
    // zero and negative counts.
    for (int count : {1, 0, -3}) {
        double out[3] = {kSentinel, kSentinel, kSentinel};
        EXPECT_THROW(X::Angle3D_InterSpace(s, e, axis, count, out), CMy_Assert_Exception) << count;
        EXPECT_EQ(out[0], kSentinel);
    }
    double out[6];
    EXPECT_THROW(X::Angle3D_InterSpace(s, e, nullptr, 2, out), CMy_Assert_Exception);
}

// ---- 3-D arcs ----

class ArcExport : public ::testing::Test {
protected:
    // The order of these members matters: the initialisers of points and vectors use k and the
    // three angles, so those must be declared first.
    Circle k;
    const double t0 = 0.3, t1 = 1.0, t2 = 2.0;
    std::vector<double> points = Flat({k.At(t0), k.At(t1), k.At(t2)});
    // Tool vectors with a part along the normal: a turn about the normal
    // keeps it, so the interpolated vectors are known too.
    V3 Tool(double t) const { return Add(k.Radial(t), k.n, 0.5); }
    // One vector per point, as the export expects, although the arc export reads just the first
    // and the third: it turns from one to the other about the circle's normal.
    std::vector<double> vectors = Flat({Tool(t0), Tool(t1), Tool(t2)});
};

TEST_F(ArcExport, PointsAndToolVectorsFollowTheCircleAndTheExtensionsContinueIt) {
    const int n = 7, ns = 3, ne = 2;
    // A length along the arc divided by the radius is the angle: 3.0 / 5 = 0.6 rad over three
    // steps, and 2.5 / 5 = 0.5 rad over two.
    const double startLength = k.R * 0.6, endLength = k.R * 0.5;  // steps of 0.2 and 0.25 rad
    std::vector<double> out(3 * n), outV(3 * n), sp(3 * ns), sv(3 * ns), ep(3 * ne), ev(3 * ne);
    ASSERT_EQ(X::Arc3D_InterSpace(3, points.data(), vectors.data(), n, out.data(), outV.data(), startLength, ns,
                                  sp.data(), sv.data(), endLength, ne, ep.data(), ev.data()),
              1);
    EXPECT_TRUE(SameBits(&out[0], &points[0]));
    EXPECT_TRUE(SameBits(&out[3 * (n - 1)], &points[6]));
    for (int i = 0; i < n; ++i) {
        const double t = t0 + (t2 - t0) * i / (n - 1);
        EXPECT_LT(Dist(&out[3 * i], k.At(t)), 1e-9) << "point " << i;
        EXPECT_LT(Dist(&outV[3 * i], Tool(t)), 1e-9) << "vector " << i;
    }
    // In travel order: the run-in ends one step before point 0, the run-out
    // starts one step after point 2.
    for (int i = 0; i < ns; ++i) {
        // For i = 0, 1, 2 this gives -0.3, -0.1 and 0.1, leading up to point 0 at 0.3. The export
        // fills the run-in from its farthest point inwards.
        const double t = t0 - 0.2 * (ns - i);
        EXPECT_LT(Dist(&sp[3 * i], k.At(t)), 1e-9) << "start point " << i;
        EXPECT_LT(Dist(&sv[3 * i], Tool(t)), 1e-9) << "start vector " << i;
    }
    for (int i = 0; i < ne; ++i) {
        // Gives 2.25 and 2.5, counted from point 2 at 2.0, which is itself not repeated in the
        // run-out.
        const double t = t2 + 0.25 * (i + 1);
        EXPECT_LT(Dist(&ep[3 * i], k.At(t)), 1e-9) << "end point " << i;
        EXPECT_LT(Dist(&ev[3 * i], Tool(t)), 1e-9) << "end vector " << i;
    }
}

TEST_F(ArcExport, TwoPointsAreTheEndsAndUnusedOutputsMayBeNull) {
    double out[6];
    // Both lengths are nonzero here while both counts are 0: the count alone decides whether an
    // extension is made, and so whether its arrays may be null.
    ASSERT_EQ(X::Arc3D_InterSpace(3, points.data(), nullptr, 2, out, nullptr, 1.0, 0, nullptr, nullptr, 1.0, 0,
                                  nullptr, nullptr),
              1);
    EXPECT_TRUE(SameBits(&out[0], &points[0]));
    EXPECT_TRUE(SameBits(&out[3], &points[6]));
    // Extension points without extension vectors.
    double sp[3], ep[3];
    ASSERT_EQ(X::Arc3D_InterSpace(3, points.data(), nullptr, 2, out, nullptr, k.R * 0.1, 1, sp, nullptr, k.R * 0.1,
                                  1, ep, nullptr),
              1);
    EXPECT_LT(Dist(sp, k.At(t0 - 0.1)), 1e-9);
    EXPECT_LT(Dist(ep, k.At(t2 + 0.1)), 1e-9);
    // A fourth point off the circle plays no part: the arc is the one
    // through points 0, 1 and 2.
    std::vector<double> four = points;
    // Had this point entered the circle calculation, centre, radius and normal would shift and the
    // run-out point with them. The comparison of ep4 with ep is therefore bit for bit, not within
    // a tolerance.
    four.insert(four.end(), {40, -7, 13});
    double out4[6], ep4[3];
    ASSERT_EQ(X::Arc3D_InterSpace(4, four.data(), nullptr, 2, out4, nullptr, 0, 0, nullptr, nullptr, k.R * 0.1, 1,
                                  ep4, nullptr),
              1);
    EXPECT_TRUE(SameBits(ep4, ep));
}

TEST_F(ArcExport, FewerThanTwoOutputPointsOrThreeInputPointsAreRefusedBeforeAnythingIsWritten) {
    for (int n : {1, 0, -1}) {
        std::vector<double> out(6, kSentinel);
        EXPECT_THROW(X::Arc3D_InterSpace(3, points.data(), nullptr, n, out.data(), nullptr, 0, 0, nullptr, nullptr, 0,
                                         0, nullptr, nullptr),
                     CMy_Assert_Exception)
            << n;
        for (double d : out) EXPECT_EQ(d, kSentinel);
    }
    double out[9];
    // The array still holds three points; it is the stated count of 2 that is refused.
    EXPECT_THROW(
        X::Arc3D_InterSpace(2, points.data(), nullptr, 3, out, nullptr, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr),
        CMy_Assert_Exception);
    // Extension points asked for without an array for them.
    EXPECT_THROW(
        X::Arc3D_InterSpace(3, points.data(), nullptr, 3, out, nullptr, 1, 2, nullptr, nullptr, 0, 0, nullptr, nullptr),
        CMy_Assert_Exception);
}

TEST_F(ArcExport, AnExtensionLengthThatIsNoNumberIsRefusedBeforeAnythingIsWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        // Selects which side gets the bad length. The other side gets 0, which is finite, so the
        // exception can come only from the length under test. Both sides ask for two points, since
        // the check is skipped for a count of 0.
        for (int end = 0; end < 2; ++end) {
            std::vector<double> out(9, kSentinel), ext(6, kSentinel);
            EXPECT_THROW(X::Arc3D_InterSpace(3, points.data(), nullptr, 3, out.data(), nullptr, end ? 0 : bad, 2,
                                             ext.data(), nullptr, end ? bad : 0, 2, ext.data(), nullptr),
                         CMy_Assert_Exception)
                << bad << " at the " << (end ? "end" : "start");
            for (double d : out) EXPECT_EQ(d, kSentinel);
            for (double d : ext) EXPECT_EQ(d, kSentinel);
        }
    }
    // Without extension points the length is not used.
    double out[9], unused[3];
    EXPECT_EQ(X::Arc3D_InterSpace(3, points.data(), nullptr, 3, out, nullptr, nan, 0, unused, nullptr, inf, 0, unused,
                                  nullptr),
              1);
}

// ---- arcs through point lists ----

TEST(GeometryExports, PolyArcThroughPointsOfOneCircleStaysOnItWithTheStatedCount) {
    const Circle k;
    std::vector<V3> list;
    for (int i = 0; i < 5; ++i) list.push_back(k.At(0.2 + 0.4 * i));
    const std::vector<double> in = Flat(list);
    for (int N : {0, 1, 6}) {
        // Five points make four spans of max(N, 1) steps each: 5 output points for N = 0 and N =
        // 1, and 25 for N = 6.
        const int count = 1 + 4 * std::max(N, 1);
        std::vector<double> out(3 * count + 3, kSentinel);
        ASSERT_EQ(X::PolyArc3D_InterSpace(5, in.data(), N, out.data()), 1);
        for (int i = 0; i < count; ++i) {
            const double r = Dist(&out[3 * i], k.C);
            EXPECT_NEAR(r, k.R, 1e-9) << "N " << N << " point " << i;
        }
        // Input point i comes out at index i * max(N, 1), for example point 2 at index 12 for N =
        // 6, and must be passed through unchanged.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameBits(&out[3 * i * std::max(N, 1)], &in[3 * i])) << i;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * count + c], kSentinel) << "N " << N;
    }
}

TEST(GeometryExports, PolyArcOfCollinearPointsShowsTheEnginesTextAndWritesNothing) {
    // Three points on the x axis. The buffer has the full size of a successful call with N = 3, 1
    // + 2 * 3 = 7 points, so a partial result would show up in it.
    const std::vector<double> in = Flat({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
    std::vector<double> out(3 * 7, kSentinel);
    zrtest::BoxCapture boxes;
    // Collinear input is reported by the return value 0 along with a message box, whereas too few
    // points raise the assertion exception checked at the end of this test.
    EXPECT_EQ(X::PolyArc3D_InterSpace(3, in.data(), 3, out.data()), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"ZR_VovoziVuzodoverExtend_Client_Internal::PolyArc3D_InterSpace\n\n输入点共线 , 无解 ."});
    for (double d : out) EXPECT_EQ(d, kSentinel);
    EXPECT_THROW(X::PolyArc3D_InterSpace(2, in.data(), 3, out.data()), CMy_Assert_Exception);
}

TEST(GeometryExports, PolyArcWithMoreOutputPointsThanAnIntCountsIsRefusedBeforeTheEngine) {
    const Circle k;
    const std::vector<double> in = Flat({k.At(0), k.At(1), k.At(2)});
    double out[3] = {kSentinel, kSentinel, kSentinel};
    // INT_MAX / 2 + 1 is the smallest refused count for three points: it gives 2147483649 output
    // points, while INT_MAX / 2 gives exactly INT_MAX. The export computes this in long long, as
    // the product would overflow an int.
    for (int n : {INT_MAX, INT_MAX / 2 + 1}) {  // 1 + 2 n points
        EXPECT_THROW(X::PolyArc3D_InterSpace(3, in.data(), n, out), CMy_Assert_Exception) << n;
        for (double d : out) EXPECT_EQ(d, kSentinel);
    }
}

// ---- circle fit ----

TEST(GeometryExports, FitCircleGivesTheCentreAndTheNormalOfThePointsTravel) {
    const Circle k;
    std::vector<V3> forward;
    for (int i = 0; i < 9; ++i) forward.push_back(k.At(0.2 + 0.3 * i));
    std::vector<V3> backward(forward.rbegin(), forward.rend());
    // The same points in both directions. The export sums the signed angles between neighbours
    // about the fitted normal and flips the normal if the sum is negative, so eight steps of 0.3
    // rad give +n forwards and -n backwards.
    for (const auto& [list, sign] : {std::pair{forward, 1.0}, std::pair{backward, -1.0}}) {
        std::vector<double> p = Flat(list);
        double centre[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
        ASSERT_EQ(X::PolyArc3D_FitCircle(static_cast<int>(list.size()), p.data(), centre, normal), 1);
        EXPECT_LT(Dist(centre, k.C), 1e-6) << sign;
        EXPECT_LT(Dist(normal, {sign * k.n[0], sign * k.n[1], sign * k.n[2]}), 1e-6) << sign;
    }
    // Null outputs are skipped.
    std::vector<double> p = Flat(forward);
    EXPECT_EQ(X::PolyArc3D_FitCircle(9, p.data(), nullptr, nullptr), 1);
    EXPECT_THROW(X::PolyArc3D_FitCircle(0, p.data(), nullptr, nullptr), CMy_Assert_Exception);
    // Points on one line have no circle.
    std::vector<double> line = Flat({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    double centre[3] = {kSentinel, kSentinel, kSentinel}, normal[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_THROW(X::PolyArc3D_FitCircle(4, line.data(), centre, normal), CMy_Assert_Exception);
    EXPECT_EQ(centre[0], kSentinel);
    EXPECT_EQ(normal[0], kSentinel);
    // Two points are refused by the same test as a line: the only offset from point 0 is also the
    // reference direction, so nothing lies off it.
    std::vector<double> two = Flat({{0, 0, 0}, {1, 2, 3}});
    EXPECT_THROW(X::PolyArc3D_FitCircle(2, two.data(), centre, normal), CMy_Assert_Exception);
}

// ---- ring fold ----

TEST(GeometryExports, RingRangeFoldsIntoLowToHigh) {
    struct Case {
        double v, lo, hi, want;
    };
    // The range includes its low end but not its high end: 360 folds to 0, while -180 stays. For
    // -7.25 in [1, 3) the width is 2, and adding it five times gives 2.75.
    const Case cases[] = {
        {-10, 0, 360, 350}, {370, 0, 360, 10}, {360, 0, 360, 0},  {720, 0, 360, 0},   {-360, 0, 360, 0},
        {5, -180, 180, 5},  {190, -180, 180, -170}, {-180, -180, 180, -180}, {1e6 + 0.5, 0, 1, 0.5}, {-7.25, 1, 3, 2.75},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(X::Cal_Ring_Range(c.v, c.lo, c.hi), c.want, 1e-9) << c.v << " in [" << c.lo << ", " << c.hi << ")";
    // An empty range has no width to fold by; the answer is NaN, not an exception.
    EXPECT_TRUE(std::isnan(X::Cal_Ring_Range(5, 2, 2)));
}

// ---- distance to a velocity ----

// The velocity at the middle of a rest-to-rest move of length L with the
// limits, planned by AxisLink's planner.
double MiddleVelocity(double L, double v, double a, double j) {
    // One planner serves all calls of this helper, so each call loads its own points before
    // planning. Calls from several threads would mix their data; the concurrent test below
    // therefore uses the export alone.
    static DEZUvavevUzavurodu planner;
    double pos[3] = {0, L / 2, L};
    planner.SetPositionPoints(0, pos, 1, 3);
    int combine[1] = {1};
    planner.GetOutLineParameterFromPoints(0, combine, 0);
    planner.PlanningOutLineSCurveSpeed(0, &v, &a, &j, 1e9, 1e9, 1e9, 1e9, 1e9, 0, 0, 0.0, 0.0);
    // A rest-to-rest move with the same limits for speeding up and slowing down is symmetric, so
    // half its total time is the middle of the path, where the velocity peaks.
    double t[1] = {planner.GetPlanningOutLineSCurveAllTime(0) / 2};
    planner.SetDataList(0, t, 1, 1);
    planner.GetMovementParameterFromTime(0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    double* values = nullptr;
    int dims = 0, count = 0;
    planner.GetDataList(1, values, dims, count);
    // NaN fails both the EXPECT_GE and the EXPECT_LT that use this value, so a result of
    // unexpected shape cannot pass unnoticed.
    return dims == 1 && count == 1 ? values[0] : std::numeric_limits<double>::quiet_NaN();
}

TEST(GeometryExports, SgoPos2MaxVelIsTheDistanceAtWhichTheMoveJustReachesItsVelocity) {
    struct Case {
        double v, a, j;
    };
    // The first two cases satisfy v * j >= a * a and have a closed form. The third does not (20000
    // against 160000): its acceleration never reaches a, and it is checked through the planner
    // alone.
    for (const Case& c : {Case{100, 1000, 1e9}, Case{50, 200, 4000}, Case{20, 400, 1000}}) {
        double t = -1;
        const double d = X::Axis_SgoPos2MaxVel(c.v, c.a, c.j, &t);
        SCOPED_TRACE(testing::Message() << "v " << c.v << " a " << c.a << " j " << c.j << " d " << d);
        // The search ends within 1e-6 of the boundary.
        EXPECT_GE(MiddleVelocity(2 * (d + 1e-6), c.v, c.a, c.j), c.v - 1e-6);
        // The move needs d to speed up and d to slow down, hence the factor 2. Together with the
        // check above this brackets d: slightly more than 2 d reaches v, and one percent less
        // falls short.
        EXPECT_LT(MiddleVelocity(0.99 * 2 * d, c.v, c.a, c.j), c.v - 1e-6);
        if (c.v * c.j >= c.a * c.a) {  // with a constant-acceleration phase
            // The ramp's mean velocity is v / 2 by symmetry. For v 50, a 200, j 4000: T = 0.25 +
            // 0.05 = 0.3 and d = 25 * 0.3 = 7.5.
            const double T = c.v / c.a + c.a / c.j;
            EXPECT_NEAR(d, c.v / 2 * T, 1e-6 * (1 + d));
            EXPECT_NEAR(t, T, 1e-6 * (1 + T));
        }
        double again = -1;
        // Leaving out the time output must not change the distance, and a repeated call must give
        // the identical double, so these comparisons are exact.
        EXPECT_EQ(X::Axis_SgoPos2MaxVel(c.v, c.a, c.j, nullptr), d);
        EXPECT_EQ(X::Axis_SgoPos2MaxVel(c.v, c.a, c.j, &again), d);
        EXPECT_EQ(again, t);
    }
}

TEST(GeometryExports, SgoPos2MaxVelGivesTheSameValueOnConcurrentCalls) {
    double t = 0;
    const double want = X::Axis_SgoPos2MaxVel(30, 300, 5000, &t);
    // Sized before the threads start and never resized, so the addresses handed out stay valid.
    // Thread k writes just its own elements 5 k to 5 k + 4, for example 10 to 14 for k = 2, and no
    // lock is needed.
    std::vector<double> got(4 * 5, 0), times(4 * 5, 0);
    std::vector<std::thread> threads;
    // The lambda takes k by value because the loop changes it while earlier threads are still
    // running; the vectors are taken by reference and outlive the threads.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 5; ++i) got[5 * k + i] = X::Axis_SgoPos2MaxVel(30, 300, 5000, &times[5 * k + i]);
        });
    // The results may be read only after the joins, which also make the threads' writes visible
    // here.
    for (auto& th : threads) th.join();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want);
        EXPECT_EQ(times[i], t);
    }
}

}  // namespace
