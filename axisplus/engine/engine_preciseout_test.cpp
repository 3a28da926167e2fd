// Precise-trigger outputs on the scripted controller: the set-up programs and
// records, their refusals, concurrent set-ups of one output, the timed
// changes with their bookings, and the immediate setter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "axisplus/engine/controller_lock.h"
#include "axisplus/engine/engine_loopcount_testhelper.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

// The double: 16 threads, scan thread 15, the set-up thread 14 (the highest
// idle one below the scan thread).
constexpr int kSetUp = 14;

class PreciseOut : public zrplus::LockServedTest {
protected:
    // Boxes are captured from before SetUp until after TearDown.
    zrtest::BoxCapture m_cBoxes;
    std::vector<std::u16string> Boxes() { return m_cBoxes.Texts(); }
    Engine::tIoOut_Prop Out(int n) { return engine->ConfigForTest().gcIoOut[n]; }
    // The identifier counters and the next free scan-thread register.
    struct Counters {
        int dataID, objectID, reg;
        bool operator==(const Counters&) const = default;
    };
    Counters Take() {
        const auto rt = engine->RuntimeForTest();
        const int reg = engine->New_Reg();
        engine->Delete_Reg(reg);
        return {rt.nNextOutputDataID, rt.nNextObjectID, reg};
    }
    // A first-form output 7 on device 3, bit 1, channels 100/103/104.
    Engine& MakeWithOutput7() {
        Engine& e = MakeCounting(true);
        EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.5, 7), 1);
        loop.TakeLines(kSetUp);
        loop.TakeServices();
        TakeWaits();
        return e;
    }
};

}  // namespace

TEST_F(PreciseOut, FirstFormMapsSynchronisesAndStoresTheRecordThenWaitsForTheRegeneration) {
    Engine& e = MakeCounting(true);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.5, 7), 1);
    const Engine::tIoOut_Prop r = Out(7);
    const int st = r.gnReg[0], sync = r.gnReg[2], off = r.gnReg[3], on = r.gnReg[4];
    const std::string s = ",15,";
    EXPECT_EQ(loop.TakeLines(kSetUp),
              (Lines{"SET_OUTPUT_DATA_MAP(14,3,100,6,1000)", "SET_OUTPUT_DATA_MAP(14,3,103,6,1001)",
                     "SET_OUTPUT_DATA_MAP(14,3,104,6,1002)", "SET_IOOUT_MAP(14,3,6,1,7)", "USE_LOCAL_REG(14)",
                     "GET_TIME(14,6020)", "SET_REG_VAL(14,6021,1000)", "MUL_R_R(14,6020,6021,6020)",
                     "OUTPUT_DATA_R(14,1000,6020)", "SET_REG_VAL_R(14,6020" + s + std::to_string(sync) + ")",
                     "OUTPUT_DATA(14,1001,-1)", "OUTPUT_DATA(14,1002,-1)", "SET_REG_VAL(14,6020,0)",
                     "SET_REG_VAL_R(14,6020" + s + std::to_string(st) + ")", "SET_REG_VAL(14,6020,-1)",
                     "SET_REG_VAL_R(14,6020" + s + std::to_string(off) + ")",
                     "SET_REG_VAL_R(14,6020" + s + std::to_string(on) + ")"}));
    // One controller lock around the program: its section opens, the loop
    // grants the flag, the program goes out and is waited for, then the
    // flag is given back and the section ends.
    const Lines services = loop.TakeServices();
    const auto open = std::find(services.begin(), services.end(), "SetThreadInsAppendToShadowFifoMode(14,1)");
    ASSERT_NE(open, services.end());
    EXPECT_EQ(Lines(open, services.end()),
              (Lines{"SetThreadInsAppendToShadowFifoMode(14,1)", "WriteControlerRegVal(15,9,10)",
                     // the loop's pass: flag taken, answer 0, request cleared
                     "WriteControlerRegVal(15,8,8)", "WriteControlerRegVal(15,10,10)", "WriteControlerRegVal(15,9,9)",
                     "ReadControlerRegVal(15,9,10)", "UpdateInsFromShadowFifo(14)",
                     "GetThreadInsBufferRemainCount(14)", "WriteControlerRegVal(15,8,8)", "UpdateInsFromShadowFifo(14)",
                     "SetThreadInsAppendToShadowFifoMode(14,0)"}));
    EXPECT_EQ(loop.requests.load(), 1);
    EXPECT_EQ(loop.releases.load(), 1);
    EXPECT_EQ(TakeWaits(), (std::vector<int>{1}));
    EXPECT_EQ(r.nCanID, 3);
    EXPECT_EQ(r.nChannel, 6);
    EXPECT_EQ(r.nOutIndex, 1);
    EXPECT_EQ(r.bPrecise, 1);
    EXPECT_EQ(r.bInitialised, 1);
    EXPECT_EQ(r.nTimeDataID, 1000);
    EXPECT_EQ(r.nFallDataID, 1001);
    EXPECT_EQ(r.nRiseDataID, 1002);
    EXPECT_EQ(r.gnObjectID[0], 0);
    EXPECT_EQ(r.gnObjectID[1], 1);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(r.gnReg[i], r.gnReg[0] + i);  // state, level, sync, off, on
    EXPECT_EQ(e.DigitOut_PreciousTrig_Check_Inited(7), 1);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Get_Sync_Time(7), 0.5);
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(kSetUp), 0);  // the set-up books nothing
}

