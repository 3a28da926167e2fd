// The precise-output loop part, the position-trigger section and the PWM
// loops on the scripted controller: what they append, what they return and
// what they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "axisplus/engine/engine_loopcount_testhelper.h"
#include "platform/win/msgbox.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

// The loop part reports any thread other than the configured scan thread, so the tests on the scan
// thread must pass this number. The expected texts below spell out 15 literally and have to change
// with it.
constexpr int kScan = 15;

// Each test lets the engine append instructions to a scripted controller and compares them as
// text. TakeLines hands over a thread's lines and empties its store, so a later take shows only
// what was appended in between. The order of calls and takes therefore matters.
class PreciseLoop : public zrplus::LockServedTest {
protected:
    // First-form outputs 7 (bit 1) and 9 (bit 2) on device 3, a second-form
    // output 4 and a plain output 5.
    Engine& MakeOutputs(bool withPrecise = true) {
        Engine& e = MakeCounting(true);
        if (withPrecise) {
            // Both outputs name channel 100 for the clock but have edge channels of their own.
            // They therefore share one time data ID, which the clock-check count further down
            // relies on.
            EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.0, 7), 1);
            EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 2, 100, 105, 106, 0.0, 9), 1);
        }
        // The table is grown first because it may be shorter than six entries when no precise
        // output was set up. Output 4 gets bInitialised 2 and valid FIFO ids, so only the loop
        // part's test for the value 1 keeps it out, not an absent queue.
        e.ChangeForTest([](auto& c, auto&) {
            while (c.gcIoOut.GetSize() < 6) c.gcIoOut.Add(Engine::tIoOut_Prop());
            c.gcIoOut[4].bInitialised = 2;
            c.gcIoOut[4].gnObjectID[0] = 40;
            c.gcIoOut[4].gnObjectID[1] = 41;
            c.gcIoOut[5].bPrecise = 1;
        });
        // The set-up's own instructions and service calls are discarded on all sixteen threads, so
        // that the tests can address lines by absolute index.
        for (int t = 0; t < 16; ++t) loop.TakeLines(t);
        loop.TakeServices();
        return e;
    }
    Engine::tIoOut_Prop Out(int n) { return engine->ConfigForTest().gcIoOut[n]; }
    // Counts the lines that begin with the head, since rfind with position 0 matches only at the
    // start. Heads end in a comma or bracket where a longer number or name must not match as well.
    // It counts appended text, not executions, so both branches of a condition are included.
    static int CountStarting(const Lines& lines, const std::string& head) {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
    }
};

}  // namespace

TEST_F(PreciseLoop, WithoutFirstFormOutputsThePartAppendsNothing) {
    Engine& e = MakeOutputs(false);
    // With no output to serve, the part returns before its first port call, so not even the time
    // reading is appended.
    EXPECT_EQ(e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(kScan), 0);
    EXPECT_TRUE(loop.TakeLines(kScan).empty());
}

