// Interpolation status, settings and outline queries through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pulsehost/engine/interpolation/interpolationsteprunner.h"

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

// Each test queues instruction records on a program thread of the harness, lets Step run them, and
// reads the outcome back from that thread's local registers or from the error text. Records hold
// register numbers, not results, so the registers are chosen and preset by the test.
// OP_USE_LOCAL_REG comes first in a program, because the queries write to whichever register bank
// is selected. This first test covers groups that run nothing and axes that belong to no line.
TEST_F(EngineTest, InterpolationStatusOfUnusedGroupsAndFreeAxes) {
    // 9.0 is none of the expected answers, so a query that wrote nothing could not pass.
    S().WriteLocalRegVal(0, 1, 9.0);
    S().WriteLocalRegVal(0, 2, 9.0);
    S().WriteLocalRegVal(0, 3, 9.0);
    Add(0, OP_USE_LOCAL_REG);
    // Group 63 is the highest one accepted; its answer goes to register 1.
    Add(0, OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({63, 1}));
    Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({7, 2}));
    // The first list of a packed block holds the element count, here 1; the axis ids and the
    // registers follow.
    Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH, PackBlock({PackOf<int32_t>({1}), PackOf<int32_t>({0}), PackOf<int32_t>({3})}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), -1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), -1.0);

    struct Case {
        int op;
        Bytes block;
        std::string text;
    };
    // The ids lie directly outside either end: 64 and -1 for groups, 8 and -1 for axes. In the
    // batch case axis 0 is valid, so the refusal comes from the second pass of the loop.
    const Case cases[] = {
        {OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({64, 1}), "参数 iBindInterpolationThread 的值 64 超出了允许范围, 允许范围为 [0 - 63]"},
        {OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({-1, 1}), "参数 iBindInterpolationThread 的值 -1 超出了允许范围"},
        {OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({8, 1}), "参数 nCheckAxisID 的值 8 超出了允许范围, 允许范围为 [0 - 7]"},
        {OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH,
         PackBlock({PackOf<int32_t>({2}), PackOf<int32_t>({0, -1}), PackOf<int32_t>({1, 2})}), "参数 nCheckAxisID 的值 -1 超出了允许范围"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a fresh harness, so the error text found below can only come from its own
        // instruction.
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, c.op, c.block);
        ASSERT_TRUE(h->Step());
        // The expected text is a fragment: the report begins with the thread and instruction, and
        // some cases leave out the allowed range.
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
    }
}

namespace {
// A straight 2-dimensional outline of two sections: (3, 5) + (2, -1)·t for
// line time t in [0, 4] (constant speed √5), as the client's slot holds it.
std::vector<double> StraightOutline() {
    // Each section is 13 numbers: its end on the line time, then six coefficients per dimension,
    // highest power first. A section counts its own time from 0: section 1 gives (2·2 + 3, -2 + 5)
    // = (7, 3) at its end, which is the constant term of section 2.
    return {2, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, -1, 5,  // section 1 ends at 2
            4, 0, 0, 0, 0, 2, 7, 0, 0, 0, 0, -1, 3};  // section 2 from (7, 3)
}
// Line time = run time / 2 over run time [0, 4].
std::vector<double> HalfSpeedMainLine() { return {4, 0, 0, 0, 0, 0.5, 0}; }

// The column count follows from the data: 26 numbers in 13 rows make two sections. The tests pass
// temporary vectors that are gone before Step runs, so they depend on the record keeping the
// numbers itself.
CMotionCodeStruct* PointQuery(int timeReg, int startReg, int endReg, const std::vector<double>& par, int rows,
                              double len) {
    auto* ins = new CMotionCodeStruct();
    ins->Create_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(
        0, timeReg, startReg, endReg, par.data(), rows, static_cast<int>(par.size()) / rows, len);
    return ins;
}
// A speed plan has 7 rows, the end on the run time and six coefficients of the line time, so
// HalfSpeedMainLine makes one column.
CMotionCodeStruct* LineTimeQuery(int inReg, int outReg, const std::vector<double>& par, int rows, double end) {
    auto* ins = new CMotionCodeStruct();
    ins->Create_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(0, inReg, outReg, par.data(), rows,
                                                              static_cast<int>(par.size()) / rows, end);
    return ins;
}
// The lengths are cumulative, one for each section. They are passed as a bare pointer without a
// count, so the vector must have as many entries as the outline has columns.
CMotionCodeStruct* LineLenQuery(int inReg, int outReg, const std::vector<double>& par, int rows, double len,
                                const std::vector<double>& lens) {
    auto* ins = new CMotionCodeStruct();
    ins->Create_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(0, inReg, outReg, par.data(), rows,
                                                              static_cast<int>(par.size()) / rows, len, lens.data());
    return ins;
}
}  // namespace

