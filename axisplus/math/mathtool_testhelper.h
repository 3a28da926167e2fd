// Shared pieces of the controller math tool tests: list builders, a
// recording outline-services double, and the controller fixture.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axislink/client/interface/flat/axislink_flat.h"
#include "mathpack/maxaxiscount.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "axisplus/math/outlineservices.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"

namespace mathtool_test {

using PointList = C_MathTool_OnController::PointList;
using MT = C_MathTool_OnController;

inline CMyArray<double> A(std::vector<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}
inline CMyArray<int> I(std::vector<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}
inline std::vector<double> V(const CMyArray<double>& a) {
    return a.GetSize() ? std::vector<double>(a.GetData(), a.GetData() + a.GetSize()) : std::vector<double>();
}
inline std::vector<int> V(const CMyArray<int>& a) {
    return a.GetSize() ? std::vector<int>(a.GetData(), a.GetData() + a.GetSize()) : std::vector<int>();
}
inline PointList P(std::vector<std::vector<double>> rows) {
    PointList out;
    for (auto& r : rows) out.Add(A(r));
    return out;
}
inline std::vector<std::vector<double>> V(const PointList& p) {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < p.GetSize(); ++i) out.push_back(V(p[i]));
    return out;
}

template <typename F>
std::u16string ReportOf(F f) {
    zrtest::ClearReport();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return zrtest::LastReport();
}

// Forwards every call to an inner implementation; doubles override a call.
class CForwardingOutlineServices : public COutlineServices {
public:
    explicit CForwardingOutlineServices(COutlineServices& inner) : m_rInner(inner) {}
#define ZR_OUTLINE_SERVICE(ret, name, params, args) \
    ret name params override { return m_rInner.name args; }
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE

protected:
    COutlineServices& m_rInner;
};

// Forwards every call to an inner implementation and logs it: the name, the
// values passed in (a pointer argument as "ptr" or "null").
class CRecordingOutlineServices final : public COutlineServices {
public:
    explicit CRecordingOutlineServices(COutlineServices& inner) : m_rInner(inner) {}
    std::vector<std::string> log;

#define ZR_OUTLINE_SERVICE(ret, name, params, args)                   \
    ret name params override {                                         \
        std::ostringstream line;                                       \
        line << #name;                                                 \
        DescribeAll(line, ZR_OUTLINE_UNPAREN args);                    \
        log.push_back(line.str());                                     \
        return m_rInner.name args;                                     \
    }
#define ZR_OUTLINE_UNPAREN(...) __VA_ARGS__
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE
#undef ZR_OUTLINE_UNPAREN

private:
    template <typename... T>
    static void DescribeAll(std::ostringstream& out, const T&... v) {
        ((out << ' ', Describe(out, v)), ...);
    }
    template <typename T>
    static void Describe(std::ostringstream& out, const T& v) {
        if constexpr (std::is_pointer_v<T>) {
            out << (v ? "ptr" : "null");
        } else {
            out << v;
        }
    }
    COutlineServices& m_rInner;
};

// A controller object with the axis count a connection would set; message
// boxes captured. The flat functions' global controller is made on demand.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMaxAxisCount(32);
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        if (HasFailure()) ADD_FAILURE() << "last report: " << Utf16ToUtf8(zrtest::LastReport());
        ZR_Controler::ReleaseDevice();
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        SetMaxAxisCount(-1);
    }
    void UseGlobalController() { ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr); }
    std::vector<double> SlotPoints(DEZUvavevUzavurodu& c, int slot, int* pDem = nullptr) {
        double* p = nullptr;
        int nDem = 0, nPoint = 0;
        c.GetPositionPoints(slot, p, nDem, nPoint);
        if (pDem) *pDem = nDem;
        return p ? std::vector<double>(p, p + nDem * nPoint) : std::vector<double>();
    }
    std::vector<double> FlatSlotPoints(int slot) {
        double* p = nullptr;
        int nDem = 0, nPoint = 0;
        ZR_Controler::GetPositionPoints(slot, p, nDem, nPoint);
        return p ? std::vector<double>(p, p + nDem * nPoint) : std::vector<double>();
    }
    DEZUvavevUzavurodu controller;
};

}  // namespace mathtool_test
