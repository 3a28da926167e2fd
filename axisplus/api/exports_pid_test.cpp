// The data-input PID loop on the shared machine: the program computes the
// output of each period from the samples the test queues, as the formula
// of its registers says, follows its commands, and refuses bad arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/testing/programtest_support.h"
#include "standins/card/simcard.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
constexpr int kThread = 5;
constexpr int kDataIn = 50;
constexpr int kAxis = 3;

class PidLoop : public ExportsOnMachine {
protected:
    void SetUp() override {
        ExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        MapAxis(kAxis);
        // Channel 1 of the data device (float samples from a queue) as data input 50.
        object->SET_INPUT_DATA_MAP(20, 20, 1, 8, kDataIn);
        object->RESET_INPUT_DATA_FIFO(20, kDataIn, 100);
        ASSERT_TRUE(WaitIdle(20));
    }
    void Set(int r, double v) { ASSERT_EQ(object->WriteControlerRegVal(kThread, r, r, &v), 1); }
    // Queues one sample and waits until the loop took it (register 7).
    bool Feed(double v, double scale) {
        EXPECT_EQ(Sim().PushDataValue(20, 1, v), 1);
        return StepUntil([&] { return Reg(kThread, 7) == v * scale && Reg(kThread, 5) == 0.0; }, 5000);
    }
};

TEST_F(PidLoop, EachSampleGivesTheFormulasOutputAndTheCommandsSteerIt) {
    int p = -1, i = -1, d = -1, sp = -1, base = -1, cmd = -1;
    ASSERT_EQ(X::PID_DATAIN_TO_AXIS(kThread, -1, 0.0, kDataIn, 2.0, kAxis, 10, p, i, d, sp, base, cmd), 1);
    EXPECT_EQ(std::vector<int>({p, i, d, sp, base, cmd}), std::vector<int>({0, 1, 2, 3, 4, 5}));
    const double P = 0.5, I = 0.25, D = 1.5;
    Set(0, P);
    Set(1, I);
    Set(2, D);
    Set(5, 2);
    const double b = Reg(kThread, 4);  // 0 before the start; the axis stands at 0
    // The first sample after the start: the error is 0, the output base + m·D.
    const std::vector<double> samples = {3.0, 4.0, 2.5, 2.5, -1.0};
    double set = 0, sum = 0, diff = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        SCOPED_TRACE(k);
        const double m = samples[k] * 2.0;
        if (k == 3) Set(5, 3);  // restart of the sums
        ASSERT_TRUE(Feed(samples[k], 2.0));
        if (k == 0) {
            set = m;
            sum = 0;
            diff = m;
        } else if (k == 3) {
            sum = 0;
            diff = 0;
        }
        const double e = m - set;
        sum += e * I;
        diff -= e;
        const double out = e * P + sum + diff * D + b;
        EXPECT_TRUE(StepUntil([&] { return Reg(kThread, 14) == out; }, 2000)) << Reg(kThread, 14) << " vs " << out;
        EXPECT_EQ(Reg(kThread, 8), sum);
        EXPECT_EQ(Reg(kThread, 9), diff);
        EXPECT_EQ(Reg(kThread, 5), 0.0);
    }
    // Stop: the output no longer changes.
    Set(5, 1);
    const double last = Reg(kThread, 14);
    ASSERT_TRUE(Feed(9.0, 2.0));
    EXPECT_EQ(Reg(kThread, 6), 0.0);
    EXPECT_EQ(Reg(kThread, 14), last);
    // The driven axis went to the last output (1000 counts per unit).
    EXPECT_TRUE(StepUntil([&] { return DrivePos(kAxis) == std::llround(last * 1000); }, 5000))
        << DrivePos(kAxis) << " vs " << last;
}

// Without a data input the reference axis alone forms the measured value.
TEST_F(PidLoop, TheReferenceAxisTermAloneDrivesWithoutADataInput) {
    MapAxis(4);
    object->SGO(21, 4, 2.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(4) == 2000; }, 5000));
    int r[6];
    ASSERT_EQ(X::PID_DATAIN_TO_AXIS(kThread, 4, 3.0, -1, 1.0, kAxis, 5, r[0], r[1], r[2], r[3], r[4], r[5]), 1);
    const double P = 0.5, I = 0.25, D = 2.0;
    Set(0, P);
    Set(1, I);
    Set(2, D);
    Set(5, 2);
    EXPECT_TRUE(StepUntil([&] { return Reg(kThread, 5) == 0.0 && Reg(kThread, 14) == 6.0 * D; }, 2000))
        << Reg(kThread, 14);
    // The measured value follows the reference axis times its factor.
    object->SGO(21, 4, 3.0);
    EXPECT_TRUE(StepUntil([&] { return Reg(kThread, 7) == 9.0; }, 5000)) << Reg(kThread, 7);
    EXPECT_EQ(Reg(kThread, 3), 6.0);
}

