// The fixture chains of the self-tests (also used by the benchmarks): every
// point at the origin, directions along the axes, targets on the last axis,
// unit scales.
//   A: translations x, y, z; a point.
//   B: translations x, y, z, rotations about z and x; a point, vector (0, 1, 0).
//   C: rotations about z and x, translations x, y, z; a point, vector (0, 1, 0).
#pragma once

#include "axisplus/coordconv/coordconv_extend.h"

namespace coordconv_fixture {

inline void UnitScales(C_CoordConv_Extend& c) {
    c.m_gfScaleK.SetArraySize(0);
    for (int i = 0; i < c.GetAxisCount(); ++i) c.m_gfScaleK.Add(1.0);
}

inline C_CoordConv_Extend ChainA() {
    C_CoordConv_Extend c;
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    c.AddOrgTargetPoint(-1, CMyPoint<3>(0, 0, 0));
    UnitScales(c);
    return c;
}

inline C_CoordConv_Extend ChainB() {
    C_CoordConv_Extend c;
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    c.AddRotateAxis(CMyVector<3>(0, 0, 1), CMyPoint<3>(0, 0, 0));
    c.AddRotateAxis(CMyVector<3>(1, 0, 0), CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetPoint(-1, CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetVector(-1, CMyVector<3>(0, 1, 0));
    UnitScales(c);
    return c;
}

inline C_CoordConv_Extend ChainC() {
    C_CoordConv_Extend c;
    c.AddRotateAxis(CMyVector<3>(0, 0, 1), CMyPoint<3>(0, 0, 0));
    c.AddRotateAxis(CMyVector<3>(1, 0, 0), CMyPoint<3>(0, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    c.AddOrgTargetPoint(-1, CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetVector(-1, CMyVector<3>(0, 1, 0));
    UnitScales(c);
    return c;
}

}  // namespace coordconv_fixture
