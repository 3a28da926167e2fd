// The looping program's requests on the scripted controller: the refresh
// wait, the manual all-stop and the gated extended moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "testsupport/boxcapture.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineBufferSync : public zrplus::EngineTest {};

}  // namespace

TEST_F(EngineBufferSync, RefreshWaitsForTwoPassesOfTheWorker) {
    Engine& e = Make();
    EXPECT_EQ(e.Refresh_Buffer(0), 0);
    e.CountLoopPassForTest();
    e.CountLoopPassForTest();
    EXPECT_EQ(e.Refresh_Buffer(20), 0);  // passes before the call do not count
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            e.CountLoopPassForTest();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(e.Refresh_Buffer(5000), 1);
    stop.store(true);
    worker.join();
}

TEST_F(EngineBufferSync, TheManualAllStopWritesTheScanThreadsRegister5) {
    Engine& e = MakeSynced();
    EXPECT_EQ(e.Manual_Trig_All_Stop(), 1);
    EXPECT_EQ(ctl.Reg(15, 5), 1.0);
    EXPECT_EQ(ctl.TakeServices(), (Lines{"WriteControlerRegVal(15,5,5)"}));
}

TEST_F(EngineBufferSync, ExtendedMovesNumberTheirGateInStepsOfTen) {
    Engine& e = MakeSynced();
    const int gate = e.ConfigForTest().gcAxis[2].nReg_MoveCounter;
    const std::string g = std::to_string(gate);
    e.SGO_Extend(3, 2, 125.5);
    EXPECT_EQ(ctl.Reg(15, gate), 1.0);  // s - 9 at once
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"USE_LOCAL_REG(3)", "SET_REG_VAL(3,6020,125.5)", "SET_REG_VAL(3,6021,1)",
                                       "SET_REG_VAL_R(3,6021,15," + g + ")", "SGO_R(3,2,6020)",
                                       "SET_REG_VAL(3,6021,9)", "SET_REG_VAL_R(3,6021,15," + g + ")"}));
    EXPECT_EQ(e.RuntimeForTest().gcAxisState[2].nMoveNumber.Get(), 10);
    e.SGO_Extend(4, 2, -1);
    EXPECT_EQ(ctl.Reg(15, gate), 11.0);
    const Lines second = ctl.TakeLines(4);
    EXPECT_EQ(second[2], "SET_REG_VAL(4,6021,11)");
    EXPECT_EQ(second[5], "SET_REG_VAL(4,6021,19)");
    const auto rt = e.RuntimeForTest();
    EXPECT_EQ(rt.gcAxisState[2].nMoveNumber.Get(), 20);
    EXPECT_EQ(rt.nNextMoveNumber, 30);

    ctl.TakeServices();
    EXPECT_TRUE(Reports([&] { e.SGO_Extend(3, 32, 1); }));  // no axis 32
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.Lines(3).empty());
    EXPECT_EQ(e.RuntimeForTest().nNextMoveNumber, 30);
}

// A busy machine issues more than 2^31 / 10 extended moves in a long run:
// the numbers go on past the int range as multiples of 10, which the looping
// program's modulo-10 test of the gate register needs, and the axis reads as
// waiting at its gate.
TEST_F(EngineBufferSync, ExtendedMoveNumbersGoOnPastTheIntRange) {
    Engine& e = MakeSynced();
    const int gate = e.ConfigForTest().gcAxis[2].nReg_MoveCounter;
    e.ChangeForTest([](auto&, auto& rt) { rt.nNextMoveNumber = 2147483640; });
    e.SGO_Extend(3, 2, 1);
    EXPECT_EQ(ctl.Reg(15, gate), 2147483631.0);
    ctl.TakeLines(3);
    e.SGO_Extend(4, 2, 2);
    EXPECT_EQ(ctl.Reg(15, gate), 2147483641.0);
    const Lines second = ctl.TakeLines(4);
    ASSERT_EQ(second.size(), 7u);
    EXPECT_EQ(second[5], "SET_REG_VAL(4,6021,2147483649)");
    EXPECT_EQ(e.RuntimeForTest().gcAxisState[2].nMoveNumber.Get(), 2147483650LL);
    CMyArray<int> axes, state;
    axes.Add(2);
    ASSERT_EQ(e.Get_Cur_Axis_State_Extend(axes, state), 1);
    EXPECT_EQ(state[0], 2);
}

TEST_F(EngineBufferSync, WithoutBufferSyncNoGlobalRegisterIsWrittenAndNothingMoves) {
    Engine& e = Make();
    double v = 77;
    ctl.WriteControlerRegVal(-1, 5, 5, &v);
    const int gate = e.ConfigForTest().gcAxis[0].nReg_MoveCounter;
    ctl.WriteControlerRegVal(-1, gate, gate, &v);
    ctl.TakeServices();
    EXPECT_TRUE(Reports([&] { e.Manual_Trig_All_Stop(); }));
    EXPECT_TRUE(Reports([&] { e.SGO_Extend(3, 0, 10); }));
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.Lines(3).empty());
    EXPECT_EQ(ctl.Reg(-1, 5), 77);
    EXPECT_EQ(ctl.Reg(-1, gate), 77);
    EXPECT_EQ(e.RuntimeForTest().nNextMoveNumber, 10);
}

