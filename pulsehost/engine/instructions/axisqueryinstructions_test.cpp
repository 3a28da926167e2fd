// Axis parameter and query instructions through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

// Drives axis parameter and query instructions by queuing byte-encoded records on thread 0,
// stepping the harness, then reading registers, axis state and the error text. Thread 0 is
// switched to its local registers before any record that names one, because Reg reads that bank.
// Run starts a new controller on each call, so an error or limit from one case cannot reach the
// next, and getters called after it see that latest controller.
class AxisQueryTest : public EngineTest {
protected:
    double Reg(int id) { return S().GetThread(0)->ReadLocalRegVal(id); }
    // Runs the records on a fresh controller with axis 0 mapped; the first error text.
    std::string Run(std::initializer_list<std::pair<int, Bytes>> records, int periods = 1) {
        // A new controller has no mapped axes, so axis 0 is mapped again here. The others stay
        // unmapped, which the cases on axes 1 and 2 rely on.
        Start(CEngineHarness::Options());
        MapVirtualAxis(0);
        Add(0, OP_USE_LOCAL_REG);
        // The records run in the order given on one thread, so a SET_REG_VAL must stand before the
        // register form that reads its register.
        for (const auto& r : records) Add(0, r.first, r.second);
        // EXPECT and not ASSERT, since gtest's fatal macros return without a value and this
        // function returns a string.
        EXPECT_TRUE(h->Step(periods));
        return ErrorText();
    }
};

