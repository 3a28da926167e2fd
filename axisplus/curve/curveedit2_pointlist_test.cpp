// Point-list conversions: arcs by centre, arcs through three points, space
// arcs and the removal of repeated points.
#include <cmath>

#include "axisplus/curve/curveedit2_testhelper.h"

using namespace curveedit2_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

class CurveEdit2PointList : public CurveFixture {};

// Builds a kind 2 command whose plane is columns 0 and 1, with column 2 as a height. The speed
// list has two entries whatever pos holds, so a test can break the row count alone. The default
// speeds differ so that the run of 7 and the closing 3 can be told apart after a conversion.
Cmd Arc(CMyMatx pos, double c0, double c1, int turns = 0, double va = 7, double ve = 3) {
    Cmd c = MakeCmd(2, I({0, 1, 2}), pos, D({va, ve}));
    c.m_cCmd.m_gfCenter = D({c0, c1});
    c.m_cCmd.m_giArcAxis = I({0, 1});
    c.m_cCmd.m_nTurns = turns;
    return c;
}

// The rows the arc-by-centre conversion must give, computed here from the
// arc's definition for plane columns 0 and 1 and a linear column 2.
CMyMatx ExpectedArc(const double* S, const double* E, double c0, double c1, int turns, int* pSegments) {
    const double a0 = std::atan2(S[1] - c1, S[0] - c0);
    double a1 = std::atan2(E[1] - c1, E[0] - c0);
    // The comparison is strict, so equal start and end angles leave a sweep of zero and a full
    // circle comes only from the turn count: zero sweep plus one turn is 360 degrees, or 72
    // segments.
    if (a1 < a0) a1 += 2 * kPi;
    a1 += 2 * kPi * turns;
    // Sweeps such as 150 or 210 degrees put this quotient at a whole number, where rounding
    // decides what the cast keeps. It therefore divides by kPi / 36 exactly as the conversion
    // does; another form of the step could lose a segment. A quarter gives 18 and is raised to 20,
    // making steps of 4.5 degrees.
    int n = static_cast<int>((a1 - a0) / (kPi / 36));
    if (n <= 20) n = 20;
    *pSegments = n;
    const double r0 = std::hypot(S[0] - c0, S[1] - c1), r1 = std::hypot(E[0] - c0, E[1] - c1);
    CMyMatx m;
    m.CreateMatrix(n + 1, 3);
    for (int j = 0; j <= n; ++j) {
        // The radius moves linearly from the start's distance to the end's, so unequal distances
        // give a spiral instead of a jump at the last row.
        const double a = a0 + (a1 - a0) / n * j, r = r0 + (r1 - r0) / n * j;
        m(j, 0) = c0 + r * std::cos(a);
        m(j, 1) = c1 + r * std::sin(a);
        m(j, 2) = S[2] + (E[2] - S[2]) / n * j;
    }
    // The end rows are overwritten with the inputs because sine and cosine would return them only
    // approximately, and the caller compares the last row without a tolerance.
    for (int k = 0; k < 3; ++k) {
        m(0, k) = S[k];
        m(n, k) = E[k];
    }
    return m;
}

// The size assertions come first to keep the indexing in range. A failed ASSERT_EQ returns from
// this helper only; the calling test goes on.
void ExpectRowsNear(const CMyMatx& got, const CMyMatx& want, double tol) {
    ASSERT_EQ(got.GetRowCount(), want.GetRowCount());
    ASSERT_EQ(got.GetColCount(), want.GetColCount());
    for (int r = 0; r < got.GetRowCount(); ++r)
        for (int k = 0; k < got.GetColCount(); ++k) EXPECT_NEAR(got(r, k), want(r, k), tol) << r << "," << k;
}

}  // namespace

