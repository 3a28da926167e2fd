// The device kind, the stop by limits and the jog programs on the scripted
// controller: the exact instructions and where the sections begin and end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"

namespace X = ZR_Controller_Extend_Cmd;
using zrplus::Reports;
using Lines = std::vector<std::string>;

namespace {

// The fixture gives each test a controller with no history: state left by an earlier test is
// forgotten both before and after the body, and the section lock is set up anew.
class ReadyPrograms : public zrplus::ScriptedTest {
protected:
    void SetUp() override {
        zrplus::ForgetControllerForTest();
        X::CLock_AtomThreadIns::InitLocker();
        // Empties the service log after the setup, so that the exact comparisons in the tests see
        // only the calls of the program under test.
        ctl.TakeServices();
    }
    void TearDown() override {
        zrplus::ForgetControllerForTest();
        ScriptedTest::TearDown();
    }

    static Lines Cat(std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    // The service calls of one complete section on thread 3: appending to the shadow FIFO on, the
    // transfer, appending off. Comparing with exactly these three shows that a program opened one
    // section and closed it.
    const Lines kSection3{"SetThreadInsAppendToShadowFifoMode(3,1)", "UpdateInsFromShadowFifo(3)",
                          "SetThreadInsAppendToShadowFifoMode(3,0)"};
};

}  // namespace

// The first two rows carry the valid kind 1 in their bytes, so their 1000 shows that the value is
// dropped unless both the result and the success flag are 1. The bytes {1, 1} make 1 + 1 * 256 =
// 257; a read of the low byte alone would pass it as kind 1.
TEST_F(ReadyPrograms, ReadDeviceHWReturnsTheKindOrTheUnreadableValue) {
    struct Row {
        const char* what;
        int result;
        int success;
        std::vector<unsigned char> bytes;
        int expected;  // -1: the report
    } rows[] = {
        {"read failed", 0, 1, {1, 0}, 1000},
        {"no success", 1, 0, {1, 0}, 1000},
        {"kind 1", 1, 1, {1, 0}, 1},
        {"kind 12", 1, 1, {12, 0}, 12},
        {"kind 11 of 16 bits", 1, 1, {11, 0}, 11},
        {"kind 0", 1, 1, {0, 0}, -1},
        {"kind 13", 1, 1, {13, 0}, -1},
        {"kind 257", 1, 1, {1, 1}, -1},  // both bytes count
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ctl.SetDeviceReg(7, 254, {r.result, r.success, r.bytes});
        if (r.expected < 0) {
            EXPECT_TRUE(Reports([] { X::ReadDeviceHW(7); }));
        } else {
            EXPECT_EQ(X::ReadDeviceHW(7), r.expected);
        }
        // One read of two bytes is expected in each row, also where the kind is reported or the
        // read fails: there is no second attempt.
        EXPECT_EQ(ctl.TakeServices(), (Lines{"ReadDeviceReg(7,254,2)"}));
    }
    EXPECT_EQ(X::ReadDeviceHW(9), X::kDeviceHWUnreadable);  // an absent device
}

TEST_F(ReadyPrograms, TheStopByLimitsIsNineInstructionsInOneSection) {
    X::STOP_AXIS_BY_LIMITS(3, 5);
    EXPECT_EQ(ctl.TakeServices(), kSection3);
    // With GET_MAX_VEL as instruction 1, the jumps at 2 and 4 go 8 and 6 ahead to 10, just past
    // the end, so a zero velocity or acceleration limit stops nothing. The one at 6 goes 3 ahead
    // to STOP_T at 9, and the JMP at 8 skips that after STOP_S. An instruction added in between
    // changes these distances.
    EXPECT_EQ(ctl.TakeLines(3),
              (Lines{"USE_LOCAL_REG(3)", "GET_MAX_VEL(3,5,6020)", "CONDITION_JMP(3,6020,0,8)", "GET_MAX_ACC(3,5,6020)",
                     "CONDITION_JMP(3,6020,0,6)", "GET_MAX_JERK(3,5,6020)", "CONDITION_JMP(3,6020,0,3)", "STOP_S(3,5)",
                     "JMP(3,2)", "STOP_T(3,5)"}));
}

TEST_F(ReadyPrograms, TheStopByLimitsOnARefusedThreadLeavesTheSectionFree) {
    ctl.RefuseThread(3);
    EXPECT_TRUE(Reports([] { X::STOP_AXIS_BY_LIMITS(3, 5); }));
    ctl.TakeServices();
    ctl.TakeLines(3);
    // The reset reports when a section is still held, so its silence proves that the lock was
    // released although the program was cut short by the report.
    EXPECT_FALSE(Reports([] { X::CLock_AtomThreadIns::ResetLockerForTest(); }));  // none is held
}

// The step's target (registers 6020..6022, the builders' own scratch after
// them) as the composed builders emit it, taken from the double.
static Lines JogTarget(CScriptedController& ctl, int t, double distance, double limit) {
    // Takes three registers just as the jog step does, so the nested builders find their own
    // scratch at the same numbers. They are given back on return, and the jog then starts from
    // 6020 again.
    ZR_Controller_Stack s(t, 3);
    // From 1 with distance 5 and limit 3: max(1, 3) = 3, 1 + 5 = 6, min(6, 3) = 3. From 5 with
    // distance 1 the bound is max(5, 3) = 5, so the target stays 5. NaN fails this test and takes
    // the other branch, as it does in the jog.
    if (distance > 0) {
        X::MAX_R_C(t, s[0], s[1], limit);
        ctl.ADD_R_C(t, s[0], s[0], distance);
        X::MIN_R_R(t, s[0], s[1], s[2]);
    } else {
        X::MIN_R_C(t, s[0], s[1], limit);
        ctl.ADD_R_C(t, s[0], s[0], distance);
        X::MAX_R_R(t, s[0], s[1], s[2]);
    }
    return ctl.TakeLines(t);
}

TEST_F(ReadyPrograms, JogGoStepsWithinTheLimitPausesAndThenRunsToTheLimit) {
    struct Row {
        const char* what;
        double distance;
        double limit;
        const char* sgo;
    } rows[] = {{"positive", 5, 3, "SGO(3,4,3)"},
                {"negative", -2.5, -100, "SGO(3,4,-100)"},
                {"NaN", std::numeric_limits<double>::quiet_NaN(), 7, "SGO(3,4,7)"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Lines target = JogTarget(ctl, 3, r.distance, r.limit);
        // Guards against an empty target, with which the comparison below would prove little.
        ASSERT_GE(target.size(), 3u);
        X::JOG_GO(3, 4, r.distance, r.limit);
        EXPECT_EQ(ctl.TakeServices(), kSection3);
        EXPECT_EQ(ctl.TakeLines(3), Cat({{"USE_LOCAL_REG(3)", "GET_OUTPUT_POS(3,4,6020)"},
                                         target,
                                         {"SGO_R(3,4,6022)", "TILLSTOP(3,4)", "TILLTIME(3,200)", r.sgo}}));
    }
}

// Negative zero compares equal to zero, so both calls skip the step and leave just the run.
TEST_F(ReadyPrograms, JogGoWithAZeroStepOnlyRunsToTheLimit) {
    X::JOG_GO(3, 4, 0.0, 12.5);
    X::JOG_GO(3, 4, -0.0, -12.5);
    EXPECT_TRUE(ctl.TakeServices().empty());  // no section
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"SGO(3,4,12.5)", "SGO(3,4,-12.5)"}));
}

