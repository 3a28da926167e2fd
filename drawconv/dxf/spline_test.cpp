/*
 * Checks the spline and bulge flattening against coefficients, sample counts and points worked out
 * by hand, and then the curve record's copying and tolerant comparison. The first tests drive
 * CSpline directly with points from Padded; the DXF test goes through the two Flatten functions,
 * of which the spline one does the padding itself. Expected coordinates may differ by 1e-12.
 */
#include "drawconv/dxf/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drawconv/dxf/my2dfiletranslate_if.h"

namespace {

// The control points doubled at both ends, as a spline's reader pads them.
CMyArray<CMyPoint<2>> Padded(std::initializer_list<CMyPoint<2>> points) {
    // Both ends are read directly, so the list must not be empty.
    CMyArray<CMyPoint<2>> p;
    p.Add(*points.begin());
    for (const auto& q : points) p.Add(q);
    p.Add(*(points.end() - 1));
    return p;
}

void ExpectPoint(const CPointND<double, 2>& p, double x, double y) {
    EXPECT_NEAR(p.m_Val[0], x, 1e-12);
    EXPECT_NEAR(p.m_Val[1], y, 1e-12);
}

TEST(Spline, TwoControlPointsGiveOneSegmentOfTwelvePoints) {
    CSpline<2> spline;
    spline.Set_Control_Points(Padded({{0, 0}, {3, 0}}));
    ASSERT_EQ(spline.GetSegmentCount(), 1);
    // The padded x values are 0, 0, 3, 3, which gives a0 = (0 + 0 + 3) / 6 = 0.5, a1 = 3 / 2, a2 =
    // 3 / 2 and a3 = (-9 + 3) / 6 = -1. Their sum, 2.5, is the curve's end.
    const auto& s = spline.GetSegment(0);
    ExpectPoint(s[0], 0.5, 0);
    ExpectPoint(s[1], 1.5, 0);
    ExpectPoint(s[2], 1.5, 0);
    ExpectPoint(s[3], -1, 0);
    CMyArray<CMyPoint<2>> points;
    ASSERT_EQ(spline.GetSamplePoints(points, 10).GetSize(), 12);
    ExpectPoint(points[0], 0.5, 0);
    ExpectPoint(points[11], 2.5, 0);
    // Samples in between follow the cubic: S(0.5) = 0.5 + 0.75 + 0.375 - 0.125.
    ExpectPoint(spline.Get_Liner_Pos(0.5), 1.5, 0);
}

TEST(Spline, SegmentsJoinAndTheEndIsTheLastSegmentsEnd) {
    CSpline<2> spline;
    spline.Set_Control_Points(Padded({{0, 0}, {1, 2}, {3, 3}, {4, 0}, {6, 1}}));
    // Five control points become seven when padded, hence 7 - 3 = 4 segments and 4 * 11 + 1 = 45
    // samples.
    ASSERT_EQ(spline.GetSegmentCount(), 4);
    CMyArray<CMyPoint<2>> points;
    EXPECT_EQ(spline.GetSamplePoints(points, 10).GetSize(), 45);
    // Ends at (P3 + 5 P4) / 6; junctions agree from both sides.
    ExpectPoint(points[44], (4 + 5 * 6) / 6.0, (0 + 5 * 1) / 6.0);
    ExpectPoint(spline.Get_Liner_Pos(4), (4 + 5 * 6) / 6.0, (0 + 5 * 1) / 6.0);
    for (int j = 1; j < 4; ++j) {
        const auto& a = spline.GetSegment(j - 1);
        // At u = 1 every power is 1, so the sum of the coefficients is the segment's end, which
        // must match the next segment's a0.
        const CPointND<double, 2> end = a[0] + a[1] + a[2] + a[3];
        ExpectPoint(end, spline.GetSegment(j)[0].m_Val[0], spline.GetSegment(j)[0].m_Val[1]);
    }
    EXPECT_THROW(spline.Get_Liner_Pos(-0.1), CMy_Assert_Exception);
    EXPECT_THROW(spline.Get_Liner_Pos(4.1), CMy_Assert_Exception);
    CSpline<2> tooFew;
    CMyArray<CMyPoint<2>> three;
    for (int i = 0; i < 3; ++i) three.Add(CMyPoint<2>(i, i));
    EXPECT_THROW(tooFew.Set_Control_Points(three), CMy_Assert_Exception);
}

TEST(Spline, DxfSplinesAndBulges) {
    CMyArray<CMyPoint<2>> control;
    control.Add(CMyPoint<2>(0, 0));
    control.Add(CMyPoint<2>(3, 0));
    CMyArray<CMyPoint<2>> points;
    FlattenSplineControlPoints(control, points);
    ASSERT_EQ(points.GetSize(), 12);
    ExpectPoint(points[0], 0.5, 0);
    ExpectPoint(points[11], 2.5, 0);
    for (int i = 0; i < 3; ++i) control.Add(CMyPoint<2>(i, 5 - i));
    FlattenSplineControlPoints(control, points);
    EXPECT_EQ(points.GetSize(), 45);

    struct Row {
        double bulge;
        double midX, midY;  // point 5, halfway along the arc
    };
    const double r2 = std::sqrt(2.0);
    // With a bulge of 1 the angle is 4 atan(1) = pi: the arc starts left of its centre (1, 0),
    // passes (1, -1) and ends at (2, 0), which is counter-clockwise. tan(pi / 8) gives an angle of
    // pi / 2 and a radius of sqrt(2).
    const std::vector<Row> rows = {
        {1, 1, -1},                         // half circle about (1, 0), clockwise below
        {-1, 1, 1},                         // the other way round
        {std::tan(M_PI / 8), 1, 1 - r2},    // quarter circle about (1, 1)
    };
    for (const Row& row : rows) {
        ASSERT_EQ(FlattenBulgeSegment(CMyPoint<2>(0, 0), CMyPoint<2>(2, 0), row.bulge, points), 1) << row.bulge;
        ASSERT_EQ(points.GetSize(), 11);
        ExpectPoint(points[0], 0, 0);
        ExpectPoint(points[10], 2, 0);
        ExpectPoint(points[5], row.midX, row.midY);
    }
    // Degenerate segments become straight.
    EXPECT_EQ(FlattenBulgeSegment(CMyPoint<2>(1, 1), CMyPoint<2>(1, 1), 1, points), 0);
    EXPECT_EQ(points.GetSize(), 2);
    EXPECT_EQ(FlattenBulgeSegment(CMyPoint<2>(0, 0), CMyPoint<2>(2, 0), 0, points), 0);
    // An angle of 4e-9 leaves the two ends of the unit arc indistinguishable, so no transform is
    // found.
    EXPECT_EQ(FlattenBulgeSegment(CMyPoint<2>(0, 0), CMyPoint<2>(2, 0), 1e-9, points), 0);
    EXPECT_EQ(FlattenBulgeSegment(CMyPoint<2>(0, 0), CMyPoint<2>(2, 0), NAN, points), 0);
    ExpectPoint(points[1], 2, 0);
}

TEST(DrawingRecord, CopiesAreDeepAndSamenessFollowsTheTolerance) {
    IC_My2DFileTranslate::t2DCurve a;
    EXPECT_EQ(a.iCraft, -1);
    EXPECT_EQ(a.cPoints.GetSize(), 0);
    a.iCraft = 3;
    a.cPoints.Add(CMyPoint<2>(10, 20));
    a.cPoints.Add(CMyPoint<2>(0.5, -30));
    IC_My2DFileTranslate::t2DCurve b = a;
    b.cPoints[0].m_Val[0] = 11;
    EXPECT_EQ(a.cPoints[0].m_Val[0], 10);
    EXPECT_FALSE(a.IsSame(b));

    IC_My2DFileTranslate::t2DCurve near = a;
    near.cPoints[0].m_Val[0] = 10 * (1 + 5e-7);    // relative above 1
    near.cPoints[1].m_Val[0] = 0.5 + 9e-7;         // absolute within [-1, 1]
    EXPECT_TRUE(a.IsSame(near));
    // The first point is still within the tolerance, so this coordinate alone, now 2e-6 off,
    // decides.
    near.cPoints[1].m_Val[0] = 0.5 + 2e-6;
    EXPECT_FALSE(a.IsSame(near));

    IC_My2DFileTranslate::t2DCurve otherCraft = a;
    otherCraft.iCraft = 4;
    EXPECT_FALSE(a.IsSame(otherCraft));
    // The craft is set back so that the extra point alone makes the records differ.
    otherCraft.iCraft = 3;
    otherCraft.cPoints.Add(CMyPoint<2>(0, 0));
    EXPECT_FALSE(a.IsSame(otherCraft));
}

}  // namespace
