// The looping program on the in-process machine with the stepped clock: one
// loop pass per period, so what a single pass does can be read.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

#include "axisplus/engine/loop_section_testhelper.h"
#include "testsupport/childprocess.h"

namespace zrplus {
namespace {

// The port of the fixture's object, with the scan thread's handover write
// (registers 0 to 2, the generation last) and one back-jump window set made
// to fail on demand.
class CFailingPort : public CAxisLinkClassPort {
public:
    CFailingPort(DEZUvavevUzavurodu& object, int scan) : CAxisLinkClassPort(object), m_nScan(scan) {}
    int WriteControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (iThread == m_nScan && nStart <= 2 && nEnd == 2 && failHandover.exchange(false)) return 0;
        return CAxisLinkClassPort::WriteControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    int GetThreadInsBufferRemainCount(int iThread, int& nLen, int& bFinished) override {
        if (iThread == m_nScan && failRemain.exchange(false)) return 0;
        return CAxisLinkClassPort::GetThreadInsBufferRemainCount(iThread, nLen, bFinished);
    }
    int SetBackJmpInsSize(int iThread, unsigned int nSize) override {
        // The set after the body: the engine has booked instructions since
        // the test armed the failure (the one before the body comes first).
        const int armed = failWindowAfter.load();
        if (iThread == m_nScan && armed >= 0 && m_pEngine->Get_Thread_Ins_AllCount(iThread) > armed) {
            failWindowAfter = -1;
            return 0;
        }
        return CAxisLinkClassPort::SetBackJmpInsSize(iThread, nSize);
    }
    // The next window set after the next generation's body fails.
    void FailWindowSetAfterBody(ZR_VovoziVuzodoverExtend_Client_Internal& engine) {
        m_pEngine = &engine;
        failWindowAfter = engine.Get_Thread_Ins_AllCount(m_nScan);
    }
    std::atomic<bool> failHandover{false};
    // The next query of the scan thread's buffer fails.
    std::atomic<bool> failRemain{false};
    std::atomic<int> failWindowAfter{-1};

private:
    const int m_nScan;
    ZR_VovoziVuzodoverExtend_Client_Internal* m_pEngine = nullptr;
};

class LoopStepped : public EngineSectionTest {
protected:
    // The loop runs: it clears a manual all-stop request within a few passes.
    bool LoopRuns(int scan) {
        SetReg(scan, 5, 1.0);
        return StepUntil([&] { return Reg(scan, 5) == 0.0 && Reg(scan, 6) == 0.0; }, 100);
    }
    // The scan thread holds no more than the back-jump window: the older
    // programs have been left and it runs the last one appended.
    bool RunsTheLastProgram(int scan) {
        int len = 0, finished = 0;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(scan, len, finished), 1);
        return len + (finished == 1 ? 0 : 1) < engine->RuntimeForTest().gnBackJmpSize[scan];
    }
};

TEST_F(LoopStepped, AMoveIssuedThroughItsCounterReadsAsRunningInTheFirstPass) {
    const int scan = kThreadCount - 1;
    ScanThread(scan);
    ASSERT_EQ(WaitedRequest(), 1);
    const auto axis = engine->ConfigForTest().gcAxis[0];
    ASSERT_TRUE(Step(2));
    ASSERT_EQ(Reg(scan, axis.nReg_RunState), 0.0) << "the axis stands";

    // Move 20 issued (the services write number - 1 once it is started).
    SetReg(scan, axis.nReg_MoveCounter, 19.0);
    ASSERT_TRUE(Step(1));
    EXPECT_EQ(Reg(scan, axis.nReg_MoveCounter), 20.0);
    EXPECT_EQ(Reg(scan, axis.nReg_RunState), 1.0) << "running in the pass after it was issued";
    ASSERT_TRUE(Step(1));
    EXPECT_EQ(Reg(scan, axis.nReg_MoveCounter), 20.0) << "the counter stops at the move's number";
    EXPECT_EQ(Reg(scan, axis.nReg_RunState), 0.0) << "then the controller's own flag again";

    // Before the move is issued (number - 9) nothing is counted or forced.
    SetReg(scan, axis.nReg_MoveCounter, 21.0);
    ASSERT_TRUE(Step(2));
    EXPECT_EQ(Reg(scan, axis.nReg_MoveCounter), 21.0);
    EXPECT_EQ(Reg(scan, axis.nReg_RunState), 0.0);
}

}  // namespace
}  // namespace zrplus

