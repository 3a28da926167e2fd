// The planner's first steps on the command list: pre-treatment, the axis
// sort that brings every command to one axis list, the cut into speed groups
// and the refresh of the used axes' speed parameters.
#include <cmath>
#include <limits>

#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kSamePoint = 1e-6;

bool Near(double a, double b) {
    const double d = a - b;
    return d >= -kSamePoint && d <= kSamePoint;
}

bool SamePoint(const CMyArray<double>& a, const CMyArray<double>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize());
    for (int i = 0; i < a.GetSize(); ++i)
        if (!Near(a[i], b[i])) return false;
    return true;
}

// Message of a missing axis, unless the test switch is set; gives 0.
int MissingAxis(const CMyStringW& text) {
    if (CurveEdit_TestMode.load() != 1) CurveEdit_ShowMessageBox(text);
    return 0;
}

// Adds axis a with value v to every point of cmd (one empty point first
// when it has none).
void AddAxis(CCurve_Edit::C_Cmd& cmd, int a, double v) {
    if (cmd.gcCmd_Pos.GetSize() == 0) {
        cmd.gcCmd_Pos.Add(CMyArray<double>());
        cmd.gfSection_Vel.Add(1.0);
    }
    for (int p = 0; p < cmd.gcCmd_Pos.GetSize(); ++p) {
        MY_ASSERT(cmd.gcCmd_Pos[p].GetSize() == cmd.giAxis.GetSize());
        cmd.gcCmd_Pos[p].Add(v);
    }
    cmd.giAxis.Add(a);
}

// Gives `to` every axis of `from` it lacks, at from's last point (`to`
// follows `from`) or at its first point (`to` precedes `from`), so the added
// axis stands where the neighbour has it at their common point.
void CompleteAxes(const CCurve_Edit::C_Cmd& from, CCurve_Edit::C_Cmd& to, bool bFromLast) {
    for (int j = 0; j < from.giAxis.GetSize(); ++j) {
        const int a = from.giAxis[j];
        if (to.giAxis.Find(a) >= 0) continue;
        MY_ASSERT(from.gcCmd_Pos.GetSize() > 0);
        const CMyArray<double>& at = from.gcCmd_Pos[bFromLast ? from.gcCmd_Pos.GetSize() - 1 : 0];
        MY_ASSERT(j < at.GetSize());
        AddAxis(to, a, at[j]);
    }
}

bool IsAscending(const CMyArray<int>& v) {
    for (int k = 1; k < v.GetSize(); ++k)
        if (v[k - 1] > v[k]) return false;
    return true;
}

template <class T>
CMyArray<T> Reordered(const CMyArray<T>& v, const CMyArray<int>& index) {
    MY_ASSERT(v.GetSize() == index.GetSize());
    CMyArray<T> out;
    for (int k = 0; k < index.GetSize(); ++k) out.Add(v[index[k]]);
    return out;
}

}  // namespace

void CCurve_Edit::PreTreat() {
    const int n = m_gcCmd.GetSize();
    for (int i = 0; i < n; ++i) {
        C_Cmd& cmd = m_gcCmd[i];
        if (cmd.gcCmd_Pos.GetSize() == 2 && SamePoint(cmd.gcCmd_Pos[0], cmd.gcCmd_Pos[1])) {
            cmd.gcCmd_Pos.RemoveData(1, 1);
            MY_ASSERT(cmd.gfCmd_Vel.GetSize() > 0);
            cmd.gfCmd_Vel.RemoveData(cmd.gfCmd_Vel.GetSize() - 1, 1);
            if (i + 1 < n) {
                // The next command starts where this one stands. Only the
                // axes both hold are compared and copied: a next command on
                // more axes is valid, its added axes are completed later.
                C_Cmd& next = m_gcCmd[i + 1];
                MY_ASSERT(next.gcCmd_Pos.GetSize() > 0);
                CMyArray<double>& first = next.gcCmd_Pos[0];
                const CMyArray<double>& here = cmd.gcCmd_Pos[0];
                MY_ASSERT(first.GetSize() == next.giAxis.GetSize());
                MY_ASSERT(here.GetSize() == cmd.giAxis.GetSize());
                for (int j = 0; j < next.giAxis.GetSize(); ++j) {
                    const int k = cmd.giAxis.Find(next.giAxis[j]);
                    if (k < 0) continue;
                    MY_ASSERT(Near(first[j], here[k]));
                    first[j] = here[k];
                }
            }
        }
        cmd.gfSection_Vel = cmd.gfCmd_Vel;
    }
}

