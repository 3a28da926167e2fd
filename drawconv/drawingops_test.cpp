/*
 * Runs the drawing operations on small hand-computed drawings and compares the results with the
 * expected points. The mappings share one table, whose rows each hold an input, an operation and
 * the wanted drawing; areas, selection, splitting and simplification have tests of their own. Some
 * tests pass the same output object to successive calls, so content left over from one call would
 * spoil the next expectation.
 */
#include "drawconv/drawingops.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "drawconv/drawing_testhelper.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The two mark pairs fix a turn by 90 degrees, a scale of 2 (length 10 becomes 20) and a shift by
// (5, 5): x' = 5 - 2y, y' = 5 + 2x. So (0, 10) goes to (-15, 5).
CMatrix MarkMapping() {
    CMatrix m;
    EXPECT_EQ(InvTransform(Pts({{0, 0}, {10, 0}}), Pts({{5, 5}, {5, 25}}), m), 1);
    return m;
}

TEST(DrawingOps, PointMappings) {
    // A drawing with two crafts and a curve without points, to show that
    // crafts, order and empty curves survive every mapping.
    const Drawing2D base = Draw({Curve(3, {{1, 0}, {2, 1}}), Curve(-1, {}), Curve(9, {{0, 10}})});
    struct Row {
        std::string name;
        Drawing2D in;
        std::function<int(Drawing2D&)> op;
        Drawing2D want;
    };
    // Wanted points are worked out by hand. For the turn by -pi/2 about (1, 1), the point (0, 10)
    // has offset (-1, 9), which turns to (9, 1) and lands on (10, 2).
    const std::vector<Row> rows = {
        {"zoom by 1", base, [](Drawing2D& d) { return ZoomDrawing(d, CMyPoint<2>(3, 4), 1); }, base},
        {"zoom of points at the centre",
         Draw({Curve(1, {{3, 4}, {3, 4}})}),
         [](Drawing2D& d) { return ZoomDrawing(d, CMyPoint<2>(3, 4), 7.5); },
         Draw({Curve(1, {{3, 4}, {3, 4}})})},
        {"zoom by -1 reflects through the centre",
         base,
         [](Drawing2D& d) { return ZoomDrawing(d, CMyPoint<2>(1, 1), -1); },
         Draw({Curve(3, {{1, 2}, {0, 1}}), Curve(-1, {}), Curve(9, {{2, -8}})})},
        {"zoom by 2 about (1, 0)",
         base,
         [](Drawing2D& d) { return ZoomDrawing(d, CMyPoint<2>(1, 0), 2); },
         Draw({Curve(3, {{1, 0}, {3, 2}}), Curve(-1, {}), Curve(9, {{-1, 20}})})},
        {"rotate by pi/2 about the origin",
         base,
         [](Drawing2D& d) { return RotateDrawing(d, CMyPoint<2>(0, 0), kPi / 2); },
         Draw({Curve(3, {{0, 1}, {-1, 2}}), Curve(-1, {}), Curve(9, {{-10, 0}})})},
        {"rotate by -pi/2 about (1, 1)",
         base,
         [](Drawing2D& d) { return RotateDrawing(d, CMyPoint<2>(1, 1), -kPi / 2); },
         Draw({Curve(3, {{0, 1}, {1, 0}}), Curve(-1, {}), Curve(9, {{10, 2}})})},
        {"translate",
         base,
         [](Drawing2D& d) { return TranslateDrawing(d, CMyVector<2>(2, -3)); },
         Draw({Curve(3, {{3, -3}, {4, -2}}), Curve(-1, {}), Curve(9, {{2, 7}})})},
        {"matrix of two mark pairs",
         Draw({Curve(1, {{0, 0}, {10, 0}, {0, 10}}), Curve(2, {})}),
         [](Drawing2D& d) { return TransformDrawing(d, MarkMapping()); },
         Draw({Curve(1, {{5, 5}, {5, 25}, {-15, 5}}), Curve(2, {})})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Drawing2D d = row.in;
        EXPECT_EQ(row.op(d), 1);
        // The tolerance is needed for the rotations: the cosine of the rounded kPi / 2 is a tiny
        // non-zero number, so those points miss the whole numbers slightly.
        ExpectNear(d, row.want, 1e-12);
    }
}

TEST(DrawingOps, PointArrayOperationsReturnTheirCounts) {
    PlanePoints p = Pts({{1, 1}, {2, 3}});
    EXPECT_EQ(ZoomPoints(p, CMyPoint<2>(0, 0), 3), 2);
    EXPECT_EQ(Flat(p), (std::vector<XY>{{3, 3}, {6, 9}}));
    TranslatePoints(p, CMyVector<2>(-3, 1));
    EXPECT_EQ(Flat(p), (std::vector<XY>{{0, 4}, {3, 10}}));
    // Transform(1, 0): the row is [y, x, 1], the results go to y then x.
    CMatrix swap;
    swap.CreateMatrix(3, 3);
    // Clears all nine entries first, so that the three set below are the only terms of the
    // mapping.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) swap(r, c) = 0;
    swap(0, 0) = 2;  // y' = 2 y
    swap(1, 1) = 1;  // x' = x
    swap(2, 1) = 5;  //      + 5
    // The matrix row is the input component and the column the output: (3, 10) enters as [10, 3,
    // 1] and gives y' = 20 and x' = 3 + 5 = 8.
    EXPECT_EQ(TransformPoints(p, 1, 0, swap), 2);
    EXPECT_EQ(Flat(p), (std::vector<XY>{{5, 8}, {8, 20}}));
    PlanePoints none;
    EXPECT_EQ(TransformPoints(none, 0, 1, swap), 0);
}

TEST(DrawingOps, Areas) {
    C_Area<2> r;
    r.AddPoint(CMyPoint<2>(1, 1));  // stale content is reset
    EXPECT_EQ(GetDrawingArea(Draw({Curve(1, {})}), r), 1);
    // An empty rectangle is inverted, lower at the largest double and upper at its negative, so
    // the first point added sets both bounds.
    EXPECT_EQ(r.lower.m_Val[0], DBL_MAX);
    EXPECT_EQ(r.lower.m_Val[1], DBL_MAX);
    EXPECT_EQ(r.upper.m_Val[0], -DBL_MAX);
    EXPECT_EQ(r.upper.m_Val[1], -DBL_MAX);

    // Each bound is found per axis and may come from different points: the lower corner (-1, 5) is
    // not a point of the curve.
    EXPECT_EQ(GetCurveArea(Curve(1, {{2, 5}, {-1, 7}, {0, 6}}), r), 3);
    EXPECT_EQ((std::vector<double>{r.lower.m_Val[0], r.lower.m_Val[1], r.upper.m_Val[0], r.upper.m_Val[1]}),
              (std::vector<double>{-1, 5, 2, 7}));
    EXPECT_EQ(GetDrawingArea(Draw({Curve(1, {{2, 5}}), Curve(2, {}), Curve(3, {{-4, 9}, {0, 1}})}), r), 3);
    EXPECT_EQ((std::vector<double>{r.lower.m_Val[0], r.lower.m_Val[1], r.upper.m_Val[0], r.upper.m_Val[1]}),
              (std::vector<double>{-4, 1, 2, 9}));
}

TEST(DrawingOps, SelectionByRectangle) {
    C_Area<2> box;
    box.AddPoint(CMyPoint<2>(0, 0));
    box.AddPoint(CMyPoint<2>(10, 5));
    // 0 exactly the box's extent, 1 crosses its border, 2 has no points,
    // 3 lies outside.
    const Drawing2D d = Draw({Curve(1, {{0, 0}, {10, 5}}), Curve(1, {{5, 2}, {15, 3}}), Curve(1, {}),
                              Curve(1, {{20, 20}})});
    CMyArray<int> picked;
    picked.Add(99);  // emptied first
    C_Area<2> rest;
    // Curve 1 is refused as a whole, so its rectangle from (5, 2) to (15, 3) enters the rest,
    // including the end that lies inside the box.
    EXPECT_EQ(SelectCurvesInArea(d, box, picked, rest), 1);
    EXPECT_EQ(Ints(picked), (std::vector<int>{0, 2}));
    EXPECT_EQ((std::vector<double>{rest.lower.m_Val[0], rest.lower.m_Val[1], rest.upper.m_Val[0], rest.upper.m_Val[1]}),
              (std::vector<double>{5, 2, 20, 20}));

    const PlanePoints points = Pts({{0, 0}, {10, 5}, {5, 2}, {15, 3}, {20, 20}});
    // The same coordinates as single points: (5, 2) is now selected and the rest starts at (15,
    // 3). The lower corner (5, 2) left in rest by the previous call must be discarded for this to
    // hold.
    EXPECT_EQ(SelectPointsInArea(points, box, picked, rest), 1);
    EXPECT_EQ(Ints(picked), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<double>{rest.lower.m_Val[0], rest.lower.m_Val[1], rest.upper.m_Val[0], rest.upper.m_Val[1]}),
              (std::vector<double>{15, 3, 20, 20}));

    // Everything inside: the rest stays empty.
    EXPECT_EQ(SelectPointsInArea(Pts({{1, 1}}), box, picked, rest), 1);
    EXPECT_EQ(Ints(picked), (std::vector<int>{0}));
    EXPECT_GT(rest.lower.m_Val[0], rest.upper.m_Val[0]);
}

