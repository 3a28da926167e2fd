// The pulse of planner 2's trigger thread through the services that reach
// the engine (no stand-in installed), on the shared machine (in-process
// PulseHost on the stepped clock) with a precise output set up on CAN id 1:
// a pulse of width 0 appends and books nothing; a pulse of a width appends
// its switch-on and its switch-off, which reach the output's channels the
// width apart. A curve program with a pulse trigger of each kind runs to
// its end with the one pulse of a width.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curveedit2_speed_testhelper.h"
#include "axisplus/testing/lockanswerer.h"

namespace {

namespace X = ZR_Controler_Extend;

constexpr int kCan = 1;
constexpr int kTrig = 2;
constexpr int kMain = 3;
constexpr int kAxisThread = 6;
constexpr int kSlot = 9;
constexpr int kOutput = 0;
constexpr int kOnChannel = 101;   // switch-ons arrive on the channel set up as falling
constexpr int kOffChannel = 102;  // switch-offs on the one set up as rising

class CurvePulseOnMachine : public zrplus::ProgramExportsOnMachine {
protected:
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        // Until a set-up generates the loop, the scan thread runs none: the
        // set-up's controller lock is answered from the PC.
        m_pLock = std::make_unique<zrplus::CLockAnswerer>(kScan);
        int result = -1;
        ASSERT_TRUE(RunPc([&] { result = X::DigitOut_PreciousTrig_Init(kCan, 6, kOutput, 100, kOnChannel, kOffChannel, 0.0, kOutput); }));
        ASSERT_EQ(result, 1);
        object->USE_LOCAL_REG(kTrig);  // the trigger thread works in its local registers
        // Axes 0 and 1 as virtual axes on registers of another thread.
        curveedit2_test::MapVirtualAxes(*object, kAxisThread, 2);
        ASSERT_TRUE(WaitIdle(kTrig));
        ASSERT_TRUE(WaitIdle(kAxisThread));
    }
    void TearDown() override {
        m_pLock.reset();
        ProgramExportsOnMachine::TearDown();
    }
    // The edge times a channel received, without the set-up's -1 and the
    // level syncs' 0.
    std::vector<double> Edges(int nChannel) {
        std::vector<double> out;
        for (double v : DataOutputs(kCan, nChannel))
            if (std::fabs(v) > 1.0) out.push_back(v);
        return out;
    }
    // Steps until both channels hold n edges in all (bounded).
    bool StepUntilEdges(size_t n) {
        for (int i = 0; i < 2000; ++i) {
            if (Edges(kOnChannel).size() + Edges(kOffChannel).size() >= n) return true;
            if (!Step(1)) break;
        }
        return false;
    }

private:
    std::unique_ptr<zrplus::CLockAnswerer> m_pLock;
};

}  // namespace

TEST_F(CurvePulseOnMachine, AWidthOfZeroAppendsNothingAndAWidthGivesItsOnAndItsOff) {
    CCurve2ProgramServices& services = Curve2ProgramServices();
    const int booked = engine->Get_Thread_Ins_AllCount(kTrig);
    const long long mark = ThreadMark(kTrig);
    for (const int level : {1, 0}) services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kTrig, kOutput, 2.0, level, 0.0);
    EXPECT_TRUE(ThreadTextsSince(kTrig, mark).empty());
    EXPECT_EQ(engine->Get_Thread_Ins_AllCount(kTrig), booked);

    services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kTrig, kOutput, 0.0, 1, 6.0);
    const std::vector<std::string> texts = ThreadTextsSince(kTrig, mark);
    int queued = 0;
    for (const std::string& t : texts) queued += t.rfind("APPEND_DATA_TO_FIFO_R", 0) == 0;
    EXPECT_EQ(queued, 2) << "the switch-on and the switch-off";
    EXPECT_EQ(engine->Get_Thread_Ins_AllCount(kTrig), booked + 9);
    ASSERT_TRUE(StepUntilEdges(2));
    const std::vector<double> on = Edges(kOnChannel), off = Edges(kOffChannel);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0] - on[0], 6000.0);  // µs of controller time
}

TEST_F(CurvePulseOnMachine, ACurveProgramGivesThePulseOfAWidthAndNothingOfTheOneOfWidthZero) {
    using curveedit2_test::D;
    using curveedit2_test::I;
    using curveedit2_test::M;
    CCurveEdit_2 p;
    p.m_iThreadID = kMain;
    p.m_iTrigThreadID = kTrig;
    p.m_iOutLineSlot = kSlot;
    p.m_gcCmd.Add(curveedit2_test::MakeCmd(0, I({0, 1}), M({{0, 0}, {4, 0}}), D({20, 0})));
    for (const double width : {0.0, 0.006}) {
        CCurveEdit_2::CTrig_Info pulse;
        pulse.m_nAttr = 2;
        pulse.m_nRefPoint = 0;
        pulse.m_fPosOffset = width == 0.0 ? -3 : -2;
        pulse.m_nTarget = kOutput;
        pulse.m_nVal = 1;
        pulse.m_fVal = width;  // seconds
        p.m_gcTrig.Add(pulse);
    }
    const long long mark = ThreadMark(kTrig);
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    int queued = 0;
    for (const std::string& t : ThreadTextsSince(kTrig, mark)) queued += t.rfind("APPEND_DATA_TO_FIFO_R", 0) == 0;
    EXPECT_EQ(queued, 2) << "the switch-on and the switch-off of the pulse of a width alone";
    ASSERT_TRUE(StepUntilEdges(2));
    ASSERT_TRUE(WaitIdle(kMain));
    ASSERT_TRUE(WaitIdle(kTrig));
    const std::vector<double> on = Edges(kOnChannel), off = Edges(kOffChannel);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0] - on[0], 6000.0);
}
