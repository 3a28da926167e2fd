// The disconnect section of the looping program as straight programs: its
// branches on the in-process machine, and the client really going away and
// coming back on PulseHost on the simulated machine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/engine/loop_section_testhelper.h"
#include "axisplus/testing/programtest_support.h"
#include "testsupport/childprocess.h"

namespace {

CMyArray<int> A(std::initializer_list<int> list) {
    CMyArray<int> a;
    for (int v : list) a.Add(v);
    return a;
}

template <class E>
void SetStop(E& engine, CMyArray<int> threads, CMyArray<int> axes, CMyArray<int> outputs, CMyArray<int> levels) {
    engine.ChangeForTest([&](auto& c, auto&) {
        c.cStopVar.gnThread = threads;
        c.cStopVar.gnAxis = axes;
        c.cStopVar.gnOutput = outputs;
        c.cStopVar.gnOutLevel = levels;
    });
}

constexpr int kVictim = 2;  // a thread the action clears
constexpr int kOutput = 5;  // output 0 of the IO device (CAN 10, channel 1)

class LoopDisconnect : public zrplus::EngineSectionTest {
protected:
    static constexpr int kScan = 6;
    // The victim waits long, then would set its register 100.
    void HoldVictim() {
        object->USE_LOCAL_REG(kVictim);
        object->SET_REG_VAL(kVictim, 100, 0);
        object->TILLTIME(kVictim, 1000000);
        object->SET_REG_VAL(kVictim, 100, 1);
        ASSERT_TRUE(Step(2));
    }
    // One pass with register 3 at state; what it booked is what the thread got.
    double Pass(double state) {
        SetReg(kScan, 3, state);
        const int before = engine->Get_Thread_Ins_AllCount(kScan);
        object->USE_LOCAL_REG(kScan);
        engine->UpdateLoop_DisConnectEvent(kScan);
        object->SET_REG_VAL(kScan, 101, 1);  // the loop goes on behind the section
        EXPECT_EQ(Buffered(kScan), 2 + engine->Get_Thread_Ins_AllCount(kScan) - before);
        SetReg(kScan, 101, 0);
        EXPECT_TRUE(RunThread(kScan));
        EXPECT_EQ(Reg(kScan, 101), 1);
        return Reg(kScan, 3);
    }
};

}  // namespace

TEST_F(LoopDisconnect, WithNothingListedTheStateIsHeldAtZero) {
    ScanThread(kScan);
    const int before = engine->Get_Thread_Ins_AllCount(kScan);
    EXPECT_EQ(Pass(2), 0);
    EXPECT_EQ(engine->Get_Thread_Ins_AllCount(kScan) - before, 1);
}

TEST_F(LoopDisconnect, EachStateDoesOnlyItsOwnStepWhileTheClientIsConnected) {
    ScanThread(kScan);
    HoldVictim();
    // The loop's own thread in the list is never cleared (it would end the loop).
    SetStop(*engine, A({kVictim, kScan}), A({}), A({}), A({}));
    struct Row {
        double state, next;
        bool cleared;
    } rows[] = {
        {7, 7, false},  // no branch: nothing at all
        {0, 0, false},  // the client is here
        {4, 0, false},  // the client is back
        {2, 4, true},   // no axis listed: at rest at once
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        EXPECT_EQ(Pass(r.state), r.next);
        ASSERT_TRUE(Step(1));
        EXPECT_EQ(Buffered(kVictim) == 0, r.cleared);
    }
    EXPECT_EQ(Reg(kVictim, 100), 0);  // cleared before its last instruction
}

// Every branch emitted, with two axes, a thread and two outputs: the booked
// count is what the thread received (state 7 runs none of it).
TEST_F(LoopDisconnect, TheWholeSectionIsBookedExactly) {
    ScanThread(kScan);
    SetStop(*engine, A({kVictim}), A({0, 1}), A({kOutput, kOutput + 1}), A({1, 0}));
    EXPECT_EQ(Pass(7), 7);
}

