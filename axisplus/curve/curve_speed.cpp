// Speed planning of one speed group: the commands' axis outlines joined into
// one group outline, a line-velocity limit per outline segment, and the
// S-curve profile from rest to rest that AxisLink's outline math plans on it.
// The planned outline is kept as bytes in the group record.
#include <cstdio>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/hooks/vcdumpmessage.h"

std::atomic<CurveEdit_OutlinePointCountFn> g_pfCurveEdit_OutlinePointCount{nullptr};

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;

constexpr double kNoLimit = 1e9;

// Appends command c to the run of free-curve points gathered in acc: its
// points after the first (which repeats the run's end), its sections and its
// line times continued from the run's end.
void AppendToRun(C_Cmd& acc, const C_Cmd& c) {
    MY_ASSERT(c.gcAxis_Pos.GetSize() >= 1 && c.gfOutline_Time.GetSize() == c.gcAxis_Pos.GetSize());
    if (acc.gcAxis_Pos.GetSize() == 0) {
        acc.iPoint_Offset = c.iPoint_Offset;
        acc.gcAxis_Pos.Add(c.gcAxis_Pos[0]);
        acc.gfOutline_Time.Add(0.0);
    }
    const double base = acc.gfOutline_Time.GetEndData();
    for (int j = 1; j < c.gcAxis_Pos.GetSize(); ++j) {
        acc.gcAxis_Pos.Add(c.gcAxis_Pos[j]);
        acc.gfOutline_Time.Add(base + c.gfOutline_Time[j]);
    }
    for (int j = 0; j < c.gfSection_Vel.GetSize(); ++j) acc.gfSection_Vel.Add(c.gfSection_Vel[j]);
    for (int j = 0; j < c.giSection_End.GetSize(); ++j) acc.giSection_End.Add(c.giSection_End[j]);
}

// Adds the segment limits of command c (a copy or the run) to gfLine_Vel:
// segments before its first point (transitions, skipped single points) get
// no limit, segment s the speed of the first section ending above s.
void AddLineVel(C_Cmd c, CMyArray<double>& gfLine_Vel) {
    const int nSection = c.gfSection_Vel.GetSize();
    MY_ASSERT(nSection == c.giSection_End.GetSize());
    MY_ASSERT(nSection > 0);
    double& last = c.gfSection_Vel[nSection - 1];
    if (last < 0.1) last = 0.1;
    MY_ASSERT(gfLine_Vel.GetSize() <= c.iPoint_Offset);
    for (int j = 0; j < nSection; ++j) {
        MY_ASSERT(c.gfSection_Vel[j] >= 1e-9 && c.gfSection_Vel[j] <= kNoLimit);
        if (j == 0)
            MY_ASSERT(c.giSection_End[0] >= c.iPoint_Offset);
        else
            MY_ASSERT(c.giSection_End[j] >= c.giSection_End[j - 1]);
    }
    while (gfLine_Vel.GetSize() < c.iPoint_Offset) gfLine_Vel.Add(kNoLimit);
    MY_ASSERT(last >= 1e-9 && last <= kNoLimit);
    for (int j = 0; j < nSection; ++j)
        while (gfLine_Vel.GetSize() < c.giSection_End[j]) gfLine_Vel.Add(c.gfSection_Vel[j]);
}

int OutlinePointCount(DEZUvavevUzavurodu& ctl, int slot) {
    const CurveEdit_OutlinePointCountFn f = g_pfCurveEdit_OutlinePointCount.load();
    return f != nullptr ? f(ctl, slot) : ctl.GetOutLinePointCount(slot);
}

}  // namespace

