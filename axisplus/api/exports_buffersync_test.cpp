// The buffer sync exports on the shared machine (in-process PulseHost on the
// real clock): the scan thread, the looping program, the mirror refresh and
// the machine's multi devices seen through the simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/system/tracelog.h"
#include "standins/card/simcard.h"
#include "testsupport/resourcecounts.h"
#include "testsupport/tracelogsince.h"

namespace zrplus {
namespace {

using BufferSync = ExportsOnMachine;

TEST_F(BufferSync, TheLastThreadBecomesTheScanThreadAndTheLoopRuns) {
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_EQ(ScanThread(), kThreadCount - 1);
    EXPECT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000)) << "the loop's generation register";
    EXPECT_TRUE(LoopRuns());
    EXPECT_TRUE(Boxes().empty());

    // Another thread number on the same engine: no box, the same thread,
    // one more generation.
    const double first = LoopGeneration();
    ZR_Controler_Extend::Start_Buffer_Sync(5);
    EXPECT_EQ(ScanThread(), kThreadCount - 1);
    EXPECT_TRUE(StepUntil([&] { return LoopGeneration() == first + 1.0; }, 5000));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BufferSync, MinusTwoIsABrokenPreconditionBeforeAnyEngine) {
    EXPECT_TRUE(Reports([] { ZR_Controler_Extend::Start_Buffer_Sync(-2); }));
    EXPECT_EQ(Engine(), nullptr);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

// The class port whose register reads fail (a lost connection).
class CUnreadablePort : public CAxisLinkClassPort {
public:
    using CAxisLinkClassPort::CAxisLinkClassPort;
    int ReadControlerRegVal(int, int, int, double*) override { return 0; }
};

// Without a register read there is no loop and no box, but a trace line
// names the read that failed.
TEST_F(BufferSync, AStartWhoseRegisterReadFailsIsTraced) {
    EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(0), 0);  // the engine, built while the reads work
    const zrtest::TraceLogSince before(TraceLogPath());
    {
        CUnreadablePort unreadable(*object);
        CAxisLinkPortScope failing(unreadable);
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
    }
    EXPECT_TRUE(Boxes().empty());
    Step(100);
    EXPECT_EQ(LoopGeneration(), 0.0) << "no loop was generated";
    const std::string added = before.Text();
    EXPECT_NE(added.find("Start_Buffer_Sync: register 2 of scan thread 31 could not be read"), std::string::npos)
        << added;
}

TEST_F(BufferSync, RefreshSeesADrivePositionChangedJustBefore) {
    MapAxis(7);  // CAN id 2, channel 1
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(0), 0);
    ASSERT_EQ(ZR_Controler_Extend::Refresh_Buffer(5000), 1);

    // The drive moves 2.5 units (2500 counts at the scale of 1000).
    // The thread waits until the move has ended, so the controller's own
    // position is the target when the drive shows it.
    object->SGO(0, 7, 2.5);
    object->TILLSTOP(0, 7);
    ASSERT_TRUE(WaitIdle(0));
    ASSERT_TRUE(StepUntil([&] { return DrivePos(7) == 2500; }, 5000));
    ASSERT_EQ(ZR_Controler_Extend::Refresh_Buffer(5000), 1);
    double pos = 0;
    EXPECT_EQ(Engine()->Get_Cur_Axis_Pos(7, pos), 1);
    EXPECT_DOUBLE_EQ(pos, 2.5);
}