// Any one list alone is an action: an action of axes alone still runs its
// state machine (axis 0 is not mapped here, so it stands and the stop
// follows at once).
TEST_F(LoopDisconnect, AnActionOfAxesAloneIsCarriedOut) {
    ScanThread(kScan);
    SetStop(*engine, A({}), A({0}), A({}), A({}));
    EXPECT_EQ(Pass(2), 4);
    EXPECT_EQ(Pass(4), 0);
}

TEST_F(LoopDisconnect, BadOutputListsAreRefusedBeforeAnythingIsEmitted) {
    ScanThread(kScan);
    // The last: outputs without their states.
    const CMyArray<int> outputs[] = {A({-1}), A({3}), A({3, 4}), A({3})};
    const CMyArray<int> levels[] = {A({1}), A({2}), A({1}), A({})};
    for (int i = 0; i < 4; ++i) {
        SetStop(*engine, A({}), A({}), outputs[i], levels[i]);
        object->USE_LOCAL_REG(kScan);
        EXPECT_TRUE(zrplus::Reports([&] { engine->UpdateLoop_DisConnectEvent(kScan); })) << i;
        EXPECT_EQ(Buffered(kScan), i + 1) << i;  // only the USE_LOCAL_REG of each try
    }
}

namespace {

// The client goes away for real: the programs below were sent before, and
// run on while no client is connected.
class LoopDisconnectOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        EngineOnPulseHostTest::SetUp();
        if (HasFatalFailure()) return;
        engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
        MapAxis0();
        object->SET_IOOUT_MAP(0, 10, 1, 0, kOutput);
        object->SET_OUTPUT_IO(0, kOutput, 0);
        ASSERT_TRUE(WaitIdle(0));
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] {
                object->USE_LOCAL_REG(0);
                object->CHECK_BE_AXIS_MAP(0, 0, 300);
                return WaitIdle(0) && Reg(0, 300) == 1;
            },
            10000, 10));
        object->USE_LOCAL_REG(kVictim);
        object->SET_REG_VAL(kVictim, 100, 0);
        object->TILLTIME(kVictim, 1000000);
        object->SET_REG_VAL(kVictim, 100, 1);
        EXPECT_EQ(object->SetBackJmpInsSize(scan, 200), 1);
        object->USE_LOCAL_REG(scan);
        object->SET_REG_VAL(scan, 3, 0);
    }
    // Holds the scan thread until the client is (1) or is not (0) connected.
    void WaitClient(int connected) {
        object->TILLTIME(scan, 2);
        object->CHECK_BE_CONNECT_CLIENT(scan, 390);
        object->CONDITION_JMP(scan, 390, connected ? 0.0 : 1.0, -2);
    }
    // One pass of the section, register 3 kept in reg.
    void PassInto(int reg) {
        engine->UpdateLoop_DisConnectEvent(scan);
        object->SET_REG_VAL_R(scan, 3, scan, reg);
    }
    // Away until the controller has surely seen it, then back.
    void LeaveAndReturn() {
        long long tick = 0;
        ASSERT_EQ(object->GetControlerTimeTick(tick), 1);  // everything sent is taken in
        scope.reset();
        port.reset();
        object.reset();
        ASSERT_TRUE(host->LogHas("client link closed"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host->port);
        WCHAR* err = nullptr;
        ASSERT_EQ(object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
    }
    // Register 3 after each pass (kept in 400 ...), then the victim thread
    // cleared before its last instruction and the output at its level.
    void ExpectStatesAndTheStop(const std::vector<double>& states) {
        ASSERT_TRUE(WaitIdle(scan));
        for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(Reg(scan, 400 + static_cast<int>(i)), states[i]) << i;
        EXPECT_TRUE(WaitIdle(kVictim));
        EXPECT_EQ(Reg(kVictim, 100), 0);
        EXPECT_EQ(Output(), 1);
    }
    double Output() {
        object->USE_LOCAL_REG(0);
        object->GET_OUTPUT_IO(0, kOutput, 301);
        EXPECT_TRUE(WaitIdle(0));
        return Reg(0, 301);
    }
};

}  // namespace

