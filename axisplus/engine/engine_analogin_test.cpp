// Analog inputs and handwheels on the scripted controller: their mapping
// programs, refusals, reads from the mirror and the handwheel's binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "axisplus/engine/engine_encoder_testhelper.h"
#include "testsupport/scratchdir.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineAnalogIn : public zrplus::EncoderEngineTest {};

}  // namespace

TEST_F(EngineAnalogIn, AnAnalogInputIsMappedAsAFloatAndReadFromTheMirror) {
    Engine& e = Make();
    const int reads = dbl.ServiceCount("ReadControlerRegVal");  // the engine's own, while it was built
    int loopRequests = 0;
    e.SetLoopUpdateHookForTest([&](int) { return ++loopRequests, 1; });
    EXPECT_EQ(e.AnalogIn_Init(2, 30, 7), 1);
    const Lines lines = dbl.TakeLines(14);
    EXPECT_TRUE(Has(lines, "SET_INPUT_DATA_MAP(14,2,30,8,1000)"));
    EXPECT_TRUE(Has(lines, "RESET_INPUT_DATA_FIFO(14,1000,1000)"));
    EXPECT_EQ(loopRequests, 1);
    EXPECT_EQ(e.AnalogIn_Get_DataIn_Channel(7), 1000);
    const Engine::tControl_Config c = e.ConfigForTest();
    ASSERT_EQ(c.gcAnalogIn.GetSize(), 8);
    EXPECT_NE(c.gcAnalogIn[7].nReg, -1);
    EXPECT_EQ(c.gcAnalogIn[7].nReg, c.gcDataIn[30 + 2 * 256].nReg);
    double v = -1;
    EXPECT_EQ(e.AnalogIn_Read_Value(7, &v), 1);
    EXPECT_EQ(v, 0.0);
    e.ChangeForTest([](auto& cfg, auto&) { cfg.gcAnalogIn[7].fValue = 2.5; });
    EXPECT_EQ(e.AnalogIn_Read_Value(7, &v), 1);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(dbl.ServiceCount("ReadControlerRegVal"), reads);  // answered on the PC
    // A second input of the same stream shares its registers and the loop
    // is not regenerated again.
    EXPECT_EQ(e.AnalogIn_Init(2, 30, 100), 1);
    EXPECT_EQ(loopRequests, 1);
}

TEST_F(EngineAnalogIn, AnalogRefusals) {
    Engine& e = Make();
    ASSERT_EQ(e.AnalogIn_Init(2, 30, 3), 1);
    dbl.TakeLines(14);
    CaptureBoxes();
    double v = 9;
    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
        std::u16string box;
    };
    const std::vector<Row> rows = {
        {"id 101", [&] { return e.AnalogIn_Init(2, 31, 101); }, 0, u"nAnalog_ID 应该在 [ 0 , 100 ] 之间 , 当前值 101"},
        {"id -1", [&] { return e.AnalogIn_Init(2, 31, -1); }, 0, u"nAnalog_ID 应该在 [ 0 , 100 ] 之间 , 当前值 -1"},
        {"second", [&] { return e.AnalogIn_Init(2, 31, 3); }, 0,
         u"模拟量输入 nAnalog_ID = 3 已经初始化 , 请勿重复初始化 ."},
        {"read inside", [&] { return e.AnalogIn_Read_Value(1, &v); }, 0,
         u"nAnalog_ID = 1 未初始化 , 请调用 AnalogIn_Init 初始化 ."},
        {"read outside", [&] { return e.AnalogIn_Read_Value(4, &v); }, 0,
         u"nAnalog_ID = 4 未初始化 , 请调用 AnalogIn_Init 初始化 ."},
        {"channel inside", [&] { return e.AnalogIn_Get_DataIn_Channel(1); }, 0,
         u"nAnalog_ID = 1 未初始化 , 请调用 AnalogIn_Init 初始化 ."},
        {"channel -1", [&] { return e.AnalogIn_Get_DataIn_Channel(-1); }, -1,
         u"nAnalog_ID = -1 未初始化 , 请调用 AnalogIn_Init 初始化 ."},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.call(), r.result) << r.what;
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{r.box}) << r.what;
    }
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(dbl.TakeLines(14).empty());
    EXPECT_EQ(e.AnalogIn_Init(2, 31, 100), 1);
}