TEST_F(PreciseLoop, ThePartServesFirstFormOutputsOnlyAndReturnsWhatItAppended) {
    Engine& e = MakeOutputs();
    const Engine::tIoOut_Prop a = Out(7), b = Out(9);
    const int n = e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(kScan);
    const Lines lines = loop.TakeLines(kScan);
    // The part adds up its count by hand beside the port calls. An instruction added there without
    // raising the count shows up here as a difference.
    EXPECT_EQ(n, static_cast<int>(lines.size()));
    // The time now and the due limit one period (1 ms) ahead.
    ASSERT_GE(lines.size(), 6u);
    // S0 is 6020 and S1 is 6021. The controller time in ms is multiplied by 1000 to give µs, and
    // the limit is S0 plus the period: 0.001 s * 1000000 = 1000 µs. S1 holds the factor first and
    // the limit afterwards, so the multiplication must come before the addition.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{"GET_TIME(15,6020)", "SET_REG_VAL(15,6021,1000)", "MUL_R_R(15,6020,6021,6020)",
                     "ADD_R_C(15,6020,6021,1000)"}));
    // Every queue is looked at in one instruction: the two first-form FIFOs.
    EXPECT_EQ(lines[5].substr(0, 26), "GET_FIFO_LEN_BATCH(15,2,{6");
    // The closing brace right after the second id proves that the list ends there, so FIFO 40 of
    // the second-form output is not read. The ids come in table order, output 7 before output 9.
    EXPECT_NE(lines[5].find("},{" + std::to_string(a.gnObjectID[0]) + "," + std::to_string(b.gnObjectID[0]) + "})"),
              std::string::npos);
    EXPECT_EQ(CountStarting(lines, "GET_FIFO_LEN_BATCH("), 1);
    EXPECT_EQ(CountStarting(lines, "PEAK_FIFO_DATA"), 2);  // one per lane, masked
    // Per output: one level sync (its GET_OUTPUT_IO), two clock checks and
    // the edges on their channels.
    for (int out : {7, 9}) {
        const Engine::tIoOut_Prop& r = out == 7 ? a : b;
        const std::string o = std::to_string(out);
        EXPECT_EQ(CountStarting(lines, "GET_OUTPUT_IO(15," + o + ","), 1);
        EXPECT_EQ(CountStarting(lines, "SET_OUTPUT_IO(15," + o + ",1)"), 1);
        EXPECT_EQ(CountStarting(lines, "SET_OUTPUT_IO(15," + o + ",0)"), 1);
        // Each output has two clock checks, one before its switch-on edge and one before its
        // switch-off edge. As both outputs share the time channel, the count for that data ID is 2
        // checks * 2 outputs = 4 in either round of this loop.
        EXPECT_EQ(CountStarting(lines, "OUTPUT_DATA_R(15," + std::to_string(r.nTimeDataID) + ","), 2 * 2);
        // The synchronisation register belongs to a single output, unlike the time channel, so
        // only this output's two clock checks are found.
        EXPECT_EQ(CountStarting(lines, "ADD_R_C(15," + std::to_string(r.gnReg[2]) + ","), 2);
        // Only the edges write the state register with a constant. The level sync copies it from a
        // register with SET_REG_VAL_R, which this head does not match.
        EXPECT_EQ(CountStarting(lines, "SET_REG_VAL(15," + std::to_string(r.gnReg[0]) + ",1)"), 1);
        EXPECT_EQ(CountStarting(lines, "SET_REG_VAL(15," + std::to_string(r.gnReg[0]) + ",0)"), 1);
        EXPECT_EQ(CountStarting(lines, "OUTPUT_DATA_R(15," + std::to_string(r.nFallDataID) + ","), 2);  // sync + edge
        EXPECT_EQ(CountStarting(lines, "OUTPUT_DATA_R(15," + std::to_string(r.nRiseDataID) + ","), 2);
    }
    EXPECT_EQ(CountStarting(lines, "SET_OUTPUT_IO(15,4,"), 0);  // the second form stays queued
    EXPECT_EQ(CountStarting(lines, "SET_OUTPUT_IO(15,5,"), 0);
    // The loop: its head symbol, the back jump to it, then its end symbol.
    ASSERT_EQ(lines[4].rfind("GEN_SYM(15,", 0), 0u);
    // The prefix "GEN_SYM(15," is 11 characters long, so the rest is the head symbol's number with
    // its closing bracket, which completes the expected jump.
    EXPECT_EQ(lines[lines.size() - 2], "JMP_TO_SYM(15," + lines[4].substr(11));
    EXPECT_EQ(lines.back().rfind("GEN_SYM(15,", 0), 0u);
    // Nothing booked: the generator books the count.
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(kScan), 0);
}

TEST_F(PreciseLoop, ThePartRefusesAnotherThreadAndAnOutputWithoutFifos) {
    Engine& e = MakeOutputs();
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(2); }));
    // The loop part reads only the first FIFO object but insists on both. Output 9 is the last one
    // collected, so the refusal comes after output 7 was already accepted; still nothing is
    // appended, because all records are gathered before the first port call.
    e.ChangeForTest([](auto& c, auto&) { c.gcIoOut[9].gnObjectID[1] = -1; });
    EXPECT_TRUE(Reports([&] { e.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(kScan); }));
    EXPECT_TRUE(loop.TakeLines(kScan).empty());
    EXPECT_TRUE(loop.TakeLines(2).empty());
}

