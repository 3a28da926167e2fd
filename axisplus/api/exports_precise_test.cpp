// The precise-output, PWM and axis trigger exports on the shared machine
// (in-process PulseHost on the stepped clock): what reaches CAN id 1's
// output-data channels (the set-up values and each edge time, with the
// cycle it arrived in) and its output word.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/testing/lockanswerer.h"
#include "standins/card/simcard.h"
#include "testsupport/childprocess.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
constexpr int kCan = 1, kQueuer = 2;

class PreciseExports : public ProgramExportsOnMachine {
protected:
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        // Until a set-up generates the loop, the scan thread runs none: the
        // set-ups' controller lock is answered from the PC.
        m_pLock = std::make_unique<CLockAnswerer>(kScan);
        Boxes();
    }
    void TearDown() override {
        m_pLock.reset();
        ProgramExportsOnMachine::TearDown();
    }
    std::unique_ptr<CLockAnswerer> m_pLock;
    // Output o (bit o of CAN id 1) set up on the channels the curve planner
    // uses: time 100, falling 101 + 2o, rising 102 + 2o.
    int Init(int o, double fSync = 0.0) {
        int result = -1;
        RunPc([&] { result = X::DigitOut_PreciousTrig_Init(kCan, 6, o, 100, 101 + 2 * o, 102 + 2 * o, fSync, o); });
        return result;
    }
    // The edge times (µs of controller time) a channel received, without
    // the set-up's -1 and the level syncs' 0. The device learns the level
    // from the channel: switch-ons arrive on the channel given as falling,
    // switch-offs on the one given as rising.
    std::vector<double> Edges(int nChannel) {
        std::vector<double> out;
        for (double v : DataOutputs(kCan, nChannel))
            if (std::fabs(v) > 1.0) out.push_back(v);
        return out;
    }
    // Steps until the channels hold n edges in all; each edge with the
    // cycle it was first seen in.
    struct Edge {
        int channel;
        double value;
        long long cycle;
    };
    std::vector<Edge> Collect(const std::vector<int>& channels, size_t n, int maxCycles = 2000) {
        std::vector<Edge> seen;
        std::vector<size_t> counts;
        for (int c : channels) counts.push_back(Edges(c).size());
        for (int i = 0; i < maxCycles && seen.size() < n; ++i) {
            if (!Step(1)) break;
            for (size_t k = 0; k < channels.size(); ++k) {
                const std::vector<double> e = Edges(channels[k]);
                for (size_t j = counts[k]; j < e.size(); ++j) seen.push_back({channels[k], e[j], Cycles()});
                counts[k] = e.size();
            }
        }
        EXPECT_EQ(seen.size(), n);
        return seen;
    }
    // The cycle an edge reached the device less the period of its time: the
    // loop sends an edge in the period before it is due, and the device
    // holds what was sent two cycles later.
    static double Lag(const Edge& e) { return static_cast<double>(e.cycle) - e.value / 2000.0; }
    static void ExpectOnTime(const std::vector<Edge>& edges) {
        for (size_t i = 0; i < edges.size(); ++i) {
            EXPECT_GE(Lag(edges[i]), 1.0) << "edge " << i << " sent early";
            EXPECT_LE(Lag(edges[i]), 2.0) << "edge " << i << " sent late";
        }
    }
    bool OutputOn(int o) { return (OutputWord(kCan) >> o) & 1ULL; }
    // Every thread but the scan thread has run what it holds.
    bool AllIdle() {
        for (int t = 0; t < kScan; ++t)
            if (!Idle(t)) return false;
        return true;
    }
    // The instructions appended to thread t since the mark.
    size_t AppendedSince(int t, long long mark) { return ThreadTextsSince(t, mark).size(); }
};

