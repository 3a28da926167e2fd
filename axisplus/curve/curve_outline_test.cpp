// The outline stage over a whole curve: entry, free-curve runs, breakouts,
// waits and repeated planning.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_outline_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;
const std::vector<int> kXY = {0, 1};

// Every command's outline starts at its first point and ends at its last,
// with line time 0 at the start and one section end per section speed.
void ExpectOwnOutline(const CCurve_Edit& e, double tol) {
    for (int j = 0; j < e.m_gcCmd.GetSize(); ++j) {
        SCOPED_TRACE(j);
        const C_Cmd& c = e.m_gcCmd[j];
        ASSERT_GT(c.gcOutline_Pos.GetSize(), 0);
        EXPECT_LT(Distance(c.gcOutline_Pos[0], c.gcCmd_Pos[0]), tol);
        EXPECT_LT(Distance(c.gcOutline_Pos.GetEndData(), c.gcCmd_Pos.GetEndData()), tol);
        EXPECT_EQ(c.gfOutline_Time[0], 0.0);
        EXPECT_EQ(c.gfOutline_Time.GetSize(), c.gcOutline_Pos.GetSize());
        EXPECT_EQ(c.gfSection_Vel.GetSize(), c.giSection_End.GetSize());
        EXPECT_EQ(c.gcAxis_Pos.GetSize(), c.gcOutline_Pos.GetSize());
        if (c.giSection_End.GetSize() > 0) {
            EXPECT_EQ(c.giSection_End.GetEndData(), c.gcOutline_Pos.GetSize() - 1);
        }
    }
}

}  // namespace

TEST(CurveOutline, Entry) {
    zrtest::BoxCapture boxes;
    {
        CCurve_Edit e;  // no parameters: at level 2 nothing runs
        e.Set_State(2);
        EXPECT_EQ(e.Cal_Curve_Outline(), 1);
    }
    {
        CCurve_Edit e;
        EXPECT_EQ(e.Cal_Curve_Outline(), 0);
        EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"请先调用 Set_Curve_Param 设置曲线参数 ."}));
        TestModeScope quiet;
        EXPECT_EQ(e.Cal_Curve_Outline(), 0);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    {
        CCurve_Edit e;
        SetAxes(e, kXY);
        EXPECT_EQ(e.Cal_Curve_Outline(), 0);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    {
        CCurve_Edit e;
        SetAxes(e, kXY);
        FreePoint(e, kXY, {0, 0}, 5, 5);
        Line(e, kXY, {1, 0}, 5, 0);
        e.PreTreat();
        EXPECT_EQ(ReportOf([&] { e.Cal_Curve_Outline(); }), u"Append 的第一个对象应该是 LinePos , 请检查");
        EXPECT_EQ(e.m_nState, 1);
    }
}

TEST(CurveOutline, FreeCurvePointsFollowedByALine) {
    CCurve_Edit e;
    SetAxes(e, kXY);
    Line(e, kXY, {0, 0}, 5, 5);
    for (int i = 1; i <= 5; ++i) FreePoint(e, kXY, {double(i), std::sin(i)}, 5, 5);
    Line(e, kXY, {7, 0}, 5, 0);
    ASSERT_EQ(PlanOutline(e), 1);
    EXPECT_EQ(e.m_nState, 2);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(e.m_gcCmd[i].nAttr, C_Cmd::kFreeCurvePos);
        EXPECT_EQ(e.m_gcCmd[i].bBreakout, 0);
        // Assembled curves carry one added point per section.
        EXPECT_EQ(e.m_gcCmd[i].gcOutline_Pos.GetSize(), 3);
    }
    EXPECT_EQ(e.m_gcCmd[6].bBreakout, 1);
    EXPECT_EQ(e.m_gcCmd[6].gcOutline_Pos.GetSize(), 3);
    ExpectOwnOutline(e, 1e-9);
    // The joined curve is smooth: a member ends in the direction its successor starts.
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(Distance(e.m_gcCmd[i].gcOutline_Dir.GetEndData(), e.m_gcCmd[i + 1].gcOutline_Dir[0]), 1e-9);
}

