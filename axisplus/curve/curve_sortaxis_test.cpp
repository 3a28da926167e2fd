// Pre-treatment, axis order, speed groups and used parameters.
#include <gtest/gtest.h>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

using Rows = std::vector<std::vector<double>>;

// Leaves gfSection_Vel empty: PreTreat fills it from gfCmd_Vel, so a test that needs section
// speeds must run PreTreat first.
CCurve_Edit::C_Cmd Cmd(int attr, std::vector<int> axes, Rows pts, std::vector<double> vel) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = attr;
    c.giAxis = Ints(axes);
    for (auto& p : pts) c.gcCmd_Pos.Add(Doubles(p));
    c.gfCmd_Vel = Doubles(vel);
    return c;
}

// The rows keep the command's own axis order and are compared exactly, so a value merely within
// the planner's 1e-6 tolerance would not pass for a copied one.
Rows RowsOf(const CCurve_Edit::C_Cmd& c) {
    Rows r;
    for (int i = 0; i < c.gcCmd_Pos.GetSize(); ++i) r.push_back(Std(c.gcCmd_Pos[i]));
    return r;
}

}  // namespace

TEST(CurveSortAxis, PreTreatFoldsATinyMove) {
    CCurve_Edit e;
    e.m_gcCmd.Add(Cmd(0, {0, 1}, {{1, 2}}, {5}));
    // Both axes move by about 1e-6, which still counts as the same point: the second point goes,
    // and with it the last speed, 3, leaving {5}.
    e.m_gcCmd.Add(Cmd(0, {0, 1}, {{1, 2}, {1 + 1e-6, 2 - 1e-6}}, {5, 3}));
    // Starts at the removed point. PreTreat must pull this start back to {1, 2}, or the curve
    // would have a tiny gap after the fold.
    e.m_gcCmd.Add(Cmd(0, {0, 1}, {{1 + 1e-6, 2 - 1e-6}, {7, 7}}, {5, 0}));
    e.PreTreat();
    EXPECT_EQ(RowsOf(e.m_gcCmd[1]), (Rows{{1, 2}}));
    EXPECT_EQ(Std(e.m_gcCmd[1].gfCmd_Vel), (std::vector<double>{5}));
    EXPECT_EQ(RowsOf(e.m_gcCmd[2]), (Rows{{1, 2}, {7, 7}}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Std(e.m_gcCmd[i].gfSection_Vel), Std(e.m_gcCmd[i].gfCmd_Vel));

    // The next command adds axis 2 and lists its axes in another order: the
    // common axes are copied, the added one stays.
    CCurve_Edit f;
    f.m_gcCmd.Add(Cmd(0, {0, 1}, {{1, 2}, {1, 2 + 5e-7}}, {5, 3}));
    // Axes are matched by number, not position: axis 1 takes 2 and axis 0 takes 1 from the folded
    // command, while the 9 of axis 2 has no partner there and is skipped.
    f.m_gcCmd.Add(Cmd(0, {2, 1, 0}, {{9, 2 + 5e-7, 1}, {9, 4, 4}}, {5, 0}));
    f.PreTreat();
    EXPECT_EQ(RowsOf(f.m_gcCmd[0]), (Rows{{1, 2}}));
    EXPECT_EQ(RowsOf(f.m_gcCmd[1]), (Rows{{9, 2, 1}, {9, 4, 4}}));

    // A real mismatch on a common axis is still a broken curve.
    CCurve_Edit g;
    g.m_gcCmd.Add(Cmd(0, {0, 1}, {{1, 2}, {1, 2}}, {5, 3}));
    // Axis 0 starts at 1.5 where the folded command stands at 1, far beyond the tolerance, so the
    // assertion fires before anything is copied.
    g.m_gcCmd.Add(Cmd(0, {0, 2}, {{1.5, 0}, {3, 3}}, {5, 0}));
    EXPECT_THROW(g.PreTreat(), CMy_Assert_Exception);
}

TEST(CurveSortAxis, CommandsEndOnOneSortedAxisList) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    // The parameters are listed in descending axis order, so Sort_Axis has to move speeds,
    // accelerations, jerks and flags together with their axis: axis 2 owns 30, axis 0 owns 10.
    e.m_cUser_Param = Param({2, 1, 0}, {30, 20, 10}, {3, 2, 1}, {300, 200, 100});
    e.m_cUser_Param.gbCombVel[1] = 0;
    e.m_gcCmd.Add(Cmd(0, {2, 0}, {{5, 1}}, {4}));
    CCurve_Edit::C_Cmd arc = Cmd(2, {2, 0}, {{5, 1}, {6, 2}}, {4, 4});
    // These are positions in the command's axis list, not axis numbers. Completion makes the list
    // {2, 0, 1} and sorting takes old positions {1, 2, 0}, so old position 1 lands at 0 and old
    // position 0 at 2.
    arc.giArc_Axis = Ints({1, 0});
    arc.gfArc_Center = Doubles({1, 5});
    e.m_gcCmd.Add(arc);
    e.m_gcCmd.Add(Cmd(0, {1}, {{7}, {8}}, {4, 0}));
    e.PreTreat();
    ASSERT_EQ(e.Sort_Axis(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Std(e.m_gcCmd[i].giAxis), (std::vector<int>{0, 1, 2}));
    // Axis 1 holds 7 before the last command, where that command starts;
    // axes 0 and 2 repeat the previous command's end. No axis jumps.
    EXPECT_EQ(RowsOf(e.m_gcCmd[0]), (Rows{{1, 7, 5}}));
    EXPECT_EQ(RowsOf(e.m_gcCmd[1]), (Rows{{1, 7, 5}, {2, 7, 6}}));
    EXPECT_EQ(RowsOf(e.m_gcCmd[2]), (Rows{{2, 7, 6}, {2, 8, 6}}));
    // Arc axes [1, 0] named axes 0 and 2 of [2, 0]: now positions 0 and 2.
    EXPECT_EQ(Std(e.m_gcCmd[1].giArc_Axis), (std::vector<int>{0, 2}));
    EXPECT_EQ(Std(e.m_cUsing_Param.giAxis), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Std(e.m_cUsing_Param.gfAxis_Vel), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(Std(e.m_gbOutline_CombVel), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(e.m_cUsing_Param.Check_Valid(), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurveSortAxis, MissingAxes) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    e.m_cUser_Param = Param({0, 1}, {1, 1}, {1, 1}, {1, 1});
    e.m_gcCmd.Add(Cmd(0, {0, 1}, {{0, 0}}, {1}));
    e.m_gcCmd.Add(Cmd(0, {1, 4}, {{0, 0}, {1, 1}}, {1, 0}));
    // The axis check runs before any command is completed or reordered, so a refused sort must
    // leave this axis list as it was.
    const CCurve_Edit::C_Cmd before = e.m_gcCmd[1];
    EXPECT_EQ(e.Sort_Axis(), 0);
    // Both indices in the text count from zero: axis 4 is entry 1 of command 1. The later
    // expectations rely on Texts() giving just what was shown since the previous read.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{
                                 u"输入的第 1 个指令的第 1 个轴的轴号 4 不在 Set_Curve_Param 指定的轴列表中 ."}));
    EXPECT_EQ(e.m_gcCmd[1].giAxis, before.giAxis);
    {
        TestModeScope quiet;
        EXPECT_EQ(e.Sort_Axis(), 0);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    // With an inverse-kinematics record the command axes are virtual ones
    // and the physical axes need parameters.
    e.m_gcInv_Conv.Add(ConvB());
    EXPECT_EQ(e.Sort_Axis(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{
                                 u"输入的第 0 个指令的第 0 个轴的轴号 0 不在 Set_Inv_Param 指定的轴列表中 ."}));
    e.m_gcCmd.SetArraySize(0);
    // The command axes now pass as virtual ones, so the check moves on to the physical list, whose
    // entry 2 is axis 2, absent from the parameters for axes 0 and 1.
    e.m_gcCmd.Add(Cmd(0, {100, 101}, {{0, 0}}, {1}));
    EXPECT_EQ(e.Sort_Axis(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{
                                 u"Set_Inv_Param 输入的第 2 个轴的轴号 2 不在 Set_Curve_Param 指定的轴列表中 ."}));
    e.m_cUser_Param = Param({4, 3, 2, 1, 0}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1});
    EXPECT_EQ(e.Sort_Axis(), 1);
    EXPECT_EQ(Std(e.m_cUsing_Param.giAxis), (std::vector<int>{0, 1, 2, 3, 4}));
    // With the record present the flags follow the two virtual command axes and are set to 1,
    // while the used parameters cover the five physical axes.
    EXPECT_EQ(Std(e.m_gbOutline_CombVel), (std::vector<int>{1, 1}));
}

