// Building a curve's move commands: start rows, speeds, arcs, free curves,
// indices and mark triggers.
#include <gtest/gtest.h>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

using Rows = std::vector<std::vector<double>>;

// Plain vectors let EXPECT_EQ compare all rows at once.
Rows RowsOf(const CCurve_Edit::C_Cmd& c) {
    Rows r;
    for (int i = 0; i < c.gcCmd_Pos.GetSize(); ++i) r.push_back(Std(c.gcCmd_Pos[i]));
    return r;
}

CMyArray<CMyArray<double>> List(const Rows& rows) {
    CMyArray<CMyArray<double>> a;
    for (auto& r : rows) a.Add(Doubles(r));
    return a;
}

// A curve standing at (10, 20) on axes [0, 1].
struct CurveBuildStarted : ::testing::Test {
    // Collects the message texts in order. Reading Texts() also empties it, so each check sees
    // only the texts since the previous one.
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    int index = -1;
    // Leaves command 0 with one trigger of mark 7, which is why the counts in the tests below
    // begin at 1.
    void SetUp() override { ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 20}), 5, 0, 7, index), 1); }
};

}  // namespace

TEST(CurveBuild, FirstCommandOfAnEmptyCurve) {
    zrtest::BoxCapture boxes;
    for (int attr : {CCurve_Edit::C_Cmd::kLine, CCurve_Edit::C_Cmd::kFreeCurvePos}) {
        // A fresh editor for each pass, since the second command would otherwise find a start
        // point and could get two rows.
        CCurve_Edit e;
        int index = -1;
        const int ok = attr == 0 ? e.Append_Line_Pos(Ints({1, 0}), Doubles({3, 4}), 5, 2, 9, index)
                                 : e.Append_FreeCurve_Pos(Ints({1, 0}), Doubles({3, 4}), 5, 2, 9, index);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(index, 0);
        ASSERT_EQ(e.Get_Cmd_Count(), 1);
        const auto& c = e.m_gcCmd[0];
        EXPECT_EQ(c.nAttr, attr);
        EXPECT_EQ(c.nMark, 9);
        EXPECT_EQ(Std(c.giAxis), (std::vector<int>{1, 0}));
        // With no previous command there is no start row, so one point and one speed remain and
        // the end speed 2 is not stored.
        EXPECT_EQ(RowsOf(c), (Rows{{3, 4}}));
        EXPECT_EQ(Std(c.gfCmd_Vel), (std::vector<double>{5}));
    }
    EXPECT_TRUE(boxes.Texts().empty());

    // Every other move needs a start point.
    const std::u16string arc = u"插入圆弧前需要先通过 Append_Line_Pos 指定起点 .";
    const std::u16string list = u"插入前需要先通过 Append_Line_Pos 指定起点 .";
    CCurve_Edit e;
    int index = -1;
    // Append_Arc_3Pos takes its end point by non-const reference, so it needs a named array.
    CMyArray<double> end = Doubles({1, 1});
    EXPECT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({0, 0}), end, 0, 0, 1, 0, 1, index), 0);
    // The refused call still reports the index the command would have had. Setting index back to
    // -1 before each call proves that the call wrote it.
    EXPECT_EQ(index, 0);
    index = -1;
    EXPECT_EQ(e.Append_Arc_3Pos(Ints({0, 1}), Doubles({0, 1}), end, 0, 1, 0, 1, index), 0);
    EXPECT_EQ(index, 0);
    index = -1;
    EXPECT_EQ(e.Append_Free_Curve(Ints({0, 1}), List({{1, 1}}), Doubles({1}), 0, 1, index), 0);
    EXPECT_EQ(index, 0);
    index = -1;
    EXPECT_EQ(e.Append_SpaceArc_Pos(Ints({0, 1}), List({{1, 1}}), Doubles({1}), 0, 1, index), 0);
    EXPECT_EQ(index, 0);
    // Reading the texts once at the end checks their order as well: two from the arcs, then two
    // from the list commands.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{arc, arc, list, list}));
    EXPECT_EQ(e.Get_Cmd_Count(), 0);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 0);
}