int CCurve_Edit::Sort_Axis() {
    C_Param sorted = m_cUser_Param;
    CMyArray<int> order;
    sorted.giAxis.SortIndex(order);
    sorted.gfAxis_Vel = Reordered(sorted.gfAxis_Vel, order);
    sorted.gfAxis_Acc = Reordered(sorted.gfAxis_Acc, order);
    sorted.gfAxis_Jerk = Reordered(sorted.gfAxis_Jerk, order);
    sorted.gbCombVel = Reordered(sorted.gbCombVel, order);
    CMyArray<int> used(sorted.giAxis.GetSize());
    used.Fill(0);
    const bool bInv = m_gcInv_Conv.GetSize() > 0;
    CMyStringW text;
    for (int i = 0; i < m_gcCmd.GetSize(); ++i) {
        const CMyArray<int>& axes = m_gcCmd[i].giAxis;
        for (int j = 0; j < axes.GetSize(); ++j) {
            if (bInv) {
                if (m_gcInv_Conv[0].giVirtual_Axis.Find(axes[j]) < 0) {
                    text.Format(u"输入的第 %d 个指令的第 %d 个轴的轴号 %d 不在 Set_Inv_Param 指定的轴列表中 .", i, j,
                                axes[j]);
                    return MissingAxis(text);
                }
                continue;
            }
            const int k = sorted.giAxis.Find(axes[j]);
            if (k < 0) {
                text.Format(u"输入的第 %d 个指令的第 %d 个轴的轴号 %d 不在 Set_Curve_Param 指定的轴列表中 .", i, j,
                            axes[j]);
                return MissingAxis(text);
            }
            used[k] = 1;
        }
    }
    if (bInv) {
        const CMyArray<int>& phys = m_gcInv_Conv[0].giPhysical_Axis;
        for (int k = 0; k < phys.GetSize(); ++k) {
            const int s = sorted.giAxis.Find(phys[k]);
            if (s < 0) {
                text.Format(u"Set_Inv_Param 输入的第 %d 个轴的轴号 %d 不在 Set_Curve_Param 指定的轴列表中 .", k,
                            phys[k]);
                return MissingAxis(text);
            }
            used[s] = 1;
        }
    }
    m_cUsing_Param = C_Param();
    for (int k = 0; k < sorted.giAxis.GetSize(); ++k) {
        if (used[k] != 1) continue;
        m_cUsing_Param.giAxis.Add(sorted.giAxis[k]);
        m_cUsing_Param.gfAxis_Vel.Add(sorted.gfAxis_Vel[k]);
        m_cUsing_Param.gfAxis_Acc.Add(sorted.gfAxis_Acc[k]);
        m_cUsing_Param.gfAxis_Jerk.Add(sorted.gfAxis_Jerk[k]);
        m_cUsing_Param.gbCombVel.Add(sorted.gbCombVel[k]);
    }
    MY_ASSERT(m_cUsing_Param.Check_Valid() == 1);

    const int n = m_gcCmd.GetSize();
    // An axis first moved by a later command holds still before it, at the
    // value that command starts from: its first point, not its last (the
    // last would make the axis jump back where the later command begins).
    for (int m = 1; m < n; ++m) CompleteAxes(m_gcCmd[m - 1], m_gcCmd[m], true);
    for (int m = n - 1; m >= 1; --m) CompleteAxes(m_gcCmd[m], m_gcCmd[m - 1], false);

    for (int i = 0; i < n; ++i) {
        C_Cmd& cmd = m_gcCmd[i];
        CMyArray<int> index;
        if (IsAscending(cmd.giAxis)) {
            // Most commands already hold ascending axes: the order stays.
            index.SetArraySize(cmd.giAxis.GetSize());
            for (int k = 0; k < index.GetSize(); ++k) index[k] = k;
        } else {
            cmd.giAxis.SortIndex(index);
            for (int p = 0; p < cmd.gcCmd_Pos.GetSize(); ++p)
                cmd.gcCmd_Pos[p] = Reordered(cmd.gcCmd_Pos[p], index);
        }
        if (cmd.giArc_Axis.GetSize() > 0) {
            MY_ASSERT(cmd.giArc_Axis.GetSize() == 2);
            MY_ASSERT(cmd.gfArc_Center.GetSize() == 2);
            for (int a = 0; a < 2; ++a) {
                CMyArray<int> at;
                index.FindAll(cmd.giArc_Axis[a], at);
                MY_ASSERT(at.GetSize() == 1);
                cmd.giArc_Axis[a] = at[0];
            }
        }
    }
    for (int i = 1; i < n; ++i) MY_ASSERT(m_gcCmd[i].giAxis == m_gcCmd[0].giAxis);

    m_gbOutline_CombVel.SetArraySize(0);
    if (n > 0) {
        if (bInv) {
            m_gbOutline_CombVel.SetArraySize(m_gcCmd[0].giAxis.GetSize());
            m_gbOutline_CombVel.Fill(1);
        } else {
            m_gbOutline_CombVel = m_cUsing_Param.gbCombVel;
        }
    }
    return 1;
}

