// Jumps and symbols through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
// A record that adds 1 to local register r (through ADD_R_C).
Bytes Inc(int r) { return IntIntDouble(r, r, 1.0); }
}  // namespace

TEST_F(EngineTest, JumpByZeroIsReportedAndJumpByOneIsANoOp) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_JMP, Ints({1}));
    Add(0, OP_ADD_R_C, Inc(1));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    Add(0, OP_JMP, Ints({0}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(ErrorText(), "JMP 指令执行错误，不允许跳转的相对偏移为0");
}

TEST_F(EngineTest, ForwardJumpWaitsForItsTargetThenSkips) {
    Add(0, OP_USE_LOCAL_REG);
    CMotionCodeStruct* jump = Add(0, OP_JMP, Ints({5}));
    for (int i = 0; i < 3; ++i) Add(0, OP_ADD_R_C, Inc(1));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(jump->m_nExecCount, 2);  // three records follow: waits
    Add(0, OP_ADD_R_C, Inc(1));        // the fourth
    Add(0, OP_ADD_R_C, Inc(2));        // the target
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);  // the four were skipped
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 1.0);
    EXPECT_FALSE(S().HasError());
}

TEST_F(EngineTest, BackJumpNeedsItsWindow) {
    Add(0, OP_USE_LOCAL_REG);
    T(0)->SetBackJmpInsSize(2);
    Add(0, OP_ADD_R_C, Inc(1));
    Add(0, OP_ADD_R_C, Inc(2));
    Add(0, OP_ADD_R_C, Inc(3));
    Add(0, OP_JMP, Ints({-3}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "执行 JMP 错误 ，往回跳转指令数为 -3 ， 此只超出里指令区的范围，请在执行此指令前执行 SetBackJmpInsSize "
              "强制设置指令回跳的最大范围。");
    EXPECT_EQ(S().GetError().nCode, 0);

    Start(CEngineHarness::Options());
    Add(0, OP_USE_LOCAL_REG);
    S().SetBackJmpInsSize(0, 4);
    Add(0, OP_ADD_R_C, Inc(1));
    Add(0, OP_ADD_R_C, Inc(2));
    Add(0, OP_ADD_R_C, Inc(3));
    Add(0, OP_CONDITION_JMP, IntIntDouble(2, -3, 1.0));  // back to register 1's record once
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 2.0);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(EngineTest, BackJumpBeforeTheFirstRecordOfTheProgramIsRefused) {
    Add(0, OP_USE_LOCAL_REG);
    S().SetBackJmpInsSize(0, 100);
    Add(0, OP_JMP, Ints({-5}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("往回跳转指令数为 -5"), std::string::npos) << ErrorText();
}

TEST_F(EngineTest, ConditionalJumpsWithANaNRegister) {
    S().WriteLocalRegVal(0, 1, std::numeric_limits<double>::quiet_NaN());
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_CONDITION_JMP, IntIntDouble(1, 2, 0.0));  // never jumps
    Add(0, OP_ADD_R_C, Inc(2));
    Add(0, OP_CONDITION_NEG_JMP, IntIntDouble(1, 2, 0.0));  // always jumps
    Add(0, OP_ADD_R_C, Inc(3));
    Add(0, OP_ADD_R_C, Inc(4));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 4), 1.0);
}

TEST_F(EngineTest, SymbolLoopCountsToTenAndLeaves) {
    S().SetBackJmpInsSize(0, 10);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_GEN_SYM, GenSymBlock(7));
    Add(0, OP_ADD_R_C, Inc(1));
    Add(0, OP_CMPL_R_C, IntIntDouble(1, 2, 10.0));
    Add(0, OP_CONDITION_JMP_TO_SYM, CondSymBlock(2, 1.0, 7));
    Add(0, OP_ADD_R_C, Inc(3));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 10.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 1.0);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(EngineTest, SymbolJumpWaitsForItsGenSymThenJumpsForward) {
    Add(0, OP_USE_LOCAL_REG);
    CMotionCodeStruct* jump = Add(0, OP_JMP_TO_SYM, Ints({7}));
    Add(0, OP_ADD_R_C, Inc(1));
    ASSERT_TRUE(h->Step(3));
    EXPECT_EQ(jump->m_nExecCount, 3);
    Add(0, OP_GEN_SYM, GenSymBlock(7));
    Add(0, OP_ADD_R_C, Inc(2));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 1.0);
    EXPECT_FALSE(S().HasError());
}

