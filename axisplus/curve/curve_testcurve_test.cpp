// Test curves: completing the speed parameters and the outline slot, and
// the free-curve points through a point list with its table text.
#include "axisplus/curve/curve_testhelper.h"

using namespace curve_test;

namespace {

// Runs Test_TrimData and Load_TestPoints on hand-built curves and compares the axis parameters,
// the outline slot and the commands with expected values. Cmd and Points build the input, and Rows
// copies the per-axis lists into vectors that can be compared directly. The first test calls
// Test_TrimData itself; the others reach it through Load_TestPoints, which rebuilds the commands,
// completes the parameters and then saves the table text. Parameters and slot therefore have to be
// set before that call.
CCurve_Edit::C_Cmd Cmd(const std::vector<int>& axes) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = CCurve_Edit::C_Cmd::kLine;
    c.giAxis = Ints(axes);
    return c;
}

// Keeps the order of the pairs, since Load_TestPoints takes each command's start from the point
// before it.
CMyArray<CMyPoint<2>> Points(const std::vector<std::pair<double, double>>& pts) {
    CMyArray<CMyPoint<2>> a;
    for (auto [x, y] : pts) {
        CMyPoint<2> p;
        p.m_Val[0] = x;
        p.m_Val[1] = y;
        a.Add(p);
    }
    return a;
}

// Parallel lists: entry i of the others belongs to axes[i].
struct ParamRows {
    std::vector<int> axes;
    std::vector<double> vel, acc, jerk;
    std::vector<int> comb;
};
// The values must follow the member order of ParamRows; vel, acc and jerk share a type, so a swap
// would still compile.
ParamRows Rows(const CCurve_Edit::C_Param& p) {
    return {Std(p.giAxis), Std(p.gfAxis_Vel), Std(p.gfAxis_Acc), Std(p.gfAxis_Jerk), Std(p.gbCombVel)};
}

}  // namespace

TEST(CurveTestCurve, TrimFillsOnlyWhatIsMissing) {
    struct Case {
        const char* what;
        std::function<void(CCurve_Edit&)> setUp;
        int slot;
        ParamRows expected;
        int expectedSlot;
    };
    const std::vector<Case> cases = {
        {"commands' axes, sorted and distinct",
         [](CCurve_Edit& e) {
             // The ids 3, 1, 1, 2 are collected, sorted and made distinct, which leaves 1, 2, 3.
             // Slot -1 counts as unset and becomes 0.
             e.m_gcCmd.Add(Cmd({3, 1}));
             e.m_gcCmd.Add(Cmd({1, 2}));
         },
         -1,
         {{1, 2, 3}, {100, 100, 100}, {1000, 1000, 1000}, {10000, 10000, 10000}, {1, 1, 1}},
         0},
        {"the conversion record's physical axes",
         [](CCurve_Edit& e) {
             // These ids must not show up in the result: a conversion record goes before the
             // commands, and its axes keep their own order 4, 2, 7.
             e.m_gcCmd.Add(Cmd({100, 101}));
             CCurve_Edit::C_Conv c;
             c.giPhysical_Axis = Ints({4, 2, 7});
             e.m_gcInv_Conv.Add(c);
         },
         5,
         {{4, 2, 7}, {100, 100, 100}, {1000, 1000, 1000}, {10000, 10000, 10000}, {1, 1, 1}},
         5},
        {"set values stay, zeros are replaced",
         [](CCurve_Edit& e) {
             // The axis list is not empty, so it is kept. A speed of 0 counts as unset: velocities
             // {5, 0} become {5, 100}.
             e.m_cUser_Param = Param({0, 1}, {5, 0}, {0, 7}, {0, 0});
             // Param sets these flags to 1. The 0 put here must survive, because only missing
             // flags are filled in.
             e.m_cUser_Param.gbCombVel = Ints({0, 1});
         },
         -1,
         {{0, 1}, {5, 100}, {1000, 7}, {10000, 10000}, {0, 1}},
         0},
        {"lists shorter than the axes are completed",
         [](CCurve_Edit& e) {
             // One velocity for two axes: the list is padded to {8, 0}, then the zero becomes 100.
             e.m_cUser_Param.giAxis = Ints({2, 3});
             e.m_cUser_Param.gfAxis_Vel = Doubles({8});
         },
         2,
         {{2, 3}, {8, 100}, {1000, 1000}, {10000, 10000}, {1, 1}},
         2},
    };
    for (const Case& c : cases) {
        CCurve_Edit e;
        c.setUp(e);
        // Set after setUp, so the slot of the case is the one Test_TrimData sees.
        e.m_nCurve_OutlineSlot = c.slot;
        e.Test_TrimData();
        const ParamRows r = Rows(e.m_cUser_Param);
        EXPECT_EQ(r.axes, c.expected.axes) << c.what;
        EXPECT_EQ(r.vel, c.expected.vel) << c.what;
        EXPECT_EQ(r.acc, c.expected.acc) << c.what;
        EXPECT_EQ(r.jerk, c.expected.jerk) << c.what;
        EXPECT_EQ(r.comb, c.expected.comb) << c.what;
        EXPECT_EQ(e.m_nCurve_OutlineSlot, c.expectedSlot) << c.what;
    }
}