TEST_F(CurveEdit2PointList, ArcByCentreFollowsItsDefinition) {
    const double deg = kPi / 180;
    struct Case {
        const char* what;
        double s[3], e[3], c0, c1;
        int turns;
        int segments;
    } cases[] = {
        {"150 degrees", {10, 0, 0}, {10 * std::cos(150 * deg), 10 * std::sin(150 * deg), 0}, 0, 0, 0, 30},
        {"210 degrees", {10, 0, 0}, {10 * std::cos(210 * deg), 10 * std::sin(210 * deg), 0}, 0, 0, 0, 42},
        {"quarter: the minimum", {10, 0, 0}, {0, 10, 0}, 0, 0, 0, 20},
        {"same angle: the minimum", {10, 0, 0}, {20, 0, 4}, 0, 0, 0, 20},
        {"one full turn", {1, 2, 0}, {1, 2, 0}, 0, 2, 1, 72},
        {"quarter spiral with a height", {10, 0, 0}, {0, 20, 5}, 0, 0, 0, 20},
    };
    for (const Case& c : cases) {
        Cmd cmd = Arc(M({{c.s[0], c.s[1], c.s[2]}, {c.e[0], c.e[1], c.e[2]}}), c.c0, c.c1, c.turns);
        ASSERT_EQ(CCurveEdit_2::Cal_Arc_Center2FreeCurve(cmd), 1) << c.what;
        int n = 0;
        const CMyMatx want = ExpectedArc(c.s, c.e, c.c0, c.c1, c.turns, &n);
        // The table's segment counts are worked out by hand from the sweep, which also checks
        // ExpectedArc itself: 210 / 5 = 42.
        EXPECT_EQ(n, c.segments) << c.what;
        ExpectRowsNear(cmd.m_cCmd.m_mPos, want, 1e-12);
        EXPECT_EQ(Row(cmd.m_cCmd.m_mPos, n), Row(want, n)) << c.what << ": the end row is exact";
        EXPECT_EQ(cmd.m_cCmd.m_nAttr, 1);
        std::vector<double> speeds(n, 7.0);
        speeds.push_back(3.0);
        EXPECT_EQ(Std(cmd.m_cCmd.m_gfSpeed), speeds) << c.what;
    }
    // The quarter sweep has 20 segments, so row 10 is halfway: 45 degrees, radius 15 between 10
    // and 20, height 2.5. Both plane coordinates are 15 * cos(45 degrees) = 10.6066.
    Cmd spiral = Arc(M({{10, 0, 0}, {0, 20, 5}}), 0, 0);
    CCurveEdit_2::Cal_Arc_Center2FreeCurve(spiral);
    EXPECT_NEAR(spiral.m_cCmd.m_mPos(10, 0), 10.606601717798213, 1e-12);
    EXPECT_NEAR(spiral.m_cCmd.m_mPos(10, 1), 10.606601717798211, 1e-12);
    EXPECT_NEAR(spiral.m_cCmd.m_mPos(10, 2), 2.5, 1e-12);

    // Preconditions: kind, two rows, two speeds, a plane of two columns.
    Cmd wrongKind = Arc(M({{10, 0, 0}, {0, 10, 0}}), 0, 0);
    // Each of these commands is spoiled in one respect and otherwise valid, so the exception can
    // come only from the assertion meant for it.
    wrongKind.m_cCmd.m_nAttr = 3;
    Cmd threeRows = Arc(M({{10, 0, 0}, {0, 10, 0}, {1, 1, 1}}), 0, 0);
    Cmd samePlaneCol = Arc(M({{10, 0, 0}, {0, 10, 0}}), 0, 0);
    samePlaneCol.m_cCmd.m_giArcAxis = I({1, 1});
    Cmd oneSpeed = Arc(M({{10, 0, 0}, {0, 10, 0}}), 0, 0);
    oneSpeed.m_cCmd.m_gfSpeed = D({1});
    for (Cmd* bad : {&wrongKind, &threeRows, &samePlaneCol, &oneSpeed})
        EXPECT_THROW(CCurveEdit_2::Cal_Arc_Center2FreeCurve(*bad), CMy_Assert_Exception);
}

