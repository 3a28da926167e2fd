#include "planning/outline/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/outline/geometry.h"
#include "planning/search/threadstate.h"

namespace {

MatView ViewOf(const CEmxReal& m) { return MatView{m.Data(), m.Rows(), m.Cols()}; }

struct State2 {
    double p[2], v[2], a[2];
};

// The quintic from s0 to s1 over line time L matching position, first and
// second derivative at both ends; coefficients highest power first.
void Hermite(const State2& s0, const State2& s1, double L, double* col) {
    col[0] += L;
    for (int d = 0; d < 2; ++d) {
        const double c0 = s0.p[d], c1 = s0.v[d], c2 = s0.a[d] / 2;
        const double e0 = s1.p[d] - (c0 + c1 * L + c2 * L * L), e1 = s1.v[d] - (c1 + 2 * c2 * L), e2 = s1.a[d] - 2 * c2;
        const double c3 = (10 * e0 - 4 * e1 * L + e2 * L * L / 2) / std::pow(L, 3);
        const double c4 = (-15 * e0 + 7 * e1 * L - e2 * L * L) / std::pow(L, 4);
        const double c5 = (6 * e0 - 3 * e1 * L + e2 * L * L / 2) / std::pow(L, 5);
        const double c[6] = {c5, c4, c3, c2, c1, c0};
        for (int k = 0; k < 6; ++k) col[1 + 6 * d + k] = c[k];
    }
}

// A counter-clockwise rectangle [0, 40] x [0, 20] with corners of radius 5,
// from the middle of its lower side, at unit speed: straight sides and quintic quarter circles (matched in
// position, direction and curvature at their ends).
CEmxReal RoundedRectangle() {
    const double r = 5, arc = r * M_PI / 2;
    std::vector<double> cols;
    double t = 0;
    auto add = [&](const State2& a, const State2& b, double L) {
        std::vector<double> col(13, 0.0);
        col[0] = t;
        Hermite(a, b, L, col.data());
        t = col[0];
        cols.insert(cols.end(), col.begin(), col.end());
    };
    auto line = [&](double x0, double y0, double x1, double y1) {
        const double L = std::hypot(x1 - x0, y1 - y0), ux = (x1 - x0) / L, uy = (y1 - y0) / L;
        add({{x0, y0}, {ux, uy}, {0, 0}}, {{x1, y1}, {ux, uy}, {0, 0}}, L);
    };
    auto corner = [&](double cx, double cy, double phi0) {
        auto at = [&](double phi) {
            return State2{{cx + r * std::cos(phi), cy + r * std::sin(phi)},
                          {-std::sin(phi), std::cos(phi)},
                          {-std::cos(phi) / r, -std::sin(phi) / r}};
        };
        add(at(phi0), at(phi0 + M_PI / 2), arc);
    };
    line(20, 0, 35, 0);
    corner(35, 5, -M_PI / 2);
    line(40, 5, 40, 15);
    corner(35, 15, 0);
    line(35, 20, 5, 20);
    corner(5, 15, M_PI / 2);
    line(0, 15, 0, 5);
    corner(5, 5, M_PI);
    line(5, 0, 20, 0);
    CEmxReal o;
    o.Assign(13, static_cast<int>(cols.size() / 13), cols.data());
    return o;
}

// A counter-clockwise circle of radius 10 about (20, 10) in four quintic quarters.
CEmxReal Circle() {
    const double r = 10, arc = r * M_PI / 2;
    std::vector<double> cols;
    double t = 0;
    auto at = [&](double phi) {
        return State2{{20 + r * std::cos(phi), 10 + r * std::sin(phi)},
                      {-std::sin(phi), std::cos(phi)},
                      {-std::cos(phi) / r, -std::sin(phi) / r}};
    };
    for (int q = 0; q < 4; ++q) {
        std::vector<double> col(13, 0.0);
        col[0] = t;
        Hermite(at(-M_PI / 2 + q * M_PI / 2), at(q * M_PI / 2), arc, col.data());
        t = col[0];
        cols.insert(cols.end(), col.begin(), col.end());
    }
    CEmxReal o;
    o.Assign(13, 4, cols.data());
    return o;
}

std::vector<double> At(const CEmxReal& o, double t) { return GetPositionFromLenPos(ViewOf(o), t); }

// Distance of p from the outline: dense samples, then a golden-section
// refinement around the closest one.
double DistanceTo(const CEmxReal& o, const double* p, double* where = nullptr) {
    const double T = GetAllOutLineLineTime(ViewOf(o)), h = 0.05;
    auto d = [&](double t) {
        const std::vector<double> q = At(o, t);
        return std::hypot(q[0] - p[0], q[1] - p[1]);
    };
    double best = 0, bd = d(0);
    for (double t = h; t <= T + h / 2; t += h) {
        const double v = d(std::min(t, T));
        if (v < bd) bd = v, best = std::min(t, T);
    }
    double a = std::max(0.0, best - h), b = std::min(T, best + h);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 80; ++i) {
        const double c = b - g * (b - a), e = a + g * (b - a);
        (d(c) < d(e) ? b : a) = (d(c) < d(e) ? e : c);
    }
    if (where) *where = (a + b) / 2;
    return d((a + b) / 2);
}

