/*
 * Checks the step from split groups to millimetre curves, with groups built by hand, so that each
 * expected curve can be worked out on paper. Most tests put their groups into a CPltCmdArray, run
 * PltGroupsToCurves and compare pen numbers and points with a table or with the circle's own
 * formula. The others look at the scale, at the reason given for a malformed group, and at extreme
 * sweeps. The last one starts a step earlier, from raw records in a memory file, and so covers the
 * splitter and the walk together.
 */
#include "drawconv/plt/pltcurvewalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

using t2DCurve = IC_My2DFileTranslate::t2DCurve;

// Builds one group on the heap and keeps no pointer to it; the tests add it to a CPltCmdArray. The
// values in params go to param[0], param[1] and so on without a bound check, so there must be no
// more of them than the group has room for.
SPLITED_PLT_CMD* G(int type, std::initializer_list<double> params, std::initializer_list<VECTOR> points) {
    auto* g = new SPLITED_PLT_CMD;
    g->type = type;
    int i = 0;
    for (double p : params) g->param[i++] = p;
    for (const VECTOR& v : points) g->points.Add(v);
    return g;
}

struct Curve {
    int craft;
    std::vector<VECTOR> points;  // in millimetres
};

// The two size checks are ASSERTs because the indexing after them relies on equal lengths. An
// ASSERT leaves only this helper, not the test that called it, so the caller goes on with its next
// case.
void ExpectCurves(const CMyArray<t2DCurve>& got, const std::vector<Curve>& want) {
    ASSERT_EQ(got.GetSize(), static_cast<int>(want.size()));
    for (int i = 0; i < got.GetSize(); ++i) {
        SCOPED_TRACE("curve " + std::to_string(i));
        EXPECT_EQ(got[i].iCraft, want[i].craft);
        ASSERT_EQ(got[i].cPoints.GetSize(), static_cast<int>(want[i].points.size()));
        for (int k = 0; k < got[i].cPoints.GetSize(); ++k) {
            EXPECT_NEAR(got[i].cPoints[k].m_Val[0], want[i].points[k].x, 1e-9) << k;
            EXPECT_NEAR(got[i].cPoints[k].m_Val[1], want[i].points[k].y, 1e-9) << k;
        }
    }
}

// Option 0, the default, gives 0.025 mm per unit. Curves left over from an earlier call need no
// clearing here, since PltGroupsToCurves empties the array first.
int Walk(std::initializer_list<SPLITED_PLT_CMD*> groups, CMyArray<t2DCurve>& curves, int option = 0,
         std::string* why = nullptr) {
    CPltCmdArray a;
    for (SPLITED_PLT_CMD* g : groups) a.Add(g);
    return PltGroupsToCurves(a, option, curves, why);
}