TEST_F(PreciseOut, SecondOutputOfADeviceSharesTheTimeChannelAndIoOutMapChoosesTheChannelsOfItsBit) {
    Engine& e = MakeWithOutput7();
    // Hardware kind 1: bits 0 ... 5.
    loop.SetDeviceReg(3, 254, {1, 1, {1, 0}});
    EXPECT_EQ(e.IoOut_Map(3, 6, 2, 1, 8), 1);
    const Lines lines = loop.TakeLines(kSetUp);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
              (Lines{"SET_OUTPUT_DATA_MAP(14,3,105,6,1003)", "SET_OUTPUT_DATA_MAP(14,3,106,6,1004)",
                     "SET_IOOUT_MAP(14,3,6,2,8)"}));
    EXPECT_EQ(lines[7], "OUTPUT_DATA_R(14,1000,6020)");  // the shared time channel's id
    const Engine::tIoOut_Prop r = Out(8);
    EXPECT_EQ(r.nTimeChannel, 100);
    EXPECT_EQ(r.nFallChannel, 105);
    EXPECT_EQ(r.nRiseChannel, 106);
    EXPECT_EQ(r.nTimeDataID, 1000);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Get_Sync_Time(8), 0.0);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Check_Inited(8), 1);
}

TEST_F(PreciseOut, IoOutMapRefusesBitsOutsideTheDeviceKindAndMapsPlainOutputsWithoutRegeneration) {
    Engine& e = MakeCounting(true);
    struct Row {
        unsigned char kind;
        int bit;
        bool refused;
    };
    const Row rows[] = {{1, 5, false}, {1, 6, true}, {2, 3, false}, {2, 4, true},
                        {11, 3, false}, {11, 4, true}, {3, 0, true}, {1, 48, true}};
    int out = 10;
    for (const Row& row : rows) {
        loop.SetDeviceReg(4, 254, {1, 1, {row.kind, 0}});
        const int before = e.ConfigForTest().gcIoOut.GetSize() > out ? Out(out).bInitialised : 0;
        EXPECT_EQ(Reports([&] { e.IoOut_Map(4, 6, row.bit, 1, out); }), row.refused)
            << "kind " << int(row.kind) << " bit " << row.bit;
        EXPECT_EQ(e.DigitOut_PreciousTrig_Check_Inited(out), row.refused ? before : 1);
        ++out;
    }
    loop.TakeLines(kSetUp);
    TakeWaits();
    EXPECT_EQ(e.IoOut_Map(4, 6, 9, 0, 30), 1);
    EXPECT_EQ(loop.TakeLines(kSetUp), (Lines{"SET_IOOUT_MAP(14,4,6,9,30)"}));
    EXPECT_TRUE(TakeWaits().empty());
    EXPECT_EQ(Out(30).bPrecise, 1);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Check_Inited(30), 0);
    EXPECT_EQ(e.IoOut_Map(4, 6, 9, 0, 30), 0);
    EXPECT_EQ(e.IoOut_Map(4, 6, 9, 1, 30), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>(2, u"输出点 30 已经初始化 , 请勿重复初始化 .")));
    EXPECT_TRUE(loop.TakeLines(kSetUp).empty());
    EXPECT_EQ(e.DigitOut_PreciousTrig_Check_Inited(5000), 0);  // beyond the table
    EXPECT_EQ(e.DigitOut_PreciousTrig_Get_Sync_Time(-1), 0.0);
}

