/*
 * Drives ZR_Controller_Jmp through whole blocks and compares both the returned counts and the
 * exact instruction lines recorded for a controller thread. Expected labels are written relative
 * to the process-wide counter, since earlier tests have already moved it. Further tests cover
 * refused transitions, destruction of open blocks, drawing labels from several threads, and the
 * counter's upper end and forward skips.
 */
#include "axisplus/program/controller_jmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"

using zrplus::Reports;
using Lines = std::vector<std::string>;

namespace {

class Jmp : public zrplus::ScriptedTest {
protected:
    // Label k after the counter as it stood when the test began.
    std::string L(int k) const { return std::to_string(base + k); }
    // Read anew for each test, as the framework builds a fresh fixture object every time; a test
    // that checks a second block sets it again so that L(1) is that block's first label.
    long long base = ZR_Controller_Jmp::LastSymIDForTest();
};

}  // namespace

TEST_F(Jmp, IfWithElseIfAndElseAppendTheirLabelsAndJumps) {
    ZR_Controller_Jmp a;
    EXPECT_EQ(a.IF_EQUAL(3, 6020, 5), 1);
    // Only the skip label is placed: without a further branch no end label was ever drawn.
    EXPECT_EQ(a.END_IF(), 1);
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"CONDITION_NEG_JMP_TO_SYM(3,6020,5," + L(1) + ")", "GEN_SYM(3," + L(1) + ")"}));

    base = ZR_Controller_Jmp::LastSymIDForTest();
    EXPECT_EQ(a.IF_NOT_EQUAL(3, 10, 1.5), 1);  // the object is reused with fresh labels
    EXPECT_EQ(a.ELSE_IF_EQUAL(11, 2), 3);
    EXPECT_EQ(a.ELSE_IF_NOT_EQUAL(12, -1), 3);
    // Two labels: the shared end label L(2), drawn by the first ELSE_IF and reused by the second,
    // and L(4), where the last failed test lands.
    EXPECT_EQ(a.END_IF(), 2);
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"CONDITION_JMP_TO_SYM(3,10,1.5," + L(1) + ")", "JMP_TO_SYM(3," + L(2) + ")",
                                       "GEN_SYM(3," + L(1) + ")", "CONDITION_NEG_JMP_TO_SYM(3,11,2," + L(3) + ")",
                                       "JMP_TO_SYM(3," + L(2) + ")", "GEN_SYM(3," + L(3) + ")",
                                       "CONDITION_JMP_TO_SYM(3,12,-1," + L(4) + ")", "GEN_SYM(3," + L(2) + ")",
                                       "GEN_SYM(3," + L(4) + ")"}));

    base = ZR_Controller_Jmp::LastSymIDForTest();
    EXPECT_EQ(a.IF_EQUAL(3, 10, 0), 1);
    // Draws the end label L(2), appends the jump to it and places L(1); END_IF then has just L(2)
    // left to place.
    EXPECT_EQ(a.ELSE(), 2);
    EXPECT_EQ(a.END_IF(), 1);
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"CONDITION_NEG_JMP_TO_SYM(3,10,0," + L(1) + ")", "JMP_TO_SYM(3," + L(2) + ")",
                                       "GEN_SYM(3," + L(1) + ")", "GEN_SYM(3," + L(2) + ")"}));
    // Closing the block also forgets its thread, so -1 shows the object is idle again.
    EXPECT_EQ(a.GetThreadID(), -1);
}

TEST_F(Jmp, BatchIfComparesSumsAndSkipsWithItsScratchListGivenBack) {
    CMyArray<int> regs;
    regs.Add(100);
    regs.Add(101);
    ZR_Controller_Jmp a;
    // [1] (1) + CMPE_R_R_BATCH (3) + SUM of two (2) + the jump
    EXPECT_EQ(a.IF_EQUAL_BATCH(4, regs, 7), 7);
    // The refusal comes before any change, so the block is still open and END_IF below closes it
    // normally.
    EXPECT_TRUE(Reports([&] { a.ELSE(); }));
    EXPECT_EQ(a.END_IF(), 1);
    // T = 6020,6021; [7] = 6022; CMPE's lists 6023,6024 and 6025,6026; SUM's Q = 6022
    EXPECT_EQ(ctl.TakeLines(4),
              (Lines{"SET_REG_VAL(4,6022,7)", "CMPLE_R_R_BATCH(4,2,{100,101},{6022,6022},{6023,6024})",
                     "CMPLE_R_R_BATCH(4,2,{6022,6022},{100,101},{6025,6026})",
                     "MUL_R_R_BATCH(4,2,{6023,6024},{6025,6026},{6020,6021})",
                     "ADD_R_R_BATCH(4,1,{6020},{6021},{6022})", "SET_REG_VAL_R(4,6022,4,6020)",
                     "CONDITION_JMP_TO_SYM(4,6020,0," + L(1) + ")", "GEN_SYM(4," + L(1) + ")"}));
    base = ZR_Controller_Jmp::LastSymIDForTest();
    // Adds up as 6 for the comparison, 2 for the sum and 1 for the jump.
    EXPECT_EQ(a.IF_NOT_EQUAL_BATCH(4, regs, 7), 9);  // CMPNE_R_C_BATCH is 6
    EXPECT_EQ(a.END_IF(), 1);
    ZR_Controller_Jmp b;
    EXPECT_TRUE(Reports([&] { b.IF_EQUAL_BATCH(4, CMyArray<int>(), 1); }));  // the stack refuses an empty list
    // The refused call never recorded its thread or labels, so b is still idle and is destroyed
    // without a report.
    EXPECT_EQ(b.GetThreadID(), -1);
}

