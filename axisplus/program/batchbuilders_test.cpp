// The list builders on the scripted controller: counts, scratch registers,
// range checks and the pairwise sum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"

namespace X = ZR_Controller_Extend_Cmd;
using zrplus::Reports;
using Lines = std::vector<std::string>;

namespace {

// Makes n consecutive ids starting at first; n = 0 gives an empty list.
CMyArray<int> List(int first, int n) {
    CMyArray<int> a(n);
    for (int i = 0; i < n; ++i) a[i] = first + i;
    return a;
}
CMyArray<double> Values(int n, double v) {
    CMyArray<double> a(n);
    a.Fill(v);
    return a;
}

// The most scratch registers held at once: registers are taken lowest first,
// so the highest one named is the peak.
int ScratchPeak(const Lines& lines) {
    // Counts registers 6020 to 8079 as scratch, so 6020 alone gives a peak of 1 and no match gives
    // 0. Any number in that range counts, whatever its role, so test lists and constants must stay
    // out of it.
    int peak = 0;
    static const std::regex number("[0-9]+");
    for (const std::string& l : lines)
        for (std::sregex_iterator it(l.begin(), l.end(), number), end; it != end; ++it) {
            // Cutting a run of digits to nine characters keeps std::stoll from overflowing,
            // however long a printed value is.
            const long long v = std::stoll(it->str().substr(0, 9));
            if (v >= 6020 && v < 8080) peak = std::max(peak, static_cast<int>(v - 6019));
        }
    return peak;
}

}  // namespace

class BatchBuilders : public zrplus::ScriptedTest {};

