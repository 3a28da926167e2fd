// The planning pipeline, curve version 1 and the queries on planned curves.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <thread>

#include "axisplus/curve/curve_plan_testhelper.h"
#include "axisplus/curve/curveoption.h"

using namespace curve_test;
namespace fs = std::filesystem;

namespace {

class CurvePipeline : public CurvePlanFixture {};

// The group whose trigger range holds trigger target nTarget.
int GroupOfTarget(const CCurve_Edit& e, int nTarget) {
    for (int g = 0; g < e.m_gcSpeed_Data.GetSize(); ++g)
        for (int t = e.m_gcSpeed_Data[g].iFirst_Trig; t <= e.m_gcSpeed_Data[g].iLast_Trig; ++t)
            if (e.m_gcTrig[t].nTarget == nTarget) return g;
    return -1;
}

std::atomic<int> g_nLevelSeen{-1};
std::atomic<int> g_nCalls{0};
int RecordLevel(CCurveEdit_2&, int nLevel) {
    g_nLevelSeen.store(nLevel);
    g_nCalls.fetch_add(1);
    return 1;
}

}  // namespace

TEST_F(CurvePipeline, TriggerRangesFollowTheGroups) {
    // Group 0: start, free-curve points and the closing line (breakout mark);
    // group 1: a wait without mark trigger; group 2: a plain line.
    CCurve_Edit e;
    SetAxes(e, {0, 1});
    Line(e, {0, 1}, {0, 0}, 5, 5);
    for (int i = 1; i <= 3; ++i) FreePoint(e, {0, 1}, {double(i), 0.2 * i}, 5, 5);
    Line(e, {0, 1}, {5, 0}, 5, 0);
    ASSERT_EQ(e.Append_Wait_Time(0.1), 1);
    Line(e, {0, 1}, {9, 0}, 5, 0);
    ASSERT_EQ(e.Set_Trig_Output(4, 0, 0.01, 1, 1), 1);  // stays: command 4 breaks the run out
    ASSERT_EQ(e.Set_Trig_Output(4, 0, -0.01, 3, 1), 1);  // before the end: stays
    ASSERT_EQ(e.Set_Trig_Output(4, 0.5, 0, 2, 1), 1);   // beyond the end by position: next group
    ASSERT_EQ(e.Set_Trig_Output(6, 0, 0.01, 4, 1), 1);  // on the last command of the curve
    ASSERT_EQ(e.Cal_All_Info(0), 1);
    ASSERT_EQ(e.m_gcSpeed_Data.GetSize(), 3);
    EXPECT_EQ(e.m_gcCmd[4].bBreakout, 1);
    EXPECT_EQ(GroupOfTarget(e, 1), 0);
    EXPECT_EQ(GroupOfTarget(e, 2), 1);
    EXPECT_EQ(GroupOfTarget(e, 3), 0);
    EXPECT_EQ(GroupOfTarget(e, 4), 2);
    EXPECT_EQ(e.m_nState, 3);

    // Without the breakout mark a positive time offset moves on; a group
    // without triggers gets an empty range.
    CCurve_Edit f;
    Lines(f, {{5, 0}});
    ASSERT_EQ(f.Append_Wait_Time(0.1), 1);
    Line(f, {0, 1}, {9, 0}, 5, 0);
    ASSERT_EQ(f.Set_Trig_Output(1, 0, 0.01, 1, 1), 1);
    ASSERT_EQ(f.Cal_All_Info(0), 1);
    ASSERT_EQ(f.m_gcSpeed_Data.GetSize(), 3);
    EXPECT_EQ(f.m_gcCmd[1].bBreakout, 0);
    EXPECT_EQ(GroupOfTarget(f, 1), 1);
    const CCurve_Edit::tSpeed_Data& wait = f.m_gcSpeed_Data[1];
    EXPECT_EQ(wait.iLast_Trig, wait.iFirst_Trig);  // only the moved trigger
    CCurve_Edit g;
    Lines(g, {{5, 0}});
    ASSERT_EQ(g.Append_Wait_Time(0.1), 1);
    Line(g, {0, 1}, {9, 0}, 5, 0);
    ASSERT_EQ(g.Cal_All_Info(0), 1);
    EXPECT_EQ(g.m_gcSpeed_Data[1].iLast_Trig, g.m_gcSpeed_Data[1].iFirst_Trig - 1);
}

