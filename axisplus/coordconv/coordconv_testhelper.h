// Shared pieces of the conversion chain tests: builders, fixture chains and
// report capture.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/math/mathtool_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"

namespace coordconv_test {

using Chain = C_CoordConv_Extend;
using Entry = C_CoordConv_Extend::tConv;
using V3 = CMyVector<3>;
using P3 = CMyPoint<3>;

inline constexpr double kPi = 3.141592653589793;

using mathtool_test::A;
using mathtool_test::I;
using mathtool_test::V;

// The whole content of a file ("" when it cannot be read).
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The report's message when f raises it ("" when it raises one without a
// message); a test failure when it does not.
template <typename F>
std::string ReportOf(F f) {
    zrtest::ClearReport();
    bool raised = false;
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        raised = true;
    }
    EXPECT_TRUE(raised) << "no assertion report";
    if (!raised) return "<none>";
    const std::string report = Utf16ToUtf8(zrtest::LastReport());
    return report.substr(0, report.find('\n'));
}

inline Entry PointEntry(P3 p) {
    Entry e;
    e.nType = Chain::kTargetPoint;
    e.cPoint = p;
    return e;
}
inline Entry VectorEntry(V3 v) {
    Entry e;
    e.nType = Chain::kTargetVector;
    e.cVector = v;
    return e;
}
// The chain with its targets replaced by one point with its own frame: the
// origin with the vector v, bound to axis bindAxis.
inline Chain WithFramedTarget(Chain c, int bindAxis, V3 v) {
    c.m_gcOrgTarget.SetArraySize(0);
    Entry e;
    e.nType = Chain::kTargetPointWithCoord;
    e.nBindAxis = bindAxis;
    e.cPoint = P3(0, 0, 0);
    e.cVector = v;
    c.AddOrgTarget(e);
    return c;
}

// The chains A, B and C of the self-test: every point at the origin, the
// targets bound to the last axis, unit scales.
inline Chain ChainA() {
    Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddTranslationAxis(V3(0, 0, 1));
    c.AddOrgTargetPoint(-1, P3(0, 0, 0));
    c.m_gfScaleK = A({1, 1, 1});
    return c;
}
inline Chain ChainB() {
    Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddTranslationAxis(V3(0, 0, 1));
    c.AddRotateAxis(V3(0, 0, 1), P3(0, 0, 0));
    c.AddRotateAxis(V3(1, 0, 0), P3(0, 0, 0));
    c.AddOrgTargetPoint(-1, P3(0, 0, 0));
    c.AddOrgTargetVector(-1, V3(0, 1, 0));
    c.m_gfScaleK = A({1, 1, 1, 1, 1});
    return c;
}
inline Chain ChainC() {
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(0, 0, 0));
    c.AddRotateAxis(V3(1, 0, 0), P3(0, 0, 0));
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddTranslationAxis(V3(0, 0, 1));
    c.AddOrgTargetPoint(-1, P3(0, 0, 0));
    c.AddOrgTargetVector(-1, V3(0, 1, 0));
    c.m_gfScaleK = A({1, 1, 1, 1, 1});
    return c;
}

}  // namespace coordconv_test
