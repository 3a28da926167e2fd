// The jog callbacks of the profile object on the recording call table and
// the scripted controller: conversion axes named by profile axis name, real
// axes on the thread numbered like the profile axis, the virtual axis jog.
#include <gtest/gtest.h>

#include <cmath>

#include "axisplus/machine/setup_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using namespace zrsetup;
using Lines = std::vector<std::string>;
using J = CCoordConv_JogDlg_CallBack;

// Fixture whose conversion list has three entries: index 0 follows X as a translation, index 1
// follows Y as a rotation, and index 2 is a target with no axis name. The tests address entries by
// these positions, so adding or reordering entries changes every index below, including 3 as the
// first one out of range.
class JogCallbacks : public SetupFixture {
protected:
    void SetUp() override {
        SetupFixture::SetUp();
        // As the loader leaves them: axes by name, nProfileAxis -1.
        Trim::tConv t, r, target;
        t.nType = 0;
        t.strAxis = u"X";
        r.nType = 1;
        r.strAxis = u"Y";
        // With strAxis left empty, ConvProfileAxis yields -1. GEN_JOG accepts that only for types
        // other than 0 and 1, so 4 lets this entry pass.
        target.nType = 4;
        m->m_cParam.gcConv.Add(t);
        m->m_cParam.gcConv.Add(r);
        m->m_cParam.gcConv.Add(target);
    }
};

TEST_F(JogCallbacks, RealAxesJogOnTheirThreadTowardTheTravelEnds) {
    struct Case {
        int conv;
        J::tJogAction action;
        // Passed on as nValue; exactly 1 selects the fast values, so the row with 2 expects the
        // normal ones.
        int fast;
        // The thread is the profile index, not the master axis: Y queues on thread 1 while its
        // lines name axis 9.
        int thread;
        Lines lines;
    };
    // The fast row shows the cap: 20 times the jog velocity 5 would be 100, but the profile
    // maximum holds it at 60, while the distance 20 * 0.5 = 10 is not capped. Negative moves flip
    // the distance and take the lower travel end, -10.
    const Case cases[] = {
        {0, J::kJogPositive, 0, 0, {"SET_MAX_VEL(0,0,5)", "SET_MAX_ACC(0,0,100)", "JOG_GO(0,0,0.5,100)"}},
        {0, J::kJogNegative, 0, 0, {"SET_MAX_VEL(0,0,5)", "SET_MAX_ACC(0,0,100)", "JOG_GO(0,0,-0.5,-10)"}},
        {0, J::kStepPositive, 1, 0, {"SET_MAX_VEL(0,0,60)", "SET_MAX_ACC(0,0,100)", "JOG_STEP(0,0,10,100)"}},
        {0, J::kStepNegative, 2, 0, {"SET_MAX_VEL(0,0,5)", "SET_MAX_ACC(0,0,100)", "JOG_STEP(0,0,-0.5,-10)"}},
        {0, J::kStop, 0, 0, {"SET_MAX_VEL(0,0,5)", "SET_MAX_ACC(0,0,100)", "JOG_STOP(0,0)"}},
        // Y: profile axis 1, master 9.
        {1, J::kStepPositive, 0, 1, {"SET_MAX_VEL(1,9,5)", "SET_MAX_ACC(1,9,100)", "JOG_STEP(1,9,0.5,100)"}},
        // A target follows no axis: nothing, success.
        {2, J::kJogPositive, 0, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m->Axis_Jog(c.conv, c.action, c.fast), 1);
        EXPECT_EQ(ctl.TakeLines(c.thread), c.lines) << c.conv << " " << c.action;
    }
    // An index set by hand wins over the name.
    m->m_cParam.gcConv[1].nProfileAxis = 0;
    m->Axis_Jog(1, J::kStop, 0);
    // Entry 1 still carries the name Y, yet the stop lands on X's thread and axis. The two limit
    // lines come first, so only the last line is compared.
    EXPECT_EQ(ctl.TakeLines(0).back(), "JOG_STOP(0,0)");
    EXPECT_THROW(m->Axis_Jog(3, J::kStop, 0), CMy_Assert_Exception);
    EXPECT_THROW(m->Axis_Jog(-1, J::kStop, 0), CMy_Assert_Exception);
    EXPECT_THROW(m->Axis_Jog(0, static_cast<J::tJogAction>(5), 0), CMy_Assert_Exception);
    // The range checks run before anything is sent, so the three rejected calls leave thread 0
    // empty.
    EXPECT_TRUE(ctl.TakeLines(0).empty());
}