TEST_F(AxisQueryTest, ScaleAndZeroKeepTheDeviceWhereItIs) {
    MapVirtualAxis(0);
    double hold[5] = {0.002, 0, 0, 0, 10};
    S().ResetParameterMovementData3TimesLine(0, hold, 1, 10, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step(2));
    Add(0, OP_USE_LOCAL_REG);
    // The device position is logical * scale + offset. A new scale must not move the device, so
    // the offset takes up the difference: at logical 10 and device 10, scale 4 needs 10 - 10 * 4 =
    // -30.
    Add(0, OP_SET_AXIS_SCALE, IntPadDouble(0, 4));
    ASSERT_TRUE(h->Step(2));  // an idle thread takes new records in the next period
    EXPECT_EQ(S().GetLogicalPos(0), 10);
    EXPECT_EQ(S().GetSent(0).nDevice, 10);
    EXPECT_EQ(S().GetZeroOffset(0), -30);
    // Zeroing changes the logical position instead: the present place becomes logical 0 while the
    // device stays at 10.
    Add(0, OP_SET_AXIS_ZEROS, IntPadDouble(0, 0));
    Add(0, OP_GET_POS, Ints({0, 1}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(Reg(1), 0);
    EXPECT_EQ(S().GetSent(0).nDevice, 10);
    EXPECT_EQ(S().ReadGlobalControlerRegVal(1000), 0);  // the virtual axis's register follows at once
    EXPECT_FALSE(S().HasError()) << ErrorText();

    // The bound itself is taken without an error; 2e20 in the loop is refused.
    EXPECT_EQ(Run({{OP_SET_AXIS_ZEROS, IntPadDouble(0, 1e20)}}), "");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs its own case because every ordered comparison with it is false, so a check that
    // only looks for values too large or too small would let it pass.
    for (double bad : {2e20, nan, double(INFINITY)}) {
        const std::string text = Run({{OP_SET_AXIS_ZEROS, IntPadDouble(0, bad)}});
        EXPECT_NE(text.find("fZeros 的值非法, fZeros 必须为有意义的浮点数, 并且 -1e20 < fZeros < 1e20"), std::string::npos) << text;
        EXPECT_EQ(S().GetLogicalPos(0), 0);
    }
    // Axis 8 is the first id past the range 0 to 7. The whole text is compared, so a second
    // message would fail the test too.
    EXPECT_EQ(Run({{OP_SET_AXIS_ZEROS, IntPadDouble(8, 1)}}),
              "执行 SET_AXIS_ZEROS(8,1.000000) 的时候发生错误, 指定轴超出了范围 ,指定轴必须满足: 0 <= iAxis < 8 ");
    // The register form applies the same check.
    EXPECT_NE(Run({{OP_SET_REG_VAL, IntPadDouble(3, INFINITY)}, {OP_SET_AXIS_ZEROS_R, Ints({0, 3})}})
                  .find("执行 SET_AXIS_ZEROS_R(0,3) 的时候发生错误, fZeros 的值非法"),
              std::string::npos);
    // Scale 0 and non-finite scales are refused.
    for (double bad : {0.0, nan, -double(INFINITY)}) {
        EXPECT_NE(Run({{OP_SET_AXIS_SCALE, IntPadDouble(0, bad)}}).find("fScale 的值非法"), std::string::npos);
        // A refused scale leaves the 1 that a newly mapped axis has. Translating a device position
        // back divides by the scale, so 0 could not be undone.
        EXPECT_EQ(S().GetOutputScale(0), 1);
    }
    // Axis 1 is inside the range but not mapped by Run, so this reaches the mapping check and not
    // the range check.
    EXPECT_NE(Run({{OP_SET_AXIS_SCALE, IntPadDouble(1, 2)}}).find("执行 SET_AXIS_SCALS(1,2.000000) 指令的时候，轴还没有被影射"),
              std::string::npos);
}

TEST_F(AxisQueryTest, LimitsAreSetOnlyToFinitePositiveValues) {
    // The single-value form sets both directions: the query and the negative limit each give 30.
    EXPECT_EQ(Run({{OP_SET_MAX_ACC, IntPadDouble(0, 30)}, {OP_GET_MAX_ACC, Ints({0, 1})}}), "");
    EXPECT_EQ(Reg(1), 30);
    EXPECT_EQ(S().GetMaxNegAcc(0), 30);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row is a record and a part of the error it must cause. Register 7 is never set and
    // reads 0, axis 8 is out of range, and axis 2 is valid but unmapped. The P_N row appends its
    // second double by hand, since IntPadDouble carries only one, giving 5 and then -1.
    struct Case {
        int op;
        Bytes block;
        std::string text;
    } cases[] = {
        {OP_SET_MAX_JERK, IntPadDouble(0, 0), "执行 SET_MAX_JERK 指令错误，参数 fJerk 的值必须大于0，当前值为 0.000000"},
        {OP_SET_MAX_VEL, IntPadDouble(0, nan), "执行 SET_MAX_VEL 指令错误，参数 fVel 的值必须大于0，当前值为 nan"},
        {OP_SET_MAX_ACC, IntPadDouble(0, INFINITY), "执行 SET_MAX_ACC 指令错误，参数 fAcc 的值必须大于0，当前值为 inf"},
        {OP_SET_MAX_ACC_P_N, [] { Bytes b = IntPadDouble(0, 5); double n = -1; b.insert(b.end(), (uint8_t*)&n, (uint8_t*)&n + 8); return b; }(),
         "执行 SET_MAX_ACC_P_N 指令错误，参数 fNegAcc 的值必须大于0，当前值为 -1.000000"},
        {OP_SET_MAX_VEL_R, Ints({0, 7}), "执行 SET_MAX_VEL_R 指令错误，参数 nSourceReg 的值必须大于0，当前值为 0.000000"},
        {OP_SET_MAX_JERK_R, Ints({0, 7}), "执行 SET_MAX_JERK_R 指令错误，参数 nSourceReg 的值必须大于0，当前值为 0.000000"},
        {OP_SET_MAX_VEL, IntPadDouble(8, 1), "执行 SET_MAX_VEL 指令错误，参数 nAxisID 的范围必须在 0<= nAxisID < 8 ,当前值为 8"},
        {OP_SET_MAX_JERK, IntPadDouble(2, 1), "执行 SET_MAX_JERK(2,1.000000) 的时候发生错误, 输入轴ID nAxisID 对应的轴还没有绑定"},
        {OP_GET_INTERPOLATION_SGO_LINE_SPEED, Ints({64, 1}), "参数 iTargetInterpoaltionBindThreadID 的值 64 超出了允许范围, 允许范围为 [0 - 63]"},
    };
    for (const Case& c : cases) {
        const std::string text = Run({{c.op, c.block}});
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // These are the limits axis 0 has after Run maps it, so a refused record must not have
        // changed them.
        EXPECT_EQ(S().GetMaxVel(0), 50);
        EXPECT_EQ(S().GetMaxAAcc(0), 2000);
        EXPECT_EQ(S().GetMaxNegAcc(0), 200);
    }
}

TEST_F(AxisQueryTest, StateQueriesAndBatches) {
    MapVirtualAxis(0);
    MapVirtualAxis(1);
    MapVirtualAxis(2);
    MapVirtualAxis(3);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SGO, IntPadDouble(1, 5));
    ASSERT_TRUE(h->Step(50));
    Add(0, OP_AXIS_PAUSE, Ints({1}));
    // The pause came during the move; these periods let axis 1 slow down to a stand, so that
    // running and physically moving give different answers below.
    ASSERT_TRUE(h->Step(300));
    Add(0, OP_CHECK_BE_AXIS_RUN, Ints({1, 1}));
    Add(0, OP_CHECK_BE_AXIS_PHYSICS_RUN, Ints({1, 2}));
    Add(0, OP_CHECK_BE_AXIS_PAUSE, Ints({1, 3}));
    Add(0, OP_GET_AXIS_END_POS, Ints({0, 4}));
    // Axes 0 to 3 go to registers 100 to 103 in order, so axis 1 lands in 101.
    Add(0, OP_GET_POS_BATCH, Ints({0, 3, 100, 103}));
    Add(0, OP_CHECK_BE_AXIS_RUN_BATCH, Ints({3, 5, 110, 112}));
    Add(0, OP_SGO, IntPadDouble(2, -7));
    // Read right after the SGO, the end position is already the target -7, not where the axis is.
    Add(0, OP_GET_AXIS_END_POS, Ints({2, 5}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(Reg(1), 1);  // paused counts as running
    EXPECT_EQ(Reg(2), 0);  // but it stands
    EXPECT_EQ(Reg(3), 1);
    EXPECT_EQ(Reg(4), 0);
    EXPECT_EQ(Reg(5), -7);
    EXPECT_EQ(Reg(100), 0);
    EXPECT_EQ(Reg(103), 0);
    EXPECT_EQ(Reg(101), S().GetLogicalPos(1));
    // Without this, the comparison above would also pass if axis 1 had never moved.
    EXPECT_NE(Reg(101), 0);
    EXPECT_EQ(Reg(111), 0);  // unmapped axis 4
    EXPECT_EQ(Reg(112), 0);

    // Batch ranges: reversed, unequal spans and axes outside the range are refused.
    for (auto range : {Ints({3, 1, 10, 12}), Ints({0, 2, 10, 11}), Ints({6, 8, 10, 12})}) {
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_GET_POS_BATCH, range);
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find("执行 GET_POS_BATCH("), std::string::npos) << ErrorText();
    }
}

TEST_F(AxisQueryTest, DevicePositionsTranslateBackToLogicalOnes) {
    MapVirtualAxis(0);
    S().SetNewPositionAndScale(0, 0, 4);
    S().SetZeroOffset(0, 3);
    Add(0, OP_USE_LOCAL_REG);
    // With scale 4 and offset 3 the device value is 13, and (13 - 3) / 4 gives back 2.5 exactly.
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 2.5 * 4 + 3));
    Add(0, OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS, Ints({0, 1, 2}));
    // The bad axis comes last, so one step gives both the translated value and the error text.
    Add(0, OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS, Ints({8, 1, 2}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(Reg(2), 2.5);
    EXPECT_EQ(ErrorText(), "执行指令 TRANSLATE_DEVICEPOS_2_LOGICALPOS 错误,参数 iAxisID 必须 0 <= ixisID < 8 , 当前值为 8");
}

// The register forms and queries no other test runs: SET_MAX_ACC_P_N_R takes
// both accelerations from its registers, GET_ACC and GET_MAX_VEL_BATCH write
// what the generator holds, and a batch that takes the interpolation status
// lock reports a register past the bank and leaves the lock free.
TEST_F(AxisQueryTest, RegisterLimitsAccelerationAndMaxVelocityQueriesAndALockedBatchWithABadRegister) {
    Start(CEngineHarness::Options());
    // The second argument is the maximum velocity. The two axes get different values so that a
    // batch writing them in the wrong order would show.
    MapVirtualAxis(0, 40);
    MapVirtualAxis(1, 30);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_REG_VAL, IntPadDouble(3, 150));
    Add(0, OP_SET_REG_VAL, IntPadDouble(4, 120));
    Add(0, OP_SET_MAX_ACC_P_N_R, Ints({1, 3, 4}));
    Add(0, OP_SGO, IntPadDouble(0, 5));
    // Few enough periods that axis 0 is still speeding up when GET_ACC reads it.
    ASSERT_TRUE(h->Step(5));
    Add(0, OP_GET_ACC, Ints({0, 10}));
    Add(0, OP_GET_MAX_VEL_BATCH, Ints({0, 1, 20, 21}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetMaxPosAcc(1), 150);
    EXPECT_EQ(S().GetMaxNegAcc(1), 120);
    EXPECT_GT(Reg(10), 0);  // ramping up, within the limit
    EXPECT_LE(Reg(10), 200);
    EXPECT_EQ(Reg(20), 40);
    EXPECT_EQ(Reg(21), 30);

    // A register that is not positive leaves the limits; an unmapped axis is named.
    EXPECT_NE(Run({{OP_SET_REG_VAL, IntPadDouble(3, 0)}, {OP_SET_MAX_ACC_P_N_R, Ints({0, 3, 3})}}).find("nSourcePosAccReg"),
              std::string::npos);
    EXPECT_EQ(S().GetMaxPosAcc(0), 200);
    EXPECT_NE(Run({{OP_SET_MAX_ACC_P_N_R, Ints({1, 3, 4})}}).find("执行 FUN_INS_SET_MAX_ACC_P_N_R(1,3,4) 指令的时候发生错误"),
              std::string::npos);

    // Three axes for three registers keeps the spans equal, so the refusal is about the register
    // numbers and not the shape of the range.
    const std::string text = Run({{OP_CHECK_BE_AXIS_RUN_BATCH, Ints({0, 2, 8094, 8096})}});
    EXPECT_NE(text.find("CHECK_BE_AXIS_RUN_BATCH"), std::string::npos) << text;
    EXPECT_EQ(Reg(8094), 0);
    EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 0, 1), -1);  // takes the status lock
}