TEST_F(CurveBuildStarted, LinesStartWhereTheCurveStands) {
    // Axis 0 continues from 10, the new axis 2 starts at its own target.
    ASSERT_EQ(e.Append_Line_Pos(Ints({2, 0}), Doubles({7, 15}), 6, 1, 8, index), 1);
    EXPECT_EQ(index, 1);
    // The columns follow the new command's axis order [2, 0], so the 10 of axis 0 stands in the
    // second column.
    EXPECT_EQ(RowsOf(e.m_gcCmd[1]), (Rows{{7, 10}, {7, 15}}));
    EXPECT_EQ(Std(e.m_gcCmd[1].gfCmd_Vel), (std::vector<double>{6, 1}));
    // A line to where the curve stands is a single point.
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 2}), Doubles({15, 7}), 4, 1, 0, index), 1);
    EXPECT_EQ(index, 2);
    // The axes are given in the other order, but matched by ID the start row is (15, 7) too, equal
    // to the target.
    EXPECT_EQ(RowsOf(e.m_gcCmd[2]), (Rows{{15, 7}}));
    EXPECT_EQ(Std(e.m_gcCmd[2].gfCmd_Vel), (std::vector<double>{4}));
    // A refused check appends nothing.
    EXPECT_EQ(e.Append_Line_Pos(Ints({0}), Doubles({1}), 0, 0, 0, index), 0);
    // The velocity 0 is refused by the parameter check, before an index or a command is made.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"速度需要是正数"}));
    EXPECT_EQ(e.Get_Cmd_Count(), 3);
    // The read two lines above has emptied the capture.
    EXPECT_TRUE(boxes.Texts().empty());
}

// Mixes calls with and without an index, to show that a trigger refers to the command's place in
// the curve and not to a running number of triggers.
TEST_F(CurveBuildStarted, IndicesAndMarkTriggersStayInStep) {
    ASSERT_EQ(e.Append_FreeCurve_Pos(Ints({0, 1}), Doubles({11, 20}), 5, 0, 8, index), 1);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({12, 20}), 5, 0), 1);
    ASSERT_EQ(e.Append_FreeCurve_Pos_Ex(Ints({0, 1}), Doubles({13, 20}), 5, 0), 1);
    // The curve stands at (13, 20), so the centre (13, 21) is at distance 1 from both the start
    // and the end (14, 21).
    ASSERT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({13, 21}), Doubles({14, 21}), 0, 0, 5, 0, 9, index), 1);
    // The two _Ex commands took indices 2 and 3 although they reported none.
    EXPECT_EQ(index, 4);
    EXPECT_EQ(e.m_gcCmd[2].nMark, 0);
    EXPECT_EQ(e.m_gcCmd[3].nAttr, CCurve_Edit::C_Cmd::kFreeCurvePos);
    // Five commands but three triggers, because the _Ex calls add none.
    ASSERT_EQ(e.m_gcTrig.GetSize(), 3);
    const int refs[3] = {0, 1, 4}, marks[3] = {7, 8, 9};
    for (int i = 0; i < 3; ++i) {
        const auto& t = e.m_gcTrig[i];
        EXPECT_EQ(t.nRef_Point, refs[i]);
        EXPECT_EQ(t.nAttr, CCurve_Edit::CTrig_Info::kUserMark);
        EXPECT_EQ(t.nValue, marks[i]);
        // Append_Mark_Trig does not set these three, so they show the defaults of a new trigger.
        EXPECT_EQ(t.nTarget, -1);
        EXPECT_EQ(t.fPos_Offset, 0.0);
        EXPECT_EQ(t.fValue, 0.0);
    }
    // After an execution the next line starts a new curve that keeps the
    // parameters and conversions.
    e.Set_Rotate_Axis(0, 1, 2, 0, 1, 0, 1, 0, 1, 1);
    e.m_cUser_Param = Param({0, 1}, {1, 1}, {1, 1}, {1, 1});
    e.Mark_Executed();
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({1, 2}), 5, 0, 3, index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(e.Get_Cmd_Count(), 1);
    // One row only: the old curve's last position is not used as a start after an execution.
    EXPECT_EQ(RowsOf(e.m_gcCmd[0]), (Rows{{1, 2}}));
    ASSERT_EQ(e.m_gcTrig.GetSize(), 1);
    EXPECT_EQ(e.m_gcTrig[0].nValue, 3);
    EXPECT_EQ(e.m_gcConv_XYC.GetSize(), 1);
    EXPECT_EQ(e.m_cUser_Param.giAxis.GetSize(), 2);
}

