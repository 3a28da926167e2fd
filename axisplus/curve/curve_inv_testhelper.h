// A plain inverse-kinematics configuration for the curve editor's tests.
#pragma once

#include "axisplus/coordconv/coordconv_fixtures.h"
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

// Translations x, y, z with a tool point and the tool vector (0, 1, 0).
inline C_CoordConv_Extend ChainXYZ() {
    C_CoordConv_Extend c = coordconv_fixture::ChainA();
    c.AddOrgTargetVector(-1, CMyVector<3>(0, 1, 0));
    return c;
}

}  // namespace curve_test
