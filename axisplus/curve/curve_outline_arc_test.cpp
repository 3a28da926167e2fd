// Arcs rewritten into free curves: section counts, the circle, the spiral
// and helix parts, three-point arcs and space arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;
using Rows = std::vector<std::vector<double>>;
constexpr double kPi = std::numbers::pi;

// Axes are numbered 0 upward from the width of the first row, so rows must not be empty and the
// pair's entries serve directly as column indexes. For a kArc3Pos command, center carries the
// arc's middle point; Cal_Outline_Arc_3Point2Center later replaces it with the real centre.
C_Cmd Arc(const Rows& rows, std::vector<double> center, std::vector<int> pair, int nRound, std::vector<double> vel,
          int attr = C_Cmd::kArcCenter) {
    C_Cmd c;
    c.nAttr = attr;
    for (size_t k = 0; k < rows[0].size(); ++k) c.giAxis.Add(static_cast<int>(k));
    for (auto& r : rows) c.gcCmd_Pos.Add(Doubles(r));
    c.gfArc_Center = Doubles(center);
    c.giArc_Axis = Ints(pair);
    c.nRound = nRound;
    c.gfCmd_Vel = Doubles(vel);
    c.gfSection_Vel = c.gfCmd_Vel;
    return c;
}

// Sections lie between neighbouring points, so a one-point command counts 0 until it is rewritten.
int Sections(const C_Cmd& c) { return c.gcCmd_Pos.GetSize() - 1; }

}  // namespace

// The expected counts are the sweep divided by 5 degrees, never below 20. A quarter gives 90 / 5 =
// 18 and is raised to 20, while a quarter plus one turn gives 18 + 72 = 90 and needs no raising.
// From (0, 1) to (1, 0) the end angle 0 lies below the start angle of 90 degrees, so a turn is
// added: 270 / 5 = 54.
TEST(CurveOutlineArc, SectionCounts) {
    struct Case {
        const char* what;
        Rows rows;
        int nRound;
        int n;
    };
    const Case cases[] = {
        {"quarter", {{1, 0}, {0, 1}}, 0, 20},
        {"half", {{1, 0}, {-1, 0}}, 0, 36},
        {"full circle from one point", {{1, 0}}, 1, 72},
        {"two turns from one point", {{1, 0}}, 2, 144},
        {"quarter plus one turn", {{1, 0}, {0, 1}}, 1, 90},
        {"three quarters (start angle above end angle)", {{0, 1}, {1, 0}}, 0, 54},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A one-point circle carries a single speed, a two-point arc a section speed and an end
        // speed.
        C_Cmd c = Arc(k.rows, {0, 0}, {0, 1}, k.nRound, k.rows.size() == 1 ? std::vector<double>{3}
                                                                           : std::vector<double>{3, 1});
        CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(c);
        EXPECT_EQ(c.nAttr, C_Cmd::kFreeCurve);
        ASSERT_EQ(Sections(c), k.n);
        // One speed per section, then the end speed.
        ASSERT_EQ(c.gfCmd_Vel.GetSize(), k.n + 1);
        for (int j = 0; j < k.n; ++j) EXPECT_EQ(c.gfCmd_Vel[j], 3.0);
        // With one point the only speed is repeated through to the end: 72 sections give 73
        // entries of 3. With two points the second speed stays last: 20 entries of 3, then 1.
        EXPECT_EQ(c.gfCmd_Vel[k.n], k.rows.size() == 1 ? 3.0 : 1.0);
        EXPECT_TRUE(c.gfSection_Vel == c.gfCmd_Vel);
        // Both end points are copied into the list rather than computed from an angle, so they
        // must match exactly, without a tolerance.
        EXPECT_TRUE(c.gcCmd_Pos[0] == Doubles(k.rows[0]));
        EXPECT_TRUE(c.gcCmd_Pos.GetEndData() == Doubles(k.rows.back()));
    }
}