TEST_F(PidLoop, BadArgumentsReportAndRegistersAreZeroedFirst) {
    int r[6];
    EXPECT_TRUE(Reports([&] { X::PID_DATAIN_TO_AXIS(-1, -1, 0, kDataIn, 1, kAxis, 10, r[0], r[1], r[2], r[3], r[4], r[5]); }));
    EXPECT_TRUE(Reports([&] { X::PID_DATAIN_TO_AXIS(kThread, -1, 0, kDataIn, 1, kAxis, 0, r[0], r[1], r[2], r[3], r[4], r[5]); }));
    for (int k = 0; k < 10; ++k) Set(k, 7.0);
    // No data input: the measured value is 0, the output the base alone.
    ASSERT_EQ(X::PID_DATAIN_TO_AXIS(kThread, -1, 0, -1, 1, kAxis, 10, r[0], r[1], r[2], r[3], r[4], r[5]), 1);
    EXPECT_TRUE(StepUntil([&] { return Reg(kThread, 0) == 0.0 && Reg(kThread, 9) == 0.0; }, 100));
    Set(0, 1);
    Set(5, 2);
    EXPECT_TRUE(StepUntil([&] { return Reg(kThread, 6) == 1.0 && Reg(kThread, 5) == 0.0; }, 2000));
    EXPECT_TRUE(StepUntil([&] { return Reg(kThread, 14) == Reg(kThread, 4); }, 2000));
}

// The machine's port with the next register write or back-jump window set
// refused (a lost request).
class CPidRefusingPort : public CAxisLinkClassPort {
public:
    using CAxisLinkClassPort::CAxisLinkClassPort;
    int WriteControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (failWrite.exchange(false)) return 0;
        return CAxisLinkClassPort::WriteControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    int SetBackJmpInsSize(int iThread, unsigned int nSize) override {
        if (failWindow.exchange(false)) return 0;
        return CAxisLinkClassPort::SetBackJmpInsSize(iThread, nSize);
    }
    std::atomic<bool> failWrite{false}, failWindow{false};
};

// A refused zeroing of the registers or a refused window ends the entry
// with 0, the register outputs written and no program sent (the thread's
// registers take later writes as before); thread -1 is refused before the
// application's global registers are zeroed.
TEST_F(PidLoop, ARefusedWriteOrWindowReturnsZeroAndAThreadBelowZeroLeavesTheGlobals) {
    X::Refresh_Buffer(0);  // the engine, built on the machine's own port
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "register write refused" : "window refused");
        CPidRefusingPort port(*object);
        CAxisLinkPortScope over(port);
        (which == 0 ? port.failWrite : port.failWindow) = true;
        int r[6] = {-7, -7, -7, -7, -7, -7};
        EXPECT_EQ(X::PID_DATAIN_TO_AXIS(kThread, -1, 0, -1, 1, kAxis, 10, r[0], r[1], r[2], r[3], r[4], r[5]), 0);
        EXPECT_FALSE(port.failWrite.load() || port.failWindow.load()) << "the refused request was made";
        for (int k = 0; k < 6; ++k) EXPECT_EQ(r[k], k) << k;
    }
    EXPECT_TRUE(WaitIdle(kThread)) << "no program was sent";
    for (int k = 0; k < 10; ++k) {
        double v = 7.0;
        ASSERT_EQ(object->WriteControlerRegVal(-1, k, k, &v), 1);
    }
    int r[6];
    EXPECT_TRUE(Reports([&] { X::PID_DATAIN_TO_AXIS(-1, -1, 0, kDataIn, 1, kAxis, 10, r[0], r[1], r[2], r[3], r[4], r[5]); }));
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Reg(-1, k), 7.0) << k;
}

}  // namespace
}  // namespace zrplus
