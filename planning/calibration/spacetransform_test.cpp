/*
 * Checks the flat layout of the search record, the planar transforms and the terms of the
 * residual. Record builds a sample record and SameRecord compares two of them field by field for
 * the layout tests. Residual runs the calibration's start once and keeps X0 together with the user
 * data, so a test can alter a copy of X0 and score it against the same outlines. Failing calls are
 * examined through their report text or through the mere fact that they raise one.
 */
#include "planning/calibration/spacetransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "planning/calibration/calibration_testhelper.h"
#include "planning/calibration/transform2d.h"
#include "planning/core/failuretext_testhelper.h"

namespace {

// With N = 5 all ten values differ, so two fields swapped in the flat vector show up. N = 0 leaves
// a 1 x 0 line-time list, not a missing field.
SpaceTransformXData Record(int N) {
    SpaceTransformXData x;
    x.TargetOutLineStartLineTime = CEmxReal(1, 1, {0.25});
    x.TargetOutLineEndLineTime = CEmxReal(1, 1, {7.5});
    x.SourceOutLineLineTimeList = CEmxReal(1, N);
    for (int k = 0; k < N; ++k) x.SourceOutLineLineTimeList[k] = 0.5 * k + 0.125;
    x.RotateArc = CEmxReal(1, 1, {0.3});
    x.Translation = CEmxReal(2, 1, {-2.0, 4.0});
    return x;
}

// Every field of the record is listed by hand; one added to SpaceTransformXData has to be added
// here too, or the round-trip checks will not see it.
bool SameRecord(const SpaceTransformXData& a, const SpaceTransformXData& b) {
    return a.TargetOutLineStartLineTime.SameAs(b.TargetOutLineStartLineTime) &&
           a.TargetOutLineEndLineTime.SameAs(b.TargetOutLineEndLineTime) &&
           a.SourceOutLineLineTimeList.SameAs(b.SourceOutLineLineTimeList) && a.RotateArc.SameAs(b.RotateArc) &&
           a.Translation.SameAs(b.Translation);
}

}  // namespace

TEST(SpaceTransformFlatCode, LayoutAndRoundTrip) {
    CEmxReal X;
    SpaceTransformPackData pack;
    const SpaceTransformXData x = Record(5);
    SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(x, X, pack);
    ASSERT_EQ(X.Rows(), 10);
    ASSERT_EQ(X.Cols(), 1);
    EXPECT_EQ(pack.TotalLen, 10);
    EXPECT_EQ(pack.StructCount, 1);
    EXPECT_EQ(pack.StructSize[0], 1);
    EXPECT_EQ(pack.StructSize[1], 1);
    EXPECT_TRUE(SameRecord(pack.StructData, x));
    // Line time k sits at position 2 + k with the value 0.5 * k + 0.125, so the angle follows at 2
    // + 5 = 7 and the shift at 8 and 9.
    const double expected[10] = {0.25, 7.5, 0.125, 0.625, 1.125, 1.625, 2.125, 0.3, -2.0, 4.0};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(X[k], expected[k]) << k;
    ASSERT_EQ(pack.iSection_2_PackData.size(), 5u);
    // Rows, columns and count of each section in field order; the counts 1 + 1 + 5 + 1 + 2 add up
    // to the TotalLen of 10.
    const int64_t sizes[5][3] = {{1, 1, 1}, {1, 1, 1}, {1, 5, 5}, {1, 1, 1}, {2, 1, 2}};
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(pack.iSection_2_PackData[s].Size[0], sizes[s][0]);
        EXPECT_EQ(pack.iSection_2_PackData[s].Size[1], sizes[s][1]);
        EXPECT_EQ(pack.iSection_2_PackData[s].Count, sizes[s][2]);
    }

    // Unflattening a changed X takes the values and the shapes from the layout.
    for (int k = 0; k < 10; ++k) X[k] = 100.0 + k;
    // Each value now names its own position, 100 + k, while pack.StructData still holds the old
    // record. The last line time must therefore read 106 (position 2 + 4), the angle 107 and the y
    // shift 109.
    SpaceTransformXData back;
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(pack, X, back);
    EXPECT_EQ(back.TargetOutLineStartLineTime[0], 100.0);
    EXPECT_EQ(back.SourceOutLineLineTimeList.Rows(), 1);
    EXPECT_EQ(back.SourceOutLineLineTimeList.Cols(), 5);
    EXPECT_EQ(back.SourceOutLineLineTimeList[4], 106.0);
    EXPECT_EQ(back.RotateArc[0], 107.0);
    EXPECT_EQ(back.Translation.Rows(), 2);
    EXPECT_EQ(back.Translation[1], 109.0);

    // The round trip returns every field, both forms alike.
    SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(x, X, pack);
    // X was overwritten above and has been flattened again, so both forms must give back x itself.
    // A ten-row column has equal row and element counts, hence the two bounds agree here.
    SpaceTransformXData a, b;
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(pack, X, a);
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStrColumn(pack, X, b);
    EXPECT_TRUE(SameRecord(a, x));
    EXPECT_TRUE(SameRecord(b, x));
}

