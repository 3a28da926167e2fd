// The axis record exports on the shared machine (in-process PulseHost on the
// real clock, the looping program running): what the loop does with a
// binding, a delay, limit inputs, soft limits, stop inputs and the all-stop,
// and which calls regenerate it (its generation in register 2 of the scan
// thread).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "standins/card/simcard.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
constexpr double kInf = std::numeric_limits<double>::infinity();

class AxisRecords : public ExportsOnMachine {
protected:
    // Maps the axis and waits until the controller reports it mapped. A
    // drive that does not answer yet (a new fixture under load) stops the
    // mapping thread with an error, so each try takes a thread of its own.
    void MapAxis(int axis) {
        bool mapped = false;
        for (int t = 20; t < 30 && !mapped; ++t) {
            object->USE_LOCAL_REG(t);
            object->SET_AXIS_MAP(t, AxisCanOf(axis), axis % 6, axis);
            object->SET_AXIS_SCALE(t, axis, 1000);
            object->SET_MAX_VEL(t, axis, 100);
            object->SET_MAX_ACC(t, axis, 1000);
            object->SET_MAX_JERK(t, axis, 100000);
            object->CHECK_BE_AXIS_MAP(t, axis, 300);
            mapped = StepUntil(
                [&] {
                    int buffered = -1, finished = -1;
                    return object->GetThreadInsBufferRemainCount(t, buffered, finished) == 1 && buffered == 0 &&
                           finished == 1 && Reg(t, 300) == 1;
                },
                1000);
        }
        ASSERT_TRUE(mapped) << "axis " << axis;
    }
    static int AxisCanOf(int axis) { return axis / 6 + 1; }
    // Input nIoID is pin nIoID of CAN id 1's IO channel, read as it is.
    void MapInput(int nIoID) {
        object->SET_IOIN_MAP(0, 1, 6, nIoID, 0, nIoID);
        ASSERT_TRUE(WaitIdle(0));
    }
    void Pin(int nIoID, int level) { ASSERT_EQ(Sim().SetPin(1, 6, nIoID, level), 1); }
    void Sync() {
        X::Start_Buffer_Sync(-1);
        ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000)) << "no loop";
    }
    // Waits for a generation after g; false when none came.
    bool NewLoopAfter(double g) { return StepUntil([&] { return LoopGeneration() > g; }, 5000); }
    // No new generation within 100 periods (the real clock runs them).
    bool NoNewLoop(double g) {
        for (int i = 0; i < 100; ++i) {
            if (LoopGeneration() != g) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs));
        }
        return LoopGeneration() == g;
    }
    // The axis's drive stands still at *pos (counts) for 50 periods.
    bool Settles(int axis, long long* pos) {
        long long last = DrivePos(axis);
        int still = 0;
        const bool ok = StepUntil(
            [&] {
                const long long p = DrivePos(axis);
                still = (p == last) ? still + 1 : 0;
                last = p;
                return still >= 50;
            },
            10000);
        *pos = last;
        return ok;
    }
    // The loop is generated from the records as they are now.
    // Then the generation register stands still for 100 periods.
    void Current() {
        ASSERT_EQ(Engine()->Update_Loop_Ins(1), 1);
        for (int tries = 0; tries < 50; ++tries)
            if (NoNewLoop(LoopGeneration())) return;
        FAIL() << "the loop is regenerated again and again";
    }
    // Axis 1 follows axis 0: the loop computes its set-points, so its
    // limits act on them.
    void BindSlave() {
        MapAxis(0);
        MapAxis(1);
        Sync();
        ASSERT_EQ(X::Set_Axis_Bind(1, 0, 0, 1), 1);
        Current();
        int master = -1, state = 0;
        ASSERT_TRUE(StepUntil(
            [&] { return X::Get_Axis_Bind_State(1, &master, &state) == 1 && state == 1; }, 5000));
    }
    ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop Record(int axis) { return Engine()->ConfigForTest().gcAxis[axis]; }
};

