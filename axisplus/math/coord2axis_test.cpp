// Tests of C_Coord2Axis on a controller whose conversion slot 0 is the curve
// editor's set-up (linear axes X and Y, a rotary axis about z carrying the
// direction of travel), and on services doubles for convertor failures.
#include "axisplus/math/coord2axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "axisplus/math/mathtool_testhelper.h"

namespace {

using namespace mathtool_test;

// Every test starts from a controller whose conversion slot 0 already holds this axis set-up, so
// the tests below only pass paths and angles.
class Coord2Axis : public ControllerFixture {
protected:
    void SetUp() override {
        // The base fixture goes first because the calls below work on the controller it provides.
        ControllerFixture::SetUp();
        double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, o[3] = {0, 0, 0}, tv[3] = {1, 0, 0};
        controller.BeginSetSpaceCoordinatesConversion(0);
        controller.AddTranslationConversionAxis(0, x, 0);
        controller.AddTranslationConversionAxis(0, y, 0);
        controller.AddRotateConversionAxis(0, o, z, 0);
        // The rotary axis reads 0 when the direction of travel lies along tv, that is +x; a
        // direction of +y then reads a quarter turn. The vector is added before the point, the
        // same order as in the rows sent to slot 0: three direction values, then three position
        // values.
        controller.AddOrgTargetVector(0, -1, tv, 0, -1, 1);
        controller.AddOrgTargetPoint(0, -1, o, 0, -1, 1);
    }
    C_Coord2Axis conv;
};

// The turn value t as an angle difference from want, folded into [-0.5, 0.5).
double TurnOffset(double t, double want) { return t - want - std::floor(t - want + 0.5); }

// A single point has no direction of travel, so the rotary value can only come from the start
// angle, 0.25 turns. The -9 arguments stand for integers that Conv does not read.
TEST_F(Coord2Axis, OnePointPathKeepsItsPoint) {
    PointList path = P({{3, 4}}), axes;
    CMyArray<int> offsets = I({0});
    conv.Conv(controller, -9, -9, path, axes, offsets, nullptr, 0, 1, 0.25, nullptr, nullptr);
    ASSERT_EQ(path.GetSize(), 1);
    EXPECT_EQ(V(path[0]), (std::vector<double>{3, 4}));
    ASSERT_EQ(axes.GetSize(), 1);
    ASSERT_EQ(axes[0].GetSize(), 3);
    EXPECT_NEAR(axes[0][0], 3, 1e-9);
    EXPECT_NEAR(axes[0][1], 4, 1e-9);
    EXPECT_NEAR(TurnOffset(axes[0][2], 0.25), 0, 1e-6);
    EXPECT_EQ(V(offsets), (std::vector<int>{0}));
}

TEST_F(Coord2Axis, AxisRowsFollowTheDirectionOfTravelAndOffsetsTheirPoints) {
    const PointList input = P({{0, 0}, {2, 0}, {4, 0.1}, {6, 2}, {6.5, 4}});
    PointList path = input, axes;
    CMyArray<int> offsets = I({0, 2, 4});
    conv.Conv(controller, -9, -9, path, axes, offsets, nullptr, 0, 1, 0.0, nullptr, nullptr);
    ASSERT_EQ(axes.GetSize(), path.GetSize());
    // Conv has to add samples between the given points. This is also why the offsets are checked
    // below by the position they lead to and not by their old index values.
    ASSERT_GT(path.GetSize(), input.GetSize());
    for (int i = 0; i < path.GetSize(); ++i) {
        EXPECT_NEAR(axes[i][0], path[i][0], 1e-9);
        EXPECT_NEAR(axes[i][1], path[i][1], 1e-9);
    }
    // Offsets index the sampled path at their own points.
    const int original[3] = {0, 2, 4};
    for (int o = 0; o < 3; ++o) {
        EXPECT_NEAR(path[offsets[o]][0], input[original[o]][0], 1e-9) << o;
        EXPECT_NEAR(path[offsets[o]][1], input[original[o]][1], 1e-9) << o;
    }
    EXPECT_NEAR(TurnOffset(axes[0][2], 0.0), 0, 0.01);  // starts about along +x
    // Slot 1: the converted positions (X, Y, radians); slot 0: the working rows.
    int nDem = 0;
    // These reads look at what Conv left in the controller's slots, so they must come before any
    // other conversion, which would overwrite them.
    EXPECT_EQ(SlotPoints(controller, 1, &nDem).size(), 3u * axes.GetSize());
    EXPECT_EQ(nDem, 3);
    EXPECT_EQ(SlotPoints(controller, 0, &nDem).size(), 7u * axes.GetSize());
    // The last chord runs from (6, 2) to (6.5, 4), a direction of (0.5, 2) or about 0.211 turns.
    // The sampled outline is a curve whose end tangent need not equal the chord, hence the wide
    // tolerance of 0.05 turns.
    const double endTurn = std::atan2(2.0, 0.5) / (2 * std::numbers::pi);
    EXPECT_NEAR(TurnOffset(axes[axes.GetSize() - 1][2], endTurn), 0, 0.05);
}

// The first stretch moves along the third coordinate only and has no direction in the XY plane, so
// the rotary axis must hold the start angle until the path turns horizontal. Points have three
// coordinates here, which puts the rotary value at index 3; in the flat path further down it is at
// index 2.
TEST_F(Coord2Axis, VerticalStartKeepsTheStartAngleAndStartDirectionsAreTurns) {
    PointList path = P({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {3, 0, 3}, {6, 0, 3}}), axes;
    CMyArray<int> offsets;
    conv.Conv(controller, -9, -9, path, axes, offsets, nullptr, 0, 1, 0.25, nullptr, nullptr);
    ASSERT_GE(axes.GetSize(), 4);
    ASSERT_EQ(axes[0].GetSize(), 4);
    EXPECT_NEAR(TurnOffset(axes[0][3], 0.25), 0, 1e-6);
    EXPECT_NEAR(TurnOffset(axes[1][3], 0.25), 0, 1e-6);
    EXPECT_NEAR(TurnOffset(axes[axes.GetSize() - 1][3], 0.0), 0, 1e-3);  // the horizontal stretch runs along +x

    path = P({{0, 0}, {1, 0}, {2, 0}});
    // The path itself runs along +x, which is 0 turns. Rows reading 0.5 and 0.75 at the two ends
    // therefore prove that the pointers replace the directions taken from the path.
    double startDirection = 0.5, endDirection = 0.75;
    conv.Conv(controller, -9, -9, path, axes, offsets, nullptr, 0, 1, 0.5, &startDirection, &endDirection);
    EXPECT_NEAR(TurnOffset(axes[0][2], 0.5), 0, 1e-6);
    EXPECT_NEAR(TurnOffset(axes[axes.GetSize() - 1][2], 0.75), 0, 1e-6);
}

// The path sets off along +y, 0.25 turns, while the axis stands at 0. The transition has to cover
// that quarter turn with X and Y held at the first point.
TEST_F(Coord2Axis, TransitionTurnsOnTheSpotAndJoinsTheFirstAxisRow) {
    PointList path = P({{0, 0}, {0, 1}, {0, 2}, {0.5, 3}}), axes, transition;
    CMyArray<int> offsets;
    conv.Conv(controller, -9, -9, path, axes, offsets, &transition, 0, 1, 0.0, nullptr, nullptr);
    ASSERT_GT(transition.GetSize(), 1);
    for (int i = 0; i < transition.GetSize(); ++i) {
        EXPECT_NEAR(transition[i][0], 0, 1e-9);
        EXPECT_NEAR(transition[i][1], 0, 1e-9);
    }
    EXPECT_NEAR(TurnOffset(transition[0][2], 0.0), 0, 1e-6);
    const CMyArray<double>& joint = transition[transition.GetSize() - 1];
    // The rows are compared whole and without TurnOffset. A rotary value that is right but one
    // full turn away would fail here, as the real axis would have to spin between the two rows.
    EXPECT_LE(MT::Get_Vector_Length(MT::Get_Vector_Sub(joint, axes[0])), 1.4901e-6);

    // Start angle equal to the first direction: one transition row.
    path = P({{0, 0}, {0, 1}, {0, 2}});
    conv.Conv(controller, -9, -9, path, axes, offsets, &transition, 0, 1, 0.25, nullptr, nullptr);
    EXPECT_EQ(transition.GetSize(), 1);
}

// The 37 points lie 10 degrees apart and the last closes the circle on the first.
// Counter-clockwise travel starts at (10, 0) along +y, which matches the start angle of 0.25.
TEST_F(Coord2Axis, AroundACircleTheRotaryAxisFollowsTheTangent) {
    PointList path, axes;
    for (int i = 0; i <= 36; ++i) {
        const double a = 2 * std::numbers::pi * i / 36;
        path.Add(A({10 * std::cos(a), 10 * std::sin(a)}));
    }
    CMyArray<int> offsets;
    conv.Conv(controller, -9, -9, path, axes, offsets, nullptr, 0, 1, 0.25, nullptr, nullptr);
    ASSERT_EQ(axes.GetSize(), path.GetSize());
    // The angle is taken from the returned position, not from the loop index, because path now
    // holds samples. At (0, 10) a is 0.25 and the tangent is 0.5 turns, along -x. TurnOffset
    // absorbs the jump of atan2 from +0.5 to -0.5.
    for (int i = 0; i < axes.GetSize(); ++i) {
        // The tangent of the point at angle a runs at a + 90 degrees.
        const double a = std::atan2(path[i][1], path[i][0]) / (2 * std::numbers::pi);
        EXPECT_NEAR(TurnOffset(axes[i][2], a + 0.25), 0, 1e-3) << i;
    }
}

// Forwards to the real services; the convertor can be made to fail.
class CFailingConvertor final : public CForwardingOutlineServices {
public:
    using CForwardingOutlineServices::CForwardingOutlineServices;
    // Records the first start value of each attempt and answers without forwarding to the real
    // convertor, so even a success writes no axis positions.
    int ConvertSpaceCoordinatesToAxisPos(int, int, int, double* pfStartAxisPos, WCHAR** pErroRetCodeStr,
                                         int) override {
        starts.push_back(pfStartAxisPos[0]);
        const bool ok = std::fabs(pfStartAxisPos[0] - succeedAt) < 1e-12;  // never with NaN
        // The digit is the number of the attempt, which lets a test tell whose text it received.
        // It is a single character and so fits up to nine attempts. The buffer belongs to this
        // object and is replaced by the next call.
        text = u"转换失败 " + std::u16string(1, char16_t(u'0' + starts.size()));
        *pErroRetCodeStr = ok ? nullptr : text.data();
        return ok ? 1 : 0;
    }
    double succeedAt = std::nan("");
    std::vector<double> starts;
    std::u16string text;
};

TEST_F(Coord2Axis, Outline2AxisPosFeedsTheMappedValues) {
    const PointList points = P({{1, 0, 7, 2, 3, 7}, {0, 1, 7, 4, 5, 7}});
    PointList axisPositions;
    CMyArray<int> unused;
    // The 7s sit at indices 2 and 5, which the map replaces by -1. Slot 0 must show 0 in those
    // places, so {1, 0, 7, 2, 3, 7} arrives as 1, 0, 0, 2, 3, 0.
    ASSERT_EQ(conv.Outline2AxisPos(controller, points, unused, I({0, 1, -1, 3, 4, -1}), A({0, 0, 0}),
                                   axisPositions, 0),
              nullptr);
    EXPECT_EQ(SlotPoints(controller, 0), (std::vector<double>{1, 0, 0, 2, 3, 0, 0, 1, 0, 4, 5, 0}));
    ASSERT_EQ(axisPositions.GetSize(), 2);
    EXPECT_NEAR(axisPositions[1][0], 4, 1e-9);
    EXPECT_NEAR(axisPositions[1][1], 5, 1e-9);
    // This method hands back the convertor's radians; turns appear only in the axis rows of Conv.
    EXPECT_NEAR(axisPositions[1][2], std::numbers::pi / 2, 1e-9);

    // The first map is one entry short of six; the next one names index 6, past the end of a
    // six-value point.
    EXPECT_THROW(conv.Outline2AxisPos(controller, points, unused, I({0, 1, -1, 3, 4}), A({}), axisPositions, 0),
                 CMy_Assert_Exception);
    EXPECT_THROW(conv.Outline2AxisPos(controller, points, unused, I({0, 1, -1, 3, 6, -1}), A({}), axisPositions, 0),
                 CMy_Assert_Exception);
    EXPECT_THROW(conv.Outline2AxisPos(controller, P({{0, 0, 0, 1, 1, 0}}), unused, I({0, 1, 2, 3, 4, 5}), A({}),
                                      axisPositions, 0),
                 CMy_Assert_Exception);  // a direction shorter than 1e-9

    CObjectOutlineServices real(controller);
    CFailingConvertor failing(real);
    const std::vector<std::vector<double>> before = V(axisPositions);
    WCHAR* text = conv.Outline2AxisPos(failing, points, unused, I({0, 1, -1, 3, 4, -1}), A({0, 0, 0}),
                                       axisPositions, 0);
    // Comparing pointers shows that the convertor's own buffer comes back and not a copy. No
    // message box may appear, since reporting is left to the caller here.
    EXPECT_EQ(text, failing.text.data());
    EXPECT_EQ(V(axisPositions), before);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

TEST_F(Coord2Axis, ConvertRetryStartAngleTriesEightOffsets) {
    CObjectOutlineServices real(controller);
    CFailingConvertor failing(real);
    const double pi = std::numbers::pi;
    // The shift of -π/2 is fifth in the order 0, +π/4, -π/4, +π/2, -π/2, so exactly five starts
    // also prove that the tries end at the first success.
    failing.succeedAt = 1.0 - pi / 2;
    WCHAR* text = nullptr;
    EXPECT_EQ(C_Coord2Axis::ConvertRetryStartAngle(failing, 0, 0, 1, A({1.0, 5, 6}), &text, 0), 1);
    EXPECT_EQ(failing.starts.size(), 5u);

    failing.succeedAt = std::nan("");
    // Without clearing, the count and the digit in the text would carry on from the five earlier
    // attempts.
    failing.starts.clear();
    EXPECT_EQ(C_Coord2Axis::ConvertRetryStartAngle(failing, 0, 0, 1, A({1.0}), &text, 0), 0);
    const double offsets[8] = {0, pi / 4, -pi / 4, pi / 2, -pi / 2, 3 * pi / 4, -3 * pi / 4, pi};
    ASSERT_EQ(failing.starts.size(), 8u);
    // Each shift is applied to the original 1.0 and does not build on the shift before it.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(failing.starts[i], 1.0 + offsets[i], 1e-15) << i;
    EXPECT_EQ(std::u16string(text), u"转换失败 8");
}

TEST_F(Coord2Axis, AFailedConversionInsideConvShowsTheTextThenReports) {
    CObjectOutlineServices real(controller);
    CFailingConvertor failing(real);
    PointList path = P({{0, 0}, {1, 0}, {2, 0}}), axes;
    CMyArray<int> offsets;
    EXPECT_THROW(conv.Conv(failing, -9, -9, path, axes, offsets, nullptr, 0, 1, 0, nullptr, nullptr),
                 CMy_Assert_Exception);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The digit 1 shows that the text comes from the first attempt.
    EXPECT_EQ(boxes[0].text, u"转换失败 1");
    PointList empty;
    EXPECT_THROW(conv.Conv(controller, -9, -9, empty, axes, offsets, nullptr, 0, 1, 0, nullptr, nullptr),
                 CMy_Assert_Exception);
    // Both axis indices are 0 and exist in a one-value point, so the rejection cannot rest on an
    // index out of range.
    PointList oneValue = P({{1}, {2}});
    EXPECT_THROW(conv.Conv(controller, -9, -9, oneValue, axes, offsets, nullptr, 0, 0, 0, nullptr, nullptr),
                 CMy_Assert_Exception);
}

}  // namespace