TEST_F(PreciseLoop, ClockCheckAndLevelSyncBodies) {
    Engine& e = MakeOutputs();
    const Engine::tIoOut_Prop r = Out(7);
    const std::string sync = std::to_string(r.gnReg[2]);
    // The six are the addition, the comparison, the conditional jump, the two guarded instructions
    // and the end symbol. Register 6020 holds first the last synchronisation plus 1000000 µs and
    // then the comparison result. With a synchronisation at 5000000, a time of 6000001 sends a new
    // one and 6000000 does not.
    EXPECT_EQ(e.PreciseOutput_SyncTime(kScan, r, 7, 100), 6);
    // The symbol number is read after the call, so it is the one this clock check created.
    // Generating any other jump in between would make the expected text wrong.
    EXPECT_EQ(loop.TakeLines(kScan),
              (Lines{"ADD_R_C(15," + sync + ",6020,1e+06)", "CMPH_R_R(15,100,6020,6020)",
                     "CONDITION_NEG_JMP_TO_SYM(15,6020,1," + std::to_string(ZR_Controller_Jmp::LastSymIDForTest()) + ")",
                     "OUTPUT_DATA_R(15,1000,100)", "SET_REG_VAL_R(15,100,15," + sync + ")",
                     "GEN_SYM(15," + std::to_string(ZR_Controller_Jmp::LastSymIDForTest()) + ")"}));
    const std::string off = std::to_string(r.gnReg[3]), on = std::to_string(r.gnReg[4]),
                      st = std::to_string(r.gnReg[0]);
    const int n = e.PreciseOutput_InitLevel(kScan, r, 7, 101);
    Lines lines = loop.TakeLines(kScan);
    EXPECT_EQ(n, static_cast<int>(lines.size()));
    // Jumps and symbols carry running numbers, so they are removed after the count was compared,
    // as they do belong to it. What remains are the instructions of both branches in the order
    // they were appended.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   return l.rfind("GEN_SYM", 0) == 0 || l.rfind("JMP_TO_SYM", 0) == 0 ||
                                          l.rfind("CONDITION_NEG_JMP_TO_SYM", 0) == 0;
                               }),
                lines.end());
    // In the first branch a switch-off is asked for while the output is on: off edge 0, on edge 1.
    // The second branch gives on edge 0, off edge 1. The loop part takes an output as off when its
    // on edge is not later than its off edge, so the pair 0 and 1 is enough to record the level.
    EXPECT_EQ(lines, (Lines{"GET_OUTPUT_IO(15,7,6020)", "CMPE_R_R(15,101,6020,6020)", "SET_REG_VAL(15,6020,0)",
                            "OUTPUT_DATA_R(15,1001,6020)", "SET_REG_VAL_R(15,6020,15," + off + ")",
                            "ADD_R_C(15,6020," + on + ",1)", "OUTPUT_DATA_R(15,1002,6020)",
                            "SET_REG_VAL_R(15,6020,15," + on + ")", "ADD_R_C(15,6020," + off + ",1)",
                            "SET_REG_VAL_R(15,101,15," + st + ")"}));
}

// ---- the position-trigger section ----

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

// Builds an axis with one trigger on fixed registers: 50 previous position, 51 position, 52
// counter, 53 next trigger position. The expected lines quote these numbers. Mode 0 is used for
// rising and mode 1 for falling travel; a remaining-count register of -1 stands for a trigger
// without one.
Engine::tAxis_Prop TrigAxis(int nMode, double fIncrement, int nAction, int nRemainReg) {
    Engine::tAxis_Prop axis;
    axis.nReg_PrevPos = 50;
    axis.nReg_Pos = 51;
    axis.nReg_TrigCounter = 52;
    Engine::tAxis_Trig trig;
    trig.nMode = nMode;
    trig.fFirstPos = 50.0;
    trig.fIncrement = fIncrement;
    trig.nCount = 3;
    trig.nAction = nAction;
    trig.nTarget = 7;
    trig.nReg_NextPos = 53;
    trig.nReg_Remain = nRemainReg;
    axis.gcTrig.Add(trig);
    return axis;
}

}  // namespace