TEST(CurveTestCurve, PointsBecomeFreeCurvePointsFromThePreviousPoint) {
    CCurve_Edit e;
    // An earlier curve's command: nothing of it stays.
    CCurve_Edit::C_Cmd old = Cmd({5});
    // Both values differ from those expected below, 0 and -1, so a reused record would be noticed.
    old.nMark = 9;
    old.nWaitTarget = 4;
    e.m_gcCmd.Add(old);
    CMyArray<char> text;
    e.Load_TestPoints(Points({{0, 0}, {10, 0}, {10, 10}}), text);
    ASSERT_EQ(e.m_gcCmd.GetSize(), 3);
    // The first point has no predecessor and gives one row; the later ones give the previous point
    // and their own.
    const std::vector<std::vector<std::vector<double>>> rows = {
        {{0, 0}}, {{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}};
    for (int i = 0; i < 3; ++i) {
        const CCurve_Edit::C_Cmd& c = e.m_gcCmd[i];
        EXPECT_EQ(c.nAttr, 4) << i;
        EXPECT_EQ(Std(c.giAxis), std::vector<int>({0, 1})) << i;
        // Has to stop the test on a mismatch, because the loop below indexes rows[i][k].
        ASSERT_EQ(c.gcCmd_Pos.GetSize(), static_cast<int>(rows[i].size())) << i;
        for (int k = 0; k < c.gcCmd_Pos.GetSize(); ++k) EXPECT_EQ(Std(c.gcCmd_Pos[k]), rows[i][k]) << i << " " << k;
        // One velocity per row, so the commands hold 1, 2 and 2 entries.
        EXPECT_EQ(Std(c.gfCmd_Vel), std::vector<double>(rows[i].size(), 10.0)) << i;
        EXPECT_EQ(c.nMark, 0) << i;
        EXPECT_EQ(c.nWaitTarget, -1) << i;
    }
    const ParamRows r = Rows(e.m_cUser_Param);
    EXPECT_EQ(r.axes, std::vector<int>({0, 1}));
    EXPECT_EQ(r.vel, std::vector<double>({100, 100}));
    EXPECT_EQ(e.m_nCurve_OutlineSlot, 0);

    // The text loads back into the same curve.
    CCurve_Edit back;
    ASSERT_EQ(back.LoadTableBin(text, 1), 1);
    ASSERT_EQ(back.m_gcCmd.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.m_gcCmd[i].nAttr, 4) << i;
        EXPECT_EQ(Std(back.m_gcCmd[i].gfCmd_Vel), Std(e.m_gcCmd[i].gfCmd_Vel)) << i;
        ASSERT_EQ(back.m_gcCmd[i].gcCmd_Pos.GetSize(), e.m_gcCmd[i].gcCmd_Pos.GetSize()) << i;
        for (int k = 0; k < e.m_gcCmd[i].gcCmd_Pos.GetSize(); ++k)
            EXPECT_EQ(Std(back.m_gcCmd[i].gcCmd_Pos[k]), Std(e.m_gcCmd[i].gcCmd_Pos[k])) << i;
    }
    const ParamRows b = Rows(back.m_cUser_Param);
    EXPECT_EQ(b.axes, r.axes);
    EXPECT_EQ(b.vel, r.vel);
    EXPECT_EQ(b.acc, r.acc);
    EXPECT_EQ(b.jerk, r.jerk);
    EXPECT_EQ(back.m_nCurve_OutlineSlot, 0);
    // Saving the loaded curve again also covers fields that the checks above don't compare.
    CMyArray<char> again;
    back.SaveTableBin(again);
    EXPECT_EQ(std::string(again.GetData(), again.GetSize()), std::string(text.GetData(), text.GetSize()));
}

TEST(CurveTestCurve, SetVelocitiesOfTheUserAxesStay) {
    CCurve_Edit e;
    // With the axes given, only the zeros are filled in: jerk {0, 4000} becomes {10000, 4000}.
    e.m_cUser_Param = Param({0, 1}, {20, 0}, {300, 0}, {0, 4000});
    CMyArray<char> text;
    e.Load_TestPoints(Points({{1, 2}, {3, 4}}), text);
    const ParamRows r = Rows(e.m_cUser_Param);
    EXPECT_EQ(r.vel, std::vector<double>({20, 100}));
    EXPECT_EQ(r.acc, std::vector<double>({300, 1000}));
    EXPECT_EQ(r.jerk, std::vector<double>({10000, 4000}));
}

TEST(CurveTestCurve, AnEmptyListGivesTheTextOfAnEmptyCurve) {
    CCurve_Edit e;
    e.m_nCurve_OutlineSlot = 0;
    CMyArray<char> text;
    e.Load_TestPoints(Points({{1, 2}}), text);  // the text is replaced, not appended to
    // The first load left axes 0 and 1 with speeds here. Without the reset they would remain and
    // the text would differ from that of an empty curve.
    e.m_cUser_Param = CCurve_Edit::C_Param();
    e.Load_TestPoints(CMyArray<CMyPoint<2>>(), text);
    EXPECT_EQ(e.m_gcCmd.GetSize(), 0);
    CCurve_Edit empty;
    // SaveTableBin is called directly here, without Test_TrimData, so the slot is set by hand to
    // match e.
    empty.m_nCurve_OutlineSlot = 0;
    CMyArray<char> expected;
    empty.SaveTableBin(expected);
    EXPECT_EQ(std::string(text.GetData(), text.GetSize()), std::string(expected.GetData(), expected.GetSize()));
}
