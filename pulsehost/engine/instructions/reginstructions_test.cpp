// Register instructions, run on a controller thread through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row of the table test: the inputs, the instruction with its block, and the register to look
// at afterwards. dest repeats the destination ID that is packed inside block, so the two must be
// changed together.
struct RegCase {
    const char* name;
    std::vector<std::pair<int, double>> inputs;  // local registers set before the run
    int op;
    Bytes block;
    int dest;
    double expected;  // NaN: expect NaN
};

// Ties the tests to the local registers of thread 0: Run selects that bank before the program, and
// R reads results back from it.
class RegisterTest : public EngineTest {
protected:
    // Runs the records on thread 0 with the local bank selected.
    void Run(const std::vector<std::pair<int, Bytes>>& program) {
        Add(0, OP_USE_LOCAL_REG);
        for (const auto& [op, block] : program) Add(0, op, block);
        // The whole program has to be added before this single step, since the tests look at the
        // results right after Run. A fatal failure here leaves only Run, not the calling test.
        ASSERT_TRUE(h->Step());
    }
    double R(int id) { return S().ReadLocalRegVal(0, id); }
};

// Packs the block that RegListLogic reads: count, destination, then the register IDs. The count is
// given separately and must match the length of regs for the list to be used in full.
Bytes List(int count, int dest, std::initializer_list<int> regs) {
    Bytes b = Ints({count, dest});
    const Bytes r = Ints(regs);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}
}  // namespace

