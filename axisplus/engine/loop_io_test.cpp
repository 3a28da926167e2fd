// The data-input, handwheel and thread-buffer sections of the looping
// program, run as straight programs on the in-process machine: the default
// machine's data device delivers a ramp (0, 1, 2 ...) on channel 0 every
// 10 ms, drive 1 has four axes.
#include <gtest/gtest.h>

#include "axisplus/engine/loop_section_testhelper.h"
#include "axisplus/testing/programtest_support.h"

namespace {

constexpr int kThread = 3;
constexpr int kDataID = 1000;
constexpr int kValueReg = 200, kCounterReg = 201;

class LoopIo : public zrplus::EngineSectionTest {
protected:
    void MapRamp() {
        object->SET_INPUT_DATA_MAP(kThread, 20, 0, 4, kDataID);
        object->RESET_INPUT_DATA_FIFO(kThread, kDataID, 1000);
        ASSERT_TRUE(RunThread(kThread));
    }
    // One refreshed data input (and one without an id and one without a
    // target register, which are skipped).
    void RefreshRamp() {
        engine->ChangeForTest([](auto& c, auto&) {
            c.gcDataIn.SetArraySize(3);
            c.gcDataIn[0].nID = -1;
            c.gcDataIn[0].nReg = 210;  // no counter either: a skipped record is not checked
            c.gcDataIn[1].nID = kDataID;
            c.gcDataIn[1].nReg = kValueReg;
            c.gcDataIn[1].nCounter = kCounterReg;
            c.gcDataIn[2].nID = kDataID + 1;  // not refreshed into a register, no counter
            c.gcDataIn[2].nReg = -1;
            c.gcDataIn[2].nCounter = -1;
        });
    }
    // Runs the section (between the optional instructions around it) and
    // checks that it booked exactly what the thread received.
    template <class F>
    void Pass(F section, int around = 0) {
        const int before = engine->Get_Thread_Ins_AllCount(kThread);
        section();
        EXPECT_EQ(Buffered(kThread), 1 + around + engine->Get_Thread_Ins_AllCount(kThread) - before);
        ASSERT_TRUE(RunThread(kThread));
    }
    void DrainPass() {
        Pass([&] {
            object->USE_LOCAL_REG(kThread);
            engine->UpdateLoop_DataIn(kThread);
        });
    }
};

}  // namespace

TEST_F(LoopIo, EveryValueThatArrivedIsDrainedAndCounted) {
    MapRamp();
    RefreshRamp();
    SetReg(kThread, kCounterReg, 0);
    SetReg(kThread, 210, -5);
    ASSERT_TRUE(Step(12));
    DrainPass();
    const double c1 = Reg(kThread, kCounterReg), v1 = Reg(kThread, kValueReg);
    EXPECT_GE(c1, 2);
    // The pass ran in the first period it was stepped; nine more and the
    // next pass's own period are ten periods, 20 ms: two values.
    ASSERT_TRUE(Step(9));
    DrainPass();
    const double c2 = Reg(kThread, kCounterReg), v2 = Reg(kThread, kValueReg);
    EXPECT_EQ(c2 - c1, 2);
    // The register holds the newest: the ramp went up by one per value counted.
    EXPECT_EQ(v2 - v1, c2 - c1);
    EXPECT_EQ(Reg(kThread, 210), -5);  // the record without an id was left alone

    // Nothing arrived: one test, the counter stays.
    DrainPass();
    EXPECT_LE(Reg(kThread, kCounterReg) - c2, 1);

    // A refreshed input without a counter is a programming error.
    engine->ChangeForTest([](auto& c, auto&) { c.gcDataIn[1].nCounter = -1; });
    object->USE_LOCAL_REG(kThread);
    EXPECT_TRUE(zrplus::Reports([&] { engine->UpdateLoop_DataIn(kThread); }));
}