TEST(CurveOutline, RunsCloseWhereTheyMust) {
    {  // A trailing free-curve point becomes a line and closes the run.
        CCurve_Edit e;
        SetAxes(e, kXY);
        Line(e, kXY, {0, 0}, 5, 5);
        FreePoint(e, kXY, {1, 1}, 5, 5);
        FreePoint(e, kXY, {2, 0}, 5, 0);
        ASSERT_EQ(PlanOutline(e), 1);
        EXPECT_EQ(e.m_gcCmd[1].nAttr, C_Cmd::kFreeCurvePos);
        EXPECT_EQ(e.m_gcCmd[2].nAttr, C_Cmd::kLine);
        EXPECT_EQ(e.m_gcCmd[2].bBreakout, 1);
        ExpectOwnOutline(e, 1e-9);
    }
    {  // A stop among free-curve points closes the run there.
        CCurve_Edit e;
        SetAxes(e, kXY);
        Line(e, kXY, {0, 0}, 5, 5);
        FreePoint(e, kXY, {1, 1}, 5, 5);
        FreePoint(e, kXY, {2, 0}, 5, 0);
        FreePoint(e, kXY, {3, 1}, 5, 5);
        FreePoint(e, kXY, {4, 0}, 5, 5);
        FreePoint(e, kXY, {5, 1}, 5, 0);
        ASSERT_EQ(PlanOutline(e), 1);
        const int attr[] = {0, 4, 0, 4, 4, 0};
        const int breakout[] = {0, 0, 1, 0, 0, 1};
        for (int j = 0; j < 6; ++j) {
            EXPECT_EQ(e.m_gcCmd[j].nAttr, attr[j]) << j;
            EXPECT_EQ(e.m_gcCmd[j].bBreakout, breakout[j]) << j;
        }
        ExpectOwnOutline(e, 1e-9);
    }
}

// A line appended where the run already stands is reduced to one
// position: the run closes at the point before it and the line stands alone.
TEST(CurveOutline, ARepeatedLineClosesTheRunBeforeIt) {
    CCurve_Edit e;
    SetAxes(e, kXY);
    Line(e, kXY, {0, 0}, 5, 5);
    for (int i = 1; i <= 4; ++i) FreePoint(e, kXY, {double(i), std::sin(i)}, 5, 5);
    Line(e, kXY, {4, std::sin(4.0)}, 5, 0);
    ASSERT_EQ(PlanOutline(e), 1);
    const C_Cmd& line = e.m_gcCmd[5];
    EXPECT_EQ(line.bBreakout, 1);
    EXPECT_EQ(line.gcOutline_Pos.GetSize(), 1);
    EXPECT_EQ(Std(line.giSection_End), (std::vector<int>{0}));
    EXPECT_EQ(e.m_gcCmd[4].gcOutline_Pos.GetSize(), 3);
    ExpectOwnOutline(e, 1e-9);
}

TEST(CurveOutline, LongRunsAndLongCurvesBreak) {
    ASSERT_EQ(g_nFreeCurvePoint_Breakout_Count.load(), 150);
    {
        CCurve_Edit e;
        SetAxes(e, kXY);
        Line(e, kXY, {0, 0}, 5, 5);
        for (int i = 1; i <= 160; ++i) FreePoint(e, kXY, {0.1 * i, std::sin(0.1 * i)}, 5, 5);
        Line(e, kXY, {17, 0}, 5, 0);
        ASSERT_EQ(PlanOutline(e), 1);
        // The run opened at command 1 holds 151 positions after command 150.
        for (int j = 1; j <= 160; ++j) {
            const bool bClose = j == 151;
            EXPECT_EQ(e.m_gcCmd[j].nAttr, bClose ? C_Cmd::kLine : C_Cmd::kFreeCurvePos) << j;
            EXPECT_EQ(e.m_gcCmd[j].bBreakout, bClose ? 1 : 0) << j;
        }
        EXPECT_EQ(e.m_gcCmd[161].bBreakout, 1);
        ExpectOwnOutline(e, 1e-9);
    }
    {
        CCurve_Edit e;
        SetAxes(e, kXY);
        for (int i = 0; i < 200; ++i) Line(e, kXY, {double(i), double(i % 2)}, 5, 5);
        ASSERT_EQ(PlanOutline(e), 1);
        for (int j = 0; j < 200; ++j) EXPECT_EQ(e.m_gcCmd[j].bBreakout, j == 151 ? 1 : 0) << j;
    }
}

