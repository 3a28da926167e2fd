// Test fixture of the outline operations of the math pack: a math pack whose
// entry-point table a test may replace, small fitted and planned outlines,
// and the texts of the slot-range reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/maxaxiscount.h"
#include "mathpack/report_testhelper.h"
#include "mathpack/routines.h"

// A math pack whose table of planning entry points can be replaced by a double.
class CTestableMathPack : public CVovoziVuzodovMathPack {
public:
    // Binds the math pack's operations and those of its convertor base.
    void Bind(const MathPackRoutines* r) {
        m_pRoutines = r;
        m_pConvertorRoutines = r;
    }
};

struct MathPackOpsTest : testing::Test {
    std::unique_ptr<CTestableMathPack> mp = std::make_unique<CTestableMathPack>();

    void SetUp() override { SetMaxAxisCount(6); }
    void TearDown() override { SetMaxAxisCount(-1); }

    OutLineParameterStruct& Slot(int i) { return *mp->GetOutLineSlotDataPointer(i); }
    emxArray_real_T& Data(int i) { return *mp->GetVectorsDataSlot(i); }
    // A copy of the real table for a test to replace entries in (UseRoutines binds it).
    MathPackRoutines routines = RealMathPackRoutines();
    void UseRoutines() { mp->Bind(&routines); }

    // Points given point after point, nDem values each.
    void SetPoints(int slot, std::vector<double> pts, int nDem) {
        mp->SetPositionPoints(slot, pts.data(), nDem, static_cast<int>(pts.size()) / nDem);
    }
    // An outline of straight sections of line time 1 each through the points
    // (point after point, nDem values each), with the points and the flags
    // of a planned slot (points 1, outline 1, plan 1, mode 1).
    void SetStraightOutLine(int slot, std::vector<double> pts, int nDem) {
        SetPoints(slot, pts, nDem);
        const int n = static_cast<int>(pts.size()) / nDem, S = n - 1, R = 1 + 6 * nDem;
        std::vector<double> par(static_cast<size_t>(R) * S, 0.0);
        for (int s = 0; s < S; ++s) {
            double* c = &par[static_cast<size_t>(R) * s];
            c[0] = s + 1;
            for (int k = 0; k < nDem; ++k) {
                const double p0 = pts[static_cast<size_t>(s) * nDem + k], p1 = pts[static_cast<size_t>(s + 1) * nDem + k];
                c[1 + 6 * k + 4] = p1 - p0;
                c[1 + 6 * k + 5] = p0;
            }
        }
        StoreSlotArray(Slot(slot).m_OutLinePar, par.data(), R, S);
        Slot(slot).m_bOutLineParameterAvalidate = 1;
        MarkPlanned(slot);
    }
    // Points, outline and plan flags of a slot.
    std::vector<int> Flags(int slot) {
        OutLineParameterStruct& o = Slot(slot);
        return {o.m_bHavePosList, o.m_bOutLineParameterAvalidate, o.m_bMovementPlanningAvalidate};
    }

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

inline std::vector<double> ArrayValues(const emxArray_real_T& a) {
    if (a.data == nullptr || a.size == nullptr) return {};
    return std::vector<double>(a.data, a.data + static_cast<size_t>(a.size[0]) * a.size[1]);
}
