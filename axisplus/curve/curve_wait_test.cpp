// Wait commands of a curve.
#include <gtest/gtest.h>

#include <cmath>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

// Tests the wait commands in three situations: on an empty curve, after two lines, and with bad
// arguments. BoxCapture collects the message texts, so a case can check what the user would see
// along with the return value, the reported index and the stored commands and triggers. Reading
// Texts() also has to empty the capture, since the loops expect a fresh count on every pass.
TEST(CurveWait, NeverTheFirstCommand) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    const std::u16string text = u"插入等待前需要先通过 Append_Line_Pos 指定起点 .";
    int index = -1;
    EXPECT_EQ(e.Append_Wait_Time(1.0, 1, index), 0);
    EXPECT_EQ(index, 0);
    // Set back to -1 so that the 0 expected next must have been written by the refused call.
    index = -1;
    EXPECT_EQ(e.Append_Wait_IoIn(3, 1, 1, index), 0);
    EXPECT_EQ(index, 0);
    index = -1;
    EXPECT_EQ(e.Append_Wait_Axis_State(2, 1, 1, index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(e.Append_Wait_Time(1.0), 0);
    EXPECT_EQ(e.Append_Wait_Axis_State(2, 1), 0);
    // One text for each of the five refused calls, short forms included.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>(5, text));
    EXPECT_EQ(e.Get_Cmd_Count(), 0);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 0);
}

TEST(CurveWait, WaitsStandWhereTheCurveStands) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    int index = -1;
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 0, 1, index), 1);
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 20}), 5, 0, 2, index), 1);
    const int ids[1] = {0};
    const double one[1] = {1.0};
    const int comb[1] = {1};
    // Set between the lines and the waits so that the next stored command, a wait, has to pick the
    // parameters up.
    e.Set_SectionCurve_Param(1, ids, one, one, one, comb);
    // Zero is the smallest time accepted. The two lines hold indexes 0 and 1, so this wait gets 2.
    ASSERT_EQ(e.Append_Wait_Time(0.0, 3, index), 1);
    EXPECT_EQ(index, 2);
    ASSERT_EQ(e.Append_Wait_IoIn(4, 1, 4, index), 1);
    EXPECT_EQ(index, 3);
    ASSERT_EQ(e.Append_Wait_Axis_State(2, 0, 5, index), 1);
    EXPECT_EQ(index, 4);
    ASSERT_EQ(e.Append_Wait_Time(2.5), 1);
    ASSERT_EQ(e.Append_Wait_Axis_State(6, 1), 1);
    ASSERT_EQ(e.Get_Cmd_Count(), 7);
    struct Want {
        // A timed wait is expected to keep target -1 and state 0, and the other kinds a delay of
        // 0.0.
        int attr, target, state, mark;
        double delay;
    } want[5] = {{10, -1, 0, 3, 0.0}, {11, 4, 1, 4, 0.0}, {12, 2, 0, 5, 0.0}, {10, -1, 0, 0, 2.5}, {12, 6, 1, 0, 0.0}};
    for (int i = 0; i < 5; ++i) {
        const auto& c = e.m_gcCmd[2 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.nAttr, want[i].attr);
        EXPECT_EQ(c.nWaitTarget, want[i].target);
        EXPECT_EQ(c.nWaitState, want[i].state);
        EXPECT_EQ(c.nMark, want[i].mark);
        EXPECT_EQ(c.fDelay, want[i].delay);
        EXPECT_EQ(Std(c.giAxis), (std::vector<int>{0, 1}));
        ASSERT_EQ(c.gcCmd_Pos.GetSize(), 1);
        // The end of the second line, repeated by every wait: a wait adds no movement, however
        // many follow each other.
        EXPECT_EQ(Std(c.gcCmd_Pos[0]), (std::vector<double>{10, 20}));
        EXPECT_EQ(Std(c.gfCmd_Vel), (std::vector<double>{1.0}));
    }
    // The first wait took the section parameters.
    EXPECT_EQ(e.m_gcCmd[2].cAxis_Param.giAxis.GetSize(), 1);
    EXPECT_EQ(e.m_gcCmd[3].cAxis_Param.giAxis.GetSize(), 0);
    // Marks for the two lines and the three long forms only.
    ASSERT_EQ(e.m_gcTrig.GetSize(), 5);
    // The last trigger belongs to the axis wait with mark 5 at command 4; the two short forms
    // after it, with mark 0, add none.
    EXPECT_EQ(e.m_gcTrig[4].nRef_Point, 4);
    EXPECT_EQ(e.m_gcTrig[4].nValue, 5);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurveWait, RefusedArguments) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    int index = -1;
    ASSERT_EQ(e.Append_Line_Pos(Ints({0}), Doubles({1}), 5, 0, 1, index), 1);
    // Each value fails differently: -0.001 is negative, NaN makes the comparison with 0 false, and
    // 1e21 passes that comparison but lies beyond the 1e20 limit.
    for (double t : {-0.001, std::nan(""), 1e21}) {
        EXPECT_EQ(e.Append_Wait_Time(t, 1, index), 0);
        EXPECT_EQ(e.Append_Wait_Time(t), 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>(2, u"Append_Wait_Time 等待时间不能小于 0 ."));
    }
    // Each case has one bad argument, so the report must name exactly that one; input 2 is valid
    // in the last two.
    struct Case {
        int io, state;
        const char16_t* param;
        const char16_t* value;
    } cases[] = {{-1, 0, u"iIoIn", u"-1"}, {2, 2, u"nState", u"2"}, {2, -1, u"nState", u"-1"}};
    for (const Case& c : cases) {
        EXPECT_THROW(e.Append_Wait_IoIn(c.io, c.state, 1, index), CMy_Assert_Exception);
        auto shown = boxes.Texts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind(u"输入参数异常", 0), 0u);
        EXPECT_NE(shown[0].find(u"CCurve_Edit::Append_Wait_IoIn"), std::u16string::npos);
        EXPECT_NE(shown[0].find(std::u16string(u"错误参数   ") + c.param), std::u16string::npos);
        EXPECT_NE(shown[0].find(std::u16string(u"输入异常值 ") + c.value), std::u16string::npos);
    }
    EXPECT_THROW(e.Append_Wait_Axis_State(-1, 0, 1, index), CMy_Assert_Exception);
    EXPECT_THROW(e.Append_Wait_Axis_State(0, 2, 1, index), CMy_Assert_Exception);
    EXPECT_THROW(e.Append_Wait_Axis_State(-1, 0), CMy_Assert_Exception);
    // Only the opening line is left: no refused or throwing call stored a command or trigger, or
    // moved the state from 1.
    EXPECT_EQ(e.Get_Cmd_Count(), 1);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 1);
    EXPECT_EQ(e.m_nState, 1);
}
