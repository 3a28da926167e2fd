/*
 * Checks the scalar remap from its default state through fitting, failed fits and saturation, and
 * then the matrix remap. Members are often set by hand to isolate one branch, and the add flag is
 * cleared where the bare curve is to be compared. Exact comparisons are used where the arithmetic
 * is reproducible, tolerances where a linear solve is involved.
 */
#include "planning/kinematics/scaleremap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "planning/core/failuretext_testhelper.h"

namespace {

// Compares the seven members, so a failed fit that stored just some of its results would show up.
bool SameRecord(const CInputAxisScaleRemapData& a, const CInputAxisScaleRemapData& b) {
    return a.ControlX.SameAs(b.ControlX) && a.p.SameAs(b.p) && a.BasisList.SameAs(b.BasisList) &&
           a.XScaleList.SameAs(b.XScaleList) && a.YBasis.SameAs(b.YBasis) &&
           a.BeAddToOrgInputVal.SameAs(b.BeAddToOrgInputVal) && a.ScaleFactor.SameAs(b.ScaleFactor);
}

}  // namespace

TEST(ScaleRemap, DefaultIsTheIdentityAndWithoutAddingMapsToZero) {
    CInputAxisScaleRemapData r;
    EXPECT_EQ(r.ControlX.Rows(), 0);
    EXPECT_EQ(r.p.Rows(), 1);
    EXPECT_EQ(r.p.Cols(), 0);
    for (double x : {-3.5, 0.0, 7.25}) EXPECT_EQ(AxisNoneLinearScalarMap(x, r), x);
    r.ScaleFactor[0] = 0.5;
    EXPECT_EQ(AxisNoneLinearScalarMap(3, r), 6);
    r.BeAddToOrgInputVal[0] = 0;
    // Without weights and without the added input nothing is left to scale, so the result is 0 and
    // not 3 / 0.5.
    EXPECT_EQ(AxisNoneLinearScalarMap(3, r), 0);
    r.BeAddToOrgInputVal[0] = NAN;
    PlanningFailureText([&] { AxisNoneLinearScalarMap(3, r); });
}

TEST(ScaleRemap, FitInterpolatesItsControlPoints) {
    CInputAxisScaleRemapData r;
    r.BeAddToOrgInputVal[0] = 0;
    const CEmxReal X(4, 1, {-1, 0, 0.5, 2});  // a column X is accepted
    const CEmxReal Y(1, 4, {0.1, -0.2, 0.3, 0.05});
    OneDemFitWithControlPoint(r, X, Y);
    ASSERT_EQ(r.p.Cols(), 3);
    // Four points give three centres, -1, 0.5 and 2; the middle one is -1 + 3 / 2 and coincides
    // with a control point only by the choice of X.
    EXPECT_EQ(r.BasisList[0], -1);
    EXPECT_EQ(r.BasisList[2], 2);
    EXPECT_EQ(r.XScaleList[1], 1.0 / (3.0 / 3));
    EXPECT_TRUE(r.ControlX.SameAs(X));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(AxisNoneLinearScalarMap(X[i], r), Y[i], 1e-12) << i;
    // With the input added and a scale, f(x) = (curve + x) / s.
    r.BeAddToOrgInputVal[0] = 1;
    r.ScaleFactor[0] = 1.25;
    EXPECT_NEAR(AxisNoneLinearScalarMap(0.5, r), (0.3 + 0.5) / 1.25, 1e-12);
}

TEST(ScaleRemap, TwoControlPointsGiveOneBasisAtTheMaximum) {
    CInputAxisScaleRemapData r;
    OneDemFitWithControlPoint(r, CEmxReal(1, 2, {1, 3}), CEmxReal(1, 2, {0.5, -0.5}));
    ASSERT_EQ(r.BasisList.Numel(), 1);
    // With one basis the centre is the upper end, and the slope is 1 / ((3 - 1) / 1) = 0.5. At x =
    // 3 the basis is 0, so the constant alone must give -0.5.
    EXPECT_EQ(r.BasisList[0], 3);
    EXPECT_EQ(r.XScaleList[0], 0.5);
    r.BeAddToOrgInputVal[0] = 0;
    EXPECT_NEAR(AxisNoneLinearScalarMap(1, r), 0.5, 1e-14);
    EXPECT_NEAR(AxisNoneLinearScalarMap(3, r), -0.5, 1e-14);
}

