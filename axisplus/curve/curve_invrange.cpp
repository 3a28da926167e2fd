// The calibrated range and the position limits of the curve editor's
// inverse-kinematics configuration.
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

// Returns 0 and leaves both outputs alone when the base chain has no calibrated minimum.
int CCurve_Edit::Get_Inv_Axis_CalibRange(__int64, double, CMyArray<double>& gfMin, CMyArray<double>& gfMax) {
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    const C_Conv& rec = m_gcInv_Conv[0];
    if (rec.cConv_Org.m_gfAxis_CalibMin.GetSize() == 0) return 0;
    // The offset is left out of the conversion: with ratio 2 and offset 5, a calibrated -1 becomes
    // -2.
    gfMin = rec.UnitAxisPos2User(rec.cConv_Org.m_gfAxis_CalibMin, 0);
    gfMax = rec.UnitAxisPos2User(rec.cConv_Org.m_gfAxis_CalibMax, 0);
    return 1;
}

int CCurve_Edit::Curve_Set_Inv_Limit(CMyArray<int> giAxis, CMyArray<double> gfMin, CMyArray<double> gfMax) {
    const int n = giAxis.GetSize();
    MY_ASSERT(gfMin.GetSize() == n);
    MY_ASSERT(gfMax.GetSize() == n);
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    C_Conv& rec = m_gcInv_Conv[0];
    rec.gfPhy_LimitMin.SetArraySize(n);
    rec.gfPhy_LimitMax.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        // Limits are stored in the slot of their axis id, not in argument order. With physical
        // axes 5, 3, 7, the limit given for id 3 goes to slot 1.
        const int d = rec.giPhysical_Axis.Find(giAxis[i]);
        MY_ASSERT(d >= 0 && d < n);
        rec.gfPhy_LimitMin[d] = gfMin[i];
        rec.gfPhy_LimitMax[d] = gfMax[i];
    }
    return 1;
}
