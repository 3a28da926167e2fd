/*
 * Checks the mark search and the two-mark placement solver against drawings whose results can be
 * worked out by hand. The search tests build small drawings, run either the whole search or its
 * two public steps, and compare the marks in order, so the order of dots, circles and crossings is
 * part of what they fix. The placement tests solve for zoom, angle and translation, then apply
 * these to the source marks and compare with the targets. Further tests cover refused input, where
 * results must stay unwritten or the mark list must end up empty.
 */
#include "drawconv/markpoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/boundedchild_testhelper.h"
#include "drawconv/drawing_testhelper.h"
#include "drawconv/my2dfiletranslate.h"
#include "platform/win/debugout.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The craft the searches ask for; kMark + 1 serves as a craft that must be ignored.
constexpr int kMark = 5;

// The outline is closed: it has sides + 1 points, and i % sides brings the last angle back to
// exactly 0, so the end equals the start without a rounding gap. A polygon of 8 sides therefore
// has 9 points, one more than the circle step asks for.
IC_My2DFileTranslate::t2DCurve Polygon(int craft, double cx, double cy, double radius, int sides) {
    IC_My2DFileTranslate::t2DCurve c;
    c.iCraft = craft;
    for (int i = 0; i <= sides; ++i) {
        const double a = 2 * kPi * (i % sides) / sides;
        c.cPoints.Add(CMyPoint<2>(cx + radius * std::cos(a), cy + radius * std::sin(a)));
    }
    return c;
}

// Runs the whole search for kMark. The list starts with a mark that belongs to no drawing, so a
// search that appended without emptying the list first would fail every comparison.
std::vector<XY> Marks(const Drawing2D& d) {
    CMyArray<CMyPoint<2>> marks;
    marks.Add(CMyPoint<2>(99, 99));  // emptied first
    EXPECT_EQ(C_My2DFileTranslate::GetMarkPoint(d, kMark, marks), 1);
    return Flat(marks);
}

// Compares place by place, so the same points in another order fail. The size check is an ASSERT
// because the loop indexes want by the size of got; it leaves this function only, and the calling
// test goes on with its next row.
void ExpectPoints(const std::vector<XY>& got, const std::vector<XY>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
    }
}