// The -1 presets make untouched outputs visible. For a type 1 entry the raw 90 goes to the
// position and 90 * pi / 180 = pi / 2 to the second output.
TEST_F(JogCallbacks, PositionAndAngle) {
    Rec().pos = 90.0;
    double pos = -1, angle = -1;
    EXPECT_EQ(m->Get_Axis_Pos(1, pos, angle), 1);
    EXPECT_EQ(pos, 90.0);
    EXPECT_DOUBLE_EQ(angle, M_PI / 2);
    angle = -1;
    EXPECT_EQ(m->Get_Axis_Pos(0, pos, angle), 1);
    EXPECT_EQ(angle, -1);  // a translation has no angle
    // The controller is asked by master axis, so Y reads 9 and X reads 0, in call order.
    EXPECT_EQ(TakeCalls(), (Lines{"Get_Cur_Axis_Pos(9)", "Get_Cur_Axis_Pos(0)"}));
    pos = -1;
    EXPECT_EQ(m->Get_Axis_Pos(2, pos, angle), 1);  // no axis: nothing written
    EXPECT_EQ(pos, -1);
    // Any result other than 1 makes Get_Axis_Pos return 0 before it writes either output.
    Rec().posResult = 0;
    EXPECT_EQ(m->Get_Axis_Pos(1, pos, angle), 0);
    EXPECT_EQ(angle, -1);
    EXPECT_THROW(m->Get_Axis_Pos(3, pos, angle), CMy_Assert_Exception);
}

// The mapped flag is shared by the whole process, so the mapping line appears only on its first
// GEN_JOG. This test relies on making that first call.
TEST_F(JogCallbacks, OutlineJogMapsTheVirtualAxisOnce) {
    C_CoordConv_Extend::tJogParam jog;
    jog.fLen_Start = 20;
    jog.fLen_Total = 50;
    EXPECT_EQ(m->GEN_JOG(jog), 1);
    EXPECT_EQ(ctl.TakeLines(0), Lines{"SET_AXIS_MAP(0,3,0,8)"});
    EXPECT_EQ(ctl.TakeClient(), (Lines{"ClearInsBuffer(1)", "WaitForAllInsFinish(0)"}));
    // The list holds the master axes of X and Y; the target adds none.
    EXPECT_EQ(TakeCalls(), Lines{"JogOutline2Controller(0,1,{0,9},8,0)"});
    EXPECT_EQ(m->GEN_JOG(jog), 1);
    EXPECT_TRUE(ctl.TakeLines(0).empty());
    EXPECT_EQ(ctl.TakeClient(), Lines{"ClearInsBuffer(1)"});
    // A translation that follows no profile axis is the program's own error.
    m->m_cParam.gcConv[0].strAxis = u"nothing";
    // The name lookup now finds no axis for a type 0 entry, and the assertion fires while the axis
    // list is still being gathered.
    EXPECT_THROW(m->GEN_JOG(jog), CMy_Assert_Exception);
}

// Limits are distances from the start point: at 20 of 50, forward leaves 50 - 20 = 30 and backward
// -20.
TEST_F(JogCallbacks, VirtualAxisStepsEndTheFollowingProgram) {
    C_CoordConv_Extend::tJogParam jog;
    jog.fLen_Start = 20;
    jog.fLen_Total = 50;
    const Lines limits = {"SET_MAX_VEL(0,8,10)", "SET_MAX_ACC(0,8,1000)", "SET_MAX_JERK(0,8,10000)"};
    const Lines clear = {"TILLSTOP(0,8)", "TILLTIME(0,1)", "CLEAR_THREAD_INS(0,1)"};
    // Takes the first list by value, so limits stays intact for the next comparison.
    auto cat = [](Lines a, const Lines& b, const Lines& c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    EXPECT_EQ(m->Vir_Axis_Jog(jog, J::kStepNegative, 0), 1);
    EXPECT_EQ(ctl.TakeLines(0), cat(limits, {"JOG_STEP(0,8,-1,-20)"}, clear));
    EXPECT_EQ(m->Vir_Axis_Jog(jog, J::kStepPositive, 0), 1);
    EXPECT_EQ(ctl.TakeLines(0), cat(limits, {"JOG_STEP(0,8,1,30)"}, clear));
    EXPECT_EQ(m->Vir_Axis_Jog(jog, J::kStop, 0), 1);
    // kStop orders after the step actions, so it gets the same closing lines as they do.
    EXPECT_EQ(ctl.TakeLines(0), cat(limits, {"JOG_STOP(0,8)"}, clear));
    // Continuous, fast: no clear.
    EXPECT_EQ(m->Vir_Axis_Jog(jog, J::kJogPositive, 1), 1);
    EXPECT_EQ(ctl.TakeLines(0),
              (Lines{"SET_MAX_VEL(0,8,200)", "SET_MAX_ACC(0,8,1000)", "SET_MAX_JERK(0,8,10000)", "JOG_GO(0,8,20,30)"}));
    jog.fLen_Start = 0;
    m->Vir_Axis_Jog(jog, J::kJogNegative, 0);
    // Negating a start of 0.0 gives negative zero, which the recorder prints as "-0".
    EXPECT_EQ(ctl.TakeLines(0).back(), "JOG_GO(0,8,-1,-0)");
    EXPECT_THROW(m->Vir_Axis_Jog(jog, static_cast<J::tJogAction>(5), 0), CMy_Assert_Exception);
}

}  // namespace
