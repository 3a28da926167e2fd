// Compilation of planned speed groups: golden listings of both threads, the
// group without triggers, the slot lock, the refused preconditions and a
// curve of bare lines whose later groups hold no trigger.
#include <atomic>
#include <future>
#include <thread>

#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/curve/curve_exec_testhelper.h"

using namespace curve_test;

namespace {

class CurveExec : public CurveExecFixture {
protected:
    // Start point, two lines, an arc, a wait of 0.2 s and a line, with marks
    // 1 .. 6, an output, a pulse, an axis run and a register write.
    static void Fixture(CCurve_Edit& e) {
        SetAxes(e, {0, 1});
        OnThreads(e);
        int index = -1;
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 5, 1, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 0}), 5, 5, 2, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10, 10}), 5, 5, 3, index), 1);
        ASSERT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({5, 10}), Doubles({0, 10}), 0, 0, 5, 0, 4, index), 1);
        ASSERT_EQ(e.Append_Wait_Time(0.2, 5, index), 1);
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 0, 6, index), 1);
        ASSERT_EQ(e.Set_Trig_Output(1, -2, 0, 4, 1), 1);
        ASSERT_EQ(e.Set_Trig_Output_Pulse(2, 0, 0.01, 5, 1, 0.02), 1);
        ASSERT_EQ(e.Set_Trig_Axis_Run(3, -1, 0, 7, 10, 100, 1000, 3.5, 0), 1);
        ASSERT_EQ(e.Set_Trig_Reg(5, -3, 0, 6, 40, 2.25), 1);
    }
    // A start point and one line, appended without marks.
    static void BareLine(CCurve_Edit& e) {
        SetAxes(e, {0, 1});
        OnThreads(e);
        ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({0, 0}), 5, 5), 1);
        ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({10, 0}), 5, 0), 1);
    }
    static bool IsWaitGroup(const CCurve_Edit& e, const CCurve_Edit::tSpeed_Data& g) {
        return e.m_gcCmd[g.iFirst_Cmd].nAttr >= 10;
    }
    // Compiles every motion group with step register 100 and start register
    // 101; the results in group order.
    static std::vector<int> CompileAll(CCurve_Edit& e) {
        std::vector<int> r;
        for (int i = 0; i < e.m_gcSpeed_Data.GetSize(); ++i)
            if (!IsWaitGroup(e, e.m_gcSpeed_Data[i])) r.push_back(e.Exec(e.m_gcSpeed_Data[i], 100, 101));
        return r;
    }
};

}  // namespace

TEST_F(CurveExec, FixtureCurveCompilesToItsListing) {
    CCurve_Edit e;
    Fixture(e);
    services.syncTime[4] = 0.25;
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    const std::vector<int> r = CompileAll(e);
    ASSERT_GE(r.size(), 2u);
    for (int v : r) EXPECT_EQ(v, 1);
    EXPECT_EQ(e.m_nExecuted, 1);
    ExpectGolden("exec_fixture", Listing());
}

