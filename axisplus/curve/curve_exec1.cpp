// Running a curve: planning, then the whole plan emitted inside one atomic
// section on each of the two controller threads, motion groups through
// Exec and wait groups with the triggers that belong to them here.
//
// Everything that can refuse the curve is checked on the planned data
// before the sections open, and a group that cannot be emitted ends the
// emission: the controller receives whole groups only, never a curve with
// a group missing in the middle.
#include <algorithm>
#include <limits>
#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curvegeneration.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using CTrig_Info = CCurve_Edit::CTrig_Info;

constexpr int kBackJmpWindow = 20;

bool IsWait(int nAttr) { return nAttr >= 10 && nAttr <= 12; }

void ShowAndTrace(const CMyStringW& text, const char* fn, int line) {
    TraceLog2File(fn, line, text.GetBuffer());
    if (CurveEdit_TestMode.load() != 1) CurveEdit_ShowMessageBox(text);
}

// The checks of a trigger emitted at a wait; a broken one is the report.
void CheckWaitTrig(const CTrig_Info& t) {
    MY_ASSERT(t.nAttr >= 0 && t.nAttr <= 6, u"trigger kind without a compiled action");
    if (t.nAttr >= 1 && t.nAttr <= 5) MY_ASSERT(t.nTarget >= 0, u"trigger target below 0");
    if (t.nAttr == 1 || t.nAttr == 2) MY_ASSERT(t.nValue == 0 || t.nValue == 1, u"trigger output state not 0 or 1");
    if (t.nAttr == 3 || t.nAttr == 4) {
        MY_ASSERT(t.gfSpeed.GetSize() == 3, u"trigger axis move needs velocity, acceleration and jerk");
        for (int i = 0; i < 3; ++i) MY_ASSERT(t.gfSpeed[i] > 0, u"trigger axis move limit not above 0");
    }
}

}  // namespace

// The wait group's range is in time order, so the wait's own triggers may
// come before those of the command before the wait: the whole range is
// searched, in its order.
std::vector<int> CCurve_Edit::Wait_Trigs(const tSpeed_Data& group) const {
    std::vector<int> out;
    for (int j = std::max(group.iFirst_Trig, 0); j <= group.iLast_Trig && j < m_gcTrig.GetSize(); ++j)
        if (m_gcTrig[j].nRef_Point + 1 == group.iLast_Cmd) out.push_back(j);
    return out;
}

int CCurve_Edit::Check_Wait_Group(const tSpeed_Data& group) const {
    const C_Cmd& w = m_gcCmd[group.iLast_Cmd];
    if (w.nAttr == 10) {
        MY_ASSERT(w.fDelay >= 0, u"wait time below 0");
        // The controller waits a whole number of milliseconds held in an int:
        // a longer wait would wrap round to a negative (no) wait.
        MY_ASSERT(w.fDelay * 1000 <= std::numeric_limits<int>::max(), u"wait time beyond the controller's range");
    }
    if (w.nAttr == 11 || w.nAttr == 12) {
        MY_ASSERT(w.nWaitTarget >= 0, u"wait target below 0");
        MY_ASSERT(w.nWaitState == 0 || w.nWaitState == 1, u"wait state other than 0 or 1");
    }
    for (int j : Wait_Trigs(group)) CheckWaitTrig(m_gcTrig[j]);
    return 1;
}

void CCurve_Edit::Emit_Wait_Group(const tSpeed_Data& group, int nStepReg, int X) {
    CAxisLinkPort& port = AxisLinkPort();
    const int iCurve = m_nTrajectory_Thread;
    const int iTrig = m_nTrig_Thread;
    const int s = g_nCurveProgramGeneration.fetch_add(3);
    const C_Cmd& w = m_gcCmd[group.iLast_Cmd];
    port.SET_REG_VAL(iCurve, nStepReg, s + 1);
    if (w.nAttr == 10) {
        port.TILLTIME(iCurve, static_cast<int>(w.fDelay * 1000));
    } else if (w.nAttr == 11) {
        if (w.nWaitState == 1)
            port.TILLIO(iCurve, w.nWaitTarget);
        else
            port.TILLIO_NEG(iCurve, w.nWaitTarget);
    } else {
        if (w.nWaitState == 1)
            port.TILLMOVE(iCurve, w.nWaitTarget);
        else
            port.TILLSTOP(iCurve, w.nWaitTarget);
    }
    port.SET_REG_VAL(iCurve, nStepReg, s + 2);
    for (int j : Wait_Trigs(group)) {
        Emit_Trig_Action(iTrig, m_gcTrig[j], m_gcTrig[j].fTime_Offset * 1000, X);
    }
}

