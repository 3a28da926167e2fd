// Running a curve: the thread check, planning failures, wait groups and
// their triggers, the run entries, the refusals before any instruction and
// a group that cannot be emitted in the middle of a curve.
#include <algorithm>

#include "axisplus/curve/curve_exec_testhelper.h"
#include "axisplus/curve/curveoption.h"

using namespace curve_test;

namespace {

class CurveExec1 : public CurveExecFixture {
protected:
    void TearDown() override {
        CurveEdit_Option.m_nCurveVersion.store(0);
        g_pfCurveEdit2_CalAllInfo.store(nullptr);
        CurveExecFixture::TearDown();
    }
    static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    static int Find(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        return -1;
    }
    // Start point and three lines, each its own group (they stop).
    static void ThreeGroups(CCurve_Edit& e) {
        SetAxes(e, {0, 1});
        OnThreads(e);
        int index = -1;
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 0, 1, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 0}), 5, 0, 2, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 10}), 5, 0, 3, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 10}), 5, 0, 4, index), 1);
    }
};

int g_nRecordedLevel = -1;
int RecordLevel(CCurveEdit_2&, int nLevel) {
    g_nRecordedLevel = nLevel;
    return 0;
}

}  // namespace

TEST_F(CurveExec1, EqualThreadsRefusedBeforePlanning) {
    CCurve_Edit e;
    ThreeGroups(e);
    e.m_nTrig_Thread = kCurve;
    EXPECT_EQ(e.Exec1(), 0);
    const std::vector<std::u16string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"输出曲线的轨迹线程和触发线程不能相同 .");
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(e.m_gcSpeed_Data.GetSize(), 0);
    EXPECT_EQ(Recorded(), 0u);
    EXPECT_TRUE(ctl.Services().empty());
}

TEST_F(CurveExec1, PlanningFailureOpensNoSection) {
    CurveEdit_Option.m_nCurveVersion.store(1);
    g_pfCurveEdit2_CalAllInfo.store(&RecordLevel);
    CCurve_Edit e;
    ThreeGroups(e);
    EXPECT_EQ(e.Exec1(), 0);
    EXPECT_EQ(g_nRecordedLevel, CCurveEdit_2::STATE_EXEC);
    EXPECT_EQ(ctl.ServiceCount("SetThreadInsAppendToShadowFifoMode"), 0);
    EXPECT_EQ(Recorded(), 0u);
}

