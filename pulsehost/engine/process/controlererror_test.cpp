// Controller error records: the numbered texts and what the first error does.
#include <gtest/gtest.h>

#include <set>

#include "pulsehost/engine/process/controlererror.h"
#include "pulsehost/engine/testing/enginefixture_testhelper.h"

// The text and the record count differently: the text shows index 2, while nPosition is 3 because
// it counts the records fetched, the running one included. The text also swaps the last two
// arguments, so {3, 40, 1} prints as (3,1,40).
TEST_F(EngineTest, NumberedErrorCarriesHeaderThreadPositionAndRecord) {
    S().onExecuteBegin = [&](int, __int64, CMotionCodeStruct* ins) {
        if (ins->m_nInsType == OP_SET_AXIS_MAP) S().ReportErrorCode(EControlerError::AxisMapAxisOutOfRange);
    };
    Add(0, OP_NOP);
    Add(0, OP_NOP);
    Add(0, OP_SET_AXIS_MAP, Ints({3, 40, 1}));  // index 2
    // One step runs both NOPs and the failing record, since the hook raises the error only for
    // OP_SET_AXIS_MAP.
    ASSERT_TRUE(h->Step());
    // The bound is the smaller of the logical (8) and physical (32) axis counts.
    EXPECT_EQ(ErrorText(), "错误：线程 : 0 , 指令 ：2\nSET_AXIS_MAP(3,1,40): 第4个参数超出控制卡物理轴的允许范围（0-7）\n");
    const CEngineErrorRecord e = S().GetError();
    EXPECT_EQ(e.nThread, 0);
    EXPECT_EQ(e.nPosition, 3);
    EXPECT_EQ(e.nCode, 0);
    // An 8-byte head plus three 4-byte arguments: 8 + 3 * 4 = 20.
    EXPECT_EQ(e.flatRecord.size(), 20u);
    EXPECT_EQ(ReadInsValue<int>(e.flatRecord.data(), 0), OP_SET_AXIS_MAP);
}

TEST_F(EngineTest, IoMapErrorsHandTheSinkTheFiveArgumentsOfSetIoinMap) {
    S().onExecuteBegin = [&](int, __int64, CMotionCodeStruct*) { S().ReportErrorCode(EControlerError::SetIoInMapPinTaken); };
    Add(1, OP_SET_IOIN_MAP, Ints({1, 2, 3, 0, 9}));
    ASSERT_TRUE(h->Step());
    const CEngineErrorRecord e = S().GetError();
    EXPECT_EQ(e.nThread, 1);
    // The int at offset 4 is the byte length of the arguments alone, 5 * 4 = 20, without the head.
    EXPECT_EQ(ReadInsValue<int>(e.flatRecord.data(), 4), 20);
    EXPECT_EQ(Utf8(e.text), "执行 SET_IOIN_MAP(1,2,3,0,9) 时，指定的nCanID，nChannel目标设备的是定的 iInIoIndex 引脚已经被影射过了");
}

TEST_F(EngineTest, EveryCodeKeepsOrDropsTheHeader) {
    const std::set<int> withHeader = {0, 1, 3, 4, 5};
    S().onExecuteBegin = [&](int, __int64, CMotionCodeStruct*) {
        // A single execution raises the whole table, so the reports arrive in ascending code
        // order.
        for (int code = 0; code <= 46; ++code)
            if (const CControlerErrorRow* row = FindControlerError(code)) S().ReportErrorCode(row->eCode);
    };
    Add(0, OP_NOP);
    ASSERT_TRUE(h->Step());
    const auto reports = S().GetAllReports();
    ASSERT_EQ(reports.size(), 45u);
    int i = 0;
    for (int code = 0; code <= 46; ++code) {
        // The skip must come before i advances, as unused codes left no report: code 17 reads
        // reports[17] and code 20 reads reports[18].
        if (code == 18 || code == 19) continue;
        const std::string text = Utf8(reports[static_cast<size_t>(i++)]);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(text.rfind("错误：线程 : 0 , 指令 ：0\n", 0) == 0, withHeader.count(code) == 1) << code << ": " << text;
        EXPECT_FALSE(text.empty());
    }
}

