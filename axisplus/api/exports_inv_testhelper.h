// Helpers of the inverse-kinematics export tests: chains registered in the
// chain store for one test, the report a call raised (on the calling thread
// or in a forked body) and the configuration record compared whole.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/assertreport.h"

namespace inv_test {

namespace X = ZR_Controler_Extend;

template <class T>
std::vector<T> Std(const CMyArray<T>& a) {
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

// Registers a chain under id for one test and forgets it after.
struct StoredChain {
    __int64 id;
    StoredChain(__int64 i, const C_CoordConv_Extend& c) : id(i) { EXPECT_EQ(CoordConvChainStore_Register(id, c), 1); }
    ~StoredChain() { CoordConvChainStore_Remove(id); }
};

// The curve editor of index i with its configuration removed.
inline CSmartPointer<CCurveTable_Object, 0> Fresh(int i) {
    auto c = Get_Curve_Object(i);
    c->m_gcInv_Conv.SetArraySize(0);
    c->m_gcConv_XYC.SetArraySize(0);
    return c;
}

inline std::u16string FirstLine(const std::u16string& text) { return text.substr(0, text.find(u'\n')); }

// The text of the report f raises on the calling thread.
inline std::u16string ReportOf(const std::function<void()>& f) {
    zrtest::ClearReport();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return zrtest::LastReport();
}

// A forked export stays on its worker with the report and gives its failure
// value: the first line of the report its body raised (empty: none).
template <class R>
std::u16string ForkedReportOf(const std::function<R()>& f, R failure) {
    zrtest::ClearReport();
    EXPECT_EQ(f(), failure);
    return FirstLine(zrtest::LastReport());
}

// The parts of a configuration record a refused call must leave alone.
inline void ExpectSameConfig(const CCurve_Edit& e, const CMyArray<CCurve_Edit::C_Conv>& before) {
    ASSERT_EQ(e.m_gcInv_Conv.GetSize(), before.GetSize());
    if (before.GetSize() == 0) return;
    const CCurve_Edit::C_Conv &a = e.m_gcInv_Conv[0], &b = before[0];
    EXPECT_EQ(a.nConfig, b.nConfig);
    EXPECT_EQ(Std(a.giVirtual_Axis), Std(b.giVirtual_Axis));
    EXPECT_EQ(Std(a.giPhysical_Axis), Std(b.giPhysical_Axis));
    EXPECT_EQ(Std(a.giPhy_Order), Std(b.giPhy_Order));
    EXPECT_EQ(Std(a.gfPhy_Ratio), Std(b.gfPhy_Ratio));
    EXPECT_EQ(Std(a.gfPhy_Offset), Std(b.gfPhy_Offset));
    EXPECT_EQ(Std(a.gfPhy_LimitMin), Std(b.gfPhy_LimitMin));
    EXPECT_EQ(Std(a.gfPhy_LimitMax), Std(b.gfPhy_LimitMax));
    EXPECT_EQ(Std(a.gfMechine_Offset), Std(b.gfMechine_Offset));
    EXPECT_TRUE(a.cConv == b.cConv);
    EXPECT_TRUE(a.cConv_Org == b.cConv_Org);
    EXPECT_EQ(Std(a.cConv_Org.m_gfAxis_CalibMin), Std(b.cConv_Org.m_gfAxis_CalibMin));
    EXPECT_EQ(Std(a.cConv.m_gfInit_Pos), Std(b.cConv.m_gfInit_Pos));
}

}  // namespace inv_test