// Signed distance from the ideal rounded rectangle: > 0 outside.
double SignedToRectangle(double x, double y) {
    const double qx = std::fabs(x - 20) - 15, qy = std::fabs(y - 10) - 5;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - 5;
}

struct Expanded {
    CEmxReal out, times, traps;
};

Expanded Expand(const CEmxReal& o, double fBasis, const CEmxReal& org = CEmxReal(0, 0)) {
    PlanningThreadSetUp();
    PlanningStateFixture s;
    Expanded e;
    testing::internal::CaptureStderr();
    try {
        ExternOutLine2D(&s.sd, o, fBasis, org, e.out, e.times, e.traps);
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    testing::internal::GetCapturedStderr();
    return e;
}

}  // namespace

TEST(ExpandedOutlineLineTimes, MappingPastCutLoops) {
    CEmxReal times, traps;
    // No loops: unchanged, never in a trap.
    const double raw[4] = {0, 1.5, 7, 9};
    MapRawLineTimesPastLoops(raw, 4, CEmxReal(2, 0), 9, times, traps);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(times[k], raw[k]);
        EXPECT_EQ(traps[k], 0.0);
    }
    // One loop [2, 3] on a raw outline of line time 10.
    const struct {
        double raw, mapped, trap;
    } one[] = {{5, 4, 0}, {2.5, 2, 1}, {2, 2, 1}, {3, 2, 0}, {1, 1, 0}, {10, 9, 0}, {0, 0, 0}};
    for (const auto& c : one) {
        MapRawLineTimesPastLoops(&c.raw, 1, CEmxReal(2, 1, {2, 3}), 10, times, traps);
        EXPECT_EQ(times[0], c.mapped) << c.raw;
        EXPECT_EQ(traps[0], c.trap) << c.raw;
    }
    // Two loops [2, 3] and [5, 7]: later parts lose both.
    const double two[4] = {4, 6, 8, 3};
    MapRawLineTimesPastLoops(two, 4, CEmxReal(2, 2, {2, 3, 5, 7}), 10, times, traps);
    const double want[4] = {3, 4, 5, 2}, wantTrap[4] = {0, 1, 0, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(times[k], want[k]) << k;
        EXPECT_EQ(traps[k], wantTrap[k]) << k;
    }
    // Overlapping loops, a loop past the end, a line time below 0.
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { MapRawLineTimesPastLoops(two, 1, CEmxReal(2, 2, {2, 5, 4, 7}), 10, times, traps); }),
        "Assertion failed."));
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { MapRawLineTimesPastLoops(two, 1, CEmxReal(2, 1, {2, 11}), 10, times, traps); }),
        "Assertion failed."));
    const double below = -0.5;
    EXPECT_TRUE(RaisesReport([&] { MapRawLineTimesPastLoops(&below, 1, CEmxReal(2, 0), 10, times, traps); }));
}

// The offset's accuracy is that of the chain's outline inverse (0.001 in
// point and angle) where the curvature is continuous; where it jumps (the
// rectangle's sides meeting its corners) the interpolated directions of
// motion bend by up to about 0.015 rad over a few units of path.
TEST(ExpandedOutlineLoops, NestedLoopsGoAndOfEqualOnesTheFirstStays) {
    const struct {
        std::vector<double> in, out;
    } cases[] = {
        {{2, 3, 2, 3}, {2, 3}},                     // equal: cut once
        {{1, 5, 2, 3, 6, 7}, {1, 5, 6, 7}},         // inside another
        {{2, 3, 1, 5, 2, 3}, {1, 5}},               // equal ones inside another
        {{1, 5, 1, 4, 2, 5}, {1, 5}},               // ends included
        {{1, 3, 2, 4}, {1, 3, 2, 4}},               // overlapping, neither inside
        {{}, {}},
    };
    for (const auto& c : cases) {
        CEmxReal r;
        r.Assign(2, static_cast<int>(c.in.size() / 2), c.in.data());
        RemoveNestedCrossRanges(r);
        EXPECT_EQ(std::vector<double>(r.Data(), r.Data() + r.Numel()), c.out);
        EXPECT_EQ(r.Rows(), 2);
    }
}

