// Axis position triggers, the position wait and virtual axes on the scripted
// controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "axisplus/engine/engine_loopcount_testhelper.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineAxisTrig : public zrplus::LoopCountingTest {
protected:
    int TakenRegs() {
        const auto flags = engine->ConfigForTest().cProp.gnRegSlots;
        return static_cast<int>(std::count(flags.GetData(), flags.GetData() + flags.GetSize(), 1));
    }
};

}  // namespace

// Only -1 is endless: a count of 0 or 1 is counted down in its register too
// (without one the loop would fire the trigger at every increment).
TEST_F(EngineAxisTrig, EveryCountButMinusOneHasACountRegister) {
    Engine& e = MakeCounting(true);
    const int before = TakenRegs();
    for (int count : {0, 1}) EXPECT_EQ(e.Set_Axis_Trig_Output(2, 0, 5.0, 1.0, count, 7, 1, 0.0), 1) << count;
    EXPECT_EQ(TakenRegs(), before + 4);
    const auto trig = e.ConfigForTest().gcAxis[2].gcTrig;
    ASSERT_EQ(trig.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(trig[i].nReg_Remain, 0) << i;
        EXPECT_EQ(ctl.Reg(15, trig[i].nReg_Remain), static_cast<double>(i)) << i;
    }
}

TEST_F(EngineAxisTrig, TriggersTakeTheirRegistersOnTheScanThreadAndAreCountedAndCleared) {
    Engine& e = MakeCounting(true);
    const int before = TakenRegs();
    EXPECT_EQ(e.Set_Axis_Trig_Output(3, 0, 10.0, 2.5, -1, 7, 1, 99.0), 1);
    EXPECT_EQ(TakenRegs(), before + 1);  // count -1: no count register
    EXPECT_EQ(e.Set_Axis_Trig_Output(3, 1, 20.0, 1.0, 4, 8, 2, 0.0), 1);
    EXPECT_EQ(TakenRegs(), before + 3);
    EXPECT_EQ(TakeWaits(), (std::vector<int>{1, 1}));
    auto trig = e.ConfigForTest().gcAxis[3].gcTrig;
    ASSERT_EQ(trig.GetSize(), 2);
    EXPECT_EQ(trig[0].nReg_Remain, -1);
    EXPECT_EQ(trig[1].nMode, 1);
    EXPECT_EQ(trig[1].nTarget, 8);
    EXPECT_EQ(trig[1].nAction, 2);
    EXPECT_EQ(ctl.Reg(15, trig[0].nReg_NextPos), 10.0);
    EXPECT_EQ(ctl.Reg(15, trig[1].nReg_NextPos), 20.0);
    EXPECT_EQ(ctl.Reg(15, trig[1].nReg_Remain), 4.0);
    EXPECT_TRUE(ctl.Lines(15).empty());

    // The worker's read-back of the remaining counts.
    e.ChangeForTest([](auto& c, auto&) {
        c.gcAxis[3].gcTrig[0].nRemainMirror = 2;
        c.gcAxis[3].gcTrig[1].nRemainMirror = 3;
    });
    EXPECT_EQ(e.Get_Axis_Trig_Count(3), 5);
    // The loop is regenerated without the records (no wait); their three
    // registers are retired, to be freed once that loop has taken over.
    EXPECT_EQ(TakeWaits(), (std::vector<int>{0}));
    auto retired = e.RetiredTrigRegsForTest();
    std::vector<int> regs(retired.GetData(), retired.GetData() + retired.GetSize());
    std::sort(regs.begin(), regs.end());
    std::vector<int> expect = {trig[0].nReg_NextPos, trig[1].nReg_NextPos, trig[1].nReg_Remain};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(regs, expect);
    EXPECT_EQ(e.Get_Axis_Trig_Count(3), 0);  // the first call emptied the list
    EXPECT_TRUE(TakeWaits().empty());        // nothing left to remove: no regeneration
    for (int axis : {32, 40, -1}) EXPECT_FALSE(Reports([&] { EXPECT_EQ(e.Get_Axis_Trig_Count(axis), 0); })) << axis;

    EXPECT_EQ(e.Set_Axis_Trig_Output(5, 0, 1.0, 1.0, 2, 7, 1, 0.0), 1);
    EXPECT_EQ(TakenRegs(), before + 5);
    const auto five = e.ConfigForTest().gcAxis[5].gcTrig[0];
    TakeWaits();
    loopResult = 7;
    // Cleared: the records go, their registers are retired like the
    // counted ones, since the running loop still writes them until the
    // regenerated one takes over. A trigger set meanwhile gets others.
    EXPECT_EQ(e.Axis_Clear_Trig(5), 7);
    EXPECT_EQ(e.ConfigForTest().gcAxis[5].gcTrig.GetSize(), 0);
    EXPECT_EQ(TakenRegs(), before + 5);
    retired = e.RetiredTrigRegsForTest();
    ASSERT_EQ(retired.GetSize(), 5);
    EXPECT_EQ((std::vector<int>{retired[3], retired[4]}), (std::vector<int>{five.nReg_NextPos, five.nReg_Remain}));
    EXPECT_EQ(e.Set_Axis_Trig_Output(6, 0, 1.0, 1.0, 2, 7, 1, 0.0), 7);
    const auto six = e.ConfigForTest().gcAxis[6].gcTrig[0];
    for (int r : {six.nReg_NextPos, six.nReg_Remain})
        for (int i = 0; i < retired.GetSize(); ++i) EXPECT_NE(r, retired[i]) << "a retired register was handed out";
    EXPECT_EQ(TakenRegs(), before + 7);
    // The regenerated loop took over: the retired registers go back.
    e.FreeRetiredTrigRegs(retired.GetSize());
    EXPECT_EQ(TakenRegs(), before + 2);
    EXPECT_EQ(e.RetiredTrigRegsForTest().GetSize(), 0);
    EXPECT_EQ(e.Axis_Clear_Trig(6), 7);
    EXPECT_EQ(e.Axis_Clear_Trig(7), 7);  // no triggers: regenerates all the same
    EXPECT_EQ(TakeWaits(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(e.Axis_Clear_Trig(32), 0);
    EXPECT_TRUE(TakeWaits().empty());

    e.ChangeForTest([](auto&, auto& rt) { rt.gcAxisState[4].nTrigCounter = 12; });
    int n = -1;
    EXPECT_EQ(e.Axis_Get_Trigged_Count(4, n), 1);
    EXPECT_EQ(n, 12);
    n = -1;
    EXPECT_EQ(e.Axis_Get_Trigged_Count(32, n), 0);
    EXPECT_EQ(n, -1);
}

TEST_F(EngineAxisTrig, TriggersAndVirtualAxesWithoutBufferSyncTouchNoGlobalRegister) {
    Engine& e = MakeCounting(false);
    const int before = TakenRegs();
    ctl.TakeServices();
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Trig_Output(1, 0, 10.0, 1.0, 3, 7, 1, 0.0); }));
    EXPECT_TRUE(Reports([&] { e.Try_Map_Virtual_Axis_2_Buffer(2, 4, 5.0, 50.0, 500.0); }));
    EXPECT_EQ(TakenRegs(), before);
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.Lines(2).empty());
    EXPECT_TRUE(TakeWaits().empty());
    EXPECT_EQ(e.ConfigForTest().gcAxis[1].gcTrig.GetSize(), 0);
}