// The PC's stand-in for the lock serves only while the scan thread holds no
// program: the loop that a set-up generates there serves the lock itself.
// With both serving, one refused a request the other had just granted, and
// the flag stayed taken for good.
TEST_F(PreciseExports, TheLockStandInLeavesTheLockToAProgramOnTheScanThread) {
    // A request, served from the PC while the scan thread is empty.
    double request[2] = {1.0, 1.0};
    auto served = [&] { return zrtest::WaitUntil([&] { return Reg(kScan, 9) == 0.0; }, 10000, 1); };
    ASSERT_EQ(object->WriteControlerRegVal(kScan, 9, 10, request), 1);
    ASSERT_TRUE(served());
    EXPECT_EQ(Reg(kScan, 8), 1.0);
    EXPECT_EQ(Reg(kScan, 10), 0.0);
    double free = 0.0;
    ASSERT_EQ(object->WriteControlerRegVal(kScan, 8, 8, &free), 1);

    // A program on the scan thread; the clock stands, so it stays there.
    object->NOP(kScan);
    object->NOP(kScan);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !Idle(kScan); }, 10000, 1));
    ASSERT_EQ(object->WriteControlerRegVal(kScan, 9, 10, request), 1);
    // The stand-in polls every millisecond; 200 of them pass unserved.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Reg(kScan, 9), 1.0) << "the stand-in served a request beside the scan thread's program";
    EXPECT_EQ(Reg(kScan, 8), 0.0);
    // The program run, the stand-in serves again.
    ASSERT_TRUE(StepUntil([&] { return Idle(kScan); }, 50));
    ASSERT_TRUE(served());
    EXPECT_EQ(Reg(kScan, 8), 1.0);
}

TEST_F(PreciseExports, InitSendsTheSetUpToTheDeviceAndRefusesWhatItMust) {
    const long long before = ControllerTick();
    ASSERT_EQ(Init(0, 0.25), 1);
    EXPECT_TRUE(Boxes().empty());
    // The device holds what was sent two cycles later.
    EXPECT_TRUE(StepUntil(
        [&] { return !DataOutputs(kCan, 100).empty() && !DataOutputs(kCan, 101).empty() && !DataOutputs(kCan, 102).empty(); },
        10));
    const std::vector<double> time = DataOutputs(kCan, 100);
    ASSERT_EQ(time.size(), 1u);
    EXPECT_GE(time[0], before * 2000.0 - 2000.0);
    EXPECT_LE(time[0], ControllerTick() * 2000.0);
    EXPECT_EQ(DataOutputs(kCan, 101), std::vector<double>{-1.0});
    EXPECT_EQ(DataOutputs(kCan, 102), std::vector<double>{-1.0});
    EXPECT_GE(LoopGeneration(), 1.0) << "the loop was not regenerated";
    EXPECT_EQ(X::DigitOut_PreciousTrig_Check_Inited(0), 1);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Get_Sync_Time(0), 0.25);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Check_Inited(4999), 0);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Get_Sync_Time(100000), 0.0);

    struct Refusal {
        std::function<int()> call;
        std::u16string box;
    } refusals[] = {
        {[&] { return Init(0); }, u"输出点 0 已经初始化 , 请勿重复初始化 ."},
        {[&] { return X::DigitOut_PreciousTrig_Init(kCan, 6, 1, 100, 103, 104, 0, 5001); },
         u"nOutIoID 应该在 [ 0 , 5000 ] 之间 , 当前值 5001"},
        {[&] { return X::DigitOut_PreciousTrig_Init(kCan, 6, 1, 100, 103, 104, 0, -1); },
         u"nOutIoID 应该在 [ 0 , 5000 ] 之间 , 当前值 -1"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.call(), 0);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{r.box});
    }
    for (int bad : {-1, 256})
        for (int which = 0; which < 3; ++which) {
            int ch[3] = {100, 103, 104};
            ch[which] = bad;
            EXPECT_TRUE(RaisesReport([&] { X::DigitOut_PreciousTrig_Init(kCan, 6, 1, ch[0], ch[1], ch[2], 0, 1); }))
                << bad << " as channel " << which;
        }
    EXPECT_EQ(X::DigitOut_PreciousTrig_Check_Inited(1), 0);

    engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    EXPECT_EQ(X::DigitOut_PreciousTrig_Init(kCan, 6, 1, 100, 103, 104, 0, 1), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"请先调用 Start_Buffer_Sync 初始化 ."});
}

