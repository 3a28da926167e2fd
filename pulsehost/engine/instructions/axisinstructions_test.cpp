// Single-axis motion instructions through the harness (T = 2 ms, 8 axes).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
// Control period in seconds, equal to the harness's 2 ms. Frequencies and expected times are built
// from it: 1 / (100 * kT) = 1 / 0.2 = 5 Hz is a wave that lasts exactly 100 periods.
constexpr double kT = 0.002;
}

// The tests drive the controller in two ways: Add queues a record on thread 0 that runs during a
// later h->Step, while calls through S() act at once and need no step. State set through S()
// belongs to the current controller, so after each Start the axes must be mapped again before
// anything moves.
class AxisInsTest : public EngineTest {
protected:
    // Not the same as standing still: an axis paused in mid-move, or one listed by a running
    // interpolation section, has zero speed but is not idle. The 0 asks for the check that
    // CHECK_BE_AXIS_RUN makes, not the physical one.
    bool Idle(int a) { return S().BeAxisFree(a, 0, 1) != 0; }
    // Runs one record on a fresh controller (axis 0 mapped unless told) and
    // gives the first error text ("" when none).
    std::string RunOne(int op, const Bytes& block, const std::function<void()>& setup = {}) {
        // Start has to come before setup, because setup maps axes and writes registers on the
        // controller that Start has just made.
        Start(CEngineHarness::Options());
        if (setup) setup();
        // Makes register operands refer to thread 0's local registers, the ones that setup fills
        // with WriteLocalRegVal.
        Add(0, OP_USE_LOCAL_REG);
        Add(0, op, block);
        // One step is enough for both records, and the error text is read directly after it, so a
        // refusal that came a period late would fail the test.
        EXPECT_TRUE(h->Step());
        return ErrorText();
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The order shows in rows that break several rules at once. SGO with velocity, acceleration and
// jerk all 0 must name the velocity; with the velocity at 50 it must name the acceleration; with
// both positive it must name the jerk. An unmapped axis is named before its limits are looked at.
TEST_F(AxisInsTest, ArgumentChecksReportInTheirOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto mapped = [&] { MapVirtualAxis(0); };
    // The arguments after the axis are maximum velocity, positive and negative acceleration, and
    // jerk, so this axis is mapped and has both accelerations at 0.
    auto noAcc = [&] { MapVirtualAxis(0, 50, 0, 0, 2000); };
    // An empty setup leaves axis 0 unmapped. The functions run inside RunOne, after the fresh
    // start, so they may capture locals of this test but must not rely on an earlier row.
    struct Case {
        int op;
        Bytes block;
        std::function<void()> setup;
        std::string expected;  // a part of the text
    } cases[] = {
        {OP_TGO, IntPadDouble(0, 1), {}, "调用 TGO(0,1.000000) 指令的时候，对应的轴还没有映射"},
        {OP_TGO, IntPadDouble(0, 1), noAcc, "调用 TGO(0,1.000000) 指令的时候，发现加速度不为正数，当前的最大加速度为0.000000"},
        {OP_TGO, IntPadDouble(0, 1.5e20), mapped, "TGO 指定的目标位置为 150000000000000000000.000000 ，指令要求此值得范围为 -1e20 到 2e20 之间"},
        {OP_TGO, IntPadDouble(0, nan), mapped, "TGO 指定的目标位置为 nan"},
        {OP_TGO, IntPadDouble(8, 1), {}, "执行 TGO 指令错误，参数 nAxisID 必须 0<=nAxisID<8 , 当前值为 8 "},
        {OP_TGO_R, Ints({0, 3}), {}, "调用 TGO_R(0,0.000000) 指令的时候，对应的轴还没有映射"},
        {OP_TGO, IntPadDouble(0, 1), [&] { MapVirtualAxis(0, 0); }, "执行 TGO 的时候发生错误, 轴 0 的限制值 (SET_MAX_VEL 设置) 必须是有限的正数, 当前值为 0.000000"},
        {OP_TGO, IntPadDouble(0, 1), [&] { MapVirtualAxis(0, 50, 200, NAN); }, "执行 TGO 的时候发生错误, 轴 0 的限制值 (SET_MAX_ACC_P_N 设置) 必须是有限的正数, 当前值为 nan"},
        {OP_SGO, IntPadDouble(0, -2e20), mapped, "执行 SGO(0,-200000000000000000000.000000) 指令的时候发生错误，SGO 指定的目标位置为"},
        {OP_SGO, IntPadDouble(8, 1), {}, "执行 SGO(8,1.000000) 指令的时候发生错误, SGO 指定的轴超出了范围, iAxis 必须 0<=iAxis<8"},
        {OP_SGO, IntPadDouble(0, 1), {}, "SGO(0,1.000000): 第1个参数指定的轴还没有指定映射"},
        {OP_SGO, IntPadDouble(0, 1), [&] { MapVirtualAxis(0, 0, 0, 0, 0); }, "执行 SGO(0,1.000000) 的时候，对应的轴没有指定最大正数值的速度"},
        {OP_SGO, IntPadDouble(0, 1), [&] { MapVirtualAxis(0, 50, 0, 0, 0); }, "执行 SGO(0,1.000000) 的时候，对应的轴没有指定最大正数值的加速度"},
        {OP_SGO, IntPadDouble(0, 1), [&] { MapVirtualAxis(0, 50, 10, 10, 0); }, "执行 SGO(0,1.000000) 的时候，对应的轴没有指定最大正数值的加加速度"},
        {OP_SGO_R, Ints({0, 3}), [&] { MapVirtualAxis(0, 50, 10, 10, 0); }, "执行 SGO_R(0,3) 的时候，对应的轴没有指定最大正数值的加加速度"},
        {OP_SGO_R, Ints({9, 3}), {}, "执行 SGO_R 指令错误，参数 nAxisID 必须 0<=nAxisID<8 , 当前值为 9 "},
        {OP_RAPID_GO, IntPadDouble(8, 1), {}, "执行 RAPID_GO(8,1.000000) 时，nAxisID 超出了允许的范围，nAxisID 必须满足 0 <= nAxisID < 8"},
        {OP_RAPID_GO, IntPadDouble(0, 1), {}, "执行 RAPID_GO(0,1.000000) 时，nAxisID 指定的轴还没有影射"},
        {OP_RAPID_GO, IntPadDouble(0, 1), [&] { MapVirtualAxis(0, 0); }, "执行 RAPID_GO(0,1.000000) 时，nAxisID 指定的轴的最大速度不正确"},
        {OP_RAPID_GO_R, Ints({0, 3}), [&] { MapVirtualAxis(0, 0); }, "执行 RAPID_GO_R(0,3) 时，nAxisID 指定的轴的最大速度不正确"},
        {OP_IMD_GO, IntPadDouble(8, 1), {}, "执行 IMD_GO 指令错误，参数 nAxisID 必须 0<=nAxisID<8 , 当前值为 8 "},
        {OP_IMD_GO, IntPadDouble(1, 1), {}, "执行 IMD_GO 指令错误，参数 nAxisID :1 对应的轴还没有映射"},
        {OP_IMD_GO, IntPadDouble(0, INFINITY), mapped, "IMD_GO 指定的目标位置为 inf"},
        {OP_IMD_GO_R, Ints({0, 3}), [&] { MapVirtualAxis(0); S().GetThread(0)->WriteLocalRegVal(3, nan); }, "执行 IMD_GO_R(0,3) 指令的时候发生错误，IMD_GO_R 指定的目标位置为 nan"},
        {OP_STOP_S, Ints({0}), [&] { MapVirtualAxis(0, 50, 10, 10, 0); }, "调用 STOP_S(0) 指令的时候，发现加加速度不为正数，当前的加加速度为0.000000"},
        {OP_STOP_S, Ints({0}), [&] { MapVirtualAxis(0, 50, 0, 0, 10); }, "调用 STOP_S(0) 指令的时候，发现加速度不为正数"},
        {OP_STOP_S, Ints({8}), {}, "执行 STOP_S 指令错误，参数 iAxisID 必须 0<=iAxisID<8 , 当前值为 8 "},
        {OP_STOP_T, Ints({0}), [&] { MapVirtualAxis(0, 50, 0, 0, 10); }, "调用 STOP_T 的时候发生错误，指定的轴 iAxisID：0 还没有设置最大加速度"},
        {OP_AXIS_PAUSE, Ints({0}), {}, "执行 AXIS_PAUSE 指令的时候发生错误，指定的轴ID: 0 还没有被映射"},
        {OP_AXIS_RESUME, Ints({0}), {}, "执行指令 AXIS_RESUME 错误, 参数 iAxis 指定的轴还没有被映射, 当前 iAxis 的值为 0"},
        {OP_TILL_AXIS_PAUSE, Ints({0}), {}, "执行 TILL_AXIS_PAUSE 指令的时候发生错误，指定的轴ID: 0 还没有被映射"},
        {OP_TILLSTOP, Ints({1, 8}), {}, "执行 TILLSTOP 指令错误，参数 nAxisID 必须 0<=nAxisID<8 , 当前值为 8 "},
        {OP_TILL_MUTIAXIS_STOP, Ints({2, 0, 1}), mapped, "执行 TILL_MUTIAXIS_STOP 指令错误，参数 nAxisID :1 对应的轴还没有映射"},
        {OP_SIN_WAVE_GO, [] { Bytes b = IntPadDouble(0, 200); double amp = 1; b.insert(b.end(), (uint8_t*)&amp, (uint8_t*)&amp + 8); return b; }(), mapped, "执行 SIN_WAVE_GO(0,200.000000,1.000000) 指令错误"},
        // 4.5 periods a wave: four whole ones, one short of the five the wave needs.
        {OP_SIN_WAVE_GO, [] { Bytes b = IntPadDouble(0, 1 / (4.5 * kT)); double amp = 1; b.insert(b.end(), (uint8_t*)&amp, (uint8_t*)&amp + 8); return b; }(), mapped, "执行 SIN_WAVE_GO(0,111.111111,1.000000) 指令错误"},
        {OP_TGO_WITH_TARGET_VEL_CONTROL, Ints({0, 3, 4}), [&] { MapVirtualAxis(0); S().GetThread(0)->WriteLocalRegVal(4, -60); }, "发现最大速度(SET_MAX_VEL指令指定)小于目标速度的绝对值"},
    };
    for (const Case& c : cases) {
        const std::string text = RunOne(c.op, c.block, c.setup);
        EXPECT_TRUE(Has(text, c.expected)) << "op " << c.op << ": " << text << "\n expected: " << c.expected;
        // Exactly one report: the first failed check ends the instruction, and later checks add no
        // second error.
        EXPECT_EQ(S().GetErrorReports(), 1) << c.op;
        // Kind -1 with no time left to run means that nothing was handed to the axis, so a refused
        // move cannot start later.
        EXPECT_EQ(S().GetAxisMotionKind(0), -1) << c.op;
        EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 0) << c.op;
    }
    // The range's own end is accepted.
    EXPECT_EQ(RunOne(OP_TGO, IntPadDouble(0, 1e20), mapped), "");
    // Kind 0 is a T-curve move, which shows that the target 1e20 was planned and not merely left
    // unreported.
    EXPECT_EQ(S().GetAxisMotionKind(0), 0);
}

TEST_F(AxisInsTest, ImmediateAndRapidMovesAndTheirBatch) {
    // At a maximum velocity of 10 the axis covers 10 * 0.002 = 0.02 units a period, the length
    // that divides the short rapid move from the long one below.
    MapVirtualAxis(0, 10);
    Add(0, OP_IMD_GO, IntPadDouble(0, 123.5));
    ASSERT_TRUE(h->Step());
    // The whole 123.5 units go out in a single period although the velocity limit is 10: an
    // immediate move does not plan with the limits.
    EXPECT_EQ(S().GetSent(0).fLogical, 123.5);

    // Rapid: shorter than vmax T takes one period; longer runs at vmax.
    Add(0, OP_RAPID_GO, IntPadDouble(0, 123.51));
    // 0.01 units is less than the 0.02 of one period, so the move fits into a single one; the cap
    // of 3 leaves room for the hand-over.
    ASSERT_TRUE(h->StepUntil([&] { return S().GetLogicalPos(0) == 123.51; }, 3));
    Add(0, OP_RAPID_GO, IntPadDouble(0, 124.51));
    ASSERT_TRUE(h->Step(2));
    // Full speed after two steps, because a rapid move has no acceleration ramp.
    EXPECT_NEAR(S().GetLogicalVel(0), 10, 1e-12);
    // 1 unit at 10 units/s takes 0.1 s, which is 50 periods and within the cap of 60.
    ASSERT_TRUE(h->StepUntil([&] { return Idle(0); }, 60));
    EXPECT_NEAR(S().GetLogicalPos(0), 124.51, 1e-12);

    // Batch: mask 0 leaves axis 1 alone; the failing third element stops the list.
    Start(CEngineHarness::Options());
    MapVirtualAxis(0);
    MapVirtualAxis(1);
    MapVirtualAxis(2);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_REG_VAL, IntPadDouble(10, 1));
    Add(0, OP_SET_REG_VAL, IntPadDouble(20, 7));
    // The arrays are the count, the axes, the mask registers and the target registers. Register 10
    // holds 1, so axes 0, 5 and 2 are switched on; register 11 was not written and reads 0, so
    // axis 1 is skipped; register 20 gives the target 7. Axis 5 is unmapped, and axis 2 is put
    // after it on purpose.
    const Bytes batch = PackBlock({PackOf<int>({4}), PackOf<int>({0, 1, 5, 2}), PackOf<int>({10, 11, 10, 10}),
                                   PackOf<int>({20, 20, 20, 20})});
    Add(0, OP_IMD_GO_R_BATCH, batch);
    ASSERT_TRUE(h->Step(2));
    double end = 0;
    S().GetSingleAxisRunTargetPos(0, end);  // handed over (the error then froze the generator)
    EXPECT_EQ(end, 7);
    // An immediate move is one section of one period. It is still unspent here, since the
    // generator stopped before running it.
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), kT);
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(1), 0);
    // Axis 2 is mapped and switched on, so only the stop at the failing element before it explains
    // why it got nothing.
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(2), 0);
    EXPECT_EQ(ErrorText(), "执行 IMD_GO_R_BATCH 指令错误，参数 nAxisID :5 对应的轴还没有映射, 在执行此函数前确保执行了 SET_AXIS_MAP 指令先进行轴映射");
}