TEST_F(CurveExec, GroupWithoutTriggersGetsApproachAndOutlineOnly) {
    CCurve_Edit e;
    BareLine(e);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    ASSERT_EQ(e.m_gcTrig.GetSize(), 0);
    for (int v : CompileAll(e)) EXPECT_EQ(v, 1);
    const std::vector<std::string> trig = ctl.TakeLines(kTrig);
    ASSERT_FALSE(trig.empty());
    for (const std::string& l : trig) EXPECT_TRUE(l == "USE_LOCAL_REG(3)" || l.rfind("SetBackJmpInsSize_Ex", 0) == 0) << l;
    const std::vector<std::string> curve = ctl.TakeLines(kCurve);
    auto has = [&](const std::string& p) {
        for (const std::string& l : curve)
            if (l.rfind(p, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("TILL_INTERPOLATION_S_AFTER_END(2,0,"));
    EXPECT_TRUE(has("SET_REG_VAL(2,100,302)"));
    EXPECT_FALSE(has("DIGITOUT"));
}

TEST_F(CurveExec, PulseOfWidthZeroKeepsItsBlockWithoutPulse) {
    CCurve_Edit e;
    BareLine(e);
    ASSERT_EQ(e.Set_Trig_Output_Pulse(1, -5, 0, 5, 1, 0.0), 1);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    for (int v : CompileAll(e)) EXPECT_EQ(v, 1);
    int whiles = 0, pulses = 0;
    for (const std::string& l : ctl.TakeLines(kTrig)) {
        whiles += l.rfind("GET_CUR_INTERPOLATION_POS_AND_TIME", 0) == 0;
        pulses += l.rfind("DIGITOUT", 0) == 0;
    }
    EXPECT_EQ(whiles, 1);
    EXPECT_EQ(pulses, 0);
}

TEST_F(CurveExec, CurveWithoutCommandsEmitsNothingButTakesSteps) {
    CCurve_Edit e;
    OnThreads(e);
    CCurve_Edit::tSpeed_Data g;
    EXPECT_EQ(e.Exec(g, 100, 101), 0);
    EXPECT_EQ(Recorded(), 0u);
    EXPECT_EQ(g_nCurveProgramGeneration.load(), kFirstGeneration + 3);
    EXPECT_EQ(e.m_nExecuted, 0);
}

TEST_F(CurveExec, RefusedBackJumpWindowEmitsNothingOfTheGroup) {
    CCurve_Edit e;
    Fixture(e);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    services.backJmpResult = 0;
    EXPECT_EQ(e.Exec(e.m_gcSpeed_Data[0], 100, 101), 0);
    EXPECT_EQ(e.m_nExecuted, 0);
    EXPECT_TRUE(ctl.TakeLines(kCurve).empty());
    for (const std::string& l : ctl.TakeLines(kTrig)) EXPECT_EQ(l.rfind("SetBackJmpInsSize_Ex", 0), 0u) << l;
}

// Bare lines, a wait and two more lines with one output on command 1: the
// last groups hold no trigger, and they compile.
TEST_F(CurveExec, GroupsAfterTheLastTriggerCompile) {
    CCurve_Edit e;
    BareLine(e);
    ASSERT_EQ(e.Append_Wait_Time(0.1), 1);
    ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({10, 10}), 5, 5), 1);
    ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({0, 10}), 5, 0), 1);
    ASSERT_EQ(e.Set_Trig_Output(1, -1, 0, 4, 1), 1);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    const CCurve_Edit::tSpeed_Data& last = e.m_gcSpeed_Data.GetEndData();
    ASSERT_EQ(last.iFirst_Trig, e.m_gcTrig.GetSize());
    const std::vector<int> r = CompileAll(e);
    ASSERT_GE(r.size(), 2u);
    for (int v : r) EXPECT_EQ(v, 1);
    int outputs = 0;
    for (const std::string& l : ctl.TakeLines(kTrig)) outputs += l.rfind("DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(3,4,", 0) == 0;
    EXPECT_EQ(outputs, 1);
}