TEST_F(PreciseOut, SecondFormMapsTwoChannelsOfType7AndRequiresBitZeroAndATwoMillisecondPeriod) {
    CScriptedController::Props props;
    props.values[9] = 500;  // 2 ms per tick
    loop.SetProps(props);
    Engine& e = MakeCounting(true);
    EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_Init2(1, 6, 1, 200, 201, 0); }));
    EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_Init2(1, 6, 0, 256, 201, 0); }));
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init2(1, 6, 0, 200, 201, 0), 1);
    EXPECT_EQ(loop.TakeLines(kSetUp), (Lines{"SET_IOOUT_MAP(14,1,6,0,0)", "SET_OUTPUT_DATA_MAP(14,1,200,7,1000)",
                                            "SET_OUTPUT_DATA_MAP(14,1,201,7,1001)"}));
    EXPECT_EQ(TakeWaits(), (std::vector<int>{1}));
    const Engine::tIoOut_Prop r = Out(0);
    EXPECT_EQ(r.bInitialised, 2);
    EXPECT_EQ(r.bPrecise, 0);
    EXPECT_EQ(r.nCanID, -1);
    EXPECT_EQ(r.gnReg[0], -1);
    EXPECT_EQ(r.nTimeDataID, -1);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Check_Inited(0), 2);
    // Its mapped flag is 0: IoOut_Map maps it again (the controller reports that).
    loop.SetDeviceReg(1, 254, {1, 1, {1, 0}});
    EXPECT_EQ(e.IoOut_Map(1, 6, 0, 0, 0), 1);
    EXPECT_EQ(loop.TakeLines(kSetUp), (Lines{"SET_IOOUT_MAP(14,1,6,0,0)"}));

    props.values[9] = 1000;  // 1 ms per tick
    loop.SetProps(props);
    zrplus::ForgetControllerForTest();
    Engine& e1 = MakeCounting(true);
    EXPECT_TRUE(Reports([&] { e1.DigitOut_PreciousTrig_Init2(1, 6, 0, 200, 201, 1); }));
}

TEST_F(PreciseOut, RefusedSetUpsShowTheirBoxAndTakeNothing) {
    Engine& e = MakeCounting();
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7), 0);  // no buffer sync
    EXPECT_EQ(e.IoOut_Map(3, 6, 1, 0, 7), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>(2, u"请先调用 Start_Buffer_Sync 初始化 .")));
    e.ChangeForTest([](auto& c, auto&) { c.nScanThread = 15; });
    loop.TakeServices();
    const Counters before = Take();
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 5001), 0);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, -1), 0);
    EXPECT_EQ(e.IoOut_Map(3, 6, 1, 0, 5001), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"nOutIoID 应该在 [ 0 , 5000 ] 之间 , 当前值 5001",
                                                     u"nOutIoID 应该在 [ 0 , 5000 ] 之间 , 当前值 -1",
                                                     u"nOutIoID 应该在 [ 0 , 5000 ] 之间 , 当前值 5001"}));
    for (int ch : {-1, 256})
        EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_Init(3, 6, 1, ch, 103, 104, 0.0, 7); }));
    EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 256, 104, 0.0, 7); }));
    EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, -1, 0.0, 7); }));
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 5000), 1);
    const Counters after = Take();
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 5000), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"输出点 5000 已经初始化 , 请勿重复初始化 ."}));
    EXPECT_EQ(Take(), after);
}

// Eight application threads set up one output at once: one set-up runs, the
// others are refused as a repeated set-up, and everything is taken once.
TEST_F(PreciseOut, ConcurrentSetUpsOfOneOutputRunOnce) {
    Engine& e = MakeCounting(true);
    const Counters before = Take();
    std::atomic<int> go{0}, ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            while (go.load() == 0) std::this_thread::yield();
            ok += e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7);
        });
    go = 1;
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>(7, u"输出点 7 已经初始化 , 请勿重复初始化 .")));
    const Counters after = Take();
    EXPECT_EQ(after.dataID, before.dataID + 3);
    EXPECT_EQ(after.objectID, before.objectID + 2);
    EXPECT_EQ(after.reg, before.reg + 5);
    int maps = 0;
    for (auto& l : loop.TakeLines(kSetUp)) maps += l.rfind("SET_IOOUT_MAP", 0) == 0;
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(Out(7).gnObjectID[0], before.objectID);
}