void CCurve_Edit::Split_Group() {
    m_gcSpeed_Data.SetArraySize(0);
    tSpeed_Data group;
    const double eps = std::numeric_limits<double>::epsilon();
    const int n = m_gcCmd.GetSize();
    for (int i = 0; i < n; ++i) {
        const C_Cmd& cmd = m_gcCmd[i];
        bool bClose = cmd.nAttr >= C_Cmd::kWaitTime;
        if (!bClose && cmd.gfSection_Vel.GetSize() > 0)
            bClose = cmd.gfSection_Vel[cmd.gfSection_Vel.GetSize() - 1] < eps;
        if (!bClose) {
            MY_ASSERT(cmd.gfCmd_Vel.GetSize() > 0);
            bClose = cmd.gfCmd_Vel[cmd.gfCmd_Vel.GetSize() - 1] < eps || i == n - 1 ||
                     m_gcCmd[i + 1].nAttr >= C_Cmd::kWaitTime;
        }
        if (!bClose) continue;
        group.iFirst_Cmd = group.iLast_Cmd + 1;
        group.iLast_Cmd = i;
        m_gcSpeed_Data.Add(group);
    }
}

int CCurve_Edit::Appending_Using_Param() {
    if (m_cUser_Param.Check_Valid() != 1) return 0;
    const int n = m_cUsing_Param.giAxis.GetSize();
    m_cUsing_Param.gfAxis_Vel.SetArraySize(n);
    m_cUsing_Param.gfAxis_Acc.SetArraySize(n);
    m_cUsing_Param.gfAxis_Jerk.SetArraySize(n);
    m_cUsing_Param.gbCombVel.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        const int k = m_cUser_Param.giAxis.Find(m_cUsing_Param.giAxis[i]);
        if (k < 0) {
            CMyStringW text;
            text.Format(u"轴 ID = %d 没有通过 Set_Curve_Param 设置速度参数 .", m_cUsing_Param.giAxis[i]);
            return MissingAxis(text);
        }
        m_cUsing_Param.gfAxis_Vel[i] = m_cUser_Param.gfAxis_Vel[k];
        m_cUsing_Param.gfAxis_Acc[i] = m_cUser_Param.gfAxis_Acc[k];
        m_cUsing_Param.gfAxis_Jerk[i] = m_cUser_Param.gfAxis_Jerk[k];
        m_cUsing_Param.gbCombVel[i] = m_cUser_Param.gbCombVel[k];
    }
    return 1;
}