TEST_F(Jmp, LoopsJumpToTheirOwnLabelsFromInsideInnerBlocks) {
    // Labels are drawn in opening order: outer has L(1) as head and L(2) as exit, inner has L(3)
    // and L(4), and cond skips to L(5).
    ZR_Controller_Jmp outer, inner, cond;
    EXPECT_EQ(outer.WHILE(2), 1);
    EXPECT_EQ(inner.FOR_WHILE(2, 10, 11), 5);
    EXPECT_EQ(cond.IF_EQUAL(2, 12, 1), 1);
    // Only outer's exit label is used; inner and cond keep their state and must still be closed.
    EXPECT_EQ(outer.BREAK(), 1);  // leaves the outer loop from inside the inner blocks
    EXPECT_EQ(cond.END_IF(), 1);
    // Jumps to L(3), just as END_WHILE does next, which is why that jump appears twice in a row
    // below. L(3) sits before the step up, so the counter still advances.
    EXPECT_EQ(inner.CONTINUE(), 1);
    EXPECT_EQ(inner.END_WHILE(), 2);
    EXPECT_EQ(outer.END_WHILE(), 2);
    EXPECT_EQ(ctl.TakeLines(2),
              (Lines{"GEN_SYM(2," + L(1) + ")", "ADD_R_C(2,10,10,-1)", "GEN_SYM(2," + L(3) + ")",
                     "ADD_R_C(2,10,10,1)", "CMPHE_R_R(2,10,11,6020)", "CONDITION_JMP_TO_SYM(2,6020,1," + L(4) + ")",
                     "CONDITION_NEG_JMP_TO_SYM(2,12,1," + L(5) + ")", "JMP_TO_SYM(2," + L(2) + ")",
                     "GEN_SYM(2," + L(5) + ")", "JMP_TO_SYM(2," + L(3) + ")", "JMP_TO_SYM(2," + L(3) + ")",
                     "GEN_SYM(2," + L(4) + ")", "JMP_TO_SYM(2," + L(1) + ")", "GEN_SYM(2," + L(2) + ")"}));
}

