// The pulse of planner 2's trigger thread through the services that reach
// the engine (no stand-in installed), on the shared machine (in-process
// PulseHost on the stepped clock) with a precise output set up on CAN id 1:
// a pulse of width 0 appends and books nothing; a pulse of a width appends
// its switch-on and its switch-off, which reach the output's channels the
// width apart.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/testing/lockanswerer.h"

namespace {

namespace X = ZR_Controler_Extend;

constexpr int kCan = 1;
constexpr int kTrig = 2;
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
        ASSERT_TRUE(WaitIdle(kTrig));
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
