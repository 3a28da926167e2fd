// The controller program of one planned speed group: the trajectory thread
// waits for the axes to stand, publishes the group's step and start line
// time, approaches the group's start point, schedules the outputs due before
// the motion (first group only), runs the planned group outline from the
// outline slot and ends with an exact move onto the group's end point; the
// trigger thread gets one polling block per trigger that waits until the
// trajectory has passed the trigger's arming point and then acts.
//
// Every precondition of the group is checked before the first instruction
// (Check_Exec_Group), so a refused group never leaves half a program in the
// threads' pending instructions.
#include <cmath>
#include <limits>
#include <vector>

#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curvegeneration.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr int kBackJmpWindow = 20;
constexpr double kNoLimit = 1e9;

using CTrig_Info = CCurve_Edit::CTrig_Info;

bool HasTriggers(const CCurve_Edit::tSpeed_Data& g) { return g.iFirst_Trig <= g.iLast_Trig; }

// The lead of the first group's pre-motion outputs in ticks (>= 1).
int LeadTicks(const CTrig_Info& first, double tick) {
    return static_cast<int>(-std::floor(first.fTick_Delay / tick));
}

bool PreMotion(const CCurve_Edit::tSpeed_Data& g, const CTrig_Info& t) {
    return g.iFirst_Cmd == 0 && t.fTick_Delay < 0;
}

}  // namespace

int CCurve_Edit::Check_Exec_Group(const tSpeed_Data& group) const {
    if (m_gcCmd.GetSize() < 1) return 0;
    MY_ASSERT(m_cUsing_Param.Check_Valid() == 1);
    MY_ASSERT(group.iFirst_Cmd >= 0 && group.iFirst_Cmd <= group.iLast_Cmd && group.iLast_Cmd < m_gcCmd.GetSize(),
              u"speed group commands outside the curve");
    MY_ASSERT(m_gcCmd[group.iLast_Cmd].gcAxis_Pos.GetSize() >= 1, u"speed group end without axis positions");
    const C_Cmd& first = m_gcCmd[group.iFirst_Cmd];
    MY_ASSERT(first.gcAxis_Pos.GetSize() >= 1 || first.gcAxis_Transit.GetSize() >= 2,
              u"speed group start without axis positions");
    if (!HasTriggers(group)) return 1;
    const int nTrig = m_gcTrig.GetSize();
    MY_ASSERT(group.iFirst_Trig >= 0 && group.iLast_Trig < nTrig, u"speed group triggers outside the curve");
    CCurve2ProgramServices& services = Curve2ProgramServices();
    int j = group.iFirst_Trig;
    if (PreMotion(group, m_gcTrig[j])) {
        const CTrig_Info& t0 = m_gcTrig[j];
        MY_ASSERT(t0.fTrig_Time == 0.0, u"pre-motion trigger whose time is not the curve's start");
        const double tick = CurveEdit_SecPerTick();
        // The lead is a count of ticks and a wait of whole milliseconds, each
        // an int on the controller: a longer lead would wrap round.
        const double intMax = std::numeric_limits<int>::max();
        MY_ASSERT(-std::floor(t0.fTick_Delay / tick) <= intMax && -t0.fTick_Delay * 1000 <= intMax,
                  u"pre-motion lead beyond the controller's range");
        const int lead = LeadTicks(t0, tick);
        MY_ASSERT(lead >= 1, u"pre-motion lead below one tick");
        const double leadTime = tick * lead;
        for (; j <= group.iLast_Trig && m_gcTrig[j].fTick_Delay < 0; ++j) {
            const CTrig_Info& t = m_gcTrig[j];
            if (t.nAttr == CTrig_Info::kSetOutput) {
                MY_ASSERT(t.nTarget >= 0, u"trigger output below 0");
                MY_ASSERT((leadTime + t.fTick_Delay) * 1000 + services.DigitOut_PreciousTrig_Get_Sync_Time(t.nTarget) >= 0,
                          u"trigger output delay plus sync time below 0");
            } else if (t.nAttr == CTrig_Info::kOutputPulse) {
                MY_ASSERT(t.nTarget >= 0, u"trigger output below 0");
            }
        }
    }
    for (; j <= group.iLast_Trig; ++j) {
        const CTrig_Info& t = m_gcTrig[j];
        switch (t.nAttr) {
            case 0:
            case 6:
                break;
            case 1:
                MY_ASSERT(t.nTarget >= 0, u"trigger output below 0");
                MY_ASSERT(t.fTick_Delay * 1000 + services.DigitOut_PreciousTrig_Get_Sync_Time(t.nTarget) >= 0,
                          u"trigger output delay plus sync time below 0");
                break;
            case 2:
                MY_ASSERT(t.nTarget >= 0, u"trigger output below 0");
                MY_ASSERT(t.fTick_Delay * 1000 >= 0, u"trigger pulse delay below 0");
                break;
            case 3:
            case 4:
                MY_ASSERT(t.nTarget >= 0, u"trigger axis below 0");
                MY_ASSERT(t.gfSpeed.GetSize() == 3, u"trigger axis move needs velocity, acceleration and jerk");
                for (int i = 0; i < 3; ++i) MY_ASSERT(t.gfSpeed[i] > 0, u"trigger axis move limit not above 0");
                break;
            case 5:
                MY_ASSERT(t.nTarget >= 0, u"trigger axis below 0");
                break;
            default:
                MY_ASSERT(false, u"trigger kind without a compiled action");
        }
    }
    return 1;
}