TEST(MarkPoints, FindsDotsCirclesAndCrossings) {
    struct Row {
        std::string name;
        Drawing2D drawing;
        std::vector<XY> marks;
    };
    // The expected order follows the pair loop of the crossing step. For the square, with sides 0
    // to 3, the pairs that meet are 0-1 at (10, 0), 0-3 at (0, 0), 1-2 at (10, 10) and 2-3 at (0,
    // 10). In the row about first segments, the slight bend at (10, 0) does not split the curve,
    // so its first segment ends at x = 10 and the stroke at x = 15 meets nothing.
    const std::vector<Row> rows = {
        {"two dots in drawing order, another craft ignored",
         Draw({Curve(kMark, {{3, 4}}), Curve(kMark + 1, {{7, 7}}), Curve(kMark, {{1, 2}})}),
         {{3, 4}, {1, 2}}},
        {"a tiny closed outline is a dot",
         Draw({Curve(kMark, {{1, 1}, {1.05, 1}, {1.05, 1.05}, {1, 1}})}),
         {{1, 1}}},
        {"a 16-gon is a circle", Draw({Polygon(kMark, 10, 20, 5, 16)}), {{10, 20}}},
        {"a square's corners come once each from its sides",
         Draw({Curve(kMark, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})}),
         {{10, 0}, {0, 0}, {10, 10}, {0, 10}}},
        {"three strokes through one point give it once",
         Draw({Curve(kMark, {{0, 5}, {5, 5}, {10, 5}}), Curve(kMark, {{5, 0}, {5, 10}}),
               Curve(kMark, {{0, 0}, {10, 10}})}),
         {{5, 5}}},
        {"a dot on the crossing is the only mark",
         Draw({Curve(kMark, {{0, 5}, {10, 5}}), Curve(kMark, {{5, 0}, {5, 10}}), Curve(kMark, {{5, 5}})}),
         {{5, 5}}},
        {"strokes touching at an end cross there",
         Draw({Curve(kMark, {{0, 0}, {10, 0}}), Curve(kMark, {{10, 0}, {10, -5}})}),
         {{10, 0}}},
        {"an L of one curve crosses at its corner", Draw({Curve(kMark, {{0, 0}, {10, 0}, {10, 8}})}), {{10, 0}}},
        {"strokes apart and parallel strokes give nothing",
         Draw({Curve(kMark, {{0, 0}, {1, 0}}), Curve(kMark, {{5, 5}, {5, 6}}), Curve(kMark, {{0, 1}, {1, 1}})}),
         {}},
        {"only the first segment of a piece takes part",
         Draw({Curve(kMark, {{0, 0}, {10, 0}, {20, 3}}), Curve(kMark, {{15, -5}, {15, 5}})}),
         {}},
        {"dots, then circle centres, then crossings",
         Draw({Curve(kMark, {{0, 5}, {10, 5}}), Curve(kMark, {{5, 0}, {5, 10}}), Polygon(kMark, -20, 0, 2, 24),
               Curve(kMark, {{30, 30}}), Curve(kMark, {})}),
         {{30, 30}, {-20, 0}, {5, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectPoints(Marks(row.drawing), row.marks);
    }
}

TEST(MarkPoints, StepsTakeTheirCurvesOut) {
    // One dot, a closed octagon of 9 points, a stroke and an empty curve. The dot step leaves 3
    // curves and the circle step 2; the empty curve has neither exactly one point nor eight, so it
    // stays, and the remaining curves keep their order.
    Drawing2D d = Draw({Curve(1, {{1, 1}}), Polygon(1, 0, 0, 5, 8), Curve(1, {{0, 0}, {1, 0}}), Curve(1, {})});
    CMyArray<CMyPoint<2>> marks;
    EXPECT_EQ(GetMarkPoint_Single(d, marks), 1);
    EXPECT_EQ(d.GetSize(), 3);
    EXPECT_EQ(GetMarkPoint_Circle(d, marks), 1);
    ASSERT_EQ(d.GetSize(), 2);
    EXPECT_EQ(d[0].cPoints.GetSize(), 2);
    EXPECT_EQ(d[1].cPoints.GetSize(), 0);
    ExpectPoints(Flat(marks), {{1, 1}, {0, 0}});

    // Eight points make a circle mark, the centre of their rectangle; seven
    // do not.
    d = Draw({Curve(1, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 4}, {2, 4}, {2, 6}, {0, 6}}),
              Curve(1, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 4}, {2, 4}, {2, 6}})});
    // The steps append and never empty the list, so the two marks from above have to go first.
    marks.SetArraySize(0);
    EXPECT_EQ(GetMarkPoint_Circle(d, marks), 1);
    ASSERT_EQ(d.GetSize(), 1);
    EXPECT_EQ(d[0].cPoints.GetSize(), 7);
    // The eight points span 0 to 2 in x and 0 to 6 in y, which puts the centre at (1, 3).
    ExpectPoints(Flat(marks), {{1, 3}});
}

// The start values differ from every expected result, so an output the solver did not write shows
// up, and a refused call can be proved to have left all of them alone.
struct Placement {
    double zoom = -7;
    double angle = -7;
    CMyVector<2> translation{-7, -7};
};

// Places the source marks with the solved results, as a caller places a drawing.
PlanePoints Place(const PlanePoints& src, const Placement& p) {
    // One curve without points, which then takes the source marks. Zoom, turn and translation must
    // follow in this order, the first two about the origin, because the solver derives its
    // translation from marks already zoomed and turned that way.
    Drawing2D d = Draw({Curve(0, {})});
    d[0].cPoints = src;
    ZoomDrawing(d, CMyPoint<2>(0, 0), p.zoom);
    RotateDrawing(d, CMyPoint<2>(0, 0), p.angle);
    TranslateDrawing(d, p.translation);
    return d[0].cPoints;
}

