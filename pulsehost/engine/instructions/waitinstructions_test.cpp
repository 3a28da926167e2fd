// Wait instructions through the harness (T = 2 ms).
#include <gtest/gtest.h>

#include <cmath>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

TEST_F(EngineTest, TimedWaitsTakeWholePeriods) {
    // periods until a TILLTIME(t) followed by a register write is done.
    for (auto [ms, periods] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{5, 2}, std::pair{6, 3}}) {
        SCOPED_TRACE(ms);
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_TILLTIME, Ints({ms}));
        Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
        ASSERT_TRUE(h->Step());  // the wait starts
        int taken = 0;
        while (S().ReadLocalRegVal(0, 1) == 0.0 && taken < 10) {
            ASSERT_TRUE(h->Step());
            ++taken;
        }
        EXPECT_EQ(taken, periods);
    }
}

TEST_F(EngineTest, EachTimedWaitOfAProgramWaitsItsOwnTime) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILLTIME, Ints({6}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    Add(0, OP_TILLTIME, Ints({6}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(2, 1.0));
    ASSERT_TRUE(h->StepUntil([&] { return S().ReadLocalRegVal(0, 1) != 0.0; }, 10));
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);  // the second wait began where the first ended
    int taken = 0;
    while (S().ReadLocalRegVal(0, 2) == 0.0 && taken < 10) {
        ASSERT_TRUE(h->Step());
        ++taken;
    }
    EXPECT_EQ(taken, 3);
}

TEST_F(EngineTest, RegisterTimedWaitReadsItsRegisterAndRefusesBadValues) {
    S().WriteLocalRegVal(0, 3, 4.9);  // waits as for 4 ms: two periods
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILLTIME_R, Ints({3}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);

    for (double bad : {-1.0, std::nan(""), 1e12}) {
        Start(CEngineHarness::Options());
        S().WriteLocalRegVal(0, 3, bad);
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_TILLTIME_R, Ints({3}));
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find("执行 TILLTIME_R 指令的时候, 参数 iWaitTimeTickReg 的值"), std::string::npos)
            << ErrorText();
    }
    Start(CEngineHarness::Options());
    Add(0, OP_TILLTIME, Ints({-1}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "线程 0 执行 TILLTIME 指令的时候, 参数 nWaitTick 的值 -1 超出了允许范围, 允许范围为 [0 - 2147483647]");
}

TEST_F(EngineTest, InputWaitStopsAtTheFirstActiveInputAndReportsUnmappedOnes) {
    ASSERT_EQ(S().SetInIoID2Address(1, 0, 3, 0, 3), 0);
    S().OnInputIOReceived(3, 1);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILLIO_ORx, CountedBlock<int>({2}, {3, 7}));  // 7 is not mapped, never read
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    EXPECT_FALSE(S().HasError());

    Add(0, OP_TILLIO_ORx, CountedBlock<int>({2}, {7, 3}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(ErrorText(),
              "执行 TILLIO_OR? 的时候发生错误,指令访问了还没有映射的输入IO , IO的ID为 :7 , 请在访问前确保执行 SET_IOIN_MAP "
              "保证输入输入IO已经被映射");
}

TEST_F(EngineTest, NegativeInputWaitNamesItselfInTheMapsReport) {
    Add(0, OP_TILLIO_NEG, CountedBlock<int>({1}, {8}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "执行 TILLIO_NEG_OR? 的时候发生错误,指令访问了还没有映射的输入IO , IO的ID为 :8 , 请在访问前确保执行 SET_IOIN_MAP "
              "保证输入输入IO已经被映射");
}

TEST_F(EngineTest, InputWaitsHoldUntilTheirInputChanges) {
    ASSERT_EQ(S().SetInIoID2Address(1, 0, 4, 0, 4), 0);
    Add(0, OP_USE_LOCAL_REG);
    CMotionCodeStruct* wait = Add(0, OP_TILLIO_ORx, CountedBlock<int>({1}, {4}));
    Add(0, OP_TILLIO_NEG, CountedBlock<int>({1}, {4}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(wait->m_nExecCount, 2);
    S().OnInputIOReceived(4, 1);
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);  // the negative wait holds now
    S().OnInputIOReceived(4, 0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);

    Add(0, OP_TILLIO_ORx, CountedBlock<int>({0}, {}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(ErrorText(), "线程 0 执行 TILLIO_ORx 指令的时候, 参数 nIoIDRegCount 的值 0 超出了允许范围, 允许范围为 >= 1");
}

TEST_F(EngineTest, RegisterWaitNeedsExactEquality) {
    S().WriteLocalRegVal(0, 1, 0.1 + 0.2);
    Add(0, OP_USE_LOCAL_REG);
    CMotionCodeStruct* wait = Add(0, OP_TILLREG, IntPadDouble(1, 0.3));
    ASSERT_TRUE(h->Step(5));
    EXPECT_EQ(wait->m_nExecCount, 5);
    EXPECT_EQ(S().BeInsFinish(0), 0);
}