// Eight outputs of one device set up at once: the shared time channel is
// mapped by exactly one of them.
TEST_F(PreciseOut, ConcurrentSetUpsOnOneDeviceMapTheTimeChannelOnce) {
    Engine& e = MakeCounting(true);
    std::atomic<int> go{0}, ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (go.load() == 0) std::this_thread::yield();
            ok += e.DigitOut_PreciousTrig_Init(3, 6, i, 100, 110 + 2 * i, 111 + 2 * i, 0.0, 20 + i);
        });
    go = 1;
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
    int timeMaps = 0;
    for (auto& l : loop.TakeLines(kSetUp)) timeMaps += l.rfind("SET_OUTPUT_DATA_MAP(14,3,100,", 0) == 0;
    EXPECT_EQ(timeMaps, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Out(20 + i).nTimeDataID, Out(20).nTimeDataID);
}

// The controller cannot be asked for a thread: the set-up ends with 0,
// having taken nothing, instead of asking for ever.
TEST_F(PreciseOut, SetUpEndsWhenTheThreadQueryFails) {
    Engine& e = MakeCounting(true);
    const Counters before = Take();
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7), 0);
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(Out(7).bInitialised, 0);
    EXPECT_TRUE(loop.TakeLines(kSetUp).empty());
    EXPECT_TRUE(TakeWaits().empty());
    // Not claimed any more: the next call sets it up, and maps the time
    // channel the failed call did not.
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7), 1);
    EXPECT_EQ(loop.TakeLines(kSetUp).front(), "SET_OUTPUT_DATA_MAP(14,3,100,6,1000)");
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 3, 100, 107, 108, 0.0, 9), 0);
    EXPECT_EQ(Out(9).bInitialised, 0);
    // A busy controller (-1) is waited for.
    loop.PushRemain(1, 5, 0);
    for (int t = 13; t >= 0; --t) loop.PushRemain(1, 3, 0);
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 2, 100, 105, 106, 0.0, 8), 1);
}

// No loop grants the controller lock: the set-up raises the lock's report
// having taken nothing and mapped nothing, and the output is free again.
TEST_F(PreciseOut, SetUpThatIsNotGrantedTheLockTakesNothing) {
    Engine& e = MakeCounting(true);
    const Counters before = Take();
    loop.serve = false;
    EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7); }));
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(Out(7).bInitialised, 0);
    EXPECT_TRUE(loop.TakeLines(kSetUp).empty());
    EXPECT_FALSE(loop.InShadowMode(kSetUp));
    EXPECT_EQ(Engine::CControllerLock::NestingCountForTest(), 0);
    EXPECT_TRUE(TakeWaits().empty());
    // Served again: the next call sets it up and maps the time channel.
    loop.Set(9, 0.0);
    loop.serve = true;
    EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7), 1);
    EXPECT_EQ(loop.TakeLines(kSetUp).front(), "SET_OUTPUT_DATA_MAP(14,3,100,6,1000)");
}

TEST_F(PreciseOut, ClearOutputFifoEmptiesBothQueuesOfAPreciseOutputOnly) {
    Engine& e = MakeWithOutput7();
    e.Clear_Output_Fifo(2, 7);
    EXPECT_EQ(loop.TakeLines(2), (Lines{"CLEAR_FIFO(2,0)", "CLEAR_FIFO(2,1)"}));
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(2), 2);
    e.Clear_Output_Fifo(2, 9);  // a default record
    loop.SetDeviceReg(4, 254, {1, 1, {1, 0}});
    EXPECT_EQ(e.IoOut_Map(4, 6, 0, 0, 11), 1);
    e.Clear_Output_Fifo(2, 11);
    EXPECT_TRUE(loop.TakeLines(2).empty());
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(2), 2);
}