void CCurve_Edit::Cal_Curve_Speed(tSpeed_Data& group) {
    MY_ASSERT(group.iLast_Cmd >= group.iFirst_Cmd);
    const int nCmd = m_gcCmd.GetSize();
    for (int i = group.iFirst_Cmd; i <= group.iLast_Cmd; ++i) {
        MY_ASSERT(i >= 0 && i < nCmd);
        C_Cmd& c = m_gcCmd[i];
        if (i == group.iFirst_Cmd) {
            c.iPoint_Offset = 0;
        } else {
            const C_Cmd& prev = m_gcCmd[i - 1];
            c.iPoint_Offset = prev.giSection_End.GetSize() == 0 ? prev.iPoint_Offset : prev.giSection_End.GetEndData();
        }
        // The transition's points stand in front of the command's own.
        if (c.gcAxis_Pos.GetSize() >= 2 && c.gcAxis_Transit.GetSize() >= 1)
            c.iPoint_Offset += c.gcAxis_Transit.GetSize() - 1;
        for (int j = 0; j < c.giSection_End.GetSize(); ++j) c.giSection_End[j] += c.iPoint_Offset;
    }
    MY_ASSERT(nCmd > 0);
    m_gcCmd[0].fEnd_LineTime = 0.0;
    m_gcCmd[0].fEnd_RunTime = 0.0;
    group.cOutline_Buf.AllocateBuffer(0, 0);

    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    int bHasOutline = 0;
    C_Cmd acc;  // the open run of free-curve points; open while it holds rows
    CMyArray<double> gfLine_Vel;
    const double fStart = group.fStart_LineTime;
    for (int k = group.iFirst_Cmd; k <= group.iLast_Cmd; ++k) {
        MY_ASSERT(k >= 0 && k < nCmd);
        C_Cmd copy = m_gcCmd[k];
        const double fPrevEnd = k > 0 ? m_gcCmd[k - 1].fEnd_LineTime : fStart;
        if (copy.nAttr == C_Cmd::kFreeCurvePos && k < group.iLast_Cmd) {
            if (copy.gcAxis_Pos.GetSize() >= 2) AppendToRun(acc, copy);
            MY_ASSERT(copy.gfOutline_Time.GetSize() > 0);
            m_gcCmd[k].fEnd_LineTime = fPrevEnd + copy.gfOutline_Time.GetEndData();
        } else if (acc.gcAxis_Pos.GetSize() == 0) {
            Set_Axis_Outline2Controller(ctl, group, copy, fStart, bHasOutline);
            m_gcCmd[k].fEnd_LineTime = copy.fEnd_LineTime;
            AddLineVel(copy, gfLine_Vel);
        } else {
            AppendToRun(acc, copy);
            Set_Axis_Outline2Controller(ctl, group, acc, fStart, bHasOutline);
            MY_ASSERT(copy.gfOutline_Time.GetSize() > 0);
            m_gcCmd[k].fEnd_LineTime = fPrevEnd + copy.gfOutline_Time.GetEndData();
            AddLineVel(acc, gfLine_Vel);
            acc = C_Cmd();
        }
    }
    if (bHasOutline == 1) SaveOutLineSlotToBuffer(ctl, 0, group.cOutline_Buf);
    if (gfLine_Vel.GetSize() == 0) return;

    MY_ASSERT(bHasOutline == 1);
    ctl.LoadOutLineSlotDataFromBuffer(group.cOutline_Buf.GetBuffer(), 0);
    const C_Cmd& lastCmd = m_gcCmd[group.iLast_Cmd];
    MY_ASSERT(lastCmd.giSection_End.GetSize() > 0 && gfLine_Vel.GetSize() == lastCmd.giSection_End.GetEndData());
    ctl.SetDataList(0, gfLine_Vel.GetData(), 1, gfLine_Vel.GetSize());
    const int nPoint = OutlinePointCount(ctl, 0);
    if (nPoint - 1 != gfLine_Vel.GetSize()) {
        char text[256];
        std::snprintf(text, sizeof(text), "%s : L %d\ngfLine_Vel.GetCount() == %d , res = %d", __func__, __LINE__,
                      gfLine_Vel.GetSize(), nPoint);
        CurveEdit_ShowMessageBox(CMyStringW(text));
        MY_ASSERT(false);
    }
    C_Param& p = m_cUsing_Param;
    ctl.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(
        0, p.gfAxis_Vel.GetData(), p.gfAxis_Acc.GetData(), p.gfAxis_Jerk.GetData(), kNoLimit, kNoLimit, kNoLimit,
        kNoLimit, kNoLimit, -1, -1, -1, 0, -1, -1, m_nVel_Mode, 0.0, 0.0, 1);
    SaveOutLineSlotToBuffer(ctl, 0, group.cOutline_Buf);
}