// The turn count is the caller's: one whose sections a command cannot hold
// (or whose section count passes the int range) is refused before any point
// is built, and the command stays as it was. The largest count accepted is
// still rewritten completely.
TEST(CurveOutlineArc, TurnCountsBeyondWhatACommandHoldsAreRefused) {
    // Both counts overshoot the limit of 2147483646 sections: 30000000 turns make 72 * 30000000 =
    // 2160000000. The comparison is done in double, because converting such a value to int first
    // would be undefined.
    for (int nRound : {2147483647, 30000000}) {
        SCOPED_TRACE(nRound);
        C_Cmd c = Arc({{1, 0}}, {0, 0}, {0, 1}, nRound, {3});
        // Comparing the text shows that the section limit caused the refusal and not one of the
        // other assertions.
        EXPECT_EQ(ReportOf([&] { CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(c); }),
                  u"arc of more sections than a curve command can hold (nRound too large)");
        EXPECT_EQ(c.nAttr, C_Cmd::kArcCenter);
        EXPECT_EQ(Sections(c), 0);
    }
    C_Cmd c = Arc({{1, 0}, {0, 1}}, {0, 0}, {0, 1}, 5000, {3, 1});
    CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(c);
    // The quarter adds its plain 18 sections here, not 20: the minimum applies to the whole sweep,
    // which is far longer.
    ASSERT_EQ(Sections(c), 18 + 72 * 5000);
    ASSERT_EQ(c.gfCmd_Vel.GetSize(), Sections(c) + 1);
    EXPECT_EQ(c.gfCmd_Vel[0], 3);
    EXPECT_EQ(c.gfCmd_Vel[Sections(c) - 1], 3);
    EXPECT_EQ(c.gfCmd_Vel[Sections(c)], 1);
    // The squared distance from the origin halfway along shows that the radius still holds after
    // about 2500 turns of accumulated angle.
    EXPECT_NEAR(c.gcCmd_Pos[Sections(c) / 2][0] * c.gcCmd_Pos[Sections(c) / 2][0] +
                    c.gcCmd_Pos[Sections(c) / 2][1] * c.gcCmd_Pos[Sections(c) / 2][1],
                1.0, 1e-9);
}

// Radius and third axis both advance by the same share per section. Halfway, at j = 10, the radius
// is 11 and the third axis stands at 2.5.
TEST(CurveOutlineArc, SpiralAndHelixMoveLinearly) {
    // Radius 10 to 12 with a third axis from 0 to 5 over a quarter turn.
    C_Cmd c = Arc({{10, 0, 0}, {0, 12, 5}}, {0, 0}, {0, 1}, 0, {1, 1});
    CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(c);
    ASSERT_EQ(Sections(c), 20);
    for (int j = 0; j <= 20; ++j) {
        const CMyArray<double>& p = c.gcCmd_Pos[j];
        EXPECT_NEAR(std::hypot(p[0], p[1]), 10 + j * 2.0 / 20, 1e-12);
        EXPECT_NEAR(p[2], 0.25 * j, 1e-12);
    }
}