TEST_F(BufferSync, ANewEngineAfterTheReleaseSetsItsScanThreadAgainWhileTheOldLoopRuns) {
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    const int scan = ScanThread();
    ZR_Controler_Extend::Stop_Buffer_Sync();
    EXPECT_EQ(Engine(), nullptr);

    // One export builds a new engine without a scan thread; the old loop
    // still serves the all-stop request on the controller.
    EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(0), 0);
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(ScanThread(), -1);
    double one = 1.0;
    ASSERT_EQ(object->WriteControlerRegVal(scan, 5, 5, &one), 1);
    EXPECT_TRUE(StepUntil([&] { return Reg(scan, 5) == 0.0; }, 5000)) << "the old loop kept running";

    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    EXPECT_EQ(ScanThread(), scan);
    EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(5000), 1) << "the new engine's worker runs";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BufferSync, AStartAfterTheLoopWasStoppedShowsTheRestartWarning) {
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    ASSERT_EQ(Engine()->Stop_Buffer_Sync(), 1);  // the stop marker in register 2
    ZR_Controler_Extend::Stop_Buffer_Sync();
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{
                           u"正在调用 Stop_Buffer_Sync 后重新调用 Start_Buffer_Sync ."
                           u"\n注意 , 调用 Stop_Buffer_Sync 后会清除一些依赖配置信息 , 可能会导致意外的结果 ."
                           u"\n如果的确需要 , 建议在 Stop_Buffer_Sync 后调用 ReBuildSystem 重置控制器 , "
                           u"然后按正常的初始化流程工作 ."});
    // The loop is generated all the same.
    EXPECT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    EXPECT_TRUE(LoopRuns());
}

// The scan loop started and stopped many times (each stop ends the engine,
// each start builds one and loads a new looping program): the process
// holds no more descriptors or threads after the cycles than before.
TEST_F(BufferSync, RepeatedStartsAndStopsHoldNothingAfterwards) {
    auto cycle = [&] {
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
        EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(5000), 1);
        ZR_Controler_Extend::Stop_Buffer_Sync();
        EXPECT_EQ(Engine(), nullptr);
        Boxes();  // the restart warning of every start after a stop
    };
    for (int i = 0; i < 3; ++i) cycle();
    const zrtest::ResourceCounts base = zrtest::CountsOf();
    for (int i = 0; i < 30; ++i) cycle();
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
}

// Instructions a second application thread appends to a thread inside its
// section wait behind the gate; after the exit they run as one piece.
TEST_F(BufferSync, ASectionHoldsWhatAnotherApplicationThreadAppends) {
    constexpr int t = 4;
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    object->USE_LOCAL_REG(t);
    ASSERT_TRUE(WaitIdle(t));
    ASSERT_GT(ZR_Controler_Extend::ThreadInsCriticalSection_Enter(t, 1000), 0);
    std::thread other([&] {
        object->GET_TIME(t, 100);
        for (int i = 0; i < 50; ++i) object->SET_REG_VAL(t, 101, i + 1.0);
        object->GET_TIME(t, 102);
    });
    other.join();
    Step(50);  // the controller runs on for 100 ms
    EXPECT_EQ(Reg(t, 101), 0.0) << "nothing ran before the exit";
    EXPECT_EQ(ZR_Controler_Extend::ThreadInsCriticalSection_Exit(t), 1);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, 101), 50.0);
    EXPECT_EQ(Reg(t, 100), Reg(t, 102)) << "the block ran in one period";
}

// The machine's port with the writes of one register of one thread refused.
class CReleaseRefusingPort : public CAxisLinkClassPort {
public:
    CReleaseRefusingPort(DEZUvavevUzavurodu& object, int thread, int reg)
        : CAxisLinkClassPort(object), m_nThread(thread), m_nReg(reg) {}
    int WriteControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (iThread == m_nThread && nStart <= m_nReg && m_nReg <= nEnd) return 0;
        return CAxisLinkClassPort::WriteControlerRegVal(iThread, nStart, nEnd, pVals);
    }

private:
    const int m_nThread, m_nReg;
};

// An exit whose release register could not be written is no released
// section: the export raises the report rather than return 1.
TEST_F(BufferSync, AnExitWhoseReleaseWasRefusedRaisesTheReport) {
    constexpr int t = 4;
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    ASSERT_NE(Engine(), nullptr);
    const int scan = Engine()->Get_Scan_Thread();
    const int release = Engine()->RuntimeForTest().gnReg_Watchdog[t];
    ASSERT_GT(ZR_Controler_Extend::ThreadInsCriticalSection_Enter(t, 1000), 0);
    {
        CReleaseRefusingPort refusing(*object, scan, release);
        CAxisLinkPortScope over(refusing);
        EXPECT_TRUE(Reports([&] { ZR_Controler_Extend::ThreadInsCriticalSection_Exit(t); }));
    }
    ASSERT_GT(ZR_Controler_Extend::ThreadInsCriticalSection_Enter(t, 1000), 0);
    EXPECT_EQ(ZR_Controler_Extend::ThreadInsCriticalSection_Exit(t), 1);
}

