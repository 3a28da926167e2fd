// Trigger times on planned groups.
#include <gtest/gtest.h>

#include "axisplus/curve/curve_plan_testhelper.h"

using namespace curve_test;

namespace {

using CTrig_Info = CCurve_Edit::CTrig_Info;

class CurveTrigTime : public CurvePlanFixture {};

// The group of command k.
const CCurve_Edit::tSpeed_Data& GroupOf(const CCurve_Edit& e, int k) {
    // Groups hold ascending command ranges, so the first one whose last command is not below k
    // contains it. With groups ending at commands 2 and 5, k = 3 skips the first and returns the
    // second.
    for (int i = 0; i < e.m_gcSpeed_Data.GetSize(); ++i)
        if (k <= e.m_gcSpeed_Data[i].iLast_Cmd) return e.m_gcSpeed_Data[i];
    // Reached when k lies beyond the last group; the list must hold at least one group.
    return e.m_gcSpeed_Data[0];
}

}  // namespace

TEST_F(CurveTrigTime, MarkTriggersFallOnTheirCommandsEnds) {
    CCurve_Edit e;
    Lines(e, {{10, 0}, {10, 5}});
    Wait(e, 0.2);
    Line(e, {0, 1}, {0, 5}, 8, 6);
    Line(e, {0, 1}, {0, 0}, 8, 0);
    ASSERT_EQ(e.Cal_All_Info(0), 1);
    // The wait splits the path, so the test covers groups that do not start at time 0.
    ASSERT_GE(e.m_gcSpeed_Data.GetSize(), 3);
    int marks = 0;
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        const CTrig_Info& tr = e.m_gcTrig[t];
        EXPECT_TRUE(CurveEdit_IsValidValue(tr.fTrig_Time));
        if (tr.nAttr != CTrig_Info::kUserMark) continue;
        ++marks;
        const CCurve_Edit::tSpeed_Data& g = GroupOf(e, tr.nRef_Point);
        double expected = g.fStart_Time;
        // A group without motion has no outline to evaluate; its marks are expected at the group's
        // start time alone.
        if (g.cOutline_Buf.GetLogicalBufferSize() > 0) {
            PlannedOutline o(g.cOutline_Buf);
            // fEnd_LineTime counts along the whole curve while the outline starts at 0 for its
            // group, hence the subtraction.
            expected += o.RunTime(e.m_gcCmd[tr.nRef_Point].fEnd_LineTime - g.fStart_LineTime);
        }
        EXPECT_NEAR(tr.fTrig_Time, expected, 1e-12) << t;
    }
    // Every command must have exactly one mark, including those that do not move.
    EXPECT_EQ(marks, e.Get_Cmd_Count());
    // Later groups measure their commands' run times from their own start.
    const CCurve_Edit::tSpeed_Data& last = e.m_gcSpeed_Data.GetEndData();
    EXPECT_GT(last.fStart_Time, 0.0);
    // The last command ends where its group ends, so its run time equals the duration. Measured
    // from the curve's start it would be larger by fStart_Time.
    EXPECT_NEAR(e.m_gcCmd[last.iLast_Cmd].fEnd_RunTime, last.fDuration, 1e-9);
}