// All four records run in one program, with inputs in registers 1 to 3 and outputs from 10
// upwards. Line time 3 is chosen because it lies in the second section, so both the section search
// and its local time are exercised.
TEST_F(EngineTest, OutlineQueriesEvaluateTheOutlineTheRecordCarries) {
    const double r5 = std::sqrt(5.0);
    S().WriteLocalRegVal(0, 1, 0.0);
    S().WriteLocalRegVal(0, 2, 3.0);
    S().WriteLocalRegVal(0, 3, 4.0);  // exactly the end of the speed plan
    Add(0, OP_USE_LOCAL_REG);
    S().AppendMotionCode(0, PointQuery(1, 10, 11, StraightOutline(), 13, 4));
    S().AppendMotionCode(0, PointQuery(2, 12, 13, StraightOutline(), 13, 4));
    // Half of run time 4 is line time 2. The end itself is a valid input.
    S().AppendMotionCode(0, LineTimeQuery(3, 20, HalfSpeedMainLine(), 7, 4));
    // At the speed √5 the sections end after the lengths 2√5 and 4√5. Line time 3 is one unit into
    // section 2, which gives 2√5 + √5 = 3√5.
    S().AppendMotionCode(0, LineLenQuery(2, 21, StraightOutline(), 13, 4, {2 * r5, 4 * r5}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 10), 3.0);  // line time 0: the start point
    EXPECT_EQ(S().ReadLocalRegVal(0, 11), 5.0);
    // Line time 3 is 1 past the start of section 2 at 2, so the point is (7 + 2·1, 3 - 1) = (9,
    // 2).
    EXPECT_DOUBLE_EQ(S().ReadLocalRegVal(0, 12), 9.0);
    EXPECT_DOUBLE_EQ(S().ReadLocalRegVal(0, 13), 2.0);
    EXPECT_DOUBLE_EQ(S().ReadLocalRegVal(0, 20), 2.0);
    EXPECT_NEAR(S().ReadLocalRegVal(0, 21), 3 * r5, 1e-9);  // v·L (the piece length is integrated numerically)
}