TEST_F(ReadyPrograms, JogStepAddsToTheEndPositionAndEmitsNothingForZero) {
    X::JOG_STEP(3, 4, 0.0, 10);
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.TakeLines(3).empty());
    // The limit 10 * d lies on the side the step goes to, 10 for the step up and -10 for the step
    // down. Unlike JOG_GO, no wait and no pause may follow the move.
    for (double d : {1.0, -1.0}) {
        SCOPED_TRACE(d);
        const Lines target = JogTarget(ctl, 3, d, 10 * d);
        X::JOG_STEP(3, 4, d, 10 * d);
        EXPECT_EQ(ctl.TakeServices(), kSection3);
        EXPECT_EQ(ctl.TakeLines(3),
                  Cat({{"USE_LOCAL_REG(3)", "GET_AXIS_END_POS(3,4,6020)"}, target, {"SGO_R(3,4,6022)"}}));
    }
}

TEST_F(ReadyPrograms, AJogOnARefusedThreadLeavesTheSectionFree) {
    ctl.RefuseThread(3);
    EXPECT_TRUE(Reports([] { X::JOG_GO(3, 4, 1, 10); }));
    EXPECT_TRUE(Reports([] { X::JOG_STEP(3, 4, 1, 10); }));
    ctl.TakeServices();
    EXPECT_FALSE(Reports([] { X::CLock_AtomThreadIns::ResetLockerForTest(); }));
}

