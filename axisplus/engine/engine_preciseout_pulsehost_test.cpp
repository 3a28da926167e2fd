// Precise outputs on PulseHost on the simulated machine: a first-form
// output set up on the IO device, timed changes queued by a controller
// thread, and passes of the loop part run as straight programs on the scan
// thread, read back through the output's scan-thread registers and queue.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "platform/win/msgbox.h"

namespace {

constexpr int kOut = 0, kQueuer = 2, kFifoLenReg = 7000, kMarkerReg = 7001;

class PreciseOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        EngineOnPulseHostTest::SetUp();
        engine->ChangeForTest([this](auto& c, auto&) { c.nScanThread = scan; });
        engine->SetLoopUpdateHookForTest([](int) { return 1; });
    }
    Engine::tIoOut_Prop Out() { return engine->ConfigForTest().gcIoOut[kOut]; }
    // One pass of the loop part, then the queue's length into a register.
    void Pass() {
        CAxisLinkPort& port = AxisLinkPort();
        port.USE_LOCAL_REG(scan);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(scan);
        port.GET_FIFO_LEN(scan, kFifoLenReg, Out().gnObjectID[0]);
        port.SET_REG_VAL(scan, kMarkerReg, ++m_nPass);
        ASSERT_TRUE(WaitIdle(scan));
        // Bounded: the pass's last instruction has run.
        for (int i = 0; i < 400 && Reg(scan, kMarkerReg) != m_nPass; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(Reg(scan, kMarkerReg), m_nPass);
    }
    int m_nPass = 0;
    double State() { return Reg(scan, Out().gnReg[0]); }
    double OffEdge() { return Reg(scan, Out().gnReg[3]); }
    double OnEdge() { return Reg(scan, Out().gnReg[4]); }
    int Output() {
        int level = -1;
        EXPECT_EQ(AxisLinkPort().GetCurIoOutput(kOut, level), 1);
        return level;
    }
};

}  // namespace

TEST_F(PreciseOnPulseHost, LoopPartSendsDueEdgesOnceAndKeepsLaterOnesQueued) {
    // The IO device of the default machine carries output group 1.
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(10, 1, 0, 100, 101, 102, 0.0, kOut), 1);
    EXPECT_EQ(NextError(100), u"");
    const Engine::tIoOut_Prop r = Out();
    EXPECT_GT(Reg(scan, r.gnReg[2]), 0.0);  // the first synchronisation, in µs
    EXPECT_EQ(State(), 0.0);
    EXPECT_EQ(OffEdge(), -1.0);
    EXPECT_EQ(OnEdge(), -1.0);

    // Two switch-ons now, a switch-off 200 ms ahead.
    engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, kOut, 0.0, 1);
    engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, kOut, 0.0, 1);
    engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, kOut, 200.0, 0);
    ASSERT_TRUE(WaitIdle(kQueuer));
    Pass();
    EXPECT_EQ(NextError(50), u"");
    // The output was off: the level sync marks it off (on edge 0, off edge
    // 1), then the first switch-on is sent and the second one dropped.
    EXPECT_EQ(Reg(scan, kFifoLenReg), 1.0);
    EXPECT_EQ(State(), 1.0);
    EXPECT_EQ(OffEdge(), 1.0);
    const double on = OnEdge();
    EXPECT_GE(on, Reg(scan, r.gnReg[2]));
    EXPECT_EQ(Output(), 1);
    // The switch-off is not due yet: the next pass leaves it queued.
    Pass();
    EXPECT_EQ(Reg(scan, kFifoLenReg), 1.0);
    EXPECT_EQ(State(), 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Pass();
    EXPECT_EQ(Reg(scan, kFifoLenReg), 0.0);
    EXPECT_EQ(State(), 0.0);
    EXPECT_NEAR(OffEdge(), on + 200000.0, 4000.0);  // queued 200 ms after the switch-on, a few cycles apart
    EXPECT_EQ(Output(), 0);
    // Every edge so far came within a second of the set-up's synchronisation.
    const double sync = Reg(scan, r.gnReg[2]);
    EXPECT_LT(OffEdge(), sync + 1000000.0);
    // More than a second without an edge: the next one is preceded by a new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, kOut, 0.0, 1);
    ASSERT_TRUE(WaitIdle(kQueuer));
    Pass();
    EXPECT_EQ(State(), 1.0);
    EXPECT_GT(Reg(scan, r.gnReg[2]), sync + 1000000.0);
}

