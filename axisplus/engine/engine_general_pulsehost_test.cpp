// Pause, resume and stop on PulseHost on the simulated machine: a moving
// axis paused and let go on, and a stop that leaves the axis standing, its
// pause lifted and the listed thread emptied before its next instruction,
// also with the looping program running and granting the controller lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "axisplus/engine/controller_lock.h"
#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/childprocess.h"

namespace {

constexpr int kMover = 3, kAxis = 0;

class GeneralOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        EngineOnPulseHostTest::SetUp();
        if (HasFatalFailure()) return;
        object->USE_LOCAL_REG(0);
        object->SET_AXIS_MAP(0, 1, 0, kAxis);
        object->SET_AXIS_SCALE(0, kAxis, 1000);
        object->SET_MAX_VEL(0, kAxis, 100);
        object->SET_MAX_ACC(0, kAxis, 1000);
        object->SET_MAX_JERK(0, kAxis, 100000);
        ASSERT_TRUE(WaitIdle(0));
        ASSERT_TRUE(zrtest::WaitUntil([&] { return Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_MAP) == 1; }, 10000, 10));
        // 20 s of travel at 100 per second, then a long wait and a marker.
        object->USE_LOCAL_REG(kMover);
        object->SET_REG_VAL(kMover, 100, 0);
        object->SGO(kMover, kAxis, 2000);
        object->TILLTIME(kMover, 1000000);
        object->SET_REG_VAL(kMover, 100, 1);
        ASSERT_TRUE(zrtest::WaitUntil([&] { return Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PHYSICS_RUN) == 1; },
                                      10000, 10));
    }
    // One of the axis's state checks, asked on thread 0.
    double Ask(void (DEZUvavevUzavurodu::*check)(int, int, int)) {
        object->USE_LOCAL_REG(0);
        (object.get()->*check)(0, kAxis, 300);
        EXPECT_TRUE(WaitIdle(0));
        return Reg(0, 300);
    }
    double Position() {
        object->USE_LOCAL_REG(0);
        object->GET_OUTPUT_POS(0, kAxis, 301);
        EXPECT_TRUE(WaitIdle(0));
        return Reg(0, 301);
    }
    static CMyArray<int> List(std::initializer_list<int> values) {
        CMyArray<int> a;
        for (int v : values) a.Add(v);
        return a;
    }
};

}  // namespace

TEST_F(GeneralOnPulseHost, APausedAxisStandsUntilItIsResumed) {
    // Waiting: the call returns once the axis has reached its pause.
    EXPECT_EQ(engine->GENERAL_PAUSE(-1, List({kAxis}), {}, {}, 1), 12);
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PAUSE), 1);
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PHYSICS_RUN), 0);
    const double paused = Position();
    EXPECT_LT(paused, 2000);

    EXPECT_EQ(engine->General_Resume(List({kAxis}), {}, {}), 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Position() > paused; }, 10000, 10));
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PAUSE), 0);
}

TEST_F(GeneralOnPulseHost, AStopLeavesTheAxisStandingFreeAndTheThreadEmpty) {
    EXPECT_EQ(engine->General_Stop(List({kMover}), List({kAxis}), {}, {}), 1);
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PHYSICS_RUN), 0);
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PAUSE), 0);
    EXPECT_LT(Position(), 2000);
    // Cleared: the marker after the long wait never ran.
    EXPECT_TRUE(WaitIdle(kMover));
    EXPECT_EQ(Reg(kMover, 100), 0);
    // The axis takes a new move at once.
    const double stood = Position();
    object->SGO(0, kAxis, stood - 50);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Position() < stood; }, 10000, 10));
}

namespace {

// The same machine with the looping program running on the scan thread, so
// the stop has to be granted the controller lock by the loop.
class GeneralWithLoopOnPulseHost : public GeneralOnPulseHost {
protected:
    void SetUp() override {
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);  // the loop's feedback file goes there
        GeneralOnPulseHost::SetUp();
        if (HasFatalFailure()) return;
        engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
        ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    }
    void TearDown() override {
        if (engine) engine->TerminateAllDelayProcess(1);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        GeneralOnPulseHost::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // The loop passes: it clears a manual all-stop request.
    bool LoopRuns() {
        SetRegs(scan, 5, {1.0});
        return zrtest::WaitUntil([&] { return Reg(scan, 5) == 0.0 && Reg(scan, 6) == 0.0; }, 10000, 2);
    }
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
};

}  // namespace

TEST_F(GeneralWithLoopOnPulseHost, AStopIsGrantedTheLockAndGivesItBackToTheRunningLoop) {
    ASSERT_TRUE(LoopRuns());
    EXPECT_EQ(engine->General_Stop(List({kMover}), List({kAxis}), {}, {}), 1);
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PHYSICS_RUN), 0);
    EXPECT_EQ(Ask(&DEZUvavevUzavurodu::CHECK_BE_AXIS_PAUSE), 0);
    EXPECT_TRUE(WaitIdle(kMover));
    EXPECT_EQ(Reg(kMover, 100), 0);
    EXPECT_EQ(Reg(scan, 8), 0.0) << "the lock flag is free again";
    EXPECT_EQ(Engine::CControllerLock::NestingCountForTest(), 0);
    EXPECT_TRUE(LoopRuns()) << "the loop goes on after the stop";
}