TEST_F(EngineTest, MissingSymbolIsReportedOnlyAfterTenSeconds) {
    Add(0, OP_JMP_TO_SYM, Ints({9}));
    ASSERT_TRUE(h->Step());  // the wait starts
    h->Clock().AdvanceMs(10000);
    ASSERT_TRUE(h->Step());
    EXPECT_FALSE(S().HasError());  // exactly 10,000 ms: not yet
    h->Clock().AdvanceMs(1);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "执行 JMP_TO_SYM 错误，超过 10 秒没有找到跳转的符号（由 GEN_SYM 指定），这有可能是在规定的时间内，没有加入对应的 "
              "GEN_SYM(9) 指令，或者之前加入的 GEN_SYM 指令由于指令 FIFO 的关系，被清空（可以通过SetBackJmpInsSize设置覆盖范围足够的指令范围解决）");
}

TEST_F(EngineTest, AClearStartsTheNextSymbolWaitAfresh) {
    Add(0, OP_JMP_TO_SYM, Ints({9}));
    ASSERT_TRUE(h->Step());
    h->Clock().AdvanceMs(9000);
    ASSERT_TRUE(h->Step());
    S().ClearInsBuffer(0, u"ClearInsBuffer");
    h->Clock().AdvanceMs(5000);  // 14 s after the first wait began
    Add(0, OP_JMP_TO_SYM, Ints({9}));
    ASSERT_TRUE(h->Step(3));
    EXPECT_FALSE(S().HasError()) << ErrorText();  // the new wait is 0 s old
    h->Clock().AdvanceMs(10001);
    ASSERT_TRUE(h->Step());
    EXPECT_TRUE(S().HasError());
}

// Both bounds of a back jump, one step either side: the window (a jump of
// 1 - w is the longest taken) and the first record appended since the clear.
TEST_F(EngineTest, BackJumpBoundsHoldToTheRecord) {
    struct Case {
        int window, basis;
        bool refused;
    };
    // Records 0-3 are USE_LOCAL_REG and three NOPs, 4 and 5 add to registers 1
    // and 2, and the jump at 6 goes back while register 1 is still 1.
    for (const Case& c : {Case{3, -2, false}, Case{3, -3, true}, Case{100, -6, false}, Case{100, -7, true}}) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << ", jump " << c.basis);
        Start(CEngineHarness::Options());
        S().SetBackJmpInsSize(0, c.window);
        Add(0, OP_USE_LOCAL_REG);
        for (int i = 0; i < 3; ++i) Add(0, OP_NOP);
        Add(0, OP_ADD_R_C, Inc(1));
        Add(0, OP_ADD_R_C, Inc(2));
        Add(0, OP_CONDITION_JMP, IntIntDouble(1, c.basis, 1.0));
        ASSERT_TRUE(h->Step());
        if (c.refused) {
            EXPECT_NE(ErrorText().find("往回跳转指令数为 " + std::to_string(c.basis)), std::string::npos) << ErrorText();
            EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
        } else {
            EXPECT_FALSE(S().HasError()) << ErrorText();
            EXPECT_EQ(S().ReadLocalRegVal(0, 1), 2.0);
            EXPECT_EQ(S().ReadLocalRegVal(0, 2), 2.0);
        }
    }
}

// A symbol jump that found its symbol ends its wait: the next symbol wait
// of the thread is timed from its own start, not from the earlier one's.
TEST_F(EngineTest, AFoundSymbolEndsTheSymbolWait) {
    Add(0, OP_JMP_TO_SYM, Ints({7}));
    ASSERT_TRUE(h->Step());  // the wait starts
    Add(0, OP_GEN_SYM, GenSymBlock(7));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().GetRemainInsCount(0), 0);
    h->Clock().AdvanceMs(20000);
    Add(0, OP_JMP_TO_SYM, Ints({9}));
    ASSERT_TRUE(h->Step(3));
    EXPECT_FALSE(S().HasError()) << ErrorText();  // the new wait is 0 s old
    h->Clock().AdvanceMs(10001);
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("GEN_SYM(9)"), std::string::npos) << ErrorText();
}
