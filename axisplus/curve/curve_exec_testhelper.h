// Compilation of planned curves into the scripted controller: the curve
// planned on the in-process machine, every instruction of the two threads
// and the extension services recorded, listings compared with golden files
// under testdata/curve/.
#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/curve/curve_plan_testhelper.h"
#include "axisplus/curve/curveedit2_program_testhelper.h"

namespace curve_test {

// The scripted controller with hooks around the outline load and the
// outline instruction (called before the instruction is recorded).
class ExecController : public curveedit2_test::CurveController {
public:
    std::function<void()> onLoadOutline;
    std::function<void()> onAfterEnd;
    std::atomic<bool> afterEndAppended{false};
    // Each WaitForAllInsFinish: the thread's last delivered line at the call
    // ("" while the thread is still in shadow mode).
    std::vector<std::string> waits;
    int WaitForAllInsFinish(int t) override {
        const std::vector<std::string> l = Lines(t);
        waits.push_back(InShadowMode(t) || l.empty() ? std::string() : l.back());
        return 1;
    }
    std::atomic<int> writeResult{1};  // the answer of the register writes
    // The register write refused with 0 (1-based count from the last reset;
    // 0 never).
    std::atomic<int> refuseWriteAt{0};
    std::atomic<int> writes{0};
    int WriteControlerRegVal(int t, int first, int last, double* v) override {
        if (writeResult.load() != 1) return writeResult.load();
        if (++writes == refuseWriteAt.load()) return 0;
        return curveedit2_test::CurveController::WriteControlerRegVal(t, first, last, v);
    }
    void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) override {
        curveedit2_test::CurveController::LoadOutLineSlotDataFromBuffer(pbuf, iOutLineSlot);
        if (onLoadOutline) onLoadOutline();
    }
    void TILL_INTERPOLATION_S_AFTER_END(int t, int slot, int* axes, int id, int seamless) override {
        if (onAfterEnd) onAfterEnd();
        curveedit2_test::CurveController::TILL_INTERPOLATION_S_AFTER_END(t, slot, axes, id, seamless);
        afterEndAppended = true;
    }
};

// The recording services refusing the back-jump window at call nRefuseAt
// (1-based; 0 never).
class ScriptedServices : public curveedit2_test::RecordingServices {
public:
    using curveedit2_test::RecordingServices::RecordingServices;
    int nRefuseAt = 0;
    int nCalls = 0;
    int SetBackJmpInsSize_Ex(int iThread, int nSize) override {
        const int r = curveedit2_test::RecordingServices::SetBackJmpInsSize_Ex(iThread, nSize);
        return ++nCalls == nRefuseAt ? 0 : r;
    }
};

class CurveExecFixture : public CurvePlanFixture {
protected:
    static constexpr int kCurve = 2;
    static constexpr int kTrig = 3;
    static constexpr int kFirstGeneration = 300;

    void SetUp() override {
        CurvePlanFixture::SetUp();
        m_scope.emplace(ctl);
        m_services.emplace(services);
        g_nCurveProgramGeneration.store(kFirstGeneration);
    }
    void TearDown() override {
        m_services.reset();
        m_scope.reset();
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
        CurvePlanFixture::TearDown();
    }
    static void OnThreads(CCurve_Edit& e) {
        e.m_nTrajectory_Thread = kCurve;
        e.m_nTrig_Thread = kTrig;
    }
    // Both threads' recorded lines, labels renumbered, then forgotten.
    std::string Listing() {
        std::ostringstream os;
        for (int t : {kCurve, kTrig}) {
            os << "== thread " << (t == kCurve ? "trajectory" : "trigger") << " " << t << "\n";
            for (const std::string& l : curveedit2_test::NormaliseLabels(ctl.TakeLines(t))) os << l << "\n";
        }
        return os.str();
    }
    size_t Recorded() const { return ctl.Lines(kCurve).size() + ctl.Lines(kTrig).size(); }
    // Compares with testdata/curve/<name>.txt; ZR_UPDATE_GOLDEN=1 rewrites it.
    static void ExpectGolden(const std::string& name, const std::string& text) {
        curveedit2_test::ExpectGoldenFile("curve", name, text);
    }

    ExecController ctl;
    ScriptedServices services{ctl};

private:
    std::optional<CAxisLinkPortScope> m_scope;
    std::optional<CCurve2ProgramServicesScope> m_services;
};

}  // namespace curve_test
