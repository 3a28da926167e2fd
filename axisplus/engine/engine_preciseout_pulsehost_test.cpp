// Precise outputs on PulseHost on the simulated machine: a first-form
// output set up on the IO device, timed changes queued by a controller
// thread, and passes of the loop part run as straight programs on the scan
// thread, read back through the output's scan-thread registers and queue.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "platform/win/msgbox.h"

namespace {

constexpr int kOut = 0, kQueuer = 2, kFifoLenReg = 7000, kMarkerReg = 7001, kTimeReg = 7002, kGateReg = 7003,
              kFirstLenReg = 7004;

class PreciseOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        EngineOnPulseHostTest::SetUp();
        engine->ChangeForTest([this](auto& c, auto&) { c.nScanThread = scan; });
        engine->SetLoopUpdateHookForTest([](int) { return 1; });
        // The passes run as straight programs on the scan thread: the
        // set-ups' controller lock is answered from the PC.
        m_pLock = std::make_unique<zrplus::CLockAnswerer>(scan);
    }
    void TearDown() override {
        m_pLock.reset();
        EngineOnPulseHostTest::TearDown();
    }
    std::unique_ptr<zrplus::CLockAnswerer> m_pLock;
    Engine::tIoOut_Prop Out() { return engine->ConfigForTest().gcIoOut[kOut]; }
    // One pass of the loop part, then the queue's length into a register.
    void Pass() {
        EmitPass();
        WaitPass();
    }
    void EmitPass(int nLenReg = kFifoLenReg) {
        CAxisLinkPort& port = AxisLinkPort();
        port.USE_LOCAL_REG(scan);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(scan);
        port.GET_FIFO_LEN(scan, nLenReg, Out().gnObjectID[0]);
        port.SET_REG_VAL(scan, kMarkerReg, ++m_nPass);
    }
    void WaitPass() {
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

    // Two switch-ons now, a switch-off 200 ms ahead, queued in one run of
    // the scan thread with a pass right after, and a second pass 20 ms
    // later: both passes run on the controller's time, well before the
    // switch-off's, whatever the pace of this process.
    CAxisLinkPort& port = AxisLinkPort();
    {
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns section(scan);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(scan, kOut, 0.0, 1);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(scan, kOut, 0.0, 1);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(scan, kOut, 200.0, 0);
        EmitPass(kFirstLenReg);
    }
    port.TILLTIME(scan, 20);
    EmitPass();
    WaitPass();
    EXPECT_EQ(NextError(50), u"");
    // The output was off: the level sync marks it off (on edge 0, off edge
    // 1), then the first switch-on is sent and the second one dropped; the
    // switch-off is not due yet, and the next pass leaves it queued.
    EXPECT_EQ(Reg(scan, kFirstLenReg), 1.0);
    EXPECT_EQ(Reg(scan, kFifoLenReg), 1.0);
    EXPECT_EQ(State(), 1.0);
    EXPECT_EQ(OffEdge(), 1.0);
    const double on = OnEdge();
    EXPECT_GE(on, Reg(scan, r.gnReg[2]));
    EXPECT_EQ(Output(), 1);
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
    // The section stamps each firing with the time of the cycle it runs in,
    // so it must run whole in one cycle, as in the looping program: the
    // thread waits at a gate that opens once the section has reached the
    // controller (the write follows the appends on the link).
    SetRegs(scan, kGateReg, {0.0});
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(scan);
    port.TILLREG(scan, kGateReg, 1.0);
    engine->UpdateLoop_Axis_Trig(scan, axis);
    port.SET_REG_VAL(scan, kMarkerReg, 1.0);
    SetRegs(scan, kGateReg, {1.0});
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

namespace {

// A machine with a data device (CAN id 20) whose channels 100 ... 102 take
// 6-byte signed values, and the simulator's control socket.
class PreciseOnDataDevice : public PreciseOnPulseHost {
protected:
    void SetUp() override {
        scenario = R"({ "devices": [
            { "type": "servo", "can_id": 1, "bus": 0, "axes": 4 },
            { "type": "io", "can_id": 10, "bus": 0, "inputs": [0], "outputs": [1] },
            { "type": "data", "can_id": 20, "bus": 1, "kind": 1,
              "outputs": [ { "channel": 100, "type": 6 }, { "channel": 101, "type": 6 },
                           { "channel": 102, "type": 6 } ] } ] })";
        simControl = true;
        PreciseOnPulseHost::SetUp();
    }
    // The last value a data channel of device 20 received and how many it received.
    std::pair<double, long long> DataOut(int nChannel) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, simSocket.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string ask = "dataout 20 " + std::to_string(nChannel) + "\n";
        EXPECT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
        std::string answer;
        char buffer[256];
        while (answer.find('\n') == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        std::istringstream in(answer);
        std::string ok;
        double value = 0;
        long long count = -1;
        in >> ok >> value >> count;
        EXPECT_EQ(ok, "ok") << answer;
        return {value, count};
    }
    // Waits, bounded, until the channel has received nCount values.
    std::pair<double, long long> DataOutAfter(int nChannel, long long nCount) {
        auto got = DataOut(nChannel);
        for (int i = 0; i < 200 && got.second < nCount; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            got = DataOut(nChannel);
        }
        return got;
    }
};

}  // namespace

// The device receives the first synchronisation and -1 on both edge
// channels; the first edge after the set-up, a switch-on while the output
// is off, sends time 0 on the rising-edge channel first and then its time
// on the falling-edge channel.
TEST_F(PreciseOnDataDevice, DeviceReceivesTheSynchronisationAndTheEdges) {
    ASSERT_EQ(engine->DigitOut_PreciousTrig_Init(20, 1, 0, 100, 101, 102, 0.0, kOut), 1);
    EXPECT_EQ(NextError(100), u"");
    const double sync = Reg(scan, Out().gnReg[2]);
    const auto time = DataOutAfter(100, 1);
    EXPECT_EQ(time.second, 1);
    EXPECT_NEAR(time.first, sync, sync * 1e-5);
    EXPECT_EQ(DataOutAfter(101, 1), std::make_pair(-1.0, 1LL));
    EXPECT_EQ(DataOutAfter(102, 1), std::make_pair(-1.0, 1LL));

    // Queued 10 ms ahead and a pass right after, in one run of the scan
    // thread: not due yet (the limit is one 2 ms period ahead).
    CAxisLinkPort& port = AxisLinkPort();
    {
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns section(scan);
        port.USE_LOCAL_REG(scan);
        port.GET_TIME(scan, kTimeReg);
        engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(scan, kOut, 10.0, 1);
        EmitPass();
    }
    WaitPass();
    EXPECT_EQ(Reg(scan, kFifoLenReg), 1.0);
    EXPECT_EQ(DataOut(101).second, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Pass();
    EXPECT_EQ(Reg(scan, kFifoLenReg), 0.0);
    EXPECT_EQ(DataOutAfter(102, 2), std::make_pair(0.0, 2LL));
    const auto on = DataOutAfter(101, 2);
    EXPECT_EQ(on.second, 2);
    const double expected = Reg(scan, kTimeReg) * 1000.0 + 10000.0;
    EXPECT_NEAR(on.first, expected, expected * 1e-5);
    EXPECT_EQ(DataOut(100).second, 1);  // within a second of the last synchronisation
}
