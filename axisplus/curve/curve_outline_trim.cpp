// Rotate-axis mode: the rotary axis follows the outline directions, so every
// command needs an outline point and a direction, and directions on the two
// sides of a nearly smooth joint are made identical.
#include <cfloat>
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using MT = C_MathTool_OnController;
using PointList = CMyArray<CMyArray<double>>;

// Gives `to` (a one-point command with an empty list) the neighbour's entry,
// when its point is the neighbour's joint point exactly.
void TakeFrom(CCurve_Edit::C_Cmd& to, PointList& toList, const CCurve_Edit::C_Cmd& from, const PointList& fromList,
              bool bFromFirst) {
    MY_ASSERT(to.gcCmd_Pos.GetSize() == 1);
    MY_ASSERT(from.gcCmd_Pos.GetSize() >= 1);
    const CMyArray<double>& joint = bFromFirst ? from.gcCmd_Pos[0] : from.gcCmd_Pos.GetEndData();
    MY_ASSERT(to.gcCmd_Pos[0] == joint);
    toList.Add(bFromFirst ? fromList[0] : fromList.GetEndData());
}

}  // namespace

void CCurve_Edit::Trim_Outline() {
    const int n = m_gcCmd.GetSize();
    for (int i = n - 2; i >= 0; --i) {
        C_Cmd& c = m_gcCmd[i];
        const C_Cmd& next = m_gcCmd[i + 1];
        if (c.gcOutline_Pos.GetSize() == 0 && next.gcOutline_Pos.GetSize() > 0)
            TakeFrom(c, c.gcOutline_Pos, next, next.gcOutline_Pos, true);
        if (c.gcOutline_Dir.GetSize() == 0 && next.gcOutline_Dir.GetSize() > 0)
            TakeFrom(c, c.gcOutline_Dir, next, next.gcOutline_Dir, true);
    }
    for (int i = 1; i < n; ++i) {
        C_Cmd& c = m_gcCmd[i];
        const C_Cmd& prev = m_gcCmd[i - 1];
        if (c.gcOutline_Pos.GetSize() == 0 && prev.gcOutline_Pos.GetSize() > 0)
            TakeFrom(c, c.gcOutline_Pos, prev, prev.gcOutline_Pos, false);
        if (c.gcOutline_Dir.GetSize() == 0 && prev.gcOutline_Dir.GetSize() > 0)
            TakeFrom(c, c.gcOutline_Dir, prev, prev.gcOutline_Dir, false);
    }
}

void CCurve_Edit::Join_Outline_Direction() {
    const int n = m_gcCmd.GetSize();
    if (n == 0) return;
    // Curvatures of an earlier run never stand in for skipped ones.
    for (int i = 0; i < n; ++i) m_gcCmd[i].gfOutline_Curvature.SetArraySize(0);
    CPooledController held;
    DEZUvavevUzavurodu* pCtl = &held.Get();
    CMyArray<double> times;
    MT::Get_Curvature(pCtl, 0, m_gcCmd[0].gcOutline_Pos, m_gcCmd[0].gfOutline_Curvature, times);
    const double wMin = std::sqrt(DBL_EPSILON);
    for (int i = 1; i < n; ++i) {
        C_Cmd& prev = m_gcCmd[i - 1];
        C_Cmd& c = m_gcCmd[i];
        if (prev.gcOutline_Dir.GetSize() == 0 || c.gcOutline_Dir.GetSize() == 0) continue;
        MT::Get_Curvature(pCtl, 0, c.gcOutline_Pos, c.gfOutline_Curvature, times);
        CMyArray<double>& a = prev.gcOutline_Dir.GetEndData();
        CMyArray<double>& b = c.gcOutline_Dir[0];
        const CMyArray<double> d = MT::Get_Vector_Sub(a, b);
        if (!(MT::Get_Vector_Length(d) < 1e-5)) continue;
        const double cA = prev.gfOutline_Curvature.GetEndData();
        const double cB = c.gfOutline_Curvature[0];
        const double w = cA + cB;
        if (!(w > wMin)) continue;
        a = MT::Get_Vector_Add(a, MT::Get_Vector_Mul(d, cA / w));
        b = a;
    }
}