TEST_F(PreciseExports, ATimedChangeStampsItsEdgeAndAPlainOutputSwitchesAtOnce) {
    ASSERT_EQ(Init(0), 1);
    // The thread's time just before and after the call's instructions.
    object->USE_LOCAL_REG(kQueuer);
    object->GET_TIME(kQueuer, 100);
    X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, 0, 10.0, 1);
    object->GET_TIME(kQueuer, 101);
    X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, 0, 20.0, 0);
    const long long queued = Cycles();
    const std::vector<Edge> e = Collect({101, 102}, 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].channel, 101);  // switch-on times go to the channel given as falling
    EXPECT_GE(e[0].value, (Reg(kQueuer, 100) + 10.0) * 1000.0);
    EXPECT_LE(e[0].value, (Reg(kQueuer, 101) + 10.0) * 1000.0);
    EXPECT_EQ(e[1].channel, 102);
    EXPECT_NEAR(e[1].value, e[0].value + 10000.0, 2000.0) << "20 ms after its call";
    EXPECT_GE(e[0].cycle - queued, 4) << "sent before it was due";
    ExpectOnTime(e);

    // A plain output ignores the delay.
    MapOutput(5);
    X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kQueuer, 5, 1000.0, 1);
    EXPECT_TRUE(StepUntil([&] { return OutputOn(5); }, 10));

    // Refused before anything is appended.
    const long long mark = ThreadMark(kQueuer);
    struct Bad {
        int t, o;
        double d;
        int v;
    } bad[] = {{kQueuer, 0, 0.0, 2}, {kQueuer, 0, 0.0, -1}, {kQueuer, 0, -1.0, 1}, {kQueuer, 0, std::nan(""), 1},
               {-1, 0, 0.0, 1},      {kQueuer, -1, 0.0, 1}};
    for (const Bad& b : bad) {
        EXPECT_TRUE(RaisesReport([&] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(b.t, b.o, b.d, b.v); }))
            << b.t << " " << b.o << " " << b.d << " " << b.v;
        EXPECT_EQ(Boxes().size(), 1u);
    }
    EXPECT_TRUE(RaisesReport([&] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(-1, 0, 200, 201); }));
    EXPECT_TRUE(RaisesReport([&] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(kQueuer, -1, 200, 201); }));
    EXPECT_EQ(AppendedSince(kQueuer, mark), 0u);
}

TEST_F(PreciseExports, TheRegisterFormSetsTheMirrorThatTheToggleInverts) {
    ASSERT_EQ(Init(0), 1);
    const int level = engine->ConfigForTest().gcIoOut[0].gnReg[1];
    object->USE_LOCAL_REG(kQueuer);
    SetReg(kQueuer, 200, 4.0);
    SetReg(kQueuer, 201, 1.0);
    X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(kQueuer, 0, 200, 201);
    X::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(kQueuer, 0, 6.0);
    const std::vector<Edge> e = Collect({101, 102}, 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].channel, 101);
    EXPECT_EQ(e[1].channel, 102) << "the toggle scheduled the inverted level";
    EXPECT_NEAR(e[1].value - e[0].value, 2000.0, 2000.0);
    ExpectOnTime(e);
    EXPECT_EQ(Reg(kScan, level), 0.0);

    const long long mark = ThreadMark(kQueuer);
    EXPECT_TRUE(RaisesReport([&] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(kQueuer, 0, 200, 200); }));
    EXPECT_TRUE(RaisesReport([&] { X::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(kQueuer, 0, -1.0); }));
    EXPECT_EQ(AppendedSince(kQueuer, mark), 0u);
}

TEST_F(PreciseExports, PwmSchedulesEachEdgeInTheLastPeriodBeforeItAndHoldsItsThread) {
    ASSERT_EQ(Init(0), 1);
    X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, 4.0, 6.0, 3);
    const std::vector<Edge> e = Collect({101, 102}, 6);
    ASSERT_EQ(e.size(), 6u);
    const double t0 = e[0].value;
    for (int i = 0; i < 3; ++i) {
        const Edge& on = e[2 * i];
        const Edge& off = e[2 * i + 1];
        EXPECT_EQ(on.channel, 101) << i;
        EXPECT_EQ(on.value, t0 + 10000.0 * i) << i;
        EXPECT_EQ(off.channel, 102) << i;
        EXPECT_EQ(off.value, t0 + 10000.0 * i + 4000.0) << i;
    }
    ExpectOnTime(e);
    EXPECT_TRUE(StepUntil([&] { return Idle(kQueuer); }, 20));

    // A count of 0 schedules nothing.
    X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, 4.0, 6.0, 0);
    EXPECT_TRUE(StepUntil([&] { return Idle(kQueuer); }, 50));
    Step(20);
    EXPECT_EQ(Edges(101).size() + Edges(102).size(), 6u);

    // The register forms: the same train from registers.
    object->USE_LOCAL_REG(kQueuer);
    SetReg(kQueuer, 300, 2.0);
    SetReg(kQueuer, 301, 2.0);
    SetReg(kQueuer, 302, 1.0);
    X::DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, 300, 301, 302);
    const std::vector<Edge> r = Collect({101, 102}, 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].value - r[0].value, 2000.0);
    ExpectOnTime(r);

    const long long mark = ThreadMark(kQueuer);
    EXPECT_TRUE(RaisesReport([&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, -1.0, 1.0, 1); }));
    EXPECT_TRUE(RaisesReport([&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, 1.0, -1.0, 1); }));
    EXPECT_TRUE(RaisesReport([&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, 1.0, 1.0, -1); }));
    EXPECT_TRUE(RaisesReport([&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(kQueuer, 0, -1, 301, 302); }));
    EXPECT_TRUE(RaisesReport([&] { X::DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(kQueuer, 0, 300, 301, -2); }));
    EXPECT_EQ(AppendedSince(kQueuer, mark), 0u);
}