// The axis is paused in the pass that finds the client gone; the thread is
// cleared and the output set only once the axis stands, even though the
// client came back in between; then the state returns to 0.
// Axis 3 is not mapped: it is neither paused nor asked whether it moves
// (either would be a controller error that stops the loop's thread).
TEST_F(LoopDisconnectOnPulseHost, AMovingAxisIsPausedAtOnceAndTheRestWaitsUntilItStands) {
    SetStop(*engine, A({kVictim}), A({3, 0}), A({kOutput}), A({1}));
    object->SGO(scan, 0, 2000);  // 20 s at 100 per second
    object->TILLTIME(scan, 50);
    WaitClient(0);
    PassInto(400);
    object->CHECK_BE_AXIS_PHYSICS_RUN(scan, 0, 410);
    PassInto(401);
    WaitClient(1);
    object->TILL_AXIS_PAUSE(scan, 0);
    object->TILLTIME(scan, 100);
    PassInto(402);
    PassInto(403);
    LeaveAndReturn();
    ExpectStatesAndTheStop({2, 2, 4, 0});
    EXPECT_EQ(Reg(scan, 410), 1);  // still moving when the second pass came
    object->USE_LOCAL_REG(0);
    object->GET_OUTPUT_POS(0, 0, 302);
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_LT(Reg(0, 302), 100);  // paused long before its target
}

// No axis listed: the thread is cleared and the output set in the pass after
// the disconnection was seen; the state stays 4 until the client is back.
TEST_F(LoopDisconnectOnPulseHost, WithoutAxesTheStopFollowsInTheNextPassAndWaitsForTheClient) {
    SetStop(*engine, A({kVictim}), A({}), A({kOutput}), A({1}));
    WaitClient(0);
    PassInto(400);
    PassInto(401);
    PassInto(402);
    WaitClient(1);
    PassInto(403);
    LeaveAndReturn();
    ExpectStatesAndTheStop({2, 4, 4, 0});
}

// The listed outputs are switched when the loss is seen, before any axis
// stands, and switched again once the axes stand: an output another
// program changed in between is at its state when the action ends. The
// unmapped axis listed last is skipped without skipping what follows it.
TEST_F(LoopDisconnectOnPulseHost, TheOutputsAreSwitchedAtTheLossAndAgainOnceTheAxesStand) {
    SetStop(*engine, A({}), A({0, 3}), A({kOutput}), A({1}));
    object->SGO(scan, 0, 2000);  // 20 s at 100 per second
    object->TILLTIME(scan, 50);
    WaitClient(0);
    PassInto(400);
    object->GET_OUTPUT_IO(scan, kOutput, 420);  // at the loss, the axis still moving
    object->CHECK_BE_AXIS_PHYSICS_RUN(scan, 0, 410);
    object->SET_OUTPUT_IO(scan, kOutput, 0);  // changed meanwhile, as another program could
    object->TILL_AXIS_PAUSE(scan, 0);
    object->TILLTIME(scan, 100);
    PassInto(401);
    object->GET_OUTPUT_IO(scan, kOutput, 421);  // once the axis stands
    WaitClient(1);
    PassInto(402);
    LeaveAndReturn();
    ASSERT_TRUE(WaitIdle(scan));
    EXPECT_EQ(Reg(scan, 410), 1) << "the axis stood before the output was read";
    EXPECT_EQ(Reg(scan, 420), 1) << "the output was not switched when the loss was seen";
    EXPECT_EQ(Reg(scan, 421), 1) << "the output was not switched again once the axis stood";
    const std::vector<double> states{2, 4, 0};
    for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(Reg(scan, 400 + static_cast<int>(i)), states[i]) << i;
}
