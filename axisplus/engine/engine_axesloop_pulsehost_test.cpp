// Axis services with the looping program running on PulseHost on the
// simulated machine: a virtual axis whose position its scan-thread register
// carries, a
// slave following its bound master, and the slave's soft limit holding it
// with the side reported from the mirror.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/childprocess.h"

namespace {

// Drives a looping program on the simulated controller and checks, by polling, that axis positions
// and registers settle where they should. The fixture prepares axes 0 and 1, waits until their
// mapping reads back, names the scan thread and then calls Update_Loop_Ins. The tests add a
// virtual axis, a binding or a soft limit, move an axis with SGO and watch the result. After a
// binding or limit change Update_Loop_Ins runs again before the next move.
class AxesWithLoopOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);  // the loop's feedback file goes there
        EngineOnPulseHostTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this test
        // the lines below would go on to use an engine that was never set up.
        if (HasFatalFailure()) return;
        object->USE_LOCAL_REG(0);
        for (int a : {0, 1}) {
            object->SET_AXIS_MAP(0, 1, a, a);
            object->SET_AXIS_SCALE(0, a, 1000);
            object->SET_MAX_VEL(0, a, 100);
            object->SET_MAX_ACC(0, a, 1000);
            object->SET_MAX_JERK(0, a, 100000);
        }
        ASSERT_TRUE(WaitIdle(0));
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] {
                object->USE_LOCAL_REG(0);
                object->CHECK_BE_AXIS_MAP(0, 1, 300);
                return WaitIdle(0) && Reg(0, 300) == 1;
            },
            10000, 10));
        engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
        ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    }
    // The engine can still be null when SetUp stopped early. Queued saves are waited for before
    // the old directory comes back, so that relative paths still resolve inside the temporary one.
    void TearDown() override {
        if (engine) engine->TerminateAllDelayProcess(1);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        EngineOnPulseHostTest::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // The position arrives through register 301 of thread 0. Reading it before the thread is idle
    // could return the value of an earlier call.
    double Position(int axis) {
        object->USE_LOCAL_REG(0);
        object->GET_OUTPUT_POS(0, axis, 301);
        EXPECT_TRUE(WaitIdle(0));
        return Reg(0, 301);
    }
    bool PositionReaches(int axis, double target) {
        return zrtest::WaitUntil([&] { return std::fabs(Position(axis) - target) < 1e-3; }, 20000, 10);
    }
    std::vector<int> TakenRegs() {
        std::vector<int> regs;
        const auto flags = engine->ConfigForTest().cProp.gnRegSlots;
        for (int r = 0; r < flags.GetSize(); ++r)
            if (flags[r] == 1) regs.push_back(r);
        return regs;
    }
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
};

}  // namespace

TEST_F(AxesWithLoopOnPulseHost, AVirtualAxisCarriesItsPositionInItsScanRegister) {
    constexpr int kVirtual = 6;
    // Taken before the mapping, because the new register is found only as the difference of the
    // two lists: {3, 5} before and {3, 4, 5} after give 4.
    const std::vector<int> before = TakenRegs();
    ASSERT_EQ(engine->Try_Map_Virtual_Axis_2_Buffer(2, kVirtual, 1000.0, 100000.0, 10000000.0), 1);
    const std::vector<int> after = TakenRegs();
    ASSERT_EQ(after.size(), before.size() + 1);
    int feed = -1;
    for (int r : after)
        if (std::find(before.begin(), before.end(), r) == before.end()) feed = r;
    ASSERT_GE(feed, 0);
    // The controller keeps the axis's position in the register on every cycle.
    for (double v : {25.0, -7.5}) {
        object->SGO(0, kVirtual, v);
        EXPECT_TRUE(PositionReaches(kVirtual, v)) << v;
        EXPECT_TRUE(zrtest::WaitUntil([&] { return std::fabs(Reg(scan, feed) - v) < 1e-3; }, 10000, 10))
            << v << ", register " << Reg(scan, feed);
    }
}

TEST_F(AxesWithLoopOnPulseHost, ABoundSlaveFollowsItsMasterAndItsSoftLimitHoldsIt) {
    ASSERT_EQ(engine->Set_Axis_Bind(1, 0, 0, 1), 1);
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    object->SGO(0, 0, 20);
    EXPECT_TRUE(PositionReaches(0, 20));
    EXPECT_TRUE(PositionReaches(1, 20)) << "the slave follows";

    // The slave's positive limit at 30: the master goes on to 50, the slave stays at the limit.
    ASSERT_EQ(engine->Set_Axis_Limit_Pos(1, 0, 1, 1, 30.0), 1);
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    object->SGO(0, 0, 50);
    EXPECT_TRUE(PositionReaches(0, 50));
    EXPECT_TRUE(PositionReaches(1, 30)) << "held at the limit";
    // Selector 0 reads the slave pair. Both sides start at -1, so values the getter never wrote
    // cannot pass, and the mirror needs polling because it is refreshed separately from the move.
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            int lower = -1, upper = -1;
            return engine->Get_Cur_Axis_SoftLimit_State(1, 0, lower, upper) == 1 && lower == 0 && upper == 1;
        },
        10000, 10));
}
