// The thread, register, wait and trim services on the in-process machine,
// each against the controller's or the engine's state read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/api/exports_internal.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/engine/tickcache.h"

namespace zrplus {
namespace {

using namespace ZR_Controler_Extend;

class ServiceExports : public ProgramExportsOnMachine {
protected:
    static constexpr int kT = 3, kMover = 4;
    static constexpr double kScale = 1e6;
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        MapAxis(0, kScale, 50, 1e4, 1e6);  // 0.1 per cycle
        for (int t : {kT, kMover}) object->USE_LOCAL_REG(t);
        ASSERT_TRUE(WaitIdle(kT));
    }
    double Drive(int axis) { return static_cast<double>(DrivePos(axis)) / kScale; }
    // The scan thread's register that mirrors axis 0's position.
    int PosReg() {
        int reg = -1;
        engine->ChangeForTest([&](auto& c, auto&) { reg = c.gcAxis[0].nReg_Pos; });
        return reg;
    }
};

// The wait holds its thread until the axis passes 5 upwards: the register
// set behind it changes only then. The test copies the drive's position into
// the scan thread's position register of the axis each cycle, as the
// looping program does.
TEST_F(ServiceExports, AxisPositionWaitHoldsItsThreadUntilTheAxisPasses) {
    SetReg(kScan, PosReg(), 0);
    RunPc([&] { TILL_AXIS_POS(kT, 0, 5, 1); });
    object->SET_REG_VAL(kT, 60, 1);
    object->SGO(kMover, 0, 10);
    bool heldBelow = true;
    ASSERT_TRUE(StepUntil(
        [&] {
            SetReg(kScan, PosReg(), Drive(0));
            const bool set = Reg(kT, 60) == 1;
            if (set) return true;
            if (Drive(0) > 5.3) heldBelow = false;  // a few cycles of lag allowed
            return false;
        },
        2000));
    EXPECT_TRUE(heldBelow);
    EXPECT_GE(Drive(0), 5 - 0.3);
    // SGO_Extend moves through the engine's extended move.
    ASSERT_TRUE(WaitIdle(kMover));
    RunPc([&] { SGO_Extend(kT, 0, 2); });
    object->TILLSTOP(kT, 0);
    ASSERT_TRUE(WaitIdle(kT));
    ASSERT_TRUE(Step(3));
    EXPECT_NEAR(Drive(0), 2, 1e-6);
}

TEST_F(ServiceExports, ThreadServicesAnswerForTheThreadsOfTheTableAndZeroOutsideIt) {
    int thread = -5;
    RunPc([&] { thread = Get_Free_Thread(0); });
    EXPECT_GE(thread, 0);
    EXPECT_LT(thread, kScan);

    int count = -1;
    EXPECT_EQ(Get_Thread_Remain_Ins_Count(kT, &count), 1);
    int booked = -1;
    engine->Get_Thread_Remain_Ins_Count(kT, booked);
    EXPECT_EQ(count, booked);
    EXPECT_EQ(Get_Thread_Remain_Ins_Count(kThreadCount, &count), 0);

    RunPc([&] { EXPECT_EQ(Set_Thread_Ins_Max(kT, 0), 1); });
    EXPECT_EQ(Set_Thread_Ins_Max(kThreadCount, 10), 0);
    EXPECT_EQ(Set_Thread_Ins_Max(-1, 10), 0);

    int mapped = -1;
    engine->ChangeForTest([](auto&, auto& rt) { rt.gcAxisState[2].bMapped = 1; });
    EXPECT_EQ(Get_Cur_Axis_Map(2, &mapped), 1);
    EXPECT_EQ(mapped, 1);
    EXPECT_EQ(Get_Cur_Axis_Map(999, &mapped), 0);
}

TEST_F(ServiceExports, BackJumpWindowOnlyGrows) {
    const auto window = [&] {
        int w = -1;
        engine->ChangeForTest([&](auto&, auto& rt) { w = rt.gnBackJmpSize[kT]; });
        return w;
    };
    int result = -1;
    RunPc([&] { result = SetBackJmpInsSize_Ex(kT, 4000); });
    EXPECT_EQ(result, 1);
    EXPECT_GE(window(), 4000);
    const int grown = window();
    RunPc([&] { result = SetBackJmpInsSize_Ex(kT, 10); });
    EXPECT_EQ(window(), grown);
}

TEST_F(ServiceExports, RegisterBlocksAreTakenAndFreedByTheirFirstRegister) {
    int first = -1;
    RunPc([&] { first = New_Reg(kT, 4); });
    EXPECT_GE(first, 5000);
    EXPECT_LT(first + 4, 6020);
    EXPECT_TRUE(RaisesReport([&] { Delete_Reg(kT, first + 1); }));
    EXPECT_FALSE(RaisesReport([&] { Delete_Reg(kT, first); }));
    int again = -1;
    RunPc([&] { again = New_Reg(kT, 4); });
    EXPECT_EQ(again, first);
}

TEST_F(ServiceExports, TrimPassesEmptyListsForNoCountAndRefusesANullListWithACount) {
    EXPECT_FALSE(RaisesReport([&] { EXPECT_EQ(Set_Axis_Trim(0, 0, nullptr, 1, nullptr, 2, nullptr, 0), 0.0); }));
    double x[] = {0, 1, 2, 0, 1, 2, 0, 1, 2}, y[] = {0, 0, 0, 1, 1, 1, 2, 2, 2},
           z[] = {0, 1, 2, 0.01, 1.01, 2.01, 0.02, 1.02, 2.02};
    for (int missing = 0; missing < 3; ++missing) {
        double* lists[3] = {x, y, z};
        lists[missing] = nullptr;
        EXPECT_TRUE(RaisesReport([&] { Set_Axis_Trim(9, 0, lists[0], 1, lists[1], 2, lists[2], 0); })) << missing;
    }
    CMyArray<double> cx, cy, cz;
    cx.SetData(x, 9);
    cy.SetData(y, 9);
    cz.SetData(z, 9);
    EXPECT_EQ(Set_Axis_Trim(9, 0, x, 1, y, 2, z, 0), engine->Set_Axis_Trim(0, cx, 1, cy, 2, cz, 0));
}

TEST_F(ServiceExports, TickTimeIsTheControllersPeriodAskedOnce) {
    SetKeptSecondsPerTick(0.0);
    double seconds = 0;
    RunPc([&] { seconds = Get_Controller_Time_Sec_Per_Tick(); });
    EXPECT_DOUBLE_EQ(seconds, kPeriodUs * 1e-6);
    // Later calls never ask again: without an engine none is built.
    RunPc([&] { Stop_Buffer_Sync(); });
    engine = nullptr;
    EXPECT_DOUBLE_EQ(Get_Controller_Time_Sec_Per_Tick(), seconds);
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);
    SetKeptSecondsPerTick(0.0);
}

// Without an engine (before the first scoped export, or after buffer sync
// was stopped) the mapping builds one in its call scope instead of reaching
// through a null pointer; the new engine has no buffer sync, which it
// reports.
TEST_F(ServiceExports, VirtualAxisMappingWithoutAnEngineBuildsOne) {
    RunPc([&] { Stop_Buffer_Sync(); });
    engine = nullptr;
    ASSERT_EQ(g_pZRExtendEngine.load(), nullptr);
    EXPECT_TRUE(RaisesReport([&] { Try_Map_Virtual_Axis_2_Buffer(kT, 9, 0, 0, 0); }));
    EXPECT_NE(g_pZRExtendEngine.load(), nullptr);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

}  // namespace
}  // namespace zrplus