namespace {

// What a queue holds, oldest first (taken out of it).
std::vector<double> Drain(int nFifo) {
    std::vector<double> all;
    for (;;) {
        double buf[64];
        int n = 64;
        if (AxisLinkPort().GetDataFromFifoObjectBatch(nFifo, buf, n) != 1 || n <= 0) break;
        all.insert(all.end(), buf, buf + n);
    }
    return all;
}

}  // namespace

// The queued entry is the controller time of the queuing thread in µs plus
// the delay; a switch-off is negated.
TEST_F(PreciseOnPulseHost, TimedChangesQueueTheThreadsTimePlusTheDelay) {
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(10, 1, 0, 100, 101, 102, 0.0, kOut), 1);
    CAxisLinkPort& port = AxisLinkPort();
    {
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns section(kQueuer);
        port.USE_LOCAL_REG(kQueuer);
        port.GET_TIME(kQueuer, 100);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, kOut, 2.5, 1);
        port.GET_TIME(kQueuer, 101);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, kOut, 0.0, 0);
    }
    ASSERT_TRUE(WaitIdle(kQueuer));
    EXPECT_EQ(NextError(50), u"");
    const std::vector<double> q = Drain(Out().gnObjectID[0]);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], Reg(kQueuer, 100) * 1000.0 + 2500.0);
    EXPECT_EQ(q[1], -Reg(kQueuer, 101) * 1000.0);
}

// The single PWM of 1 ms on and 3 ms off over three periods queues its six
// edges at the planned times: the precise output's queue is not served
// here, so every entry stays to be read.
TEST_F(PreciseOnPulseHost, PwmQueuesItsPlannedEdges) {
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(10, 1, 0, 100, 101, 102, 0.0, kOut), 1);
    engine->TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, kOut, 1.0, 3.0, 3);
    ASSERT_TRUE(WaitIdle(kQueuer));
    EXPECT_EQ(NextError(50), u"");
    const std::vector<double> q = Drain(Out().gnObjectID[0]);
    ASSERT_EQ(q.size(), 6u);
    const double t0 = q[0];
    const std::vector<double> planned = {0, -1000, 4000, -5000, 8000, -9000};
    for (size_t i = 0; i < q.size(); ++i) {
        // On entries are t0 + x, off entries -(t0 + x).
        const double rel = q[i] >= 0 ? q[i] - t0 : q[i] + t0;
        EXPECT_NEAR(rel, planned[i], 1e-6) << i;
    }
    // A count of 0 runs only the set-up.
    engine->TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, kOut, 1.0, 3.0, 0);
    ASSERT_TRUE(WaitIdle(kQueuer));
    EXPECT_TRUE(Drain(Out().gnObjectID[0]).empty());
}

// Multi-phase with eight outputs: the body is longer than 200 instructions
// and its back jump still runs every period.
TEST_F(PreciseOnPulseHost, MultiPhasePwmOfEightOutputsRunsAllItsPeriods) {
    CMyArray<int> outs;
    CMyArray<double> offsets, widths;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(10, 1, i, 100, 101 + 2 * i, 102 + 2 * i, 0.0, 10 + i), 1);
        outs.Add(10 + i);
        offsets.Add(0.5 * i);
        widths.Add(1.0);
    }
    EXPECT_EQ(NextError(50), u"");
    engine->TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(kQueuer, 8.0, outs, offsets, widths, 3);
    ASSERT_TRUE(WaitIdle(kQueuer));
    EXPECT_EQ(NextError(50), u"");
    const auto cfg = engine->ConfigForTest();
    std::vector<double> first;
    for (int i = 0; i < 8; ++i) {
        const std::vector<double> q = Drain(cfg.gcIoOut[10 + i].gnObjectID[0]);
        ASSERT_EQ(q.size(), 6u) << "output " << 10 + i;
        first.push_back(q[0]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(q[2 * k], q[0] + 8000.0 * k, 1e-6);
            EXPECT_NEAR(-q[2 * k + 1], q[0] + 8000.0 * k + 1000.0, 1e-6);
        }
    }
    for (int i = 1; i < 8; ++i) EXPECT_NEAR(first[i] - first[0], 500.0 * i, 1e-6);
}

