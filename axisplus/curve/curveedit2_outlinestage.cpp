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
    // The predecessor's end must be the command's start. Columns are paired
    // by axis id: pre-treatment gives a command every axis of its
    // predecessor but may order them differently.
    const CMyArray<int>& axes = cmd.m_cCmd.m_giAxis;
    const CMyArray<int>& prevAxes = prev->m_cCmd.m_giAxis;
    MY_ASSERT(prev->m_mOutline.GetRowCount() >= 1 && cmd.m_mOutline.GetRowCount() >= 1);
    MY_ASSERT(axes.GetSize() == cmd.m_mOutline.GetColCount());
    MY_ASSERT(prevAxes.GetSize() == prev->m_mOutline.GetColCount());
    const int last = prev->m_mOutline.GetRowCount() - 1;
    for (int i = 0; i < prevAxes.GetSize(); ++i) {
        const int k = axes.Find(prevAxes[i]);
        MY_ASSERT(k >= 0, CString(("axis " + std::to_string(prevAxes[i]) + " of the predecessor is missing").c_str()));
        const double a = prev->m_mOutline(last, i), b = cmd.m_mOutline(0, k);
        MY_ASSERT(IsNearlyEqual(a, b) == 1,
                  CString(("axis " + std::to_string(prevAxes[i]) + ": outlines do not join").c_str()));
    }
    MY_ASSERT(prev->m_fStartLen >= 0 && prev->m_fLineLen >= 0);
    cmd.m_fStartLen = prev->m_fStartLen + prev->m_fLineLen;
    return 1;
}
