// What the generated programs compute, run on PulseHost on the simulated
// machine: application -> AxisPlus -> AxisLink -> TCP -> PulseHost -> engine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/testseed.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

CMyArray<int> List(std::initializer_list<int> regs) {
    CMyArray<int> a;
    for (int r : regs) a.Add(r);
    return a;
}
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