TEST_F(CurveTrigTime, OffsetsBeyondTheGroupKeepTheirSurplus) {
    CCurve_Edit e;
    Lines(e, {{10, 0}});
    ASSERT_EQ(e.Set_Trig_Output(1, 0, 0.5, 1, 1), 1);    // 0.5 s after the end
    ASSERT_EQ(e.Set_Trig_Output(0, 0, -0.005, 2, 1), 1);  // 5 ms before the start
    ASSERT_EQ(e.Set_Trig_Output(1, -10, 0.0123, 3, 1), 1);  // 12.3 ms after the start
    ASSERT_EQ(e.Cal_All_Info(0), 1);
    const double T = e.m_gcSpeed_Data[0].fDuration;
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        const CTrig_Info& tr = e.m_gcTrig[t];
        SCOPED_TRACE(tr.nTarget);
        if (tr.nTarget == 1) {
            // The run time is held at T and the 0.5 s beyond it go into the delay, together with
            // the part of T past its last whole tick of 1 ms.
            EXPECT_EQ(tr.fTrig_Time, T);
            EXPECT_NEAR(tr.fTick_Delay, std::fmod(T, 0.001) + 0.5, 1e-12);
        } else if (tr.nTarget == 2) {
            EXPECT_EQ(tr.fTrig_Time, 0.0);
            EXPECT_EQ(tr.fTrig_LineTime, 0.0);
            // Held at 0 there is no tick remainder, so the delay is the negative surplus alone.
            EXPECT_DOUBLE_EQ(tr.fTick_Delay, -0.005);
        } else if (tr.nTarget == 3) {
            EXPECT_NEAR(tr.fTrig_Time, 0.0123, 1e-12);
            // Reference 1 with offset -10 is the start of the line, so the run time is 12.3 ms: 12
            // whole ticks and a remainder of 0.3 ms.
            EXPECT_NEAR(tr.fTick_Delay, 0.0003, 1e-12);
            PlannedOutline o(e.m_gcSpeed_Data[0].cOutline_Buf);
            // Arming lies half a tick before the whole tick: 12.3 - 0.3 - 0.5 = 11.5 ms.
            EXPECT_NEAR(tr.fArm_LineTime, o.LineTime(0.0115), 1e-12);
        }
    }
}

TEST_F(CurveTrigTime, EqualPositionsSortByDelayAndTiesKeepTheirOrder) {
    CCurve_Edit e;
    Lines(e, {{10, 0}});
    // Before the start: the same line position and arming time, delays
    // -1, -3 and -3 ms; the two complete ties told apart by their target.
    ASSERT_EQ(e.Set_Trig_Output(0, 0, -0.001, 1, 1), 1);
    ASSERT_EQ(e.Set_Trig_Output(0, 0, -0.003, 2, 1), 1);
    ASSERT_EQ(e.Set_Trig_Output(0, 0, -0.003, 3, 1), 1);
    ASSERT_EQ(e.Cal_All_Info(0), 1);
    std::vector<int> order;
    // Sorting goes by line position, then arming position, then delay. The -3 ms pair comes first
    // in the order it was added, then -1 ms, then the mark at delay 0.
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) order.push_back(e.m_gcTrig[t].nTarget);
    // The two mark triggers (target -1): the start's at delay 0, the line's at its end.
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1, -1, -1}));
}

TEST_F(CurveTrigTime, OneTaskGivesWhatAllWorkersGive) {
    CCurve_Edit e;
    SetAxes(e, {0, 1});
    Line(e, {0, 1}, {0, 0}, 5, 5);
    for (int i = 1; i <= 50; ++i) Line(e, {0, 1}, {double(i), (i % 2) * 0.5}, 20, i == 50 ? 0 : 20);
    // The 51 commands bring 51 marks, which these calls fill up to 5000. Offsets reach back less
    // than 0.26 on segments at least 1 long, so each position stays on the path.
    for (int k = 0; k < 5000 - 51; ++k)
        ASSERT_EQ(e.Set_Trig_Output(1 + k % 50, -0.3 * (k % 7) / 7.0, 0.0001 * (k % 13), k % 8, 1), 1);
    e.m_nFork_ThreadCount = 4;
    // Copied before planning, so both curves start from the same unsorted triggers.
    CCurve_Edit one = e;
    ASSERT_EQ(e.Cal_All_Info(0), 1);
    // The switch is global and is set back right after the plan, so later tests run on several
    // workers again.
    g_nCurveEdit_ForceOneTask.store(1);
    ASSERT_EQ(one.Cal_All_Info(0), 1);
    g_nCurveEdit_ForceOneTask.store(0);
    ASSERT_EQ(e.m_gcTrig.GetSize(), 5000);
    ASSERT_EQ(one.m_gcTrig.GetSize(), 5000);
    for (int t = 0; t < 5000; ++t) {
        const CTrig_Info &a = e.m_gcTrig[t], &b = one.m_gcTrig[t];
        ASSERT_EQ(a.nTarget, b.nTarget) << t;
        // Exact equality is intended: a trigger's values depend on the shared outline and its own
        // offsets, not on the chunk it falls in.
        ASSERT_EQ(a.fTrig_Time, b.fTrig_Time) << t;
        ASSERT_EQ(a.fTrig_LineTime, b.fTrig_LineTime) << t;
        ASSERT_EQ(a.fArm_LineTime, b.fArm_LineTime) << t;
        ASSERT_EQ(a.fTick_Delay, b.fTick_Delay) << t;
    }
}