namespace zrplus {
namespace {

// A failed handover write leaves the running loop and register 2 as they
// were; a failed window set after the body leaves an unclosed program. The
// next generation passes both once and takes over. A generation itself
// returns 0 for a failed takeover query or window.
TEST_F(LoopStepped, FailedHandoversLeaveTheRunningLoopAndTheNextGenerationTakesOver) {
    const int scan = kThreadCount - 1;
    ScanThread(scan);
    CFailingPort port(*object, scan);
    CAxisLinkPortScope over(port);
    // The worker's jobs use the port: they end before it goes.
    struct StopJobs {
        Engine& e;
        ~StopJobs() { e.TerminateAllDelayProcess(1); }
    } stopJobs{*engine};
    ASSERT_EQ(WaitedRequest(), 1);
    const double first = Reg(scan, 2);
    ASSERT_GE(first, 1.0);
    ASSERT_TRUE(LoopRuns(scan));

    port.failHandover = true;
    ASSERT_EQ(WaitedRequest(), 1);
    EXPECT_FALSE(port.failHandover.load()) << "the handover write was tried";
    EXPECT_EQ(Reg(scan, 2), first);
    EXPECT_TRUE(LoopRuns(scan)) << "the old loop runs on";

    port.FailWindowSetAfterBody(*engine);
    ASSERT_EQ(WaitedRequest(), 1);
    EXPECT_EQ(port.failWindowAfter.load(), -1) << "the window set after the body was tried";
    EXPECT_EQ(Reg(scan, 2), first);
    EXPECT_TRUE(LoopRuns(scan));
    EXPECT_FALSE(RunsTheLastProgram(scan));

    // The complete program whose write failed keeps its number: the next
    // generation is numbered past it, so it leaves after one pass instead
    // of running in place of the newest program.
    ASSERT_EQ(WaitedRequest(), 1);
    EXPECT_EQ(Reg(scan, 2), first + 2.0);
    EXPECT_TRUE(RunsTheLastProgram(scan));
    EXPECT_TRUE(LoopRuns(scan));

    // The generation's own result: a failed query of the scan thread's
    // buffer while it waits for the takeover, or a refused window after the
    // body, is 0, never taken as handed over; the next one, unrefused, is 1.
    port.failRemain = true;
    EXPECT_EQ(SteppedGeneration(), 0);
    EXPECT_FALSE(port.failRemain.load()) << "the query was made";
    port.FailWindowSetAfterBody(*engine);
    EXPECT_EQ(SteppedGeneration(), 0);
    EXPECT_EQ(port.failWindowAfter.load(), -1) << "the window set after the body was tried";
    EXPECT_EQ(SteppedGeneration(), 1);
    EXPECT_TRUE(RunsTheLastProgram(scan));
    EXPECT_TRUE(LoopRuns(scan));
}

}  // namespace
}  // namespace zrplus

namespace zrplus {
namespace {

// Run by the test below as a child process of a copy of this program, in
// a folder with the marker file beside it: "关闭记录" follows the marker
// at each generation. Skipped when the test program runs it directly.
TEST_F(LoopStepped, ChildRecordSwitchFollowsTheMarkerBesideTheProgram) {
    const char* done = std::getenv("ZR_ENGINE_MARKER_DONE");
    if (done == nullptr) GTEST_SKIP() << "run by MarkerFileBesideTheProgramSwitchesTheRecordOff";
    const std::filesystem::path marker =
        std::filesystem::path(std::getenv("ZR_ENGINE_MARKER_DIR")) / "zrfeedback" / "不记录轨迹数据.txt";
    ScanThread(kThreadCount - 1);
    ASSERT_EQ(WaitedRequest(), 1);
    EXPECT_EQ(engine->ConfigForTest().bRecordOff, 1);
    std::filesystem::remove(marker);
    ASSERT_EQ(WaitedRequest(), 1);
    EXPECT_EQ(engine->ConfigForTest().bRecordOff, 0);
    if (!HasFailure()) std::ofstream(done) << "ok";
}

TEST(LoopMarker, MarkerFileBesideTheProgramSwitchesTheRecordOff) {
    namespace fs = std::filesystem;
    filetest::TempDir dir;
    const fs::path folder(dir.path());
    const fs::path program = folder / "axisplus_engine_test";
    std::error_code ec;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), program, ec);
    if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), program, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(folder / "zrfeedback");
    std::ofstream(folder / "zrfeedback" / "不记录轨迹数据.txt") << "1";
    const fs::path done = folder / "done";
    const pid_t child =
        zrtest::Spawn(program.string(),
                      {program.string(), "--gtest_filter=LoopStepped.ChildRecordSwitchFollowsTheMarkerBesideTheProgram"},
                      {"ZR_ENGINE_MARKER_DIR=" + folder.string(), "ZR_ENGINE_MARKER_DONE=" + done.string()});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 120000), 0);
    EXPECT_TRUE(fs::exists(done)) << "the child's test did not pass";
    fs::remove(program, ec);
}

}  // namespace
}  // namespace zrplus