TEST(PltCurveWalkTest, ElementTable) {
    // The scale of option 0: a coordinate of 40 becomes 1 mm and 80 becomes 2 mm.
    const double k = 0.025;
    struct Case {
        const char* name;
        std::vector<SPLITED_PLT_CMD*> groups;
        std::vector<Curve> want;
    };
    // A moved current point shows only through the dot that a polyline starting elsewhere would
    // bring. In the last case the pen goes down at (0, 0) and the polyline starts at (40, 0); that
    // no dot comes out proves that the empty arcs moved the point to (40, 0).
    std::vector<Case> cases = {
        {"pen down then up: a dot with the pen-down craft",
         {G(8, {3}, {{40, 80}}), G(9, {3}, {{40, 80}})},
         {{3, {{40 * k, 80 * k}}}}},
        {"two pen-downs in a row: only the later may become a dot",
         {G(8, {1}, {{10, 10}}), G(8, {2}, {{20, 20}}), G(9, {2}, {{20, 20}})},
         {{2, {{20 * k, 20 * k}}}}},
        {"a drawing ending with a pen-down ends with its dot",
         {G(8, {1}, {{10, 10}}), G(9, {1}, {{10, 10}}), G(8, {4}, {{8, 4}})},
         {{1, {{10 * k, 10 * k}}}, {4, {{8 * k, 4 * k}}}}},
        {"polyline from the pen-down point: one curve",
         {G(8, {1}, {{0, 0}}), G(10, {1}, {{0, 0}, {40, 0}}), G(9, {1}, {{40, 0}})},
         {{1, {{0, 0}, {40 * k, 0}}}}},
        {"polyline starting elsewhere: the pen-down dot first",
         {G(8, {1}, {{4, 4}}), G(10, {2}, {{40, 0}, {80, 0}}), G(10, {2}, {{80, 0}, {80, 40}})},
         {{1, {{4 * k, 4 * k}}}, {2, {{40 * k, 0}, {80 * k, 0}}}, {2, {{80 * k, 0}, {80 * k, 40 * k}}}}},
        {"a polyline before any pen-down away from the origin: dot of craft not set",
         {G(10, {1}, {{4, 0}, {8, 0}})},
         {{-1, {{0, 0}}}, {1, {{4 * k, 0}, {8 * k, 0}}}}},
        {"other kinds are skipped and keep the last kind",
         {G(8, {1}, {{4, 4}}), G(6, {2, 1}, {{4, 4}}), G(7, {1, 2}, {{4, 4}}), G(26, {1, 5, 1}, {{4, 4}}),
          G(9, {1}, {{4, 4}})},
         {{1, {{4 * k, 4 * k}}}}},
        {"zero-sweep arc and arc starting on its centre draw nothing and move the point",
         {G(8, {1}, {{0, 0}}), G(25, {1, 0, 0, 0, 1}, {{40, 0}}), G(25, {1, 40, 0, 90, 1}, {{40, 0}}),
          G(10, {1}, {{40, 0}, {80, 0}})},
         {{1, {{40 * k, 0}, {80 * k, 0}}}}},
    };
    // Also into an array that still holds the curves of the cases before
    // (and of a long arc): nothing of them may show through.
    CMyArray<t2DCurve> reused;
    // Leaves three curves of 101, 1 and 3 points behind: the arc ends near (0.6, 7), not at (1,
    // 1), so a dot precedes the polyline. Stale curves or points would then break the size checks
    // of the cases below.
    ASSERT_EQ(Walk({G(8, {5}, {{0, 0}}), G(25, {5, 40, 0, 350, 0}, {{0, 0}}), G(10, {5}, {{1, 1}, {2, 2}, {3, 3}})},
                   reused),
              1);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPltCmdArray a;
        for (SPLITED_PLT_CMD* g : c.groups) a.Add(g);
        CMyArray<t2DCurve> curves;
        ASSERT_EQ(PltGroupsToCurves(a, 0, curves, nullptr), 1);
        ExpectCurves(curves, c.want);
        ASSERT_EQ(PltGroupsToCurves(a, 0, reused, nullptr), 1);
        ExpectCurves(reused, c.want);
    }
}