// Random arcs against the circle in closed form.
TEST(CurveOutlineArc, PointsLieOnTheirCircle) {
    // The fixed seed makes each run check the same arcs, so a failure can be repeated.
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int checked = 0;
    // Rejected draws go back to the loop head without counting, so 2000 arcs really are compared.
    while (checked < 2000) {
        const int dim = 2 + static_cast<int>(U(rng) * 3);  // 2 to 4 axes
        int a = static_cast<int>(U(rng) * dim), b = static_cast<int>(U(rng) * dim);
        if (a == b) continue;
        const double cx = -100 + 200 * U(rng), cy = -100 + 200 * U(rng);
        // The exponent is drawn evenly, which spreads the radii from 0.1 to 1000 equally over the
        // four decades. Start and end radius differ, so these arcs are spirals in general.
        const double rs = 0.1 * std::pow(1e4, U(rng)), re = 0.1 * std::pow(1e4, U(rng));
        const double ts = -kPi + 2 * kPi * U(rng), te = -kPi + 2 * kPi * U(rng);
        const int nRound = U(rng) < 0.2 ? 1 : 0;
        std::vector<double> P0(dim), Pe(dim);
        for (int k = 0; k < dim; ++k) {
            P0[k] = -50 + 100 * U(rng);
            Pe[k] = -50 + 100 * U(rng);
        }
        // The two plane columns replace their random values with points on the circles; the other
        // columns keep theirs and must move linearly.
        P0[a] = cx + rs * std::cos(ts);
        P0[b] = cy + rs * std::sin(ts);
        Pe[a] = cx + re * std::cos(te);
        Pe[b] = cy + re * std::sin(te);
        // The angles are taken again from the rounded coordinates, as the rewriting does, because
        // rounding near half a turn can flip the sign of an angle.
        const double s0 = std::atan2(P0[b] - cy, P0[a] - cx), s1 = std::atan2(Pe[b] - cy, Pe[a] - cx);
        // Adding 4 pi keeps the argument of fmod positive. From 3 to -3 radians the difference is
        // -6, which becomes 6.566 and then 0.283, the short way on across half a turn.
        double sweep = std::fmod(s1 - s0 + 4 * kPi, 2 * kPi) + 2 * kPi * nRound;
        const double steps = sweep / (kPi / 36);
        // The rewriting adds 1e-9 before it cuts to an integer, so a sweep this close to a whole
        // number of steps could be counted differently here.
        if (std::fabs(steps - std::round(steps)) < 1e-6) continue;  // no borderline counts
        const int n = std::max(20, static_cast<int>(steps));

        C_Cmd c = Arc({P0, Pe}, {cx, cy}, {a, b}, nRound, {2, 1});
        CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(c);
        ASSERT_EQ(Sections(c), n);
        ASSERT_TRUE(c.gcCmd_Pos[0] == Doubles(P0));
        ASSERT_TRUE(c.gcCmd_Pos[n] == Doubles(Pe));
        const double rStart = std::hypot(P0[a] - cx, P0[b] - cy), rEnd = std::hypot(Pe[a] - cx, Pe[b] - cy);
        const double dr = (rEnd - rStart) / n, dt = sweep / n;
        for (int j = 1; j <= n; ++j) {
            const CMyArray<double>& p = c.gcCmd_Pos[j];
            const CMyArray<double>& q = c.gcCmd_Pos[j - 1];
            const double r = rStart + j * dr;
            // Above radius 1 the tolerance grows with the radius, since rounding error does too.
            ASSERT_NEAR(std::hypot(p[a] - cx, p[b] - cy), r, 1e-12 * std::max(r, 1.0)) << j;
            // The turn from the previous point, the arc's own direction.
            const double ux = q[a] - cx, uy = q[b] - cy, vx = p[a] - cx, vy = p[b] - cy;
            // Cross and dot product give the signed turn. A section covers at most about 5.25
            // degrees (just under 21 steps cut to 20), so the angle cannot wrap, and a wrong
            // direction shows as a negative value.
            const double turn = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
            ASSERT_NEAR(turn, dt, 1e-9) << j;
            for (int k = 0; k < dim; ++k) {
                if (k == a || k == b) continue;
                ASSERT_NEAR(p[k], P0[k] + j * (Pe[k] - P0[k]) / n, 1e-9);
            }
        }
        ++checked;
    }
}