// The first three cases carry a well-formed outline and an input time outside it or not a number;
// the others carry matrices, register ranges or end times that do not fit together.
TEST_F(EngineTest, OutlineQueriesRefuseTimesOutsideTheOutlineAndMalformedMatrices) {
    struct Case {
        const char* what;
        double fValue;  // register 1
        // A function rather than a finished record, so each record is created only when its case
        // runs and goes straight to that case's harness.
        std::function<CMotionCodeStruct*()> make;
        // Only the start of the report is compared, up to the length of this text.
        std::u16string prefix;
    };
    // The shapes come from the helpers' division: 12 numbers in 6 rows give 6 x 2, and 5 numbers
    // in 5 rows give 5 x 1. Registers 10 to 12 are three for two dimensions. In the last case the
    // time 5 lies within the stated end of 9, but the plan's only section ends at 4.
    const Case cases[] = {
        {"run time before the plan", -0.001, [] { return LineTimeQuery(1, 20, HalfSpeedMainLine(), 7, 4); },
         u"执行 GET_INTERPOLATION_LINETIME_FROM_RUNTIME 错误，iInRunTimeRegID 指定的线长必须 >=0 且 <= 轮廓的时间长度 "
         u"4.000000 , 当前 iInRunTimeRegID 对应的值为 -0.001000"},
        {"line time past the outline", 4.5, [] { return PointQuery(1, 10, 11, StraightOutline(), 13, 4); },
         u"执行 GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIM 错误，iOutLineLineTimeRegID 指定的线长必须 >=0 且 <= "
         u"轮廓的时间长度 4.000000 , 当前 iOutLineLineTimeRegID 对应的值为 4.500000"},
        {"NaN line time", std::nan(""),
         [] { return LineLenQuery(1, 21, StraightOutline(), 13, 4, {1, 2}); },
         u"执行 GET_INTERPOLATION_LINELEN_FROM_LINETIME 错误，iInLineTimeRegID 指定的线长必须 >=0 且 <= 轮廓的时间长度 "
         u"4.000000 , 当前 iInLineTimeRegID 对应的值为 nan"},
        {"register range against the dimension", 1, [] { return PointQuery(1, 10, 12, StraightOutline(), 13, 4); },
         u"线程 0 执行 GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIM 指令错误, 寄存器范围 [10 - 12] 与轮廓的维数 2 不一致"},
        {"outline rows", 1, [] { return PointQuery(1, 10, 11, std::vector<double>(12, 1.0), 6, 4); },
         u"线程 0 执行 GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIM 指令错误, 参数 fOutLinePar 的形状 6 x 2 不正确"},
        {"speed plan rows", 1, [] { return LineTimeQuery(1, 20, std::vector<double>(5, 1.0), 5, 4); },
         u"线程 0 执行 GET_INTERPOLATION_LINETIME_FROM_RUNTIME 指令错误, 参数 fMainLinePar 的形状 5 x 1 不正确"},
        {"end time beyond the plan", 5, [] { return LineTimeQuery(1, 20, HalfSpeedMainLine(), 7, 9); },
         u"线程 0 执行 GET_INTERPOLATION_LINETIME_FROM_RUNTIME 指令错误, 指令携带的轮廓无法计算"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(CEngineHarness::Options());
        S().WriteLocalRegVal(0, 1, c.fValue);
        // Every register a case could write is preset, including 12 for the range that is one too
        // wide.
        for (int r : {10, 11, 12, 20, 21}) S().WriteLocalRegVal(0, r, -7.0);
        Add(0, OP_USE_LOCAL_REG);
        S().AppendMotionCode(0, c.make());
        ASSERT_TRUE(h->Step());
        // Exactly one report: a refused instruction must not report again within the step.
        ASSERT_EQ(S().GetErrorReports(), 1);
        EXPECT_EQ(S().GetErrorText().substr(0, c.prefix.size()), c.prefix) << ErrorText();
        // A refused query leaves all outputs as they were, with no partly written point.
        for (int r : {10, 11, 12, 20, 21}) EXPECT_EQ(S().ReadLocalRegVal(0, r), -7.0) << r;
    }
}

// The first half sets the runner's fields by hand and starts no line, so the expected values are
// exact and owe nothing to timing. The second half checks that refused settings change nothing.
TEST_F(EngineTest, RunnerStatusAndSettingsOfAGroup) {
    // Group 3 is used throughout, so an answer taken from group 0 by mistake would show.
    CInterpolationStepRuner& r = S().GetInterpolationRunner(3);
    r.m_nUserLineID = 17;
    r.m_fLineTime = 0.25;
    r.m_fAllLineTime = 2.5;
    r.m_fCurSecOutLineRunedTime = 0.5;
    r.m_fAllRunTime = -1;  // a line whose speed the runner plans (kind 2)
    INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block sgo{};
    sgo.iTargetInterpoaltionBindThreadID = 3;
    sgo.fMaxVel = 0;  // accepted: a running line stops along its path
    sgo.fMaxAcc = 100;
    sgo.fMaxJerk = 1000;
    Add(0, OP_USE_LOCAL_REG);
    // The first number is the group; the others are the registers for line id, line time, total
    // line time, run time and total run time, in that order.
    Add(0, OP_GET_CUR_INTERPOLATION_POS_AND_TIME, Ints({3, 1, 2, 3, 4, 5}));
    Add(0, OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER, BlockOf(sgo));
    Add(0, OP_SET_INTERPOLATION_PAUSE_MODE, Ints({3, 0}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 17.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.25);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 2.5);
    EXPECT_EQ(S().ReadLocalRegVal(0, 4), 0.5);
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), -1.0);
    // The velocity starts at -1 because 0 is the expected result; a getter that set nothing would
    // otherwise pass.
    double jerk = 0, acc = 0, vel = -1;
    S().GetSGoLineSpeedParameter(3, jerk, acc, vel);
    EXPECT_EQ(jerk, 1000.0);
    EXPECT_EQ(acc, 100.0);
    EXPECT_EQ(vel, 0.0);

    struct Case {
        int nOp;
        Bytes block;
        std::u16string prefix;
    };
    // The arguments run velocity, acceleration, jerk, while SetSGoLineSpeedParameter takes jerk,
    // acceleration, velocity.
    auto speed = [](int group, double v, double a, double j) {
        INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block b{};
        b.iTargetInterpoaltionBindThreadID = group;
        b.fMaxVel = v;
        b.fMaxAcc = a;
        b.fMaxJerk = j;
        return BlockOf(b);
    };
    const std::u16string sgoName = u"线程 0 执行 SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER 指令的时候, 参数 ";
    // Besides values below the range, the table has an acceleration of exactly 0, which is refused
    // although a velocity of 0 is not, and a NaN jerk, which an ordinary comparison would miss.
    const Case cases[] = {
        {OP_GET_CUR_INTERPOLATION_POS_AND_TIME, Ints({64, 1, 2, 3, 4, 5}),
         u"线程 0 执行 GET_CUR_INTERPOLATION_POS_AND_TIME 指令的时候, 参数 nBindInterpolationID 的值 64"},
        {OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER, speed(3, -1, 1, 1), sgoName + u"fMaxVel 的值 -1.000000"},
        {OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER, speed(3, 1, 0, 1), sgoName + u"fMaxAcc 的值 0.000000"},
        {OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER, speed(3, 1, 1, std::nan("")), sgoName + u"fMaxJerk 的值 nan"},
        // The speed values are checked before the group.
        {OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER, speed(-1, -1, 1, 1), sgoName + u"fMaxVel"},
        {OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER, speed(-1, 1, 1, 1),
         sgoName + u"iTargetInterpoaltionBindThreadID 的值 -1"},
        {OP_SET_INTERPOLATION_PAUSE_MODE, Ints({3, 1}),
         u"线程 0 执行 SET_INTERPOLATION_PAUSE_MODE 指令的时候, 参数 nInterpolationPauseMode 的值 1"},
        {OP_SET_INTERPOLATION_PAUSE_MODE, Ints({64, 0}),
         u"线程 0 执行 SET_INTERPOLATION_PAUSE_MODE 指令的时候, 参数 iTargetInterpolationThreadID 的值 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EngineTest::Utf8(c.prefix));
        Start(CEngineHarness::Options());
        // Known limits for the fresh harness: jerk 1, acceleration 2, velocity 3. Reading 1 and 3
        // back below shows that the refused record did not replace them.
        S().SetSGoLineSpeedParameter(3, 1, 2, 3);
        Add(0, OP_USE_LOCAL_REG);
        Add(0, c.nOp, c.block);
        ASSERT_TRUE(h->Step());
        ASSERT_EQ(S().GetErrorReports(), 1);
        EXPECT_EQ(S().GetErrorText().substr(0, c.prefix.size()), c.prefix) << ErrorText();
        S().GetSGoLineSpeedParameter(3, jerk, acc, vel);
        EXPECT_EQ(jerk, 1.0);
        EXPECT_EQ(vel, 3.0);
        // The refused mode 1 was not stored.
        EXPECT_EQ(S().GetInterpolationRunner(3).m_nPauseMode, 0);
    }
}

