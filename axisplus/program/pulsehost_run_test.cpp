// What the generated programs compute, run on PulseHost on the simulated
// machine: application -> AxisPlus -> AxisLink -> TCP -> PulseHost -> engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <atomic>
#include <chrono>
#include <vector>

#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/dialogs/mydlgbase.h"
#include "testsupport/testseed.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

CMyArray<int> Range(int first, int n) {
    CMyArray<int> a(n);
    for (int i = 0; i < n; ++i) a[i] = first + i;
    return a;
}

}  // namespace

class ProgramsOnPulseHost : public zrplus::PulseHostMachine {};

TEST_F(ProgramsOnPulseHost, SingleRegisterBuildersComputeTheirValues) {
    // Case k reads registers 10k .. 10k+3 and writes 10k+5.
    struct Row {
        const char* what;
        std::vector<double> in;
        std::function<void(int t, int b)> build;
        double expected;
    } rows[] = {
        {"MIN_R_C tie", {2.5}, [](int t, int b) { X::MIN_R_C(t, b, b + 5, 2.5); }, 2.5},
        {"MIN_R_C NaN", {kNaN}, [](int t, int b) { X::MIN_R_C(t, b, b + 5, 1); }, 1},
        {"MIN_R_R", {1, 2}, [](int t, int b) { X::MIN_R_R(t, b, b + 1, b + 5); }, 1},
        {"MIN_R_R NaN", {kNaN, 2}, [](int t, int b) { X::MIN_R_R(t, b, b + 1, b + 5); }, 2},
        {"MAX_R_R NaN", {kNaN, 4}, [](int t, int b) { X::MAX_R_R(t, b, b + 1, b + 5); }, 4},
        {"MAX_R_R", {5, 4}, [](int t, int b) { X::MAX_R_R(t, b, b + 1, b + 5); }, 5},
        {"MAX_R_C", {5}, [](int t, int b) { X::MAX_R_C(t, b, b + 5, 3); }, 5},
        {"MAX_R_C below", {-5}, [](int t, int b) { X::MAX_R_C(t, b, b + 5, 3); }, 3},
        {"MOD_R_R -1 3", {-1, 3}, [](int t, int b) { X::MOD_R_R(t, b, b + 1, b + 5); }, 2},
        {"MOD_R_R 7 -3", {7, -3}, [](int t, int b) { X::MOD_R_R(t, b, b + 1, b + 5); }, -2},
        {"MOD_R_R 49 49", {49, 49}, [](int t, int b) { X::MOD_R_R(t, b, b + 1, b + 5); }, 0},
        {"RING 370", {370, 0, 360}, [](int t, int b) { X::CAL_RING_RANGE_R(t, b, b + 1, b + 2, b + 5); }, 10},
        {"RING -10", {-10, 0, 360}, [](int t, int b) { X::CAL_RING_RANGE_R(t, b, b + 1, b + 2, b + 5); }, 350},
        {"RING 360", {360, 0, 360}, [](int t, int b) { X::CAL_RING_RANGE_R(t, b, b + 1, b + 2, b + 5); }, 0},
        {"THRESH 0.5", {0.5, 1, 2}, [](int t, int b) { X::COUNT_THRESHOLDS_R(t, b, b + 1, b + 2, b + 5); }, 0},
        {"THRESH 1", {1, 1, 2}, [](int t, int b) { X::COUNT_THRESHOLDS_R(t, b, b + 1, b + 2, b + 5); }, 1},
        {"THRESH 2", {2, 1, 2}, [](int t, int b) { X::COUNT_THRESHOLDS_R(t, b, b + 1, b + 2, b + 5); }, 1},
        {"THRESH 2.5", {2.5, 1, 2}, [](int t, int b) { X::COUNT_THRESHOLDS_R(t, b, b + 1, b + 2, b + 5); }, 2},
        {"ABS -3.5", {-3.5}, [](int t, int b) { X::TRACK_AXIS_R_Step2(t, b, b + 5); }, 3.5},
        {"ABS 0", {0}, [](int t, int b) { X::TRACK_AXIS_R_Step2(t, b, b + 5); }, 0},
        {"ABS NaN", {kNaN}, [](int t, int b) { X::TRACK_AXIS_R_Step2(t, b, b + 5); }, kNaN},
        {"LERP", {1, 3, 0.25}, [](int t, int b) { X::LERP_R_R(t, b, b + 1, b + 2, b + 5); }, 1.5},
        {"COPY same thread", {8.5}, [](int t, int b) { X::COPY_REG_THREAD(t, t, b, t, b + 5); }, 8.5},
    };
    const int t = 0;
    const int n = static_cast<int>(std::size(rows));
    for (int k = 0; k < n; ++k) {
        std::vector<double> in = rows[k].in;
        in.resize(6, -99);  // the result register starts at a value no row expects
        SetRegs(t, 10 * k, {in[0], in[1], in[2], in[3], in[4], in[5]});
    }
    object->USE_LOCAL_REG(t);
    for (int k = 0; k < n; ++k) rows[k].build(t, 10 * k);
    ASSERT_TRUE(WaitIdle(t));
    for (int k = 0; k < n; ++k) EXPECT_TRUE(Same(Reg(t, 10 * k + 5), rows[k].expected)) << rows[k].what << ": "
                                                                                         << Reg(t, 10 * k + 5);
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(ProgramsOnPulseHost, RangeFillCopiesAndCompareAndSetAcrossThreads) {
    const int t = 0, other = 1;
    // FILL: source 50 holds 7; ranges [60,62], [70,70] and the empty [81,80].
    SetRegs(t, 50, {7});
    SetRegs(t, 51, {60, 62, 70, 70, 81, 80});
    SetRegs(t, 60, {0, 0, 0, 0});
    SetRegs(t, 70, {0, 0});
    SetRegs(t, 80, {0, 0});
    // Compare-and-set: on the same thread (register 20, expected 21, new 22, old 23) and on thread 1.
    SetRegs(t, 20, {5, 5, 9, 0});
    SetRegs(t, 30, {6, 5, 9, 0});  // differs from expected: left unchanged
    SetRegs(other, 20, {4});
    SetRegs(t, 40, {0, 4, 11, 0});
    SetRegs(other, 25, {3.25});
    object->USE_LOCAL_REG(t);
    object->USE_LOCAL_REG(other);
    EXPECT_EQ(object->SetBackJmpInsSize(t, 64), 1);  // the fill is a loop: its back jumps need the window
    EXPECT_EQ(X::FILL_REG_RANGE_R(t, 50, 51, 52), 11);
    EXPECT_EQ(X::FILL_REG_RANGE_R(t, 50, 53, 54), 11);
    EXPECT_EQ(X::FILL_REG_RANGE_R(t, 50, 55, 56), 11);
    EXPECT_EQ(X::COMPARE_SET_REG_THREAD(t, t, 20, 21, 22, 23), 5);
    EXPECT_EQ(X::COMPARE_SET_REG_THREAD(t, t, 30, 31, 32, 33), 5);
    EXPECT_EQ(X::COMPARE_SET_REG_THREAD(t, other, 20, 41, 42, 43), 7);
    EXPECT_EQ(X::COPY_REG_THREAD(t, other, 25, t, 45), 3);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, 60), 7);
    EXPECT_EQ(Reg(t, 61), 7);
    EXPECT_EQ(Reg(t, 62), 7);
    EXPECT_EQ(Reg(t, 63), 0);
    EXPECT_EQ(Reg(t, 70), 7);
    EXPECT_EQ(Reg(t, 71), 0);
    EXPECT_EQ(Reg(t, 80), 0);
    EXPECT_EQ(Reg(t, 81), 0);
    EXPECT_EQ(Reg(t, 20), 9);  // equal: set
    EXPECT_EQ(Reg(t, 23), 5);
    EXPECT_EQ(Reg(t, 30), 6);  // unequal: unchanged, old value still read
    EXPECT_EQ(Reg(t, 33), 6);
    EXPECT_EQ(Reg(other, 20), 11);
    EXPECT_EQ(Reg(t, 43), 4);
    EXPECT_EQ(Reg(t, 45), 3.25);
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(ProgramsOnPulseHost, SkippedMessagesStaySilentAndFailedChecksRaiseTheThreadMessage) {
    object->USE_LOCAL_REG(2);
    EXPECT_EQ(X::SKIPPED_THREAD_MSG(2, u"never"), 2);
    SetRegs(2, 10, {1, kNaN});
    EXPECT_EQ(X::CONTROLLER_ASSERT_REG(2, 10, u"not zero"), 3);
    EXPECT_EQ(X::CONTROLLER_ASSERT_REG(2, 11, u"NaN passes"), 3);
    ASSERT_TRUE(WaitIdle(2));
    EXPECT_EQ(NextError(200), u"");

    // A source pointer above its bound: the thread raises its message.
    object->USE_LOCAL_REG(3);
    SetRegs(3, 10, {40, 30, 5});
    EXPECT_EQ(X::SET_REG_VAL_EX_BOUNDED(3, 3, 10, 0, 20, 3, 11, 0, 100), 17);
    const std::u16string text = NextError(10000);
    EXPECT_EQ(text.rfind(u"nThreadID:3 ", 0), 0u) << CString(text.c_str()).ToUtf8();
}