TEST_F(BatchBuilders, EveryBuilderAppendsItsCountWithinItsScratchNeed) {
    for (int n : {1, 3, 8}) {
        // The four lists start 100 apart and have at most 8 lanes, so they never overlap each
        // other or reach the scratch range.
        const CMyArray<int> A = List(100, n), B = List(200, n), C = List(300, n), D = List(400, n);
        // A row gives the expected instruction count and scratch peak for n lanes. The peaks
        // follow from nesting: SELECT_R_BATCH holds 3n registers while CMPE_R_C_BATCH takes 2n + 1
        // more, hence 5n + 1, and MAX_R_R_BATCH adds its own n to that, hence 6n + 1.
        struct Row {
            const char* what;
            std::function<int()> call;
            int count, scratch;
        } rows[] = {
            {"SET_REG_VAL_BATCH", [&] { return X::SET_REG_VAL_BATCH(1, A, Values(n, 2)); }, 1, 0},
            {"SET_REG_VAL_C_BATCH", [&] { return X::SET_REG_VAL_C_BATCH(1, A, 2); }, 1, 0},
            {"ADD_R_R_BATCH", [&] { return X::ADD_R_R_BATCH(1, A, B, D); }, 1, 0},
            {"MUL_R_R_BATCH", [&] { return X::MUL_R_R_BATCH(1, A, B, D); }, 1, 0},
            {"CMPLE_R_R_BATCH", [&] { return X::CMPLE_R_R_BATCH(1, A, B, D); }, 1, 0},
            {"CMPHE_R_R_BATCH", [&] { return X::CMPHE_R_R_BATCH(1, A, B, D); }, 1, 0},
            {"FLOOR_R_BATCH", [&] { return X::FLOOR_R_BATCH(1, A, D); }, 1, 0},
            {"GET_FIFO_LEN_BATCH", [&] { return X::GET_FIFO_LEN_BATCH(1, A, B); }, 1, 0},
            {"IMD_GO_R_MASK_BATCH", [&] { return X::IMD_GO_R_MASK_BATCH(1, List(9000, n), B, D); }, 1, 0},
            {"GET_DATA_FROM_FIFO_BATCH", [&] { return X::GET_DATA_FROM_FIFO_BATCH(1, A, B, C, D); }, 2 * n, 0},
            {"PEAK_FIFO_DATA_BATCH", [&] { return X::PEAK_FIFO_DATA_BATCH(1, A, C, D); }, 2 * n, 1},
            {"ADD_R_C_BATCH", [&] { return X::ADD_R_C_BATCH(1, A, D, 1.5); }, 2, 1},
            {"COPY_R_BATCH", [&] { return X::COPY_R_BATCH(1, A, D); }, 2, 1},
            {"MLA_BATCH", [&] { return X::MLA_BATCH(1, A, B, C, D); }, 2, n},
            {"SUB_R_R_BATCH", [&] { return X::SUB_R_R_BATCH(1, A, B, D); }, 3, n},
            {"LERP_R_BATCH", [&] { return X::LERP_R_BATCH(1, A, B, C, D); }, 5, 2 * n},
            {"ABS_R_BATCH", [&] { return X::ABS_R_BATCH(1, A, D); }, 7, 2 * n + 1},
            {"CMPE_R_R_BATCH", [&] { return X::CMPE_R_R_BATCH(1, A, B, D); }, 3, 2 * n},
            {"CMPE_R_C_BATCH", [&] { return X::CMPE_R_C_BATCH(1, A, 2, D); }, 4, 2 * n + 1},
            {"CMPE_R_ZERO_BATCH", [&] { return X::CMPE_R_ZERO_BATCH(1, A, D); }, 4, 2 * n + 1},
            {"CMPNE_R_R_BATCH", [&] { return X::CMPNE_R_R_BATCH(1, A, B, D); }, 5, 3 * n},
            {"CMPNE_R_C_BATCH", [&] { return X::CMPNE_R_C_BATCH(1, A, 2, D); }, 6, 3 * n + 1},
            {"CMPLE_R_C_BATCH", [&] { return X::CMPLE_R_C_BATCH(1, A, 2, D); }, 2, 1},
            {"CMPLE_C_R_BATCH", [&] { return X::CMPLE_C_R_BATCH(1, A, 2, D); }, 2, 1},
            {"CMPL_R_R_BATCH", [&] { return X::CMPL_R_R_BATCH(1, A, B, D); }, 6, 3 * n + 1},
            {"AND_HE_ZERO_R_R_BATCH", [&] { return X::AND_HE_ZERO_R_R_BATCH(1, A, B, D); }, 7, 2 * n + 1},
            {"SELECT_R_BATCH", [&] { return X::SELECT_R_BATCH(1, A, B, D); }, 9, 5 * n + 1},
            {"SELECT_C_BATCH", [&] { return X::SELECT_C_BATCH(1, 5, B, D); }, 10, 5 * n + 2},
            {"MAX_R_R_BATCH", [&] { return X::MAX_R_R_BATCH(1, A, B, D); }, 23, 6 * n + 1},
            {"MIN_R_R_BATCH", [&] { return X::MIN_R_R_BATCH(1, A, B, D); }, 23, 6 * n + 1},
            {"MULTI_AXIS_TRACK_R_Body", [&] { return X::MULTI_AXIS_TRACK_R_Body(1, A, B, C, D); }, 10, 5 * n + 1},
            {"MOD_R_C_BATCH", [&] { return X::MOD_R_C_BATCH(1, A, D, Values(n, 3)); }, 8, 3 * n},
        };
        for (const Row& r : rows) {
            EXPECT_EQ(r.call(), r.count) << r.what << " n=" << n;
            const Lines lines = ctl.TakeLines(1);
            // The builders add up their counts by hand, so the returned number is also held
            // against the lines that really arrived.
            EXPECT_EQ(static_cast<int>(lines.size()), r.count) << r.what << " n=" << n;
            EXPECT_EQ(ScratchPeak(lines), r.scratch) << r.what << " n=" << n;
            // A register still owned here would shift the ids, and so the peaks, of all later
            // rows.
            EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(1), 0) << r.what;
        }
    }
}