TEST_F(CurveExec1, WaitGroupCarriesTheTriggersOfTheCommandBefore) {
    CCurve_Edit e;
    SetAxes(e, {0, 1});
    OnThreads(e);
    int index = -1;
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 5, 1, index), 1);
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 0}), 5, 0, 2, index), 1);
    ASSERT_EQ(e.Append_Wait_Time(0.2015, 7, index), 1);
    const int wait = index;
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 0, 3, index), 1);
    ASSERT_EQ(e.Set_Trig_Output(wait - 1, 0, 0.05, 6, 1), 1);  // after the line's end: at the wait
    ASSERT_EQ(e.Set_Trig_Output(wait, 0, 0.0, 9, 1), 1);       // on the wait itself
    ASSERT_EQ(e.Exec1(), 1);
    const std::vector<std::string> curve = ctl.TakeLines(kCurve);
    const std::vector<std::string> trig = ctl.TakeLines(kTrig);
    const int tt = Find(curve, "TILLTIME(2,201)");
    ASSERT_GE(tt, 1);
    // s+1 before and s+2 after the wait, s taken after the first group's n.
    const std::string before = curve[tt - 1], after = curve[tt + 1];
    EXPECT_EQ(before.rfind("SET_REG_VAL(2,", 0), 0u) << before;
    EXPECT_EQ(after.rfind("SET_REG_VAL(2,", 0), 0u) << after;
    EXPECT_TRUE(before.size() > 4 && before.substr(before.size() - 4) == "304)") << before;
    EXPECT_TRUE(after.substr(after.size() - 4) == "305)") << after;
    // The output of the line fires at the wait with its offset as delay,
    // once, although the wait's own triggers come first in the group's
    // time order; the wait's own output is not emitted at the wait.
    EXPECT_EQ(Count(trig, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(3,6,5e+01,1)"), 1);
    EXPECT_EQ(Count(trig, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(3,6,"), 1);
    EXPECT_EQ(Count(trig, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(3,9,"), 0);
}

// The controller waits whole milliseconds held in an int: the longest wait
// it can hold is emitted as it is, a longer one is refused before any
// instruction instead of wrapping round to a negative wait.
TEST_F(CurveExec1, WaitTimesBeyondTheControllersRangeAreRefusedBeforeEmission) {
    for (double seconds : {2147483.647, 2147483.648, 1e20}) {
        SCOPED_TRACE(seconds);
        CCurve_Edit e;
        SetAxes(e, {0, 1});
        OnThreads(e);
        int index = -1;
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 0, 1, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 0}), 5, 0, 2, index), 1);
        ASSERT_EQ(e.Append_Wait_Time(seconds, 7, index), 1);
        if (seconds < 2147483.648) {
            ASSERT_EQ(e.Exec1(), 1);
            const std::vector<std::string> curve = ctl.TakeLines(kCurve);
            ctl.TakeLines(kTrig);
            EXPECT_GE(Find(curve, "TILLTIME(2,2147483647)"), 0);
            continue;
        }
        const int sections = ctl.ServiceCount("SetThreadInsAppendToShadowFifoMode");
        EXPECT_EQ(ReportOf([&] { e.Exec1(); }), u"wait time beyond the controller's range");
        EXPECT_EQ(Recorded(), 0u);
        EXPECT_EQ(ctl.ServiceCount("SetThreadInsAppendToShadowFifoMode"), sections);
    }
}

TEST_F(CurveExec1, RunWithParamKeepsParametersOnRequest) {
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        CCurve_Edit e;
        ThreeGroups(e);
        e.m_nKeep_CurveParam = keep;
        const int axes[2] = {0, 1};
        const double v[2] = {50, 60}, a[2] = {500, 600}, j[2] = {5000, 6000};
        EXPECT_EQ(e.Run_With_Param(kCurve, kTrig, 0, 0.0, 2, axes, v, a, j), 1);
        EXPECT_EQ(e.m_cUser_Param.gfAxis_Vel[1], keep ? 100.0 : 60.0);
        EXPECT_EQ(e.m_nTrajectory_Thread, kCurve);
        EXPECT_EQ(e.m_nTrig_Thread, kTrig);
        ctl.TakeLines(kCurve);
        ctl.TakeLines(kTrig);
    }
}

// Curve version 1 runs through the second planner's pipeline: its program
// (the generation register 6012) reaches the threads, no group of Exec1.
TEST_F(CurveExec1, RunOnThreadsInVersionOnePlansThroughPlannerTwo) {
    CurveEdit_Option.m_nCurveVersion.store(1);
    CCurve_Edit e;
    ThreeGroups(e);
    EXPECT_EQ(e.Run_On_Threads(kCurve, kTrig), 1);
    const std::vector<std::string> curve = ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
    int publishes = 0;
    for (const std::string& l : curve) publishes += l.find(",3,6012)") != std::string::npos;
    EXPECT_GE(publishes, 1);

    g_pfCurveEdit2_CalAllInfo.store(&RecordLevel);
    g_nRecordedLevel = -1;
    EXPECT_EQ(e.Run_On_Threads(kCurve, kTrig), 0);
    EXPECT_EQ(g_nRecordedLevel, CCurveEdit_2::STATE_EXEC);
    EXPECT_EQ(Recorded(), 0u);
}

TEST_F(CurveExec1, TrackLengthTriggerRefusedBeforeEmission) {
    CCurve_Edit e;
    ThreeGroups(e);
    ASSERT_EQ(e.Set_Trig_Axis_TrackLength(2, 0, 0, 5, 1.0), 1);
    EXPECT_EQ(e.Exec1(), 0);
    const std::vector<std::u16string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(u"属性 7"), std::u16string::npos);
    EXPECT_EQ(Recorded(), 0u);
    EXPECT_EQ(ctl.ServiceCount("SetThreadInsAppendToShadowFifoMode"), 0);
    EXPECT_EQ(e.m_gcTrig.GetSize(), e.Get_Cmd_Count() + 1);  // stays stored
}

// A refused back-jump window at the third group delivers groups 1 and 2
// whole and nothing of the third, and the run reports the failure.
TEST_F(CurveExec1, GroupThatCannotBeEmittedEndsTheRun) {
    CCurve_Edit e;
    ThreeGroups(e);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    const int nGroups = e.m_gcSpeed_Data.GetSize();
    ASSERT_GE(nGroups, 3);
    services.nRefuseAt = 1 + 3;  // Exec1's own request, then one per group
    EXPECT_EQ(e.Exec1(), 0);
    const std::vector<std::string> curve = ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
    EXPECT_EQ(Count(curve, "TILL_INTERPOLATION_S_AFTER_END"), 2);
    EXPECT_EQ(Count(curve, "TILL_INTERPOLATION_S(2,"), 4);  // approach and end move of each
    EXPECT_EQ(Count(curve, "CHECK_BE_AXIS_RUN(2,0,"), 2);
    EXPECT_FALSE(ctl.InShadowMode(kCurve));
    EXPECT_FALSE(ctl.InShadowMode(kTrig));
}