// Every list builder but the sum (which has a test of its own) on five lanes.
// Row k reads its own lists at 3000 + 20k (list j at + 5j) besides the shared
// A = (1, 2, 2, NaN, -2.5) and B = (2, 1, 2, 1, 0), and writes 1000 + 10k
// (a second output list at + 5). Output registers start at the row's
// "before" values, -99 where it gives none, so untouched lanes show.
TEST_F(ProgramsOnPulseHost, ListBuildersComputeEveryLane) {
    const int t = 0;
    struct Regs {
        int in, out;
        CMyArray<int> In(int j) const { return Range(in + 5 * j, 5); }
        CMyArray<int> Out(int j = 0) const { return Range(out + 5 * j, 5); }
    };
    const CMyArray<int> A = Range(100, 5), B = Range(110, 5);
    const std::vector<double> u(5, -99);
    auto fill = [&](int fifo, std::initializer_list<double> values) {
        for (double v : values) object->APPEND_DATA_TO_FIFO_C(t, v, fifo);
    };
    struct Row {
        const char* what;
        std::vector<std::vector<double>> in;
        std::vector<double> before;
        std::function<void(const Regs&)> build;
        std::vector<double> expected;
    } rows[] = {
        {"SET_REG_VAL_BATCH", {}, {}, [&](const Regs& r) {
             CMyArray<double> v;
             for (double x : {1.5, -2.0, kInf, kNaN, 0.0}) v.Add(x);
             X::SET_REG_VAL_BATCH(t, r.Out(), v);
         }, {1.5, -2, kInf, kNaN, 0}},
        {"SET_REG_VAL_C_BATCH", {}, {}, [&](const Regs& r) { X::SET_REG_VAL_C_BATCH(t, r.Out(), -7.25); },
         {-7.25, -7.25, -7.25, -7.25, -7.25}},
        {"ADD_R_R_BATCH", {}, {}, [&](const Regs& r) { X::ADD_R_R_BATCH(t, A, B, r.Out()); }, {3, 3, 4, kNaN, -2.5}},
        {"MUL_R_R_BATCH", {}, {}, [&](const Regs& r) { X::MUL_R_R_BATCH(t, A, B, r.Out()); }, {2, 2, 4, kNaN, -0.0}},
        {"CMPLE_R_R_BATCH", {}, {}, [&](const Regs& r) { X::CMPLE_R_R_BATCH(t, A, B, r.Out()); }, {1, 0, 1, 0, 1}},
        {"CMPHE_R_R_BATCH", {}, {}, [&](const Regs& r) { X::CMPHE_R_R_BATCH(t, A, B, r.Out()); }, {0, 1, 1, 0, 0}},
        {"FLOOR_R_BATCH", {{-2.5, 2.5, 3, kNaN, -0.5}}, {}, [&](const Regs& r) { X::FLOOR_R_BATCH(t, r.In(0), r.Out()); },
         {-3, 2, 3, kNaN, -1}},
        // Masks 0 skip their lane: neither the value nor the count changes, and the FIFO keeps its data.
        {"GET_DATA_FROM_FIFO_BATCH", {{1, 0, 1, kNaN, -1}}, {}, [&](const Regs& r) {
             fill(40, {7.5, 8.5});
             fill(41, {9});
             fill(43, {6});
             fill(44, {3, 4});
             X::GET_DATA_FROM_FIFO_BATCH(t, r.Out(0), r.Out(1), Range(40, 5), r.In(0));
         }, {7.5, -99, -99, 6, 3, 2, -99, 0, 1, 2}},
        {"GET_FIFO_LEN_BATCH after the taking read", {}, {}, [&](const Regs& r) {
             X::GET_FIFO_LEN_BATCH(t, r.Out(), Range(40, 5));
         }, {1, 1, 0, 0, 1}},
        {"PEAK_FIFO_DATA_BATCH", {{1, 0, 1, 1, 0}}, {}, [&](const Regs& r) {
             fill(50, {2.25, 3});
             fill(51, {5});
             fill(53, {6, 7});
             fill(54, {8});
             X::PEAK_FIFO_DATA_BATCH(t, r.Out(), Range(50, 5), r.In(0));
         }, {2.25, -99, -99, 6, -99}},
        {"GET_FIFO_LEN_BATCH after the peek", {}, {}, [&](const Regs& r) {
             X::GET_FIFO_LEN_BATCH(t, r.Out(), Range(50, 5));
         }, {2, 1, 0, 2, 1}},
        // Virtual axes 0..4 (bound to registers 4000..4004); the end positions are read back at once.
        {"IMD_GO_R_MASK_BATCH", {{1, 0, -1, kNaN, 0}, {1.5, 2, -3, 4, 5}}, {}, [&](const Regs& r) {
             for (int a = 0; a < 5; ++a) object->SET_VIRTUAL_AXIS_MAP(t, t, 4000 + a, a);
             X::IMD_GO_R_MASK_BATCH(t, Range(0, 5), r.In(0), r.In(1));
             object->GET_AXIS_END_POS_BATCH(t, 0, 4, r.out, r.out + 4);
         }, {1.5, 0, -3, 4, 0}},
        {"ADD_R_C_BATCH", {}, {}, [&](const Regs& r) { X::ADD_R_C_BATCH(t, A, r.Out(), 0.5); }, {1.5, 2.5, 2.5, kNaN, -2}},
        {"COPY_R_BATCH", {{1, kInf, -kInf, kNaN, -2.5}}, {}, [&](const Regs& r) { X::COPY_R_BATCH(t, r.In(0), r.Out()); },
         {1, kInf, -kInf, kNaN, -2.5}},
        {"MLA_BATCH", {{10, 10, 10, 10, 10}}, {}, [&](const Regs& r) { X::MLA_BATCH(t, A, B, r.In(0), r.Out()); },
         {12, 12, 14, kNaN, 10}},
        {"SUB_R_R_BATCH", {}, {}, [&](const Regs& r) { X::SUB_R_R_BATCH(t, A, B, r.Out()); }, {-1, 1, 0, kNaN, -2.5}},
        {"LERP_R_BATCH", {{0.25, 0.5, 1, 0.5, 2}}, {}, [&](const Regs& r) { X::LERP_R_BATCH(t, A, B, r.In(0), r.Out()); },
         {1.25, 1.5, 2, kNaN, 2.5}},
        {"ABS_R_BATCH", {}, {}, [&](const Regs& r) { X::ABS_R_BATCH(t, A, r.Out()); }, {1, 2, 2, kNaN, 2.5}},
        {"CMPE_R_R_BATCH", {}, {}, [&](const Regs& r) { X::CMPE_R_R_BATCH(t, A, B, r.Out()); }, {0, 0, 1, 0, 0}},
        {"CMPE_R_C_BATCH", {}, {}, [&](const Regs& r) { X::CMPE_R_C_BATCH(t, A, 2, r.Out()); }, {0, 1, 1, 0, 0}},
        {"CMPE_R_ZERO_BATCH", {}, {}, [&](const Regs& r) { X::CMPE_R_ZERO_BATCH(t, B, r.Out()); }, {0, 0, 0, 0, 1}},
        {"CMPNE_R_R_BATCH", {}, {}, [&](const Regs& r) { X::CMPNE_R_R_BATCH(t, A, B, r.Out()); }, {1, 1, 0, 1, 1}},
        {"CMPNE_R_C_BATCH", {}, {}, [&](const Regs& r) { X::CMPNE_R_C_BATCH(t, A, 2, r.Out()); }, {1, 0, 0, 1, 1}},
        {"CMPLE_R_C_BATCH", {}, {}, [&](const Regs& r) { X::CMPLE_R_C_BATCH(t, A, 2, r.Out()); }, {1, 1, 1, 0, 1}},
        {"CMPLE_C_R_BATCH", {}, {}, [&](const Regs& r) { X::CMPLE_C_R_BATCH(t, A, 2, r.Out()); }, {0, 1, 1, 0, 0}},
        {"CMPL_R_R_BATCH", {}, {}, [&](const Regs& r) { X::CMPL_R_R_BATCH(t, A, B, r.Out()); }, {1, 0, 0, 0, 1}},
        {"AND_HE_ZERO_R_R_BATCH", {}, {}, [&](const Regs& r) { X::AND_HE_ZERO_R_R_BATCH(t, A, B, r.Out()); },
         {1, 1, 1, 0, 0}},
        // An infinite value on the unchosen side, in V or in D's previous value, gives NaN.
        {"SELECT_R_BATCH", {{kInf, 2, 2, 5, 6}, {0, 1, -1, 1, 0}}, {9, 9, 9, kInf, kInf},
         [&](const Regs& r) { X::SELECT_R_BATCH(t, r.In(0), r.In(1), r.Out()); }, {kNaN, 2, 2, kNaN, kInf}},
        {"SELECT_C_BATCH", {{0, 1, -1, 0, 0}}, {9, 9, 9, 9, 9},
         [&](const Regs& r) { X::SELECT_C_BATCH(t, 5, r.In(0), r.Out()); }, {9, 5, 5, 9, 9}},
        // Lane 0 of MAX held +inf before: Select multiplies it by 0 -> NaN.
        {"MAX_R_R_BATCH", {}, {kInf, 0, 0, 0, 0}, [&](const Regs& r) { X::MAX_R_R_BATCH(t, A, B, r.Out()); },
         {kNaN, 2, 2, kNaN, 0}},
        {"MIN_R_R_BATCH", {}, {}, [&](const Regs& r) { X::MIN_R_R_BATCH(t, A, B, r.Out()); }, {1, 1, 2, kNaN, -2.5}},
        {"MULTI_AXIS_TRACK_R_Body", {{0.5, 1, 2, 2.5, 0}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}}, {},
         [&](const Regs& r) { X::MULTI_AXIS_TRACK_R_Body(t, r.In(0), r.In(1), r.In(2), r.Out()); }, {-1, 0, 0, 1, -1}},
        // 49 by 49 through the reciprocal stays 49.
        {"MOD_R_C_BATCH", {{-1, 7, 49, 7, 0}}, {}, [&](const Regs& r) {
             CMyArray<double> divisors;
             for (double d : {3.0, 3.0, 49.0, -3.0, 1.0}) divisors.Add(d);
             X::MOD_R_C_BATCH(t, r.In(0), r.Out(), divisors);
         }, {2, 1, 49, -2, 0}},
    };
    auto write = [&](int first, const std::vector<double>& values) {
        std::vector<double> v(values);
        ASSERT_EQ(object->WriteControlerRegVal(t, first, first + static_cast<int>(v.size()) - 1, v.data()), 1);
    };
    write(100, {1, 2, 2, kNaN, -2.5});
    write(110, {2, 1, 2, 1, 0});
    const int n = static_cast<int>(std::size(rows));
    for (int k = 0; k < n; ++k) {
        const Regs r{3000 + 20 * k, 1000 + 10 * k};
        for (size_t j = 0; j < rows[k].in.size(); ++j) write(r.in + 5 * static_cast<int>(j), rows[k].in[j]);
        std::vector<double> before = rows[k].before;
        before.resize(10, -99);
        write(r.out, before);
    }
    object->USE_LOCAL_REG(t);
    for (int k = 0; k < n; ++k) rows[k].build(Regs{3000 + 20 * k, 1000 + 10 * k});
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(NextError(0), u"");
    for (int k = 0; k < n; ++k) {
        const std::vector<double>& want = rows[k].expected;
        std::vector<double> got(want.size());
        ASSERT_EQ(object->ReadControlerRegVal(t, 1000 + 10 * k, 1000 + 10 * k + static_cast<int>(got.size()) - 1,
                                              got.data()),
                  1);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(Same(got[i], want[i])) << rows[k].what << " lane " << i << ": " << got[i];
    }
}