TEST(SpaceTransformFlatCode, NoSamplesAndShortVectors) {
    CEmxReal X;
    SpaceTransformPackData pack;
    // Without samples the angle moves up to position 2 and the shift to 3 and 4. The empty section
    // must keep its 1 x 0 shape through the round trip.
    SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(Record(0), X, pack);
    ASSERT_EQ(X.Numel(), 5);
    EXPECT_EQ(pack.iSection_2_PackData[2].Size[0], 1);
    EXPECT_EQ(pack.iSection_2_PackData[2].Size[1], 0);
    EXPECT_EQ(pack.iSection_2_PackData[2].Count, 0);
    SpaceTransformXData back;
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(pack, X, back);
    EXPECT_EQ(back.SourceOutLineLineTimeList.Rows(), 1);
    EXPECT_EQ(back.SourceOutLineLineTimeList.Cols(), 0);
    EXPECT_EQ(back.Translation[0], -2.0);

    // Four values for N = 5: the line times (positions 3 ... 7) are the first field that does not fit.
    SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(Record(5), X, pack);
    // TS and TE fit at positions 1 and 2. The report names the last position the list needs,
    // counted from 1, not the first one missing.
    CEmxReal shortX(4, 1, {1, 2, 3, 4});
    const std::string err = PlanningFailureText([&] {
        SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(pack, shortX, back);
    });
    EXPECT_NE(err.find("Index value 7 exceeds valid range [1-4] for array 'X'"), std::string::npos) << err;
    // A 2 x 5 array holds the ten values for the any-shape form; the column form sees two rows.
    CEmxReal wide(2, 5);
    for (int k = 0; k < 10; ++k) wide[k] = X[k];
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(pack, wide, back);
    EXPECT_TRUE(SameRecord(back, Record(5)));
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStrColumn(pack, wide, back); }));

    // A layout section whose dimensions disagree with its count.
    pack.iSection_2_PackData[4].Size[0] = 3;
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
                               SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(pack, X, back);
                           }),
                           "Size mismatch"));
}

TEST(SpaceTransformFlatCode, FieldsOfAnotherShapeAreRefused) {
    CEmxReal X;
    SpaceTransformPackData pack;
    SpaceTransformXData x = Record(3);
    // Three elements where the shift's role allows 2.
    x.Translation = CEmxReal(3, 1);
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(x, X, pack); }));
    x = Record(3);
    // The role's count is the number of columns, 3, but a 2 x 3 list holds 6 elements.
    x.SourceOutLineLineTimeList = CEmxReal(2, 3);
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(x, X, pack); }));
    x = Record(3);
    // An empty angle has 0 elements instead of 1.
    x.RotateArc = CEmxReal(1, 0);
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(x, X, pack); }));
}