// The turn count is the caller's: one whose segments a command cannot hold
// (or whose segment count passes the int range) is refused with its message
// and 0 before any point is built; the largest counts still convert whole.
TEST_F(CurveEdit2PointList, ArcTurnCountsBeyondWhatACommandHoldsAreRefused) {
    // 30000000 turns make 2160000000 segments, just past the int maximum of 2147483647. The
    // conversion compares the count as a double before casting it, so neither value overflows.
    for (int turns : {2147483647, 30000000}) {
        Cmd cmd = Arc(M({{10, 0, 0}, {10, 0, 0}}), 0, 0, turns);
        EXPECT_EQ(CCurveEdit_2::Cal_Arc_Center2FreeCurve(cmd), 0) << turns;
        // Expecting one message in each pass, and none at the end of the test, relies on Boxes()
        // handing over only what was shown since its last call.
        const std::vector<std::u16string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << turns;
        EXPECT_NE(boxes[0].find(u"过大"), std::u16string::npos) << turns;
        // A refusal must leave kind, points and speeds as they were, which holds because the count
        // is checked before the first write to the command.
        EXPECT_EQ(cmd.m_cCmd.m_nAttr, 2) << turns;
        EXPECT_EQ(cmd.m_cCmd.m_mPos.GetRowCount(), 2) << turns;
        EXPECT_EQ(Std(cmd.m_cCmd.m_gfSpeed), (std::vector<double>{7, 3})) << turns;
    }
    Cmd cmd = Arc(M({{10, 0, 0}, {10, 0, 4}}), 0, 0, 5000);
    ASSERT_EQ(CCurveEdit_2::Cal_Arc_Center2FreeCurve(cmd), 1);
    const int n = 72 * 5000;
    ASSERT_EQ(cmd.m_cCmd.m_mPos.GetRowCount(), n + 1);
    std::vector<double> speeds(n, 7.0);
    speeds.push_back(3.0);
    EXPECT_EQ(Std(cmd.m_cCmd.m_gfSpeed), speeds);
    // Half of 360000 segments is row 180000, where the height has gone from 0 halfway to 4.
    EXPECT_NEAR(cmd.m_cCmd.m_mPos(n / 2, 2), 2.0, 1e-9);
    EXPECT_TRUE(Boxes().empty());
}