TEST_F(AxisRecords, ABoundSlaveFollowsItsMasterUntilUnbound) {
    MapAxis(0);
    MapAxis(1);
    Sync();
    int master = 7, state = 7;
    X::Get_Axis_Bind_State(1, &master, &state);
    EXPECT_EQ(master, -1);

    double g = LoopGeneration();
    ASSERT_EQ(X::Set_Axis_Bind(1, 0, 0, 1), 1);
    ASSERT_TRUE(NewLoopAfter(g));
    // The binding takes the offset the two axes have when it starts: the
    // master moves only once the slave is bound.
    Current();
    EXPECT_TRUE(StepUntil(
        [&] { return X::Get_Axis_Bind_State(1, &master, &state) == 1 && master == 0 && state == 1; }, 5000))
        << master << " " << state;
    object->SGO(0, 0, 2.0);
    EXPECT_TRUE(StepUntil([&] { return DrivePos(0) == 2000 && DrivePos(1) == 2000; }, 5000))
        << DrivePos(0) << " " << DrivePos(1);

    g = LoopGeneration();
    ASSERT_EQ(X::Set_Axis_Bind(1, 0, 0, 0), 1);
    ASSERT_TRUE(NewLoopAfter(g));
    Current();
    object->SGO(0, 0, 0.5);
    EXPECT_TRUE(StepUntil([&] { return DrivePos(0) == 500; }, 5000));
    long long slave = 0;
    ASSERT_TRUE(Settles(1, &slave));
    EXPECT_EQ(slave, 2000) << "the unbound slave moved";
    EXPECT_EQ(X::Get_Axis_Bind_State(1, &master, &state), 1);
    EXPECT_EQ(master, -1);

    // A master outside the controller's 32 axes.
    EXPECT_TRUE(Reports([] { X::Set_Axis_Bind(1, 32, 0, 1); }));
    EXPECT_TRUE(Reports([] { X::Set_Axis_Bind(1, -1, 0, 1); }));
    EXPECT_TRUE(Reports([] { X::Set_Axis_Bind(-1, 0, 0, 1); }));
}

TEST_F(AxisRecords, DelaysTakeSlotsInOrderAndOnlyChangesRegenerate) {
    Sync();
    double g = LoopGeneration();
    EXPECT_EQ(X::Axis_Set_Delay(3, 0.0), 1);
    EXPECT_TRUE(NoNewLoop(g)) << "an unchanged delay regenerated";

    ASSERT_EQ(X::Axis_Set_Delay(3, 0.01), 1);
    ASSERT_TRUE(NewLoopAfter(g));
    const int slot3 = Record(3).nDelayResource;
    EXPECT_GE(slot3, 0);
    ASSERT_EQ(X::Set_Axis_Delay(5, 0.02), 1);  // the second entry, same effect
    EXPECT_EQ(Record(5).nDelayResource, slot3 + 1);
    ASSERT_EQ(X::Axis_Set_Delay(3, 0.03), 1);
    ASSERT_EQ(X::Axis_Set_Delay(3, 0.0), 1);
    EXPECT_EQ(Record(3).nDelayResource, slot3) << "a later change kept the slot";
    EXPECT_EQ(Record(3).fDelaySec, 0.0);

    Current();
    g = LoopGeneration();
    for (auto set : {X::Axis_Set_Delay, X::Set_Axis_Delay}) {
        Boxes();  // drops earlier boxes
        EXPECT_EQ(set(5, -0.5), 0);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"fDelay_s 应该不小于 0"});
        EXPECT_EQ(Record(5).fDelaySec, 0.02);
        EXPECT_TRUE(Reports([&] { set(5, std::nan("")); }));
    }
    EXPECT_TRUE(NoNewLoop(g));
}

