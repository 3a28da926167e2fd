// The engine's geometry services: blended space arcs through polylines and
// the sampled outline of a point list on a pooled calculation controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using Point = CMyPoint<3>;
using Vector = CMyVector<3>;
using Points = CMyArray<Point>;

constexpr double kPi = 3.141592653589793;

Points MakePoints(const std::vector<std::array<double, 3>>& v) {
    Points p;
    for (const auto& a : v) p.Add(Point(a[0], a[1], a[2]));
    return p;
}

// Compares the raw bytes of the coordinates, so 0.0 and -0.0 count as different while a NaN equals
// its own bit pattern. The tests use it where a point must be handed through untouched, which a
// tolerance or operator== could not prove.
bool SameBits(const Point& a, const Point& b) { return std::memcmp(a.m_Val, b.m_Val, sizeof a.m_Val) == 0; }

bool SameBits(const Points& a, const Points& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (int i = 0; i < a.GetSize(); ++i)
        if (!SameBits(a[i], b[i])) return false;
    return true;
}

double Dist(const Point& a, const Point& b) { return Vector(a - b).GetLength(); }

// The circumcentre of three points, computed here independently of the
// geometry library.
Point Circumcentre(const Point& p0, const Point& p1, const Point& p2) {
    // With a and b as the sides from p0 and n = a x b, the offset of the centre is (|a|^2 (b x n)
    // + |b|^2 (n x a)) / (2 |n|^2). For (0,0,0), (2,0,0), (0,2,0): n = (0,0,4), the sum is
    // (32,32,0), divided by 32 gives (1,1,0). Collinear points make n zero and the division
    // meaningless, so callers must rule them out first.
    const Vector a(p1 - p0), b(p2 - p0);
    const Vector n(a.CrossProduct(b));
    const Vector t(Vector(b.CrossProduct(n)) * a.GetSquaredLength() + Vector(n.CrossProduct(a)) * b.GetSquaredLength());
    return Point(p0 + t * (1.0 / (2.0 * n.GetSquaredLength())));
}

// Replaces p in place by the blended arc with N steps per section. The result is 1 on success and
// 0 when the points are refused as collinear. The vector list is passed empty and dropped, since
// these tests look at the points alone.
int Arc(Points& p, int N) {
    CMyArray<Vector> unused;
    return Engine::PolyArc3D_InterSpace(p, N, unused, 1.0);
}

std::vector<MessageBoxRecord> CaptureBoxes(const std::function<void()>& f) {
    SetMessageBoxCapture(true);
    // Discards records left from earlier captures, so the count a test checks is that of f alone.
    TakeCapturedMessageBoxes();
    // f has to keep exceptions to itself, because the capture is switched off after it returns.
    // The smoothing test therefore catches inside its lambda.
    f();
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    return boxes;
}

TEST(EngineGeometryArc, RandomTriplesFollowTheirCircleFromFirstToThird) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-50, 50);
    auto draw = [&] { return Point(u(gen), u(gen), u(gen)); };
    for (int pass = 0; pass < 200; ++pass) {
        Points p;
        p.Add(draw());
        p.Add(draw());
        p.Add(draw());
        const Vector a(p[0] - p[1]), b(p[0] - p[2]);
        // Skips triples whose sides from p[0] are within about 2.6 degrees of one line (cosine
        // above 0.999). Their circle is huge or undefined, and the independent centre would lose
        // its accuracy. The three points are drawn before the skip, so the later passes see the
        // same random sequence either way.
        if (std::fabs(a.DotProduct(b)) / (a.GetLength() * b.GetLength()) > 0.999) continue;
        const Points in = p;
        const int N = 3 + pass % 9;
        ASSERT_EQ(Arc(p, N), 1);
        // Two sections of N steps share the middle point: N = 3 gives 7 points, with the inputs at
        // 0, 3 and 6.
        ASSERT_EQ(p.GetSize(), 1 + 2 * N);
        EXPECT_TRUE(SameBits(p[0], in[0]) && SameBits(p[N], in[1]) && SameBits(p[2 * N], in[2]));
        const Point c = Circumcentre(in[0], in[1], in[2]);
        // The radius comes from the independent centre, and the tolerance below scales with it,
        // because a flat triple can have a radius far larger than the coordinates.
        const double r = Dist(in[0], c);
        // Angles about the normal that makes the three points counter-clockwise.
        const Vector normal(Vector(Vector(in[0] - in[1]).CrossProduct(Vector(in[1] - in[2]))).GetNormVector());
        // e1 points from the centre to the first input and e2 is a quarter turn further about the
        // normal. The first point is therefore at angle 0 and the travel towards the third point
        // is the direction of growing angles.
        const Vector e1(Vector(in[0] - c) * (1.0 / r));
        const Vector e2(normal.CrossProduct(e1));
        // Below the angle of the first point, which is 0 up to rounding.
        double last = -1.0;
        for (int i = 0; i < p.GetSize(); ++i) {
            ASSERT_NEAR(Dist(p[i], c), r, 1e-9 * r) << "pass " << pass << " point " << i;
            const Vector v(p[i] - c);
            double angle = std::atan2(v.DotProduct(e2), v.DotProduct(e1));
            // atan2 returns -pi to pi, so the far half of the circle is lifted to keep the angles
            // growing past pi. The small margin leaves a first point that rounds to just under 0
            // where it is; otherwise it would jump to nearly 2 pi and the next comparison would
            // fail.
            if (angle < -1e-12) angle += 2 * kPi;
            if (i > 0) {
                ASSERT_GT(angle, last) << "pass " << pass << " point " << i;
            }
            last = angle;
        }
    }
}