// The queries against a line that group 3's runner runs: axes 0 and 1 move
// from (0, 0) at (10, 5) per second for one second (line time = run time).
TEST_F(EngineTest, StatusQueriesFollowARunningLine) {
    MapVirtualAxis(0);
    MapVirtualAxis(1);
    CInterpolationProperty line;
    line.nPointDem = 2;
    line.pInterAxisIDs[0] = 0;
    line.pInterAxisIDs[1] = 1;
    line.m_nInstructionKind = CInterpolationProperty::kKindPlannedOutline;
    line.m_nPlanningKind = CInterpolationProperty::kPlanWithLine;
    line.fMaxCombineJert = 1;
    line.bSeamlessConnectNextInterpolationIns = 0;
    // The only nonzero coefficient is the 1 of the linear term, so the line time equals the run
    // time up to the end at 1.0.
    line.MainLinePar.Add(MainLineParDataStruct{1, 1.0, 0.0, {0, 0, 0, 0, 1, 0}});
    line.OutLinePar.Add(OutLineParDataStruct{1, 2, 1.0, 0.0});
    // Six coefficients per axis, highest power first: axis 0 follows 10·t and axis 1 follows 5·t.
    for (double c : {0.0, 0.0, 0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 5.0, 0.0}) line.m_cOutLineCoefs.Add(c);
    line.SetLineDataReady(1);
    CMyArray<double> start, actual;
    // 42 is the line id that the position query has to return in register 3.
    ASSERT_EQ(S().SetInterpolationData(3, &line, start, actual, 42, 0, 0, 0), 1);
    S().SetInterpolationSectionRun(3, 1, &line);

    Add(0, OP_USE_LOCAL_REG);
    // The wait comes before the queries so that they meet the line under way, neither at its start
    // nor after its end.
    Add(0, OP_TILLTIME, Ints({100}));
    Add(0, OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({3, 1}));
    Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({1, 2}));
    Add(0, OP_GET_CUR_INTERPOLATION_POS_AND_TIME, Ints({3, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(h->Step(60));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 3.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 42.0);
    const double lineTime = S().ReadLocalRegVal(0, 4);
    // The bounds leave room for the exact cycle in which the query runs, but exclude both a line
    // that has not moved and one that has finished.
    EXPECT_GT(lineTime, 0.05);
    EXPECT_LT(lineTime, 0.2);
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), 1.0);  // total line time
    EXPECT_EQ(S().ReadLocalRegVal(0, 6), lineTime);  // line time = run time on this line
    EXPECT_EQ(S().ReadLocalRegVal(0, 7), 1.0);  // total run time

    // Past the line's end the runner lets go; once the group's entry is
    // cleared the axis belongs to no line.
    ASSERT_TRUE(h->Step(500));
    EXPECT_EQ(S().beRunnerInterpolationSectionRun(3), 0);
    S().ClearCurInterpolationStatus(3);
    // Registers 1 and 2 still hold 1 and 3 from the first round, so the new answers 0 and -1 must
    // have been written. The thread's choice of local registers carries over and is not queued
    // again.
    Add(0, OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({3, 1}));
    Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({1, 2}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), -1.0);
    // The outline at line time 1 is (10, 5), so the axes have covered the whole line.
    EXPECT_NEAR(S().GetLogicalPos(0), 10.0, 1e-12);
    EXPECT_NEAR(S().GetLogicalPos(1), 5.0, 1e-12);
}

