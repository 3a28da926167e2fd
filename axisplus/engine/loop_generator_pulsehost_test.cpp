// The looping program on PulseHost on the simulated machine: generations
// handed over through register 2, the move counter, the all-stop phases
// with the controller lock, failed generations and concurrent requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/controller_lock.h"
#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/program/controller_jmp.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/textconv.h"

namespace zrplus {
namespace {

class LoopOnPulseHost : public EngineLoopOnPulseHostTest {
protected:
    void SetUp() override {
        EngineLoopOnPulseHostTest::SetUp();
        engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
    }
    int Remaining(int t) {
        int len = 0, finished = 0;
        EXPECT_EQ(AxisLinkPort().GetThreadInsBufferRemainCount(t, len, finished), 1);
        return len + (finished == 1 ? 0 : 1);
    }
};

TEST_F(LoopOnPulseHost, EachGenerationTakesOverFromTheRunningLoop) {
    SetRegs(scan, 2, {0.0});
    const int before = engine->Get_Thread_Ins_AllCount(scan);
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    const double first = Reg(scan, 2);
    EXPECT_GE(first, 1.0);
    const int booked = engine->Get_Thread_Ins_AllCount(scan) - before;
    EXPECT_GT(booked, 100);
    // The generation's window is the loop's length up to its closing plus
    // 100: it covers the backward jump of the whole loop. The thread's window
    // only grows (an earlier loop of the process may have been longer).
    const int window = Engine::LoopBackJmpWindowForTest();
    EXPECT_GE(window, booked);
    EXPECT_LE(window, booked + 100);
    EXPECT_GE(engine->RuntimeForTest().gnBackJmpSize[scan], window);
    EXPECT_TRUE(LoopRuns());
    EXPECT_EQ(engine->Refresh_Buffer(5000), 1) << "the register job runs";

    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    EXPECT_EQ(Reg(scan, 2), first + 1.0);
    EXPECT_LT(Remaining(scan), engine->RuntimeForTest().gnBackJmpSize[scan]) << "the old loop has left";
    EXPECT_TRUE(LoopRuns());

    // A move issued through the move counter (number - 1 once issued) is
    // counted on to its number, where the counter stops.
    const int counter = engine->ConfigForTest().gcAxis[0].nReg_MoveCounter;
    SetRegs(scan, counter, {19.0});
    EXPECT_TRUE(Until([&] { return Reg(scan, counter) == 20.0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Reg(scan, counter), 20.0);

    // The configuration went to the feedback file; no marker file is beside
    // the test program, so the trajectory record stays on.
    CStructSerializeMethod_Base::WaitQueuedSaves();
    EXPECT_TRUE(std::filesystem::exists(
        std::filesystem::path(m_cDir.path()) / "zrfeedback/ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr"));
    EXPECT_EQ(engine->ConfigForTest().bRecordOff, 0);
}

// The library reloaded, or the application restarted, while the loop keeps
// running on PulseHost: the label counter and the generator's values of the
// process start afresh, as a reload starts them. The new engine's loops take
// over from the left one without a report from the controller (a label
// defined twice, a back jump beyond the window). First a loop of generation
// 1, as the first engine of a process leaves it, then one of a later
// generation.
TEST_F(LoopOnPulseHost, ANewEngineTakesOverTheLoopAnEarlierOneLeft) {
    for (int generations : {1, 3}) {
        SCOPED_TRACE(generations);
        if (generations == 1) {
            Engine::ResetLoopGeneratorForTest();
            ZR_Controller_Jmp::SetLastSymIDForTest(0);
        }
        for (int i = 0; i < generations; ++i) ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
        const double left = Reg(scan, 2);
        ASSERT_TRUE(LoopRuns());
        engine.reset();
        Engine::ResetLoopGeneratorForTest();
        ZR_Controller_Jmp::SetLastSymIDForTest(0);
        EXPECT_TRUE(LoopRuns()) << "the left loop runs on";

        engine = std::make_unique<Engine>();
        engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
        for (int i = 1; i <= 2; ++i) {
            ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
            EXPECT_EQ(Reg(scan, 2), left + i) << "handed over";
            EXPECT_LT(Remaining(scan), engine->RuntimeForTest().gnBackJmpSize[scan]) << "the loop before has left";
            EXPECT_TRUE(LoopRuns());
        }
        EXPECT_EQ(Utf16ToUtf8(NextError(200)), "");
    }
}

TEST_F(LoopOnPulseHost, AllStopClearsOtherThreadsOnlyOnceTheControllerLockIsFree) {
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    ASSERT_TRUE(LoopRuns());
    AxisLinkPort().TILLTIME(0, 10000000);  // thread 0 busy for hours
    ASSERT_TRUE(Until([&] { return Remaining(0) > 0; }));
    {
        Engine::CControllerLock lock(*engine, 1);
        EXPECT_EQ(Reg(scan, 8), 1.0);
        ASSERT_EQ(engine->Manual_Trig_All_Stop(), 1);
        ASSERT_TRUE(Until([&] { return Reg(scan, 6) == 3.0; })) << "no axis moves: phases 1, 2, 3";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Reg(scan, 6), 3.0) << "phase 3 waits for the lock";
        EXPECT_GT(Remaining(0), 0) << "no thread cleared while the PC holds the lock";
    }
    EXPECT_TRUE(Until([&] { return Reg(scan, 6) == 0.0; }));
    EXPECT_TRUE(WaitIdle(0)) << "thread 0 cleared after the release";
    EXPECT_EQ(Reg(scan, 8), 0.0);
}

TEST_F(LoopOnPulseHost, ATrimKeepsItsRegistersAcrossRegenerations) {
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    ASSERT_EQ(engine->Set_Axis_Bind(1, 0, 0, 1), 1);
    CMyArray<double> in, coupled, out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            in.Add(10.0 * i);
            coupled.Add(5.0 * j);
            out.Add(10.0 * i + 0.01 * i * j);
        }
    engine->Set_Axis_Trim(0, in, 2, coupled, 1, out, 1);
    auto holds = [&] {
        const auto t = engine->ConfigForTest().gcAxis[1].cTrim;
        return std::vector<int>{t.nReg_InputHold, t.nReg_CoupledHold, t.nReg_Offset, t.nReg_Previous};
    };
    const std::vector<int> taken = holds();
    EXPECT_NE(taken[0], -1) << "the section's registers reach the engine's record";
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    EXPECT_EQ(holds(), taken) << "each generation keeps them";
    EXPECT_TRUE(LoopRuns());
}

TEST_F(LoopOnPulseHost, ARetiredTriggerFreesItsRegistersOnlyOnceALoopWithoutItRuns) {
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    const int pos = engine->New_Reg(), remain = engine->New_Reg();
    SetRegs(scan, pos, {1e9});
    SetRegs(scan, remain, {0.0});  // nothing left to fire
    engine->ChangeForTest([&](auto& c, auto&) {
        c.gcAxis[0].gcTrig.SetArraySize(1);
        c.gcAxis[0].gcTrig[0].nReg_NextPos = pos;
        c.gcAxis[0].gcTrig[0].nReg_Remain = remain;
        c.gcAxis[0].gcTrig[0].fIncrement = 1.0;
    });
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);  // the loop now carries it
    EXPECT_TRUE(Until([&] { return engine->ConfigForTest().gcAxis[0].gcTrig.GetSize() == 0; })) << "retired";
    EXPECT_TRUE(Until([&] { return engine->RetiredTrigRegsForTest().GetSize() == 0; })) << "freed after the takeover";
    EXPECT_EQ(engine->New_Reg(), pos);
    EXPECT_EQ(engine->New_Reg(), remain);
    EXPECT_TRUE(LoopRuns());
}

TEST_F(LoopOnPulseHost, AGenerationThatRaisesLeavesTheLoopRunningAndTheNextOneTakesOver) {
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    const double g = Reg(scan, 2);
    engine->ChangeForTest([](auto& c, auto&) { c.gcAxis[1].nFollowMaster = 999; });
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    EXPECT_EQ(Reg(scan, 2), g) << "nothing handed over";
    EXPECT_TRUE(LoopRuns()) << "the old loop keeps running";
    engine->ChangeForTest([](auto& c, auto&) { c.gcAxis[1].nFollowMaster = -1; });
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    EXPECT_EQ(Reg(scan, 2), g + 1.0);
    EXPECT_TRUE(LoopRuns());
}

TEST_F(LoopOnPulseHost, RequestsBeyondTwoWaitingQueueNothing) {
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    int most = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(engine->Update_Loop_Ins(0), 1);
        most = std::max(most, engine->GetDelayProcessFifoCount(3));
    }
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 3) << "one running and at most two waiting";
    const double g = Reg(scan, 2);
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    EXPECT_GT(Reg(scan, 2), g);
    EXPECT_TRUE(Until([&] { return engine->GetDelayProcessFifoCount(3) == 0; }));
    EXPECT_TRUE(LoopRuns());
}