TEST(EngineGeometryArc, ClosedSquareIsALoopOnItsCircumcircle) {
    Points p = MakePoints({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    const Points in = p;
    const int N = 10;
    ASSERT_EQ(Arc(p, N), 1);
    // Five inputs make four sections, as the repeated corner counts as a point of its own: 1 + 4 *
    // 10 = 41 points.
    ASSERT_EQ(p.GetSize(), 1 + 4 * N);
    for (int k = 0; k < in.GetSize(); ++k) EXPECT_TRUE(SameBits(p[k * N], in[k])) << k;
    // Any three corners lie on the circumcircle, so the blends of the
    // neighbouring arcs stay on it too.
    const Point c(0.5, 0.5, 0);
    // The 40 steps share the full turn, so one step is 9 degrees on a radius of sqrt(0.5), and its
    // chord is 2 * sqrt(0.5) * sin(pi / 40), about 0.111. Even spacing across the joint shows that
    // the first and last sections are blended with each other as neighbours.
    for (int i = 0; i < p.GetSize(); ++i) {
        EXPECT_NEAR(Dist(p[i], c), std::sqrt(0.5), 1e-12) << i;
        EXPECT_EQ(p[i].m_Val[2], 0.0);
    }
    // Evenly spaced around the loop.
    for (int i = 1; i < p.GetSize(); ++i) EXPECT_NEAR(Dist(p[i], p[i - 1]), 2 * std::sqrt(0.5) * std::sin(kPi / 40), 1e-9);
}

TEST(EngineGeometryArc, RandomOpenPolylinesKeepInputPointsAndShortSteps) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> len(1, 10), turn(-1.0, 1.0), lift(-0.3, 0.3);
    for (int pass = 0; pass < 50; ++pass) {
        // A walk that turns by at most 1 rad at each point.
        Points p;
        Point at(0, 0, 0);
        double heading = 0;
        // M runs from 3 to 10 points and N from 2 to 13 steps. The two cycles have different
        // lengths, so the pairings vary over the passes.
        const int M = 3 + pass % 8;
        for (int i = 0; i < M; ++i) {
            p.Add(at);
            // The heading changes before the step, so the first draw just sets the starting
            // direction and each later one is the bend at the point added in that round. The
            // position computed in the last round is not added.
            heading += turn(gen);
            const double l = len(gen);
            at = Point(at + Vector(std::cos(heading) * l, std::sin(heading) * l, lift(gen) * l));
        }
        const Points in = p;
        const int N = 2 + pass % 12;
        ASSERT_EQ(Arc(p, N), 1);
        ASSERT_EQ(p.GetSize(), 1 + (M - 1) * N);
        for (int k = 0; k < M; ++k) ASSERT_TRUE(SameBits(p[k * N], in[k])) << pass << " " << k;
        for (int k = 0; k + 1 < M; ++k) {
            // An even split of the straight chord is the yardstick. With a chord of 10 and N = 5
            // it is 2, so no step may exceed 4; a blend that swings wide or bunches its points
            // would break that.
            const double chordStep = Dist(in[k], in[k + 1]) / N;
            for (int j = k * N + 1; j <= (k + 1) * N; ++j) ASSERT_LE(Dist(p[j], p[j - 1]), 2 * chordStep) << pass;
        }
    }
}

TEST(EngineGeometryArc, CollinearOrCoincidentPointsLeaveTheListUnchanged) {
    const std::vector<std::vector<std::array<double, 3>>> cases = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},                          // collinear
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}},                          // collinear, turning back
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},                          // coincident neighbours
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {3, 7, 1}},     // collinear in the middle
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 3, 0}, {1, 5, 0}},     // collinear at the end
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0.5}, {-1, 0, 0}, {0, 0, 0}},  // closed, the joint collinear
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        // 0 and 1 would insert nothing, yet collinear input is refused for them as well: the check
        // does not depend on there being points to insert.
        for (int N : {0, 1, 10}) {
            Points p = MakePoints(cases[c]);
            const Points in = p;
            // Neither of the two results the function gives, so a 0 below must come from the call.
            int result = -1;
            const auto boxes = CaptureBoxes([&] { result = Arc(p, N); });
            EXPECT_EQ(result, 0) << c;
            // One box per call, even where the list holds more than one collinear triple. The
            // fatal form is needed because boxes[0] is read next.
            ASSERT_EQ(boxes.size(), 1u) << c;
            EXPECT_EQ(boxes[0].text, u"ZR_VovoziVuzodoverExtend_Client_Internal::PolyArc3D_InterSpace\n\n输入点共线 , 无解 .");
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
            EXPECT_TRUE(SameBits(p, in)) << c;
        }
    }
}

TEST(EngineGeometryArc, ZeroOrOneStepGivesTheInputAndTooFewPointsAreRefused) {
    for (int N : {0, 1}) {
        // An open list and a closed one, since the closed one also has to get past the treatment
        // of its joint without a changed or added point.
        for (const auto& v : std::vector<std::vector<std::array<double, 3>>>{
                 {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 3}},
                 {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}}) {
            Points p = MakePoints(v);
            const Points in = p;
            EXPECT_EQ(Arc(p, N), 1);
            EXPECT_TRUE(SameBits(p, in)) << N;
        }
    }
    Points two = MakePoints({{0, 0, 0}, {1, 0, 0}});
    const Points in = two;
    // Two points define no circle. This is a misuse by the caller and raises an exception, unlike
    // collinear input, which shows a box and returns 0.
    EXPECT_THROW(Arc(two, 10), CMy_Assert_Exception);
    EXPECT_TRUE(SameBits(two, in));
}

// ---- the sampled outline ----

