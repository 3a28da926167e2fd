// Pre-treatment of one command, the speed-parameter and trigger-key
// operations, and two small helpers over AxisLink's outline services.
#include <cmath>
#include <string>

#include "axisplus/curve/curveedit2.h"
#include "axisplus/math/smallmath.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

int CCurveEdit_2::PreTreat(CMyArray<C_Cmd>& cmds, int n, CMyArray<C_Conv>& convs) {
    const int N = cmds.GetSize();
    C_Cmd& cmd = cmds[n];
    if (n > 0) {
        C_Cmd& prev = cmds[n - 1];
        if (prev.m_nState < STATE_PRETREAT) return 0;
        MY_ASSERT(PadCmdAxis(prev, cmd) == 1);
    }
    MY_ASSERT(Sort_Axis(cmd, convs) == 1);
    ReduceSamePoint(cmd);
    if (n < N - 1) {
        const C_Cmd& next = cmds[n + 1];
        // The successor's working copy is made only when the driver reaches
        // it: on a first pass it is still an empty description, so testing it
        // would call every tool-centre rotation different from its successor
        // and stop the motion there, and a later pass could decide otherwise.
        // The imported description is stable between passes.
        if (Check_BeRTCP(cmd) != Check_BeRTCP(next.m_cOrg)) {
            if (cmd.m_cCmd.m_nAttr == 4) cmd.m_cCmd.m_nAttr = 0;
            cmd.m_cCmd.m_gfSpeed.GetEndData() = 0.0;
        }
        if (cmd.m_cCmd.m_nAttr == 4 && next.m_cOrg.m_nAttr >= 10) cmd.m_cCmd.m_nAttr = 0;
    } else if (cmd.m_cCmd.m_nAttr == 4) {
        cmd.m_cCmd.m_nAttr = 0;
    }
    cmd.m_nState = STATE_PRETREAT;
    return 1;
}

// ---- C_SpeedParam ----

namespace {

[[noreturn]] void RefuseSpeedParam(const CMyStringW& text) {
    CCurveEdit_2::ShowCurveMessage(text);
    MY_ASSERT(false, CString(text.GetBuffer()));
    throw CMy_Assert_Exception();  // not reached: the report throws
}

}  // namespace

int CCurveEdit_2::C_SpeedParam::Check_Valid() const {
    const int n = giAxis.GetSize();
    MY_ASSERT(gfAxis_Vel.GetSize() == n && gfAxis_Acc.GetSize() == n && gfAxis_Jerk.GetSize() == n);
    CMyArray<int> sorted = giAxis;
    sorted.SortAndUnique();
    if (sorted.GetSize() != n) RefuseSpeedParam(CMyStringW(u"输入了重复的轴 ID"));
    for (int i = 0; i < n; ++i) {
        CMyStringW text;
        if (giAxis[i] < 0 || giAxis[i] > 1000) {
            text.Format(u"giAxis[%d] = %d值异常 .", i, giAxis[i]);
            RefuseSpeedParam(text);
        }
        if (!C_Small_Math::IsUsableNumber(gfAxis_Vel[i])) {
            text.Format(u"gfAxis_Vel[%d] 值异常 .", i);
            RefuseSpeedParam(text);
        }
        if (!C_Small_Math::IsUsableNumber(gfAxis_Acc[i])) {
            text.Format(u"gfAxis_Acc[%d] 值异常 .", i);
            RefuseSpeedParam(text);
        }
        if (!C_Small_Math::IsUsableNumber(gfAxis_Jerk[i])) {
            text.Format(u"gfAxis_Jerk[%d] 值异常 .", i);
            RefuseSpeedParam(text);
        }
    }
    return 1;
}

CCurveEdit_2::C_SpeedParam CCurveEdit_2::C_SpeedParam::GetSubAxis(const CMyArray<int>& axes) const {
    C_SpeedParam out;
    for (int i = 0; i < axes.GetSize(); ++i) {
        const int k = giAxis.Find(axes[i]);
        MY_ASSERT(k >= 0, CString(("axis " + std::to_string(axes[i]) + " has no speed parameters").c_str()));
        out.giAxis.Add(axes[i]);
        out.gfAxis_Vel.Add(gfAxis_Vel[k]);
        out.gfAxis_Acc.Add(gfAxis_Acc[k]);
        out.gfAxis_Jerk.Add(gfAxis_Jerk[k]);
    }
    return out;
}

namespace {

int SameValues(const CMyArray<double>& a, const CMyArray<double>& b) {
    if (a.GetSize() != b.GetSize()) return 0;
    for (int i = 0; i < a.GetSize(); ++i)
        if (!(a[i] == b[i])) return 0;  // exact; NaN is never equal
    return 1;
}

// 1 when a comes first or ties: by reference command, then position offset,
// then time offset. A NaN offset counts as a difference, and then compares
// false.
int KeyLessEqual(int ra, double pa, double ta, int rb, double pb, double tb) {
    if (ra != rb) return ra <= rb ? 1 : 0;
    if (!(pa == pb)) return pa <= pb ? 1 : 0;
    if (!(ta == tb)) return ta <= tb ? 1 : 0;
    return 1;
}

}  // namespace

int CCurveEdit_2::C_SpeedParam::operator==(const C_SpeedParam& other) const {
    if (!(giAxis == other.giAxis)) return 0;
    return SameValues(gfAxis_Vel, other.gfAxis_Vel) && SameValues(gfAxis_Acc, other.gfAxis_Acc) &&
                   SameValues(gfAxis_Jerk, other.gfAxis_Jerk)
               ? 1
               : 0;
}

int CCurveEdit_2::CTrig_Info_Sort1::operator<=(const CTrig_Info_Sort1& other) const {
    return KeyLessEqual(m_nRefPoint, m_fPosOffset, m_fTimeOffset, other.m_nRefPoint, other.m_fPosOffset,
                        other.m_fTimeOffset);
}

int CCurveEdit_2::CTrig_Info_Sort2::operator<=(const CTrig_Info_Sort2& other) const {
    MY_ASSERT(C_Small_Math::IsUsableNumber(m_fPosOffset));
    MY_ASSERT(C_Small_Math::IsUsableNumber(other.m_fPosOffset));
    return KeyLessEqual(m_nRefPoint, m_fPosOffset, m_fTimeOffset, other.m_nRefPoint, other.m_fPosOffset,
                        other.m_fTimeOffset);
}

// ---- outline-service helpers ----

void CCurveEdit_2::ReOrder_PointOffset_IncPoint(DEZUvavevUzavurodu& ctl, int iDataSlot, CMyArray<int>& offsets) {
    double* data = nullptr;
    int nFirst = 0, nSecond = 0;
    ctl.GetDataList(iDataSlot, data, nFirst, nSecond);
    MY_ASSERT(nFirst == 1);
    for (int i = 0; i < offsets.GetSize(); ++i) {
        const int e = offsets[i];
        MY_ASSERT(e >= -1 && e < nSecond);
        if (e != -1) offsets[i] = static_cast<int>(data[e]);
    }
}

void CCurveEdit_2::GetOutLineParameterFromPointsAndSectionTimes(DEZUvavevUzavurodu& ctl, int iOutLineSlot,
                                                                 CMyMatx& points, CMyArray<double>& gfLineTime) {
    MY_ASSERT(points.GetRowCount() == gfLineTime.GetSize());
    ctl.SetPositionPoints(iOutLineSlot, points.GetData(), points.GetColCount(), points.GetRowCount());
    ctl.GetOutLineParameterFromPointsAndSectionTimes(iOutLineSlot, gfLineTime.GetData());
}
