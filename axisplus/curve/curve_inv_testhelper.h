// A plain inverse-kinematics configuration for the curve editor's tests.
#pragma once

#include "axisplus/curve/curve_edit.h"

namespace curve_test {

// The configuration over chain with unit ratios, zero offsets, physical
// ids 0 .. n-1 and the identity order.
inline CCurve_Edit::C_Conv PlainConv(const C_CoordConv_Extend& chain) {
    CCurve_Edit::C_Conv c;
    c.nConfig = 1;
    for (int i = 0; i < chain.GetAxisCount(); ++i) {
        c.giPhysical_Axis.Add(i);
        c.gfPhy_Ratio.Add(1.0);
        c.gfPhy_Offset.Add(0.0);
    }
    c.cConv_Org = chain;
    c.cConv = chain;
    c.InitOrder();
    return c;
}

}  // namespace curve_test