TEST_F(PreciseLoop, TriggerSectionTestsTheCrossingAndQueuesTheChangeAtItsTimeWithinTheCycle) {
    Engine& e = MakeOutputs();
    const int before = e.Get_Thread_Ins_AllCount(kScan);
    const int n = e.UpdateLoop_Axis_Trig(kScan, TrigAxis(1, -10.0, 1, 54));
    const Lines lines = loop.TakeLines(kScan);
    // The count returned and what the timed change booked make up the lines.
    EXPECT_EQ(n + e.Get_Thread_Ins_AllCount(kScan) - before, static_cast<int>(lines.size()));
    // A line that is not found gives the number of lines as its index. That is why the checks
    // below compare with the size, and why the crossing is asserted before its neighbours are
    // read.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    // A falling axis passes the trigger when the previous position is above it and the new one is
    // at or below it. From 71 to 38 with the trigger at 50, both tests give 1 and their sum is 2.
    // The strict first test keeps a trigger reached exactly at the end of one cycle from firing
    // again in the next.
    const auto crossing = at("CMPH_R_R(15,50,53,6020)");
    ASSERT_LT(crossing, static_cast<long>(lines.size()));
    EXPECT_EQ(lines[crossing + 1], "CMPLE_R_R(15,51,53,6021)");
    EXPECT_EQ(lines[crossing + 2], "ADD_R_R(15,6020,6021,6020)");
    const auto fraction = at("SUB_R_R(15,50,51,6020)");
    // The delay is (previous - trigger) / (previous - position) * period. From 71 to 38 through 50
    // that is 21 / 33 * 1 ms, about 0.64 ms. The crossing test guarantees a divisor above zero.
    // The two writes of 1 to 6021 differ in meaning: the first is the period in ms, the second the
    // level.
    EXPECT_EQ(Lines(lines.begin() + fraction, lines.begin() + fraction + 6),
              (Lines{"SUB_R_R(15,50,51,6020)", "SUB_R_R(15,50,53,6021)", "DIV_R_R(15,6021,6020,6020)",
                     "SET_REG_VAL(15,6021,1)", "MUL_R_R(15,6020,6021,6020)", "SET_REG_VAL(15,6021,1)"}));
    EXPECT_EQ(lines[fraction + 6], "GET_TIME(15,6022)");  // the register-form change, delay S0, level S1
    EXPECT_EQ(lines[fraction + 7], "ADD_R_R(15,6022,6020,6022)");
    EXPECT_NE(at("ADD_R_C(15,53,53,-10)"), static_cast<long>(lines.size()));
    EXPECT_NE(at("ADD_R_C(15,54,54,-1)"), static_cast<long>(lines.size()));
    EXPECT_NE(at("ADD_R_C(15,52,52,1)"), static_cast<long>(lines.size()));
    // The remaining count is tested first.
    EXPECT_EQ(lines[1].substr(0, 28), "CONDITION_NEG_JMP_TO_SYM(15,");
    EXPECT_NE(lines[1].find(",54,0,"), std::string::npos);

    EXPECT_TRUE(Reports([&] { e.UpdateLoop_Axis_Trig(kScan, TrigAxis(2, 1.0, 1, -1)); }));
    EXPECT_TRUE(Reports([&] { e.UpdateLoop_Axis_Trig(kScan, TrigAxis(0, 1.0, 3, -1)); }));
    // Whatever the refused calls may have appended is taken away, so the check for an axis without
    // triggers starts from nothing.
    loop.TakeLines(kScan);
    EXPECT_EQ(e.UpdateLoop_Axis_Trig(kScan, Engine::tAxis_Prop()), 0);
    EXPECT_TRUE(loop.TakeLines(kScan).empty());
}

// A trigger whose position does not move away in the direction of travel
// would pass its test again at once: the pass leaves after one firing.
TEST_F(PreciseLoop, TriggerThatDoesNotAdvanceFiresOncePerPass) {
    Engine& e = MakeOutputs();
    struct Row {
        int mode;
        double increment;
        bool advances;
    };
    // A rising trigger advances only with a positive increment, a falling one only with a negative
    // increment, and 0 never does. Rising from 45 to 65 with the trigger at 50 and an increment of
    // 10 fires at 50 and 60 and stops at 70; with 0 it would remain at 50 and pass its test for
    // ever.
    for (const Row& row : {Row{0, 10.0, true}, Row{0, 0.0, false}, Row{0, -10.0, false}, Row{1, -10.0, true},
                           Row{1, 0.0, false}, Row{1, 10.0, false}}) {
        e.UpdateLoop_Axis_Trig(kScan, TrigAxis(row.mode, row.increment, 2, -1));
        const Lines lines = loop.TakeLines(kScan);
        ASSERT_GE(lines.size(), 3u);
        // The back jump, then the loop's end symbol; before them the counter.
        const std::string& back = lines[lines.size() - 2];
        const std::string& exit = lines[lines.size() - 3];
        EXPECT_EQ(back.rfind("JMP_TO_SYM(15,", 0), 0u);
        if (row.advances) {
            EXPECT_EQ(exit, "ADD_R_C(15,52,52,1)") << row.mode << " " << row.increment;
        } else {
            // Removing the prefix leaves the end symbol's number and bracket, so the jump before
            // the back jump must lead out of the loop.
            const std::string end = lines.back().substr(std::string("GEN_SYM(15,").size());
            EXPECT_EQ(exit, "JMP_TO_SYM(15," + end) << row.mode << " " << row.increment;
        }
    }
}

