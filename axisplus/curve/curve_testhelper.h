// Small builders and checks for the curve editor's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/assertreport.h"

namespace curve_test {

inline CMyArray<int> Ints(const std::vector<int>& v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}
inline CMyArray<double> Doubles(const std::vector<double>& v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}
template <class T>
std::vector<T> Std(const CMyArray<T>& a) {
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

inline CCurve_Edit::C_Param Param(const std::vector<int>& ids, const std::vector<double>& vel,
                                  const std::vector<double>& acc, const std::vector<double>& jerk) {
    CCurve_Edit::C_Param p;
    p.giAxis = Ints(ids);
    p.gfAxis_Vel = Doubles(vel);
    p.gfAxis_Acc = Doubles(acc);
    p.gfAxis_Jerk = Doubles(jerk);
    for (size_t i = 0; i < ids.size(); ++i) p.gbCombVel.Add(1);
    return p;
}

// Chain B (three translations, two rotations, a point and a vector) with
// ratios, offsets, an order and a mechanical offset of nine values.
inline CCurve_Edit::C_Conv ConvB(bool bOffset = true) {
    CCurve_Edit::C_Conv c;
    c.nConfig = 1;
    c.giVirtual_Axis = Ints({100, 101, 102, 103, 104});
    c.giPhysical_Axis = Ints({0, 1, 2, 3, 4});
    c.gfPhy_Ratio = Doubles({1, 2, 1, 1, 1});
    c.gfPhy_Offset = Doubles({0, 5, 0, 0, 0});
    c.cConv_Org = coordconv_fixture::ChainB();
    c.cConv = c.cConv_Org;
    if (bOffset) c.gfMechine_Offset = Doubles({1, 0, 0, 0, 2, 0, 0, 0, 3});
    c.InitOrder();
    c.Add_Conv_Offset();
    return c;
}

// The message of the report f must raise (its first line; empty when the
// report has no message).
template <typename F>
std::u16string ReportOf(F f) {
    zrtest::ClearReport();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    const std::u16string text = zrtest::LastReport();
    return text.substr(0, text.find(u'\n'));
}

// Sets CurveEdit_TestMode to 1 for the scope.
struct TestModeScope {
    TestModeScope() { CurveEdit_TestMode.store(1); }
    ~TestModeScope() { CurveEdit_TestMode.store(0); }
};

}  // namespace curve_test