TEST_F(ProgramsOnPulseHost, TheListSumIsExactForEveryLengthUpTo64) {
    const int t = 0;
    zr_test::TestSeed seed(5489, 1);
    std::mt19937 random(seed.Seed());
    object->USE_LOCAL_REG(t);
    std::vector<double> sums;
    for (int n = 0; n <= 64; ++n) {
        std::vector<double> v(static_cast<size_t>(n));
        double sum = 0;
        for (double& x : v) sum += (x = static_cast<double>(static_cast<int>(random() % 2001) - 1000));
        if (n > 0) {
            EXPECT_EQ(object->WriteControlerRegVal(t, 1000, 1000 + n - 1, v.data()), 1);
        }
        X::SUM_R_BATCH(t, Range(1000, n), 2000 + n);
        sums.push_back(sum);
        ASSERT_TRUE(WaitIdle(t)) << n;  // the next list overwrites the inputs
    }
    for (int n = 0; n <= 64; ++n) EXPECT_EQ(Reg(t, 2000 + n), sums[static_cast<size_t>(n)]) << n;
}

// Structures: counted loops, nested loops with BREAK and CONTINUE, and the
// back-jump window a loop needs.
TEST_F(ProgramsOnPulseHost, LoopsRunTheirBodiesAndNeedTheirBackJumpWindow) {
    const int t = 0;
    object->USE_LOCAL_REG(t);
    ASSERT_EQ(object->SetBackJmpInsSize(t, 200), 1);
    // FOR_WHILE with start below, equal to and above the end: body counts in 30, 31, 32.
    SetRegs(t, 10, {0, 3, 5, 5, 5, 3});
    SetRegs(t, 30, {0, 0, 0});
    for (int k = 0; k < 3; ++k) {
        ZR_Controller_Jmp loop;
        loop.FOR_WHILE(t, 10 + 2 * k, 11 + 2 * k);
        object->ADD_R_C(t, 30 + k, 30 + k, 1);
        loop.END_WHILE();
    }
    // Nested: i = 0..4; j = 0..4; skip j == 1 (CONTINUE), leave the inner loop at j == 3 (BREAK),
    // leave the outer loop at i == 3. Register 40 counts the inner bodies that ran past the tests.
    SetRegs(t, 20, {0, 5, 0, 5, 1, 3});  // i, end i, j, end j, constant 1, constant 3
    SetRegs(t, 40, {0});
    {
        ZR_Controller_Jmp outer;
        outer.FOR_WHILE(t, 20, 21);
        {
            ZR_Controller_Stack cmp(t);
            object->CMPE_R_R(t, 20, 25, cmp);
            ZR_Controller_Jmp leave;
            leave.IF_EQUAL(t, cmp, 1);
            outer.BREAK();
            leave.END_IF();
        }
        object->SET_REG_VAL(t, 22, 0);
        ZR_Controller_Jmp inner;
        inner.FOR_WHILE(t, 22, 23);
        {
            ZR_Controller_Stack cmp(t);
            object->CMPE_R_R(t, 22, 24, cmp);
            ZR_Controller_Jmp skip;
            skip.IF_EQUAL(t, cmp, 1);
            inner.CONTINUE();
            skip.END_IF();
            object->CMPE_R_R(t, 22, 25, cmp);
            ZR_Controller_Jmp stop;
            stop.IF_EQUAL(t, cmp, 1);
            inner.BREAK();
            stop.END_IF();
        }
        object->ADD_R_C(t, 40, 40, 1);
        inner.END_WHILE();
        outer.END_WHILE();
    }
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, 30), 3);
    EXPECT_EQ(Reg(t, 10), 3);  // the counter ends at the end value
    EXPECT_EQ(Reg(t, 31), 0);
    EXPECT_EQ(Reg(t, 32), 0);
    EXPECT_EQ(Reg(t, 14), 5);  // start above the end: unchanged
    EXPECT_EQ(Reg(t, 40), 3 * 2);  // i = 0, 1, 2; j = 0 and 2 each
    EXPECT_EQ(Reg(t, 20), 3);
    EXPECT_EQ(NextError(0), u"");

    // A loop longer than the window set before it: the controller's text names SetBackJmpInsSize.
    object->USE_LOCAL_REG(1);
    ASSERT_EQ(object->SetBackJmpInsSize(1, 4), 1);
    SetRegs(1, 10, {0, 2});
    ZR_Controller_Jmp loop;
    loop.FOR_WHILE(1, 10, 11);
    for (int i = 0; i < 8; ++i) object->ADD_R_C(1, 12, 12, 1);
    loop.END_WHILE();
    const std::u16string text = NextError(10000);
    EXPECT_NE(text.find(u"SetBackJmpInsSize"), std::u16string::npos) << CString(text.c_str()).ToUtf8();
}