namespace zrplus {
namespace {

// A binding end to end, one pass per period: the slave keeps the offset it
// had to its master when the binding started, follows the master in every
// period, and the master's soft limit holds it while the master runs past.
class LoopSteppedAxes : public LoopStepped {
protected:
    void SetUp() override {
        LoopStepped::SetUp();
        if (HasFatalFailure()) return;
        object->USE_LOCAL_REG(0);
        for (int a : {0, 1}) {
            object->SET_AXIS_MAP(0, 1, a, a);
            object->SET_AXIS_SCALE(0, a, 1000);
            object->SET_MAX_VEL(0, a, 500);
            object->SET_MAX_ACC(0, a, 20000);
            object->SET_MAX_JERK(0, a, 2000000);
        }
        ASSERT_TRUE(RunThread(0));
        ScanThread(kScan);
        ASSERT_EQ(WaitedRequest(), 1);
    }
    double Pos(int axis) { return Reg(kScan, engine->ConfigForTest().gcAxis[axis].nReg_Pos); }
    // Moves an axis from thread 0 and steps until it stands at the target.
    bool MoveTo(int axis, double target, int maxCycles = 3000) {
        object->SGO(0, axis, target);
        return StepUntil([&] { return std::fabs(Pos(axis) - target) < kCount; }, maxCycles);
    }
    static constexpr int kScan = kThreadCount - 1;
    static constexpr double kCount = 1e-3;  // one count at scale 1000
};

TEST_F(LoopSteppedAxes, ABoundSlaveKeepsItsOffsetFollowsEveryPeriodAndStopsAtTheMastersLimit) {
    ASSERT_TRUE(MoveTo(1, 5.0));
    engine->ChangeForTest([](auto& c, auto&) {
        c.gcAxis[1].nFollowMaster = 0;
        c.gcAxis[1].fMasterPosLimit = 30.0;
    });
    ASSERT_EQ(WaitedRequest(), 1);
    ASSERT_TRUE(Step(3));
    const auto slave = engine->ConfigForTest().gcAxis[1];
    EXPECT_EQ(Reg(kScan, slave.nReg_BindStarted), 1.0);
    EXPECT_NEAR(Reg(kScan, slave.nReg_BindOffset), 5.0, 1e-9);

    // While the master moves, the slave is at the master's position of the
    // pass before plus the offset, period after period (within one count of
    // the axis scale: the slave's own moves settle within a count).
    object->SGO(0, 0, 20.0);
    int moving = 0;
    double previous = Pos(0);
    for (int i = 0; i < 3000 && std::fabs(Pos(1) - 25.0) > kCount; ++i) {
        ASSERT_TRUE(Step(1));
        const double master = Pos(0);
        if (master != previous) ++moving;
        ASSERT_LE(std::fabs(Pos(1) - (previous + 5.0)), std::fabs(master - previous) + kCount) << "period " << i;
        previous = master;
    }
    EXPECT_GT(moving, 5);
    EXPECT_NEAR(Pos(1), 25.0, kCount);

    // Past the master's limit of 30 the slave stays at 30 + 5.
    ASSERT_TRUE(MoveTo(0, 50.0));
    ASSERT_TRUE(Step(5));
    EXPECT_NEAR(Pos(1), 35.0, kCount);
    EXPECT_EQ(Reg(kScan, slave.nReg_MasterLimitPos), 1.0);
}

// With feedback, a slave held at its own limit sends its master back to the
// position that matches it: the master, moved past, ends where the slave's
// limit less the bind offset puts it.
TEST_F(LoopSteppedAxes, ASlaveHeldAtItsLimitBringsItsMasterBackWithFeedback) {
    ASSERT_TRUE(MoveTo(1, 5.0));
    engine->ChangeForTest([](auto& c, auto&) {
        c.gcAxis[1].nFollowMaster = 0;
        c.gcAxis[1].bFeedbackToMaster = 1;
        c.gcAxis[1].fSlavePosLimit = 25.0;
    });
    ASSERT_EQ(WaitedRequest(), 1);
    ASSERT_TRUE(Step(3));
    const auto slave = engine->ConfigForTest().gcAxis[1];
    EXPECT_NEAR(Reg(kScan, slave.nReg_BindOffset), 5.0, 1e-9);

    object->SGO(0, 0, 40.0);
    ASSERT_TRUE(StepUntil([&] { return Reg(kScan, slave.nReg_SlaveLimitPos) == 1.0; }, 3000))
        << "the slave reaches its limit";
    // The master turns back and settles at 25 - 5; the slave rests at 25.
    ASSERT_TRUE(StepUntil([&] { return std::fabs(Pos(0) - 20.0) < kCount && std::fabs(Pos(1) - 25.0) < kCount; },
                          3000))
        << "master " << Pos(0) << ", slave " << Pos(1);
    ASSERT_TRUE(Step(20));
    EXPECT_NEAR(Pos(0), 20.0, kCount);
    EXPECT_NEAR(Pos(1), 25.0, kCount);
}

}  // namespace
}  // namespace zrplus