TEST_F(BufferSync, TheMachineCarriesDrivesOutputsAndDataChannelsAtOneCanId) {
    MapAxis(13);    // CAN id 3, channel 1
    MapOutput(98);  // CAN id 3, channel 6, index 2
    object->SGO(0, 13, -1.25);
    object->SET_OUTPUT_IO(0, 98, 1);
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_TRUE(StepUntil([&] { return DrivePos(13) == -1250; }, 5000));
    EXPECT_TRUE(StepUntil([&] { return OutputWord(3) == (1ULL << 2); }, 5000));
    EXPECT_EQ(OutputWord(2), 0u);

    // An output-data channel keeps every value it received.
    double value = 0;
    EXPECT_EQ(Sim().GetDataOutput(3, 101, value), 1);
    EXPECT_TRUE(DataOutputs(3, 101).empty());
}

TEST_F(BufferSync, ListPreconditionsRaiseTheReportBeforeAnyListIsRead) {
    namespace X = ZR_Controler_Extend;
    // A pointer that would fault if it were read.
    int* bad = reinterpret_cast<int*>(8);
    int one[1] = {0};
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"stop, negative thread count", [&] { X::General_Stop(-1, bad, 1, bad, 1, bad, bad); }},
        {"stop, negative axis count", [&] { X::General_Stop(0, bad, -1, bad, 1, bad, bad); }},
        {"stop, negative output count", [&] { X::General_Stop(1, one, 1, one, -1, bad, bad); }},
        {"stop, null thread list", [&] { X::General_Stop(1, nullptr, 0, nullptr, 0, nullptr, nullptr); }},
        {"stop, null state list", [&] { X::General_Stop(0, nullptr, 0, nullptr, 1, one, nullptr); }},
        {"action, negative axis count", [&] { X::SetConnectServerTimeOutAction(1, bad, -2, bad, 0, bad, bad); }},
        {"action, null output list", [&] { X::SetConnectServerTimeOutAction(0, nullptr, 0, nullptr, 1, nullptr, one); }},
        {"pause, negative output count", [&] { X::General_Pause(1, bad, -1, bad, bad, 0); }},
        {"pause, null axis list", [&] { X::General_Pause(2, nullptr, 0, nullptr, nullptr, 0); }},
        {"resume, negative axis count", [&] { X::General_Resume(-1, bad, 0, nullptr, nullptr); }},
        {"resume, null state list", [&] { X::General_Resume(0, nullptr, 1, one, nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Reports(c.call)) << c.what;
        EXPECT_EQ(Engine(), nullptr) << c.what << ": the call scope opened";
    }
}

// An axis on its way to a far target (20 s at 100 units per second) from
// thread 3, which holds a marker behind a long wait.
class GeneralOnMachine : public ExportsOnMachine {
protected:
    static constexpr int kMover = 3, kAxis = 8;  // CAN id 2, channel 2
    void StartMove(double fTarget) {
        MapAxis(kAxis);
        MapOutput(98);  // CAN id 3, index 2
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
        object->USE_LOCAL_REG(kMover);
        object->SET_REG_VAL(kMover, 100, 0);
        object->SGO(kMover, kAxis, fTarget);
        object->TILLTIME(kMover, 1000000);
        object->SET_REG_VAL(kMover, 100, 1);
        ASSERT_TRUE(StepUntil([&] { return DrivePos(kAxis) > 1000; }, 5000)) << "the axis moves";
    }
    // The controller's logical position of the axis (its command).
    double Logical() {
        double pos[kAxis + 1] = {};
        int n = kAxis + 1;
        EXPECT_EQ(object->GetCurLogicalPos(pos, n), 1);
        return n > kAxis ? pos[kAxis] : -1.0;
    }
    // The controller holds the axis: its command does not change over 20
    // periods. The drive is not read here: it takes the positions through
    // the simulated bus, which on a loaded machine may bring it the ramp's
    // last positions periods after the command has come to rest.
    bool Stands() {
        const double before = Logical();
        Step(20);
        return Logical() == before;
    }
};