TEST(MarkPoints, SolvesThePlacementOfTwoMarks) {
    struct Row {
        std::string name;
        PlanePoints src, dst;
        double zoom, angle;
        XY translation;
    };
    // A turn of 1 radian with zoom 2 about the origin, then onto (-3, 1).
    const double c1 = std::cos(1.0), s1 = std::sin(1.0);
    // The first source mark (1, 2) after zoom and turn, about (-2.285, 3.844). The expected
    // translation is the target (-3, 1) minus this, about (-0.715, -2.844).
    const XY firstPlaced{2 * (1 * c1 - 2 * s1), 2 * (1 * s1 + 2 * c1)};
    // The second target is the first plus the turned and doubled mark vector (3, 4), which is (4,
    // 6) - (1, 2).
    const PlanePoints generalDst =
        Pts({{-3, 1}, {-3 + 2 * (3 * c1 - 4 * s1), 1 + 2 * (3 * s1 + 4 * c1)}});
    // In the quarter turn the vector (10, 0) becomes (0, 20): zoom 20 / 10 = 2, cosine 0, sine 1,
    // angle pi / 2. Swapping the targets makes the sine -1 and so the angle negative. Where the
    // first source mark is the origin, the translation is simply the first target.
    const std::vector<Row> rows = {
        {"quarter turn", Pts({{0, 0}, {10, 0}}), Pts({{5, 5}, {5, 25}}), 2, kPi / 2, {5, 5}},
        {"targets swapped", Pts({{0, 0}, {10, 0}}), Pts({{5, 25}, {5, 5}}), 2, -kPi / 2, {5, 25}},
        {"translation only", Pts({{0, 0}, {10, 0}}), Pts({{3, 4}, {13, 4}}), 1, 0, {3, 4}},
        {"general", Pts({{1, 2}, {4, 6}}), generalDst, 2, 1.0, {-3 - firstPlaced.first, 1 - firstPlaced.second}},
        // Parallel marks whose cosine rounds below or past 1 have no turn,
        // opposite marks turn by pi; neither raises a report.
        {"parallel, cosine below 1", Pts({{0, 0}, {1, 1}}), Pts({{0, 0}, {2, 2}}), 2, 0, {0, 0}},
        {"parallel, cosine past 1", Pts({{0, 0}, {1, 5}}), Pts({{0, 0}, {2, 10}}), 2, 0, {0, 0}},
        {"opposite", Pts({{0, 0}, {1, 5}}), Pts({{0, 0}, {-2, -10}}), 2, kPi, {0, 0}},
        {"opposite on an axis", Pts({{0, 0}, {10, 0}}), Pts({{1, 1}, {-9, 1}}), 1, kPi, {1, 1}},
        // Short mark vectors keep their turn and its direction.
        {"short marks", Pts({{0, 0}, {1e-9, 0}}), Pts({{0, 0}, {0, -1e-9}}), 1, -kPi / 2, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Placement p;
        ASSERT_EQ(C_My2DFileTranslate::GetMap_Zoom_Rotate_Translation(row.src, row.dst, p.zoom, p.angle,
                                                                      p.translation),
                  1);
        EXPECT_NEAR(p.zoom, row.zoom, 1e-12);
        EXPECT_NEAR(p.angle, row.angle, 1e-12);
        EXPECT_NEAR(p.translation.m_Val[0], row.translation.first, 1e-12);
        EXPECT_NEAR(p.translation.m_Val[1], row.translation.second, 1e-12);
        // The round trip: the placed source marks land on the targets.
        const PlanePoints placed = Place(row.src, p);
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(placed[k].m_Val[c], row.dst[k].m_Val[c], 1e-9) << k << c;
    }
}

TEST(MarkPoints, PlacementTracesMarksThatDoNotMeetAndKeepsTheResults) {
    // Far from the origin the rounding of the turn leaves the second mark
    // measurably off its target.
    const PlanePoints src = Pts({{1234567000000.0, 765432100000.0}, {1234567000001.0, 765432100002.0}});
    // Near 1.2e12 neighbouring doubles lie about 0.00024 apart, far coarser than the distance
    // between these marks calls for.
    const PlanePoints dst = Pts({{0, 0}, {-1.3, 0.4}});
    SetDebugOutputCapture(true);
    // The result is dropped so that only lines from the solver call below are counted.
    TakeCapturedDebugOutput();
    Placement p;
    EXPECT_EQ(C_My2DFileTranslate::GetMap_Zoom_Rotate_Translation(src, dst, p.zoom, p.angle, p.translation), 1);
    const std::vector<std::u16string> out = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    // The mark vectors are (1, 2) and (-1.3, 0.4), so the zoom is about 0.608. It comes from the
    // lengths alone and is exact although the second mark misses its target.
    EXPECT_NEAR(p.zoom, std::sqrt(1.3 * 1.3 + 0.4 * 0.4) / std::sqrt(5.0), 1e-12);
    // The traced line begins with the second target, printed with six decimals. The mapped point
    // after it depends on rounding and is not compared.
    const std::u16string head = u"( -1.300000 , 0.400000 ) - (";
    int traced = 0;
    for (const std::u16string& line : out)
        if (line.rfind(head, 0) == 0 && line.back() == u'\n') ++traced;
    EXPECT_EQ(traced, 1);
}

TEST(MarkPoints, PlacementRefusesBadMarkListsWithoutWriting) {
    // The first two pairs fail the check for two marks in each list, the next two have a vector of
    // length 0, and the NaN length fails because a comparison with NaN is false.
    const std::vector<std::pair<PlanePoints, PlanePoints>> bad = {
        {Pts({{0, 0}, {1, 0}, {2, 0}}), Pts({{0, 0}, {1, 0}})},
        {Pts({{0, 0}, {1, 0}}), Pts({{0, 0}})},
        {Pts({{3, 3}, {3, 3}}), Pts({{0, 0}, {1, 0}})},
        {Pts({{0, 0}, {1, 0}}), Pts({{2, 2}, {2, 2}})},
        {Pts({{0, 0}, {NAN, 0}}), Pts({{0, 0}, {1, 0}})},
    };
    for (const auto& [src, dst] : bad) {
        Placement p;
        EXPECT_THROW(C_My2DFileTranslate::GetMap_Zoom_Rotate_Translation(src, dst, p.zoom, p.angle, p.translation),
                     CMy_Assert_Exception);
        // The solver assigns its three outputs only after its last check, so the start values
        // survive the exception.
        EXPECT_EQ(p.zoom, -7);
        EXPECT_EQ(p.angle, -7);
        EXPECT_EQ(p.translation.m_Val[0], -7);
    }
}

}  // namespace

