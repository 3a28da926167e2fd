// Test helpers for the math pack's operations: a math pack with slot
// access, slot fixtures (points, straight outlines, planned flags) and the
// range-text builder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "axislink/mathpack/mathpack.h"
#include "axislink/mathpack/report_testhelper.h"
#include "axislink/mathpack/routines.h"

inline std::string RangeText(const char* op, const char* name, const char* shown = nullptr) {
    return std::string("执行 ") + op + " 发生错误, " + name + " 的范围为 0  <= " + (shown ? shown : name) + " < 32";
}

inline std::vector<double> ArrayValues(const emxArray_real_T& a) {
    if (a.data == nullptr || a.size == nullptr) return {};
    return std::vector<double>(a.data, a.data + static_cast<size_t>(a.size[0]) * a.size[1]);
}

// A math pack whose planning entry points a test may rebind.
class RebindableMathPack : public CVovoziVuzodovMathPack {
public:
    void BindRoutines(const MathPackRoutines* r) {
        m_pRoutines = r;
        m_pConvertorRoutines = r;
    }
};

struct MathPackOpsTest : testing::Test {
    std::unique_ptr<RebindableMathPack> mp = std::make_unique<RebindableMathPack>();
    // A copy of the real table for a test to replace entries in.
    MathPackRoutines routines = RealMathPackRoutines();
    void UseRoutines() { mp->BindRoutines(&routines); }
    OutLineParameterStruct& Slot(int i) { return *mp->GetOutLineSlotDataPointer(i); }
    emxArray_real_T& Data(int i) { return *mp->GetVectorsDataSlot(i); }

    // Points given point after point, nDem values each.
    void SetPoints(int slot, std::vector<double> pts, int nDem) {
        mp->SetPositionPoints(slot, pts.data(), nDem, static_cast<int>(pts.size()) / nDem);
    }
    // An outline of straight sections of line time 1 each through the points
    // (point after point, nDem values each), with the points and planned
    // flags (points 1, outline 1, plan 1, mode 1) and a one-segment time law.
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
        OutLineParameterStruct& o = Slot(slot);
        StoreSlotArray(o.m_OutLinePar, par.data(), R, S);
        MarkPlanned(slot);
    }
    void MarkPlanned(int slot) {
        OutLineParameterStruct& o = Slot(slot);
        std::vector<double> law(7, 0.0);
        law[0] = 2.0;
        StoreSlotArray(o.m_MainLinePar, law.data(), 7, 1);
        o.m_bOutLineParameterAvalidate = 1;
        o.m_bMovementPlanningAvalidate = 1;
        o.m_nPlanningMode = 1;
    }
    std::vector<int> Flags(int slot) {
        OutLineParameterStruct& o = Slot(slot);
        return {o.m_bHavePosList, o.m_bOutLineParameterAvalidate, o.m_bMovementPlanningAvalidate};
    }
};
