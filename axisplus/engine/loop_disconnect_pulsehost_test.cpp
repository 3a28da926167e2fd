// The whole looping program when AxisLink's connection is cut, on PulseHost
// on the simulated machine: the listed axis is paused, the listed thread
// cleared and the output set while no client is there, and a new connection
// returns the disconnect state to 0.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "axisplus/engine/engine_testhelper.h"

namespace zrplus {
namespace {

constexpr int kVictim = 2;  // a thread the action clears
constexpr int kOutput = 5;  // output 0 of the IO device (CAN 10, channel 1)

class LoopDisconnectWhole : public EngineLoopOnPulseHostTest {
protected:
    void SetUp() override {
        EngineLoopOnPulseHostTest::SetUp();
        if (HasFatalFailure()) return;
        engine->ChangeForTest([&](auto& c, auto&) {
            c.nScanThread = scan;
            c.cStopVar.gnThread.Add(kVictim);
            c.cStopVar.gnAxis.Add(0);
            c.cStopVar.gnOutput.Add(kOutput);
            c.cStopVar.gnOutLevel.Add(1);
        });
        object->USE_LOCAL_REG(0);
        object->SET_AXIS_MAP(0, 1, 0, 0);
        object->SET_AXIS_SCALE(0, 0, 1000);
        object->SET_MAX_VEL(0, 0, 100);
        object->SET_MAX_ACC(0, 0, 1000);
        object->SET_MAX_JERK(0, 0, 100000);
        object->SET_IOOUT_MAP(0, 10, 1, 0, kOutput);
        object->SET_OUTPUT_IO(0, kOutput, 0);
        ASSERT_TRUE(WaitIdle(0));
        ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
        ASSERT_TRUE(LoopRuns());
    }
    double Output() {
        object->USE_LOCAL_REG(0);
        object->GET_OUTPUT_IO(0, kOutput, 301);
        EXPECT_TRUE(WaitIdle(0));
        return Reg(0, 301);
    }
    // Cuts the client's link, waits until the server has seen it and the
    // loop has had time to act, and connects a new client.
    void CutAndReconnect() {
        long long tick = 0;
        ASSERT_EQ(object->GetControlerTimeTick(tick), 1);  // everything sent is taken in
        // The worker's jobs use the port: they end before it goes.
        engine->TerminateAllDelayProcess(1);
        scope.reset();
        port.reset();
        object.reset();
        ASSERT_TRUE(Until([&] { return host->LogHas("client link closed"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host->port);
        WCHAR* err = nullptr;
        ASSERT_EQ(object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
    }
};

TEST_F(LoopDisconnectWhole, TheListedAxisThreadAndOutputAreHandledAndANewClientResetsTheState) {
    object->USE_LOCAL_REG(kVictim);
    object->SET_REG_VAL(kVictim, 100, 0);
    object->TILLTIME(kVictim, 1000000);
    object->SET_REG_VAL(kVictim, 100, 1);
    object->SGO(0, 0, 2000);  // 20 s at 100 per second
    ASSERT_TRUE(Until([&] {
        object->USE_LOCAL_REG(0);
        object->GET_OUTPUT_POS(0, 0, 302);
        return WaitIdle(0) && Reg(0, 302) > 1.0;
    }));
    EXPECT_EQ(Reg(scan, 3), 0.0) << "nothing happens while the client is there";
    EXPECT_EQ(Output(), 0.0);

    CutAndReconnect();
    ASSERT_TRUE(Until([&] { return Reg(scan, 3) == 0.0; })) << "a new connection returns the state to 0";
    EXPECT_TRUE(WaitIdle(kVictim));
    EXPECT_EQ(Reg(kVictim, 100), 0.0) << "the thread was cleared before its last instruction";
    EXPECT_EQ(Output(), 1.0);
    object->USE_LOCAL_REG(0);
    object->CHECK_BE_AXIS_PAUSE(0, 0, 303);
    object->GET_OUTPUT_POS(0, 0, 302);
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_EQ(Reg(0, 303), 1.0) << "the axis was paused";
    EXPECT_LT(Reg(0, 302), 500.0) << "paused long before its target";
    // The loop runs on and serves the next request.
    EXPECT_TRUE(LoopRuns());
}

}  // namespace
}  // namespace zrplus