// Groups are inclusive index ranges that follow one another without gaps. In the first case
// command 1 closes its group because a wait comes next, and the wait then forms {2, 2} alone.
TEST(CurveSortAxis, SpeedGroups) {
    struct Case {
        std::vector<CCurve_Edit::C_Cmd> cmds;
        std::vector<std::pair<int, int>> groups;
    } cases[] = {
        // line, wait, line
        {{Cmd(0, {0}, {{0}}, {1}), Cmd(0, {0}, {{0}, {1}}, {1, 1}), Cmd(10, {0}, {{1}}, {1}),
          Cmd(0, {0}, {{1}, {2}}, {1, 0})},
         {{0, 1}, {2, 2}, {3, 3}}},
        // a zero end speed closes the group, a final free-curve point closes the last
        {{Cmd(0, {0}, {{0}}, {1}), Cmd(0, {0}, {{0}, {1}}, {1, 0}), Cmd(0, {0}, {{1}, {2}}, {1, 1}),
          Cmd(4, {0}, {{2}, {3}}, {1, 1})},
         {{0, 1}, {2, 3}}},
    };
    for (auto& c : cases) {
        CCurve_Edit e;
        for (auto& cmd : c.cmds) e.m_gcCmd.Add(cmd);
        // Copies the commanded speeds into the section speeds, which Split_Group tests first.
        e.PreTreat();
        e.Split_Group();
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < e.m_gcSpeed_Data.GetSize(); ++i)
            got.push_back({e.m_gcSpeed_Data[i].iFirst_Cmd, e.m_gcSpeed_Data[i].iLast_Cmd});
        EXPECT_EQ(got, c.groups);
    }
    // A zero working section speed closes a group before a motion command.
    CCurve_Edit e;
    e.m_gcCmd.Add(Cmd(0, {0}, {{0}}, {1}));
    e.m_gcCmd.Add(Cmd(0, {0}, {{0}, {1}}, {1, 1}));
    e.m_gcCmd.Add(Cmd(0, {0}, {{1}, {2}}, {1, 1}));
    e.PreTreat();
    // The commanded end speed stays 1, so the cut after command 1 can come only from the section
    // speed.
    e.m_gcCmd[1].gfSection_Vel[1] = 0;
    e.Split_Group();
    ASSERT_EQ(e.m_gcSpeed_Data.GetSize(), 2);
    EXPECT_EQ(e.m_gcSpeed_Data[0].iLast_Cmd, 1);
    EXPECT_EQ(e.m_gcSpeed_Data[1].iFirst_Cmd, 2);
    // With both lists empty the section test is skipped and the commanded speed is required, even
    // though this is the last command and would close its group anyway.
    e.m_gcCmd[2].gfCmd_Vel.SetArraySize(0);
    e.m_gcCmd[2].gfSection_Vel.SetArraySize(0);
    EXPECT_THROW(e.Split_Group(), CMy_Assert_Exception);
}