TEST(ScaleRemap, BadFitsFailAndLeaveTheRecordUnchanged) {
    CInputAxisScaleRemapData r;
    // A successful fit comes first so that the record differs from the defaults and an unwanted
    // reset would be noticed.
    OneDemFitWithControlPoint(r, CEmxReal(1, 2, {0, 1}), CEmxReal(1, 2, {0, 1}));
    const CInputAxisScaleRemapData before = r;
    // One control point: the size error.
    EXPECT_NE(PlanningFailureText([&] { OneDemFitWithControlPoint(r, CEmxReal(1, 1, {2}), CEmxReal(1, 1, {1})); })
                  .find("Size mismatch"),
              std::string::npos);
    // Lengths differ; Y as a column; all abscissas equal (the weights would be NaN).
    PlanningFailureText([&] { OneDemFitWithControlPoint(r, CEmxReal(1, 3, {0, 1, 2}), CEmxReal(1, 2, {0, 1})); });
    // The length check accepts this Y, since it holds three values; the refusal comes from the
    // transposed shape in the division.
    PlanningFailureText([&] { OneDemFitWithControlPoint(r, CEmxReal(1, 3, {0, 1, 2}), CEmxReal(3, 1, {0, 1, 2})); });
    PlanningFailureText([&] { OneDemFitWithControlPoint(r, CEmxReal(1, 3, {2, 2, 2}), CEmxReal(1, 3, {0, 1, 2})); });
    EXPECT_TRUE(SameRecord(r, before));
    // An empty X resets the fit and the scale but keeps BeAddToOrgInputVal.
    r.BeAddToOrgInputVal[0] = 0;
    // A divisor other than 1 makes the reset of ScaleFactor visible.
    r.ScaleFactor[0] = 0.7;
    OneDemFitWithControlPoint(r, CEmxReal(0, 0), CEmxReal(0, 0));
    EXPECT_EQ(r.p.Numel(), 0);
    EXPECT_EQ(r.ScaleFactor[0], 1.0);
    EXPECT_EQ(r.BeAddToOrgInputVal[0], 0.0);
}

TEST(ScaleRemap, SaturationStartsBeyondThirtySeven) {
    CInputAxisScaleRemapData r;
    r.p = CEmxReal(1, 1, {2});
    r.BasisList = CEmxReal(1, 1, {0});
    r.XScaleList = CEmxReal(1, 1, {1});
    r.YBasis = CEmxReal(1, 1, {0});
    r.BeAddToOrgInputVal[0] = 0;
    const double e = std::exp(37.0);
    // Exactly 37 still takes the exponential branch. The expression repeats the order of
    // operations of the map, so equality can be exact.
    EXPECT_EQ(AxisNoneLinearScalarMap(37, r), (e - 1) * 2 / (e + 1));
    EXPECT_EQ(AxisNoneLinearScalarMap(37.000001, r), 2.0);
    EXPECT_EQ(AxisNoneLinearScalarMap(-37.000001, r), -2.0);
    // The constant is required once a weight exists; with an empty p its absence would go
    // unnoticed.
    r.YBasis = CEmxReal(1, 0);
    PlanningFailureText([&] { AxisNoneLinearScalarMap(0, r); });
}

TEST(ScaleRemap, CoordinateRemap) {
    const CEmxReal I(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), zero(3, 1);
    const CEmxReal src(3, 2, {1, 2, 3, -4, 5.5, 6});
    CEmxReal out;
    SpaceCoordinateRemap(src, I, zero, out);
    EXPECT_TRUE(out.SameAs(src));
    // out still holds the 3 x 2 result from before and must shrink to 3 x 0.
    SpaceCoordinateRemap(CEmxReal(3, 0), I, zero, out);
    EXPECT_EQ(out.Rows(), 3);
    EXPECT_EQ(out.Cols(), 0);
    // A rotation about z by 90 degrees and an offset.
    const CEmxReal R(3, 3, {0, 1, 0, -1, 0, 0, 0, 0, 1}), t(3, 1, {10, 20, 30});
    SpaceCoordinateRemap(src, R, t, out);
    // The turn maps (x, y) to (-y, x), so the first column (1, 2, 3) gives 8 and 21 after the
    // offset.
    EXPECT_EQ(out.At(0, 0), -2 + 10);
    EXPECT_EQ(out.At(1, 0), 1 + 20);
    EXPECT_EQ(out.At(2, 1), 6 + 30);
}