TEST_F(PreciseExports, MultiphasePwmSchedulesEveryPeriodsEventsInTimeOrder) {
    ASSERT_EQ(Init(0), 1);
    ASSERT_EQ(Init(1), 1);
    int outs[] = {0, 1};
    double starts[] = {0.0, 5.0}, widths[] = {5.0, 5.0};
    X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(kQueuer, 2, 10.0, outs, starts, widths, 2);
    const std::vector<Edge> e = Collect({101, 102, 103, 104}, 8);
    ASSERT_EQ(e.size(), 8u);
    // Per period: 0 on at 0; 0 off and 1 on at 5; 1 off at 10.
    double t0 = 0;
    for (const Edge& x : e)
        if (x.channel == 101 && (t0 == 0 || x.value < t0)) t0 = x.value;
    std::vector<std::pair<int, double>> got, want;
    for (const Edge& x : e) got.emplace_back(x.channel, x.value);
    for (int p = 0; p < 2; ++p) {
        const double b = t0 + 10000.0 * p;
        want.emplace_back(101, b);
        want.emplace_back(102, b + 5000.0);
        want.emplace_back(103, b + 5000.0);
        want.emplace_back(104, b + 10000.0);
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    ExpectOnTime(e);

    const long long mark = ThreadMark(kQueuer);
    double late[] = {0.0, 6.0};
    EXPECT_TRUE(RaisesReport(
        [&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(kQueuer, 2, 10.0, outs, late, widths, 1); }));
    EXPECT_TRUE(RaisesReport(
        [&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(kQueuer, 2, 0.0, outs, starts, widths, 1); }));
    EXPECT_TRUE(RaisesReport(
        [&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(kQueuer, 2, 10.0, nullptr, starts, widths, 1); }));
    EXPECT_TRUE(RaisesReport(
        [&] { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(kQueuer, -1, 10.0, outs, starts, widths, 1); }));
    EXPECT_EQ(AppendedSince(kQueuer, mark), 0u);
}

TEST_F(PreciseExports, SetCurIoOutputSwitchesAtOnceAndThePulseOfWidthZeroEmitsNothing) {
    ASSERT_EQ(Init(0), 1);
    // The pulse: checked first, emitted only for a width other than 0.
    const long long mark = ThreadMark(kQueuer);
    X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kQueuer, 0, 0.0, 1, 0.0);
    EXPECT_EQ(AppendedSince(kQueuer, mark), 0u);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(RaisesReport([] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kQueuer, 0, 0.0, 2, 0.0); }));
    EXPECT_TRUE(RaisesReport([] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kQueuer, 0, 0.0, 1, -1.0); }));
    EXPECT_TRUE(RaisesReport([] { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kQueuer, 0, -1.0, 1, 0.0); }));
    EXPECT_EQ(AppendedSince(kQueuer, mark), 0u);
    object->USE_LOCAL_REG(kQueuer);  // the pulse works in the caller's register mode
    X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(kQueuer, 0, 0.0, 1, 6.0);
    const std::vector<Edge> p = Collect({101, 102}, 2);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].channel, 101);
    EXPECT_EQ(p[1].channel, 102);
    EXPECT_EQ(p[1].value - p[0].value, 6000.0);
    ExpectOnTime(p);

    MapOutput(7);
    int result = -1;
    ASSERT_TRUE(RunPc([&] { result = X::DigitOut_PreciousTrig_SetCurIoOutput(7, 1); }));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(StepUntil([&] { return OutputOn(7); }, 10));
    Step(20);  // the pulse has ended
    const size_t offs = Edges(102).size();
    ASSERT_TRUE(RunPc([&] { result = X::DigitOut_PreciousTrig_SetCurIoOutput(0, 0); }));
    EXPECT_EQ(result, 1);
    const size_t ons = Edges(101).size();
    ASSERT_TRUE(RunPc([&] { result = X::DigitOut_PreciousTrig_SetCurIoOutput(0, 1); }));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(StepUntil([&] { return OutputOn(0); }, 10));
    EXPECT_TRUE(StepUntil([&] { return Edges(101).size() == ons + 1; }, 20)) << "no edge on the precise path";
    EXPECT_EQ(Edges(102).size(), offs) << "a switch-off of an output that is off";

    Boxes();
    EXPECT_EQ(X::DigitOut_PreciousTrig_SetCurIoOutput(8193, 1), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{
                           u"DigitOut_PreciousTrig_SetCurIoOutput::nOutIoID == 8193 超出范围 [ 0 , 8192 ] ."});
    EXPECT_TRUE(RaisesReport([] { X::DigitOut_PreciousTrig_SetCurIoOutput(8192, 2); })) << "8192 is in range";
}