class EngineGeometrySpline : public zrplus::EngineTest {
protected:
    // What one sampling run gives back. out, dirs and times run in parallel, one entry per output
    // point, and times counts line time from the first output point.
    struct Result {
        Points out;
        // One entry per input point: its index in out, -1 if it lies before the start of the
        // stretch, or the size of out if it lies past the end. Before and past are meant in the
        // direction of travel, so they swap sides on a reversed stretch.
        CMyArray<int> map;
        CMyArray<Vector> dirs;
        CMyArray<double> times;
    };
    // Takes the points by value, so the call cannot alter the caller's list. A null ts or te
    // leaves that end at the end of the curve; otherwise the bound is read from the pointer and
    // the value really used is written back. ts greater than te runs the curve backwards.
    Result Run(Points in, int N, double* ts = nullptr, double* te = nullptr) {
        Result r;
        EXPECT_EQ(Make().Spline_Interpolation(in, N, r.out, r.map, r.dirs, r.times, ts, te), 1);
        return r;
    }
    // A gentle space curve of M points.
    static Points Curve(int M) {
        Points p;
        // x grows by 10 per point, so neighbours are far apart and none is merged unless a test
        // inserts a close one on purpose.
        for (int i = 0; i < M; ++i) p.Add(Point(10.0 * i, 20.0 * std::sin(0.4 * i), 3.0 * i * i / M));
        return p;
    }
};

TEST_F(EngineGeometrySpline, SamplesTheCurveAndMapsEveryInputPoint) {
    const Points in = Curve(7);
    for (int N : {0, 1, 5}) {
        const Result r = Run(in, N);
        const int n = r.out.GetSize();
        ASSERT_GT(n, 0);
        // Seven inputs make six sections with up to N inserted points each, so N = 5 allows at
        // most 6 * 6 + 1 = 37.
        EXPECT_LE(n, 6 * (N + 1) + 1);
        ASSERT_EQ(r.dirs.GetSize(), n);
        ASSERT_EQ(r.times.GetSize(), n);
        EXPECT_EQ(r.times[0], 0.0);
        // Strictly growing, so no output point repeats the one before it.
        for (int i = 1; i < n; ++i) EXPECT_GT(r.times[i], r.times[i - 1]);
        ASSERT_EQ(r.map.GetSize(), in.GetSize());
        EXPECT_EQ(r.map[0], 0);
        EXPECT_EQ(r.map[in.GetSize() - 1], n - 1);
        for (int i = 0; i < in.GetSize(); ++i) {
            ASSERT_GE(r.map[i], 0);
            ASSERT_LT(r.map[i], n);
            // The map is checked through the coordinates: an index that is in range but belongs to
            // a neighbour would be at least 10 off.
            EXPECT_LT(Dist(r.out[r.map[i]], in[i]), 1e-9) << "N " << N << " point " << i;
        }
        if (N == 0) {
            EXPECT_EQ(n, in.GetSize());
        }
    }
}

TEST_F(EngineGeometrySpline, ClosePointsShareTheirKeptNeighboursIndex) {
    Points in = Curve(5);
    // The list becomes 0, 1, 2, a twin of 2 at distance 1e-6, 3, 4. The twin is too close to be
    // kept as an output point but still needs an entry in the map.
    in.InsertData(Point(in[2] + Vector(1e-6, 0, 0)), 3);
    const Result r = Run(in, 4);
    ASSERT_EQ(r.map.GetSize(), 6);
    EXPECT_EQ(r.map[3], r.map[2]);
    EXPECT_GT(r.map[4], r.map[3]);
    // Wider than the 1e-9 used without a twin, because the twin's entry leads to a point that
    // really is 1e-6 away.
    for (int i = 0; i < 6; ++i) EXPECT_LT(Dist(r.out[r.map[i]], in[i]), 1e-5) << i;
}

// A stretch over a close point that the outline dropped: the section is
// counted by the points it really holds.
TEST_F(EngineGeometrySpline, AStretchOverADroppedPointMapsItWithItsNeighbour) {
    Points in = Curve(6);
    in.InsertData(Point(in[2] + Vector(1e-6, 0, 0)), 3);
    const Result whole = Run(in, 3);
    for (const bool reversed : {false, true}) {
        // The indices are those of the list with the twin in it: 2 and 3 are the close pair, and 4
        // and 5 are the points that follow.
        const double t1 = whole.times[whole.map[1]], t4 = whole.times[whole.map[4]], t5 = whole.times[whole.map[5]];
        // Both bounds fall between input points, so the stretch holds 2, 3 and 4 and neither end
        // coincides with an input.
        double a = 0.5 * (t1 + whole.times[whole.map[2]]), b = 0.5 * (t4 + t5);
        double ts = reversed ? b : a, te = reversed ? a : b;
        const Result r = Run(in, 3, &ts, &te);
        const int n = r.out.GetSize();
        EXPECT_EQ(r.map[2], r.map[3]) << reversed;
        for (int i = 2; i <= 4; ++i) {
            ASSERT_GE(r.map[i], 0);
            ASSERT_LT(r.map[i], n);
            EXPECT_LT(Dist(r.out[r.map[i]], in[i]), 1e-5) << reversed << " " << i;
        }
        // The point past the end of the travel gets n and the one before its start gets -1.
        // Forwards these are points 6 and 1, in reverse 1 and 6.
        EXPECT_EQ(r.map[reversed ? 1 : 6], reversed ? n : n);
        EXPECT_EQ(r.map[reversed ? 6 : 1], -1);
    }
}