// Each row: the call on thread 2, the lines it appends, the count it books.
TEST_F(PreciseOut, TimedChangesAppendTheirLinesAndBookTheirCounts) {
    Engine& e = MakeWithOutput7();
    const int level = Out(7).gnReg[1];
    const std::string lv = std::to_string(level);
    const Lines queueOn = {"USE_LOCAL_REG(2)", "GET_TIME(2,6020)", "SET_REG_VAL(2,6021,1000)",
                           "MUL_R_R(2,6020,6021,6020)", "ADD_R_C(2,6020,6020,2500)", "APPEND_DATA_TO_FIFO_R(2,6020,0)"};
    Lines queueOff = queueOn;
    queueOff.insert(queueOff.begin() + 5, {"SET_REG_VAL(2,6021,0)", "SUB_R_R(2,6021,6020,6020)"});
    const Lines registerForm = {"GET_TIME(2,6020)", "ADD_R_R(2,6020,30,6020)", "SET_REG_VAL(2,6021,1000)",
                                "MUL_R_R(2,6020,6021,6020)", "CONDITION_NEG_JMP(2,31,0,3)", "SET_REG_VAL(2,6021,0)",
                                "SUB_R_R(2,6021,6020,6020)", "APPEND_DATA_TO_FIFO_R(2,6020,0)",
                                "SET_REG_VAL_R(2,31,15," + lv + ")"};
    loop.SetDeviceReg(4, 254, {1, 1, {1, 0}});
    EXPECT_EQ(e.IoOut_Map(4, 6, 0, 0, 11), 1);
    struct Row {
        std::function<void()> call;
        Lines lines;
        int booked;
    };
    const std::vector<Row> rows = {
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 7, 2.5, 1); }, queueOn, 6},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 7, 2.5, 0); }, queueOff, 8},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(2, 7, 30, 31); }, registerForm, 9},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(2, 7, 1.0, 1, 0.5); },
         {"GET_TIME(2,6020)", "SET_REG_VAL(2,6021,1000)", "MUL_R_R(2,6020,6021,6020)", "ADD_R_C(2,6020,6020,1000)",
          "ADD_R_C(2,6020,6021,500)", "SET_REG_VAL(2,6022,0)", "SUB_R_R(2,6022,6021,6021)",
          "APPEND_DATA_TO_FIFO_R(2,6020,0)", "APPEND_DATA_TO_FIFO_R(2,6021,0)"},
         9},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(2, 7, 1.0, 0, 0.5); },
         {"GET_TIME(2,6020)", "SET_REG_VAL(2,6021,1000)", "MUL_R_R(2,6020,6021,6020)", "ADD_R_C(2,6020,6020,1000)",
          "ADD_R_C(2,6020,6021,500)", "SET_REG_VAL(2,6022,0)", "SUB_R_R(2,6022,6020,6020)",
          "APPEND_DATA_TO_FIFO_R(2,6020,0)", "APPEND_DATA_TO_FIFO_R(2,6021,0)"},
         9},
        // The level register of the scan thread (the level last requested), three lines to copy it.
        {[&] { e.DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO(2, 7, 40); },
         {"SET_REG_VAL(2,6020," + lv + ")", "SET_REG_VAL(2,6021,40)", "SET_REG_VAL_EX(2,15,6020,2,6021)"},
         3},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO(15, 7, 40); }, {}, 0},
        // Plain outputs switch at once; the delay does not apply.
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 11, 2.5, 1); }, {"SET_OUTPUT_IO(2,11,1)"}, 1},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(2, 11, 30, 31); }, {"SET_OUTPUT_IO_R(2,11,31)"}, 1},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO(2, 11, 40); }, {"GET_OUTPUT_IO(2,11,40)"}, 1},
        {[&] { e.DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(2, 11, 3.0); },
         {"USE_LOCAL_REG(2)", "SET_REG_VAL(2,6020,3)", "GET_OUTPUT_IO(2,11,6021)", "NOT(2,6021,6021)",
          "SET_OUTPUT_IO_R(2,11,6021)"},
         2},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const int before = e.Get_Thread_Ins_AllCount(2);
        const int beforeScan = e.Get_Thread_Ins_AllCount(15);
        rows[i].call();
        if (i == 6) {
            EXPECT_EQ(loop.TakeLines(15), (Lines{"SET_REG_VAL_R(15," + lv + ",15,40)"}));
            EXPECT_EQ(e.Get_Thread_Ins_AllCount(15) - beforeScan, 1);
        }
        EXPECT_EQ(loop.TakeLines(2), rows[i].lines) << "row " << i;
        EXPECT_EQ(e.Get_Thread_Ins_AllCount(2) - before, rows[i].booked) << "row " << i;
    }
    // The precise toggle reads the level register and queues its opposite,
    // all in one section; only the read and the change are booked.
    const int before = e.Get_Thread_Ins_AllCount(2);
    loop.TakeServices();
    e.DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(2, 7, 2.5);
    const Lines toggle = loop.TakeLines(2);
    ASSERT_EQ(toggle.size(), 2u + 3u + 1u + 9u);
    EXPECT_EQ(toggle[2], "SET_REG_VAL(2,6022," + lv + ")");
    EXPECT_EQ(toggle[5], "NOT(2,6021,6021)");
    EXPECT_EQ(toggle[14], "SET_REG_VAL_R(2,6021,15," + lv + ")");
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(2) - before, 12);
    EXPECT_EQ(loop.ServiceCount("SetThreadInsAppendToShadowFifoMode"), 2);
}