namespace {

class EngineBufferSyncRefused : public zrplus::RefusingTest<EngineBufferSync> {};

}  // namespace

// A start that cannot read the generation register starts no loop and says
// so with 0; a stop whose marker write failed leaves the loop running and
// says so with 0.
TEST_F(EngineBufferSyncRefused, AStartOrStopThatCannotReachRegister2Returns0) {
    Engine& e = Make();
    refusing.readThread = 15;
    refusing.readReg = 2;
    EXPECT_EQ(e.Start_Buffer_Sync(0), 0);
    EXPECT_EQ(e.ConfigForTest().nScanThread, 15) << "the scan thread is fixed all the same";
    EXPECT_EQ(e.Refresh_Buffer(100), 0) << "a worker job was started";
    refusing.writeThread = 15;
    refusing.writeReg = 2;
    EXPECT_EQ(e.Stop_Buffer_Sync(), 0);
    refusing.writeThread = -2;
    EXPECT_EQ(e.Stop_Buffer_Sync(), 1);
    EXPECT_EQ(refusing.Reg(15, 2), -31562407.0);
}

// The wait needs two passes that began after the call: a single pass is not
// enough, whenever it comes.
TEST_F(EngineBufferSync, OnePassDoesNotEndTheRefreshWait) {
    Engine& e = Make();
    std::thread pass([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.CountLoopPassForTest();
    });
    EXPECT_EQ(e.Refresh_Buffer(300), 0);
    pass.join();
}

// An engine that knows no controller thread (its property query failed)
// starts nothing: its box, 0, no report, and no register of thread -1 (the
// application's globals) is read or written.
TEST_F(EngineBufferSync, WithoutAKnownThreadTheStartReturnsZeroAndTouchesNoRegister) {
    CScriptedController::Props props;
    props.result = 0;
    ctl.SetProps(props);
    Engine& e = Make();
    ctl.TakeServices();
    int result = -1;
    zrtest::BoxCapture boxes;
    EXPECT_FALSE(Reports([&] { result = e.Start_Buffer_Sync(0); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"nScan_Thread 应输入线程号 >= 0 ."});
    EXPECT_EQ(e.Get_Scan_Thread(), -1);
    for (const std::string& s : ctl.TakeServices()) {
        EXPECT_EQ(s.find("ReadControlerRegVal"), std::string::npos) << s;
        EXPECT_EQ(s.find("WriteControlerRegVal"), std::string::npos) << s;
    }
}

// Only the start that fixes the scan thread marks the threads idle in the
// registers the loop mirrors into; a repeated start leaves the running
// loop's counts alone (marked idle, busy threads would be handed out).
TEST_F(EngineBufferSync, ARepeatedStartLeavesTheMirroredCountsAlone) {
    Engine& e = Make();
    const auto rt = e.RuntimeForTest();
    ASSERT_GT(rt.gnReg_BufLen.GetSize(), 0);
    const int n = rt.gnReg_BufLen.GetSize();
    const std::string lengths =
        "WriteControlerRegVal(15," + std::to_string(rt.gnReg_BufLen[0]) + "," + std::to_string(rt.gnReg_BufLen[n - 1]) + ")";
    const std::string finished = "WriteControlerRegVal(15," + std::to_string(rt.gnReg_Finished[0]) + "," +
                                 std::to_string(rt.gnReg_Finished[n - 1]) + ")";
    const auto has = [](const Lines& lines, const std::string& s) {
        return std::find(lines.begin(), lines.end(), s) != lines.end();
    };
    ctl.TakeServices();
    e.Start_Buffer_Sync(0);
    const Lines first = ctl.TakeServices();
    EXPECT_TRUE(has(first, lengths));
    EXPECT_TRUE(has(first, finished));
    e.Start_Buffer_Sync(0);
    const Lines again = ctl.TakeServices();
    EXPECT_FALSE(has(again, lengths));
    EXPECT_FALSE(has(again, finished));
}

// An extended move of no axis raises the report before it numbers a move,
// writes a gate or emits: the next move still gets the first number.
TEST_F(EngineBufferSync, AnExtendedMoveOfNoAxisIsRefusedBeforeItTakesANumber) {
    Engine& e = MakeSynced();
    const int axes = e.ConfigForTest().gcAxis.GetSize();
    for (int bad : {-1, axes}) EXPECT_TRUE(Reports([&] { e.SGO_Extend(3, bad, 1.0); })) << bad;
    EXPECT_TRUE(ctl.TakeLines(3).empty());
    const int gate = e.ConfigForTest().gcAxis[2].nReg_MoveCounter;
    e.SGO_Extend(3, 2, 1.0);
    EXPECT_EQ(ctl.Reg(15, gate), 1.0);
    EXPECT_EQ(e.RuntimeForTest().gcAxisState[2].nMoveNumber.Get(), 10);
    ctl.TakeLines(3);
}