TEST(PltCurveWalkTest, ArcsTurnBothWaysIn101Points) {
    for (double sweep : {90.0, -90.0}) {
        SCOPED_TRACE(sweep);
        CMyArray<t2DCurve> curves;
        // Centre (40, 40), start (80, 40): counter-clockwise ends at (40, 80).
        ASSERT_EQ(Walk({G(8, {2}, {{80, 40}}), G(25, {2, 40, 40, sweep, 1}, {{80, 40}}), G(10, {2}, {{40, 80}, {0, 80}})},
                       curves, 1),
                  1);
        // The number of curves depends on the sweep. With -90 the arc ends at (40, 0), away from
        // the polyline's start at (40, 80), and a dot comes between the two. So the arc is read
        // from the front and the polyline from the end.
        ASSERT_GE(curves.GetSize(), 1);
        const t2DCurve& arc = curves[0];
        EXPECT_EQ(arc.iCraft, 2);
        ASSERT_EQ(arc.cPoints.GetSize(), 101);
        const double s = 1.0 / 275;
        EXPECT_NEAR(arc.cPoints[0].m_Val[0], 80 * s, 1e-12);
        EXPECT_NEAR(arc.cPoints[0].m_Val[1], 40 * s, 1e-12);
        EXPECT_NEAR(arc.cPoints[100].m_Val[0], 40 * s, 1e-9);
        EXPECT_NEAR(arc.cPoints[100].m_Val[1], (sweep > 0 ? 80 : 0) * s, 1e-9);
        // Every sample lies on the circle, and the middle one at 45 degrees.
        for (int i = 0; i < 101; ++i)
            EXPECT_NEAR(std::hypot(arc.cPoints[i].m_Val[0] - 40 * s, arc.cPoints[i].m_Val[1] - 40 * s), 40 * s, 1e-9);
        // Height of the middle sample in plotter units: 40 + 40 * 0.7071 = 68.28 for the sweep of
        // 90, and its mirror image about the centre, 80 - 68.28 = 11.72, for -90.
        const double m = 40 + 40 * std::sqrt(0.5);
        EXPECT_NEAR(arc.cPoints[50].m_Val[1], (sweep > 0 ? m : 80 - m) * s, 1e-9);
        // The polyline that follows comes last, with its own points.
        EXPECT_EQ(curves.GetEndData().cPoints.GetSize(), 2);
    }
}

// An arc from any side of its centre turns by its sweep, positive
// counter-clockwise, in 101 samples from its start to its end.
TEST(PltCurveWalkTest, ArcsFromEverySideOfTheirCentreEndWhereTheSweepTakesThem) {
    const double kPi = 3.141592653589793;
    for (const double startDeg : {0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0}) {
        for (const double sweep : {90.0, -90.0, 30.0, -45.0, 180.0, 270.0, -360.0, 7.5}) {
            SCOPED_TRACE("start " + std::to_string(startDeg) + " sweep " + std::to_string(sweep));
            // Angles here run counter-clockwise from +x, unlike the walk's own, which start at +y:
            // 0 gives the start (80, 40) and 90 gives (40, 80). The sign of the sweep means the
            // same in both.
            const double a0 = startDeg / 180 * kPi;
            const VECTOR start(40 + 40 * std::cos(a0), 40 + 40 * std::sin(a0));
            CMyArray<t2DCurve> curves;
            ASSERT_EQ(Walk({G(8, {3}, {start}), G(25, {3, 40, 40, sweep, 1}, {start})}, curves), 1);
            ASSERT_EQ(curves.GetSize(), 1);
            const CMyArray<CMyPoint<2>>& p = curves[0].cPoints;
            ASSERT_EQ(p.GetSize(), 101);
            // The samples must be evenly spaced in angle, not just right at both ends. With start
            // 90 and sweep -45, sample 50 has to lie at 90 - 22.5 = 67.5 degrees.
            for (int k = 0; k <= 100; k += 25) {
                const double a = a0 + sweep / 180 * kPi * k / 100;
                EXPECT_NEAR(p[k].m_Val[0], (40 + 40 * std::cos(a)) * 0.025, 1e-9) << k;
                EXPECT_NEAR(p[k].m_Val[1], (40 + 40 * std::sin(a)) * 0.025, 1e-9) << k;
            }
        }
    }
}

