// The single-register builders on the scripted controller: exact sequences,
// counts and scratch registers.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"

namespace X = ZR_Controller_Extend_Cmd;
using Lines = std::vector<std::string>;

namespace {

// "#k" in an expected line stands for the k-th label after base.
Lines WithLabels(Lines lines, long long base) {
    // Replaces the sign and the one digit after it, so k runs from 0 to 9: with base 40, "#2"
    // becomes 42. The inner loop goes on until no sign is left, since a line may hold more than
    // one.
    for (std::string& l : lines)
        for (size_t p; (p = l.find('#')) != std::string::npos;)
            l.replace(p, 2, std::to_string(base + (l[p + 1] - '0')));
    return lines;
}

}  // namespace

class RegBuilders : public zrplus::ScriptedTest {};

// Each row compares the complete sequence, so a changed order, register or jump distance fails
// here. MOD_R_R and CAL_RING_RANGE_R return nothing; their rows supply the 4 and 7 themselves, and
// for them the lines alone are the proof.
TEST_F(RegBuilders, EachBuilderAppendsItsSequenceAndReturnsItsCount) {
    struct Row {
        const char* what;
        std::function<int()> call;
        int count;
        // The instructions in order, with labels written relative to the last one given out before
        // the call.
        Lines lines;
    } rows[] = {
        {"MOD_R_R", [] { X::MOD_R_R(1, 10, 11, 12); return 4; }, 4,
         {"DIV_R_R(1,10,11,6020)", "FLOOR_R(1,6020,6020)", "MUL_R_R(1,6020,11,6020)", "SUB_R_R(1,10,6020,12)"}},
        {"CAL_RING_RANGE_R", [] { X::CAL_RING_RANGE_R(1, 10, 11, 13, 12); return 7; }, 7,
         {"SUB_R_R(1,10,11,6020)", "SUB_R_R(1,13,11,6021)", "DIV_R_R(1,6020,6021,6022)", "FLOOR_R(1,6022,6022)",
          "MUL_R_R(1,6022,6021,6022)", "SUB_R_R(1,6020,6022,6020)", "ADD_R_R(1,6020,11,12)"}},
        {"MIN_R_C", [] { return X::MIN_R_C(1, 10, 12, 2.5); }, 5,
         {"CMPL_R_C(1,10,6020,2.5)", "CONDITION_NEG_JMP(1,6020,1,3)", "SET_REG_VAL_R(1,10,1,12)", "JMP(1,2)",
          "SET_REG_VAL(1,12,2.5)"}},
        {"MIN_R_R", [] { return X::MIN_R_R(1, 10, 11, 12); }, 5,
         {"CMPL_R_R(1,10,11,6020)", "CONDITION_NEG_JMP(1,6020,1,3)", "SET_REG_VAL_R(1,10,1,12)", "JMP(1,2)",
          "SET_REG_VAL_R(1,11,1,12)"}},
        {"MAX_R_C", [] { return X::MAX_R_C(1, 10, 12, -0.1); }, 5,
         {"CMPH_R_C(1,10,6020,-0.1)", "CONDITION_NEG_JMP(1,6020,1,3)", "SET_REG_VAL_R(1,10,1,12)", "JMP(1,2)",
          "SET_REG_VAL(1,12,-0.1)"}},
        {"MAX_R_R", [] { return X::MAX_R_R(1, 10, 11, 12); }, 5,
         {"CMPH_R_R(1,10,11,6020)", "CONDITION_NEG_JMP(1,6020,1,3)", "SET_REG_VAL_R(1,10,1,12)", "JMP(1,2)",
          "SET_REG_VAL_R(1,11,1,12)"}},
        {"COUNT_THRESHOLDS_R", [] { return X::COUNT_THRESHOLDS_R(1, 10, 11, 13, 12); }, 3,
         {"CMPHE_R_R(1,10,11,6020)", "CMPH_R_R(1,10,13,6021)", "ADD_R_R(1,6020,6021,12)"}},
        {"TRACK_AXIS_R_Step2", [] { return X::TRACK_AXIS_R_Step2(1, 10, 12); }, 5,
         {"CMPHE_R_C(1,10,6020,0)", "CONDITION_JMP(1,6020,0,3)", "SET_REG_VAL_R(1,10,1,12)", "JMP(1,2)",
          "SUB_R_R(1,6020,10,12)"}},
        {"LERP_R_R", [] { return X::LERP_R_R(1, 10, 11, 13, 12); }, 3,
         {"SUB_R_R(1,11,10,6020)", "MUL_R_R(1,6020,13,6020)", "ADD_R_R(1,6020,10,12)"}},
        {"COPY_REG_THREAD from the thread", [] { return X::COPY_REG_THREAD(1, 1, 10, 2, 20); }, 1,
         {"SET_REG_VAL_R(1,10,2,20)"}},
        {"COPY_REG_THREAD between others", [] { return X::COPY_REG_THREAD(1, 3, 10, 1, 20); }, 3,
         {"SET_REG_VAL(1,6020,10)", "SET_REG_VAL(1,6021,20)", "SET_REG_VAL_EX(1,3,6020,1,6021)"}},
        {"COMPARE_SET_REG_THREAD same", [] { return X::COMPARE_SET_REG_THREAD(1, 1, 10, 11, 13, 12); }, 5,
         {"SET_REG_VAL_R(1,10,1,12)", "CMPE_R_R(1,12,11,6020)", "CONDITION_NEG_JMP_TO_SYM(1,6020,1,#1)",
          "SET_REG_VAL_R(1,13,1,10)", "GEN_SYM(1,#1)"}},
        {"COMPARE_SET_REG_THREAD other", [] { return X::COMPARE_SET_REG_THREAD(1, 2, 10, 11, 13, 12); }, 7,
         {"SET_REG_VAL(1,6021,10)", "SET_REG_VAL(1,6022,12)", "SET_REG_VAL_EX(1,2,6021,1,6022)",
          "CMPE_R_R(1,12,11,6020)", "CONDITION_NEG_JMP_TO_SYM(1,6020,1,#1)", "SET_REG_VAL_R(1,13,2,10)",
          "GEN_SYM(1,#1)"}},
        {"FILL_REG_RANGE_R", [] { return X::FILL_REG_RANGE_R(1, 10, 11, 13); }, 11,
         {"SET_REG_VAL(1,6020,10)", "SET_REG_VAL_R(1,11,1,6021)", "ADD_R_C(1,13,6022,1)", "ADD_R_C(1,6021,6021,-1)",
          "GEN_SYM(1,#1)", "ADD_R_C(1,6021,6021,1)", "CMPHE_R_R(1,6021,6022,6023)",
          "CONDITION_JMP_TO_SYM(1,6023,1,#2)", "SET_REG_VAL_EX(1,1,6020,1,6021)", "JMP_TO_SYM(1,#1)",
          "GEN_SYM(1,#2)"}},
        {"POP_THREAD_MSG", [] { return X::POP_THREAD_MSG(1, u"abc %f"); }, 1,
         {"POP_ERROR_MSG(1,\"nThreadID:1 abc %f\",{},0)"}},
        {"SKIPPED_THREAD_MSG", [] { return X::SKIPPED_THREAD_MSG(1, u"x"); }, 2,
         {"JMP(1,2)", "POP_ERROR_MSG(1,\"nThreadID:1 x\",{},0)"}},
        {"CONTROLLER_ASSERT_REG", [] { return X::CONTROLLER_ASSERT_REG(1, 10, u"t"); }, 3,
         {"CONDITION_NEG_JMP_TO_SYM(1,10,0,#1)", "POP_ERROR_MSG(1,\"nThreadID:1 t\",{},0)", "GEN_SYM(1,#1)"}},
    };
    for (const Row& r : rows) {
        // Label numbers keep growing from one builder to the next, so the base must be read anew
        // before each call; one read ahead of the loop would fit only the rows up to the first
        // that takes a label.
        const long long base = ZR_Controller_Jmp::LastSymIDForTest();
        EXPECT_EQ(r.call(), r.count) << r.what;
        // Taking the lines also empties the record, so the next row starts with none of this row's
        // instructions.
        EXPECT_EQ(ctl.TakeLines(1), WithLabels(r.lines, base)) << r.what;
        // A scratch register still owned here would shift the numbers in the rows that follow,
        // which all expect to start at 6020.
        EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(1), 0) << r.what;
    }
}