// A free-curve point appended where the curve already stands is reduced
// to one position; the run goes on and every command keeps its own part.
TEST(CurveOutline, ARepeatedPointInsideARun) {
    CCurve_Edit e;
    SetAxes(e, kXY);
    Line(e, kXY, {0, 0}, 5, 5);
    for (int i = 1; i <= 10; ++i) {
        const double x = i == 4 ? 3 : i;
        FreePoint(e, kXY, {x, i == 4 ? std::sin(3.0) + 1e-8 : std::sin(x)}, 5, 5);
    }
    ASSERT_EQ(PlanOutline(e), 1);
    ASSERT_EQ(e.m_gcCmd[4].gcCmd_Pos.GetSize(), 1);
    EXPECT_EQ(e.m_gcCmd[4].gcOutline_Pos.GetSize(), 1);
    for (int j = 1; j <= 10; ++j) {
        SCOPED_TRACE(j);
        const C_Cmd& c = e.m_gcCmd[j];
        EXPECT_EQ(c.nAttr, j == 10 ? C_Cmd::kLine : C_Cmd::kFreeCurvePos);
        const double x = j == 4 ? 3 : j;
        EXPECT_NEAR(c.gcOutline_Pos.GetEndData()[0], x, 1e-9);
        if (j != 4) {
            EXPECT_EQ(c.gcOutline_Pos.GetSize(), 3);
            EXPECT_NEAR(c.gcOutline_Pos[0][0], j == 5 ? 3 : j - 1, 1e-9);
        }
    }
    ExpectOwnOutline(e, 1e-6);
}

TEST(CurveOutline, WaitsCarryTheDirectionBeforeThem) {
    CCurve_Edit e;
    SetAxes(e, kXY);
    Line(e, kXY, {0, 0}, 5, 5);
    ASSERT_EQ(e.Append_Wait_Time(0.5), 1);
    Line(e, kXY, {3, 4}, 5, 0);
    ASSERT_EQ(e.Append_Wait_Time(0.5), 1);
    ASSERT_EQ(PlanOutline(e), 1);
    EXPECT_EQ(e.m_gcCmd[1].gcOutline_Dir.GetSize(), 0);  // the start has no direction
    ASSERT_EQ(e.m_gcCmd[3].gcOutline_Dir.GetSize(), 1);
    EXPECT_TRUE(e.m_gcCmd[3].gcOutline_Dir[0] == e.m_gcCmd[2].gcOutline_Dir.GetEndData());
    ExpectOwnOutline(e, 1e-12);
    // Without a conversion the axis positions are the outline points.
    for (int j = 0; j < 4; ++j)
        for (int p = 0; p < e.m_gcCmd[j].gcOutline_Pos.GetSize(); ++p)
            EXPECT_TRUE(e.m_gcCmd[j].gcAxis_Pos[p] == e.m_gcCmd[j].gcOutline_Pos[p]);
    // Without a rotate-axis record nothing is trimmed or joined.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(e.m_gcCmd[j].gfOutline_Curvature.GetSize(), 0);
}