TEST_F(EngineGeometrySpline, StretchBoundsAreClampedAndWrittenBack) {
    const Points in = Curve(6);
    const Result whole = Run(in, 3);
    // One bound before the curve and one far behind it. The call must pull them to 0 and the total
    // line time, and report that through the same variables.
    double ts = -5, te = 1e9;
    const Result r = Run(in, 3, &ts, &te);
    EXPECT_EQ(ts, 0.0);
    EXPECT_EQ(te, whole.times[whole.times.GetSize() - 1]);
    ASSERT_EQ(r.out.GetSize(), whole.out.GetSize());
    // A clamped stretch takes in the whole curve, so its map must equal the unbounded one index
    // for index, while the coordinates may differ by rounding.
    for (int i = 0; i < in.GetSize(); ++i) EXPECT_EQ(r.map[i], whole.map[i]) << i;
    for (int i = 0; i < r.out.GetSize(); ++i) EXPECT_LT(Dist(r.out[i], whole.out[i]), 1e-7) << i;

    // Only an end: the start is the curve's first line time.
    double te2 = whole.times[whole.map[3]];
    const Result head = Run(in, 3, nullptr, &te2);
    // The end falls exactly on input 3, which becomes the last output point and not one past the
    // end; 4 and 5 lie behind it and get the size of the output.
    EXPECT_EQ(head.map[3], head.out.GetSize() - 1);
    EXPECT_EQ(head.map[4], head.out.GetSize());
    EXPECT_EQ(head.map[5], head.out.GetSize());
    EXPECT_EQ(head.map[0], 0);
}

TEST_F(EngineGeometrySpline, AStretchBetweenInputPointsStartsAtAnInsertedPoint) {
    const Points in = Curve(7);
    const Result whole = Run(in, 3);
    const double t1 = whole.times[whole.map[1]], t2 = whole.times[whole.map[2]];
    const double t4 = whole.times[whole.map[4]], t5 = whole.times[whole.map[5]];
    // te is weighted towards point 5 but stays short of it, so inputs 2, 3 and 4 are inside and
    // both ends of the stretch need a point of their own.
    double ts = 0.5 * (t1 + t2), te = 0.3 * t4 + 0.7 * t5;
    const Result r = Run(in, 3, &ts, &te);
    const int n = r.out.GetSize();
    EXPECT_EQ(r.map[0], -1);
    EXPECT_EQ(r.map[1], -1);
    EXPECT_EQ(r.map[5], n);
    EXPECT_EQ(r.map[6], n);
    EXPECT_GT(r.map[2], 0);  // the inserted start point comes first
    for (int i = 2; i <= 4; ++i) EXPECT_LT(Dist(r.out[r.map[i]], in[i]), 1e-7) << i;
    EXPECT_LT(r.map[4], n - 1);  // an inserted end point follows
    // Times restart at 0 at the start of the stretch, so the last one is the length of the stretch
    // and not te itself.
    EXPECT_NEAR(r.times[n - 1], te - ts, 1e-9);
}

TEST_F(EngineGeometrySpline, AReversedStretchMapsMirrored) {
    const Points in = Curve(7);
    const Result whole = Run(in, 3);
    const double t1 = whole.times[whole.map[1]], t2 = whole.times[whole.map[2]];
    const double t4 = whole.times[whole.map[4]], t5 = whole.times[whole.map[5]];
    // From between 4 and 5 back to between 1 and 2: 4, 3, 2 inside.
    double ts = 0.5 * (t4 + t5), te = 0.5 * (t1 + t2);
    const Result r = Run(in, 3, &ts, &te);
    const int n = r.out.GetSize();
    // A bound already within the curve comes back unchanged, also when the start is the larger
    // one.
    EXPECT_EQ(ts, 0.5 * (t4 + t5));
    EXPECT_EQ(r.map[6], -1);
    EXPECT_EQ(r.map[5], -1);
    EXPECT_EQ(r.map[1], n);
    EXPECT_EQ(r.map[0], n);
    EXPECT_GT(r.map[4], 0);
    // The travel meets 4 first and 2 last, so the indices fall as the input number rises.
    EXPECT_LT(r.map[4], r.map[3]);
    EXPECT_LT(r.map[3], r.map[2]);
    EXPECT_LT(r.map[2], n - 1);
    for (int i = 2; i <= 4; ++i) EXPECT_LT(Dist(r.out[r.map[i]], in[i]), 1e-7) << i;

    // Starting exactly on an input point: it is the first output point.
    double ts2 = t4, te2 = 0.0;
    const Result s = Run(in, 3, &ts2, &te2);
    EXPECT_EQ(s.map[4], 0);
    EXPECT_EQ(s.map[0], s.out.GetSize() - 1);
    EXPECT_EQ(s.map[5], -1);
}

}  // namespace

// ---- tool vectors and curve blending ----

namespace {

using Vectors = CMyArray<Vector>;

// Neighbours are sqrt(5) apart throughout, so the path length at a point is proportional to its
// index and the expected blends can be worked out by hand.
Points Straight(int M) {
    Points p;
    for (int i = 0; i < M; ++i) p.Add(Point(2.0 * i, 1.0 * i, 0));
    return p;
}

Vectors WithEnds(int M, const Vector& first, const Vector& last) {
    Vectors v;
    v.SetArraySize(M);
    // A zero vector marks a point whose vector is to be computed; any other value is a given key.
    // The zeros are written out so that the marks do not hang on what SetArraySize leaves in the
    // elements.
    for (int i = 0; i < M; ++i) v[i] = Vector(0, 0, 0);
    v[0] = first;
    v[M - 1] = last;
    return v;
}

// The curve queries need the client's axis count, which the first
// connection of the process sets: a PulseHost with a client connected.
class EngineGeometryVectors : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        // Clears the last report, so that one printed by TearDown comes from this test.
        CVCDumpMessage::m_cErrorMsg.Empty();
    }
    void TearDown() override {
        if (HasFailure()) ADD_FAILURE() << "last report: " << Utf16ToUtf8(CVCDumpMessage::m_cErrorMsg.str());
        PulseHostMachine::TearDown();
    }
};