TEST(CurveSortAxis, UsedParametersFollowTheUserParameters) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    e.m_cUser_Param = Param({0, 1, 5}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    e.m_cUsing_Param = Param({0}, {99}, {99}, {99});
    // The axis list now has two entries and the value lists one. Appending_Using_Param resizes
    // them to match and overwrites the old 99 too: axis 5 is entry 2 of the user list, giving
    // speed 3 and jerk 9.
    e.m_cUsing_Param.giAxis.Add(5);  // appended by a conversion
    ASSERT_EQ(e.Appending_Using_Param(), 1);
    EXPECT_EQ(Std(e.m_cUsing_Param.gfAxis_Vel), (std::vector<double>{1, 3}));
    EXPECT_EQ(Std(e.m_cUsing_Param.gfAxis_Jerk), (std::vector<double>{7, 9}));
    EXPECT_EQ(e.m_cUsing_Param.Check_Valid(), 1);
    e.m_cUsing_Param.giAxis.Add(6);
    EXPECT_EQ(e.Appending_Using_Param(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"轴 ID = 6 没有通过 Set_Curve_Param 设置速度参数 ."}));
    TestModeScope quiet;
    // The switch silences the message but not the refusal, so callers must still check for 0.
    EXPECT_EQ(e.Appending_Using_Param(), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}