TEST(CurveOutlineArc, ThreePointsGiveTheCircumcentre) {
    zrtest::BoxCapture boxes;
    // Counter-clockwise keeps the pair; clockwise exchanges pair and centre.
    C_Cmd ccw = Arc({{2, 0}, {0, 0}}, {1, 1}, {0, 1}, 0, {1, 1}, C_Cmd::kArc3Pos);
    // About the centre (1, 0) the start, middle and end angles are 0, pi/2 and pi. They are
    // already in order, so nothing is exchanged.
    CCurve_Edit::Cal_Outline_Arc_3Point2Center(ccw);
    EXPECT_EQ(ccw.nAttr, C_Cmd::kArcCenter);
    EXPECT_EQ(Std(ccw.giArc_Axis), (std::vector<int>{0, 1}));
    EXPECT_NEAR(ccw.gfArc_Center[0], 1, 1e-12);
    EXPECT_NEAR(ccw.gfArc_Center[1], 0, 1e-12);
    // Here the start angle is pi, so middle and end are raised to 5 pi/2 and 2 pi. The middle lies
    // past the end, which triggers the exchange; the centre (1, 0) is then stored as (0, 1)
    // because its values follow the pair.
    C_Cmd cw = Arc({{0, 0}, {2, 0}}, {1, 1}, {0, 1}, 0, {1, 1}, C_Cmd::kArc3Pos);
    CCurve_Edit::Cal_Outline_Arc_3Point2Center(cw);
    EXPECT_EQ(Std(cw.giArc_Axis), (std::vector<int>{1, 0}));
    EXPECT_NEAR(cw.gfArc_Center[0], 0, 1e-12);
    EXPECT_NEAR(cw.gfArc_Center[1], 1, 1e-12);
    // The rewritten arc runs through the middle point's side.
    CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(cw);
    // In the exchanged plane the arc runs from -pi/2 to pi/2, so section 18 of 36 stands at angle
    // 0, where axis 1 reaches 1. The other way round it would be -1.
    EXPECT_NEAR(cw.gcCmd_Pos[Sections(cw) / 2][1], 1, 1e-12);

    // Random triples against the circumcentre in closed form.
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> U(-10.0, 10.0);
    for (int i = 0; i < 200; ++i) {
        const double ax = U(rng), ay = U(rng), bx = U(rng), by = U(rng), mx = U(rng), my = U(rng);
        const double d = 2 * (ax * (my - by) + mx * (by - ay) + bx * (ay - my));
        // d goes to zero as the three points approach a line. The centre then moves far away and
        // no fixed tolerance would fit.
        if (std::fabs(d) < 1) continue;
        const double a2 = ax * ax + ay * ay, m2 = mx * mx + my * my, b2 = bx * bx + by * by;
        const double ux = (a2 * (my - by) + m2 * (by - ay) + b2 * (ay - my)) / d;
        const double uy = (a2 * (bx - mx) + m2 * (ax - bx) + b2 * (mx - ax)) / d;
        // The third column lies outside the pair and must not influence the centre.
        C_Cmd c = Arc({{ax, ay, 0}, {bx, by, 1}}, {mx, my}, {0, 1}, 0, {1, 1}, C_Cmd::kArc3Pos);
        CCurve_Edit::Cal_Outline_Arc_3Point2Center(c);
        const bool swapped = c.giArc_Axis[0] == 1;
        // The centre's values are stored in pair order, so an exchange has to be undone before
        // comparing with x and y.
        const double cx = swapped ? c.gfArc_Center[1] : c.gfArc_Center[0];
        const double cy = swapped ? c.gfArc_Center[0] : c.gfArc_Center[1];
        EXPECT_NEAR(cx, ux, 1e-12 * std::max(1.0, std::fabs(ux)));
        EXPECT_NEAR(cy, uy, 1e-12 * std::max(1.0, std::fabs(uy)));
        // Counter-clockwise through M (positive orientation of A, M, B) keeps the pair.
        const double orient = (mx - ax) * (by - ay) - (my - ay) * (bx - ax);
        EXPECT_EQ(swapped, orient < 0) << i;
    }
    // Checked before the collinear case below, which does show a box.
    EXPECT_TRUE(boxes.Texts().empty());

    // The three points lie on one line, so the two perpendiculars, (-1, 1) and (1, -1), are
    // parallel and have no crossing. The message is shown first, then the assertion throws.
    C_Cmd line = Arc({{0, 0}, {2, 2}}, {1, 1}, {0, 1}, 0, {1, 1}, C_Cmd::kArc3Pos);
    EXPECT_THROW(CCurve_Edit::Cal_Outline_Arc_3Point2Center(line), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"三点共线不能构成圆弧 ."}));
}