// ---- PWM ----

TEST_F(PreciseLoop, PwmProgramIsALoopWhoseLengthDoesNotDependOnTheCount) {
    Engine& e = MakeOutputs();
    e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(2, 7, 1.0, 3.0, 3);
    const Lines three = loop.TakeLines(2);
    e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(2, 7, 1.0, 3.0, 3000);
    const Lines many = loop.TakeLines(2);
    EXPECT_EQ(three.size(), many.size());
    ASSERT_GE(three.size(), 10u);
    EXPECT_EQ(Lines(three.begin(), three.begin() + 4),
              (Lines{"USE_LOCAL_REG(2)", "SET_REG_VAL(2,6020,1)", "SET_REG_VAL(2,6021,3)", "SET_REG_VAL(2,6022,3)"}));
    // In the first program the off time and the count are both 3. The value 3000 shows that 6022
    // is the count, which is a run-time value and so leaves the program's length unchanged.
    EXPECT_EQ(many[3], "SET_REG_VAL(2,6022,3000)");
    // Two due waits (each ten lines, the wait against one period: 1 ms) and
    // two register-form changes, switch-on then switch-off.
    EXPECT_EQ(CountStarting(three, "CMPL_R_C(2,"), 2);
    EXPECT_NE(std::find_if(three.begin(), three.end(),
                           [](const std::string& l) { return l.rfind("CMPL_R_C(2,", 0) == 0 && l.back() == ')' &&
                                                            l.substr(l.size() - 3) == ",1)"; }),
              three.end());
    EXPECT_EQ(CountStarting(three, "TILLTIME(2,1)"), 2);
    EXPECT_EQ(CountStarting(three, "APPEND_DATA_TO_FIFO_R(2,"), 2);
    // Two programs have run so far, each with two changes of nine instructions, so 36 are booked.
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(2), 2 * 2 * 9);  // only the changes book
    // A plain output switches with the register-form's SET_OUTPUT_IO_R.
    e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(2, 5, 1.0, 3.0, 3);
    EXPECT_EQ(CountStarting(loop.TakeLines(2), "SET_OUTPUT_IO_R(2,5,"), 2);

    EXPECT_TRUE(Reports([&] { e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(2, 7, -1.0, 3.0, 3); }));
    EXPECT_TRUE(Reports([&] { e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(2, 7, 1.0, -3.0, 3); }));
    EXPECT_TRUE(Reports([&] { e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(2, 7, 1.0, 3.0, -1); }));
    // Each of the three register arguments is made invalid in turn while the other two stay valid,
    // so every one needs its own check.
    for (int r : {0, 1, 2}) {
        int regs[3] = {30, 31, 32};
        regs[r] = -1;
        EXPECT_TRUE(Reports([&] { e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(2, 7, regs[0], regs[1], regs[2]); }));
    }
    EXPECT_TRUE(loop.TakeLines(2).empty());
}

namespace {
CMyArray<int> Ints(std::initializer_list<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}
CMyArray<double> Doubles(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}
}  // namespace

