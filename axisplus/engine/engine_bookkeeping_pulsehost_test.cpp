// The engine's register blocks, output-data ids and property load on
// PulseHost on the simulated machine.
#include <gtest/gtest.h>

#include <memory>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"
#include "platform/win/msgbox.h"

namespace X = ZR_Controller_Extend_Cmd;
using zrplus::Reports;

namespace {

// The tests run against real register and thread state, so queued instructions must finish before
// a result is read back.
class EngineBookkeepingOnPulseHost : public zrplus::EngineOnPulseHostTest {};

}  // namespace

TEST_F(EngineBookkeepingOnPulseHost, PropertiesLoadIntoTheEnginesRecord) {
    Engine::tController_Prop prop;
    prop.Load();
    const auto engineProp = engine->ConfigForTest().cProp;
    // The last thread is the scan thread, so more than two leaves at least two others for
    // programs.
    EXPECT_GT(prop.nThreadCount, 2);
    EXPECT_EQ(prop.nThreadCount, engineProp.nThreadCount);
    EXPECT_EQ(prop.nAxisCount, engineProp.nAxisCount);
    EXPECT_EQ(prop.nThreadRegCount, engineProp.nThreadRegCount);
    EXPECT_EQ(prop.gnRegSlots.GetSize(), 0);  // the register tables stay the engine's
}

TEST_F(EngineBookkeepingOnPulseHost, ABlocksGuardsCatchAProgramWritingPastIt) {
    const int a = engine->New_Reg(0, 3);
    ASSERT_EQ(a, 5001);
    // Rows are indexed by thread + 2, because banks -2 and -1 come first; thread 0 is row 2.
    const auto block = engine->ConfigForTest().cProp.gcRegBlocks[2][0];
    EXPECT_EQ(Reg(0, 5000), block.m_fFirstGuard);
    EXPECT_EQ(Reg(0, 5004), block.m_fLastGuard);
    // The block's own registers are the application's.
    object->USE_LOCAL_REG(0);
    // Offsets 0 and 2 are the first and last of the three owned registers, 5001 and 5003, so both
    // guards stay intact.
    object->SET_REG_VAL(0, a, 1.0);
    object->SET_REG_VAL(0, a + 2, 3.0);
    ASSERT_TRUE(WaitIdle(0));
    // A second block with untouched guards is freed normally, which leaves only the first in the
    // list for the size check at the end.
    const int b = engine->New_Reg(0, 1);
    engine->Delete_Reg(0, b);
    // The upper guard overwritten.
    object->SET_REG_VAL(0, a + 3, 7.0);
    // Delete_Reg reads the guards back from the controller, so the queued write to 5004 must have
    // run first.
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_TRUE(Reports([&] { engine->Delete_Reg(0, a); }));
    EXPECT_EQ(engine->ConfigForTest().cProp.gcRegBlocks[2].GetSize(), 1);
}

TEST_F(EngineBookkeepingOnPulseHost, AnOutputChannelIsMappedOnce) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(engine->Get_Output_Data_ID(20, 1, 1, 3), 1000);
    const int threads = engine->ConfigForTest().cProp.nThreadCount;
    int booked = 0, mappedOn = -1;
    // The engine picks a free thread itself, so the booking is searched for across all threads.
    for (int t = 0; t < threads; ++t)
        if (const int n = engine->Get_Thread_Ins_AllCount(t); n > 0) {
            booked += n;
            mappedOn = t;
        }
    EXPECT_EQ(booked, 1);
    ASSERT_GE(mappedOn, 0);
    EXPECT_EQ(X::WaitForAllInsFinish(mappedOn), 1);  // the controller took the mapping
    EXPECT_EQ(engine->Get_Output_Data_ID(20, 1, 1, 3), 1000);
    EXPECT_EQ(engine->Get_Thread_Ins_AllCount(mappedOn), 1);  // nothing mapped again
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    SetMessageBoxCapture(false);
}

TEST_F(EngineBookkeepingOnPulseHost, TheBookedRingRangeRunsOnTheController) {
    struct Case {
        // The upper bound is excluded: 360 wraps to 0, and 725 loses two turns to give 5.
        double x, expected;
    } cases[] = {{370, 10}, {-10, 350}, {360, 0}, {725, 5}, {0, 0}};
    int booked = 0;
    for (const Case& c : cases) {
        // The result register 103 starts at -1, which no case expects, so a missing write cannot
        // pass as 0.
        SetRegs(0, 100, {c.x, 0, 360, -1});
        object->USE_LOCAL_REG(0);
        engine->CAL_RING_RANGE_R(0, 100, 101, 102, 103, 104, 105);
        booked += 7;
        ASSERT_TRUE(WaitIdle(0)) << c.x;
        EXPECT_DOUBLE_EQ(Reg(0, 103), c.expected) << c.x;
        EXPECT_DOUBLE_EQ(Reg(0, 100), c.x);  // the argument is kept
    }
    // Five cases at 7 instructions each give 35; the direct USE_LOCAL_REG calls are not booked.
    EXPECT_EQ(engine->Get_Thread_Ins_AllCount(0), booked);
}