namespace {

TEST(MarkPoints, RefusesMarkCurvesOutsideAnyDrawingsRange) {
    // In the second drawing the bad coordinate sits in the second curve, after a good one was
    // already accepted: one bad curve refuses the whole drawing. The third holds finite numbers,
    // but 1e200 is beyond the limit of 1e150.
    const std::vector<Drawing2D> bad = {
        Draw({Curve(kMark, {{0, 0}, {NAN, 1}, {2, 0}})}),
        Draw({Curve(kMark, {{0, 0}, {1, 1}}), Curve(kMark, {{INFINITY, 0}, {0, 0}})}),
        Draw({Curve(kMark, {{0, 0}, {1e200, 5}, {2e200, 0}})}),
    };
    for (const Drawing2D& d : bad) {
        CMyArray<CMyPoint<2>> marks;
        // A mark left from before, to show that the list is emptied even when the drawing is
        // refused.
        marks.Add(CMyPoint<2>(1, 1));
        EXPECT_EQ(C_My2DFileTranslate::GetMarkPoint(d, kMark, marks), 0);
        EXPECT_EQ(marks.GetSize(), 0);
    }
    // Curves of other crafts play no part.
    ExpectPoints(Marks(Draw({Curve(kMark + 1, {{NAN, 0}, {1e200, 1}}), Curve(kMark, {{1, 2}})})), {{1, 2}});
}

// A short stroke far from the origin is one place by the relative closeness
// of its ends: its reduction ends, and it is a dot mark.
TEST(MarkPoints, AFarShortStrokeEndsTheSearchAsADot) {
    EXPECT_TRUE(EndsInAChild([] {
        CMyArray<CMyPoint<2>> marks;
        // The stroke is 0.15 long, more than the 0.1 tolerance of the reduction, so the tolerance
        // alone would not make it a dot.
        const Drawing2D d = Draw({Curve(kMark, {{200000, 0}, {200000.05, 0}, {200000.15, 0}})});
        // The size is tested before marks[0] is read, so an empty list gives false.
        return C_My2DFileTranslate::GetMarkPoint(d, kMark, marks) == 1 && marks.GetSize() == 1 &&
               marks[0] == CMyPoint<2>(200000, 0);
    }));
}

}  // namespace