TEST_F(CurveBuildStarted, ArcByCentre) {
    const std::u16string same = u"圆弧指令的首尾点重合 , 如果需要输出整圆 , 请设置 nRound = 1";
    const std::u16string onStart = u"圆弧指令的起点与圆心重合 , 请检查";
    const std::u16string onEnd = u"圆弧指令的终点与圆心重合 , 请检查";
    struct Case {
        std::vector<double> centre, end;
        int nRound;
        const std::u16string* text;
    } cases[] = {
        {{10, 25}, {10, 20}, 0, &same},
        {{10, 20}, {11, 20}, 0, &onStart},
        {{10, 25}, {10, 25}, 0, &onEnd},
        {{10, 20 + 0.5e-9}, {10, 20}, 1, &onStart},
    };
    // Each case must fail in the same way for both directions, as the distances are taken before
    // any swap matters. The last case asks for a full circle, so its coinciding ends are allowed,
    // but its centre is 0.5e-9 from the start, inside the 1e-9 limit.
    for (int nDir : {0, 1}) {
        for (const Case& c : cases) {
            EXPECT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles(c.centre), Doubles(c.end), nDir, c.nRound, 5, 0, 1,
                                          index),
                      0);
            // The refused calls store nothing, so each one reports the same next index.
            EXPECT_EQ(index, 1);
            EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{*c.text}));
        }
    }
    EXPECT_EQ(e.Get_Cmd_Count(), 1);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 1);

    // A full circle, and the reversed sense with a third axis moving along.
    ASSERT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({10, 25}), Doubles({10, 20}), 0, 1, 5, 0, 1, index), 1);
    // The reference points into the command array and is used only before the next append, which
    // may move the elements.
    const auto& full = e.m_gcCmd[1];
    EXPECT_EQ(full.nAttr, CCurve_Edit::C_Cmd::kArcCenter);
    // Start and end rows are equal; what makes this a full circle is nRound, not the rows.
    EXPECT_EQ(RowsOf(full), (Rows{{10, 20}, {10, 20}}));
    EXPECT_EQ(Std(full.giArc_Axis), (std::vector<int>{0, 1}));
    EXPECT_EQ(full.nRound, 1);
    ASSERT_EQ(e.Append_Arc_Center(Ints({0, 1, 2}), Doubles({10, 25}), Doubles({15, 25, 3}), 1, 0, 5, 2, 1, index),
              1);
    const auto& rev = e.m_gcCmd[2];
    EXPECT_EQ(Std(rev.giArc_Axis), (std::vector<int>{1, 0}));
    // The centre (10, 25) is stored swapped to match the columns [1, 0], while the rows checked
    // next stay in the caller's order.
    EXPECT_EQ(Std(rev.gfArc_Center), (std::vector<double>{25, 10}));
    // Axis 2 was not in the previous command, so it starts at its own target 3.
    EXPECT_EQ(RowsOf(rev), (Rows{{10, 20, 3}, {15, 25, 3}}));
    EXPECT_EQ(Std(rev.gfCmd_Vel), (std::vector<double>{5, 2}));
    EXPECT_TRUE(boxes.Texts().empty());

    CMyArray<double> centre = Doubles({10, 25});
    // One axis cannot span an arc plane. This is asserted before the parameter check, so it throws
    // instead of returning 0.
    EXPECT_THROW(e.Append_Arc_Center(Ints({0}), Doubles({0}), Doubles({1}), 0, 0, 5, 0, 1, index),
                 CMy_Assert_Exception);
    EXPECT_THROW(e.Append_Arc_Center(Ints({0, 1}), centre, Doubles({1, 1}), 2, 0, 5, 0, 1, index),
                 CMy_Assert_Exception);
    EXPECT_THROW(e.Append_Arc_Center(Ints({0, 1}), centre, Doubles({1, 1}), 0, -1, 5, 0, 1, index),
                 CMy_Assert_Exception);
    EXPECT_THROW(e.Append_Arc_Center(Ints({0, 1}), Doubles({1, 2, 3}), Doubles({1, 1}), 0, 0, 5, 0, 1, index),
                 CMy_Assert_Exception);
    // The four assertions come before Begin_Cmd, so the curve keeps its start line and the two
    // arcs.
    EXPECT_EQ(e.Get_Cmd_Count(), 3);
}