TEST_F(CurvePipeline, ATriggerBeforeALaterGroupsStartFails) {
    for (int quiet : {0, 1}) {
        CCurve_Edit e;
        Lines(e, {{5, 0}});
        Wait(e, 0.1);
        Line(e, {0, 1}, {9, 0}, 5, 0);
        ASSERT_EQ(e.Set_Trig_Output(0, 0, -0.01, 1, 1), 1);  // group 0: a pre-motion output
        ASSERT_EQ(e.Cal_All_Info(0), 1);
        ASSERT_EQ(e.Set_Trig_Output(3, -4, -1.0, 2, 1), 1);
        boxes.Texts();
        CurveEdit_TestMode.store(quiet);
        EXPECT_EQ(e.Cal_All_Info(0), 0);
        CurveEdit_TestMode.store(0);
        EXPECT_EQ(boxes.Texts(), quiet ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"触发偏移跨界"});
        EXPECT_EQ(e.m_nState, 3);
    }
}

TEST_F(CurvePipeline, RunsRecordAndPlanEachTime) {
    char dir[] = "/tmp/curve_pipeline_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    CurveEdit_SetRecordBaseFolder(CMyStringW((std::string(dir) + "/").c_str()));
    CurveEdit_Option.m_bRecordTrack.store(1);
    CCurve_Edit e;
    Lines(e, {{5, 0}});
    e.m_nCurve_OutlineSlot = 3;
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    e.m_gcSpeed_Data[0].fDuration = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    EXPECT_GT(e.m_gcSpeed_Data[0].fDuration, 0);  // planned again
    ASSERT_EQ(e.Cal_All_Info(0), 1);               // a query at level 3: no record
    const fs::path folder = fs::path(dir) / "zrfeedback" / "3";
    size_t n = 0;
    for (int i = 0; i < 500 && n < 2; ++i) {
        n = 0;
        std::error_code ec;
        for (auto& f : fs::directory_iterator(folder, ec)) n += f.path().extension() == ".zr";
        if (n < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    n = 0;
    for (auto& f : fs::directory_iterator(folder)) n += f.path().extension() == ".zr";
    EXPECT_EQ(n, 2u);
    CurveEdit_Option.m_bRecordTrack.store(0);
    CurveEdit_SetRecordBaseFolder(CMyStringW());
    fs::remove_all(dir);
}

TEST_F(CurvePipeline, VersionOneHandsTheLevelToTheSecondPlanner) {
    g_nLevelSeen.store(-1);
    g_nCalls.store(0);
    CCurve_Edit e;
    Lines(e, {{5, 0}});
    CurveEdit_Option.m_nCurveVersion.store(1);
    g_pfCurveEdit2_CalAllInfo.store(RecordLevel);
    EXPECT_EQ(e.Cal_All_Info(1), 1);
    EXPECT_EQ(g_nLevelSeen.load(), 6);
    EXPECT_EQ(e.Cal_All_Info(0), 1);
    EXPECT_EQ(g_nLevelSeen.load(), 2);
    EXPECT_EQ(g_nCalls.load(), 2);
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(e.m_gcSpeed_Data.GetSize(), 0);
    g_pfCurveEdit2_CalAllInfo.store(nullptr);
    CurveEdit_Option.m_nCurveVersion.store(0);
}

// Under curve version 1 the editor's own commands are never planned: both
// axis queries answer with the second planner's rows, like its length query.
TEST_F(CurvePipeline, VersionOneAxisQueriesAnswerTheSecondPlannersRows) {
    CurveEdit_Option.SetCurveVersion(1);
    CCurve_Edit e;
    Lines(e, {{3, 4}, {3, 9}});
    int ids[2] = {-1, -1};
    double pos[2] = {0, 0};
    EXPECT_EQ(e.Get_Curve_Axis_Pos(1, 1, ids, pos), 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_NEAR(pos[0], 3, 1e-9);
    EXPECT_NEAR(pos[1], 4, 1e-9);
    CMyArray<int> gids;
    CMyArray<double> gpos;
    EXPECT_EQ(e.Get_Curve_Axis_Pos(2, 1, gids, gpos), 1);
    EXPECT_EQ(Std(gids), (std::vector<int>{0, 1}));
    ASSERT_EQ(gpos.GetSize(), 2);
    EXPECT_NEAR(gpos[1], 9, 1e-9);
    EXPECT_NEAR(e.Get_Curve_LengthPos(1), 5, 1e-6);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(e.Get_Curve_Axis_Pos(3, 1, gids, gpos), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"输入的索引号超出指令数量范围"});
    CurveEdit_Option.SetCurveVersion(0);
}

TEST_F(CurvePipeline, QueriesReportThePlan) {
    CCurve_Edit e;
    Lines(e, {{10, 0}, {10, 5}});
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) EXPECT_TRUE(std::isnan(e.m_gcTrig[t].fTrig_Time));
    EXPECT_EQ(e.Get_Curve_LengthPos(0), 0.0);
    EXPECT_NEAR(e.Get_Curve_LengthPos(1), 10.0, 1e-6);
    EXPECT_GE(e.Get_Curve_LengthPos(2), e.Get_Curve_LengthPos(1));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(std::isnan(e.Get_Curve_LengthPos(3)));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::u16string>{u"CCurve_Edit::Get_Curve_LengthPos\n\n输入了索引号 3 超过了当前的索引范围 [0,2]"});
    EXPECT_GT(e.Get_Cmd_TimePos(1), 0.0);
    EXPECT_TRUE(std::isnan(e.Get_Cmd_TimePos(2)));

    int ids[2];
    double mx[2], mn[2], mx2[2], mn2[2];
    EXPECT_EQ(e.Get_Limit(0, 2, ids, mx, mn), 2);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_NEAR(mn[0], 0, 1e-6);
    EXPECT_NEAR(mx[0], 10, 1e-6);
    EXPECT_NEAR(mn[1], 0, 1e-6);
    EXPECT_NEAR(mx[1], 5, 1e-6);
    for (auto [s, end] : {std::pair{1, 2}, std::pair{-1, -1}}) {
        EXPECT_EQ(e.Get_Limit(s, end, nullptr, mx2, mn2), 2);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Get_Limit 暂时只支持对全段曲线求范围 ."});
        EXPECT_EQ(mx2[0], mx[0]);
        EXPECT_EQ(mn2[1], mn[1]);
    }
    EXPECT_THROW(e.Get_Limit(2, 1, nullptr, nullptr, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(e.Get_Limit(-2, 1, nullptr, nullptr, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(e.Get_Limit(0, 3, nullptr, nullptr, nullptr), CMy_Assert_Exception);
    double pos[2];
    EXPECT_THROW(e.Get_Curve_Axis_Pos(1, 2, nullptr, pos), CMy_Assert_Exception);
    EXPECT_THROW(e.Get_Curve_Axis_Pos(1, 1, ids, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(e.Get_Curve_Axis_Pos(3, 1, nullptr, pos), CMy_Assert_Exception);
    EXPECT_EQ(e.Get_Curve_Axis_Pos(1, 0, nullptr, pos), 2);
    EXPECT_NEAR(pos[0], 0, 1e-9);
    EXPECT_EQ(e.Get_Curve_Axis_Pos(1, 1, ids, pos), 2);
    EXPECT_NEAR(pos[0], 10, 1e-9);
    EXPECT_EQ(ids[1], 1);
    CMyArray<int> gids;
    CMyArray<double> gpos;
    EXPECT_EQ(e.Get_Curve_Axis_Pos(2, 1, gids, gpos), 1);
    EXPECT_EQ(Std(gids), (std::vector<int>{0, 1}));
    EXPECT_NEAR(gpos[1], 5, 1e-9);

    const double t1 = e.Get_Trig_TimePos(1, 0, 0);
    EXPECT_NEAR(t1, e.Get_Cmd_TimePos(1), 1e-12);
    EXPECT_TRUE(std::isnan(e.Get_Trig_TimePos(1, std::nextafter(0.0, 1.0), 0)));
    EXPECT_TRUE(std::isnan(e.Get_Trig_TimePos(1, 0, -0.0 + 5e-324)));

    // No outline anywhere: every axis keeps the start values.
    CCurve_Edit still;
    SetAxes(still, {0, 1});
    Line(still, {0, 1}, {1, 1}, 5, 5);
    Wait(still, 0.1);
    EXPECT_EQ(still.Get_Limit(0, 1, nullptr, mx, mn), 2);
    EXPECT_EQ(mn[0], DBL_MAX);
    EXPECT_EQ(mx[1], -DBL_MAX);
}