TEST(DrawingOps, BreakAndSimplify) {
    Drawing2D pieces = Draw({Curve(0, {{9, 9}}), Curve(0, {}), Curve(0, {}), Curve(0, {})});  // replaced
    EXPECT_EQ(BreakCurveAngle(Curve(7, {{0, 0}, {10, 0}, {10, 10}}), pieces), 1);
    // The right angle at (10, 0) is about 1.57 radians, above the limit of 1. The corner point
    // ends one piece and starts the next.
    ExpectNear(pieces, Draw({Curve(7, {{0, 0}, {10, 0}}), Curve(7, {{10, 0}, {10, 10}})}), 0);
    EXPECT_EQ(BreakCurveAngle(Curve(4, {{3, 2}}), pieces), 1);
    ExpectNear(pieces, Draw({Curve(4, {{3, 2}})}), 0);
    // A gentle bend (below 1 radian) stays one piece.
    EXPECT_EQ(BreakCurveAngle(Curve(4, {{0, 0}, {10, 0}, {20, 5}}), pieces), 1);
    // The bend at (10, 0) is atan(5 / 10), about 0.46 radians.
    EXPECT_EQ(pieces.GetSize(), 1);

    Drawing2D d = Draw({Curve(1, {{0, 0}, {5, 0.05}, {10, 0}}), Curve(2, {{0, 0}, {5, 1}, {10, 0}}), Curve(3, {})});
    Drawing2D want = d;
    // The expectation comes from SimplifyLine itself, so the sizes checked at the end pin the
    // actual effect: a middle point 0.05 off the chord is dropped at tolerance 0.1, one 1 off is
    // kept.
    for (int i = 0; i < want.GetSize(); ++i) SimplifyLine(want[i].cPoints, 0.1);
    EXPECT_EQ(SimplifyDrawing(d, 0.1), 1);
    ExpectNear(d, want, 0);
    EXPECT_EQ(d[0].cPoints.GetSize(), 2);
    EXPECT_EQ(d[1].cPoints.GetSize(), 3);
}

}  // namespace
