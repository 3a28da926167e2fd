// Test fixture of the outline operations of the math pack: a math pack whose
// entry-point table a test may replace, small fitted and planned outlines,
// and the texts of the slot-range reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "axislink/mathpack/mathpack.h"
#include "axislink/mathpack/maxaxiscount.h"
#include "axislink/mathpack/report_testhelper.h"
#include "axislink/mathpack/routines.h"

// A math pack whose table of planning entry points can be replaced by a double.
class CTestableMathPack : public CVovoziVuzodovMathPack {
public:
    void Bind(const MathPackRoutines* r) { m_pRoutines = r; }
};

struct MathPackOpsTest : testing::Test {
    std::unique_ptr<CTestableMathPack> mp = std::make_unique<CTestableMathPack>();

    void SetUp() override { SetMaxAxisCount(6); }
    void TearDown() override { SetMaxAxisCount(-1); }

    OutLineParameterStruct& Slot(int i) { return *mp->GetOutLineSlotDataPointer(i); }

    // A smooth 3-D point set of n points (n <= 8).
    static std::vector<double> Curve3(int n = 6) {
        const double all[] = {0, 0, 0, 1, 0.5, 0.2, 2, 1.5, 0.3, 3, 2, 0.5, 4, 2.2, 0.8, 5, 2.3, 1.0, 6, 2.1, 1.4, 7, 1.6, 1.9};
        return std::vector<double>(all, all + 3 * n);
    }
    // Stores the points and fits the outline with every dimension selected.
    void Fit(int slot, std::vector<double> pts, int D) {
        mp->SetPositionPoints(slot, pts.data(), D, static_cast<int>(pts.size()) / D);
        std::vector<int> flags(static_cast<size_t>(D), 1);
        mp->GetOutLineParameterFromPoints(slot, flags.data(), 0);
    }
    void FitCurve(int slot, int n = 6) { Fit(slot, Curve3(n), 3); }
    // Rest-to-rest S-curve plan with equal limits on every axis.
    void Plan(int slot) {
        const int D = mp->GetOutLineDemCount(slot);
        std::vector<double> v(static_cast<size_t>(D), 50.0), a(static_cast<size_t>(D), 500.0),
            j(static_cast<size_t>(D), 5000.0);
        mp->PlanningOutLineSCurveSpeed(slot, v.data(), a.data(), j.data(), 50, 500, 5000, 500, 5000, 0, 0, 0, 0);
    }
    double TotalLineTime(int slot) {
        const emxArray_real_T& o = Slot(slot).m_OutLinePar;
        return o.data[static_cast<size_t>(o.size[0]) * (o.size[1] - 1)];
    }
    std::vector<double> Table(int dataSlot) {
        double* p = nullptr;
        int r = 0, c = 0;
        mp->GetDataList(dataSlot, p, r, c);
        return std::vector<double>(p, p + static_cast<size_t>(r) * c);
    }
    std::pair<int, int> Shape(int dataSlot) {
        double* p = nullptr;
        int r = 0, c = 0;
        mp->GetDataList(dataSlot, p, r, c);
        return {r, c};
    }
    void SetTable(int dataSlot, std::vector<double> v, int rows, int cols) {
        mp->SetDataList(dataSlot, v.data(), rows, cols);
    }
    // Marks a slot as planned with a foreign time law (for the unplanning checks).
    void MarkPlanned(int slot) {
        OutLineParameterStruct& s = Slot(slot);
        s.m_bMovementPlanningAvalidate = 1;
        s.m_nPlanningMode = 1;
    }
};

inline std::string SlotRangeText(const char* op, const char* name, const char* shown = nullptr) {
    return std::string("执行 ") + op + " 发生错误, " + name + " 的范围为 0  <= " + (shown ? shown : name) + " < 32";
}
