// Queries on a planned curve: where a command ends along the path and which
// axis positions it has. Each plans the curve just far enough first.
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

constexpr const WCHAR* kIndexOutOfRange = u"输入的索引号超出指令数量范围";

// The row the selector names: 0 the first, 1 the last.
int SelectedRow(const CMyMatx& P, int nPoint) { return nPoint == 1 ? P.GetRowCount() - 1 : 0; }

}  // namespace

double CCurveEdit_2::Get_Curve_LengthPos(int nIndex) {
    if (Cal_All_Info(CurveEdit_Option.m_nLengthPosState) != 1) return kNaN;
    const int count = m_gcCmd.GetSize();
    if (nIndex >= 0 && nIndex < count) return m_gcCmd[nIndex].m_fStartLen + m_gcCmd[nIndex].m_fLineLen;
    CMyStringW text(u"CCurveEdit_2::Get_Curve_LengthPos\n\n输入了索引号 ");
    text << nIndex << u" 超过了当前的索引范围 [0," << (count - 1) << u"]";
    text.Message_Box(MB_OK);
    return kNaN;
}

int CCurveEdit_2::Get_Curve_Axis_Pos(int nIndex, int nPoint, int* pnAxis, double* pfPos) {
    if (Cal_All_Info(CurveEdit_Option.m_nAxisPosState) != 1) return 0;
    if (nIndex < 0 || nIndex >= m_gcCmd.GetSize()) {
        if (g_bCurveQuiet.load(std::memory_order_relaxed) == 0) CMyStringW(kIndexOutOfRange).Message_Box(MB_OK);
        return 0;
    }
    const C_Cmd& c = m_gcCmd[nIndex];
    // The columns of m_mAxisPos belong to the output axes.
    const CMyArray<int>& axes = c.m_cAxisSpeedParam.giAxis;
    const int n = axes.GetSize();
    if (pnAxis) {
        MY_ASSERT(nPoint == 0 || nPoint == 1, u"point selector other than 0 or 1");
        MY_ASSERT(pfPos != nullptr, u"axis positions without a buffer");
        const CMyMatx& P = c.m_mAxisPos;
        MY_ASSERT(P.GetRowCount() > 0 && P.GetColCount() == n);
        const int r = SelectedRow(P, nPoint);
        for (int i = 0; i < n; ++i) {
            pnAxis[i] = axes[i];
            pfPos[i] = P(r, i);
        }
    }
    return n;
}

int CCurveEdit_2::Get_Curve_Axis_Pos(int nIndex, int nPoint, CMyArray<int>& giAxis, CMyArray<double>& gfPos) {
    if (Cal_All_Info(CurveEdit_Option.m_nAxisPosState) != 1) return 0;
    if (nIndex < 0 || nIndex >= m_gcCmd.GetSize()) {
        CMyStringW(kIndexOutOfRange).Message_Box(MB_OK);
        return 0;
    }
    const C_Cmd& c = m_gcCmd[nIndex];
    const CMyMatx& P = c.m_mAxisPos;
    MY_ASSERT(P.GetRowCount() > 0 && P.GetColCount() == c.m_cAxisSpeedParam.giAxis.GetSize());
    giAxis = c.m_cAxisSpeedParam.giAxis;
    const int r = SelectedRow(P, nPoint);
    gfPos.SetArraySize(P.GetColCount());
    for (int i = 0; i < P.GetColCount(); ++i) gfPos[i] = P(r, i);
    return 1;
}