TEST_F(EngineGeometryVectors, InterpolationFillsUnitVectorsAndKeepsGivenOnes) {
    const int M = 9;
    const Points p = Straight(M);
    Vectors v = WithEnds(M, Vector(2, 0, 0), Vector(0, 0, 3));
    // The given vectors have lengths 2, 3 and about 0.71. None is a unit vector, so a fill that
    // also normalised the keys would be noticed.
    v[4] = Vector(0.5, 0.5, 0.1);
    const Vectors given = v;
    Points pp = p;
    ASSERT_EQ(Engine::Vector3D_Interpolation(pp, v), 1);
    for (int i : {0, 4, M - 1}) EXPECT_TRUE(std::memcmp(v[i].m_Val, given[i].m_Val, sizeof v[i].m_Val) == 0) << i;
    for (int i = 0; i < M; ++i) {
        if (i == 0 || i == 4 || i == M - 1) continue;
        EXPECT_NEAR(v[i].GetLength(), 1.0, 1e-12) << i;
    }
    // On the straight path with evenly spaced points the vectors turn
    // steadily from the first towards the given middle one.
    EXPECT_GT(v[1].m_Val[0], v[3].m_Val[0] - 1e-12);
    EXPECT_LT(v[1].m_Val[1], v[3].m_Val[1] + 1e-12);
}

