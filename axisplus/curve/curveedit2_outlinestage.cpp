// The outline stage's joint of consecutive commands: every command's start
// length along the curve.
#include <cmath>
#include <string>

#include "axisplus/curve/curveedit2.h"
#include "axisplus/math/nearlyequal.h"
#include "basekit/system/vcdumpmessage.h"

int CCurveEdit_2::Connect_LineLen(const C_Cmd* prev, C_Cmd& cmd) {
    MY_ASSERT(cmd.m_fLineLen >= 0);
    if (prev == nullptr) {
        cmd.m_fStartLen = 0.0;
        return 1;
    }
    // The predecessor's end must be the command's start.
    CheckJoinByAxis(prev->m_cCmd.m_giAxis, prev->m_mOutline, cmd.m_cCmd.m_giAxis, cmd.m_mOutline, "outlines");
    MY_ASSERT(prev->m_fStartLen >= 0 && prev->m_fLineLen >= 0);
    cmd.m_fStartLen = prev->m_fStartLen + prev->m_fLineLen;
    return 1;
}

void CCurveEdit_2::CheckJoinByAxis(const CMyArray<int>& prevAxes, const CMyMatx& prevRows, const CMyArray<int>& axes,
                                   const CMyMatx& rows, const char* what) {
    // Columns are paired by axis id: pre-treatment gives a command every
    // axis of its predecessor but may order them differently.
    MY_ASSERT(prevRows.GetRowCount() >= 1 && rows.GetRowCount() >= 1);
    MY_ASSERT(axes.GetSize() == rows.GetColCount());
    MY_ASSERT(prevAxes.GetSize() == prevRows.GetColCount());
    const int last = prevRows.GetRowCount() - 1;
    for (int i = 0; i < prevAxes.GetSize(); ++i) {
        const int k = axes.Find(prevAxes[i]);
        MY_ASSERT(k >= 0, CString(("axis " + std::to_string(prevAxes[i]) + " of the predecessor is missing").c_str()));
        MY_ASSERT(IsNearlyEqual(prevRows(last, i), rows(0, k)) == 1,
                  CString(("axis " + std::to_string(prevAxes[i]) + ": " + what + " do not join").c_str()));
    }
}
