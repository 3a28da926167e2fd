// The planner object's own small operations.
#include "axisplus/curve/curveedit2.h"

#include "axisplus/curve/curveoption.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/msgbox.h"

void CCurveEdit_2::Clear() {
    m_gcCmd.SetArraySize(0);
    m_gcSpeedGroup.SetArraySize(0);
}

void CCurveEdit_2::ShowCurveMessage(const WCHAR* text) {
    const CMyStringW s(text);
    if (g_bCurveQuiet.load(std::memory_order_relaxed) == 1)
        s.Trace2Output();
    else
        s.Message_Box(MB_OK);
}
