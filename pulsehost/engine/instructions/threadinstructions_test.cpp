// Thread control instructions through the harness.
#include <gtest/gtest.h>

#include <string>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
Bytes PopErrorBlock(const std::u16string& text, std::initializer_list<int32_t> regs) {
    std::vector<char16_t> units(text.begin(), text.end());
    units.push_back(0);
    INS_POP_ERROR_MSG_Head head{static_cast<int32_t>(units.size()), static_cast<int32_t>(regs.size())};
    PackedArray t{2, static_cast<int>(units.size()), Bytes(units.size() * 2)};
    std::memcpy(t.data.data(), units.data(), units.size() * 2);
    return PackBlock({PackStruct(head), t, PackOf<int32_t>(regs)});
}
}  // namespace

TEST_F(EngineTest, ClearThreadInsRefusesItsOwnThreadAndIndexesOutsideTheThreads) {
    Add(0, OP_CLEAR_THREAD_INS, Ints({0}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "执行 CLEAR_THREAD_INS 错误, iTargetThreadID 的值不能为指令所在当前线程的ID值, 当前线程的ID为 0");
    Start(CEngineHarness::Options());
    Add(0, OP_CLEAR_THREAD_INS, Ints({3}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "执行 CLEAR_THREAD_INS 错误, iTargetThreadID 的值必须 < 3 , 当前值为 3");
    Start(CEngineHarness::Options());
    Add(0, OP_CLEAR_THREAD_INS, Ints({-1}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("参数 iTargetThreadID 的值 -1 超出了允许范围"), std::string::npos) << ErrorText();
}

TEST_F(EngineTest, ClearThreadInsEmptiesTheTargetAndUnselectsItsBank) {
    Add(1, OP_USE_LOCAL_REG);
    Add(1, OP_TILLTIME, Ints({1000}));
    Add(1, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    ASSERT_TRUE(h->Step());
    Add(0, OP_CLEAR_THREAD_INS, Ints({1}));
    ASSERT_TRUE(h->Step(2));  // thread 0 was idle: it takes the record a period later
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetRemainInsCount(1), 0);
    Add(1, OP_SET_REG_VAL, IntPadDouble(1, 2.0));
    ASSERT_TRUE(h->Step(2));
    EXPECT_NE(ErrorText().find("线程 1 执行 SET_REG_VAL 指令的时候, 指定的写入的目标寄存器无法区分"), std::string::npos)
        << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(1, 1), 0.0);
}

TEST_F(EngineTest, TillThreadInsFinishEndsWhileTheTargetRunsItsLastWait) {
    Add(1, OP_TILLTIME, Ints({100}));
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILL_THREAD_INS_FINISH, Ints({1}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    EXPECT_EQ(S().BeInsFinish(1), 0);  // thread 1 still waits

    Start(CEngineHarness::Options());
    Add(0, OP_TILL_THREAD_INS_FINISH, Ints({3}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("TILL_THREAD_INS_FINISH 指令的时候, 参数 iWaitTargetThreadID 的值 3 超出了允许范围, 允许范围为 [0 - 2]"),
              std::string::npos)
        << ErrorText();
}

TEST_F(EngineTest, TillThreadInsFinishWaitsWhileTheTargetHoldsARecordBehindItsWait) {
    Add(1, OP_TILLTIME, Ints({100}));
    Add(1, OP_TILLTIME, Ints({100}));
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILL_THREAD_INS_FINISH, Ints({1}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1.0));
    ASSERT_TRUE(h->Step(3));
    EXPECT_EQ(S().GetRemainInsCount(1), 1);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    ASSERT_TRUE(h->StepUntil([&] { return S().ReadLocalRegVal(0, 1) != 0.0; }, 60));
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

// A count whose write is refused ends the instruction: the flag register is not written.
TEST_F(EngineTest, RemainCountStopsAtItsFirstFailedWrite) {
    S().WriteLocalRegVal(0, 11, 5.0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_GET_THREAD_INS_BUFFER_REMAIN_COUNT, Ints({2, 9000, 11}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("GET_THREAD_INS_BUFFER_REMAIN_COUNT"), std::string::npos) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 11), 5.0);
}

TEST_F(EngineTest, RemainCountsOfOneThreadAndOfARange) {
    Add(2, OP_TILLTIME, Ints({100}));
    Add(2, OP_TILLTIME, Ints({100}));
    Add(2, OP_TILLTIME, Ints({100}));
    ASSERT_TRUE(h->Step());  // thread 2 holds its first wait, two records remain
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_GET_THREAD_INS_BUFFER_REMAIN_COUNT, Ints({2, 10, 11}));
    Add(0, OP_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH, Ints({1, 2, 100, 101, 200, 201}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 10), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 11), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 100), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 200), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 101), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 201), 0.0);

    struct Case {
        std::initializer_list<int32_t> block;
        const char* text;
    };
    for (const Case& c : {Case{{2, 1, 100, 99, 200, 199}, "参数 iEndCheckTargetThreadID 的值 1"},
                          Case{{1, 2, 100, 102, 200, 201}, "参数 nEndBufferLenRegID 的值 102"},
                          Case{{1, 2, 100, 100, 200, 201}, "参数 nEndBufferLenRegID 的值 100"},
                          Case{{1, 2, 100, 101, 200, 200}, "参数 nEndbeFinishAllInsRegID 的值 200"},
                          Case{{0, 3, 100, 103, 200, 203}, "参数 iEndCheckTargetThreadID 的值 3"}}) {
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH, Ints(c.block));
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
        EXPECT_EQ(S().ReadLocalRegVal(0, 100), 0.0);
    }
}