// The count is four groups of comparison, jump, message and label, 4 * 4 = 16, and the copy as the
// seventeenth.
TEST_F(RegBuilders, TheBoundedCopyChecksBothPointersBeforeItCopies) {
    const long long base = ZR_Controller_Jmp::LastSymIDForTest();
    EXPECT_EQ(X::SET_REG_VAL_EX_BOUNDED(1, 2, 10, 0, 5, 3, 11, 100, 200), 17);
    Lines expected;
    // The order matters to the comparison below: the source pointer's lower and upper bound first,
    // then the target pointer's.
    const char* checks[] = {"CMPHE_R_C(1,10,6020,0)", "CMPLE_R_C(1,10,6020,5)", "CMPHE_R_C(1,11,6020,100)",
                            "CMPLE_R_C(1,11,6020,200)"};
    for (int i = 0; i < 4; ++i) {
        expected.push_back(checks[i]);
        // Each assert opens a block of its own and so takes a fresh label, #1 to #4. The jump
        // passes over the message when the comparison gave anything but 0.
        expected.push_back("CONDITION_NEG_JMP_TO_SYM(1,6020,0,#" + std::to_string(i + 1) + ")");
        expected.push_back("POP_ERROR_MSG(1,\"nThreadID:1 \",{},0)");
        expected.push_back("GEN_SYM(1,#" + std::to_string(i + 1) + ")");
    }
    expected.push_back("SET_REG_VAL_EX(1,2,10,3,11)");
    EXPECT_EQ(ctl.TakeLines(1), WithLabels(expected, base));
}