TEST(ExpandedOutline, RoundedRectangleAndCircleOutsideInsideAndOnTheirPath) {
    const struct {
        CEmxReal o;
        bool rectangle;
        double tol;
    } shapes[] = {{RoundedRectangle(), true, 0.02}, {Circle(), false, 1e-3}};
    for (const auto& sh : shapes) {
        const double T0 = GetAllOutLineLineTime(ViewOf(sh.o));
        for (double f : {1.0, -1.0, 0.0}) {
            const Expanded e = Expand(sh.o, f);
            ASSERT_EQ(e.out.Rows(), 13) << f;
            EXPECT_EQ(e.times.Rows(), 1);
            EXPECT_EQ(e.times.Cols(), 0);
            EXPECT_EQ(e.traps.Cols(), 0);
            // Nothing is cut: a closed path meeting its own start is no loop.
            const double T = GetAllOutLineLineTime(ViewOf(e.out));
            EXPECT_NEAR(T, T0, 1e-9) << f;
            double worst = 0;
            for (int i = 0; i <= 400; ++i) {
                const std::vector<double> p = At(e.out, T * i / 400);
                worst = std::max(worst, std::fabs(DistanceTo(sh.o, p.data()) - std::fabs(f)));
                const double side = sh.rectangle ? SignedToRectangle(p[0], p[1]) : std::hypot(p[0] - 20, p[1] - 10) - 10;
                if (f != 0) {
                    EXPECT_GT(side * f, 0.5) << f << " at " << i;
                }
            }
            EXPECT_LT(worst, f == 0 ? 1e-3 : sh.tol) << f;
        }
    }
}

TEST(ExpandedOutline, InnerOffsetTighterThanTheCornersLosesItsLoops) {
    const CEmxReal o = RoundedRectangle();
    // Source line times: the middle of the first corner (its expanded point
    // lies in a cut loop) and the middle of the right side.
    const double arc = 5 * M_PI / 2, cornerMid = 15 + arc / 2, sideMid = 15 + arc + 5;
    const Expanded e = Expand(o, -6, CEmxReal(1, 2, {cornerMid, sideMid}));
    ASSERT_EQ(e.traps.Cols(), 2);
    EXPECT_EQ(e.traps[0], 1.0);
    EXPECT_EQ(e.traps[1], 0.0);
    const std::vector<double> side = At(e.out, e.times[1]), src = At(o, sideMid);
    EXPECT_NEAR(side[0], src[0] - 6, 0.02);
    EXPECT_NEAR(side[1], src[1], 0.02);
    // A point in a loop maps to the loop's junction, the crossing of the
    // inner lower side y = 6 and the inner right side x = 34.
    const std::vector<double> junction = At(e.out, e.times[0]);
    EXPECT_NEAR(junction[0], 34, 0.1);
    EXPECT_NEAR(junction[1], 6, 0.1);
    // No crossing is left and the path stays 6 inside the source.
    CEmxReal l1, l2;
    GetCrossPointLineTimeRangeOfOutLine(ViewOf(e.out), l1.Get(), l2.Get());
    EXPECT_EQ(l1.Cols(), 0);
    const double T = GetAllOutLineLineTime(ViewOf(e.out));
    EXPECT_LT(T, GetAllOutLineLineTime(ViewOf(o)) - 4);
    for (int i = 0; i <= 400; ++i) {
        const std::vector<double> p = At(e.out, T * i / 400);
        EXPECT_NEAR(DistanceTo(o, p.data()), 6, 0.1) << i;
        EXPECT_LT(SignedToRectangle(p[0], p[1]), -5.9) << i;
    }
    // The junctions: every break of the result is continuous.
    for (int k = 0; k + 1 < e.out.Cols(); ++k) {
        const double tk = e.out.At(0, k);
        const std::vector<double> a = At(e.out, tk - 1e-12), b = At(e.out, tk + 1e-12);
        EXPECT_LT(std::hypot(a[0] - b[0], a[1] - b[1]), 1e-8) << k;
    }
}

TEST(ExpandedOutline, SourceLineTimesMapToPointsAtTheOffset) {
    const CEmxReal o = RoundedRectangle();
    const double T = GetAllOutLineLineTime(ViewOf(o));
    CEmxReal org(1, 9);
    for (int k = 0; k < 9; ++k) org[k] = T * (k + 0.3) / 9;
    const Expanded e = Expand(o, 1, org);
    ASSERT_EQ(e.times.Cols(), 9);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(e.traps[k], 0.0);
        const std::vector<double> p = At(e.out, e.times[k]), q = At(o, org[k]);
        EXPECT_NEAR(std::hypot(p[0] - q[0], p[1] - q[1]), 1.0, 0.02) << k;
    }
    // Two rows are refused; a section of no line time fails in the interpolation.
    PlanningStateFixture s;
    CEmxReal out, times, traps;
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { ExternOutLine2D(&s.sd, o, 1, CEmxReal(2, 3), out, times, traps); }),
                           "Assertion failed."));
    CEmxReal z(13, o.Cols() + 1);
    for (int k = 0; k < o.Numel(); ++k) z[k] = o[k];
    for (int r = 0; r < 13; ++r) z.At(r, o.Cols()) = o.At(r, o.Cols() - 1);
    z.At(0, o.Cols()) = T;  // zero line time, no motion
    EXPECT_TRUE(RaisesReport([&] { ExternOutLine2D(&s.sd, z, 1, CEmxReal(0, 0), out, times, traps); }));
}