TEST_F(EngineGeometryVectors, InterpolationOfTwoEndsFollowsTheirCurve) {
    const int M = 5;
    Points p = Straight(M);
    Vectors v = WithEnds(M, Vector(1, 0, 0), Vector(0, 1, 0));
    // Half way between the ends the blend is (0.5, 0.5, 0) with length 0.707, and dividing by that
    // gives 0.707 for both components.
    ASSERT_EQ(Engine::Vector3D_Interpolation(p, v), 1);
    // The curve through two vectors at the ends is their straight
    // blend; the middle point is half way, made unit length.
    EXPECT_NEAR(v[2].m_Val[0], std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(v[2].m_Val[1], std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(v[2].m_Val[2], 0.0, 1e-12);
    for (int i = 1; i < M - 1; ++i) EXPECT_NEAR(v[i].GetLength(), 1.0, 1e-12);
    EXPECT_GT(v[1].m_Val[0], v[2].m_Val[0]);
    EXPECT_GT(v[2].m_Val[0], v[3].m_Val[0]);
}

TEST_F(EngineGeometryVectors, CoincidentNeighboursGetTheSameVector) {
    Points p = Straight(6);
    // The two points have the same position on the path, so the fill has no distance between them
    // to work with. Their vectors must then agree exactly and still have unit length.
    p.InsertData(p[2], 3);
    Vectors v = WithEnds(7, Vector(1, 0, 0), Vector(0, 0, 1));
    ASSERT_EQ(Engine::Vector3D_Interpolation(p, v), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[2].m_Val[k], v[3].m_Val[k]);
    EXPECT_NEAR(v[3].GetLength(), 1.0, 1e-12);
}

TEST_F(EngineGeometryVectors, TwoKeyTransitionIsTheCosineRampUnnormalised) {
    const int M = 5;
    Points p = Straight(M);
    Vectors v = WithEnds(M, Vector(1, 0, 0), Vector(0, 1, 0));
    // The middle stays (0.5, 0.5, 0) with length 0.707. Vector3D_Interpolation gives 0.707 per
    // component for the same ends, so this test tells the two functions apart.
    ASSERT_EQ(Engine::Vector3D_Transition(p, v), 1);
    EXPECT_NEAR(v[2].m_Val[0], 0.5, 1e-9);
    EXPECT_NEAR(v[2].m_Val[1], 0.5, 1e-9);
    EXPECT_NEAR(v[1].m_Val[0] + v[1].m_Val[1], 1.0, 1e-12);  // weights sum to 1, no normalisation
    EXPECT_GT(v[1].m_Val[0], 0.5);
    EXPECT_LT(v[3].m_Val[0], 0.5);
}

TEST_F(EngineGeometryVectors, TransitionWithMiddleKeysRampsIntoTheCurve) {
    const int M = 11;
    Points p = Straight(M);
    Vectors v = WithEnds(M, Vector(1, 0, 0), Vector(0, 1, 0));
    // Keys at 3 and 7 split the path into a ramp over 0 to 3, the interpolated curve between the
    // keys and a ramp over 7 to 10. Their length of 2 shows that keys are kept as given.
    v[3] = Vector(0, 0, 2);
    v[7] = Vector(0, 0, 2);
    ASSERT_EQ(Engine::Vector3D_Transition(p, v), 1);
    EXPECT_EQ(v[3].m_Val[2], 2.0);
    EXPECT_EQ(v[7].m_Val[2], 2.0);
    for (int k = 4; k < 7; ++k) EXPECT_NEAR(v[k].GetLength(), 1.0, 1e-12) << k;  // middle: unit curve values
    // Next to the first key the first vector dominates, next to the second
    // key the curve does.
    EXPECT_GT(v[1].m_Val[0], v[2].m_Val[0]);
    EXPECT_GT(v[2].m_Val[2], v[1].m_Val[2]);
    EXPECT_GT(v[9].m_Val[1], v[8].m_Val[1]);
}

TEST_F(EngineGeometryVectors, MissingEndVectorsShowTheirTextAndChangeNothing) {
    using Fn = int (*)(Points&, Vectors&);
    // Both functions show the same text, which names Vector3D_Interpolation in either case, so the
    // expected text depends solely on which end is missing.
    for (Fn f : {static_cast<Fn>(&Engine::Vector3D_Interpolation), static_cast<Fn>(&Engine::Vector3D_Transition)}) {
        for (int end = 0; end < 2; ++end) {
            Points p = Straight(5);
            Vectors v = WithEnds(5, Vector(1, 0, 0), Vector(0, 1, 0));
            // A key in the middle does not make up for a missing end.
            v[2] = Vector(0, 0, 1);
            v[end == 0 ? 0 : 4] = Vector(0, 0, 0);
            const Vectors before = v;
            int result = -1;
            const auto boxes = CaptureBoxes([&] { result = f(p, v); });
            EXPECT_EQ(result, 0);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, end == 0 ? u"Vector3D_Interpolation 首点向量必须指定 , 但传入了零向量 ."
                                              : u"Vector3D_Interpolation 末点向量必须指定 , 但传入了零向量 .");
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(std::memcmp(v[i].m_Val, before[i].m_Val, sizeof v[i].m_Val) == 0);
        }
    }
    Points p = Straight(4);
    // Three vectors for four points: unequal lists raise an exception before any box comes into
    // play.
    Vectors three = WithEnds(3, Vector(1, 0, 0), Vector(0, 1, 0));
    EXPECT_THROW(Engine::Vector3D_Interpolation(p, three), CMy_Assert_Exception);
    EXPECT_THROW(Engine::Vector3D_Transition(p, three), CMy_Assert_Exception);
}

// Curves of R rows and 2 columns: A along the x axis, B shifted up.
struct TwoCurves {
    // Column 0 is equal in both curves, so a blend leaves it at the row number whatever the
    // weights. Column 1 is 0 in A and 10 in B, so a tenth of the result is the weight of B in that
    // row.
    CMyMatx A, B;
    explicit TwoCurves(int R) {
        A.CreateMatrix(R, 2);
        B.CreateMatrix(R, 2);
        for (int i = 0; i < R; ++i) {
            A(i, 0) = i;
            A(i, 1) = 0;
            B(i, 0) = i;
            B(i, 1) = 10;
        }
    }
};

// idx holds the rows where a weight is given and w the weight of B at those rows; between two of
// them the function ramps.
int Blend(TwoCurves& c, std::vector<int> idx, std::vector<double> w, CMyMatx& out) {
    CMyArray<int> x;
    for (int i : idx) x.Add(i);
    CMyArray<double> wt;
    for (double d : w) wt.Add(d);
    return Engine::DualCurve_Transition(c.A, c.B, x, wt, out);
}

TEST_F(EngineGeometryVectors, DualCurveRampsFromAToBInLineTime) {
    const int R = 11;
    TwoCurves c(R);
    CMyMatx out;
    // The weight of B in row i is 0.5 - 0.5 cos(pi i / 10): row 2 gets 0.0955 and so 0.955 in
    // column 1, row 5 gets half and so 5.
    ASSERT_EQ(Blend(c, {0, R - 1}, {0, 1}, out), 1);
    ASSERT_EQ(out.GetRowCount(), R);
    ASSERT_EQ(out.GetColCount(), 2);
    // A is evenly spaced, so its line time is proportional to the row.
    for (int i = 0; i < R; ++i) {
        EXPECT_NEAR(out(i, 0), i, 1e-12);
        EXPECT_NEAR(out(i, 1), 10 * (0.5 - 0.5 * std::cos(kPi * i / (R - 1))), 1e-6) << i;
    }
    EXPECT_EQ(out(0, 1), 0.0);
    EXPECT_EQ(out(R - 1, 1), 10.0);

    // Equal weights everywhere: the fixed mix.
    ASSERT_EQ(Blend(c, {0, 4, R - 1}, {0.3, 0.3, 0.3}, out), 1);
    for (int i = 0; i < R; ++i) EXPECT_NEAR(out(i, 1), 3.0, 1e-12);

    // A span of one row (equal indices) takes its end weight.
    ASSERT_EQ(Blend(c, {0, 5, 5, R - 1}, {0, 0, 1, 1}, out), 1);
    EXPECT_NEAR(out(5, 1), 10.0, 1e-12);
    // Rows before 5 lie in the span weighted 0 to 0 and those after it in the span weighted 1 to
    // 1, so the repeated index makes a jump with no ramp around it.
    EXPECT_NEAR(out(4, 1), 0.0, 1e-12);
    EXPECT_NEAR(out(6, 1), 10.0, 1e-12);
}

TEST_F(EngineGeometryVectors, DualCurveRefusesBadIndices) {
    TwoCurves c(6);
    CMyMatx out;
    // The report's text, "" when it has none, "none" without a report.
    auto message = [&](std::vector<int> idx, std::vector<double> w) -> std::u16string {
        // Emptied before each call, so the text returned cannot be that of an earlier refusal.
        CVCDumpMessage::m_cErrorMsg.Empty();
        try {
            Blend(c, idx, w, out);
        } catch (const CMy_Assert_Exception&) {
            return CVCDumpMessage::m_cErrorMsg.str();
        }
        return u"none";
    };
    auto has = [](const std::u16string& report, const std::u16string& text) {
        return report.find(text) != std::u16string::npos;
    };
    EXPECT_TRUE(has(message({1, 5}, {0, 1}), u"权重索引[0] 必须是 0 指定数据首点"));
    EXPECT_TRUE(has(message({0, 4}, {0, 1}), u"权重索引终点必须指定数据终点"));
    // Row 3 followed by row 2 is refused as well, but its report does not carry the wording of the
    // two end checks.
    const std::u16string falling = message({0, 3, 2, 5}, {0, 1, 1, 0});
    EXPECT_NE(falling, u"none");
    EXPECT_FALSE(has(falling, u"权重索引"));
    EXPECT_NE(message({0, 5}, {0}), u"none");
    // The control case: valid indices and weights pass, so the refusals above are due to their
    // arguments and not to the curves.
    EXPECT_EQ(message({0, 5}, {0, 1}), u"none");
    // Five rows against the six of A. The indices 0 and 5 are right for A, so what is left to
    // refuse is the unequal row count.
    TwoCurves other(5);
    CMyArray<int> x;
    x.Add(0);
    x.Add(5);
    CMyArray<double> w;
    w.Add(0);
    w.Add(1);
    EXPECT_THROW(Engine::DualCurve_Transition(c.A, other.B, x, w, out), CMy_Assert_Exception);
}

}  // namespace

