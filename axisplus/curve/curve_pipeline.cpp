// The planning pipeline: the stages of the curve editor's planner in their
// fixed order, from the commands to speed-planned groups with timed
// triggers (level 3), or the second planner's pipeline for curve version 1.
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/curve/curveoption.h"
#include "basekit/hooks/vcdumpmessage.h"

std::atomic<CurveEdit2_CalAllInfoFn> g_pfCurveEdit2_CalAllInfo{nullptr};

int CCurve_Edit::Cal_All_Info_Version1(int nExec) {
    if (m_cCurveEdit_2.Import(*this) != 1) return 0;
    const int level = nExec != 0 ? CCurveEdit_2::STATE_EXEC : CurveEdit_Option.m_nLengthPosState;
    const CurveEdit2_CalAllInfoFn f = g_pfCurveEdit2_CalAllInfo.load();
    if (f == nullptr) return m_cCurveEdit_2.Cal_All_Info(level);
    return f(m_cCurveEdit_2, level);
}

int CCurve_Edit::Cal_All_Info(int nExec) {
    if (m_nState < 3 || nExec == 1) Save2LogFile(nExec, nullptr);
    if (CurveEdit_Option.m_nCurveVersion.load() == 1) return Cal_All_Info_Version1(nExec);

    Set_State(1);
    PreTreat();
    if (Cal_Curve_Outline() != 1) return 0;
    Sort_Trig();

    const int nTrig = m_gcTrig.GetSize();
    const int nCmd = m_gcCmd.GetSize();
    // A trigger must name a command of the curve.
    for (int k = 0; k < nTrig; ++k) MY_ASSERT(m_gcTrig[k].nRef_Point >= 0 && m_gcTrig[k].nRef_Point <= nCmd - 1);
    const int nGroup = m_gcSpeed_Data.GetSize();
    int next = 0;
    for (int i = 0; i < nGroup; ++i) {
        tSpeed_Data& g = m_gcSpeed_Data[i];
        if (i == 0) {
            g.fStart_LineTime = 0.0;
            g.fStart_Time = 0.0;
        } else {
            const tSpeed_Data& prev = m_gcSpeed_Data[i - 1];
            g.fStart_LineTime = m_gcCmd[prev.iLast_Cmd].fEnd_LineTime;
            g.fStart_Time = prev.fStart_Time + prev.fDuration;
        }
        Cal_Curve_Speed(g);

        // The group's triggers: those referring to its commands; on its last
        // command only those not reaching beyond its end (a positive time
        // offset stays where the command breaks a run out).
        // The last group takes every trigger left: one reaching beyond the
        // curve's end is placed (and reported) there instead of staying
        // without a time.
        int last = nTrig - 1;
        for (int k = next; k < nTrig && i < nGroup - 1; ++k) {
            const CTrig_Info& t = m_gcTrig[k];
            const int r = t.nRef_Point;
            const int L = g.iLast_Cmd;
            if (r < L) continue;
            if (r > L || t.fPos_Offset > 0.0) {
                last = k - 1;
                break;
            }
            if (t.fTime_Offset > 0.0) {
                MY_ASSERT(r >= 0 && r <= nCmd - 1);
                if (m_gcCmd[r].bBreakout == 1) continue;
                last = k - 1;
                break;
            }
        }
        g.iFirst_Trig = next;
        g.iLast_Trig = last;
        next = last + 1;
        if (Cal_Trig_Time(g) != 1) return 0;
    }
    Set_State(3);

    if (m_gcSpeed_Data.GetSize() > 0) {
        const int iLast0 = m_gcSpeed_Data[0].iLast_Cmd;
        for (int k = 0; k < nTrig; ++k) {
            if (m_gcTrig[k].fTick_Delay < 0.0 && m_gcTrig[k].nRef_Point > iLast0) {
                if (CurveEdit_TestMode.load() == 0) CurveEdit_ShowMessageBox(CMyStringW(u"触发偏移跨界"));
                return 0;
            }
        }
    }
    return 1;
}