TEST_F(AxisInsTest, StopsBringTheAxisToRestWithoutReversal) {
    MapVirtualAxis(0, 50, 200, 200, 2000);
    Add(0, OP_SGO, IntPadDouble(0, 100));
    // 0.3 s into the move. At jerk 2000 the acceleration reaches 200 after 0.1 s, when the speed
    // is 0.5 * 2000 * 0.1 * 0.1 = 10, so by now the axis must be faster than that.
    ASSERT_TRUE(h->Step(150));
    ASSERT_GT(S().GetLogicalVel(0), 10);
    Add(0, OP_STOP_S, Ints({0}));
    double last = S().GetLogicalPos(0);
    ASSERT_TRUE(h->Step());
    while (!Idle(0)) {
        ASSERT_TRUE(h->Step());
        // Checked in each period of the stop, because a stop that overshoots zero speed and comes
        // back could still end at rest. The factor on the acceleration below allows for rounding
        // only.
        EXPECT_GE(S().GetLogicalPos(0), last);
        EXPECT_LE(std::fabs(S().GetLogicalAcc(0)), 200 * (1 + 1e-9));
        last = S().GetLogicalPos(0);
    }
    // Coming to rest short of 100 shows that the stop dropped the rest of the move.
    EXPECT_LT(last, 100);
    EXPECT_EQ(S().GetLogicalVel(0), 0);

    // A move that ends sooner than the stop is left to finish.
    Start(CEngineHarness::Options());
    MapVirtualAxis(0, 50, 200, 200, 2000);
    double fast[5] = {0.05, 0, 0, 40, 0};  // 40 units/s: the stop takes 0.2 s
    // Puts a hand-made row on the axis without the planner. The first element is the duration and
    // the fourth the velocity, so 0.05 s of motion at 40 units/s remain.
    S().ResetParameterMovementData3TimesLine(0, fast, 1, 2, 1, 1, 0, 0);
    EXPECT_EQ(S().CalAndSetSLineStopMovementParameter(0, 0, 40, 0, 0, 0), 0);
    // The remaining time is untouched: replacing the row with the longer stop would keep the axis
    // moving after the point where it would have ended by itself.
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 0.05);
    // So is it by the T-curve stop (40 / 200: 0.2 s).
    S().ResetParameterMovementData3TimesLine(0, fast, 1, 2, 1, 0, 0, 0);
    EXPECT_EQ(S().CalAndSetTLineStopMovementParameter(0, 0, 40, 0, 0), 0);
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 0.05);

    // T-curve stop at +100 with A+ = 1000: one row of 0.1 s, c2 = -500.
    S().SetMaxAcc(0, 1000, 1000);
    double slow[5] = {10, 0, 0, 100, 0};
    S().ResetParameterMovementData3TimesLine(0, slow, 1, 1000, 1, 0, 0, 0);
    EXPECT_EQ(S().CalAndSetTLineStopMovementParameter(0, 0, 100, 0, 0), 0);
    EXPECT_NEAR(S().GetSingleAxisRunRemainRunTime(0), 0.1, 1e-15);
    double end = 0;
    S().GetSingleAxisRunTargetPos(0, end);
    // With the row's velocity 100 and c2 = -500, the distance after 0.1 s is 100 * 0.1 - 500 *
    // 0.01 = 5. The duration is 100 / 1000 = 0.1 s.
    EXPECT_NEAR(end, 5, 1e-12);

    // On an idle axis the stop rows are handed over anyway; axis M is refused.
    Start(CEngineHarness::Options());
    MapVirtualAxis(7);
    EXPECT_EQ(S().CalAndSetSLineStopMovementParameter(7, 0, 0, 0, 0, 0), 0);
    // The kind changes from -1 although the speed is 0, so it tells which curve was handed over
    // last: 1 for the S curve, 0 for the T curve below.
    EXPECT_EQ(S().GetAxisMotionKind(7), 1);
    EXPECT_EQ(S().CalAndSetTLineStopMovementParameter(7, 0, 0, 0, 0), 0);
    EXPECT_EQ(S().GetAxisMotionKind(7), 0);
    // Axis 8 is the first number past the end, with 7 the last valid one. These planners return 0
    // for success and 1 for a refusal, the reverse of SetAxisPause and the instruction handlers.
    EXPECT_EQ(S().CalAndSetSLineStopMovementParameter(8, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(S().CalAndSetTLineStopMovementParameter(8, 0, 0, 0, 0), 1);
}

TEST_F(AxisInsTest, PauseAndResumeEndAtTheLatestRequest) {
    // Pause during an SGO, SGO to a new target while paused, resume.
    MapVirtualAxis(0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SGO, IntPadDouble(0, 100));
    ASSERT_TRUE(h->Step(100));
    // The second argument is 1 to pause and 0 to resume, and the name is used in error texts. The
    // call plans the stop at once, which is why the stop time can be read in the next line without
    // a step.
    EXPECT_EQ(S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE"), 1);
    const double stopTime = S().GetSingleAxisRunRemainRunTime(0);
    EXPECT_EQ(S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE"), 1);  // a second pause plans nothing
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), stopTime);
    // On a paused axis this starts nothing; it replaces the target 100 that the resume would
    // otherwise go back to.
    Add(0, OP_SGO, IntPadDouble(0, -20));
    Add(0, OP_TILLMOVE, Ints({0}));  // finishes at once on a paused axis
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1));
    ASSERT_TRUE(h->Step(200));
    EXPECT_EQ(S().GetThread(0)->ReadLocalRegVal(1), 1);
    EXPECT_EQ(S().GetLogicalVel(0), 0);
    // The axis stands still but has an unfinished move, so it counts as busy until it has been
    // resumed and has arrived.
    EXPECT_FALSE(Idle(0));
    Add(0, OP_AXIS_RESUME, Ints({0}));
    ASSERT_TRUE(h->StepUntil([&] { return Idle(0); }, 20000));
    EXPECT_NEAR(S().GetLogicalPos(0), -20, 1e-9);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