// Planning rewrites commands in place (arcs become free curves, trailing
// free-curve points lines); planning the rewritten curve again from level
// 1 gives the same outlines and axis positions.
TEST(CurveOutline, PlanningTwiceGivesTheSameResult) {
    CCurve_Edit e;
    SetAxes(e, {0, 1, 2});
    const std::vector<int> xyz = {0, 1, 2};
    int index = -1;
    Line(e, xyz, {0, 0, 0}, 5, 5);
    Line(e, xyz, {1, 0, 0}, 5, 5);
    ASSERT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({1, 1}), Doubles({2, 1}), 0, 0, 5, 5, 0, index), 1);
    CMyArray<double> end = Doubles({2, 3});
    ASSERT_EQ(e.Append_Arc_3Pos(Ints({0, 1}), Doubles({3, 2}), end, 0, 5, 5, 0, index), 1);
    for (int i = 1; i <= 4; ++i) FreePoint(e, xyz, {2.0 + i, 3.0 + std::sin(i), 0.1 * i}, 5, 5);
    ASSERT_EQ(e.Append_Wait_Time(0.2), 1);
    FreePoint(e, xyz, {7, 3, 0}, 5, 5);
    FreePoint(e, xyz, {8, 2, 0}, 5, 0);
    ASSERT_EQ(PlanOutline(e), 1);
    const CMyArray<C_Cmd> first = e.m_gcCmd;
    EXPECT_EQ(first[2].nAttr, C_Cmd::kFreeCurve);
    EXPECT_EQ(first[3].nAttr, C_Cmd::kFreeCurve);
    EXPECT_EQ(first[10].nAttr, C_Cmd::kLine);

    e.Set_State(1);
    ASSERT_EQ(PlanOutline(e), 1);
    ASSERT_EQ(e.m_gcCmd.GetSize(), first.GetSize());
    for (int j = 0; j < first.GetSize(); ++j) {
        SCOPED_TRACE(j);
        const C_Cmd& a = first[j];
        const C_Cmd& b = e.m_gcCmd[j];
        EXPECT_EQ(a.nAttr, b.nAttr);
        EXPECT_EQ(a.bBreakout, b.bBreakout);
        EXPECT_TRUE(a.gcCmd_Pos == b.gcCmd_Pos);
        EXPECT_TRUE(a.gcOutline_Pos == b.gcOutline_Pos);
        EXPECT_TRUE(a.gcOutline_Dir == b.gcOutline_Dir);
        EXPECT_TRUE(a.gfOutline_Time == b.gfOutline_Time);
        EXPECT_TRUE(a.giSection_End == b.giSection_End);
        EXPECT_TRUE(a.gfSection_Vel == b.gfSection_Vel);
        EXPECT_TRUE(a.gcAxis_Pos == b.gcAxis_Pos);
    }
}

// A long curve with a free-curve run: planning it again gives the same
// breakout marks (the run's closing line and the long-run break).
TEST(CurveOutline, PlanningTwiceKeepsTheBreakouts) {
    CCurve_Edit e;
    SetAxes(e, kXY);
    Line(e, kXY, {0, 0}, 5, 5);
    for (int i = 1; i <= 5; ++i) FreePoint(e, kXY, {double(i), std::sin(i)}, 5, 5);
    for (int i = 6; i < 206; ++i) Line(e, kXY, {double(i), 0}, 5, i == 205 ? 0 : 5);
    ASSERT_EQ(PlanOutline(e), 1);
    std::vector<int> marks;
    for (int j = 0; j < e.m_gcCmd.GetSize(); ++j) marks.push_back(e.m_gcCmd[j].bBreakout);
    EXPECT_EQ(marks[6], 1);
    EXPECT_EQ(marks[151], 1);
    e.Set_State(1);
    ASSERT_EQ(PlanOutline(e), 1);
    for (int j = 0; j < e.m_gcCmd.GetSize(); ++j) EXPECT_EQ(e.m_gcCmd[j].bBreakout, marks[j]) << j;
}

// Plans of two curves on two threads at once equal the plans made alone:
// every step works on controller objects of its own.
TEST(CurveOutline, TwoCurvesPlannedAtOnce) {
    auto build = [](double k) {
        CCurve_Edit e;
        SetAxes(e, kXY);
        Line(e, kXY, {0, 0}, 5, 5);
        for (int i = 1; i <= 40; ++i) FreePoint(e, kXY, {double(i), k * std::sin(0.3 * i)}, 5, 5);
        int index = -1;
        EXPECT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({42, 0}), Doubles({43, 1}), 0, 1, 5, 0, 0, index), 1);
        return e;
    };
    const CCurve_Edit sources[2] = {build(1.0), build(-2.0)};
    CMyArray<C_Cmd> alone[2];
    for (int t = 0; t < 2; ++t) {
        CCurve_Edit e(sources[t]);
        ASSERT_EQ(PlanOutline(e), 1);
        alone[t] = e.m_gcCmd;
    }
    std::atomic<int> mismatches{0};
    auto work = [&](int t) {
        for (int r = 0; r < 20; ++r) {
            CCurve_Edit e(sources[t]);
            if (PlanOutline(e) != 1) ++mismatches;
            for (int j = 0; j < e.m_gcCmd.GetSize(); ++j)
                if (!(e.m_gcCmd[j].gcAxis_Pos == alone[t][j].gcAxis_Pos) ||
                    !(e.m_gcCmd[j].gfOutline_Time == alone[t][j].gfOutline_Time))
                    ++mismatches;
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}
