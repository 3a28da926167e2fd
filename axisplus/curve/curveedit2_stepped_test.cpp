// Planner 2's programs run on the simulated machine in process, on the
// stepped clock: the curve runs to its end, marks are set where they belong
// and a trigger at a wait acts once the wait is over.
#include <cmath>
#include <optional>

#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curveedit2_speed_testhelper.h"
#include "axisplus/program/axislinkport.h"

using namespace curveedit2_test;

namespace {

// The buffer settings sent straight through the port; no precise outputs.
class PortServices : public CCurve2ProgramServices {
public:
    int SetBackJmpInsSize_Ex(int iThread, int nSize) override {
        return AxisLinkPort().SetBackJmpInsSize(iThread, static_cast<unsigned int>(nSize));
    }
    int Set_Thread_Ins_Max(int iThread, int) override {
        AxisLinkPort().PreAllocateInsBuffer(iThread, 1000000);
        return 1;
    }
    double DigitOut_PreciousTrig_Get_Sync_Time(int) override { return 0.0; }
};

class CurveEdit2Stepped : public SpeedFixture {
protected:
    static constexpr int kMain = 2, kTrig = 3, kAxisThread = 6, kSlot = 9;
    void SetUp() override {
        SpeedFixture::SetUp();
        // Axes 0, 1 and 2 as virtual axes on registers of another thread.
        MapVirtualAxes(*object, kAxisThread, 3);
        m_scope.emplace(services);
    }
    void TearDown() override {
        m_scope.reset();
        SpeedFixture::TearDown();
    }
    double AxisPos(int a) {
        object->GET_OUTPUT_POS(kAxisThread, a, 200 + a);
        EXPECT_TRUE(StepUntil([&] { return Idle(kAxisThread); }, 50));
        return Reg(kAxisThread, 200 + a);
    }
    bool Idle(int t) {
        int buffered = -1, finished = -1;
        return object->GetThreadInsBufferRemainCount(t, buffered, finished) == 1 && buffered == 0 && finished == 1;
    }
    CCurveEdit_2 Planner() {
        CCurveEdit_2 p;
        p.m_iThreadID = kMain;
        p.m_iTrigThreadID = kTrig;
        p.m_iOutLineSlot = kSlot;
        return p;
    }
    static CCurveEdit_2::CTrig_Info Mark(int ref, double pos, int val) {
        CCurveEdit_2::CTrig_Info t;
        t.m_nAttr = 0;
        t.m_nRefPoint = ref;
        t.m_fPosOffset = pos;
        t.m_nVal = val;
        return t;
    }
    PortServices services;

private:
    std::optional<CCurve2ProgramServicesScope> m_scope;
};

}  // namespace

TEST_F(CurveEdit2Stepped, TheCurveRunsToItsLastPointAndItsMarksFollowIt) {
    CCurveEdit_2 p = Planner();
    p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{0, 0}, {4, 0}}), D({20, 20})));
    p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{4, 0}, {4, 2}}), D({20, 0})));
    p.m_gcTrig.Add(Mark(0, -2, 5));  // halfway along the first line
    p.m_gcTrig.Add(Mark(1, 0, 7));   // at the end
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    // The first mark comes while the axes are still on the first line.
    ASSERT_TRUE(StepUntil([&] { return Reg(kTrig, 6011) == 5; }, 2000));
    EXPECT_LT(Reg(kAxisThread, 101), 1e-6);
    ASSERT_TRUE(StepUntil([&] { return Reg(kTrig, 6011) == 7 && Idle(kMain) && Idle(kTrig); }, 3000));
    EXPECT_NEAR(AxisPos(0), 4, 1e-6);
    EXPECT_NEAR(AxisPos(1), 2, 1e-6);
}

TEST_F(CurveEdit2Stepped, ATriggerAtAWaitActsOnceTheWaitIsOver) {
    CCurveEdit_2 p = Planner();
    p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{0, 0}, {2, 0}}), D({20, 0})));
    Cmd wait = MakeCmd(12, I({0, 1}), M({{2, 0}}), D({0}));
    wait.m_cOrg.m_nWaitTarget = 2;  // until axis 2 moves
    wait.m_cOrg.m_nWaitState = 1;
    p.m_gcCmd.Add(wait);
    p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{2, 0}, {2, 1}}), D({20, 0})));
    p.m_gcTrig.Add(Mark(1, 0, 9));
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    ASSERT_EQ(p.m_gcTrig[0].m_nGroup, 1) << "placed in the wait's group";
    // The main thread stands at the wait; the trigger has not acted.
    EXPECT_FALSE(StepUntil([&] { return Reg(kTrig, 6011) == 9; }, 1500));
    EXPECT_NEAR(AxisPos(0), 2, 1e-6);
    object->SGO(kAxisThread, 2, 5);
    ASSERT_TRUE(StepUntil([&] { return Reg(kTrig, 6011) == 9; }, 500));
    ASSERT_TRUE(StepUntil([&] { return Idle(kMain) && Idle(kTrig); }, 3000));
    EXPECT_NEAR(AxisPos(1), 1, 1e-6);
}

// A register-set trigger on a straight line acts at its planned time: its
// register changes within two control periods of the planned moment after
// the group starts (taken from a mark trigger at the line's start).
TEST_F(CurveEdit2Stepped, ARegisterSetTriggerActsWithinTwoPeriodsOfItsPlannedTime) {
    CCurveEdit_2 p = Planner();
    p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{0, 0}, {4, 0}}), D({20, 0})));
    p.m_gcTrig.Add(Mark(0, -4, 1));  // the start of the line
    CCurveEdit_2::CTrig_Info set = Mark(0, -4, 150);
    set.m_nAttr = 6;
    set.m_fTimeOffset = 0.1;
    set.m_nTarget = kAxisThread;
    set.m_fVal = 42;
    p.m_gcTrig.Add(set);
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    // Both in the line's group: the mark at its start (t = 0), the register
    // 0.1 s later.
    ASSERT_EQ(p.m_gcTrig[0].m_nGroup, 0);
    ASSERT_EQ(p.m_gcTrig[1].m_nGroup, 0);
    const double plannedGap = 0.1;

    ASSERT_TRUE(StepUntil([&] { return Reg(kTrig, 6011) == 1; }, 2000));
    const long long marked = Cycles();
    ASSERT_TRUE(StepUntil([&] { return Reg(kAxisThread, 150) == 42; }, 500));
    const double gap = (Cycles() - marked) * kPeriodUs * 1e-6;
    EXPECT_NEAR(gap, plannedGap, 2 * kPeriodUs * 1e-6);
    ASSERT_TRUE(StepUntil([&] { return Idle(kMain) && Idle(kTrig); }, 3000));
}