TEST_F(Jmp, EveryRefusedTransitionRaisesTheReportAndAppendsNothing) {
    // One object for each state a call can meet: idle, an IF that may still branch, an IF past its
    // ELSE, a list IF and a loop.
    ZR_Controller_Jmp idle, ifOne, ifElse, ifList, loop;
    ifOne.IF_EQUAL(1, 10, 0);
    ifElse.IF_EQUAL(1, 10, 0);
    ifElse.ELSE();
    CMyArray<int> one;
    one.Add(10);
    ifList.IF_EQUAL_BATCH(1, one, 0);
    loop.WHILE(1);
    const size_t before = ctl.Lines(1).size();
    // The state is asserted before a label is drawn, so a refused call must leave this counter
    // unchanged as well as the program.
    const long long labels = ZR_Controller_Jmp::LastSymIDForTest();
    struct Case {
        const char* what;
        // The lambdas capture the blocks by reference, so all cases act on the same objects, and a
        // refusal that changed one would upset the cases after it.
        std::function<void()> call;
    } cases[] = {
        {"ELSE_IF on idle", [&] { idle.ELSE_IF_EQUAL(10, 0); }},
        {"ELSE on idle", [&] { idle.ELSE(); }},
        {"END_IF on idle", [&] { idle.END_IF(); }},
        {"CONTINUE on idle", [&] { idle.CONTINUE(); }},
        {"END_WHILE on idle", [&] { idle.END_WHILE(); }},
        {"IF on an open IF", [&] { ifOne.IF_EQUAL(1, 10, 0); }},
        {"WHILE on an open IF", [&] { ifOne.WHILE(1); }},
        {"END_WHILE on an IF", [&] { ifOne.END_WHILE(); }},
        {"BREAK on an IF", [&] { ifOne.BREAK(); }},
        {"second ELSE", [&] { ifElse.ELSE(); }},
        {"ELSE_IF after ELSE", [&] { ifElse.ELSE_IF_NOT_EQUAL(10, 0); }},
        {"ELSE on a list IF", [&] { ifList.ELSE(); }},
        {"ELSE_IF on a list IF", [&] { ifList.ELSE_IF_EQUAL(10, 0); }},
        {"batch IF on a list IF", [&] { ifList.IF_EQUAL_BATCH(1, one, 0); }},
        {"END_IF on a loop", [&] { loop.END_IF(); }},
        {"ELSE on a loop", [&] { loop.ELSE(); }},
        {"FOR_WHILE on a loop", [&] { loop.FOR_WHILE(1, 10, 11); }},
        {"assignment", [&] { idle = loop; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(Reports(c.call)) << c.what;
    EXPECT_EQ(ctl.Lines(1).size(), before);
    EXPECT_EQ(ZR_Controller_Jmp::LastSymIDForTest(), labels);
    // The blocks can still be closed after all the refusals, and they have to be: an open one
    // would raise the report when destroyed at the end of the test.
    ifOne.END_IF();
    ifElse.END_IF();
    ifList.END_IF();
    loop.END_WHILE();
}

TEST_F(Jmp, DestroyingAnOpenBlockRaisesTheReportAndDiscardDoesNot) {
    EXPECT_TRUE(Reports([&] {
        // Declared inside the lambda so that its destructor, and with it the report, runs while
        // Reports is watching.
        ZR_Controller_Jmp open;
        open.WHILE(1);
    }));
    EXPECT_FALSE(Reports([&] {
        ZR_Controller_Jmp closed;
        closed.WHILE(1);
        closed.END_WHILE();
    }));
    EXPECT_FALSE(Reports([&] {
        ZR_Controller_Jmp dropped;
        dropped.IF_EQUAL(1, 10, 0);
        // Drops the open IF without placing its label, so the jump already appended stays in the
        // program without a target.
        dropped.Discard();
    }));
}

TEST_F(Jmp, LabelsDrawnByEightThreadsAtOnceAreAllDistinct) {
    // Sized before the threads start and never resized, so each thread appends to its own inner
    // vector without a lock.
    std::vector<std::vector<int>> drawn(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < 2000; ++i) drawn[t].push_back(ZR_Controller_Jmp::GetNewSymID());
        });
    for (std::thread& t : threads) t.join();
    std::set<int> all;
    for (const auto& d : drawn) all.insert(d.begin(), d.end());
    // 8 threads times 2000 draws; a number handed out twice would be stored once and make the set
    // smaller.
    EXPECT_EQ(all.size(), 16000u);
    // The set is ordered, so its first element is the smallest label drawn.
    EXPECT_GT(*all.begin(), 0);
}

// Past the largest label the counter refuses rather than wrap: no number is
// handed out twice, and a block that needs one appends nothing.
TEST_F(Jmp, TheLabelsEndAtTheLargestI32WithTheReport) {
    ZR_Controller_Jmp::SetLastSymIDForTest(INT_MAX - 1);
    EXPECT_EQ(ZR_Controller_Jmp::GetNewSymID(), INT_MAX);
    EXPECT_TRUE(Reports([] { ZR_Controller_Jmp::GetNewSymID(); }));
    // Asked a second time to show that a refusal does not move the counter, so it keeps refusing.
    EXPECT_TRUE(Reports([] { ZR_Controller_Jmp::GetNewSymID(); }));
    EXPECT_EQ(ZR_Controller_Jmp::LastSymIDForTest(), INT_MAX);
    ZR_Controller_Jmp block;
    // WHILE needs two labels and fails on the first, before its head is appended; block stays
    // idle, which lets the next line try an IF on it.
    EXPECT_TRUE(Reports([&] { block.WHILE(2); }));
    EXPECT_TRUE(Reports([&] { block.IF_EQUAL(2, 10, 0); }));
    EXPECT_TRUE(ctl.Lines(2).empty());
    ZR_Controller_Jmp::SetLastSymIDForTest(base);  // the other tests count from here
}

// A generator that names labels up to a mark of its own moves the counter
// past it; a mark the counter has passed already leaves it where it is.
TEST_F(Jmp, SkippingToAMarkOnlyEverMovesTheCounterForward) {
    ZR_Controller_Jmp::SkipSymIDsTo(base + 100);
    EXPECT_EQ(ZR_Controller_Jmp::LastSymIDForTest(), base + 100);
    // This mark lies below the counter, so it is ignored; following it would hand out base + 51 to
    // base + 100 after they were skipped.
    ZR_Controller_Jmp::SkipSymIDsTo(base + 50);
    EXPECT_EQ(ZR_Controller_Jmp::LastSymIDForTest(), base + 100);
    EXPECT_EQ(ZR_Controller_Jmp::GetNewSymID(), base + 101);
}