// ---- space remap and point smoothing ----

namespace {

// Four reference points and their images under a rigid motion: a turn of
// angle about z, then a shift.
struct Pairs {
    Points reference, measured;
    double angle;
    Vector shift;
    Pairs(double a, const Vector& s) : angle(a), shift(s) {
        // The origin, a point on each axis and one off the axes do not lie in one plane, so they
        // fix a motion in space. angle and shift are already set by the initialiser list, which
        // Image relies on in the loop below.
        reference = MakePoints({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {5, 7, 3}});
        for (int i = 0; i < reference.GetSize(); ++i) measured.Add(Image(reference[i]));
    }
    Point Image(const Point& p) const {
        // Turns about z first and shifts afterwards; z is just shifted. With angle 0.3 and shift
        // (1, 2, 3) the point (10, 0, 0) goes to about (10.553, 4.955, 3).
        const double c = std::cos(angle), s = std::sin(angle);
        return Point(c * p.m_Val[0] - s * p.m_Val[1] + shift.m_Val[0], s * p.m_Val[0] + c * p.m_Val[1] + shift.m_Val[1],
                     p.m_Val[2] + shift.m_Val[2]);
    }
};

// Remaps the points and checks each landed on its image.
void ExpectRemapped(Pairs& pairs, const Points& in, double tolerance) {
    Points p = in;
    const double err = Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, p);
    EXPECT_LT(err, tolerance);
    ASSERT_EQ(p.GetSize(), in.GetSize());
    for (int i = 0; i < in.GetSize(); ++i) EXPECT_LT(Dist(p[i], pairs.Image(in[i])), tolerance) << i;
}

TEST(EngineGeometryRemap, EqualPairsCalibrateOnceAndChangedPairsAgain) {
    Pairs pairs(0.3, Vector(1, 2, 3));
    const Points a = MakePoints({{1, 1, 1}, {4, -2, 0.5}});
    const Points b = MakePoints({{-3, 8, 2}});
    // The counter runs on across tests, so just its growth from here on means something.
    const long long before = Engine::SpaceCoord_Remap_CalibrationCountForTest();
    Points pa = a, pb = b;
    const double e1 = Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, pa);
    const double e2 = Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, pb);
    EXPECT_EQ(Engine::SpaceCoord_Remap_CalibrationCountForTest() - before, 1);
    // The returned error belongs to the calibration: it is identical for two calls that convert
    // different points.
    EXPECT_EQ(e1, e2);
    EXPECT_LT(Dist(pa[1], pairs.Image(a[1])), 1e-4);
    EXPECT_LT(Dist(pb[0], pairs.Image(b[0])), 1e-4);

    // A measured coordinate moved within the near-equality tolerance keeps
    // the calibration; moved beyond it, the pairs are new.
    pairs.measured[4].m_Val[0] *= 1 + 5e-7;
    Points pc = b;
    Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, pc);
    EXPECT_EQ(Engine::SpaceCoord_Remap_CalibrationCountForTest() - before, 1);
    pairs.measured[4].m_Val[0] *= 1 + 1e-5;
    Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, pc);
    EXPECT_EQ(Engine::SpaceCoord_Remap_CalibrationCountForTest() - before, 2);
}

TEST(EngineGeometryRemap, InvalidValuesAndUnequalListsAreRefused) {
    Pairs pairs(0.1, Vector(0, 0, 1));
    ExpectRemapped(pairs, MakePoints({{0, 0, 0}, {-2, 3, 0}}), 1e-4);  // 0 is a valid value
    const double bad[] = {1e21, -1e21, std::nan(""), 1e-310, 2.2250738585072014e-308 /* smallest normal */};
    for (double v : bad) {
        // Puts the bad value into the reference points, the measured points and the points to
        // convert in turn, as all three lists are checked. The pairs are built anew each time, so
        // one bad value cannot hide behind another.
        for (int where = 0; where < 3; ++where) {
            Pairs p(0.1, Vector(0, 0, 1));
            Points convert = MakePoints({{1, 2, 3}});
            (where == 0 ? p.reference[2] : where == 1 ? p.measured[3] : convert[0]).m_Val[1] = v;
            const Points kept = convert;
            EXPECT_THROW(Engine::SpaceCoord_Remap(p.reference, p.measured, convert), CMy_Assert_Exception) << v;
            // A refusal must come before the first point is converted. The comparison has to be
            // bitwise, because a list holding NaN would not equal itself otherwise.
            EXPECT_TRUE(SameBits(convert, kept));
        }
    }
    Points convert = MakePoints({{1, 2, 3}});
    pairs.measured.DelEndData();
    EXPECT_THROW(Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, convert), CMy_Assert_Exception);
    // Values just inside the rule pass.
    Pairs edge(0.1, Vector(0, 0, 1));
    // 1e20 and 4.5e-308 pass while 1e21 and the smallest normal number, about 2.2e-308, are
    // refused, so the limits lie between these values. 0 is exempt from the lower one.
    Points big = MakePoints({{1e20, 0, 0}, {4.5e-308, 0, 0}});
    EXPECT_NO_THROW(Engine::SpaceCoord_Remap(edge.reference, edge.measured, big));
}