TEST(CurveOutlineArc, FullThreePointCircleClosesOnItsStart) {
    // The closing third point repeats the start. It is dropped, and with nRound at 1 the second
    // position becomes a copy of the start, so the next step sees equal angles plus one turn: 72
    // sections.
    C_Cmd c = Arc({{2, 0}, {0, 0}, {2, 0}}, {1, 1}, {0, 1}, 1, {1, 1}, C_Cmd::kArc3Pos);
    CCurve_Edit::Cal_Outline_Arc_3Point2Center(c);
    ASSERT_EQ(c.gcCmd_Pos.GetSize(), 2);
    EXPECT_TRUE(c.gcCmd_Pos[1] == c.gcCmd_Pos[0]);
    CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(c);
    EXPECT_EQ(Sections(c), 72);
    EXPECT_TRUE(c.gcCmd_Pos.GetEndData() == c.gcCmd_Pos[0]);
    for (int j = 0; j < c.gcCmd_Pos.GetSize(); ++j)
        EXPECT_NEAR(std::hypot(c.gcCmd_Pos[j][0] - 1, c.gcCmd_Pos[j][1]), 1, 1e-12);

    // A third point that is not the start is refused.
    C_Cmd open = Arc({{2, 0}, {0, 0}, {1, 0}}, {1, 1}, {0, 1}, 1, {1, 1}, C_Cmd::kArc3Pos);
    // The closing point (1, 0) differs from the start (2, 0), which breaks the precondition for a
    // three-position command.
    EXPECT_THROW(CCurve_Edit::Cal_Outline_Arc_3Point2Center(open), CMy_Assert_Exception);
}

// Three points make two sections of ten steps, (3 - 1) * 10 + 1 = 21 points. A space arc needs one
// speed per given point and uses neither pair nor centre.
TEST(CurveOutlineArc, SpaceArcTenPointsPerSection) {
    zrtest::BoxCapture boxes;
    C_Cmd c = Arc({{1, 0, 0}, {0, 1, 0.5}, {-1, 0, 1}}, {}, {}, 0, {4, 3, 2}, C_Cmd::kSpaceArc);
    CCurve_Edit::Cal_Outline_SpaceArc_3Point2FreeCurve(c);
    EXPECT_EQ(c.nAttr, C_Cmd::kFreeCurve);
    ASSERT_EQ(c.gcCmd_Pos.GetSize(), 21);
    // Point i takes the speed at i / 10, so the shared point 10 already runs at the second speed
    // and only the last point gets the end speed.
    std::vector<double> vel(10, 4.0);
    vel.insert(vel.end(), 10, 3.0);
    vel.push_back(2.0);
    EXPECT_EQ(Std(c.gfSection_Vel), vel);
    EXPECT_EQ(Std(c.gfCmd_Vel), vel);
    EXPECT_EQ(Std(c.gcCmd_Pos[0]), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(Std(c.gcCmd_Pos[20]), (std::vector<double>{-1, 0, 1}));
    EXPECT_TRUE(boxes.Texts().empty());

    C_Cmd line = Arc({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {}, {}, 0, {1, 1, 1}, C_Cmd::kSpaceArc);
    EXPECT_THROW(CCurve_Edit::Cal_Outline_SpaceArc_3Point2FreeCurve(line), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    // Two columns instead of three fail the size check before any point reaches the space
    // interpolation.
    C_Cmd flat = Arc({{0, 0}, {1, 1}, {2, 0}}, {}, {}, 0, {1, 1, 1}, C_Cmd::kSpaceArc);
    EXPECT_THROW(CCurve_Edit::Cal_Outline_SpaceArc_3Point2FreeCurve(flat), CMy_Assert_Exception);
}
