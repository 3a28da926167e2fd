// The axis position wait on PulseHost on the simulated machine: a controller
// thread held until the position registers of the scan thread cross the
// position. The test writes the two registers the looping program refreshes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/engine/engine_testhelper.h"

namespace {

class EngineAxesOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        EngineOnPulseHostTest::SetUp();
        ASSERT_GT(scan, 3);
    }
    // The register keeps its value for a while in which the thread could have run on.
    bool StaysAt(int t, int reg, double v) {
        for (int i = 0; i < 20; ++i) {
            if (Reg(t, reg) != v) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

constexpr int kThread = 3, kAxis = 1, kMarker = 100;

}  // namespace

// Each row: the direction, the registers (previous, current) at the start,
// and the steps the thread must wait through before the last one lets it on.
TEST_F(EngineAxesOnPulseHost, TheWaitEndsOnlyWhenTheAxisCrossesThePosition) {
    const auto cfg = engine->ConfigForTest();
    const int prev = cfg.gcAxis[kAxis].nReg_PrevPos, pos = cfg.gcAxis[kAxis].nReg_Pos;
    struct Step {
        double prev, pos;
    };
    struct Row {
        const char* what;
        int dir;
        std::vector<Step> held;
        Step release;
    };
    const std::vector<Row> rows = {
        {"rising", 1, {{60, 60}, {40, 45}, {45, 49.9}}, {49.9, 50}},
        {"falling", -1, {{40, 40}, {60, 55}, {55, 50.1}}, {50.1, 50}},
        {"either way, from below", 0, {{40, 40}, {40, 45}}, {45, 55}},
        {"either way, from above", 0, {{60, 60}, {60, 58}}, {58, 42}},
        {"either way, onto the position", 0, {{60, 60}}, {60, 50}},
    };
    for (const Row& r : rows) {
        SetRegs(kThread, kMarker, {0});
        SetRegs(scan, prev, {r.held[0].prev});
        SetRegs(scan, pos, {r.held[0].pos});
        engine->TILL_AXIS_POS(kThread, kAxis, 50.0, r.dir);
        AxisLinkPort().SET_REG_VAL(kThread, kMarker, 1.0);
        // The two registers are written one after the other, and the waiting
        // thread may look between the writes: the current position goes
        // first, so no step passes through a pair that crosses the position
        // in the direction waited for (each step's pair keeps its own side).
        for (const Step& s : r.held) {
            SetRegs(scan, pos, {s.pos});
            SetRegs(scan, prev, {s.prev});
            EXPECT_TRUE(StaysAt(kThread, kMarker, 0)) << r.what << " at " << s.prev << "," << s.pos;
        }
        SetRegs(scan, pos, {r.release.pos});
        SetRegs(scan, prev, {r.release.prev});
        ASSERT_TRUE(WaitIdle(kThread)) << r.what;
        EXPECT_EQ(Reg(kThread, kMarker), 1.0) << r.what;
    }
}

// The controller maps the axis once: the first call keeps its new register,
// a second call finds the axis mapped and gives its new register back.
TEST_F(EngineAxesOnPulseHost, AVirtualAxisIsMappedOnceAndKeepsItsRegister) {
    engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
    constexpr int kVirtual = 6;
    auto taken = [&] {
        std::vector<int> regs;
        const auto flags = engine->ConfigForTest().cProp.gnRegSlots;
        for (int r = 0; r < flags.GetSize(); ++r)
            if (flags[r] == 1) regs.push_back(r);
        return regs;
    };
    const std::vector<int> before = taken();
    ASSERT_EQ(engine->Try_Map_Virtual_Axis_2_Buffer(2, kVirtual, 0.0, 0.0, 0.0), 1);
    const std::vector<int> after = taken();
    ASSERT_EQ(after.size(), before.size() + 1);  // the feeding register stays with the mapping

    ASSERT_EQ(engine->Try_Map_Virtual_Axis_2_Buffer(2, kVirtual, 5.0, 50.0, 500.0), 1);
    EXPECT_EQ(taken(), after);  // mapped already: the new register went back
}