TEST_F(LoopIo, AHandwheelMovesItsMappedAxisByValueTimesRatio) {
    MapRamp();
    // The map alone first: the device answers over a few periods.
    object->SET_AXIS_MAP(kThread, 1, 0, 0);
    ASSERT_TRUE(RunThread(kThread));
    ASSERT_TRUE(StepUntil(
        [&] {
            object->USE_LOCAL_REG(kThread);
            object->CHECK_BE_AXIS_MAP(kThread, 0, 300);
            return RunThread(kThread) && Reg(kThread, 300) == 1;
        },
        200));
    object->SET_AXIS_SCALE(kThread, 0, 1000);
    object->SET_MAX_VEL(kThread, 0, 1000);
    object->SET_MAX_ACC(kThread, 0, 10000);
    object->SET_MAX_JERK(kThread, 0, 100000);
    ASSERT_TRUE(RunThread(kThread));
    const auto cfg = engine->ConfigForTest();
    const int mapped0 = cfg.gcAxis[0].nReg_Mapped, mapped1 = cfg.gcAxis[1].nReg_Mapped;
    SetReg(kThread, mapped0, 1);  // what the loop's refresh writes
    SetReg(kThread, mapped1, 0);

    // Drain the input, so the handwheel's value is the next of the ramp.
    RefreshRamp();
    ASSERT_TRUE(Step(12));
    DrainPass();
    const double last = Reg(kThread, kValueReg);
    engine->ChangeForTest([](auto& c, auto&) {
        c.gcDataIn.SetArraySize(0);
        c.gcHandWheel.SetArraySize(1);
        c.gcHandWheel[0].nID = kDataID;
        c.gcHandWheel[0].bInitialised = 1;
        c.gcHandWheel[0].nBoundAxis = 0;
        c.gcHandWheel[0].fRatio = 0.5;
    });
    ASSERT_TRUE(Step(6));  // at least one more value
    auto wheelPass = [&](int axis) {
        Pass(
            [&] {
                object->USE_LOCAL_REG(kThread);
                object->GET_AXIS_END_POS(kThread, axis, 310);
                engine->UpdateLoop_HandWheel(kThread);
                object->GET_AXIS_END_POS(kThread, axis, 311);
            },
            2);
        return Reg(kThread, 311) - Reg(kThread, 310);
    };
    EXPECT_NEAR(wheelPass(0), 0.5 * (last + 1), 1e-9);

    // Bound to an axis the loop reads as unmapped: the value is taken, nothing moves.
    engine->ChangeForTest([](auto& c, auto&) { c.gcHandWheel[0].nBoundAxis = 1; });
    ASSERT_TRUE(Step(6));
    EXPECT_EQ(wheelPass(1), 0);

    // Ratio 0, or not initialised: nothing at all.
    for (int k = 0; k < 2; ++k) {
        engine->ChangeForTest([k](auto& c, auto&) {
            c.gcHandWheel[0].nBoundAxis = 0;
            c.gcHandWheel[0].fRatio = k == 0 ? 0.0 : 0.5;
            c.gcHandWheel[0].bInitialised = k == 0 ? 1 : 0;
        });
        const int before = engine->Get_Thread_Ins_AllCount(kThread);
        object->USE_LOCAL_REG(kThread);
        engine->UpdateLoop_HandWheel(kThread);
        EXPECT_EQ(Buffered(kThread), 1);
        EXPECT_EQ(engine->Get_Thread_Ins_AllCount(kThread), before);
        ASSERT_TRUE(RunThread(kThread));
    }
}

TEST_F(LoopIo, OneInstructionFillsTheBufferStateOfEveryThread) {
    const auto rt = engine->RuntimeForTest();
    const int n = rt.gnReg_BufLen.GetSize();
    ASSERT_EQ(n, kThreadCount);
    // Thread 7 holds three instructions, waiting in the first.
    object->TILLTIME(7, 100000);
    object->SET_REG_VAL(7, 100, 1);
    object->SET_REG_VAL(7, 101, 1);
    ASSERT_TRUE(Step(2));
    for (int t = 0; t < n; ++t) {
        SetReg(kThread, rt.gnReg_BufLen[t], -1);
        SetReg(kThread, rt.gnReg_Finished[t], -1);
    }
    Pass([&] {
        object->USE_LOCAL_REG(kThread);
        engine->UpdateLoop_Thread_Buffer_State(kThread);
    });
    EXPECT_EQ(engine->Get_Thread_Ins_AllCount(kThread), 1);
    double lengths[kThreadCount], finished[kThreadCount];
    ASSERT_EQ(object->ReadControlerRegVal(kThread, rt.gnReg_BufLen[0], rt.gnReg_BufLen[n - 1], lengths), 1);
    ASSERT_EQ(object->ReadControlerRegVal(kThread, rt.gnReg_Finished[0], rt.gnReg_Finished[n - 1], finished), 1);
    for (int t = 0; t < n; ++t) {
        if (t == kThread) continue;  // the thread running the instruction
        SCOPED_TRACE(t);
        if (t == 7) {
            EXPECT_GE(lengths[t], 2);
            EXPECT_EQ(finished[t], 0);
        } else {
            EXPECT_EQ(lengths[t], 0);
            EXPECT_EQ(finished[t], 1);
        }
    }
}
