// The planner object's own small operations.
#include "axisplus/curve/curveedit2.h"

#include "axisplus/curve/curveoption.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/msgbox.h"

void CCurveEdit_2::Clear(int bAll) {
    // Freed, not only shrunk: a shrunk array keeps its old elements in their
    // slots, and the next import would find stale planning results there.
    m_gcCmd.FreeData();
    m_gcSpeedGroup.FreeData();
    if (bAll == 1) {
        m_gcConv.FreeData();
        m_gcTrig.FreeData();
    }
}

void CCurveEdit_2::ShowCurveMessage(const WCHAR* text) {
    const CMyStringW s(text);
    if (g_bCurveQuiet.load(std::memory_order_relaxed) == 1)
        s.Trace2Output();
    else
        s.Message_Box(MB_OK);
}