TEST_F(LoopOnPulseHost, AnAllStopInputThatIsNotMappedDoesNotCount) {
    engine->ChangeForTest([](auto& c, auto&) {
        c.gcAllStop.SetArraySize(2);
        c.gcAllStop[0].nInput = 4000;  // no device maps it on the simulated machine
        c.gcAllStop[1].nInput = 4001;
        c.gcAllStop[1].bInverted = 1;
    });
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    ASSERT_TRUE(LoopRuns());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Reg(scan, 4), 0.0);
    EXPECT_EQ(Reg(scan, 6), 0.0);
    // The manual request alone counts: the sum is register 5 plus the inputs.
    ASSERT_EQ(engine->Manual_Trig_All_Stop(), 1);
    EXPECT_TRUE(Until([&] { return Reg(scan, 5) == 0.0 && Reg(scan, 6) == 0.0; }));
}

// The default machine with the simulator's control socket: axis 0 on the
// drive, pin 3 of the IO module (CAN 10, channel 0) as input 3.
class StopInputOnPulseHost : public LoopOnPulseHost {
protected:
    void SetUp() override {
        simControl = true;
        LoopOnPulseHost::SetUp();
        if (HasFatalFailure()) return;
        MapAxis0();
        object->SET_IOIN_MAP(0, 10, 0, 3, 0, 3);
        ASSERT_TRUE(WaitIdle(0));
    }
    bool Running() {
        int exist = 0, run = 0;
        EXPECT_EQ(object->BeAxisRun(0, exist, run), 1);
        return run == 1;
    }
    void Pin(int level) {
        EXPECT_EQ(SimControlLine(simSocket, "pin 10 0 3 " + std::to_string(level)).rfind("ok", 0), 0u);
        EXPECT_TRUE(Until([&] {
            int v = -1;
            return AxisLinkPort().GetCurIoInput(3, v) == 1 && v == level;
        }));
    }
};