TEST_F(PreciseLoop, MultiPhaseEventsRunInTimeOrderSwitchOnsFirstAtEqualTimes) {
    Engine& e = MakeOutputs();
    e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(2, 4.0, Ints({7, 9}), Doubles({0.0, 2.0}),
                                                         Doubles({2.0, 1.0}), 5);
    const Lines lines = loop.TakeLines(2);
    // Each event: the offset into the target, then its change on its
    // output's queue with ONE or ZERO as the level.
    std::vector<std::string> events;
    // These are the program's registers for the levels 1 and 0. They follow from the order in
    // which the generator takes its registers, as do 6020, 6027 and 6028 in the texts here, and
    // must be adapted together.
    const int one = 6023, zero = 6022;
    std::string offset;
    for (const std::string& l : lines) {
        // The fixed part is 20 characters long; taking 21 off the length also drops the closing
        // bracket, which leaves the bare offset.
        if (l.rfind("ADD_R_C(2,6028,6020,", 0) == 0) offset = l.substr(20, l.size() - 21);
        // This jump opens an event, and the queue number is added to the last event when its
        // append follows. An append before the first jump would access an empty list.
        if (l.rfind("CONDITION_NEG_JMP(2,", 0) == 0)
            events.push_back(offset + (l.find("," + std::to_string(one) + ",") != std::string::npos ? " on" : "") +
                             (l.find("," + std::to_string(zero) + ",") != std::string::npos ? " off" : ""));
        if (l.rfind("APPEND_DATA_TO_FIFO_R(2,", 0) == 0) events.back() += " q" + l.substr(l.rfind(',') + 1);
    }
    const std::string qa = std::to_string(Out(7).gnObjectID[0]) + ")", qb = std::to_string(Out(9).gnObjectID[0]) + ")";
    // Output 7 is on from 0 to 2 and output 9 from 2 to 3. At 2 both change, and the switch-on of
    // output 9 comes first.
    EXPECT_EQ(events, (std::vector<std::string>{"0 on q" + qa, "2 on q" + qb, "2 off q" + qa, "3 off q" + qb}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SET_REG_VAL(2,6027,5)"), lines.end());  // the period count

    struct Bad {
        double base;
        CMyArray<int> outs;
        CMyArray<double> offsets, widths;
    };
    // In order: a period of 0, too few offsets, too many widths, a pulse ending at 3.5 + 1.0 = 4.5
    // beyond the period of 4, a negative offset and a width of 0. Each row breaks one rule only.
    const std::vector<Bad> bad = {{0.0, Ints({7}), Doubles({0.0}), Doubles({1.0})},
                                  {4.0, Ints({7, 9}), Doubles({0.0}), Doubles({1.0, 1.0})},
                                  {4.0, Ints({7}), Doubles({0.0}), Doubles({1.0, 1.0})},
                                  {4.0, Ints({7}), Doubles({3.5}), Doubles({1.0})},
                                  {4.0, Ints({7}), Doubles({-0.5}), Doubles({1.0})},
                                  {4.0, Ints({7}), Doubles({0.5}), Doubles({0.0})}};
    for (const Bad& b : bad)
        EXPECT_TRUE(Reports([&] { e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(2, b.base, b.outs, b.offsets,
                                                                                       b.widths, 1); }));
    EXPECT_TRUE(Reports([&] {
        e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(2, 4.0, Ints({7}), Doubles({0.0}), Doubles({1.0}), -1);
    }));
    EXPECT_TRUE(loop.TakeLines(2).empty());
}

// The multi-phase body grows by about twenty lines per event: its back jump
// window covers the whole body, never below 200.
TEST_F(PreciseLoop, MultiPhaseWindowCoversTheBody) {
    Engine& e = MakeOutputs();
    CMyArray<int> outs;
    CMyArray<double> offsets, widths;
    // Eight pulses give sixteen events, at about twenty lines each some 320 lines. The two outputs
    // are used in turn, and the last pulse ends at 1.75 + 1.0 = 2.75, inside the period.
    for (int i = 0; i < 8; ++i) {
        outs.Add(i % 2 ? 9 : 7);
        offsets.Add(0.25 * i);
        widths.Add(1.0);
    }
    e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(2, 4.0, outs, offsets, widths, 3);
    const Lines lines = loop.TakeLines(2);
    // The body: from the loop's head symbol to its back jump.
    const auto head = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("GEN_SYM", 0) == 0; });
    ASSERT_NE(head, lines.end());
    // Measured to the end of the program, so the few lines after the back jump are included and
    // the length is never too small.
    const long body = lines.end() - head;
    EXPECT_GT(body, 300);
    int window = 0;
    // The number starts after 20 characters and stoi stops at the bracket. Without any such
    // service call the window stays 0 and the check below fails.
    for (const std::string& s : loop.TakeServices())
        if (s.rfind("SetBackJmpInsSize(2,", 0) == 0) window = std::max(window, std::stoi(s.substr(20)));
    EXPECT_GE(window, body + 20);
    // One output: the window stays at its minimum of 200.
    e.TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(2, 4.0, Ints({7}), Doubles({0.0}), Doubles({1.0}), 3);
    Lines services = loop.TakeServices();
    // The earlier services were already taken, so a match can only come from the second program.
    // It is expected to set the large window again although its own body is short.
    EXPECT_NE(std::find(services.begin(), services.end(), "SetBackJmpInsSize(2," + std::to_string(window) + ")"),
              services.end());  // windows only grow
}