// Program and module have the same name here because the builders are linked into the test program
// itself.
TEST_F(RegBuilders, TheLocatedAssertNamesProgramModuleFunctionLineAndBuild) {
    const std::string text = CString(X::ControllerAssertText(u"CEngine::Run", 42)).ToUtf8();
    // The day may begin with a space, as the compiler's date pads days below ten that way.
    EXPECT_TRUE(std::regex_match(text, std::regex("axisplus_program_test::axisplus_program_test\nCEngine::Run:L42\n"
                                                  "[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << text;
    EXPECT_EQ(X::CONTROLLER_ASSERT(1, 10, u"CEngine::Run", 42), 3);
    // The date and time are fixed at compile time, so the text built inside the assert equals the
    // one fetched above, however much later it is made.
    const Lines lines = ctl.TakeLines(1);
    // Has to be fatal, since the next line indexes into the result.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "POP_ERROR_MSG(1,\"nThreadID:1 " + text + "\",{},0)");
}

// The replies are queued as result, remaining count and finished flag, and each check consumes
// one. The first, 0 remaining but not finished, must come out as 1; the second, 3 remaining and
// finished, stays 3.
TEST_F(RegBuilders, TheIdleCheckCountsTheInstructionStillExecuting) {
    ctl.PushRemain(1, 0, 0);
    ctl.PushRemain(1, 3, 1);
    ctl.PushRemain(0, 7, 0);
    // A start value that no reply contains, so a count that was never written would show.
    int count = -1;
    EXPECT_EQ(X::Check_Thread_Idle(1, count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(X::Check_Thread_Idle(1, count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(X::Check_Thread_Idle(1, count), 0);
    EXPECT_EQ(count, 7);  // what the failed request left
    // The queue is used up by now, and the scripted controller then answers as an idle thread
    // does.
    EXPECT_EQ(X::Check_Thread_Idle(1, count), 1);
    EXPECT_EQ(count, 0);
}

// Both builders already own scratch registers when the thread refuses their first instruction. In
// the second call threads 9 and 2 differ, so the nested copy holds two more on top of the outer
// one, and the refusal has to unwind both levels.
TEST_F(RegBuilders, ARefusedInstructionLeavesTheReportAndNoScratchRegister) {
    ctl.RefuseThread(9);
    EXPECT_TRUE(zrplus::Reports([] { X::FILL_REG_RANGE_R(9, 10, 11, 13); }));
    EXPECT_TRUE(zrplus::Reports([] { X::COMPARE_SET_REG_THREAD(9, 2, 10, 11, 13, 12); }));
}
