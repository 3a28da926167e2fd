// Curves for the outline stage's tests: speed parameters, appends and the
// planning steps up to level 2.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"

namespace curve_test {

// Speed parameters for the axes (velocity 100, combined velocity on) and
// outline slot 0.
inline void SetAxes(CCurve_Edit& e, const std::vector<int>& ids) {
    const int n = static_cast<int>(ids.size());
    std::vector<double> v(n, 100.0), a(n, 1000.0), j(n, 10000.0);
    std::vector<int> comb(n, 1);
    ASSERT_EQ(e.Set_Curve_Param(0, 0.0, n, ids.data(), v.data(), a.data(), j.data(), comb.data()), 1);
}

inline void Line(CCurve_Edit& e, const std::vector<int>& ids, const std::vector<double>& pos, double v, double ev) {
    int index = -1;
    ASSERT_EQ(e.Append_Line_Pos(Ints(ids), Doubles(pos), v, ev, 0, index), 1);
}

inline void FreePoint(CCurve_Edit& e, const std::vector<int>& ids, const std::vector<double>& pos, double v,
                      double ev) {
    int index = -1;
    ASSERT_EQ(e.Append_FreeCurve_Pos(Ints(ids), Doubles(pos), v, ev, 0, index), 1);
}

// The first planning steps as the pipeline runs them.
inline int PlanOutline(CCurve_Edit& e) {
    e.PreTreat();
    return e.Cal_Curve_Outline();
}

inline double Distance(const CMyArray<double>& a, const CMyArray<double>& b) {
    EXPECT_EQ(a.GetSize(), b.GetSize());
    double s = 0;
    for (int k = 0; k < a.GetSize() && k < b.GetSize(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

}  // namespace curve_test