// A half circle sweeps 180 degrees: 36 segments, 37 rows. Two turns give 144 segments and 145
// rows, and their middle row, 72, is one whole turn on, back at the start point.
TEST_F(CurveEdit2PointList, ArcThroughThreePointsTurnsTheWayOfItsMiddlePoint) {
    struct Case {
        const char* what;
        double mid0, mid1;  // middle point in the plane
        int turns;
        int rows;
        double midRow0, midRow1;  // the plane point at the middle row
    } cases[] = {
        {"counter-clockwise", 0, 10, 0, 37, 0, 10},
        {"clockwise", 0, -10, 0, 37, 0, -10},
        {"clockwise, two turns", 0, -10, 2, 145, 10, 0},
    };
    for (const Case& c : cases) {
        // Plane columns {0, 1}, a height in column 2.
        Cmd cmd = MakeCmd(3, I({0, 1, 2}), M({{10, 0, 0}, {-10, 0, 6}}), D({7, 3}));
        // With turns the record has three rows. The conversion drops the third and then copies the
        // start over the second, so the result ends at height 0, not 6.
        if (c.turns) cmd.m_cCmd.m_mPos = M({{10, 0, 0}, {-10, 0, 6}, {10, 0, 0}});
        // For kind 3 this field carries the arc's middle point; the conversion replaces it with
        // the computed centre before handing over to the arc-by-centre conversion.
        cmd.m_cCmd.m_gfCenter = D({c.mid0, c.mid1});
        cmd.m_cCmd.m_giArcAxis = I({0, 1});
        cmd.m_cCmd.m_nTurns = c.turns;
        ASSERT_EQ(CCurveEdit_2::Cal_Arc_3Point2FreeCurve(cmd), 1) << c.what;
        const CMyMatx& m = cmd.m_cCmd.m_mPos;
        ASSERT_EQ(m.GetRowCount(), c.rows) << c.what;
        EXPECT_EQ(cmd.m_cCmd.m_nAttr, 1);
        const int mid = (c.rows - 1) / 2;
        EXPECT_NEAR(m(mid, 0), c.midRow0, 1e-9) << c.what;
        EXPECT_NEAR(m(mid, 1), c.midRow1, 1e-9) << c.what;
        for (int r = 0; r < m.GetRowCount(); ++r) EXPECT_NEAR(std::hypot(m(r, 0), m(r, 1)), 10, 1e-9) << c.what;
        if (c.turns) {
            // Ends where it started; the quarter row lies a quarter turn clockwise.
            EXPECT_EQ(Row(m, c.rows - 1), (std::vector<double>{10, 0, 0}));
            // Row 18 is 18 * 5 = 90 degrees along; a negative column 1 there proves the clockwise
            // direction, which the radius check cannot see.
            EXPECT_NEAR(m(18, 1), -10, 1e-9);
        } else {
            EXPECT_EQ(Row(m, c.rows - 1), (std::vector<double>{-10, 0, 6}));
        }
    }

    // After reordering the plane is columns {2, 0}: start, middle point and
    // end are read there, and the arc runs in that plane.
    Cmd moved = MakeCmd(3, I({0, 1, 2}), M({{0, 0, 10}, {0, 6, -10}}), D({7, 3}));
    moved.m_cCmd.m_gfCenter = D({0, 10});  // (column 2, column 0)
    moved.m_cCmd.m_giArcAxis = I({2, 0});
    ASSERT_EQ(CCurveEdit_2::Cal_Arc_3Point2FreeCurve(moved), 1);
    const CMyMatx& m = moved.m_cCmd.m_mPos;
    ASSERT_EQ(m.GetRowCount(), 37);
    EXPECT_NEAR(m(18, 2), 0, 1e-9);
    EXPECT_NEAR(m(18, 0), 10, 1e-9);
    // Column 1 lies outside the plane, so it is interpolated linearly: halfway from 0 to 6.
    EXPECT_NEAR(m(18, 1), 3, 1e-9);
    for (int r = 0; r < 37; ++r) EXPECT_NEAR(std::hypot(m(r, 2), m(r, 0)), 10, 1e-9) << r;

    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CurveEdit2PointList, CollinearThreePointsGiveTheMessageAndZero) {
    for (int quiet : {0, 1}) {
        // Quiet mode changes only where the message goes, to the trace instead of a box; the
        // result is 0 either way.
        g_bCurveQuiet.store(quiet);
        Cmd cmd = MakeCmd(3, I({0, 1}), M({{0, 0}, {10, 10}}), D({7, 3}));
        // The middle point lies on the chord, so the perpendiculars {-5, 5} and {5, -5} have a
        // cross product of 25 - 25 = 0, below the collinear limit.
        cmd.m_cCmd.m_gfCenter = D({5, 5});
        cmd.m_cCmd.m_giArcAxis = I({0, 1});
        EXPECT_EQ(CCurveEdit_2::Cal_Arc_3Point2FreeCurve(cmd), 0);
        const auto boxes = Boxes();
        if (quiet) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(Traced(u"三点共线不能构成圆弧 ."));
        } else {
            EXPECT_EQ(boxes, std::vector<std::u16string>{u"三点共线不能构成圆弧 ."});
        }
    }
    // A full-circle arc of three rows without turns is a broken record.
    Cmd noTurns = MakeCmd(3, I({0, 1}), M({{0, 0}, {1, 1}, {0, 0}}), D({7, 3}));
    // The turn assertion for three rows runs before the plane columns are looked at, so they need
    // not be set here.
    noTurns.m_cCmd.m_gfCenter = D({1, 0});
    EXPECT_THROW(CCurveEdit_2::Cal_Arc_3Point2FreeCurve(noTurns), CMy_Assert_Exception);
}