// Compares the emitted text line by line, so it pins the order of steps, the operand order and the
// scratch ids. A change to any composition shows up here even if its count stays the same.
TEST_F(BatchBuilders, ComposedBuildersAppendTheirStepsInOrder) {
    const CMyArray<int> A = List(100, 2), B = List(200, 2), D = List(400, 2);
    X::SUB_R_R_BATCH(1, A, B, D);
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"SET_REG_VAL_BATCH(1,2,{6020,6021},{-1,-1})",
                                       "MUL_R_R_BATCH(1,2,{200,201},{6020,6021},{6020,6021})",
                                       "ADD_R_R_BATCH(1,2,{100,101},{6020,6021},{400,401})"}));
    // Two lanes show that each read has its own jump on its own mask register, 400 and then 401.
    X::GET_DATA_FROM_FIFO_BATCH(1, A, B, List(7, 2), D);
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"CONDITION_JMP(1,400,0,2)", "GET_DATA_FROM_FIFO(1,100,200,7)",
                                       "CONDITION_JMP(1,401,0,2)", "GET_DATA_FROM_FIFO(1,101,201,8)"}));
    X::PEAK_FIFO_DATA_BATCH(1, List(100, 1), List(7, 1), List(400, 1));
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"CONDITION_JMP(1,400,0,2)", "PEAK_FIFO_DATA(1,6020,100,1,7)"}));
    // The lines of this sum are dropped. The select that follows still starts at register 6020,
    // which shows that the sum has returned its scratch registers.
    X::SUM_R_BATCH(1, List(100, 3), 50);
    ctl.TakeLines(1);
    // The compare with 0.5 is the NOT of K == 0; the one with 2 needs both lanes' tests to hold.
    // T, U, W = 6020, 6021, 6022; the compare with zero takes [0] = 6023 and its own lists 6024, 6025.
    X::SELECT_R_BATCH(1, List(100, 1), List(200, 1), List(400, 1));
    EXPECT_EQ(ctl.TakeLines(1),
              (Lines{"SET_REG_VAL(1,6023,0)", "CMPLE_R_R_BATCH(1,1,{200},{6023},{6024})",
                     "CMPLE_R_R_BATCH(1,1,{6023},{200},{6025})", "MUL_R_R_BATCH(1,1,{6024},{6025},{6022})",
                     "MUL_R_R_BATCH(1,1,{400},{6022},{6021})", "SET_REG_VAL(1,6023,0.5)",
                     "CMPLE_R_R_BATCH(1,1,{6022},{6023},{6022})", "MUL_R_R_BATCH(1,1,{100},{6022},{6020})",
                     "ADD_R_R_BATCH(1,1,{6020},{6021},{400})"}));
    X::AND_HE_ZERO_R_R_BATCH(1, List(100, 1), List(200, 1), List(400, 1));
    EXPECT_EQ(ctl.TakeLines(1),
              (Lines{"SET_REG_VAL(1,6022,0)", "CMPLE_R_R_BATCH(1,1,{6022},{100},{6020})", "SET_REG_VAL(1,6022,0)",
                     "CMPLE_R_R_BATCH(1,1,{6022},{200},{6021})", "ADD_R_R_BATCH(1,1,{6020},{6021},{6020})",
                     "SET_REG_VAL(1,6022,2)", "CMPLE_R_R_BATCH(1,1,{6022},{6020},{400})"}));
}

// Each refused call must both raise a report and leave no line behind. This holds the builders to
// checking before they emit, also where the first instruction would only load a constant.
TEST_F(BatchBuilders, RangeAndLengthChecksRefuseBeforeAnythingIsAppended) {
    CMyArray<int> bad = List(200, 3);
    // The bad id sits in the middle lane, so checking just the ends of a list would miss it.
    bad[1] = 8096;
    CMyArray<int> top = List(200, 3);
    // 8095 is the highest id accepted and 8096 the first one refused; the two lists mark both
    // sides of that limit.
    top[2] = 8095;
    CMyArray<double> zeroDivisor = Values(3, 3);
    // The zero is in the last lane, so the divisor loop has to reach the end before anything is
    // emitted.
    zeroDivisor[2] = 0;
    const CMyArray<int> A = List(100, 3), D = List(400, 3);
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"unequal lengths", [&] { X::ADD_R_R_BATCH(1, A, A, List(400, 2)); }},
        {"register 8096", [&] { X::ADD_R_R_BATCH(1, A, bad, D); }},
        {"negative register", [&] { X::MUL_R_R_BATCH(1, List(-1, 3), A, D); }},
        {"FIFO 9000", [&] { X::GET_FIFO_LEN_BATCH(1, A, List(9000, 3)); }},
        {"FIFO 8096 in a masked read", [&] { X::GET_DATA_FROM_FIFO_BATCH(1, A, A, bad, D); }},
        {"values of another length", [&] { X::SET_REG_VAL_BATCH(1, A, Values(2, 0)); }},
        {"zero divisor", [&] { X::MOD_R_C_BATCH(1, A, D, zeroDivisor); }},
        {"position register 8096 of a masked move", [&] { X::IMD_GO_R_MASK_BATCH(1, List(9000, 3), A, bad); }},
        {"constant add into a list of another length", [&] { X::ADD_R_C_BATCH(1, A, List(400, 2), 1); }},
        {"divisors of another length", [&] { X::MOD_R_C_BATCH(1, A, D, Values(2, 3)); }},
        {"empty composed list", [&] { X::SUB_R_R_BATCH(1, CMyArray<int>(), CMyArray<int>(), CMyArray<int>()); }},
        {"empty select", [&] { X::SELECT_R_BATCH(1, CMyArray<int>(), CMyArray<int>(), CMyArray<int>()); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Reports(c.call)) << c.what;
        EXPECT_TRUE(ctl.TakeLines(1).empty()) << c.what;
    }
    EXPECT_EQ(X::ADD_R_R_BATCH(1, A, top, D), 1);
    EXPECT_EQ(X::ADD_R_R_BATCH(1, List(0, 3), A, D), 1);  // register 0 is the first local register
    EXPECT_EQ(X::IMD_GO_R_MASK_BATCH(1, List(9000, 3), A, D), 1);  // axis numbers are the instruction's
    // The builders that accept no lanes.
    const CMyArray<int> none;
    // Without lanes the constant is still loaded and a batch instruction of length 0 still
    // follows, hence 2. Builders that take a scratch list refuse the same input, as the two empty
    // cases above show.
    EXPECT_EQ(X::ADD_R_C_BATCH(1, none, none, 1), 2);
    EXPECT_EQ(X::COPY_R_BATCH(1, none, none), 2);
    EXPECT_EQ(X::CMPLE_R_C_BATCH(1, none, 1, none), 2);
    EXPECT_EQ(X::CMPLE_C_R_BATCH(1, none, 1, none), 2);
    EXPECT_EQ(X::CMPHE_R_R_BATCH(1, none, none, none), 1);
    EXPECT_EQ(X::SET_REG_VAL_C_BATCH(1, none, 1), 1);
    // The masked FIFO builders emit two instructions per lane and nothing besides, so no lanes
    // means a count of 0.
    EXPECT_EQ(X::GET_DATA_FROM_FIFO_BATCH(1, none, none, none, none), 0);
    EXPECT_EQ(X::PEAK_FIFO_DATA_BATCH(1, none, none, none), 0);
    // An empty sum still has to write its destination, so one instruction sets it to 0.
    EXPECT_EQ(X::SUM_R_BATCH(1, none, 5), 1);
}

