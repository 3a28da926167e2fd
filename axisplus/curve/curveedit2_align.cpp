// Axis alignment of a command's working copy: padding with the predecessor's
// axes, the column order of the conversions, and the tool-centre-rotation test.
#include <string>

#include "axisplus/curve/curveedit2.h"
#include "basekit/hooks/vcdumpmessage.h"

int CCurveEdit_2::PadCmdAxis(const C_Cmd& prev, C_Cmd& cmd) {
    const tCmd_Data& p = prev.m_cCmd;
    tCmd_Data& d = cmd.m_cCmd;
    for (int i = 0; i < p.m_giAxis.GetSize(); ++i) {
        const int id = p.m_giAxis[i];
        if (d.m_giAxis.Find(id) >= 0) continue;
        MY_ASSERT(d.m_giAxis.GetSize() == d.m_mPos.GetColCount());
        const double v = p.m_mPos(p.m_mPos.GetRowCount() - 1, i);
        const int col = d.m_mPos.GetColCount();
        d.m_giAxis.Add(id);
        d.m_mPos.InsertCols(col, 1);
        for (int r = 0; r < d.m_mPos.GetRowCount(); ++r) d.m_mPos(r, col) = v;
        // Every column needs its path-velocity flag: the later stages read
        // one flag per column. The padded axis keeps the role it had in the
        // predecessor; it holds still here, so the flag adds no length, and
        // the same axis keeps the same role across the joint. A predecessor
        // without a flag for the axis leaves it out of the path velocity.
        if (d.m_giCombineVel.GetSize() == col)
            d.m_giCombineVel.Add(i < p.m_giCombineVel.GetSize() ? p.m_giCombineVel[i] : 0);
    }
    return 1;
}

namespace {

std::string AxisListText(const CMyArray<int>& axes) {
    std::string s;
    for (int i = 0; i < axes.GetSize(); ++i) {
        if (i) s += ", ";
        s += std::to_string(axes[i]);
    }
    return s;
}

}  // namespace

int CCurveEdit_2::Sort_Axis(C_Cmd& cmd, const CMyArray<C_Conv>& convs) {
    // A: the virtual axes in conversion order; B: the physical axes that no
    // later conversion takes as input.
    CMyArray<int> a, b;
    for (int k = 0; k < convs.GetSize(); ++k) {
        const C_Conv& c = convs[k];
        for (int i = 0; i < c.m_giVirAxis.GetSize(); ++i) {
            const int x = c.m_giVirAxis[i];
            const int inB = b.Find(x);
            if (inB >= 0) {
                b.RemoveData(inB, 1);
                MY_ASSERT(a.Find(x) < 0);
            }
            a.Add(x);
        }
        for (int i = 0; i < c.m_giPhyAxis.GetSize(); ++i) {
            const int y = c.m_giPhyAxis[i];
            MY_ASSERT(b.Find(y) < 0);
            b.Add(y);
        }
    }
    tCmd_Data& d = cmd.m_cCmd;
    const int n = d.m_giAxis.GetSize();
    MY_ASSERT(d.m_mPos.GetColCount() == n);
    CMyArray<int> r;
    r.SetArraySize(n);
    for (int l = 0; l < n; ++l) {
        const int pos = a.Find(d.m_giAxis[l]);
        if (pos >= 0) {
            r[l] = pos;
        } else {
            MY_ASSERT(b.Find(d.m_giAxis[l]) < 0,
                      CString(("command axis " + std::to_string(d.m_giAxis[l]) + " is driven by a conversion").c_str()));
            r[l] = l;
        }
    }
    // The targets must be a rearrangement of the columns: a target outside
    // the command, or one used twice, would overwrite a column and lose its
    // positions. It is checked before anything moves, so a refused command
    // stays as it was.
    {
        CMyArray<int> used;
        used.SetArraySize(n);
        used.Fill(0);
        for (int l = 0; l < n; ++l) {
            MY_ASSERT(r[l] >= 0 && r[l] < n && used[r[l]] == 0,
                      CString(("axes {" + AxisListText(d.m_giAxis) + "} do not fit the conversions' virtual axes {" +
                               AxisListText(a) + "}").c_str()));
            used[r[l]] = 1;
        }
    }
    if (d.m_giArcAxis.GetSize() != 0) {
        MY_ASSERT(d.m_giArcAxis.GetSize() == 2);
        MY_ASSERT(d.m_gfCenter.GetSize() == 2);
        MY_ASSERT(d.m_giArcAxis[0] >= 0 && d.m_giArcAxis[0] < n && d.m_giArcAxis[1] >= 0 && d.m_giArcAxis[1] < n);
    }
    CMyArray<int> axes = d.m_giAxis;
    CMyMatx pos = d.m_mPos;
    // The path-velocity flags belong to their columns and move with them.
    const bool moveFlags = d.m_giCombineVel.GetSize() == n;
    CMyArray<int> flags = d.m_giCombineVel;
    for (int l = 0; l < n; ++l) {
        axes[r[l]] = d.m_giAxis[l];
        if (moveFlags) flags[r[l]] = d.m_giCombineVel[l];
        for (int row = 0; row < pos.GetRowCount(); ++row) pos(row, r[l]) = d.m_mPos(row, l);
    }
    d.m_giAxis = axes;
    d.m_mPos = pos;
    d.m_giCombineVel = flags;
    if (d.m_giArcAxis.GetSize() != 0) {
        d.m_giArcAxis[0] = r[d.m_giArcAxis[0]];
        d.m_giArcAxis[1] = r[d.m_giArcAxis[1]];
    }
    return 1;
}

int CCurveEdit_2::Check_BeRTCP(const tCmd_Data& d) {
    const int nCol = d.m_mPos.GetColCount();
    MY_ASSERT(d.m_giCombineVel.GetSize() >= nCol);
    const int nRow = d.m_mPos.GetRowCount();
    if (nRow == 0) return 0;
    double s1 = 0, s2 = 0;
    for (int i = 0; i < nCol; ++i) {
        const double v = d.m_mPos(0, i) - d.m_mPos(nRow - 1, i);
        (d.m_giCombineVel[i] == 1 ? s1 : s2) += v * v;
    }
    return (s1 < 1e-9 && s2 > 1e-9) ? 1 : 0;
}

int CCurveEdit_2::Check_BeRTCP(const C_Cmd& cmd) { return Check_BeRTCP(cmd.m_cCmd); }