// Outputs of the second form are never served by the loop part: their
// entries stay queued.
TEST_F(PreciseOnPulseHost, SecondFormEntriesStayQueued) {
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(10, 1, 1, 100, 103, 104, 0.0, kOut), 1);
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init2(10, 1, 0, 110, 111, 1), 1);
    engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, 1, 0.0, 1);
    ASSERT_TRUE(WaitIdle(kQueuer));
    Pass();
    Pass();
    const int fifo = engine->ConfigForTest().gcIoOut[1].gnObjectID[0];
    AxisLinkPort().GET_FIFO_LEN(scan, kFifoLenReg, fifo);
    ASSERT_TRUE(WaitIdle(scan));
    EXPECT_EQ(Drain(fifo).size(), 1u);
}

// The trigger section run once on the scan thread: an axis that fell from
// 71 to 38 in the cycle passes the triggers at 50 and 40, each queued at its
// own time within the cycle; a trigger that does not advance fires once.
TEST_F(PreciseOnPulseHost, TriggerSectionFiresEveryPassedTriggerAtItsTime) {
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(10, 1, 0, 100, 101, 102, 0.0, kOut), 1);
    Engine::tAxis_Prop axis = engine->ConfigForTest().gcAxis[1];
    ASSERT_GE(axis.nReg_Pos, 0);
    Engine::tAxis_Trig falling;
    falling.nMode = 1;
    falling.fIncrement = -10.0;
    falling.nAction = 1;
    falling.nTarget = kOut;
    falling.nReg_NextPos = engine->New_Reg();
    falling.nReg_Remain = engine->New_Reg();
    Engine::tAxis_Trig still = falling;
    still.nMode = 0;
    still.fIncrement = 0.0;
    still.nAction = 2;
    still.nReg_NextPos = engine->New_Reg();
    still.nReg_Remain = -1;
    axis.gcTrig.Add(falling);
    axis.gcTrig.Add(still);
    SetRegs(scan, axis.nReg_PrevPos, {71.0});
    SetRegs(scan, axis.nReg_Pos, {38.0});
    SetRegs(scan, axis.nReg_TrigCounter, {5.0});
    SetRegs(scan, falling.nReg_NextPos, {50.0});
    SetRegs(scan, falling.nReg_Remain, {3.0});
    SetRegs(scan, still.nReg_NextPos, {40.0});  // the falling axis does not pass it rising
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(scan);
    engine->UpdateLoop_Axis_Trig(scan, axis);
    port.SET_REG_VAL(scan, kMarkerReg, 1.0);
    ASSERT_TRUE(WaitIdle(scan));
    EXPECT_EQ(NextError(50), u"");
    EXPECT_EQ(Reg(scan, kMarkerReg), 1.0);
    EXPECT_EQ(Reg(scan, falling.nReg_NextPos), 30.0);
    EXPECT_EQ(Reg(scan, falling.nReg_Remain), 1.0);
    EXPECT_EQ(Reg(scan, axis.nReg_TrigCounter), 7.0);
    const std::vector<double> q = Drain(Out().gnObjectID[0]);
    ASSERT_EQ(q.size(), 2u);
    const double tick_us = engine->Get_Controller_Time_Sec_Per_Tick() * 1e6;
    EXPECT_GE(q[0], 0.0);
    EXPECT_NEAR(q[1] - q[0], 10.0 / 33.0 * tick_us, 1e-6);

    // Rising through 40 with an increment of 0: one firing, and the pass ends.
    SetRegs(scan, axis.nReg_PrevPos, {35.0});
    SetRegs(scan, axis.nReg_Pos, {45.0});
    port.USE_LOCAL_REG(scan);
    engine->UpdateLoop_Axis_Trig(scan, axis);
    port.SET_REG_VAL(scan, kMarkerReg, 2.0);
    ASSERT_TRUE(WaitIdle(scan));
    EXPECT_EQ(NextError(50), u"");
    EXPECT_EQ(Reg(scan, kMarkerReg), 2.0);
    EXPECT_EQ(Reg(scan, axis.nReg_TrigCounter), 8.0);
    EXPECT_EQ(Reg(scan, still.nReg_NextPos), 40.0);
    EXPECT_EQ(Drain(Out().gnObjectID[0]).size(), 1u);
}