// The queries against a line that thread 2 runs as a program (opcode 163):
// running, paused on its path, and after its run code ended.
TEST_F(EngineTest, StatusQueriesOfAThreadsLineWhileItRunsPausesAndEnds) {
    MapVirtualAxis(0);
    MapVirtualAxis(1);
    // (0, 0) -> (3, 4) over line time 1; rest to rest in 0.5 s of run time.
    const double T = 0.5;
    // One section that ends at line time 1, with x = 3·t and y = 4·t; its end point is the target
    // (3, 4) given below.
    const double outline[13] = {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0};
    // With u = t / T this is 6u⁵ - 15u⁴ + 10u³, whose speed and acceleration are 0 at both ends.
    // At half time u is 0.5 and the line time is 0.1875 - 0.9375 + 1.25 = 0.5.
    const double mainLine[7] = {T, 6 / std::pow(T, 5), -15 / std::pow(T, 4), 10 / std::pow(T, 3), 0, 0, 0};
    const double end[2] = {3, 4}, secVel[2] = {3.001, 4.001}, secSmall[2] = {1e-3, 1e-3};
    const double jerk[2] = {2000, 2000}, acc[2] = {200, 200}, vel[2] = {50, 50};
    const int axes[2] = {0, 1};
    auto* line = new CMotionCodeStruct;
    line->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(13, 1, outline, 7, 1, mainLine, 9, end, axes, secVel,
                                                           secSmall, secSmall, jerk, acc, vel, 0, 1, 1e4, 1e3, 100, 1);
    // The line occupies thread 2 while the queries run on thread 0, so they need not wait for it
    // to end. A line run by a thread answers under that thread's number, hence group 2 below.
    S().AppendMotionCode(2, line);
    ASSERT_TRUE(h->Step(50));
    // Both registers are reset on each call, so an answer from the previous phase cannot pass for
    // a new one.
    auto query = [&] {
        S().WriteLocalRegVal(0, 1, 9.0);
        S().WriteLocalRegVal(0, 2, 9.0);
        Add(0, OP_USE_LOCAL_REG);
        Add(0, OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({2, 1}));
        Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({1, 2}));
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and the
        // lambda returns a pair.
        EXPECT_TRUE(h->Step(2));
        EXPECT_FALSE(S().HasError()) << ErrorText();
        return std::make_pair(S().ReadLocalRegVal(0, 1), S().ReadLocalRegVal(0, 2));
    };
    EXPECT_EQ(query(), std::make_pair(1.0, 2.0));

    S().SetAxisPause(1, 1, 2, u"AXIS_PAUSE");
    // The pause is awaited rather than assumed, so that the next query meets a line that has
    // actually halted.
    ASSERT_TRUE(h->StepUntil([&] { return S().beActualPauseInterpolation(2) != 0; }, 500));
    EXPECT_EQ(query(), std::make_pair(1.0, 2.0));  // a paused line still holds its group and axes

    S().SetAxisPause(1, 0, 2, u"AXIS_RESUME");
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(2) != 0; }, 2000));
    // Here no entry is cleared by hand, unlike the test before: the end of the run code alone must
    // release the group and its axes.
    EXPECT_EQ(query(), std::make_pair(0.0, -1.0));
    // The pause cost nothing of the path; axis 1 still arrives at 4.
    EXPECT_NEAR(S().GetLogicalPos(1), 4.0, 1e-9);
}