TEST_F(CurveTrigTime, APositionOutsideTheOutlineIsShownOnceAndFails) {
    for (int quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        CCurve_Edit e;
        Lines(e, {{10, 0}, {20, 0}});
        // Planning uses a single task for ten triggers or fewer in a group; these twenty make sure
        // the three workers are really used.
        for (int k = 0; k < 20; ++k) ASSERT_EQ(e.Set_Trig_Output(1, -1, 0, 1, 1), 1);
        // Reference 1 ends at 10, so the position is 20.0009 on a length of 20. That is inside the
        // 0.001 allowed and is clamped to 20.
        ASSERT_EQ(e.Set_Trig_Output(1, 10.0009, 0, 7, 1), 1);  // within the tolerance: at the end
        e.m_nFork_ThreadCount = 3;
        ASSERT_EQ(e.Cal_All_Info(0), 1);
        for (int t = 0; t < e.m_gcTrig.GetSize(); ++t)
            if (e.m_gcTrig[t].nTarget == 7) {
                EXPECT_EQ(e.m_gcTrig[t].fTrig_Time, e.m_gcSpeed_Data[0].fDuration);
            }
        // Position 20.0011 is just past the 20.001 limit. Ten such triggers must still give one
        // box.
        for (int k = 0; k < 10; ++k) ASSERT_EQ(e.Set_Trig_Output(1, 10.0011, 0, 1, 1), 1);
        // Empties the capture, so the count below belongs to the failing plan alone.
        boxes.Texts();
        CurveEdit_TestMode.store(quiet);
        EXPECT_EQ(e.Cal_All_Info(0), 0);
        // Reset before the ASSERT below, which would leave the test on failure with the global
        // quiet mode still on.
        CurveEdit_TestMode.store(0);
        const auto shown = boxes.Texts();
        ASSERT_EQ(shown.size(), quiet ? 0u : 1u);
        if (!quiet) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(shown[0].rfind(u"触发点[", 0), 0u);
        }
    }
}

TEST_F(CurveTrigTime, AGroupWithoutOutlineGivesValidTimes) {
    CCurve_Edit e;
    SetAxes(e, {0, 1});
    Line(e, {0, 1}, {0, 0}, 5, 5);
    Wait(e, 0.1);
    Line(e, {0, 1}, {10, 0}, 5, 0);
    ASSERT_EQ(e.Set_Trig_Output(0, 0, 0.002, 4, 1), 1);
    ASSERT_EQ(e.Cal_All_Info(0), 1);
    ASSERT_EQ(e.m_gcSpeed_Data[0].cOutline_Buf.GetLogicalBufferSize(), 0);
    EXPECT_EQ(e.m_gcSpeed_Data[0].fDuration, 0.0);
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) EXPECT_TRUE(CurveEdit_IsValidValue(e.m_gcTrig[t].fTrig_Time)) << t;
    // The lookup matches reference and both offsets exactly, so it finds the mark of command 0 and
    // not the output with its 0.002 s offset.
    EXPECT_EQ(e.Get_Trig_TimePos(0, 0, 0), e.m_gcSpeed_Data[0].fStart_Time);
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t)
        if (e.m_gcTrig[t].nTarget == 4) {
            // With a duration of 0 the run time is held at 0 and the whole offset becomes the
            // delay.
            EXPECT_EQ(e.m_gcTrig[t].fTick_Delay, 0.002);
        }
    EXPECT_EQ(e.Get_Cmd_TimePos(0), 0.0);
}