TEST_F(GeneralOnMachine, APauseWaitsForTheAxisAndTheResumeTakesItToItsTarget) {
    StartMove(100.0);
    int axis[1] = {kAxis};
    ASSERT_EQ(ZR_Controler_Extend::General_Pause(1, axis, 0, nullptr, nullptr, 1), 1);
    EXPECT_TRUE(Stands());
    const long long paused = DrivePos(kAxis);
    EXPECT_LT(paused, 100000);
    ASSERT_EQ(ZR_Controler_Extend::General_Resume(1, axis, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(StepUntil([&] { return DrivePos(kAxis) == 100000; }, 10000)) << DrivePos(kAxis);
}

TEST_F(GeneralOnMachine, AStopClearsTheThreadStopsTheAxisAndSetsTheOutputs) {
    StartMove(2000.0);
    int thread[1] = {kMover}, axis[1] = {kAxis}, output[1] = {98}, state[1] = {1};
    ASSERT_EQ(ZR_Controler_Extend::General_Stop(1, thread, 1, axis, 1, output, state), 1);
    EXPECT_TRUE(Stands());
    EXPECT_LT(DrivePos(kAxis), 2000000);
    EXPECT_TRUE(StepUntil([&] { return OutputWord(3) == (1u << 2); }, 5000));
    EXPECT_TRUE(WaitIdle(kMover)) << "the thread's queue was cleared";
    EXPECT_EQ(Reg(kMover, 100), 0.0) << "the marker behind the wait never ran";
    EXPECT_TRUE(LoopRuns());
}

TEST_F(GeneralOnMachine, EmptyListsReturnOneWhileAThreadIsFree) {
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    EXPECT_EQ(ZR_Controler_Extend::General_Pause(0, nullptr, 0, nullptr, nullptr, 1), 1);
    EXPECT_EQ(ZR_Controler_Extend::General_Resume(0, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ZR_Controler_Extend::General_Stop(0, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ZR_Controler_Extend::SetConnectServerTimeOutAction(0, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(Boxes().empty());
}

// A list the service refuses (an axis below 0) gives the check's box and
// 0 from each export: the pause's 0 is not turned into success.
TEST_F(GeneralOnMachine, ARefusedListGivesTheBoxAndZero) {
    int bad[1] = {-1};
    Boxes();
    EXPECT_EQ(ZR_Controler_Extend::General_Pause(1, bad, 0, nullptr, nullptr, 1), 0);
    EXPECT_EQ(ZR_Controler_Extend::General_Pause(1, bad, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ZR_Controler_Extend::General_Resume(1, bad, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZR_Controler_Extend::General_Stop(0, nullptr, 1, bad, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Boxes().size(), 4u);
}

// The shared machine on the stepped clock: nothing a test appends runs
// before it steps.
class SteppedMachine : public InProcessMachine {
protected:
    SteppedMachine() { scenarioPath = MachineScenarioPath(); }
};

TEST_F(SteppedMachine, TheTextsSinceAMarkAreWhatWasAppended) {
    object->USE_LOCAL_REG(3);
    const long long mark = ThreadMark(3);
    object->SET_REG_VAL(3, 100, 1.5);
    object->SET_REG_VAL(3, 101, 2.0);
    const std::vector<std::string> texts = ThreadTextsSince(3, mark);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("SET_REG_VAL(", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("SET_REG_VAL(", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find("101"), std::string::npos) << texts[1];
    // Run, the thread still holds them in its back-jump window.
    ASSERT_TRUE(WaitIdle(3, 200));
    EXPECT_EQ(Reg(3, 101), 2.0);
    EXPECT_EQ(ThreadTextsSince(3, mark), texts);
    EXPECT_TRUE(ThreadTextsSince(3, ThreadMark(3)).empty());
}

}  // namespace
}  // namespace zrplus