TEST_F(EngineTest, CopySectionHandsItsRecordsToTheTargetThread) {
    // Thread 1 waits for symbol 7, which only the copied GEN_SYM defines there:
    // its jump then skips the copied write of register 5.
    Add(1, OP_USE_LOCAL_REG);
    Add(1, OP_JMP_TO_SYM, Ints({7}));
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(5, 1.0));
    Add(0, OP_GEN_SYM, GenSymBlock(7));
    Add(0, OP_SET_REG_VAL, IntPadDouble(6, 1.0));
    Add(0, OP_END_COPY_INS);
    Add(0, OP_SET_REG_VAL, IntPadDouble(8, 1.0));
    ASSERT_TRUE(h->Step(4));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 6), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 8), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(1, 5), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(1, 6), 1.0);
}

TEST_F(EngineTest, CopySectionsNeitherNestNorEndWithoutABeginning) {
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    Add(0, OP_BEGIN_COPY_INS, Ints({2}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(ErrorText(), "线程 0 执行 BEGIN_COPY_INS 指令的时候, 上一个复制段 (目标线程 1) 还没有用 END_COPY_INS 结束, 复制段不能嵌套");
    EXPECT_EQ(S().GetRemainInsCount(1), 0);
    Start(CEngineHarness::Options());
    Add(0, OP_END_COPY_INS);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "线程 0 执行 END_COPY_INS 指令的时候, 没有对应的 BEGIN_COPY_INS 开始复制段");
    Start(CEngineHarness::Options());
    Add(0, OP_BEGIN_COPY_INS, Ints({5}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("参数 iCopyTargetThreadID 的值 5 超出了允许范围"), std::string::npos) << ErrorText();
}

TEST_F(EngineTest, PopErrorMsgFormatsItsRegistersAndStops) {
    S().WriteLocalRegVal(0, 3, 1.5);
    S().WriteLocalRegVal(0, 4, 2.0);
    S().WriteLocalRegVal(0, 5, -0.25);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_POP_ERROR_MSG, PopErrorBlock(u"a=%f, b=%f; c=%f!", {3, 4, 5}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "a=1.5, b=2; c=-0.25!");

    struct Case {
        std::u16string text;
        std::initializer_list<int32_t> regs;
        std::string expected;
    };
    for (const Case& c : {Case{u"keep %f as is", {}, "keep %f as is"},
                          Case{u"bad %d here", {3}, "线程 0 执行 POP_ERROR_MSG 指令的时候, 第 0 个寄存器在文本中没有对应的 %f 占位符, 寄存器个数为 1"},
                          Case{u"one %f", {3, 4}, "线程 0 执行 POP_ERROR_MSG 指令的时候, 第 1 个寄存器在文本中没有对应的 %f 占位符, 寄存器个数为 2"}}) {
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_POP_ERROR_MSG, PopErrorBlock(c.text, c.regs));
        ASSERT_TRUE(h->Step());
        EXPECT_EQ(ErrorText(), c.expected);
    }
}

TEST_F(EngineTest, CheckBeConnectClientFollowsTheConnection) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_CHECK_BE_CONNECT_CLIENT, Ints({1}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    S().SetClientConnected(0);
    Add(0, OP_CHECK_BE_CONNECT_CLIENT, Ints({1}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
}