TEST_F(EngineTest, TillioCodesJoinTheIdsAndTgoRShowsTheRegistersValue) {
    S().onExecuteBegin = [&](int, __int64, CMotionCodeStruct* ins) {
        S().ReportErrorCode(ins->m_nInsType == OP_TILLIO_ORx ? EControlerError::TillIoOrNotMapped
                                                               : EControlerError::TgoRAxisNotMapped);
    };
    // The leading count becomes part of the name, TILLIO_OR3, and the three ids follow joined by
    // commas.
    Add(0, OP_TILLIO_ORx, CountedBlock<int>({3}, {4, 5, 9}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "执行 TILLIO_OR3(4,5,9) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射");

    // The first error sticks, so the second case needs a new start or ErrorText would still return
    // the TILLIO text.
    Start(CEngineHarness::Options());
    S().onExecuteBegin = [&](int, __int64, CMotionCodeStruct* ins) {
        if (ins->m_nInsType == OP_TGO_R) S().ReportErrorCode(EControlerError::TgoRAxisNotMapped);
    };
    // The 6 in the TGO_R record is a register number; the text must show the 12.5 stored there.
    S().WriteLocalRegVal(0, 6, 12.5);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TGO_R, Ints({2, 6}));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "调用 TGO_R(2,12.500000) 指令的时候，对应的轴还没有映射，请在调用TGO前调用 SET_AXIS_MAP 设置轴映射");
}

TEST_F(EngineTest, AfterTheFirstErrorNothingFinishesAndLaterReportsChangeNothing) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_DIV_R_R, Ints({1, 2, 3}));
    ASSERT_TRUE(h->Step());
    const std::string first = ErrorText();
    ASSERT_FALSE(first.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(T(i)->GetRunFlag(), 0);

    // The error cleared the run flags; setting one again shows that a restarted thread still
    // cannot get past a record.
    S().RunProcess(1);
    CMotionCodeStruct* nop = Add(1, OP_NOP);
    const int reports = S().GetErrorReports();
    Add(1, OP_BEGIN_COPY_INS, Ints({0}));  // its append-time run is skipped: no report
    EXPECT_EQ(S().GetErrorReports(), reports);
    ASSERT_TRUE(h->Step(3));
    // Three steps execute the same record three times, and the position stays 1 because nothing
    // more is fetched.
    EXPECT_EQ(nop->m_nExecCount, 3);  // runs, never finishes
    EXPECT_EQ(T(1)->GetPosition(), 1);
    S().ReportErrorMsg(u"second", -1, -1, 0);
    EXPECT_EQ(ErrorText(), first);
}

TEST_F(EngineTest, MalformedRecordsOfAPreCodeAreReportedAtAppend) {
    Add(2, OP_TILL_INTERPOLATION_S, Ints({1, 2, 3, 4}));
    EXPECT_EQ(ErrorText(), "线程 2 执行 TILL_INTERPOLATION_S 指令错误, 指令的参数格式不正确");
    // The error text was there before any step; running the thread must not report the record a
    // second time.
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().GetErrorReports(), 1);
}

TEST_F(EngineTest, CodesOutsideTheTableAreAProgrammingError) {
    // Called directly because ReportErrorCode takes only the enum. The assertion must fire before
    // the sink is reached, so no error is recorded. -1 is absent since it marks texts made by
    // handlers.
    for (int code : {18, 19, 47, -2}) EXPECT_THROW(S().ProcessDumpErrorMsg(0, 0, nullptr, code), CMy_Assert_Exception);
    EXPECT_FALSE(S().HasError());
}

// The table holds codes 0..46 but 18 and 19, each once, with its text.
TEST(ControlerErrorTable, EveryStableNumberHasOneRowAndItsText) {
    int rows = 0;
    // Runs one past each end, so -1 and 47 check that the lookup returns null outside the table.
    for (int code = -1; code <= 47; ++code) {
        const CControlerErrorRow* row = FindControlerError(code);
        const bool expected = code >= 0 && code <= 46 && code != 18 && code != 19;
        ASSERT_EQ(row != nullptr, expected) << code;
        if (!row) continue;
        ++rows;
        EXPECT_EQ(static_cast<int>(row->eCode), code);
        EXPECT_NE(std::u16string(row->pText), u"");
    }
    // 47 numbers from 0 to 46, less the two unused ones.
    EXPECT_EQ(rows, 45);
    EXPECT_EQ(std::u16string(ControlerErrorText(EControlerError::TgoAxisInterpolating)),
              u"调用 TGO(%d,%f) 指令的时候，对应的轴正用于插补运动");
}