TEST(PlanarTransform, PointLists) {
    // No rotation and no shift: every value unchanged, bit for bit.
    CEmxReal P(2, 3, {1.5, -2.25, 0.0, -0.0, 1e300, -7.0});
    const CEmxReal P0 = P;
    TransformPoint2D(P, CEmxReal(1, 1, {0.0}), CEmxReal(2, 1, {0.0, 0.0}));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(P[k], P0[k]) << k;

    // A quarter turn takes (1, 0) to (0, 1) before the shift.
    CEmxReal Q(2, 2, {1, 0, 2, 3});
    // Only the first element of the angle counts, so 99.0 must have no effect. The second point
    // (2, 3) turns to (-3, 2) and lands on (7, 22). The cosine of M_PI / 2 is not exactly 0 in
    // doubles, hence the tolerances.
    TransformPoint2D(Q, CEmxReal(1, 2, {M_PI / 2, 99.0}), CEmxReal(2, 1, {10, 20}));
    EXPECT_NEAR(Q[0], 10.0, 1e-15);
    EXPECT_NEAR(Q[1], 21.0, 1e-15);
    EXPECT_NEAR(Q[2], 10.0 - 3.0, 1e-14);
    EXPECT_NEAR(Q[3], 20.0 + 2.0, 1e-14);

    // No points: the shift is not examined; an empty angle always fails.
    CEmxReal none(2, 0);
    // The shift's shape is checked once per point, so a 1 x 3 shift passes when there are none.
    // The angle is checked before the points are counted.
    TransformPoint2D(none, CEmxReal(1, 1), CEmxReal(1, 3));
    EXPECT_EQ(none.Cols(), 0);
    EXPECT_TRUE(RaisesReport([&] { TransformPoint2D(none, CEmxReal(0, 0), CEmxReal(2, 1)); }));
    EXPECT_TRUE(RaisesReport([&] { TransformPoint2D(Q, CEmxReal(1, 1), CEmxReal(1, 2)); }));
}

TEST(PlanarTransform, OutlinesMoveEveryPoint) {
    const CEmxReal o = RandomPlanarOutline(3, 7);
    CEmxReal out;
    TransformOutLine2D(o, CEmxReal(1, 1, {0.0}), CEmxReal(2, 1), out);
    EXPECT_TRUE(out.SameAs(o));

    const double th = 0.7, tx = -1.25, ty = 3.5;
    TransformOutLine2D(o, CEmxReal(1, 1, {th}), CEmxReal(2, 1, {tx, ty}), out);
    ASSERT_EQ(out.Rows(), 13);
    ASSERT_EQ(out.Cols(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out.At(0, k), o.At(0, k));
    // The step 1/16 is exact in binary, so t reaches 3.0 without rounding and the end of the
    // outline is compared too. Evaluating positions checks that the moved coefficients still
    // describe the same curve, turned and shifted.
    for (double t = 0; t <= 3.0; t += 0.0625) {
        const auto p = PlanarAt(o, t), q = PlanarAt(out, t);
        EXPECT_NEAR(q[0], std::cos(th) * p[0] - std::sin(th) * p[1] + tx, 1e-12) << t;
        EXPECT_NEAR(q[1], std::sin(th) * p[0] + std::cos(th) * p[1] + ty, 1e-12) << t;
    }

    // No sections: 13 x 0 whatever the shift; three dimensions are refused.
    TransformOutLine2D(CEmxReal(13, 0), CEmxReal(1, 1), CEmxReal(0, 0), out);
    EXPECT_EQ(out.Rows(), 13);
    EXPECT_EQ(out.Cols(), 0);
    // Nineteen rows give (19 - 1) / 6 = 3 coordinates per section, where only 2 are accepted.
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
                               TransformOutLine2D(CEmxReal(19, 1), CEmxReal(1, 1), CEmxReal(2, 1), out);
                           }),
                           "Assertion failed."));
    EXPECT_TRUE(RaisesReport([&] { TransformOutLine2D(o, CEmxReal(0, 1), CEmxReal(2, 1), out); }));
    EXPECT_TRUE(RaisesReport([&] { TransformOutLine2D(o, CEmxReal(1, 1), CEmxReal(1, 2), out); }));
}