// A first group with an output before the motion and one along its line:
// only the early one is scheduled on the trajectory thread ahead of the
// motion, the other waits for its point on the trigger thread.
TEST_F(CurveExec, FirstGroupSchedulesOnlyItsPreMotionOutputsAheadOfTheMotion) {
    CCurve_Edit e;
    BareLine(e);
    ASSERT_EQ(e.Set_Trig_Output(0, 0, -0.005, 4, 1), 1);
    ASSERT_EQ(e.Set_Trig_Output(1, -5, 0, 5, 1), 1);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    ASSERT_EQ(e.m_gcTrig.GetSize(), 2);
    const CCurve_Edit::tSpeed_Data& first = e.m_gcSpeed_Data[0];
    ASSERT_EQ(first.iFirst_Trig, 0);
    ASSERT_EQ(first.iLast_Trig, 1);
    for (int v : CompileAll(e)) EXPECT_EQ(v, 1);
    auto count = [](const std::vector<std::string>& lines, const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    const std::vector<std::string> curve = ctl.TakeLines(kCurve), trig = ctl.TakeLines(kTrig);
    EXPECT_EQ(count(curve, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2,4,"), 1);
    EXPECT_EQ(count(curve, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2,5,"), 0);
    EXPECT_EQ(count(trig, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(3,5,"), 1);
    EXPECT_EQ(count(trig, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(3,4,"), 0);
    EXPECT_EQ(count(trig, "GET_CUR_INTERPOLATION_POS_AND_TIME"), 1);
}

// Each broken precondition is the report before any instruction.
TEST_F(CurveExec, BrokenPreconditionsEmitNothing) {
    struct Case {
        const char* name;
        void (*spoil)(CCurve_Edit&, curveedit2_test::RecordingServices&);
    };
    const Case cases[] = {
        {"negative output", [](CCurve_Edit& e, curveedit2_test::RecordingServices&) {
             for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
                 if (e.m_gcTrig[i].nAttr == 1) e.m_gcTrig[i].nTarget = -1;
         }},
        {"two speed values", [](CCurve_Edit& e, curveedit2_test::RecordingServices&) {
             for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
                 if (e.m_gcTrig[i].nAttr == 3) e.m_gcTrig[i].gfSpeed.SetArraySize(2);
         }},
        {"output delay below 0 with sync", [](CCurve_Edit& e, curveedit2_test::RecordingServices& s) {
             for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
                 if (e.m_gcTrig[i].nAttr == 1) e.m_gcTrig[i].fTick_Delay = 0.0001;
             s.syncTime[4] = -0.2;
         }},
        {"pre-motion time not 0", [](CCurve_Edit& e, curveedit2_test::RecordingServices&) {
             CCurve_Edit::CTrig_Info& t = e.m_gcTrig[e.m_gcSpeed_Data[0].iFirst_Trig];
             t.fTick_Delay = -0.0025;
             t.fTrig_Time = 0.001;
         }},
        {"axis move at velocity 0", [](CCurve_Edit& e, curveedit2_test::RecordingServices&) {
             for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
                 if (e.m_gcTrig[i].nAttr == 3) e.m_gcTrig[i].gfSpeed[0] = 0;
         }},
        {"kind without an action", [](CCurve_Edit& e, curveedit2_test::RecordingServices&) {
             for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
                 if (e.m_gcTrig[i].nAttr == 3) e.m_gcTrig[i].nAttr = 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCurve_Edit e;
        Fixture(e);
        ASSERT_EQ(e.Cal_All_Info(1), 1);
        services.syncTime.clear();
        c.spoil(e, services);
        bool reported = false;
        for (int i = 0; i < e.m_gcSpeed_Data.GetSize(); ++i) {
            CCurve_Edit::tSpeed_Data& g = e.m_gcSpeed_Data[i];
            if (IsWaitGroup(e, g)) continue;
            try {
                e.Check_Exec_Group(g);
            } catch (const CMy_Assert_Exception&) {
                reported = true;
                EXPECT_EQ(Recorded(), 0u);
                EXPECT_THROW(e.Exec(g, 100, 101), CMy_Assert_Exception);
                EXPECT_EQ(Recorded(), 0u);
                break;
            }
        }
        EXPECT_TRUE(reported);
        ctl.TakeLines(kCurve);
        ctl.TakeLines(kTrig);
    }
}

// The pre-motion lead is a tick count and a wait of whole milliseconds, each
// an int on the controller: a lead beyond either is refused before any
// instruction instead of wrapping round to a negative wait.
TEST_F(CurveExec, PreMotionLeadBeyondTheControllersRangeEmitsNothing) {
    struct Case {
        double tick, offset;
        bool ok;
    };
    const Case cases[] = {{0.01, -2e6, true}, {0.01, -3e6, false}, {1e-4, -3e5, false}, {0.001, -1e20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SetKeptSecondsPerTick(c.tick);
        CCurve_Edit e;
        BareLine(e);
        ASSERT_EQ(e.Set_Trig_Output(0, 0, c.offset, 4, 1), 1);
        ASSERT_EQ(e.Cal_All_Info(1), 1);
        CCurve_Edit::tSpeed_Data& g = e.m_gcSpeed_Data[0];
        ASSERT_LE(g.iFirst_Trig, g.iLast_Trig);
        if (c.ok) {
            EXPECT_EQ(e.Exec(g, 100, 101), 1);
            bool found = false;
            for (const std::string& l : ctl.TakeLines(kCurve)) found |= l == "TILLTIME(2,1999999990)";
            EXPECT_TRUE(found);
        } else {
            EXPECT_EQ(ReportOf([&] { e.Exec(g, 100, 101); }), u"pre-motion lead beyond the controller's range");
            EXPECT_EQ(Recorded(), 0u);
        }
        ctl.TakeLines(kCurve);
        ctl.TakeLines(kTrig);
    }
    SetKeptSecondsPerTick(0.001);
}

// Another thread's Lock_OutlineSlot on the same slot waits from the load
// until the outline instruction has been appended.
TEST_F(CurveExec, SlotLockHeldFromLoadToOutlineInstruction) {
    CCurve_Edit e;
    BareLine(e);
    ASSERT_EQ(e.Cal_All_Info(1), 1);
    std::atomic<bool> trying{false};
    std::atomic<int> sawAppended{-1};
    std::thread other;
    ctl.onLoadOutline = [&] {
        other = std::thread([&] {
            trying = true;
            Lock_OutlineSlot(0);
            sawAppended = ctl.afterEndAppended ? 1 : 0;
            Unlock_OutlineSlot(0);
        });
    };
    ctl.onAfterEnd = [&] {
        while (!trying) std::this_thread::yield();
    };
    int r = 0;
    for (int v : CompileAll(e)) r += v;
    other.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(sawAppended.load(), 1);
    ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
}