TEST_F(PreciseOut, TimedChangeRefusals) {
    Engine& e = MakeWithOutput7();
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 7, -0.1, 1); }));
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 7, 1.0, 2); }));
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(2, 7, 30, 30); }));
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(2, 7, 1.0, 2, 1.0); }));
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(2, 7, -1.0); }));
    EXPECT_TRUE(loop.TakeLines(2).empty());
    e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(2, 12, 1.0, 1, 1.0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"输出点 nOutIoID = 12 不是精密触发输出点 , 不支持脉冲输出 ."}));
    // A precise output of an engine whose scan thread is gone.
    e.ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 7, 1.0, 1);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"请先调用 Start_Buffer_Sync 初始化 ."}));
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(2, 7, 1.0, 1, 1.0); }));
    EXPECT_TRUE(loop.TakeLines(2).empty());
}

// The double with the PC-side output set answered by the test.
class CSetCurDouble : public CScriptedController {
public:
    int SetCurIoOutput(int nIoID, unsigned char nOutVal) override {
        Append(0, "PC(" + std::to_string(nIoID) + "," + std::to_string(nOutVal) + ")");
        return result;
    }
    int result = 1;
};

TEST_F(PreciseOut, ImmediateSetterSetsFromThePcThenQueuesWithoutDelay) {
    Engine& e = MakeWithOutput7();
    CSetCurDouble pc;
    CAxisLinkPortScope scope(pc);
    EXPECT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(8193, 1), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"DigitOut_PreciousTrig_SetCurIoOutput::nOutIoID == 8193 超出范围 [ 0 , 8192 ] ."}));
    EXPECT_TRUE(Reports([&] { e.DigitOut_PreciousTrig_SetCurIoOutput(7, 2); }));
    EXPECT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(7, 1), 1);
    EXPECT_EQ(pc.TakeLines(0), (Lines{"PC(7,1)"}));
    EXPECT_EQ(pc.TakeLines(14).back(), "APPEND_DATA_TO_FIFO_R(14,6020,0)");  // the highest free thread
    // A failed PC-side set queues nothing.
    pc.result = 0;
    EXPECT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(7, 0), 0);
    for (int t = 0; t < 15; ++t) EXPECT_TRUE(pc.TakeLines(t).empty() || t == 0) << t;
    // 8192 lies beyond the set-up's limit: the table grows, the output is plain.
    pc.result = 1;
    EXPECT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(8192, 0), 1);
    EXPECT_EQ(e.ConfigForTest().gcIoOut.GetSize(), 8193);
    bool plain = false;
    for (int t = 1; t < 15; ++t)
        for (auto& l : pc.TakeLines(t)) plain = plain || l == "SET_OUTPUT_IO(" + std::to_string(t) + ",8192,0)";
    EXPECT_TRUE(plain);
}

