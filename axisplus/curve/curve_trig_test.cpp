// Triggers along a curve's path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

TEST(CurveTrig, SettersFillTheirKind) {
    using T = CCurve_Edit::CTrig_Info;
    // One row holds a setter call and the fields expected from it. The lambda takes the curve as a
    // parameter so that every row can run on a fresh one.
    struct Case {
        std::function<int(CCurve_Edit&)> set;
        int attr, target, value;
        double fvalue;
        std::vector<double> speed;
    } cases[] = {
        {[](CCurve_Edit& e) { return e.Set_Trig_Output(3, 0, 0, 5, 1); }, T::kSetOutput, 5, 1, 0.0, {}},
        {[](CCurve_Edit& e) { return e.Set_Trig_Output_Pulse(3, 0, 0, 6, 0, 0.02); }, T::kOutputPulse, 6, 0, 0.02, {}},
        {[](CCurve_Edit& e) { return e.Set_Trig_Axis_Run(3, 0, 0, 7, 10, 100, 1000, 5.5, 1); },
         T::kAxisMoveDist, 7, -1, 5.5, {10, 100, 1000}},
        {[](CCurve_Edit& e) { return e.Set_Trig_Axis_Run(3, 0, 0, 7, 10, 100, 1000, -5.5, 0); },
         T::kAxisMovePos, 7, -1, -5.5, {10, 100, 1000}},
        {[](CCurve_Edit& e) { return e.Set_Trig_Axis_Stop(3, 0, 0, 8); }, T::kAxisStop, 8, -1, 0.0, {}},
        {[](CCurve_Edit& e) { return e.Set_Trig_Reg(3, 0, 0, -2, 40, 1.25); }, T::kSetRegister, -2, 40, 1.25, {}},
        {[](CCurve_Edit& e) { return e.Set_Trig_Axis_TrackLength(3, 0, 0, 9, 2.5); }, T::kAxisFollowLength, 9, -1,
         2.5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        CCurve_Edit e;
        // Starting from 3 shows that the 1 expected below comes from the setter and is not simply
        // the initial state.
        e.Set_State(3);
        ASSERT_EQ(c.set(e), 1);
        EXPECT_EQ(e.m_nState, 1);
        ASSERT_EQ(e.m_gcTrig.GetSize(), 1);
        const T& t = e.m_gcTrig[0];
        EXPECT_EQ(t.nRef_Point, 3);
        EXPECT_EQ(t.fPos_Offset, 0.0);
        EXPECT_EQ(t.fTime_Offset, 0.0);
        EXPECT_EQ(t.nAttr, c.attr);
        EXPECT_EQ(t.nTarget, c.target);
        EXPECT_EQ(t.nValue, c.value);
        EXPECT_EQ(t.fValue, c.fvalue);
        // Compares order as well as values, so swapped velocity and acceleration would fail. Kinds
        // without speeds expect an empty list.
        EXPECT_EQ(Std(t.gfSpeed), c.speed);
        // NaN marks a trigger that has not been planned yet. It equals nothing, itself included,
        // hence isnan in place of EXPECT_EQ.
        EXPECT_TRUE(std::isnan(t.fTrig_Time));
    }
}

TEST(CurveTrig, OffsetsAndTargetPositionMustBeUsable) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    const double nan = std::nan("");
    // Three ways to be unusable: not a number, too large in magnitude, and nonzero but so small
    // that it is subnormal.
    for (double bad : {nan, 1e21, 1e-310}) {
        EXPECT_EQ(e.Set_Trig_Output(0, bad, 0, 1, 1), 0);
        EXPECT_EQ(e.Set_Trig_Axis_Stop(0, 0, bad, 1), 0);
        EXPECT_EQ(e.Set_Trig_Axis_Run(0, 0, 0, 1, 1, 1, 1, bad, 0), 0);
        // Reading the texts also empties the capture; otherwise the second pass would find six
        // boxes instead of three.
        EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"fPos_Offset 不是有效的值 .",
                                                              u"fTime_Offset 不是有效的值 .",
                                                              u"fTarget_Pos 不是有效的值 ."}));
    }
    EXPECT_EQ(e.m_gcTrig.GetSize(), 0);
    // -1e20 is large but still accepted, which puts the limit on the magnitude between 1e20 and
    // 1e21.
    EXPECT_EQ(e.Set_Trig_Reg(0, -1e20, 0, 0, 0, 0), 1);
    EXPECT_EQ(e.Set_Trig_Output_Pulse(0, 0, -1e20, 0, 0, 0), 1);
    ASSERT_EQ(e.m_gcTrig.GetSize(), 2);
    EXPECT_EQ(e.m_gcTrig[0].fPos_Offset, -1e20);
    EXPECT_EQ(e.m_gcTrig[1].fTime_Offset, -1e20);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurveTrig, BrokenPreconditionsAddNothing) {
    CCurve_Edit e;
    int index = -1;
    // Appending a line brings one trigger of its own, so the count of 1 checked in the loop is the
    // starting level, not a leftover of a failed call.
    ASSERT_EQ(e.Append_Line_Pos(Ints({0}), Doubles({1}), 5, 0, 1, index), 1);
    // Each call breaks a single precondition and keeps the other arguments valid, so a throw can
    // be traced to one assert. The NaN jerk is caught because NaN > 0 is false.
    std::function<int()> broken[] = {
        [&] { return e.Set_Trig_Output(-1, 0, 0, 1, 1); },
        [&] { return e.Set_Trig_Output(0, 0, 0, -1, 1); },
        [&] { return e.Set_Trig_Output(0, 0, 0, 1, 2); },
        [&] { return e.Set_Trig_Output_Pulse(0, 0, 0, 1, -1, 1); },
        [&] { return e.Set_Trig_Axis_Run(0, 0, 0, 1, 0, 1, 1, 0, 0); },
        [&] { return e.Set_Trig_Axis_Run(0, 0, 0, 1, 1, 0, 1, 0, 0); },
        [&] { return e.Set_Trig_Axis_Run(0, 0, 0, 1, 1, 1, std::nan(""), 0, 0); },
        [&] { return e.Set_Trig_Axis_Run(0, 0, 0, 1, 1, 1, 1, 0, 2); },
        [&] { return e.Set_Trig_Axis_Run(0, 0, 0, -1, 1, 1, 1, 0, 0); },
        [&] { return e.Set_Trig_Axis_Stop(0, 0, 0, -1); },
        [&] { return e.Set_Trig_Reg(0, 0, 0, -3, 0, 0); },
        [&] { return e.Set_Trig_Reg(0, 0, 0, 0, -1, 0); },
        [&] { return e.Set_Trig_Axis_TrackLength(-1, 0, 0, 1, 0); },
    };
    for (auto& f : broken) {
        EXPECT_THROW(f(), CMy_Assert_Exception);
        // All calls share one curve, so the count is checked after each throw to tell which call
        // added something.
        EXPECT_EQ(e.m_gcTrig.GetSize(), 1);
    }
    // A reference beyond the list is taken (planning checks it).
    EXPECT_EQ(e.Set_Trig_Axis_Stop(9, 0, 0, 1), 1);
    // Index 0 is the line's own trigger, so the new one sits at 1.
    EXPECT_EQ(e.m_gcTrig[1].nRef_Point, 9);
}

TEST(CurveTrig, ATriggerAfterAnExecutionStartsANewCurve) {
    CCurve_Edit e;
    int index = -1;
    ASSERT_EQ(e.Append_Line_Pos(Ints({0}), Doubles({1}), 5, 0, 1, index), 1);
    // From here the next append must start over instead of extending the executed curve.
    e.Mark_Executed();
    ASSERT_EQ(e.Set_Trig_Output(0, 0, 0, 1, 1), 1);
    EXPECT_EQ(e.Get_Cmd_Count(), 0);
    // The old line's own trigger went with its command; a count of 2 would mean that it had
    // survived.
    ASSERT_EQ(e.m_gcTrig.GetSize(), 1);
    EXPECT_EQ(e.m_gcTrig[0].nAttr, CCurve_Edit::CTrig_Info::kSetOutput);
    EXPECT_EQ(e.m_nExecuted, 0);
}