// A pause whose stop cannot be planned (a limit made non-positive while the
// axis moves) is the controller's error naming the limit; the axis is not
// taken for paused.
TEST_F(AxisInsTest, APauseWithoutAPositiveStopLimitIsReported) {
    // The S-curve move is tried with each limit missing. The T-curve move has no jerk row, because
    // its stop is planned from the acceleration alone.
    struct Row {
        int move;
        bool jerk;  // the jerk made 0, else the acceleration
        const char* text;
    } rows[] = {
        {OP_SGO, false, "执行 AXIS_PAUSE 的时候发生错误, 轴 0 的限制值 (SET_MAX_ACC 设置) 必须是有限的正数, 当前值为 0.000000"},
        {OP_SGO, true, "执行 AXIS_PAUSE 的时候发生错误, 轴 0 的限制值 (SET_MAX_JERK 设置) 必须是有限的正数, 当前值为 0.000000"},
        {OP_TGO, false, "执行 AXIS_PAUSE 的时候发生错误, 轴 0 的限制值 (SET_MAX_ACC 设置) 必须是有限的正数, 当前值为 0.000000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + (r.jerk ? " jerk" : " acc"));
        Start(CEngineHarness::Options());
        MapVirtualAxis(0);
        Add(0, OP_USE_LOCAL_REG);
        Add(0, r.move, IntPadDouble(0, 100));
        ASSERT_TRUE(h->Step(50));
        // The axis has to be moving, since a pause on an idle axis plans no stop and so would
        // never look at the limits.
        ASSERT_GT(S().GetLogicalVel(0), 0);
        // Set directly on the controller: the SET_MAX_JERK and SET_MAX_ACC instructions refuse a
        // value that is not positive and would leave the old limit in place.
        if (r.jerk)
            S().SetMaxAAcc(0, 0);
        else
            S().SetMaxAcc(0, 0, 0);
        Add(0, OP_AXIS_PAUSE, Ints({0}));
        ASSERT_TRUE(h->Step(2));
        EXPECT_EQ(ErrorText(), r.text);
        EXPECT_EQ(S().beAxisPause(0), 0);
    }
}

TEST_F(AxisInsTest, AStopWhilePausedMakesTheResumeEndWhereTheAxisStood) {
    for (const int stop : {OP_STOP_S, OP_STOP_T}) {
        SCOPED_TRACE(stop);
        Start(CEngineHarness::Options());
        MapVirtualAxis(0);
        // Resuming an axis that was never paused succeeds and leaves the pause state at 0, so it
        // must not count as an error.
        EXPECT_EQ(S().SetAxisPause(0, 0, 0, u"INS_AXIS_RESUME"), 1);  // never paused: nothing
        EXPECT_EQ(S().beAxisPause(0), 0);
        Add(0, OP_SGO, IntPadDouble(0, 100));
        ASSERT_TRUE(h->Step(100));
        Add(0, OP_AXIS_PAUSE, Ints({0}));
        ASSERT_TRUE(h->StepUntil([&] { return S().GetSingleAxisRunRemainRunTime(0) == 0; }, 2000));
        ASSERT_TRUE(h->Step());
        // Read only after the stop of the pause has run out; an earlier value would be a place the
        // axis was still passing through.
        const double stood = S().GetLogicalPos(0);
        // The axis already stands, so the stop has no speed to take away. What it changes is the
        // move kept for the resume: without it the resume would go on to 100.
        Add(0, stop, Ints({0}));
        Add(0, OP_AXIS_RESUME, Ints({0}));
        ASSERT_TRUE(h->StepUntil([&] { return Idle(0); }, 2000));
        EXPECT_NEAR(S().GetLogicalPos(0), stood, 1e-9);
        EXPECT_FALSE(S().HasError()) << ErrorText();
    }
}

// TILLSTOP differs here from TILLMOVE, which finishes at once on a paused axis: it holds the
// thread until the postponed move has been resumed and completed, so register 1 is set only then.
TEST_F(AxisInsTest, TCurveMoveOnAPausedAxisWaitsForTheResume) {
    MapVirtualAxis(0);
    EXPECT_EQ(S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE"), 1);  // idle: kind -1, no stop
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TGO, IntPadDouble(0, 12));
    Add(0, OP_TILLSTOP, Ints({1, 0}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1));
    ASSERT_TRUE(h->Step(20));
    EXPECT_EQ(S().GetLogicalPos(0), 0);
    EXPECT_EQ(S().GetThread(0)->ReadLocalRegVal(1), 0);  // TILLSTOP waits on the paused axis
    EXPECT_EQ(S().SetAxisPause(0, 0, 0, u"INS_AXIS_RESUME"), 1);
    // Read without a step in between: the resume itself hands the postponed move to the axis, as
    // the T curve it was asked for.
    EXPECT_EQ(S().GetAxisMotionKind(0), 0);
    ASSERT_TRUE(h->StepUntil([&] { return S().GetThread(0)->ReadLocalRegVal(1) == 1; }, 2000));
    EXPECT_NEAR(S().GetLogicalPos(0), 12, 1e-9);
}

// The axis is idle from the start, yet the wait still takes two periods. The first pauses the axis
// and holds the thread, the second lets it go on to set register 1.
TEST_F(AxisInsTest, TillAxisPauseNeedsTwoIdleChecks) {
    MapVirtualAxis(0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILL_AXIS_PAUSE, Ints({0}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().beAxisPause(0), 1);
    EXPECT_EQ(S().GetThread(0)->ReadLocalRegVal(1), 0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().GetThread(0)->ReadLocalRegVal(1), 1);
}

TEST_F(AxisInsTest, ResumeLimitsAreReportedWithTheirCodes) {
    for (int which = 0; which < 3; ++which) {
        Start(CEngineHarness::Options());
        MapVirtualAxis(0);
        Add(0, OP_SGO, IntPadDouble(0, 100));
        ASSERT_TRUE(h->Step(50));
        // The pause must come before a limit is spoiled, because planning its stop needs the
        // acceleration and jerk limits itself.
        ASSERT_EQ(S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE"), 1);
        if (which == 0) S().SetMaxVel(0, 0);
        // Only the positive side is bad while the negative one stays at 200, which shows that one
        // bad direction is enough to refuse the resume.
        if (which == 1) S().SetMaxAcc(0, -1, 200);
        if (which == 2) S().SetMaxAAcc(0, 0);
        Add(0, OP_AXIS_RESUME, Ints({0}));
        ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
        const char* words[] = {"速度", "加速度", "加加速度"};
        EXPECT_EQ(ErrorText(), std::string("执行 AXIS_RESUME(0) 的时候，对应的轴没有指定最大正数值的") + words[which] +
                                   "，确保 AXIS_RESUME 执行前，执行 " +
                                   (which == 0 ? "SET_MAX_VEL" : which == 1 ? "SET_MAX_ACC" : "SET_MAX_JERK") +
                                   " 设置最大的恢复" + words[which]);
    }
}

TEST_F(AxisInsTest, ReachMaxVelocityAndTheSineWaveCache) {
    // At 100 units/s² the speed 5 is reached after 0.05 s and 0.125 units, so a move of 10 units
    // does have a stretch at full speed for the wait to find.
    MapVirtualAxis(0, 5, 100, 100, 10000);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TGO, IntPadDouble(0, 10));
    Add(0, OP_TILL_REACH_MAX_VEL, Ints({0}));
    // Runs only once the wait has finished, so the first nonzero value in register 1 is the speed
    // at which the thread was released.
    Add(0, OP_GET_VEL, Ints({0, 1}));
    ASSERT_TRUE(h->StepUntil([&] { return S().GetThread(0)->ReadLocalRegVal(1) != 0; }, 200));
    EXPECT_GE(S().GetThread(0)->ReadLocalRegVal(1), 5 - 1e-10);

    // The wave waits for rest, then runs one period of 100 control periods and repeats from the cache.
    Start(CEngineHarness::Options());
    MapVirtualAxis(0);
    Bytes wave = IntPadDouble(0, 1.0 / (100 * kT));
    const double amp = 2;
    wave.insert(wave.end(), reinterpret_cast<const uint8_t*>(&amp), reinterpret_cast<const uint8_t*>(&amp) + 8);
    // A row of ten periods with all coefficients 0 keeps the axis busy without moving it, so the
    // first wave has to wait at a known position.
    double ramp[5] = {10 * kT, 0, 0, 0, 0};
    S().ResetParameterMovementData3TimesLine(0, ramp, 1, 0, 1, 0, 0, 0);
    Add(0, OP_SIN_WAVE_GO, wave);
    Add(0, OP_TILLSTOP, Ints({1, 0}));
    Add(0, OP_SIN_WAVE_GO, wave);
    ASSERT_TRUE(h->Step(5));
    EXPECT_EQ(S().GetThread(0)->GetSineWavePlanCount(), 0);  // waits while the axis moves
    double peak = 0;
    // 400 periods cover the rest of the waiting row and both waves of 100 periods, with time to
    // spare.
    for (int k = 0; k < 400; ++k) {
        ASSERT_TRUE(h->Step());
        peak = std::max(peak, S().GetLogicalPos(0));
    }
    EXPECT_NEAR(peak, 2, 1e-3);
    EXPECT_NEAR(S().GetLogicalPos(0), 0, 1e-9);
    // Two waves but one plan: frequency, amplitude and start position are the same, because the
    // first wave ends where it began.
    EXPECT_EQ(S().GetThread(0)->GetSineWavePlanCount(), 1);
    EXPECT_FALSE(S().HasError()) << ErrorText();

    // 33.3 Hz runs at 1 / (15 T - T / 1000) in 14 sections: one wave lasts 15 periods.
    Bytes fast = IntPadDouble(0, 33.3);
    const double amp3 = 3;
    fast.insert(fast.end(), reinterpret_cast<const uint8_t*>(&amp3), reinterpret_cast<const uint8_t*>(&amp3) + 8);
    Add(0, OP_SIN_WAVE_GO, fast);
    ASSERT_TRUE(h->StepUntil([&] { return S().GetAxisMotionKind(0) == 1; }, 5));
    EXPECT_EQ(S().GetThread(0)->GetSineWavePlanCount(), 2);  // another amplitude: planned again
    EXPECT_EQ(S().GetQueuedSectionCount(0), 13);  // 14 sections, the first one running
    // The remaining time includes the queued sections: 0.03 - 0.000002 s for the wave, less the
    // one period already run, is 0.027998 s.
    EXPECT_NEAR(S().GetSingleAxisRunRemainRunTime(0), 15 * kT - kT / 1000 - kT, 1e-12);
}

TEST_F(AxisInsTest, ASineWaveFromAnotherStartIsPlannedFromThere) {
    MapVirtualAxis(0);
    Bytes wave = IntPadDouble(0, 1.0 / (100 * kT));
    const double amp = 2;
    wave.insert(wave.end(), reinterpret_cast<const uint8_t*>(&amp), reinterpret_cast<const uint8_t*>(&amp) + 8);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SIN_WAVE_GO, wave);
    Add(0, OP_TILLSTOP, Ints({1, 0}));
    Add(0, OP_IMD_GO, IntPadDouble(0, 5));
    Add(0, OP_TILLSTOP, Ints({1, 0}));
    // The record is kept so that its execution count can tell when the second wave has begun;
    // sampling sooner would take in the first wave and the jump to 5.
    CMotionCodeStruct* second = Add(0, OP_SIN_WAVE_GO, wave);
    ASSERT_TRUE(h->StepUntil([&] { return second->m_nExecCount > 0; }, 1000));
    double low = 1e9, high = -1e9;
    for (int k = 0; k < 400; ++k) {
        ASSERT_TRUE(h->Step());
        low = std::min(low, S().GetLogicalPos(0));
        high = std::max(high, S().GetLogicalPos(0));
    }
    EXPECT_FALSE(S().HasError()) << ErrorText();
    // The same frequency and amplitude are planned a second time because the start moved from 0 to
    // 5. Reusing the first plan would send the axis back towards 0.
    EXPECT_EQ(S().GetThread(0)->GetSineWavePlanCount(), 2);
    EXPECT_NEAR(low, 5, 1e-3);  // the wave rises from where the axis stood
    EXPECT_NEAR(high, 7, 1e-3);
    EXPECT_NEAR(S().GetLogicalPos(0), 5, 1e-9);
}

// Every axis a multi-axis wait names must be at rest, not only the first.
TEST_F(AxisInsTest, MultiAxisStopWaitsForEveryAxis) {
    MapVirtualAxis(0);
    MapVirtualAxis(1);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TGO, IntPadDouble(1, 10));
    // The count comes first, then the axes. Axis 0 is at rest and axis 1 moves, so a wait that
    // looked only at the first would release the thread at once.
    Add(0, OP_TILL_MUTIAXIS_STOP, Ints({2, 0, 1}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1));
    ASSERT_TRUE(h->Step(10));
    EXPECT_EQ(S().GetThread(0)->ReadLocalRegVal(1), 0);  // axis 1 still moves
    ASSERT_TRUE(h->StepUntil([&] { return S().GetThread(0)->ReadLocalRegVal(1) == 1; }, 2000));
    EXPECT_NEAR(S().GetLogicalPos(1), 10, 1e-9);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(AxisInsTest, ASineWaveWhoseSectionsOverflowIsReportedAndChangesNothing) {
    // An amplitude near the largest double passes the argument check, but
    // the sections' coefficients overflow: the axis was sent NaN, as device 0.
    const double amp = 1.7e308;
    // 1 Hz is 500 periods a wave, far above the minimum of five, so the frequency check cannot be
    // what refuses this block.
    Bytes block = IntPadDouble(0, 1);
    block.insert(block.end(), (const uint8_t*)&amp, (const uint8_t*)&amp + 8);
    const std::string text = RunOne(OP_SIN_WAVE_GO, block, [&] { MapVirtualAxis(0); });
    EXPECT_EQ(text, "执行 SIN_WAVE_GO 的时候发生错误, 轴 0 的运动无法规划: 规划结果的时间段不正确");
    EXPECT_EQ(S().GetErrorReports(), 1);
    EXPECT_EQ(S().GetAxisMotionKind(0), -1);
    EXPECT_EQ(S().GetLogicalPos(0), 0.0);
}

TEST_F(AxisInsTest, ReachMaxVelocityAcceptsTheLastTenthOfANanoUnit) {
    // The first value is how far the speed lies below the limit 5: 0.5e-10 is within the tolerance
    // of 1e-10, 2e-10 is outside it, and -1 makes the axis run at 6, above the limit, which also
    // ends the wait.
    for (auto [below, finishes] : {std::pair{0.5e-10, true}, std::pair{2e-10, false}, std::pair{-1.0, true}}) {
        SCOPED_TRACE(below);
        Start(CEngineHarness::Options());
        MapVirtualAxis(0, 5);
        // Ten seconds at constant speed, so the wait sees the same value in each of the few
        // periods tested and cannot end through a change of speed.
        double cruise[5] = {10, 0, 0, 5 - below, 0};
        S().ResetParameterMovementData3TimesLine(0, cruise, 1, 0, 0, 0, 0, 0);
        ASSERT_TRUE(h->Step());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_TILL_REACH_MAX_VEL, Ints({0}));
        Add(0, OP_SET_REG_VAL, IntPadDouble(1, 1));
        ASSERT_TRUE(h->Step(3));
        EXPECT_EQ(S().GetThread(0)->ReadLocalRegVal(1), finishes ? 1 : 0);
    }
}