// The PC-side set answered, and the register list of the worker's read-back
// answered from the scan thread's bank, where the test writes what the
// looping program would mirror.
class CReadBackDouble : public CSetCurDouble {
public:
    int ReadControlerRegValWithRegIDList(int iThread, int* pIds, int n, double* pVals) override {
        for (int i = 0; i < n; ++i) pVals[i] = Reg(iThread, pIds[i]);
        // After the values are read and before the read-back stores them.
        if (duringRead) std::exchange(duringRead, nullptr)();
        return 1;
    }
    // Runs during the PC-side set, after the setter took its thread and
    // before it appends.
    int SetCurIoOutput(int nIoID, unsigned char nOutVal) override {
        if (duringSet) std::exchange(duringSet, nullptr)();
        return CSetCurDouble::SetCurIoOutput(nIoID, nOutVal);
    }
    // Runs as a plain output's level is appended (a setter's report there).
    void SET_OUTPUT_IO(int iThread, int nOutIoID, BYTE nVal) override {
        if (duringAppend) std::exchange(duringAppend, nullptr)();
        CSetCurDouble::SET_OUTPUT_IO(iThread, nOutIoID, nVal);
    }
    std::function<void()> duringRead, duringSet, duringAppend;
};

// A synced engine on the read-back double; the setter's output 3 is plain.
class PreciseOutThread : public PreciseOut {
protected:
    void SetUp() override {
        PreciseOut::SetUp();
        Engine& e = MakeCounting(true);
        rt = e.RuntimeForTest();
        scan = e.ConfigForTest().nScanThread;
    }
    // One pass of the worker's read-back: every thread ended, the busy one
    // with 3 instructions left.
    int ReadBack(int busy = -1) {
        for (int t = 0; t < rt.gnReg_BufLen.GetSize(); ++t) {
            double left = t == busy ? 3.0 : 0.0, done = 1.0;
            pc.WriteControlerRegVal(scan, rt.gnReg_BufLen[t], rt.gnReg_BufLen[t], &left);
            pc.WriteControlerRegVal(scan, rt.gnReg_Finished[t], rt.gnReg_Finished[t], &done);
        }
        Engine::Update_Loop_ReadIns_Buf buf;
        return engine->Update_Loop_ReadIns(buf);
    }
    CReadBackDouble pc;
    CAxisLinkPortScope pcScope{pc};
    Engine::tRuntime_State rt;
    int scan = -1;
};

// The immediate setter follows its last level on that level's thread while
// the thread still holds it. Once a read-back shows the thread free, another
// caller may claim it without a lock; until that caller books, the thread's
// estimate is 1 and its total unchanged, and the next set must still not
// append into the new owner's program.
TEST_F(PreciseOutThread, SetterLeavesItsThreadOnceReadBackFreeEvenIfAnotherCallerClaimedItUnbooked) {
    Engine& e = *engine;
    ASSERT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(3, 1), 1);
    EXPECT_EQ(pc.TakeLines(14), (Lines{"SET_OUTPUT_IO(14,3,1)"}));
    // Still held: a take meanwhile gets the next thread, the set follows on 14.
    ASSERT_EQ(ReadBack(14), 1);
    EXPECT_EQ(e.Get_Free_Thread(1), 13);
    ASSERT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(3, 0), 1);
    EXPECT_EQ(pc.TakeLines(14), (Lines{"SET_OUTPUT_IO(14,3,0)"}));
    // Read back free (twice: the unbooked claim of 13 above lasts a pass),
    // then claimed by another caller that has not booked yet.
    ASSERT_EQ(ReadBack(), 1);
    ASSERT_EQ(ReadBack(), 1);
    ASSERT_EQ(e.Get_Free_Thread(1), 14);
    ASSERT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(3, 1), 1);
    EXPECT_EQ(pc.TakeLines(14), Lines{}) << "the level went into the program of the thread's new owner";
    EXPECT_EQ(pc.TakeLines(13), (Lines{"SET_OUTPUT_IO(13,3,1)"}));
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(14), 2);
}

// The same thread freed while the setter appends to it: the read-back comes
// between the take of the held thread and the setter's booking, and another
// caller claims the thread at once.
TEST_F(PreciseOutThread, SetterKeepsItsHeldThreadFromAClaimWhileItAppends) {
    Engine& e = *engine;
    ASSERT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(3, 1), 1);
    EXPECT_EQ(pc.TakeLines(14), (Lines{"SET_OUTPUT_IO(14,3,1)"}));
    int claimed = -1, passed = 0;
    pc.duringSet = [&] {
        passed = ReadBack();
        claimed = e.Get_Free_Thread(1);
    };
    ASSERT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(3, 0), 1);
    ASSERT_EQ(passed, 1);
    EXPECT_EQ(pc.TakeLines(14), (Lines{"SET_OUTPUT_IO(14,3,0)"}));
    EXPECT_NE(claimed, 14) << "the claim took the thread the setter was appending to";
    // A set refused on the PC side appends nothing and holds its thread no
    // longer: read back free, it is the highest free thread again.
    pc.result = 0;
    ASSERT_EQ(e.DigitOut_PreciousTrig_SetCurIoOutput(3, 1), 0);
    ASSERT_EQ(ReadBack(), 1);
    EXPECT_EQ(e.Get_Free_Thread(1), 14);
}

