// Curves planned through the whole pipeline, and readers of planned group
// outlines, for the speed, trigger-time and pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_outline_testhelper.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/engine/tickcache.h"
#include "axisplus/testing/inprocessmachine.h"
#include "testsupport/boxcapture.h"

namespace curve_test {

// Connected to the in-process machine (the transition section's query needs
// the process axis count), boxes captured, a tick of 1 ms.
class CurvePlanFixture : public zrplus::InProcessMachine {
protected:
    void SetUp() override {
        zrplus::InProcessMachine::SetUp();
        SetKeptSecondsPerTick(0.001);
        CurveEdit_Option.m_bRecordTrack.store(0);  // no records from these tests
    }
    void TearDown() override {
        CurveEdit_Option.m_bRecordTrack.store(1);
        SetKeptSecondsPerTick(0.0);
        zrplus::InProcessMachine::TearDown();
    }
    zrtest::BoxCapture boxes;
};

inline void Wait(CCurve_Edit& e, double seconds) {
    int index = -1;
    ASSERT_EQ(e.Append_Wait_Time(seconds, 0, index), 1);
}

// Start point (0, 0), then lines to each point at speed v, ending at rest.
inline void Lines(CCurve_Edit& e, const std::vector<std::vector<double>>& pts, double v = 5) {
    SetAxes(e, {0, 1});
    Line(e, {0, 1}, {0, 0}, v, v);
    for (size_t i = 0; i < pts.size(); ++i) Line(e, {0, 1}, pts[i], v, i + 1 == pts.size() ? 0 : v);
}

// A planned group outline loaded into slot 0 of a borrowed controller.
struct PlannedOutline {
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    explicit PlannedOutline(const CBuffer& b) {
        ctl.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(b.GetBuffer()), 0);
    }
    double L() { return ctl.GetOutLineAllLineTime(0); }
    double RunTime(double lineTime) {
        ctl.SetDataList(1, &lineTime, 1, 1);
        ctl.GetRunTimeFromLineTime(0, 1, 2);
        double* d = nullptr;
        int nDem = 0, n = 0;
        ctl.GetDataList(2, d, nDem, n);
        EXPECT_EQ(n, 1);
        return d[0];
    }
    double T() { return RunTime(L()); }
    double LineTime(double runTime) { return ctl.GetLineTimeFromRunTime(0, runTime); }
    std::vector<double> Pos(double lineTime) {
        std::vector<double> p(ctl.GetOutLineDemCount(0));
        int nDem = static_cast<int>(p.size());
        ctl.GetPositionFromLineTime(0, lineTime, p.data(), nDem);
        return p;
    }
};

}  // namespace curve_test