TEST_F(AxisRecords, ALimitInputHoldsTheSlaveOnItsSideOnly) {
    MapInput(0);
    MapInput(1);
    BindSlave();
    // Input 0 guards the positive side and is active at level 1 (inverted);
    // input 1 guards the negative side and is active at level 0.
    Pin(0, 1);
    Pin(1, 1);
    double g = LoopGeneration();
    ASSERT_EQ(X::Set_Axis_Limit_Sensor(1, 0, 1, 1, 1), 1);
    ASSERT_EQ(X::Set_Axis_Limit_Sensor(1, 1, 0, 0, 1), 1);
    ASSERT_TRUE(NewLoopAfter(g));
    Current();
    g = LoopGeneration();
    EXPECT_EQ(X::Set_Axis_Limit_Sensor(1, 0, 1, 1, 1), 1);
    EXPECT_TRUE(NoNewLoop(g)) << "an identical call regenerated";

    object->SGO(0, 0, 3.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(0) == 3000; }, 5000));
    long long pos = 0;
    ASSERT_TRUE(Settles(1, &pos));
    EXPECT_LT(pos, 100) << "the slave moved into the active positive limit";
    object->SGO(0, 0, -1.0);
    EXPECT_TRUE(StepUntil([&] { return DrivePos(0) == -1000 && DrivePos(1) < -900; }, 5000))
        << "the free side is blocked: " << DrivePos(1);
    ASSERT_TRUE(Settles(1, &pos));

    // The negative input goes active (level 0, not inverted).
    Pin(1, 0);
    object->SGO(0, 0, -3.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(0) == -3000; }, 5000)) << DrivePos(0) << " " << DrivePos(1);
    ASSERT_TRUE(Settles(1, &pos));
    EXPECT_GT(pos, -1500) << "the slave moved on into the active negative limit";

    // Switched off: the slave follows again.
    g = LoopGeneration();
    ASSERT_EQ(X::Set_Axis_Limit_Sensor(1, 1, 0, 0, 0), 1);
    ASSERT_TRUE(NewLoopAfter(g));
    EXPECT_TRUE(StepUntil([&] { return DrivePos(1) < -2900; }, 5000)) << DrivePos(1);

    for (auto bad : {std::vector<int>{2, 1, 1}, {0, -1, 1}, {0, 1, 2}})
        EXPECT_TRUE(Reports([&] { X::Set_Axis_Limit_Sensor(1, 0, bad[0], bad[1], bad[2]); }))
            << bad[0] << bad[1] << bad[2];
}

TEST_F(AxisRecords, ASoftLimitHoldsTheSlaveAndSwitchedOffRestoresInfinity) {
    BindSlave();
    double g = LoopGeneration();
    ASSERT_EQ(X::Set_Axis_Limit_Pos(1, 0, 1, 1, 1.5), 1);
    ASSERT_TRUE(NewLoopAfter(g));
    object->SGO(0, 0, 3.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(0) == 3000; }, 5000));
    long long pos = 0;
    ASSERT_TRUE(StepUntil([&] { return DrivePos(1) >= 1000; }, 5000)) << "the slave does not follow";
    ASSERT_TRUE(Settles(1, &pos));
    EXPECT_EQ(pos, 1500);

    g = LoopGeneration();
    ASSERT_EQ(X::Set_Axis_Limit_Pos(1, 0, 1, 0, 1.5), 1);
    EXPECT_EQ(Record(1).fSlavePosLimit, kInf);
    ASSERT_TRUE(NewLoopAfter(g));
    EXPECT_TRUE(StepUntil([&] { return DrivePos(1) > 2900; }, 5000)) << DrivePos(1);

    // The master pair: set, then back to its defaults; an unchanged default
    // does not regenerate.
    ASSERT_EQ(X::Set_Axis_Limit_Pos(1, 1, 0, 1, -4.0), 1);
    ASSERT_EQ(X::Set_Axis_Limit_Pos(1, 1, 1, 1, 4.0), 1);
    EXPECT_EQ(Record(1).fMasterNegLimit, -4.0);
    EXPECT_EQ(Record(1).fMasterPosLimit, 4.0);
    ASSERT_EQ(X::Set_Axis_Limit_Pos(1, 1, 0, 0, 0.0), 1);
    ASSERT_EQ(X::Set_Axis_Limit_Pos(1, 1, 1, 0, 0.0), 1);
    EXPECT_EQ(Record(1).fMasterNegLimit, -kInf);
    EXPECT_EQ(Record(1).fMasterPosLimit, kInf);
    Current();
    g = LoopGeneration();
    EXPECT_EQ(X::Set_Axis_Limit_Pos(1, 1, 1, 0, 0.0), 1);
    EXPECT_TRUE(NoNewLoop(g));
}

TEST_F(AxisRecords, RepeatedStopInputCallsReturnZeroAndOnlyChangesRegenerate) {
    Sync();
    struct Call {
        int bEnable, result;
        bool regenerates;
    } calls[] = {{1, 1, true}, {1, 0, false}, {0, 1, true}, {0, 0, false}, {2, 0, false}, {1, 1, true}};
    for (const Call& c : calls) {
        Current();
        const double g = LoopGeneration();
        EXPECT_EQ(X::Set_Axis_Stop_Trig(0, 2, 0, c.bEnable), c.result) << c.bEnable;
        if (c.regenerates)
            EXPECT_TRUE(NewLoopAfter(g)) << c.bEnable;
        else
            EXPECT_TRUE(NoNewLoop(g)) << c.bEnable;
    }
    ASSERT_EQ(Record(0).gcStopInput.GetSize(), 1);
    EXPECT_EQ(Record(0).gcStopInput[0].nInput, 2);
    // A repeated add keeps the entry's inverted flag.
    EXPECT_EQ(X::Set_Axis_Stop_Trig(0, 2, 1, 1), 0);
    EXPECT_EQ(Record(0).gcStopInput[0].bInverted, 0);
}