TEST_F(CurveEdit2PointList, SpaceArcGivesTenRowsPerSectionWithTheSectionsSpeed) {
    Cmd cmd = MakeCmd(5, I({0, 1, 2}), M({{0, 0, 0}, {10, 5, 0}, {20, 0, 3}, {25, -8, 6}}), D({1, 2, 3, 4}));
    ASSERT_EQ(CCurveEdit_2::Cal_Outline_SpaceArc3P2FreeCurve(cmd), 1);
    const CMyMatx& m = cmd.m_cCmd.m_mPos;
    // Four points form three sections: 3 * 10 + 1 = 31 rows.
    ASSERT_EQ(m.GetRowCount(), 31);
    EXPECT_EQ(cmd.m_cCmd.m_nAttr, 1);
    std::vector<double> speeds;
    // The integer division is intended: rows 0 to 9 get speed 1, 10 to 19 speed 2, 20 to 29 speed
    // 3. Row 30 gets the last point's own speed.
    for (int i = 0; i < 30; ++i) speeds.push_back(1.0 + i / 10);
    speeds.push_back(4);
    EXPECT_EQ(Std(cmd.m_cCmd.m_gfSpeed), speeds);
    // The input points are kept at every tenth row.
    EXPECT_EQ(Row(m, 10), (std::vector<double>{10, 5, 0}));
    EXPECT_EQ(Row(m, 30), (std::vector<double>{25, -8, 6}));

    Cmd twoCols = MakeCmd(5, I({0, 1}), M({{0, 0}, {1, 1}, {2, 0}}), D({1, 2, 3}));
    EXPECT_THROW(CCurveEdit_2::Cal_Outline_SpaceArc3P2FreeCurve(twoCols), CMy_Assert_Exception);
    Cmd collinear = MakeCmd(5, I({0, 1, 2}), M({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), D({1, 2, 3}));
    EXPECT_EQ(CCurveEdit_2::Cal_Outline_SpaceArc3P2FreeCurve(collinear), 0);
    // Takes away any message the collinear case left behind.
    Boxes();
}

TEST_F(CurveEdit2PointList, RepeatedPointsAreRemovedFromLinesAndFreeCurvesOnly) {
    for (int attr : {0, 1, 4}) {
        // Each later row is compared with the surviving first one, within 1e-6 per column.
        // Removing a row drops the speed before it, so {1, 2, 3, 4} becomes {2, 3, 4} and then {3,
        // 4}: the first point stays, with the speed of the last repeat.
        Cmd cmd = MakeCmd(attr, I({0, 1}), M({{1, 2}, {1 + 5e-7, 2 - 5e-7}, {1, 2}, {4, 5}}), D({1, 2, 3, 4}));
        CCurveEdit_2::ReduceSamePoint(cmd);
        EXPECT_EQ(cmd.m_cCmd.m_mPos.GetRowCount(), 2) << attr;
        EXPECT_EQ(Row(cmd.m_cCmd.m_mPos, 0), (std::vector<double>{1, 2}));
        EXPECT_EQ(Row(cmd.m_cCmd.m_mPos, 1), (std::vector<double>{4, 5}));
        EXPECT_EQ(Std(cmd.m_cCmd.m_gfSpeed), (std::vector<double>{3, 4})) << attr;
    }
    // A difference of 2e-6 in a single column is enough to keep a point.
    Cmd apart = MakeCmd(0, I({0, 1}), M({{1, 2}, {1, 2 + 2e-6}, {4, 5}}), D({1, 2, 3}));
    CCurveEdit_2::ReduceSamePoint(apart);
    EXPECT_EQ(apart.m_cCmd.m_mPos.GetRowCount(), 3);
    // Other kinds return at once, so even two identical rows survive.
    for (int attr : {2, 3, 5, 10, 11, 12}) {
        Cmd other = MakeCmd(attr, I({0, 1}), M({{1, 2}, {1, 2}}), D({1, 2}));
        CCurveEdit_2::ReduceSamePoint(other);
        EXPECT_EQ(other.m_cCmd.m_mPos.GetRowCount(), 2) << attr;
    }
}