TEST_F(CurveBuildStarted, ArcThroughThreePoints) {
    CMyArray<double> end = Doubles({30, 20});
    // From the middle (20, 20) the ends lie at (-10, 0) and (10, 0), whose cross product is 0.
    EXPECT_EQ(e.Append_Arc_3Pos(Ints({0, 1}), Doubles({20, 20}), end, 0, 5, 0, 1, index), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"三点共线不能构成圆弧 ."}));

    ASSERT_EQ(e.Append_Arc_3Pos(Ints({0, 1}), Doubles({20, 30}), end, 2, 5, 1, 4, index), 1);
    const auto& c = e.m_gcCmd[1];
    EXPECT_EQ(c.nAttr, CCurve_Edit::C_Cmd::kArc3Pos);
    // nFull_Circle = 2 still adds a single closing row; the number itself is kept in nRound.
    EXPECT_EQ(RowsOf(c), (Rows{{10, 20}, {30, 20}, {10, 20}}));
    EXPECT_EQ(Std(c.gfCmd_Vel), (std::vector<double>{5, 1}));
    EXPECT_EQ(Std(c.gfArc_Center), (std::vector<double>{20, 30}));
    EXPECT_EQ(c.nRound, 2);
    ASSERT_EQ(e.Append_Arc_3Pos(Ints({1, 0}), Doubles({25, 20}), end, 0, 5, 1, 4, index), 1);
    // The full circle before ended at its start, so this arc begins at axis 1 = 20 and axis 0 =
    // 10, not at the circle's end point (30, 20).
    EXPECT_EQ(RowsOf(e.m_gcCmd[2]), (Rows{{20, 10}, {30, 20}}));

    // A further axis without a start value: its text, nothing appended.
    CMyArray<double> end3 = Doubles({30, 20, 1});
    // The plane points (20, 30), (25, 35) and (30, 20) are not on a line (cross product 100), so
    // the call gets past that check and reaches the axis without a start value.
    EXPECT_EQ(e.Append_Arc_3Pos(Ints({0, 1, 5}), Doubles({25, 35}), end3, 0, 5, 1, 4, index), 0);
    EXPECT_EQ(index, 3);
    // The message counts from 0: entry 2 of the axis list is axis 5.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"Append_Arc_3Pos 的 第 2 轴 [ 5 ] 没有前序指令设置起点位置 ."}));
    EXPECT_EQ(e.Get_Cmd_Count(), 3);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 3);
    // A missing arc-plane axis is a broken call.
    CMyArray<double> end2 = Doubles({30, 20});
    // Axis 5 is tried in both places of the plane, since each of the two is looked up by itself.
    EXPECT_THROW(e.Append_Arc_3Pos(Ints({0, 5}), Doubles({20, 30}), end2, 0, 5, 1, 4, index), CMy_Assert_Exception);
    EXPECT_THROW(e.Append_Arc_3Pos(Ints({5, 0}), Doubles({20, 30}), end2, 0, 5, 1, 4, index), CMy_Assert_Exception);
    EXPECT_EQ(e.Get_Cmd_Count(), 3);
}