TEST_F(EngineAnalogIn, HandWheelNeedsBufferSyncAndIsMappedOnce) {
    Engine& e = Make();
    CaptureBoxes();
    EXPECT_EQ(e.HandWheel_Init(15, 201, 1), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"请先调用 Start_Buffer_Sync 初始化 ."});
    EXPECT_EQ(e.ConfigForTest().gcHandWheel.GetSize(), 0);
    e.ChangeForTest([](auto& c, auto&) { c.nScanThread = c.cProp.nThreadCount - 1; });
    int loopRequests = 0;
    e.SetLoopUpdateHookForTest([&](int) { return ++loopRequests, 1; });
    dbl.TakeLines(14);
    EXPECT_EQ(e.HandWheel_Init(15, 201, 1), 1);
    const Lines lines = dbl.TakeLines(14);
    EXPECT_TRUE(Has(lines, "SET_INPUT_DATA_MAP(14,15,201,4,1000)"));
    EXPECT_TRUE(Has(lines, "RESET_INPUT_DATA_FIFO(14,1000,1000)"));
    // Not regenerated and no register refresh: it does nothing until bound.
    EXPECT_EQ(loopRequests, 0);
    const Engine::tHandWheel w = e.ConfigForTest().gcHandWheel[1];
    EXPECT_EQ(w.bInitialised, 1);
    EXPECT_EQ(w.nID, 1000);
    EXPECT_EQ(w.nReg, -1);
    EXPECT_EQ(w.fRatio, 0.0);
    EXPECT_EQ(w.fMinPos, -1e9);
    EXPECT_EQ(w.fMaxPos, 1e9);
    EXPECT_EQ(e.HandWheel_Init(15, 202, 1), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"手脉 nHandWheel_Data_ID = 1 已经初始化 , 请勿重复初始化 ."});
    EXPECT_TRUE(dbl.TakeLines(14).empty());
}

TEST_F(EngineAnalogIn, BindingDiscardsTheGatheredSamplesAndRegeneratesTheLoop) {
    Engine& e = MakeSynced();
    int loopRequests = 0;
    e.SetLoopUpdateHookForTest([&](int) { return ++loopRequests, 1; });
    ASSERT_EQ(e.HandWheel_Init(15, 201, 1), 1);
    EXPECT_EQ(e.HandWheel_Bind_Axis(1, 0, -1e-4), 1);
    EXPECT_EQ(dbl.readCalls, std::vector<std::string>{"GetInputChannelData(1000,1000)"});
    EXPECT_EQ(loopRequests, 1);
    Engine::tHandWheel w = e.ConfigForTest().gcHandWheel[1];
    EXPECT_EQ(w.nBoundAxis, 0);
    EXPECT_EQ(w.fRatio, -1e-4);
    // Binding again changes axis and ratio and regenerates again.
    EXPECT_EQ(e.HandWheel_Bind_Axis(1, 2, 0.5), 1);
    EXPECT_EQ(loopRequests, 2);
    w = e.ConfigForTest().gcHandWheel[1];
    EXPECT_EQ(w.nBoundAxis, 2);
    EXPECT_EQ(w.fRatio, 0.5);
    // An uninitialised handwheel: the box, the table grown to it.
    CaptureBoxes();
    EXPECT_EQ(e.HandWheel_Bind_Axis(4, 0, 1.0), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"手脉 nHandWheel_Data_ID = 4 未初始化 ."});
    EXPECT_EQ(e.ConfigForTest().gcHandWheel.GetSize(), 5);
    // and the refused binding left in its record nothing a later
    // initialisation would take over (it would move axis 0 at once).
    w = e.ConfigForTest().gcHandWheel[4];
    EXPECT_EQ(w.nBoundAxis, -1);
    EXPECT_EQ(w.fRatio, 0.0);
    EXPECT_EQ(loopRequests, 2);
    EXPECT_TRUE(Reports([&] { e.HandWheel_Bind_Axis(1, -1, 1.0); }));
    dbl.inputReadResult = 0;
    EXPECT_TRUE(Reports([&] { e.HandWheel_Bind_Axis(1, 0, 1.0); }));
}

TEST_F(EngineAnalogIn, InitialisationsWithoutAControllerAnswerEndWithNothingStored) {
    Engine& e = MakeSynced();
    dbl.PushRemain(0, 0, 0);
    EXPECT_EQ(e.AnalogIn_Init(2, 30, 3), 0);
    EXPECT_EQ(e.ConfigForTest().gcAnalogIn[3].nID, -1);
    dbl.PushRemain(0, 0, 0);
    EXPECT_EQ(e.HandWheel_Init(15, 201, 1), 0);
    EXPECT_EQ(e.ConfigForTest().gcHandWheel[1].bInitialised, 0);
    EXPECT_TRUE(dbl.TakeLines(14).empty());
    // With the controller answering again both go through.
    EXPECT_EQ(e.AnalogIn_Init(2, 30, 3), 1);
    EXPECT_EQ(e.HandWheel_Init(15, 201, 1), 1);
}

TEST_F(EngineAnalogIn, TheHandWheelSelfTestEndsItsProcessWithExitCodeZero) {
    // The engine's worker threads run: the child starts afresh. It ends
    // without its teardown, so its fixture's folder lies in a scratch folder
    // of this process.
    const zrtest::ScratchTmpDir childTmp("zr_handwheel_child");
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Engine& e = MakeSynced();
            e.HandWheel_SelfTest();
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