void CCurve_Edit::Emit_Trig_Action(int iTrig, const CTrig_Info& t, double fDelay_ms, int X) {
    CAxisLinkPort& port = AxisLinkPort();
    CCurve2ProgramServices& services = Curve2ProgramServices();
    switch (t.nAttr) {
        case 0:
            port.SET_REG_VAL(iTrig, kMarkReg, t.nValue);
            break;
        case 1:
            services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(iTrig, t.nTarget, fDelay_ms, t.nValue);
            break;
        case 2:
            services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(iTrig, t.nTarget, fDelay_ms, t.nValue, t.fValue * 1000);
            break;
        case 3:
        case 4:
            Curve2Program_TrigAxisMove(iTrig, t.nTarget, t.gfSpeed[0], t.gfSpeed[1], t.gfSpeed[2], t.fValue,
                                       t.nAttr == 4);
            break;
        case 5:
            port.STOP_S(iTrig, t.nTarget);
            break;
        default:  // 6; every kind was checked before anything was emitted
            port.SET_REG_VAL(iTrig, X, t.fValue);
            ZR_Controller_Extend_Cmd::COPY_REG_THREAD(iTrig, iTrig, X, t.nTarget, t.nValue);
            break;
    }
}

int CCurve_Edit::Exec(tSpeed_Data& group, int nStepReg, int nStartReg) {
    const int n = g_nCurveProgramGeneration.fetch_add(3);
    if (Check_Exec_Group(group) != 1) return 0;
    CAxisLinkPort& port = AxisLinkPort();
    CCurve2ProgramServices& services = Curve2ProgramServices();
    const int iCurve = m_nTrajectory_Thread;
    const int iTrig = m_nTrig_Thread;
    ZR_Controller_Stack T(iCurve);
    ZR_Controller_Stack S(iTrig);

    C_Param used = m_cUsing_Param;
    CMyArray<int> axes = used.giAxis;
    const int m = axes.GetSize();
    CMyArray<int> flags;
    flags.SetArraySize(m);
    flags.Fill(1);
    const C_Cmd& first = m_gcCmd[group.iFirst_Cmd];
    CMyArray<double> start =
        first.gcAxis_Transit.GetSize() >= 2 ? first.gcAxis_Transit[0] : first.gcAxis_Pos[0];
    const CMyArray<CMyArray<double>>& lastRows = m_gcCmd[group.iLast_Cmd].gcAxis_Pos;
    CMyArray<double> end = lastRows[lastRows.GetSize() - 1];
    const double approach = first.gfSection_Vel.GetSize() > 0 ? first.gfSection_Vel[0] : kNoLimit;

    // The trigger blocks jump back to their WHILE: a refused window ends the
    // group before anything of it is emitted, so the controller only ever
    // receives whole groups.
    if (services.SetBackJmpInsSize_Ex(iTrig, kBackJmpWindow) != 1) return 0;

    // A: stand, publish, approach.
    port.USE_LOCAL_REG(iCurve);
    {
        ZR_Controller_Jmp idle;
        idle.WHILE(iCurve);
        port.SET_REG_VAL(iCurve, T[0], 0);
        for (int i = 0; i < m; ++i) {
            port.CHECK_BE_AXIS_RUN(iCurve, axes[i], T[1]);
            port.ADD_R_R(iCurve, T[0], T[1], T[0]);
        }
        {
            ZR_Controller_Jmp still;
            still.IF_EQUAL(iCurve, T[0], 0);
            idle.BREAK();
            still.END_IF();
        }
        port.TILLTIME(iCurve, 1);
        idle.END_WHILE();
    }
    port.SET_REG_VAL(iCurve, nStartReg, group.fStart_LineTime);
    port.SET_REG_VAL(iCurve, nStepReg, n);
    port.TILL_INTERPOLATION_S(iCurve, start.GetData(), axes.GetData(), m, 1, used.gfAxis_Vel.GetData(),
                              used.gfAxis_Acc.GetData(), used.gfAxis_Jerk.GetData(), flags.GetData(), approach,
                              kNoLimit, kNoLimit, 0);

    port.USE_LOCAL_REG(iTrig);

    // B: outputs due before the motion, scheduled on the trajectory thread.
    int j = group.iFirst_Trig;
    if (HasTriggers(group) && PreMotion(group, m_gcTrig[j])) {
        const double tick = CurveEdit_SecPerTick();
        const int lead = LeadTicks(m_gcTrig[j], tick);
        const double leadTime = tick * lead;
        for (; j <= group.iLast_Trig && m_gcTrig[j].fTick_Delay < 0; ++j) {
            const CTrig_Info& t = m_gcTrig[j];
            if (t.nAttr == CTrig_Info::kSetOutput)
                services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(
                    iCurve, t.nTarget,
                    (leadTime + t.fTick_Delay) * 1000 + services.DigitOut_PreciousTrig_Get_Sync_Time(t.nTarget),
                    t.nValue);
            else if (t.nAttr == CTrig_Info::kOutputPulse)
                services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(iCurve, t.nTarget, (leadTime + t.fTick_Delay) * 1000,
                                                                   t.nValue, t.fValue * 1000);
        }
        port.TILLTIME(iCurve, static_cast<int>(std::trunc((lead - 1) * tick * 1000)));
    }

    // C: one polling block per trigger on the trigger thread.
    const bool bOutline = group.cOutline_Buf.GetLogicalBufferSize() > 0;
    for (; HasTriggers(group) && j <= group.iLast_Trig; ++j) {
        const CTrig_Info& t = m_gcTrig[j];
        ZR_Controller_Jmp w;
        w.WHILE(iTrig);
        port.GET_CUR_INTERPOLATION_POS_AND_TIME(iTrig, iCurve, S[0], S[1], S[2], S[3], S[4]);
        ZR_Controller_Extend_Cmd::COPY_REG_THREAD(iTrig, iCurve, nStepReg, iTrig, S[0]);
        port.CMPL_R_C(iTrig, S[0], S[2], n + 1);
        {
            ZR_Controller_Jmp before;
            before.IF_NOT_EQUAL(iTrig, S[2], 0);
            port.TILLTIME(iTrig, 1);
            w.CONTINUE();
            before.END_IF();
        }
        {
            ZR_Controller_Jmp running;
            running.IF_EQUAL(iTrig, S[0], n + 1);
            port.CMPHE_R_C(iTrig, S[1], S[2], bOutline ? t.fArm_LineTime : t.fTrig_LineTime);
            {
                ZR_Controller_Jmp early;
                early.IF_NOT_EQUAL(iTrig, S[2], 1);
                port.TILLTIME(iTrig, 1);
                w.CONTINUE();
                early.END_IF();
            }
            running.END_IF();
        }
        Emit_Trig_Action(iTrig, t,
                         t.nAttr == 1 ? t.fTick_Delay * 1000 + services.DigitOut_PreciousTrig_Get_Sync_Time(t.nTarget)
                                      : t.fTick_Delay * 1000,
                         S[0]);
        w.BREAK();
        w.END_WHILE();
    }

    // D: the group outline, then the exact end point.
    if (bOutline) {
        port.SET_REG_VAL(iCurve, nStepReg, n + 1);
        Lock_OutlineSlot(m_nCurve_OutlineSlot);
        port.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(group.cOutline_Buf.GetBuffer()),
                                           m_nCurve_OutlineSlot);
        port.TILL_INTERPOLATION_S_AFTER_END(iCurve, m_nCurve_OutlineSlot, axes.GetData(), 0, 0);
        Unlock_OutlineSlot(m_nCurve_OutlineSlot);
    }
    port.SET_REG_VAL(iCurve, nStepReg, n + 2);
    port.TILL_INTERPOLATION_S(iCurve, end.GetData(), axes.GetData(), m, 1, used.gfAxis_Vel.GetData(),
                              used.gfAxis_Acc.GetData(), used.gfAxis_Jerk.GetData(), flags.GetData(), kNoLimit,
                              kNoLimit, kNoLimit, 0);
    m_nExecuted = 1;
    return 1;
}