// A single-axis move on an axis that a running interpolation section lists
// is refused with the controller error and hands nothing to the axis: the
// section keeps driving it.
TEST_F(AxisInsTest, ASingleAxisMoveOnAnAxisOfARunningInterpolationIsRefused) {
    const struct {
        int op;
        Bytes block;
        const char* expected;  // a part of the text
    } cases[] = {
        {OP_TGO, IntPadDouble(0, 1), "TGO"},
        {OP_TGO_R, Ints({0, 3}), "TGO_R"},
        {OP_TGO_WITH_TARGET_VEL_CONTROL, Ints({0, 3, 4}), "TGO_WITH_TARGET_VEL_CONTROL(0,3,4)"},
        {OP_SGO, IntPadDouble(0, 1), "SGO(0,1.000000)"},
        {OP_SGO_R, Ints({0, 3}), "SGO_R(0,3)"},
        {OP_RAPID_GO, IntPadDouble(0, 1), "RAPID_GO(0,1.000000)"},
        {OP_RAPID_GO_R, Ints({0, 3}), "RAPID_GO_R(0,3)"},
        {OP_IMD_GO, IntPadDouble(0, 1), "IMD_GO(0,1.000000)"},
        {OP_IMD_GO_R, Ints({0, 3}), "IMD_GO_R(0,1.000000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Start(CEngineHarness::Options());
        MapVirtualAxis(0);
        MapVirtualAxis(1);
        CInterpolationProperty* line = T(1)->TakeInterpolationProperty();
        // Axis 0 is deliberately the second axis of the section: a refusal that looked only at the
        // first entry would miss it.
        line->nPointDem = 2;
        line->pInterAxisIDs[0] = 1;
        line->pInterAxisIDs[1] = 0;
        S().SetInterpolationSectionRun(1, 1, line);
        // Guards the premise: without the section holding axis 0, the moves below would simply be
        // accepted.
        ASSERT_FALSE(Idle(0));
        Add(0, OP_USE_LOCAL_REG);
        // The register forms read their target from register 3, so IMD_GO_R shows the value
        // 1.000000 in its text where SGO_R and RAPID_GO_R show the register number.
        Add(0, OP_SET_REG_VAL, IntPadDouble(3, 1));
        Add(0, OP_SET_REG_VAL, IntPadDouble(4, 0));
        Add(0, c.op, c.block);
        ASSERT_TRUE(h->Step());
        const std::string text = ErrorText();
        EXPECT_TRUE(Has(text, c.expected) && Has(text, "插补")) << "op " << c.op << ": " << text;
        EXPECT_EQ(S().GetErrorReports(), 1) << c.op;
        EXPECT_EQ(S().GetAxisMotionKind(0), -1) << c.op;
        EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 0) << c.op;
        // The section is taken off the controller before its property goes back to thread 1's
        // pool; otherwise the controller would still point at a property that the pool may hand
        // out again.
        S().SetInterpolationSectionRun(1, 0, nullptr);
        T(1)->GetPropertyPool()->ReleasePoolData(line, 0, 1);
    }
}
