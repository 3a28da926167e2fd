// Test curves of the curve editor: the speed parameters and outline slot a
// replayed or generated curve may lack, and a curve of free-curve points
// through a list of 2-D points.
#include <algorithm>

#include "axisplus/curve/curve_edit.h"

namespace {

constexpr double kTestVel = 100.0;
constexpr double kTestAcc = 1000.0;
constexpr double kTestJerk = 10000.0;
constexpr double kTestPointVel = 10.0;

// The list brought to n entries, missing entries v.
template <class T>
void PadTo(CMyArray<T>& list, int n, T v) {
    while (list.GetSize() < n) list.Add(v);
}

}  // namespace

void CCurve_Edit::Test_TrimData() {
    C_Param& p = m_cUser_Param;
    if (p.giAxis.GetSize() == 0) {
        if (m_gcInv_Conv.GetSize() == 0) {
            std::vector<int> ids;
            for (int c = 0; c < m_gcCmd.GetSize(); ++c)
                for (int k = 0; k < m_gcCmd[c].giAxis.GetSize(); ++k) ids.push_back(m_gcCmd[c].giAxis[k]);
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            for (int id : ids) p.giAxis.Add(id);
        } else {
            p.giAxis = m_gcInv_Conv[0].giPhysical_Axis;
        }
        p.gfAxis_Vel.SetArraySize(0);
        PadTo(p.gfAxis_Vel, p.giAxis.GetSize(), 0.0);
        p.gfAxis_Acc = p.gfAxis_Vel;
        p.gfAxis_Jerk = p.gfAxis_Vel;
        p.gbCombVel.SetArraySize(0);
        PadTo(p.gbCombVel, p.giAxis.GetSize(), 1);
    }
    // A list shorter than the axis list (a hand-edited record) gets the
    // missing entries as unset values.
    const int n = p.giAxis.GetSize();
    PadTo(p.gfAxis_Vel, n, 0.0);
    PadTo(p.gfAxis_Acc, n, 0.0);
    PadTo(p.gfAxis_Jerk, n, 0.0);
    PadTo(p.gbCombVel, n, 1);
    for (int i = 0; i < n; ++i) {
        if (p.gfAxis_Vel[i] == 0) p.gfAxis_Vel[i] = kTestVel;
        if (p.gfAxis_Acc[i] == 0) p.gfAxis_Acc[i] = kTestAcc;
        if (p.gfAxis_Jerk[i] == 0) p.gfAxis_Jerk[i] = kTestJerk;
    }
    if (m_nCurve_OutlineSlot == -1) m_nCurve_OutlineSlot = 0;
}

void CCurve_Edit::Load_TestPoints(const CMyArray<CMyPoint<2>>& gcPoints, CMyArray<char>& cText) {
    // Every command is a fresh record: nothing of an earlier curve stays in it.
    m_gcCmd.SetArraySize(0);
    for (int i = 0; i < gcPoints.GetSize(); ++i) {
        C_Cmd cmd;
        cmd.nAttr = C_Cmd::kFreeCurvePos;
        cmd.giAxis.Add(0);
        cmd.giAxis.Add(1);
        auto row = [](const CMyPoint<2>& p) {
            CMyArray<double> r;
            r.Add(p.m_Val[0]);
            r.Add(p.m_Val[1]);
            return r;
        };
        if (i > 0) cmd.gcCmd_Pos.Add(row(gcPoints[i - 1]));
        cmd.gcCmd_Pos.Add(row(gcPoints[i]));
        for (int k = 0; k < cmd.gcCmd_Pos.GetSize(); ++k) cmd.gfCmd_Vel.Add(kTestPointVel);
        m_gcCmd.Add(cmd);
    }
    Test_TrimData();
    cText.SetArraySize(0);
    SaveTableBin(cText);
}