namespace {

// The residual's data for source and target, with X0 of the calibration's start.
struct Residual {
    CEmxReal X0;
    SpaceTransformUserData u;
    // The start takes K and P before N, the reverse of this constructor's order. X0 and u must
    // come from the same call, since u.gpackdata is the layout of that X0.
    Residual(const CEmxReal& s, const CEmxReal& t, int N, double K = 0.5, double P = 0.5) {
        SpaceTransformCalibrationStart(s, t, K, P, N, X0, u);
    }
    // X may differ from X0 in its values, but it needs the N + 5 positions that the layout names.
    std::vector<double> Y(const CEmxReal& X) const {
        std::vector<double> y;
        GenCurY(X.Data(), X.Numel(), u, y);
        return y;
    }
};

}  // namespace

// Both starts are 0 and both ends are reached, the line times rise, and each range of 4 exceeds
// the required 4 * 0.5 = 2. No distance, weight or penalty is left, and the comparison is exact.
TEST(OutlineApproachResidual, StartOnTheSameOutlineIsAllZeros) {
    const CEmxReal o = RandomPlanarOutline(4, 11);
    Residual r(o, o, 6);
    ASSERT_EQ(r.X0.Numel(), 11);
    EXPECT_EQ(r.X0[0], 0.0);
    EXPECT_EQ(r.X0[1], 4.0);
    EXPECT_EQ(r.X0[2], 0.0);
    EXPECT_EQ(r.X0[7], 4.0);
    const std::vector<double> y = r.Y(r.X0);
    ASSERT_EQ(y.size(), 3u * 6 + 5);
    for (size_t k = 0; k < y.size(); ++k) EXPECT_EQ(y[k], 0.0) << k;
    EXPECT_EQ(r.u.SourceAllLineTime, (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST(OutlineApproachResidual, PenaltyTerms) {
    // Source: (0, 0) -> (10, 0) over line time 10; target: (0, 1) -> (0, 21) over 20.
    const CEmxReal s = PlanarPolyline({10}, {{{0, 0}}, {{10, 0}}});
    const CEmxReal t = PlanarPolyline({20}, {{{0, 1}}, {{0, 21}}});
    // With N = 4 the vector has 3 * 4 + 5 = 17 values: distances at 0 to 3, the six single scores
    // at 4 to 9, range scores at 10 to 13 and order scores at 14 to 16. The required ranges are 20
    // * 0.5 = 10 on the target and 10 * 0.5 = 5 on the source.
    Residual r(s, t, 4, /*K=*/2.0, /*P=*/0.5);
    CEmxReal X = r.X0;
    // Line times (-0.1, 2, 1, 13): the first sampled at 0, the last at 10.
    X[2] = -0.1, X[3] = 2, X[4] = 1, X[5] = 13;
    X[0] = 3;   // TS
    X[1] = 9;   // TE
    X[6] = 0;   // no rotation
    X[7] = 1;   // shift (1, -1)
    X[8] = -1;
    const std::vector<double> y = r.Y(X);
    ASSERT_EQ(y.size(), 17u);
    // Target samples at 3, 5, 7, 9 -> (0, 4), (0, 6), (0, 8), (0, 10); moved source
    // samples at 0, 2, 1, 10 -> (1, -1), (3, -1), (2, -1), (11, -1).
    const double expectD[4] = {1 + 25, 9 + 49, 4 + 81, 121 + 121};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(y[k], expectD[k], 1e-12) << k;
    EXPECT_DOUBLE_EQ(y[4], 3 * -0.1 * 10000);                   // StartScore
    EXPECT_DOUBLE_EQ(y[5], (9 - 20) * (13 - 10) * 10000.0);     // EndScore
    EXPECT_DOUBLE_EQ(y[6], (10 - 6) * (10 - 6) * 10000.0);      // TargetRangeScore: |6| < 10
    EXPECT_EQ(y[7], 0.0);                                       // SourceRangeScore: |13.1| >= 5
    EXPECT_DOUBLE_EQ(y[8], 0.01 * 2);                           // SourceStartWeight
    EXPECT_DOUBLE_EQ(y[9], 9 * 2.0);                            // TargetStartWeight
    EXPECT_NEAR(y[10], 100.0, 1e-9);                            // -0.1 below the source
    EXPECT_EQ(y[11], 0.0);
    EXPECT_EQ(y[12], 0.0);
    EXPECT_DOUBLE_EQ(y[13], 9 * 10000.0);                       // 3 above S = 10
    EXPECT_EQ(y[14], 0.0);                                      // 2 - (-0.1)
    EXPECT_DOUBLE_EQ(y[15], 10000.0);                           // 1 - 2 = -1
    EXPECT_EQ(y[16], 0.0);

    // (0, 2, 1, 3): order scores (0, 10000, 0).
    X[2] = 0, X[3] = 2, X[4] = 1, X[5] = 3;
    const std::vector<double> y2 = r.Y(X);
    EXPECT_EQ(y2[14], 0.0);
    EXPECT_EQ(y2[15], 10000.0);
    EXPECT_EQ(y2[16], 0.0);

    // TS above TE: every target sample at min(TE, E) = 9, (0, 10).
    X[0] = 12, X[1] = 9;
    X[7] = 0, X[8] = 0;
    const std::vector<double> y3 = r.Y(X);
    const double sx[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(y3[k], sx[k] * sx[k] + 100, 1e-12) << k;
    EXPECT_DOUBLE_EQ(y3[6], (10 + 3) * (10 + 3) * 10000.0);
}

TEST(OutlineApproachResidual, OneSampleAndWrongCounts) {
    const CEmxReal s = PlanarPolyline({4}, {{{0, 0}}, {{4, 0}}});
    Residual r(s, s, 1, 0.0, 0.25);
    ASSERT_EQ(r.X0.Numel(), 6);
    EXPECT_EQ(r.X0[2], 4.0);  // N = 1: the single value S
    const std::vector<double> y = r.Y(r.X0);
    ASSERT_EQ(y.size(), 8u);
    EXPECT_EQ(y[0], 0.0);
    // One distance comes first, so SourceRangeScore is at index 1 + 3. A single sample spans no
    // range, and the 8 values contain no order score.
    EXPECT_DOUBLE_EQ(y[1 + 3], 1.0 * 1.0 * 10000);  // SourceRangeScore: D = 0 < S·P = 1

    // A layout with another sample count than the data's N.
    Residual r3(s, s, 3);
    // The layout still describes three line times and X0 still fits it, so unflattening succeeds
    // and the count comparison with N is what fails.
    r3.u.nSamplePointCount = 2;
    std::vector<double> out;
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GenCurY(r3.X0.Data(), r3.X0.Numel(), r3.u, out); }),
                           "Assertion failed."));
    // N = 0: no line time to read.
    Residual r0(s, s, 0);
    EXPECT_EQ(r0.X0.Numel(), 5);
    EXPECT_TRUE(RaisesReport([&] { GenCurY(r0.X0.Data(), r0.X0.Numel(), r0.u, out); }));
    // Outlines that are not both planar.
    CEmxReal X0;
    SpaceTransformUserData u;
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformCalibrationStart(CEmxReal(19, 1), s, 0, 0, 3, X0, u); }));
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformCalibrationStart(s, CEmxReal(19, 1), 0, 0, 3, X0, u); }));
    // Thirteen rows make this outline planar, but with no section there is no end line time to
    // read.
    EXPECT_TRUE(RaisesReport([&] { SpaceTransformCalibrationStart(CEmxReal(13, 0), s, 0, 0, 3, X0, u); }));
}