int CCurve_Edit::Exec1() {
    if (m_nTrig_Thread == m_nTrajectory_Thread) {
        ShowAndTrace(CMyStringW(u"输出曲线的轨迹线程和触发线程不能相同 ."), __PRETTY_FUNCTION__, __LINE__);
        return 0;
    }
    if (Cal_All_Info(1) != 1) return 0;

    // Everything that can refuse the curve, before any instruction.
    for (int k = 0; k < m_gcTrig.GetSize(); ++k) {
        if (m_gcTrig[k].nAttr == CTrig_Info::kAxisFollowLength) {
            CMyStringW text(u"触发信息 [ ");
            text << k << u" ] 的属性 " << m_gcTrig[k].nAttr << u" (轴轨迹长度) 不能输出到控制器 .";
            ShowAndTrace(text, __PRETTY_FUNCTION__, __LINE__);
            return 0;
        }
    }
    for (int i = 0; i < m_gcSpeed_Data.GetSize(); ++i) {
        const tSpeed_Data& g = m_gcSpeed_Data[i];
        MY_ASSERT(g.iLast_Cmd >= 0 && g.iLast_Cmd < m_gcCmd.GetSize(), u"speed group commands outside the curve");
        if (IsWait(m_gcCmd[g.iLast_Cmd].nAttr))
            Check_Wait_Group(g);
        else if (Check_Exec_Group(g) != 1)
            return 0;
    }
    CCurve2ProgramServices& services = Curve2ProgramServices();
    if (services.SetBackJmpInsSize_Ex(m_nTrig_Thread, kBackJmpWindow) != 1) return 0;

    ZR_Controller_Stack step(m_nTrajectory_Thread), start(m_nTrajectory_Thread), spare(m_nTrajectory_Thread);
    ZR_Controller_Stack trigReg(m_nTrig_Thread);
    const int nStepReg = step, nStartReg = start, X = trigReg;
    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns lockCurve(m_nTrajectory_Thread);
    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns lockTrig(m_nTrig_Thread);
    AxisLinkPort().USE_LOCAL_REG(m_nTrajectory_Thread);
    int result = 1;
    for (int i = 0; i < m_gcSpeed_Data.GetSize() && result == 1; ++i) {
        tSpeed_Data& g = m_gcSpeed_Data[i];
        services.Set_Thread_Ins_Max(m_nTrajectory_Thread, 0);
        services.Set_Thread_Ins_Max(m_nTrig_Thread, 0);
        if (!IsWait(m_gcCmd[g.iLast_Cmd].nAttr))
            result = Exec(g, nStepReg, nStartReg);
        else
            Emit_Wait_Group(g, nStepReg, X);
    }
    lockCurve.Unlock();
    lockTrig.Unlock();
    return result;
}

int CCurve_Edit::Run_With_Param(int iThread_Curve, int iThread_Trig, int nOutline_Slot, double fLine_Vel,
                                int nAxisCount, const int* giAxis, const double* gfVel, const double* gfAcc,
                                const double* gfJerk) {
    if (m_nKeep_CurveParam != 1) {
        CMyArray<int> comb;
        comb.SetArraySize(nAxisCount > 0 ? nAxisCount : 0);
        comb.Fill(1);
        Set_Curve_Param(nOutline_Slot, fLine_Vel, nAxisCount, giAxis, gfVel, gfAcc, gfJerk, comb.GetData());
    }
    m_nTrajectory_Thread = iThread_Curve;
    m_nTrig_Thread = iThread_Trig;
    return Exec1();
}

int CCurve_Edit::Run_On_Threads(int iThread_Curve, int iThread_Trig) {
    m_nTrajectory_Thread = iThread_Curve;
    m_nTrig_Thread = iThread_Trig;
    if (CurveEdit_Option.m_nCurveVersion.load() == 1) return Cal_All_Info(1);
    return Exec1();
}
