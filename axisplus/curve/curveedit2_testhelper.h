// Builders and a fixture for the tests of the curve planner 2.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"

namespace curveedit2_test {

using Cmd = CCurveEdit_2::C_Cmd;
using Data = CCurveEdit_2::tCmd_Data;

// Makes the project's array from a braced list, in the order given; an empty list gives an empty
// array.
inline CMyArray<int> I(std::initializer_list<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}
inline CMyArray<double> D(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}
// Fills a matrix row by row. The first row sets the column count, so each further row must have
// the same length: {{0, 0}, {4, 2}} gives 2 rows by 2 columns. No rows means 0 columns.
inline CMyMatx M(std::initializer_list<std::initializer_list<double>> rows) {
    CMyMatx m;
    const int nCol = rows.size() ? static_cast<int>(rows.begin()->size()) : 0;
    m.CreateMatrix(static_cast<int>(rows.size()), nCol);
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (double v : row) m(r, c++) = v;
        ++r;
    }
    return m;
}
// Copies one row, reading its values as a contiguous run from the row pointer m(r).
inline std::vector<double> Row(const CMyMatx& m, int r) {
    return std::vector<double>(m(r), m(r) + m.GetColCount());
}
// Copies into a std::vector so that a test can compare whole lists with one EXPECT_EQ and see the
// values on failure.
inline std::vector<int> Std(const CMyArray<int>& a) { return std::vector<int>(a.GetData(), a.GetData() + a.GetSize()); }
inline std::vector<double> Std(const CMyArray<double>& a) {
    return std::vector<double>(a.GetData(), a.GetData() + a.GetSize());
}

// A speed set with the same limits for every axis.
inline CCurveEdit_2::C_SpeedParam Speeds(std::initializer_list<int> axes, double vel = 100, double acc = 1000,
                                         double jerk = 10000) {
    CCurveEdit_2::C_SpeedParam p;
    // The four lists run in parallel: entry k of each belongs to the axis in giAxis[k], so they
    // must grow together.
    for (int a : axes) {
        p.giAxis.Add(a);
        p.gfAxis_Vel.Add(vel);
        p.gfAxis_Acc.Add(acc);
        p.gfAxis_Jerk.Add(jerk);
    }
    return p;
}

// A command whose imported description and working copy are both set.
inline Cmd MakeCmd(int attr, CMyArray<int> axes, CMyMatx pos, CMyArray<double> speed) {
    Cmd c;
    c.m_cOrg.m_nAttr = attr;
    c.m_cOrg.m_giAxis = axes;
    c.m_cOrg.m_mPos = pos;
    c.m_cOrg.m_gfSpeed = speed;
    // One entry of 1 for each axis, so the size must follow the axis list.
    c.m_cOrg.m_giCombineVel.SetArraySize(axes.GetSize());
    c.m_cOrg.m_giCombineVel.Fill(1);
    // Speeds takes only a braced list, not an array filled at run time, so it supplies the empty
    // set and the loop adds the axes with the same default limits.
    c.m_cOrg.m_cSpeedParam = Speeds({});
    for (int i = 0; i < axes.GetSize(); ++i) {
        c.m_cOrg.m_cSpeedParam.giAxis.Add(axes[i]);
        c.m_cOrg.m_cSpeedParam.gfAxis_Vel.Add(100);
        c.m_cOrg.m_cSpeedParam.gfAxis_Acc.Add(1000);
        c.m_cOrg.m_cSpeedParam.gfAxis_Jerk.Add(10000);
    }
    // Assigned last, so that the working copy has every field set above. Tests may then change
    // m_cCmd or m_cOrg on its own.
    c.m_cCmd = c.m_cOrg;
    return c;
}

// Message boxes and trace texts captured; the quiet flag off.
class CurveFixture : public ::testing::Test {
protected:
    // Capture is switched on before the leftovers are taken and dropped, so that each test sees
    // only its own boxes and traces.
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        SetDebugOutputCapture(true);
        TakeCapturedDebugOutput();
        g_bCurveQuiet.store(0);
    }
    // The last report is added only to a test that has already failed. The quiet flag and both
    // captures are global, so they are put back for the next test.
    void TearDown() override {
        if (HasFailure()) ADD_FAILURE() << "last report: " << Utf16ToUtf8(Report());
        g_bCurveQuiet.store(0);
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        TakeCapturedDebugOutput();
        SetDebugOutputCapture(false);
    }
    static std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> out;
        for (const auto& b : TakeCapturedMessageBoxes()) out.push_back(b.text);
        return out;
    }
    // True when some captured trace text contains text.
    static bool Traced(const std::u16string& text) {
        // This search takes the captured texts, so a test that looks for two texts should fetch
        // them once and search the result itself.
        for (const auto& t : TakeCapturedDebugOutput())
            if (t.find(text) != std::u16string::npos) return true;
        return false;
    }
    static std::u16string Report() { return zrtest::LastReport(); }
};

}  // namespace curveedit2_test