// Each polyline starts at its pen-down point, so no dot comes first and curves[0] is the polyline.
// 4000 * 0.025 gives 100 mm, 275 / 275 gives 1 mm, and an option without a scale of its own, such
// as 7, falls back to 0.025.
TEST(PltCurveWalkTest, ScaleOfTheOptions) {
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(Walk({G(8, {1}, {{0, 0}}), G(10, {1}, {{0, 0}, {4000, 275}})}, curves, 0), 1);
    EXPECT_DOUBLE_EQ(curves[0].cPoints[1].m_Val[0], 100.0);
    ASSERT_EQ(Walk({G(8, {1}, {{0, 0}}), G(10, {1}, {{0, 0}, {4000, 275}})}, curves, 1), 1);
    EXPECT_NEAR(curves[0].cPoints[1].m_Val[1], 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(PltCurveScale(7), 0.025);
}

TEST(PltCurveWalkTest, MalformedElementsFailWithAReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<SPLITED_PLT_CMD*> groups;
        const char* why;
    };
    // The element number counts from 0 and includes groups that draw nothing: the lone kind 9 is
    // element 0, so the pen-down after it is reported as element 1.
    std::vector<Case> cases = {
        {"pen-down of two points", {G(8, {1}, {{0, 0}, {1, 1}})}, "malformed pen-down element at element 0"},
        {"pen-down of no point", {G(9, {1}, {{0, 0}}), G(8, {1}, {})}, "malformed pen-down element at element 1"},
        {"arc of two points", {G(25, {1, 0, 0, 90, 1}, {{0, 0}, {1, 1}})}, "malformed arc element"},
        {"polyline of no point", {G(10, {1}, {})}, "malformed polyline element"},
        {"craft not a number", {G(10, {nan}, {{1, 1}})}, "malformed polyline element"},
        {"craft beyond int", {G(8, {1e12}, {{1, 1}})}, "malformed pen-down element"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPltCmdArray a;
        for (SPLITED_PLT_CMD* g : c.groups) a.Add(g);
        CMyArray<t2DCurve> curves;
        std::string why;
        EXPECT_EQ(PltGroupsToCurves(a, 0, curves, &why), 0);
        // A substring search, because some cases give only the start of the message and leave out
        // the element number.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Odd sweeps are not malformed: the walk still returns 1. How many curves come out is left open;
// only the points of each are limited, so a sample count derived from such a sweep cannot run
// away.
TEST(PltCurveWalkTest, HostileArcSweepsEndBounded) {
    for (double sweep : {1e-320, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(sweep);
        CMyArray<t2DCurve> curves;
        EXPECT_EQ(Walk({G(8, {1}, {{10, 0}}), G(25, {1, 0, 0, sweep, 1}, {{10, 0}})}, curves), 1);
        for (int i = 0; i < curves.GetSize(); ++i) EXPECT_LE(curves[i].cPoints.GetSize(), 1000);
    }
}

TEST(PltCurveWalkTest, SplitRecordsEndToEndInMemory) {
    // The square of the drop-folder example, as the splitter gives it.
    std::vector<PLT_CMD> recs;
    // The values are stored as floats, and a record without coordinates gets zeros.
    auto rec = [&](float t, float x = 0, float y = 0) {
        PLT_CMD r;
        r.fType = t;
        r.fParam[0] = x;
        r.fParam[1] = y;
        recs.push_back(r);
    };
    rec(1);
    rec(6, 1);
    rec(9);
    rec(10, 0, 0);
    rec(8);
    // The first entry is spelled out as a pair so that the type of the whole list can be deduced
    // from it.
    for (auto [x, y] : {std::pair{4000, 0}, {4000, 4000}, {0, 4000}, {0, 0}}) rec(10, x, y);
    rec(9);
    CMyMemFile in;
    // The splitter reads the records as raw bytes in their memory layout. Writing leaves the
    // position at the end, hence the seek back before the split.
    for (const PLT_CMD& r : recs) in.Write(&r, sizeof r);
    in.SeekToBegin();
    CSplitePltCmd2Group splitter;
    CPltCmdArray groups;
    ASSERT_EQ(splitter.Split(&in, &groups, 3.1415926), 1);
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(PltGroupsToCurves(groups, 0, curves, nullptr), 1);
    // The four separate moves come back as one curve of five points: the polyline begins at the
    // pen-down point, so no dot is added. 4000 units are 100 mm.
    ExpectCurves(curves, {{1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}}});
}

}  // namespace