TEST_F(EngineAxisTrig, VirtualAxisMappingSkipsAnAxisAlreadyMapped) {
    Engine& e = MakeCounting(true);
    const int b = TakenRegs();
    EXPECT_EQ(e.Try_Map_Virtual_Axis_2_Buffer(2, 4, 0.0, 1.0, 1.0), 1);
    const Lines zero = ctl.TakeLines(2);
    ASSERT_EQ(zero.size(), 4u);
    EXPECT_EQ(zero[0], "USE_LOCAL_REG(2)");
    EXPECT_EQ(zero[1], "CHECK_BE_AXIS_MAP(2,4,6020)");
    EXPECT_EQ(zero[2], "CONDITION_JMP(2,6020,1,2)");
    EXPECT_EQ(zero[3].rfind("SET_VIRTUAL_AXIS_MAP(2,15,", 0), 0u);
    EXPECT_EQ(TakenRegs(), b + 1);  // the buffer register stays with the mapping

    EXPECT_EQ(e.Try_Map_Virtual_Axis_2_Buffer(2, 5, 5.0, 50.0, 500.0), 1);
    const Lines five = ctl.TakeLines(2);
    ASSERT_EQ(five.size(), 7u);
    EXPECT_EQ(five[2], "CONDITION_JMP(2,6020,1,5)");
    EXPECT_EQ(five[4], "SET_MAX_VEL(2,5,5)");
    EXPECT_EQ(five[5], "SET_MAX_ACC(2,5,50)");
    EXPECT_EQ(five[6], "SET_MAX_JERK(2,5,500)");
    EXPECT_EQ(TakenRegs(), b + 2);

    double one = 1.0;  // the controller answers: mapped already
    ctl.WriteControlerRegVal(2, 6020, 6020, &one);
    EXPECT_EQ(e.Try_Map_Virtual_Axis_2_Buffer(2, 5, 5.0, 50.0, 500.0), 1);
    EXPECT_EQ(TakenRegs(), b + 2);  // the new register went back

    ctl.PushRemain(0, 0, 0);  // the wait fails: 0, the register stays taken
    EXPECT_EQ(e.Try_Map_Virtual_Axis_2_Buffer(2, 6, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(TakenRegs(), b + 3);
}

TEST_F(EngineAxisTrig, PositionWaitsCompareTheScanThreadsPositionRegisters) {
    Engine& e = MakeCounting(true);
    const auto cfg = e.ConfigForTest();
    const std::string pos = std::to_string(cfg.gcAxis[1].nReg_Pos), prev = std::to_string(cfg.gcAxis[1].nReg_PrevPos);
    auto has = [](const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
    auto index = [](const Lines& l, const std::string& s) {
        return std::find(l.begin(), l.end(), s) - l.begin();
    };

    e.TILL_AXIS_POS(3, 1, 50.0, 1);
    const Lines up = ctl.TakeLines(3);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up[0], "USE_LOCAL_REG(3)");
    // Rising: first at or below on the previous position, then at or above on the current.
    const auto le = index(up, "CMPLE_R_C(3,6020,6020,50)"), he = index(up, "CMPHE_R_C(3,6020,6020,50)");
    ASSERT_LT(le, static_cast<long>(up.size()));
    ASSERT_LT(he, static_cast<long>(up.size()));
    EXPECT_LT(le, he);
    EXPECT_EQ(std::count(up.begin(), up.end(), "TILLTIME(3,1)"), 2);

    e.TILL_AXIS_POS(3, 1, 50.0, -1);
    const Lines down = ctl.TakeLines(3);
    EXPECT_LT(index(down, "CMPHE_R_C(3,6020,6020,50)"), index(down, "CMPLE_R_C(3,6020,6020,50)"));
    EXPECT_EQ(std::count(down.begin(), down.end(), "TILLTIME(3,1)"), 2);

    e.TILL_AXIS_POS(3, 1, 50.0, 0);
    const Lines either = ctl.TakeLines(3);
    EXPECT_TRUE(has(either, "CMPLE_R_C(3,6020,6020,50)"));
    EXPECT_TRUE(has(either, "CMPLE_R_C(3,6021,6021,50)"));
    EXPECT_TRUE(has(either, "CMPE_R_R(3,6020,6021,6021)"));
    EXPECT_EQ(std::count(either.begin(), either.end(), "TILLTIME(3,1)"), 1);

    // Which registers are copied: the full text of the copies names them.
    const std::string all = [&] {
        std::string s;
        for (const auto& l : up) s += l + "\n";
        return s;
    }();
    EXPECT_NE(all.find(prev), std::string::npos);
    EXPECT_NE(all.find(pos), std::string::npos);

    e.TILL_AXIS_POS(3, 1, 50.0, 2);
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"USE_LOCAL_REG(3)"}));
    EXPECT_TRUE(Reports([&] { e.TILL_AXIS_POS(3, 32, 50.0, 1); }));  // no such axis: nothing emitted
    EXPECT_TRUE(ctl.Lines(3).empty());
}

TEST_F(EngineAxisTrig, ATriggerOnAnAxisPastTheRecordsLimitIsRefusedBeforeTakingRegisters) {
    Engine& e = MakeCounting(true);
    const int before = TakenRegs();
    const int records = e.ConfigForTest().gcAxis.GetSize();
    for (int axis : {Engine::kAxisRecordLimit, Engine::kAxisRecordLimit + 1, 1 << 30}) {
        for (int count : {-1, 3}) {
            EXPECT_TRUE(Reports([&] { e.Set_Axis_Trig_Output(axis, 0, 10.0, 1.0, count, 7, 1, 0.0); }))
                << axis << " " << count;
            EXPECT_EQ(TakenRegs(), before) << axis << " " << count;
        }
    }
    EXPECT_EQ(e.ConfigForTest().gcAxis.GetSize(), records);
    EXPECT_TRUE(TakeWaits().empty());
    // The last record below the limit still takes its trigger.
    EXPECT_EQ(e.Set_Axis_Trig_Output(Engine::kAxisRecordLimit - 1, 0, 10.0, 1.0, 3, 7, 1, 0.0), 1);
    EXPECT_EQ(TakenRegs(), before + 2);
}