TEST_F(CurveBuildStarted, FreeCurveAndSpaceArcDropARepeatedStart) {
    // The tolerance of the comparison that drops a repeated first point. The cases use half of it
    // and twice it to land on either side.
    const double eps = 1.4901161193847656e-08;
    // Within the tolerance the first point goes with its speed.
    ASSERT_EQ(e.Append_Free_Curve(Ints({0, 1}), List({{10 + eps / 2, 20}, {11, 21}, {12, 20}}), Doubles({1, 2, 3}), 0.5,
                                  2, index),
              1);
    // The start row holds the curve's own 10, not the slightly different value from the list.
    EXPECT_EQ(RowsOf(e.m_gcCmd[1]), (Rows{{10, 20}, {11, 21}, {12, 20}}));
    // Speed 1 belonged to the dropped point and went with it; the end speed closes the list.
    EXPECT_EQ(Std(e.m_gcCmd[1].gfCmd_Vel), (std::vector<double>{2, 3, 0.5}));
    EXPECT_EQ(e.m_gcCmd[1].nAttr, CCurve_Edit::C_Cmd::kFreeCurve);
    // Beyond it the point stays; a new axis starts at the first point.
    ASSERT_EQ(e.Append_SpaceArc_Pos(Ints({0, 3}), List({{12 + 2 * eps, 4}, {13, 5}}), Doubles({1, 2}), 0, 3, index),
              1);
    // Axis 3 takes its start 4 from the first point, so the two rows agree there and only the 2 *
    // eps on axis 0 keeps the point.
    EXPECT_EQ(RowsOf(e.m_gcCmd[2]), (Rows{{12, 4}, {12 + 2 * eps, 4}, {13, 5}}));
    EXPECT_EQ(Std(e.m_gcCmd[2].gfCmd_Vel), (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(e.m_gcCmd[2].nAttr, CCurve_Edit::C_Cmd::kSpaceArc);
    // One repeated point leaves the start row alone with the end speed.
    ASSERT_EQ(e.Append_Free_Curve(Ints({0, 3}), List({{13, 5}}), Doubles({1}), 0.25, 4, index), 1);
    EXPECT_EQ(RowsOf(e.m_gcCmd[3]), (Rows{{13, 5}}));
    // The speed 1 was removed with the repeated point, so the one remaining row carries the end
    // speed.
    EXPECT_EQ(Std(e.m_gcCmd[3].gfCmd_Vel), (std::vector<double>{0.25}));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 4);
    // An empty list stays where the curve stands; a new axis then has no
    // start value.
    ASSERT_EQ(e.Append_Free_Curve(Ints({3, 0}), List({}), Doubles({}), 0.5, 5, index), 1);
    // The axes are asked for as [3, 0], so the last position (13, 5) on [0, 3] comes back as (5,
    // 13).
    EXPECT_EQ(RowsOf(e.m_gcCmd[4]), (Rows{{5, 13}}));
    EXPECT_EQ(Std(e.m_gcCmd[4].gfCmd_Vel), (std::vector<double>{0.5}));
    // Axis 7 is not in the previous command and the empty list has no first point to take a value
    // from, so Build_Start_Row asserts.
    EXPECT_THROW(e.Append_Free_Curve(Ints({0, 7}), List({}), Doubles({}), 0.5, 5, index), CMy_Assert_Exception);
    EXPECT_EQ(e.Get_Cmd_Count(), 5);
    // A refused list check appends nothing.
    EXPECT_EQ(e.Append_Free_Curve(Ints({0, 3}), List({{13, 5}}), Doubles({0}), 0, 4, index), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"第 0 速度需要是非负数"}));
    EXPECT_EQ(e.Get_Cmd_Count(), 5);
}

// Begin_Append and Set_State run before the start point is asked for, so their effects remain
// after the refusal, while the pending section parameters are left alone.
TEST_F(CurveBuildStarted, ARefusalAfterAnExecutionHasClearedTheCurveButBuiltNothing) {
    const int ids[1] = {0};
    const double one[1] = {1.0};
    const int comb[1] = {1};
    e.Set_SectionCurve_Param(1, ids, one, one, one, comb);
    e.Mark_Executed();
    // A state other than 1, so that the check below shows the refused call has set it.
    e.Set_State(3);
    index = -1;
    EXPECT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({0, 0}), Doubles({1, 1}), 0, 0, 5, 0, 1, index), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"插入圆弧前需要先通过 Append_Line_Pos 指定起点 ."}));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(e.Get_Cmd_Count(), 0);
    EXPECT_EQ(e.m_gcTrig.GetSize(), 0);
    // Only Store_Cmd takes the section parameters, and the refused arc did not reach it.
    EXPECT_EQ(e.m_cSection_Param.giAxis.GetSize(), 1);
    // The next line starts the new curve and takes the section parameters.
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({1, 1}), 5, 0, 2, index), 1);
    EXPECT_EQ(index, 0);
    // The line was stored, so the waiting parameters are now in its command.
    EXPECT_EQ(e.m_gcCmd[0].cAxis_Param.giAxis.GetSize(), 1);
}