// The free-thread take against the worker's read-back. A take claims a free
// thread with one compare-and-swap and no lock; the read-back stores what it
// read from the controller before. A thread claimed since the last
// read-back, whose owner has not booked or written anything yet, reads as
// ended; stored as free, a second caller would be handed it and the two
// programs would interleave in one controller thread. Claimed before this
// pass began or while it reads (the read-back runs on a thread of its own,
// paused between its register read and its store), it stays taken through
// this pass; never booked, it comes free at the pass after.
TEST_F(PreciseOutThread, AThreadClaimedSinceTheLastReadBackIsHandedOutOnceUntilThePassAfter) {
    Engine& e = *engine;
    for (const bool duringRead : {false, true}) {
        SCOPED_TRACE(duringRead ? "claimed while the read-back reads" : "claimed before the read-back");
        // Two passes leave every thread free and nothing claimed.
        ASSERT_EQ(ReadBack(), 1);
        ASSERT_EQ(ReadBack(), 1);
        int first = -1;
        if (duringRead) {
            std::atomic<bool> reading{false}, claimed{false};
            pc.duringRead = [&] {
                reading.store(true);
                while (!claimed.load()) std::this_thread::yield();
            };
            int passed = 0;
            std::thread worker([&] { passed = ReadBack(); });
            for (int i = 0; i < 10000 && !reading.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const bool paused = reading.load();
            if (paused) first = e.Get_Free_Thread(1);
            claimed.store(true);
            worker.join();
            ASSERT_TRUE(paused) << "the read-back never read its registers";
            ASSERT_EQ(passed, 1);
        } else {
            first = e.Get_Free_Thread(1);
            ASSERT_EQ(ReadBack(), 1);
        }
        ASSERT_EQ(first, kSetUp);
        EXPECT_EQ(e.RuntimeForTest().gnPending[kSetUp], 1);
        const int second = e.Get_Free_Thread(1);
        EXPECT_NE(second, first) << "one thread handed to two callers";
        EXPECT_EQ(second, kSetUp - 1);
        // Neither booked: the first comes free at the next pass, the second
        // (claimed after this pass) one pass later.
        ASSERT_EQ(ReadBack(), 1);
        EXPECT_EQ(e.Get_Free_Thread(1), first);
        EXPECT_EQ(e.Get_Free_Thread(1), kSetUp - 2);
    }
}

// A report while an output setter appends (between its take of the thread
// and its keep) hands the thread back to the read-backs: once they read it
// ended it is free again, and the next set goes on normally.
TEST_F(PreciseOutThread, ASetterReportedWhileItAppendsLeavesItsThreadToTheReadBacks) {
    Engine& e = *engine;
    CMyArray<int> outputs, levels;
    outputs.Add(3);
    levels.Add(1);
    const std::pair<const char*, std::function<int()>> setters[] = {
        {"Set_IoOut_State2", [&] { return e.Set_IoOut_State2(outputs, levels); }},
        {"DigitOut_PreciousTrig_SetCurIoOutput", [&] { return e.DigitOut_PreciousTrig_SetCurIoOutput(3, 1); }},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ReadBack(), 1);
        ASSERT_EQ(ReadBack(), 1);
        pc.duringAppend = [] { MY_ASSERT(false, u"the controller refused the instruction"); };
        EXPECT_TRUE(Reports([&] { set(); }));
        // The claim of the setter's take lasts one pass, as any claim.
        ASSERT_EQ(ReadBack(), 1);
        ASSERT_EQ(ReadBack(), 1);
        EXPECT_EQ(e.RuntimeForTest().gnPending[kSetUp], 0) << "the reported setter's thread stays busy";
        EXPECT_EQ(set(), 1);
        EXPECT_EQ(pc.TakeLines(kSetUp), (Lines{"SET_OUTPUT_IO(14,3,1)"}));
    }
}