// Three positions take two values in each limit array, one for each stretch between neighbours.
// The first call has three values in the first of these arrays, the second call three in the last.
TEST_F(ReadyPrograms, ASpeedEnvelopeWithMismatchedLimitsIsRefusedBeforeAnythingIsSent) {
    CMyArray<double> three(3), two(2);
    for (int i = 0; i < 3; ++i) three[i] = i + 1;
    for (int i = 0; i < 2; ++i) two[i] = 10;
    EXPECT_TRUE(Reports([&] { X::Axis_Speed_Envelope(3, 4, three, three, two, two, 0); }));
    EXPECT_TRUE(Reports([&] { X::Axis_Speed_Envelope(3, 4, three, two, two, three, 0); }));
    CMyArray<double> one(1), none;
    // A single position leaves no stretch to move along, so it is refused even though the empty
    // limit arrays match it in number.
    EXPECT_TRUE(Reports([&] { X::Axis_Speed_Envelope(3, 4, one, none, none, none, 0); }));
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.TakeLines(3).empty());
}

namespace {
int g_nStops = 0;
int g_nStopThread = -1, g_nStopAxis = -1, g_nStopOutputs = -1;
// Stands in for the engine's stop. A count other than one is recorded as -1, so a call for several
// threads or axes cannot pass for the right one, and the result 7 differs from the 0 returned
// without an engine.
int RecordingStop(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis, int nIoOut_Count, int*, int*) {
    ++g_nStops;
    g_nStopThread = nThread_Count == 1 ? pgnThread[0] : -1;
    g_nStopAxis = nAxis_Count == 1 ? pgiAxis[0] : -1;
    g_nStopOutputs = nIoOut_Count;
    return 7;
}
}  // namespace

// The jog's stop is the engine's general stop of one thread and one axis;
// with no engine installed nothing can stop the axis, which is a failure.
TEST_F(ReadyPrograms, JogStopReturnsTheGeneralStopsResultAndZeroWithoutOne) {
    // The engine calls are shared by the whole process, so the present ones are kept and put back
    // before the checks.
    const X::tEngineCalls before = X::EngineCalls();
    X::InstallEngineCalls(X::tEngineCalls{});
    EXPECT_EQ(X::JOG_STOP(3, 5), 0);
    X::tEngineCalls calls;
    calls.pfnGeneralStop = &RecordingStop;
    X::InstallEngineCalls(calls);
    EXPECT_EQ(X::JOG_STOP(3, 5), 7);
    X::InstallEngineCalls(before);
    EXPECT_EQ(g_nStops, 1);
    EXPECT_EQ(g_nStopThread, 3);
    EXPECT_EQ(g_nStopAxis, 5);
    EXPECT_EQ(g_nStopOutputs, 0);
    // The stop goes through the engine call and appends nothing to the thread's program.
    EXPECT_TRUE(ctl.Lines(3).empty());
}