// List sets one after another between two controller cycles: the last
// call's levels are the ones the outputs keep. Set_IoOut_State2 has no
// export of its own; it is called on the engine.
TEST_F(PreciseExports, ListSetsBetweenTwoCyclesEndAtTheLastCallsLevels) {
    MapOutput(7);
    MapOutput(5);
    auto list = [&](int v) {
        CMyArray<int> out, value;
        out.Add(7);
        out.Add(5);
        value.Add(v);
        value.Add(1 - v);
        return engine->Set_IoOut_State2(out, value);
    };
    FreeThreads();
    for (int v : {1, 0, 1, 0}) EXPECT_EQ(list(v), 1);
    Step(5);  // the instructions have reached their threads
    EXPECT_TRUE(StepUntil([&] { return AllIdle(); }, 50));
    EXPECT_FALSE(OutputOn(7));
    EXPECT_TRUE(OutputOn(5));
}

// Calls one after another, faster than the controller runs them: the
// levels reach the precise output's queue and the plain output in the calls'
// order, so each output ends at its last call's level.
TEST_F(PreciseExports, BackToBackImmediateSetsEndAtTheLastCallsLevel) {
    ASSERT_EQ(Init(0), 1);
    MapOutput(7);
    int result = -1;
    // The output in use and on.
    ASSERT_TRUE(RunPc([&] { result = X::DigitOut_PreciousTrig_SetCurIoOutput(0, 1); }));
    ASSERT_TRUE(StepUntil([&] { return Edges(101).size() == 1; }, 50));
    // The immediate setter and the list setter, mixed.
    auto list = [&](int v) {
        CMyArray<int> out, value;
        out.Add(7);
        value.Add(v);
        return engine->Set_IoOut_State2(out, value);
    };
    std::vector<int> results;
    ASSERT_TRUE(RunPc([&] {
        for (auto [o, v] : {std::pair{0, 0}, {0, 1}, {7, 1}, {7, 0}, {7, 1}})
            results.push_back(X::DigitOut_PreciousTrig_SetCurIoOutput(o, v));
        results.push_back(list(0));
        results.push_back(list(1));
        results.push_back(X::DigitOut_PreciousTrig_SetCurIoOutput(7, 0));
    }));
    EXPECT_EQ(results, std::vector<int>(8, 1));
    EXPECT_TRUE(StepUntil([&] { return Edges(101).size() == 2; }, 50)) << "the switch-on after the switch-off was dropped";
    EXPECT_TRUE(StepUntil([&] { return AllIdle(); }, 50));
    Step(5);  // the loop has taken whatever was queued
    EXPECT_EQ(Edges(102).size(), 1u);
    EXPECT_TRUE(OutputOn(0));
    EXPECT_FALSE(OutputOn(7));
}

TEST_F(PreciseExports, MappingEntriesReturnTheEnginesValues) {
    int result = -1;
    ASSERT_TRUE(RunPc([&] { result = X::IoOut_Map(kCan, 6, 9, 0, 9); }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Check_Inited(9), 0);
    ASSERT_EQ(Init(0, 0.5), 1);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Check_Inited(0), 1);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Get_Sync_Time(0), 0.5);
    EXPECT_EQ(X::DigitOut_PreciousTrig_Get_Sync_Time(9), 0.0);
    Boxes();
    ASSERT_TRUE(RunPc([&] { result = X::IoOut_Map(kCan, 6, 0, 1, 0); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"输出点 0 已经初始化 , 请勿重复初始化 ."});
    EXPECT_TRUE(RaisesReport([] { X::DigitOut_PreciousTrig_Init2(kCan, 6, 1, 107, 108, 11); }))
        << "the second form needs bit 0";
}

}  // namespace
}  // namespace zrplus