TEST_F(RegisterTest, ResultsOfTheArithmeticLogicAndIntegerViews) {
    // Each row has a destination of its own, outside the input registers, so a row cannot disturb
    // another one's operands. Inputs such as register 3, 12 or 37 are shared and set again by each
    // row that needs them. The 48-bit expectations are unsigned patterns: 281474976710655 is 2^48
    // - 1, all bits set.
    const std::vector<RegCase> cases = {
        {"ORx_R {0, NaN}", {{1, 0.0}, {2, kNaN}}, OP_ORx_R, List(2, 100, {1, 2}), 100, 1.0},
        {"ANDx_R {1, NaN}", {{3, 1.0}, {4, kNaN}}, OP_ANDx_R, List(2, 101, {3, 4}), 101, 1.0},
        {"ANDx_R {1, 0}", {{3, 1.0}, {5, 0.0}}, OP_ANDx_R, List(2, 102, {3, 5}), 102, 0.0},
        {"XORx_R {1, 2, 0, -3}", {{6, 1}, {7, 2}, {8, 0}, {9, -3}}, OP_XORx_R, List(4, 103, {6, 7, 8, 9}), 103, 1.0},
        {"ORx_R count 0", {}, OP_ORx_R, List(0, 104, {}), 104, 0.0},
        {"ORx_R {1}", {{3, 1.0}}, OP_ORx_R, List(1, 114, {3}), 114, 1.0},
        {"XORx_R {1}", {{3, 1.0}}, OP_XORx_R, List(1, 115, {3}), 115, 1.0},
        {"XORx_R {1, 2}", {{6, 1}, {7, 2}}, OP_XORx_R, List(2, 116, {6, 7}), 116, 0.0},
        {"AND_TABLEx_R_C count 0", {}, OP_AND_TABLEx_R_C, Ints({0, 105}), 105, 1.0},
        {"NOT NaN", {{10, kNaN}}, OP_NOT, Ints({10, 106}), 106, 0.0},
        {"NOT 0", {{11, 0.0}}, OP_NOT, Ints({11, 107}), 107, 1.0},
        {"CMPE_R_R NaN NaN", {{12, kNaN}}, OP_CMPE_R_R, Ints({12, 12, 108}), 108, 0.0},
        {"CMPNE_R_R NaN NaN", {{12, kNaN}}, OP_CMPNE_R_R, Ints({12, 12, 109}), 109, 1.0},
        {"CMPL_R_R NaN", {{12, kNaN}, {13, 1.0}}, OP_CMPL_R_R, Ints({12, 13, 110}), 110, 0.0},
        {"CMPLE_R_C 2 <= 2", {{14, 2.0}}, OP_CMPLE_R_C, IntIntDouble(14, 111, 2.0), 111, 1.0},
        {"ADD_R_C", {{15, 1.25}}, OP_ADD_R_C, IntIntDouble(15, 112, 2.0), 112, 3.25},
        {"ATAN2_R_R y=1 x=0", {{16, 1.0}, {17, 0.0}}, OP_ATAN2_R_R, Ints({16, 17, 113}), 113, M_PI / 2},
        {"ROUND_R 2.5", {{20, 2.5}}, OP_ROUND_R, Ints({20, 120}), 120, 3.0},
        {"ROUND_R -2.5", {{21, -2.5}}, OP_ROUND_R, Ints({21, 121}), 121, -2.0},
        {"ROUND_R -2.6", {{22, -2.6}}, OP_ROUND_R, Ints({22, 122}), 122, -3.0},
        {"ROUND_R inf", {{23, kInf}}, OP_ROUND_R, Ints({23, 123}), 123, kInf},
        {"ROUND_R NaN", {{24, kNaN}}, OP_ROUND_R, Ints({24, 124}), 124, kNaN},
        {"FLOOR_R -0.5", {{25, -0.5}}, OP_FLOOR_R, Ints({25, 125}), 125, -1.0},
        {"BIT_NOT_UINT48 0", {{30, 0.0}}, OP_BIT_NOT_UINT48, Ints({30, 130}), 130, 281474976710655.0},
        {"BIT_AND_UINT48 -1 255", {{31, -1.0}, {32, 255.0}}, OP_BIT_AND_UINT48, Ints({31, 32, 131}), 131, 255.0},
        {"BIT_OR_UINT48 2^48 1", {{33, 281474976710656.0}, {34, 1.0}}, OP_BIT_OR_UINT48, Ints({33, 34, 132}), 132, 1.0},
        {"SHIFT_INT32_DATA -8 by -1", {{35, -8.0}}, OP_SHIFT_INT32_DATA, Ints({35, 135, -1}), 135, 4294967292.0},
        {"SHIFT_UINT32_DATA -8 by -1", {{35, -8.0}}, OP_SHIFT_UINT32_DATA, Ints({35, 136, -1}), 136, 2147483644.0},
        {"SHIFT_INT32_DATA 1 by 33", {{36, 1.0}}, OP_SHIFT_INT32_DATA, Ints({36, 137, 33}), 137, 2.0},
        {"SHIFT_INT48_DATA_R -1 by 0", {{37, -1.0}, {38, 0.0}}, OP_SHIFT_INT48_DATA_R, Ints({37, 138, 38}), 138,
         281474976710655.0},
        {"SHIFT_INT48_DATA_R 2^47 by -1", {{39, 140737488355328.0}, {40, -1.0}}, OP_SHIFT_INT48_DATA_R,
         Ints({39, 139, 40}), 139, 211106232532992.0},
        // Every shift at or beyond -48 fills with the sign (the count is held at 63).
        {"SHIFT_INT48_DATA_R -1 by -48", {{37, -1.0}, {41, -48.0}}, OP_SHIFT_INT48_DATA_R, Ints({37, 141, 41}), 141,
         281474976710655.0},
        {"SHIFT_INT48_DATA_R 5 by -48", {{42, 5.0}, {41, -48.0}}, OP_SHIFT_INT48_DATA_R, Ints({42, 142, 41}), 142, 0.0},
        {"SHIFT_INT48_DATA_R -1 by -100", {{37, -1.0}, {43, -100.0}}, OP_SHIFT_INT48_DATA_R, Ints({37, 143, 43}), 143,
         281474976710655.0},
        {"SHIFT_UINT48_DATA_R 1 by 47", {{44, 1.0}, {45, 47.0}}, OP_SHIFT_UINT48_DATA_R, Ints({44, 144, 45}), 144,
         140737488355328.0},
        {"COMBINE max max", {{50, 4294967295.0}}, OP_COMBINE_2_UINT32_DATA_TO_INT64_DATA, Ints({50, 50, 150}), 150, -1.0},
        {"COMBINE 1 1", {{51, 1.0}}, OP_COMBINE_2_UINT32_DATA_TO_INT64_DATA, Ints({51, 51, 151}), 151, 4294967297.0},
        {"SET_REG_VAL", {}, OP_SET_REG_VAL, IntPadDouble(152, -7.5), 152, -7.5},
        {"POW_R_C", {{53, 3.0}}, OP_POW_R_C, IntIntDouble(53, 153, 2.0), 153, 9.0},
    };
    // Selected once for the whole table, because the bank choice outlasts the record that made it.
    Add(0, OP_USE_LOCAL_REG);
    for (const RegCase& c : cases) {
        // Inputs have to be in place before the record is added, since the steps that follow
        // execute it.
        for (const auto& [id, v] : c.inputs) S().WriteLocalRegVal(0, id, v);
        CMotionCodeStruct* ins = Add(0, c.op, c.block);
        // The result is meaningful only once the record has run, so its execution count is awaited
        // before the destination is read.
        ASSERT_TRUE(h->StepUntil([&] { return ins->m_nExecCount > 0; }, 3));
        const double got = R(c.dest);
        // NaN compares unequal to itself, so EXPECT_EQ could not confirm a NaN result.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
    // Also shows that the rows with NaN, infinities, empty lists and oversized shift counts finish
    // without an error report.
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(RegisterTest, GetTimeIsTheTickInMilliseconds) {
    S().SetTick(999);  // the next period is tick 1000
    Run({{OP_GET_TIME, Ints({7})}});
    // 1000 ticks reading as 2000 ms corresponds to a control period of 2 ms.
    EXPECT_EQ(R(7), 2000.0);
}

TEST_F(RegisterTest, DelayLinePrimesWithTheFirstValueAndZeroCopiesThrough) {
    Add(0, OP_USE_LOCAL_REG);
    std::vector<double> out;
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        S().WriteLocalRegVal(0, 1, v);
        // A new record is added for each value, yet the line continues because all of them name
        // resource 77. The record after it has count 0 and copies register 1 straight to register
        // 3.
        Add(0, OP_DELAY, Ints({1, 2, 3, 77}));
        CMotionCodeStruct* last = Add(0, OP_DELAY, Ints({1, 3, 0, 78}));
        // Waiting for the second record is enough, as the one before it in the same thread's
        // program has then run too.
        ASSERT_TRUE(h->StepUntil([&] { return last->m_nExecCount > 0; }, 3));
        out.push_back(R(2));
        EXPECT_EQ(R(3), v);
    }
    // The line starts as 1, 1, 1. After the inputs 2, 3 and 4 it holds 2, 3, 4, so the fifth run
    // is the first to return 2.
    EXPECT_EQ(out, (std::vector<double>{1, 1, 1, 1, 2}));
    EXPECT_FALSE(S().HasError());
}

TEST_F(RegisterTest, ADelayLineShrinksFromItsOldestEndAndGrowsWithTheCurrentValue) {
    Add(0, OP_USE_LOCAL_REG);
    std::vector<double> out;
    // {count, source}: the line of 3 holds 1, 2, 3 before it shrinks to 1.
    for (auto [count, v] : {std::pair{3, 1.0}, {3, 2.0}, {3, 3.0}, {1, 4.0}, {2, 5.0}, {2, 6.0}}) {
        S().WriteLocalRegVal(0, 1, v);
        CMotionCodeStruct* ins = Add(0, OP_DELAY, Ints({1, 2, count, 77}));
        ASSERT_TRUE(h->StepUntil([&] { return ins->m_nExecCount > 0; }, 3));
        out.push_back(R(2));
    }
    EXPECT_EQ(out, (std::vector<double>{1, 1, 1, 3, 4, 5}));
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(RegisterTest, BatchArithmeticStopsAtTheFirstFailedWrite) {
    for (int op : {OP_ADD_R_R_BATCH, OP_MUL_R_R_BATCH, OP_CMPLE_R_R_BATCH}) {
        SCOPED_TRACE(op);
        // Started anew for each operation, so that register 5 and the error text checked below
        // belong to the current one.
        Start(CEngineHarness::Options());
        S().WriteLocalRegVal(0, 1, 2.0);
        // Three elements, each with register 1 as both sources. The middle destination, 9000, lies
        // outside the local registers and makes its write fail.
        const Bytes batch =
            PackBlock({PackOf<int>({3}), PackOf<int>({1, 1, 1}), PackOf<int>({1, 1, 1}), PackOf<int>({5, 9000, 6})});
        Run({{op, batch}});
        // One check serves all three: 2 + 2 and 2 * 2 give 4, and 2 <= 2 gives 1.
        EXPECT_NE(R(5), 0.0);
        EXPECT_EQ(R(6), 0.0);  // after the failing write to 9000
        EXPECT_NE(ErrorText().find("指定写入寄存器的ID超过了局部寄存器允许范围"), std::string::npos) << ErrorText();
    }
}

TEST_F(RegisterTest, TheLongestDelayLineIsTaken) {
    S().WriteLocalRegVal(0, 1, 6.5);
    // 1048576 is the limit itself and must pass. The new line is filled with 6.5, so its oldest
    // value is already 6.5 on the first run.
    Run({{OP_DELAY, Ints({1, 2, 1048576, 79})}});
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(R(2), 6.5);
}

TEST_F(RegisterTest, DivisionByZeroReportsTheRegisterAndKeepsTheDestination) {
    S().WriteLocalRegVal(0, 1, 5.0);
    S().WriteLocalRegVal(0, 3, 42.0);
    // Register 2 is the divisor and is left unset, which the test relies on being 0.
    Run({{OP_DIV_R_R, Ints({1, 2, 3})}});
    EXPECT_EQ(ErrorText(), "执行 DIV_R_R 的时候发生错误，被除数的值不能为0，请检查 iSourceReg2：2 对应的值确保此值不为0");
    // The 42 put there beforehand proves that nothing was written, which a destination of 0 could
    // not show.
    EXPECT_EQ(R(3), 42.0);
}

TEST_F(RegisterTest, CopiesWithinTheBankAndAcrossThreadsAndBanks) {
    S().WriteLocalRegVal(0, 1, 3.5);
    S().WriteLocalRegVal(0, 2, 1.0);   // pointer to register 1
    S().WriteLocalRegVal(0, 3, 40.0);  // pointer to register 40
    // The middle number of SET_REG_VAL_R names the target space: -3 the selected bank, 2 the local
    // registers of thread 2, -1 the global registers. The SET_REG_VAL_EX record reads through
    // pointer register 2 in the selected bank and writes through pointer register 3 into thread 1.
    Run({{OP_SET_REG_VAL_R, Ints({1, -3, 9})},
         {OP_SET_REG_VAL_R, Ints({1, 2, 9})},
         {OP_SET_REG_VAL_R, Ints({1, -1, 80959})},
         {OP_SET_REG_VAL_EX, Ints({-3, 2, 1, 3})}});
    EXPECT_EQ(R(9), 3.5);
    EXPECT_EQ(S().ReadLocalRegVal(2, 9), 3.5);
    EXPECT_EQ(S().ReadGlobalControlerRegVal(80959), 3.5);
    EXPECT_EQ(S().ReadLocalRegVal(1, 40), 3.5);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(RegisterTest, BatchesWriteInOrderAndStopAtTheFirstFailedWrite) {
    const Bytes setBatch = PackBlock({PackOf<int>({3}), PackOf<int>({1, 9000, 2}), PackOf<double>({1.5, 2.5, 3.5})});
    const Bytes addBatch = PackBlock({PackOf<int>({1}), PackOf<int>({1}), PackOf<int>({1}), PackOf<int>({5})});
    // The addition comes first on purpose: register 1 is still 0 at that point, so register 5
    // stays 0. Had the batches run in the other order, it would hold 3.
    Run({{OP_ADD_R_R_BATCH, addBatch}, {OP_SET_REG_VAL_BATCH, setBatch}});
    EXPECT_EQ(R(5), 0.0);  // ran before the batch set register 1
    EXPECT_EQ(R(1), 1.5);
    EXPECT_EQ(R(2), 0.0);  // after the failing write to 9000
    EXPECT_EQ(ErrorText(), "执行 SET_REG_VAL_BATCH 指令的时候, 指定写入寄存器的ID超过了局部寄存器允许范围, 局部寄存器的ID在 [0 - 8095] 之间");
}

TEST_F(RegisterTest, ArgumentsOutsideTheirRangesAreReported) {
    // Each entry pairs one record with the full text it must produce. The values sit just outside
    // their ranges: -1, 2^20 + 1, a single source for AND, and thread ID -4.
    const std::vector<std::pair<std::pair<int, Bytes>, const char*>> cases = {
        {{OP_DELAY, Ints({1, 2, -1, 7})}, "线程 0 执行 DELAY 指令的时候, 参数 nDelayCount 的值 -1 超出了允许范围, 允许范围为 >= 0"},
        // A line longer than 2^20 values is refused before anything is allocated.
        {{OP_DELAY, Ints({1, 2, 1048577, 7})},
         "线程 0 执行 DELAY 指令的时候, 参数 nDelayCount 的值 1048577 超出了允许范围, 允许范围为 <= 1048576"},
        {{OP_ANDx_R, List(1, 2, {1})}, "线程 0 执行 ANDx_R 指令的时候, 参数 nSourceRegCount 的值 1 超出了允许范围, 允许范围为 >= 2"},
        {{OP_SET_REG_VAL_R, Ints({1, -4, 9})},
         "线程 0 执行 SET_REG_VAL_R 指令的时候, 参数 nThreadID 的值 -4 超出了允许范围, 允许范围为 -3, -2, -1 或者 [0 - 2]"},
    };
    for (const auto& [record, text] : cases) {
        // A new start for each entry keeps the previous entry's message out of the exact
        // comparison below.
        Start(CEngineHarness::Options());
        Run({record});
        EXPECT_EQ(ErrorText(), text);
    }
}

TEST_F(RegisterTest, BankSelectionRoutesTheSameIdsToGlobalAndSharedRegisters) {
    Add(0, OP_USE_GLOBAL_REG);
    // Neither 70000 nor the -5 used further down is a valid local ID, so both writes depend on the
    // bank selected just before them.
    Add(0, OP_SET_REG_VAL, IntPadDouble(70000, 1.0));
    Add(0, OP_USE_CONTROLERS_SHARE_REG);
    Add(0, OP_SET_REG_VAL, IntPadDouble(-5, 2.0));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadGlobalControlerRegVal(70000), 1.0);
    EXPECT_EQ(S().ReadControlersShareRegVal(-5), 2.0);
    // The mode left at the end is the last one selected, the shared bank.
    EXPECT_EQ(T(0)->GetBankMode(), 2);
}