TEST_F(BatchBuilders, TheSumGrowsWithTheLogarithmAndStaysInThreeQuartersOfTheLanes) {
    // With three lanes, 100 and 101 are added into 6020, the odd 102 is added on top, and the
    // result is copied to 50.
    X::SUM_R_BATCH(1, List(100, 3), 50);
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"ADD_R_R_BATCH(1,1,{100},{101},{6020})", "ADD_R_R(1,102,6020,6020)",
                                       "SET_REG_VAL_R(1,6020,1,50)"}));
    X::SUM_R_BATCH(1, List(100, 1), 50);
    X::SUM_R_BATCH(1, List(100, 0), 50);
    // Takes the lines of both calls together: one lane is a plain copy, no lanes is a store of 0.
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"SET_REG_VAL_R(1,100,1,50)", "SET_REG_VAL(1,50,0)"}));
    for (int n = 2; n <= 40; ++n) {
        // The 2 stands for the first pass and the final copy, n % 2 for the odd lane's extra add,
        // and the logarithm for the passes that reduce n / 2 partial sums to one. n / 2 is an
        // integer division: for n = 7 it is 3, the logarithm rounds up to 2, and the total is 2 +
        // 1 + 2 = 5.
        const int expected = 2 + (n % 2) + static_cast<int>(std::ceil(std::log2(n / 2)));
        EXPECT_EQ(X::SUM_R_BATCH(1, List(100, n), 50), expected) << n;
        const Lines lines = ctl.TakeLines(1);
        EXPECT_EQ(static_cast<int>(lines.size()), expected) << n;
        EXPECT_LE(ScratchPeak(lines), 3 * n / 4) << n;
        // Finding the prefix at position 0 shows that the last line copies from a scratch
        // register. For n up to 40 at most 30 are used, 6020 to 6049, so all of them begin with
        // 60.
        EXPECT_EQ(lines.back().rfind("SET_REG_VAL_R(1,60", 0), 0u) << n;
    }
    // Fixed counts check the formula above independently. They also show that the count does not
    // rise steadily with n: 7 lanes need 5 instructions but 8 need only 4, because 7 is odd.
    const int counts[][2] = {{2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 4}, {8, 4}, {7, 5}, {9, 5}, {16, 5}, {11, 6}};
    for (auto [n, c] : counts) {
        EXPECT_EQ(X::SUM_R_BATCH(1, List(100, n), 50), c) << n;
        ctl.TakeLines(1);
    }
}