// The sections' self-test on PulseHost: workers add 10,000 random values
// inside one section per pass while a disturber clears their FIFOs and zeroes
// their register from its own thread; every pass must read the whole sum or
// 0. The dialog is shown headless and closes once every worker has made 20
// passes.
//
// A pass's 10,000 instructions run in one control cycle, and the workers'
// waits poll without a pause, so a host short of processor time (a loaded
// machine, or a CPU quota that stalls the whole process group) can push a
// cycle past the controller's 100 ms thread watchdog. That error says nothing about
// the sections; such a run is repeated on a fresh PulseHost, at most three
// runs in all. Every other failure fails the test at once.
TEST_F(ProgramsOnPulseHost, TheSectionSelfTestPasses) {
    CMyDlgBase::InitClass();
    for (int run = 1;; ++run) {
        const bool failed = zrplus::Reports([] { X::CLock_AtomThreadIns::TestRun(10, 10000, 20); });
        const std::string report = CString(CVCDumpMessage::m_cErrorMsg).ToUtf8();
        const std::u16string error = NextError(0);
        if (!failed && error.empty()) break;
        const bool watchdog = error.find(u"线程执行超时") != std::u16string::npos;
        if (!watchdog || run == 3) {
            ADD_FAILURE() << "run " << run << ": " << (failed ? report : std::string("passed"))
                          << "\ncontroller error: " << CString(error.c_str()).ToUtf8();
            break;
        }
        std::fprintf(stderr, "run %d ended by the controller's thread watchdog; again on a fresh PulseHost\n", run);
        TearDown();
        SetUp();
        if (HasFatalFailure()) return;
    }
}