TEST_F(AxisRecords, AllStopInputsStopEveryAxisAndBadFlagsChangeNothing) {
    MapInput(3);
    MapAxis(0);
    MapAxis(1);
    Sync();
    Pin(3, 0);
    Boxes();  // drops earlier boxes
    EXPECT_EQ(X::Set_Axis_All_Stop_Trig(3, 2, 1), 0);
    EXPECT_EQ(X::Set_Axis_All_Stop_Trig(3, 1, -1), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"bNormalOpen 应该在 [ 0 , 1 ] 内 .", u"bEnable 应该在 [ 0 , 1 ] 内 ."}));
    EXPECT_EQ(Engine()->ConfigForTest().gcAllStop.GetSize(), 0);

    // The call returns with the new loop generated; also when nothing changed.
    for (int bEnable : {1, 1, 0, 1}) {
        const double g = LoopGeneration();
        EXPECT_EQ(X::Set_Axis_All_Stop_Trig(3, 1, bEnable), 1);
        EXPECT_GT(LoopGeneration(), g) << bEnable;
    }
    EXPECT_EQ(Engine()->ConfigForTest().gcAllStop.GetSize(), 1);

    object->SGO(0, 0, 50.0);
    object->SGO(1, 1, -50.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(0) > 1000 && DrivePos(1) < -1000; }, 5000));
    Pin(3, 1);  // normally open: active at level 1
    long long pos0 = 0, pos1 = 0;
    ASSERT_TRUE(Settles(0, &pos0));
    ASSERT_TRUE(Settles(1, &pos1));
    EXPECT_LT(pos0, 50000);
    EXPECT_GT(pos1, -50000);
}

TEST_F(AxisRecords, TheManualAllStopIsPerformedAndCleared) {
    MapAxis(0);
    Sync();
    object->SGO(0, 0, 50.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(0) > 1000; }, 5000));
    EXPECT_EQ(X::Manual_Trig_All_Stop(), 1);
    long long pos = 0;
    ASSERT_TRUE(Settles(0, &pos));
    EXPECT_LT(pos, 50000);
    EXPECT_TRUE(StepUntil([&] { return Reg(ScanThread(), 5) == 0.0; }, 5000));
}

// Without the scan thread the all-stop request goes to the controller's
// global register 5.
TEST_F(AxisRecords, TheManualAllStopBeforeBufferSyncWritesTheGlobalRegister) {
    EXPECT_EQ(X::Manual_Trig_All_Stop(), 1);
    EXPECT_EQ(Reg(-1, 5), 1.0);
}

// Before buffer sync a setter that changes nothing returns at once; a
// change is kept for the first loop.
TEST_F(AxisRecords, SettersBeforeBufferSyncKeepTheirRecordsForTheFirstLoop) {
    EXPECT_EQ(X::Axis_Set_Delay(2, 0.0), 1);
    EXPECT_EQ(X::Set_Axis_Limit_Sensor(2, 9, 0, 1, 0), 1);
    EXPECT_EQ(X::Set_Axis_Limit_Pos(2, 0, 1, 0, 0.0), 1);
    EXPECT_EQ(X::Set_Axis_Stop_Trig(2, 9, 0, 0), 0);
    EXPECT_EQ(X::Set_Axis_Bind(1, 0, 0, 1), 1);
    EXPECT_EQ(X::Set_Axis_Limit_Pos(1, 0, 1, 1, 1.5), 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Record(1).nFollowMaster, 0);
    EXPECT_EQ(Record(1).fSlavePosLimit, 1.5);
    MapAxis(0);
    MapAxis(1);
    Sync();
    Current();
    int master = -1, state = 0;
    ASSERT_TRUE(StepUntil([&] { return X::Get_Axis_Bind_State(1, &master, &state) == 1 && state == 1; }, 5000));
    object->SGO(0, 0, 3.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(0) == 3000; }, 5000));
    long long pos = 0;
    ASSERT_TRUE(StepUntil([&] { return DrivePos(1) >= 1000; }, 5000)) << "the slave does not follow";
    ASSERT_TRUE(Settles(1, &pos));
    EXPECT_EQ(pos, 1500);
}

}  // namespace
}  // namespace zrplus