// A call that gets another controller than the one calibrated (here the
// calibrated one is held by someone else) calibrates the one in hand.
TEST(EngineGeometryRemap, AControllerWithoutTheCalibrationIsCalibratedFirst) {
    Pairs pairs(0.5, Vector(-4, 1, 2));
    const Points in = MakePoints({{3, 1, -2}});
    ExpectRemapped(pairs, in, 1e-4);
    // Taken after the first remap, so the calibration made there is not counted.
    const long long before = Engine::SpaceCoord_Remap_CalibrationCountForTest();
    {
        CPooledController held;  // the controller just returned, with the calibration
        ExpectRemapped(pairs, in, 1e-4);
        EXPECT_EQ(Engine::SpaceCoord_Remap_CalibrationCountForTest() - before, 1);
    }
    // The held controller comes back last, so the next call gets it; the
    // cache names the other one as holder, so it is calibrated again.
    ExpectRemapped(pairs, in, 1e-4);
    EXPECT_EQ(Engine::SpaceCoord_Remap_CalibrationCountForTest() - before, 2);
    ExpectRemapped(pairs, in, 1e-4);
    // The controller calibrated just before is the one handed out again and is now named as
    // holder, so the count stays where it was.
    EXPECT_EQ(Engine::SpaceCoord_Remap_CalibrationCountForTest() - before, 2);
}

// Two callers with different pairs at the same time, each on its own pooled
// controller: every result is that of its own pairs.
TEST(EngineGeometryRemap, ConcurrentCallersEachGetTheirOwnCalibration) {
    Pairs first(0.2, Vector(1, 0, 0)), second(-0.7, Vector(0, 5, -2));
    std::atomic<int> wrong{0};
    // Takes the pairs by value, so each thread works on its own lists and the counter is the one
    // variable they share.
    auto run = [&wrong](Pairs pairs, double seed) {
        for (int i = 0; i < 200; ++i) {
            const Point in(seed + i * 0.01, 2.0, -1.0);
            Points p;
            p.Add(in);
            Engine::SpaceCoord_Remap(pairs.reference, pairs.measured, p);
            // The two motions shift z by 0 and by -2, so a result made with the other thread's
            // pairs is off by at least 2 and is counted.
            if (Dist(p[0], pairs.Image(in)) > 1e-4) wrong.fetch_add(1);
        }
    };
    std::thread a(run, first, 1.0), b(run, second, -3.0);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(EngineGeometrySmooth, KeepsTheShapeWithinTheDeviation) {
    const int R = 40;
    CMyMatx m;
    m.CreateMatrix(R, 3);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    for (int i = 0; i < R; ++i) {
        m(i, 0) = i;
        m(i, 1) = 5 * std::sin(0.2 * i) + noise(gen);
        m(i, 2) = noise(gen);
    }
    // Smoothing rewrites m in place, so the original polyline has to be kept for the comparison.
    const CMyMatx before = m;
    const double e = 0.05;
    ASSERT_EQ(Engine::SmootiPoint(m, e), 1);
    ASSERT_EQ(m.GetRowCount(), R);
    ASSERT_EQ(m.GetColCount(), 3);
    for (int i = 0; i < R; ++i) {
        // The deviation bounds the distance of each smoothed point from the
        // polyline of the original points.
        const Point q(m(i, 0), m(i, 1), m(i, 2));
        double nearest = 1e300;
        // Searches the whole polyline, because the nearest segment need not be one that touches
        // point i.
        for (int j = 0; j + 1 < R; ++j) {
            const Point a(before(j, 0), before(j, 1), before(j, 2)), b(before(j + 1, 0), before(j + 1, 1), before(j + 1, 2));
            const Vector ab(b - a);
            double u = Vector(q - a).DotProduct(ab) / ab.GetSquaredLength();
            // u is the foot of the perpendicular as a fraction of the segment; clamping it to 0..1
            // measures to the end point where the foot falls outside. The division is sound
            // because column 0 grows by 1 per row, so no segment has length 0.
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            nearest = std::min(nearest, Dist(q, Point(a + ab * u)));
        }
        EXPECT_LE(nearest, e + 1e-9) << i;
        // Being near the polyline would still allow a point to slide along it. This bound ties
        // each point to its own original: with e = 0.05 it may move less than 0.1.
        EXPECT_LT(Dist(q, Point(before(i, 0), before(i, 1), before(i, 2))), 2 * e) << i;
    }
}

TEST(EngineGeometrySmooth, AnInvalidElementShowsTheCheckAndReports) {
    CMyMatx m;
    m.CreateMatrix(4, 2);
    for (int i = 0; i < 8; ++i) m.GetData()[i] = i;
    // Too small to be a normal double, and placed at row 2, column 1, which the text below must
    // name. The element (0, 0) is 0 and comes earlier, so the check lets zero pass.
    m(2, 1) = 1e-310;
    const CMyMatx before = m;
    bool thrown = false;
    // An invalid element has two effects, a box and an exception. The exception is caught inside
    // the lambda so that the box can still be collected.
    const auto boxes = CaptureBoxes([&] {
        try {
            Engine::SmootiPoint(m, 0.1);
        } catch (const CMy_Assert_Exception&) {
            thrown = true;
        }
    });
    EXPECT_TRUE(thrown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"ZR_VovoziVuzodoverExtend_Client_Internal::SmootiPoint->cMatx[2][1]"),
              std::u16string::npos);
    // The refusal leaves the matrix as it was, including the elements ahead of the invalid one.
    EXPECT_TRUE(m == before);
}

}  // namespace