// An inverted stop input counts while it reads 1: raising the pin stops the
// moving axis, and while it stays raised a new move is stopped as well.
TEST_F(StopInputOnPulseHost, RaisingTheStopInputStopsTheMovingAxis) {
    engine->ChangeForTest([](auto& c, auto&) {
        Engine::tLimit_Prop in;
        in.nInput = 3;
        in.bInverted = 1;
        c.gcAxis[0].gcStopInput.Add(in);
    });
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    ASSERT_TRUE(LoopRuns());  // its all-stop cleared the other threads
    object->USE_LOCAL_REG(1);
    object->SGO(1, 0, 2000);  // 20 s of travel
    ASSERT_TRUE(Until([&] { return Running(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Running()) << "the input reads 0: not active";

    Pin(1);
    EXPECT_TRUE(Until([&] { return !Running(); }));
    EXPECT_LT(RestingPosition(1, 0), 2000);
    object->SGO(1, 0, 2000);
    EXPECT_TRUE(WaitIdle(1));
    EXPECT_TRUE(Until([&] { return !Running(); }));
    const double held = RestingPosition(1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(RestingPosition(1, 0), held);

    // Lowered again, the axis takes a move.
    Pin(0);
    object->SGO(1, 0, 2000);
    EXPECT_TRUE(Until([&] { return Running(); }));
}

TEST_F(LoopOnPulseHost, ConcurrentWaitingRequestsEachSeeALaterGeneration) {
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    std::atomic<int> stale{0};
    std::vector<std::thread> callers;
    for (int k = 0; k < 8; ++k)
        callers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                double before = 0.0, after = 0.0;
                AxisLinkPort().ReadControlerRegVal(scan, 2, 2, &before);
                engine->Update_Loop_Ins(1);
                AxisLinkPort().ReadControlerRegVal(scan, 2, 2, &after);
                if (!(after > before)) ++stale;
            }
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(stale.load(), 0) << "a waiting call returned before a generation that started after it";
    EXPECT_TRUE(LoopRuns());
}

TEST_F(LoopOnPulseHost, WithoutBufferSyncARequestRaisesAndWithoutALoopTheLockRaises) {
    engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    EXPECT_TRUE(Reports([&] { engine->Update_Loop_Ins(0); }));
    EXPECT_EQ(engine->GetDelayProcessFifoCount(3), 0);
    engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
    // No loop serves the lock: the scope raises after the bound, nothing held.
    SetRegs(scan, 8, {0.0, 0.0, 0.0});
    EXPECT_TRUE(Reports([&] { Engine::CControllerLock lock(*engine, 1); }));
    EXPECT_EQ(Engine::CControllerLock::NestingCountForTest(), 0);
}

}  // namespace
}  // namespace zrplus
