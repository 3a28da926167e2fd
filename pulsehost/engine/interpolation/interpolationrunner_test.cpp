// The interpolation runner on its own and client-planned lines (opcode 163)
// run by the engine's axis generator, period by period.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "basekit/matrix/matlabmatrixdata.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "pulsehost/engine/interpolation/interpolationsteprunner.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {

// A planned straight line from a to b: one outline section of line time 1
// (position a + (b - a) u) and a rest-to-rest quintic main line of duration T.
struct PlannedLine {
    int dim = 0;
    std::vector<int> axes;
    std::vector<double> out;   // (1 + 6 dim) x 1
    std::vector<double> main;  // 7 x 1
    std::vector<double> end, secVel, secAcc, secJert, axVel, axAcc, axJerk;
    // The seamless flag and the planning kind go into the record unchanged; kind 2 takes the speed
    // from the SGO parameters. A nonzero rows overrides the row count, which lets a case build a
    // malformed outline.
    int seamless = 0, planKind = 1, userId = 7, rows = 0;  // rows 0: 1 + 6 dim
    double combJerk = 1e4, combAcc = 1e3, combVel = 100;

    // Coefficients run from the fifth power down to the constant, so slot 4 of an axis is the
    // slope and slot 5 the start. For an axis going from 0 to 3, out[5] is 3 and out[6] is 0,
    // which gives x = 3u.
    PlannedLine(std::vector<int> ids, std::vector<double> a, std::vector<double> b, double T) : axes(std::move(ids)) {
        dim = static_cast<int>(axes.size());
        out.assign(1 + 6 * dim, 0.0);
        out[0] = 1;
        for (int k = 0; k < dim; ++k) {
            out[1 + 6 * k + 4] = b[k] - a[k];
            out[1 + 6 * k + 5] = a[k];
            end.push_back(b[k]);
            // Per unit of line time the axis moves |b - a|, with no acceleration or jerk on a
            // straight line. The added 1e-3 keeps the limits positive even for an axis that does
            // not move.
            secVel.push_back(std::fabs(b[k] - a[k]) + 1e-3);
            secAcc.push_back(1e-3);
            secJert.push_back(1e-3);
            axVel.push_back(50);
            axAcc.push_back(200);
            axJerk.push_back(2000);
        }
        // This is s = 10 r^3 - 15 r^4 + 6 r^5 with r = t / T, which is at rest at both ends and
        // reaches 10 - 15 + 6 = 1. For T = 0.5 the first three coefficients are 192, -240 and 80.
        main = {T, 6 / std::pow(T, 5), -15 / std::pow(T, 4), 10 / std::pow(T, 3), 0, 0, 0};
    }
    CMotionCodeStruct* Record() const {
        auto* ins = new CMotionCodeStruct;
        // Kind 2 sends no main-line columns, so main and the duration T have no effect on such a
        // line.
        const int rows = this->rows ? this->rows : 1 + 6 * dim, mainCols = planKind == 2 ? 0 : static_cast<int>(main.size() / 7);
        ins->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
            rows, static_cast<int>(out.size()) / rows, out.data(), 7, mainCols, main.data(), userId, end.data(),
            axes.data(), secVel.data(), secAcc.data(), secJert.data(), axJerk.data(), axAcc.data(), axVel.data(),
            seamless, planKind, combJerk, combAcc, combVel, planKind);
        return ins;
    }
};

class InterpolationLineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (int a = 0; a < 4; ++a) MapVirtualAxis(a);
    }
    // Hands over a record made from the line's present fields, so one PlannedLine can be changed
    // and appended again.
    void Append(const PlannedLine& line, int thread = 0) { S().AppendMotionCode(thread, line.Record()); }
    // The number of properties on loan; 0 after a refused line proves that nothing was taken or
    // that it was given back.
    int PoolCount(int thread = 0) { return T(thread)->GetPropertyPool()->GetUsedPoolDataCount(); }
    double Pos(int a) { return S().CMotionAxisRunThread::GetCurAxisPos(a); }
    // A new engine with axes 0..3 mapped, as at the start of every case.
    void StartMapped() {
        // Cases that end in an error need this before the next one: an error stays set, and a
        // controller in error moves no axis.
        Start(CEngineHarness::Options());
        for (int a = 0; a < 4; ++a) MapVirtualAxis(a);
    }
    // The line to (3, 4) on axes 0 and 1, its speed from the SGO parameters
    // J 200, A 20, V 2, appended to thread 0.
    void AppendSGoLine() {
        // The 0.5 goes unused because kind 2 sends no speed plan. The speed parameters are set
        // before the append, so the line finds them when it starts.
        PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
        line.planKind = 2;
        S().SetSGoLineSpeedParameter(0, 200, 20, 2);
        Append(line);
    }
};

}  // namespace

// ---- the runner alone ----

class StepRunnerTest : public InterpolationLineTest {
protected:
    // A property of one main-line section of duration T over the line a -> b on axes 0, 1.
    void Fill(CInterpolationProperty& p, double T, int serial, double x0 = 0) {
        // The property is filled directly, without a record or a pool, so the runner can be tested
        // with no thread driving it. x0 shifts the start on axis 0.
        PlannedLine line({0, 1}, {x0, 0}, {x0 + 3, 4}, T);
        p.Reset();
        p.nPointDem = 2;
        p.m_nLineSerial = serial;
        p.m_nInstructionKind = CInterpolationProperty::kKindPlannedOutline;
        p.m_nPlanningKind = CInterpolationProperty::kPlanWithLine;
        p.bSeamlessConnectNextInterpolationIns = 0;
        p.fMaxCombineJert = 1e4;
        p.pInterAxisIDs[0] = 0;
        p.pInterAxisIDs[1] = 1;
        p.MainLinePar.SetArraySize(1);
        // The section ends at T and starts at 0; its coefficients follow in the loop below.
        p.MainLinePar[0] = MainLineParDataStruct{serial, T, 0, {}};
        for (int c = 0; c < 6; ++c) p.MainLinePar[0].fCoef[c] = line.main[1 + c];
        p.OutLinePar.SetArraySize(1);
        p.OutLinePar[0] = OutLineParDataStruct{serial, 2, 1, 0};
        p.m_cOutLineCoefs.SetArraySize(12);
        // Skips out[0], the end time of the section, which is kept in OutLinePar and not among the
        // coefficients.
        for (int i = 0; i < 12; ++i) p.m_cOutLineCoefs[i] = line.out[1 + i];
        p.SetLineDataReady(1);
    }
    void Init(CInterpolationStepRuner& r) { r.Init(5, &S(), &S(), GetEngineConfig().nLogicalAxisCount); }
    CMyArray<double> ref{8}, start, actual;
    double pos[32] = {}, vel[32] = {}, acc[32] = {};
    int axes[32] = {}, n = 0;
};

// With a period of 0.002, a duration of 0.009 is no whole number of steps. Five steps fall at 0,
// 0.002, 0.004, 0.006 and 0.008; the sixth would fall at 0.010, so it is placed on the end and
// leaves 0.001 over.
TEST_F(StepRunnerTest, StepsEveryPeriodAndEndsExactlyOnTheLineEnd) {
    CInterpolationStepRuner r;
    Init(r);
    CInterpolationProperty p;
    Fill(p, 0.009, 1);
    for (int i = 0; i < 8; ++i) ref[i] = 0;
    ASSERT_EQ(r.SetInterpolationLineParameter(&p, ref, start, actual, 11, 0, 0, 0), 1);
    // The line is accepted but not stepped: the runner takes over its serial at the first step,
    // which is why -1 is expected here and 1 in the loop.
    EXPECT_EQ(r.m_nCurLineID, -1);
    EXPECT_EQ(r.m_bFreshLine, 1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(r.GenStepPos(pos, vel, acc, n, axes), 1);
        EXPECT_NEAR(r.m_fCurSecOutLineRunedTime, 0.002 * i, 1e-15);
        EXPECT_EQ(r.m_nCurLineID, 1);
    }
    // The clock passed 0.009: the end point exactly, and the overshoot kept.
    ASSERT_EQ(r.GenStepPos(pos, vel, acc, n, axes), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(axes[1], 1);
    EXPECT_NEAR(pos[0], 3.0, 1e-12);
    EXPECT_NEAR(pos[1], 4.0, 1e-12);
    // The time is cut back to the duration itself, so the position comes from the end of the
    // polynomial and not from beyond it.
    EXPECT_EQ(r.m_fCurSecOutLineRunedTime, 0.009);
    EXPECT_NEAR(r.m_fOverShoot, 0.001, 1e-12);
    EXPECT_EQ(r.m_bSectionRun, 0);
    // A step after the end gives nothing and has to leave the run flags cleared.
    EXPECT_EQ(r.GenStepPos(pos, vel, acc, n, axes), 0);
    EXPECT_EQ(r.m_bSectionRun, 0);
    EXPECT_EQ(r.m_bPhysicRun, 0);
}

// Three ways for a line not to be taken over: a start too far from the axes, a call that only
// checks, and a line without main-line sections. The first returns 0; the other two return 1, so
// the return value alone does not say that the line runs.
TEST_F(StepRunnerTest, StartToleranceCheckOnlyAndLinesWithoutASpeedPlan) {
    CInterpolationStepRuner r;
    Init(r);
    CInterpolationProperty first, second;
    Fill(first, 0.009, 1);
    for (int i = 0; i < 8; ++i) ref[i] = 0;
    // The two values bracket the start tolerance: 1.5e-5 is refused and 1e-5 is still accepted.
    ref[0] = 1.5e-5;
    EXPECT_EQ(r.SetInterpolationLineParameter(&first, ref, start, actual, 11, 0, 0, 0), 0);
    EXPECT_EQ(r.m_pProperty, nullptr);
    // A refusal still fills in the wanted start and the actual position, which the caller needs
    // for its report.
    EXPECT_EQ(actual[0], 1.5e-5);
    EXPECT_EQ(start[0], 0.0);
    ref[0] = 1e-5;
    ASSERT_EQ(r.SetInterpolationLineParameter(&first, ref, start, actual, 11, 0, 0, 0), 1);
    EXPECT_EQ(r.m_pProperty, &first);
    // checkOnly compares and keeps the previous line.
    Fill(second, 0.009, 2);
    // The last argument asks for the check alone. The seamless flag passed with it is stored all
    // the same, as m_bContinueSeamless shows.
    EXPECT_EQ(r.SetInterpolationLineParameter(&second, ref, start, actual, 12, 1, 0, 1), 1);
    EXPECT_EQ(r.m_pProperty, &first);
    EXPECT_EQ(r.m_nUserLineID, 11);
    EXPECT_EQ(r.m_bContinueSeamless, 1);
    // A line planned in advance without main-line sections leaves the runner as it was.
    second.MainLinePar.SetArraySize(0);
    EXPECT_EQ(r.SetInterpolationLineParameter(&second, ref, start, actual, 12, 0, 0, 0), 1);
    EXPECT_EQ(r.m_pProperty, &first);
    EXPECT_EQ(r.m_nUserLineID, 11);
    // The flag follows the call even though the line is not taken over: it goes from 1 back to 0.
    EXPECT_EQ(r.m_bContinueSeamless, 0);
}

// Dimensions 0 to 31 are valid. Both sides of the range are tried, and the last valid index is
// used to show that Reset reaches the end of the arrays.
TEST_F(StepRunnerTest, DimensionIndexesAreCheckedAndResetClearsPositions) {
    CInterpolationStepRuner r;
    Init(r);
    EXPECT_THROW(r.GetCurInterpolationPos(32), CMy_Assert_Exception);
    EXPECT_THROW(r.GetCurInterpolationDirVel(-1), CMy_Assert_Exception);
    r.m_fPosition[31] = 5;
    r.Reset();
    EXPECT_EQ(r.GetCurInterpolationPos(31), 0.0);
    EXPECT_EQ(r.GetCurInterpolationDirVel(31), 0.0);
}

// The follower begins where the overshoot of the line before it leaves off: 0.001 into a plan that
// lasts just 0.0005. It is accepted when set, and the first step reports it.
TEST_F(StepRunnerTest, ASeamlessLineShorterThanTheOvershootIsReportedAndNotRun) {
    CInterpolationStepRuner r;
    Init(r);
    CInterpolationProperty p;
    Fill(p, 0.0005, 3);
    for (int i = 0; i < 8; ++i) ref[i] = 0;
    // Set by hand, as a preceding line would leave it; the seamless argument of 1 in the next call
    // makes the runner continue from it.
    r.m_fOverShoot = 0.001;
    ASSERT_EQ(r.SetInterpolationLineParameter(&p, ref, start, actual, 1, 1, 0, 0), 1);
    EXPECT_EQ(r.GenStepPos(pos, vel, acc, n, axes), 0);
    EXPECT_NE(ErrorText().find("小于 2.000000 ms"), std::string::npos) << ErrorText();
}

// ---- client-planned lines on the engine ----

TEST_F(InterpolationLineTest, AStraightLineRunsOnItsSegmentWithinTheLimitsAndEndsExactly) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_EQ(T(0)->GetRemainInsCount(), 1);
    double lastX = 0, lastY = 0;
    int periods = 0;
    // The bound ends the loop if the line never finishes; the count of periods below then fails.
    while (!S().BeInsFinish(0) && periods < 1000) {
        ASSERT_TRUE(h->Step(1));
        ++periods;
        // Read once per period, after the step, so the speed checks below are differences over one
        // period of 0.002.
        const double x = Pos(0), y = Pos(1);
        // On the segment from (0,0) to (3,4): 4x - 3y = 0, inside the ends.
        EXPECT_LE(std::fabs(4 * x - 3 * y) / 5, 1e-9);
        EXPECT_GE(x, -1e-12);
        EXPECT_LE(x, 3 + 1e-12);
        // The limit is far from being reached: a quintic of this form peaks at 1.875 times its
        // mean speed, here 1.875 * 3 / 0.5 = 11.25 on axis 0 and 15 on axis 1.
        EXPECT_LE(std::fabs(x - lastX) / 0.002, 50 + 1e-9);
        EXPECT_LE(std::fabs(y - lastY) / 0.002, 50 + 1e-9);
        EXPECT_GE(x, lastX - 1e-12);  // a rest-to-rest plan never goes back
        lastX = x;
        lastY = y;
    }
    EXPECT_FALSE(S().HasError()) << ErrorText();
    // Compared exactly, because the runner is expected to put the axes on the line's end and not
    // on the last computed step.
    EXPECT_EQ(Pos(0), 3.0);
    EXPECT_EQ(Pos(1), 4.0);
    // 0.5 s is 250 periods: the thread waited for the line.
    EXPECT_GE(periods, 250);
    // A few periods are allowed for taking up the line and noticing that it has finished.
    EXPECT_LE(periods, 254);
    EXPECT_EQ(S().beRunnerInterpolationSectionRun(0), 0);
    EXPECT_EQ(T(0)->GetPropertyPool()->GetUsedPoolDataCount(), 1);  // lent until the record is dropped
}

// A clear while the thread's line moves is refused with the report: the
// line is not dropped (its axes would stop without a ramp); the controller
// in error then moves nothing, and the line stays where it stood.
TEST_F(InterpolationLineTest, AClearWhileTheLineMovesIsRefusedWithTheReportAndKeepsTheLine) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    // 60 periods are 0.12 s of a line that takes 0.5 s, so it is certainly moving when the clear
    // arrives.
    ASSERT_TRUE(h->Step(60));
    ASSERT_NE(S().beCurInterpolationPhysicRun(0), 0);
    S().ClearInsBuffer(0, u"ClearInsBuffer");
    ASSERT_TRUE(S().HasError());
    EXPECT_NE(ErrorText().find("正在执行插补运动"), std::string::npos) << ErrorText();
    EXPECT_NE(S().beRunnerInterpolationSectionRun(0), 0) << "the moving line was dropped";
    EXPECT_NE(S().beCurInterpolationPhysicRun(0), 0);
    const double x = Pos(0), y = Pos(1);
    ASSERT_TRUE(h->Step(5));
    EXPECT_EQ(Pos(0), x);
    EXPECT_EQ(Pos(1), y);
}

TEST_F(InterpolationLineTest, ASeamlessPairJoinsWithoutAStop) {
    // The second line starts at the exact point and speed at which the first ends, which is the
    // condition for a join without a stop.
    PlannedLine a({0, 1}, {0, 0}, {3, 4}, 0.5), b({0, 1}, {3, 4}, {6, 8}, 0.5);
    // The first line ends moving: s(t) = t / T, so the join is at full speed.
    a.main = {0.5, 0, 0, 0, 0, 2, 0};
    b.main = {0.5, 0, 0, 0, 0, 2, 0};
    // The flag belongs on the line before the join; the last line has none and ends exactly on its
    // end point.
    a.seamless = 1;
    Append(a);
    Append(b);
    // The seeded 0 is the position before any step, so xs[1] is the first position the engine
    // produced.
    std::vector<double> xs{0};
    for (int i = 0; i < 600 && !S().BeInsFinish(0); ++i) {
        ASSERT_TRUE(h->Step(1));
        xs.push_back(Pos(0));
    }
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(Pos(0), 6.0);
    EXPECT_EQ(Pos(1), 8.0);
    // Constant speed 6 per second over both lines: after the first step (the
    // start point, at clock 0) every period moves 0.012 until the end, the
    // join included.
    int moving = 0;
    EXPECT_EQ(xs[1], 0.0);
    for (size_t i = 2; i < xs.size(); ++i) {
        const double d = xs[i] - xs[i - 1];
        // The last move is left out because it may be cut short at the end point.
        if (xs[i] < 6.0 - 1e-9) {
            EXPECT_NEAR(d, 0.012, 1e-9) << "period " << i;
            ++moving;
        }
    }
    // Two lines of 0.5 s make 500 periods; the slack covers the start step and the shortened end.
    EXPECT_GE(moving, 495);
}

TEST_F(InterpolationLineTest, AStartAwayFromTheAxesIsReportedWithCode19) {
    // The line starts at (1, 0) while the axes stand at (0, 0). The report has to quote both
    // positions, their difference and the user id.
    Append(PlannedLine({0, 1}, {1, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 10));
    const CEngineErrorRecord e = S().GetError();
    EXPECT_EQ(e.nCode, 19);
    EXPECT_NE(ErrorText().find("指定起始位置1.000000 , 0.000000 ,  , 实际位置0.000000 , 0.000000 ,  , 起始点和当前点位置的差为 "
                               "1.000000 , 0.000000 ,  , UserLineID:7"),
              std::string::npos)
        << ErrorText();
    EXPECT_EQ(Pos(0), 0.0);
}

TEST_F(InterpolationLineTest, ALineOfNoDurationCompletesInItsFirstCycle) {
    PlannedLine line({0, 1}, {0, 0}, {0, 0}, 0.5);
    // The outline and the speed plan both have to be without length. A plan of no duration over an
    // outline of length 1 is an error, which another case covers.
    line.out[0] = 0;
    line.main = {0, 0, 0, 0, 0, 0, 0};
    Append(line);
    ASSERT_TRUE(h->Step(1));
    // One step is enough, so a line without motion does not hold up its thread for a period of its
    // own.
    EXPECT_TRUE(S().BeInsFinish(0));
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

// Each case starts from the same good line and spoils one thing, so the expected text can come
// from that check alone. The refusal happens at the append, before any period is stepped.
TEST_F(InterpolationLineTest, ClientLinesThatCannotBeRunAreRefusedAndTakeNoProperty) {
    struct Case {
        const char* name;
        std::function<void(PlannedLine&)> spoil;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The row case cuts the outline to 14 values and declares 14 rows: one whole column, but not
    // of the form 1 + 6 n.
    const std::vector<Case> cases = {
        {"user id -1", [](PlannedLine& l) { l.userId = -1; }, "用户自定义ID不能为-1"},
        {"axis outside", [](PlannedLine& l) { l.axes[1] = 8; }, "第1个轴的轴号为8, 但轴号范围必须 0<=AxisID<8"},
        {"axis negative", [](PlannedLine& l) { l.axes[0] = -1; }, "第0个轴的轴号为-1"},
        {"axis twice", [](PlannedLine& l) { l.axes[1] = 0; }, "第1个插补轴当前指定的轴ID为0, 被重复使用"},
        {"NaN end", [nan](PlannedLine& l) { l.end[1] = nan; }, "NaN 或者无穷大"},
        {"NaN outline", [nan](PlannedLine& l) { l.out[3] = nan; }, "NaN 或者无穷大"},
        {"infinite speed plan", [](PlannedLine& l) { l.main[2] = INFINITY; }, "NaN 或者无穷大"},
        {"decreasing outline", [](PlannedLine& l) {
             // Two columns of 13 rows whose end times are 1 and then 0.5.
             l.out = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
             // Two sections on two axes need four entries per limit array, otherwise the record
             // would read past their ends.
             l.secVel = l.secAcc = l.secJert = {1, 1, 1, 1};
         }, "轮廓参数第 1 段的结束线时间 0.500000 小于前一段的结束线时间 1.000000"},
        {"decreasing speed plan", [](PlannedLine& l) {
             // Two columns of 7 rows that end at 0.5 and then at 0.25.
             l.main = {0.5, 0, 0, 0, 0, 2, 0, 0.25, 0, 0, 0, 0, 0, 1};
         }, "速度规划参数第 1 段的结束时间 0.250000"},
        {"combined jerk", [](PlannedLine& l) { l.combJerk = 0; }, "fMaxCombineJerk 必须 > 0"},
        {"axis acceleration", [](PlannedLine& l) { l.axAcc[1] = 0; }, "fMaxAxisAcc 必须 > 0 , 当前值为 0.000000"},
        {"combined velocity", [](PlannedLine& l) { l.combVel = -2; }, "fMaxCombineVel 必须 > 0 , 当前值为 -2.000000"},
        {"rows", [](PlannedLine& l) { l.rows = 14, l.out.resize(14); }, "nOutLineParRows = 14 非法"},
        {"planning kind", [](PlannedLine& l) { l.planKind = 3; }, "nPlanningKind = 3 非法"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case, because the number of error reports is compared with exactly 1.
        StartMapped();
        PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
        c.spoil(line);
        Append(line);
        EXPECT_EQ(S().GetErrorReports(), 1);
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
        EXPECT_EQ(PoolCount(), 0);
        // Stepping after the refusal shows that the record does not move anything later either.
        ASSERT_TRUE(h->Step(2));
        EXPECT_EQ(Pos(0), 0.0);
    }
}

TEST_F(InterpolationLineTest, ThirtyThreeAxesAreRefusedQuotingTheLimit) {
    // All arrays have 33 entries, so the record can be built completely and the dimension is what
    // gets refused. The ids also pass the eighth axis, but the report has to be about the limit of
    // 32.
    std::vector<int> ids(33);
    std::vector<double> a(33, 0.0), b(33, 1.0);
    for (int k = 0; k < 33; ++k) ids[k] = k;
    Append(PlannedLine(ids, a, b, 0.5));
    EXPECT_NE(ErrorText().find("当前控制器允许最大插补轴数目为 32 ，但指令指定插补轴数目为 33"), std::string::npos)
        << ErrorText();
    EXPECT_EQ(PoolCount(), 0);
}

// A paused line keeps its axes: standing still does not free them for another thread's line.
TEST_F(InterpolationLineTest, AnAxisOfAnotherGroupsPausedLineIsBusyForANewLine) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5), 0);
    ASSERT_TRUE(h->Step(50));
    // Pause axis 0: the group-0 line stops on its path and stays paused.
    S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE");
    // Setting the pause only begins the stop; the wait is for the line to stand.
    ASSERT_TRUE(h->StepUntil([&] { return S().beActualPauseInterpolation(0) != 0; }, 500));
    const double px = Pos(0), py = Pos(1);
    EXPECT_LE(std::fabs(4 * px - 3 * py), 1e-9);
    ASSERT_TRUE(h->Step(20));
    EXPECT_EQ(Pos(0), px);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_FALSE(S().BeInsFinish(0));
    // Thread 1 asks for axis 1 while group 0 holds it paused.
    Append(PlannedLine({1, 2}, {py, 0}, {0, 1}, 0.5), 1);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("指令指定的第 0 个 ID 为 1 的插补轴正在运动"), std::string::npos) << ErrorText();
}

// The pause is set on axis 1 alone, yet the whole line has to stop: braking one axis by itself
// would leave the path.
TEST_F(InterpolationLineTest, APausedLineStopsOnItsPathAndTheResumeFinishesIt) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(100));
    S().SetAxisPause(1, 1, 0, u"AXIS_PAUSE");
    // The request is visible at once; the actual pause follows after the braking periods.
    EXPECT_EQ(S().bePauseInterpolation(0), 1);
    double lastX = Pos(0);
    ASSERT_TRUE(h->StepUntil(
        [&] {
            EXPECT_LE(std::fabs(4 * Pos(0) - 3 * Pos(1)), 1e-9);
            EXPECT_GE(Pos(0), lastX - 1e-12);
            lastX = Pos(0);
            return S().beActualPauseInterpolation(0) != 0;
        },
        500));
    const double px = Pos(0);
    // The pause has to come to rest before the end, otherwise the resume would have nothing left
    // to do.
    EXPECT_LT(px, 3.0);
    ASSERT_TRUE(h->Step(30));
    EXPECT_EQ(Pos(0), px);
    // A paused line is not finished, so its thread keeps waiting for it.
    EXPECT_FALSE(S().BeInsFinish(0));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    S().SetAxisPause(1, 0, 0, u"AXIS_RESUME");
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0; }, 2000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    // A tolerance instead of an exact comparison, because the end is now reached through a
    // re-planned speed.
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
    EXPECT_NEAR(Pos(1), 4.0, 1e-9);
}

// A resume in each of the last periods of the stop, before the line stands:
// the line goes on along its path from where it is, forward only, to its end.
TEST_F(InterpolationLineTest, AResumeInTheLastPeriodsOfAStopGoesOnFromWhereTheLineIs) {
    // The first run measures how many periods this stop takes. The runs after it repeat the same
    // steps and resume one, two and three periods earlier, which works because the engine is
    // stepped period by period.
    int periods = 0;
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(100));
    S().SetAxisPause(1, 1, 0, u"AXIS_PAUSE");
    // The count rises only when the line is not yet standing, as the first condition cuts the
    // expression short. The limit of 500 ends the wait if it never stands.
    ASSERT_TRUE(h->StepUntil([&] { return S().beActualPauseInterpolation(0) != 0 || ++periods > 500; }, 502));
    for (int early = 1; early <= 3; ++early) {
        SCOPED_TRACE(early);
        StartMapped();
        Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
        ASSERT_TRUE(h->Step(100));
        S().SetAxisPause(1, 1, 0, u"AXIS_PAUSE");
        ASSERT_TRUE(h->Step(periods - early));
        // Confirms that the resume really comes before standstill, the case with raised jerk and
        // open combined limits.
        ASSERT_EQ(S().beActualPauseInterpolation(0), 0);
        S().SetAxisPause(1, 0, 0, u"AXIS_RESUME");
        double lastX = Pos(0);
        ASSERT_TRUE(h->StepUntil(
            [&] {
                EXPECT_LE(std::fabs(4 * Pos(0) - 3 * Pos(1)), 1e-9);
                EXPECT_GE(Pos(0), lastX - 1e-12);
                // Catches a jump: this line moves at most about 11.25 * 0.002 = 0.0225 per period
                // on axis 0.
                EXPECT_LE(Pos(0) - lastX, 0.1);
                lastX = Pos(0);
                return S().BeInsFinish(0) != 0 || S().HasError() != 0;
            },
            2000));
        EXPECT_FALSE(S().HasError()) << ErrorText();
        EXPECT_NEAR(Pos(0), 3.0, 1e-9);
        EXPECT_NEAR(Pos(1), 4.0, 1e-9);
    }
}

TEST_F(InterpolationLineTest, APauseWithoutAnAxisAccelerationIsReportedAndTheLineRunsOn) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(20));
    // The acceleration is taken away after the line has started. The pause reads the axis's
    // present value, so the good limits carried by the line do not help.
    S().SetMaxAcc(1, 0, 0);
    S().PauseInterpolation(0, 1, u"AXIS_PAUSE");
    EXPECT_NE(ErrorText().find("当前对应轴ID：1 的加速度的值: 0.000000"), std::string::npos) << ErrorText();
    // The requested state stays set although no stop was planned.
    EXPECT_EQ(S().bePauseInterpolation(0), 1);
}

// A BEGIN_COPY_INS inside a section fails the append-time check, so the
// first END_COPY_INS closes the section: the line behind it belongs to this
// thread, also when the program jumps over the bad section.
TEST_F(InterpolationLineTest, ALineBehindASkippedNestedCopySectionIsTheThreadsOwn) {
    // Counting from 0, instruction 4 is the line itself, so the jump passes both beginnings and
    // the end of the section.
    Add(0, OP_JMP, Ints({4}));
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    Add(0, OP_BEGIN_COPY_INS, Ints({2}));
    Add(0, OP_END_COPY_INS);
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0 || S().HasError(); }, 2000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
    EXPECT_NEAR(Pos(1), 4.0, 1e-9);
    // Nothing may have been copied to thread 2, the target of the inner beginning.
    EXPECT_EQ(S().GetRemainInsCount(2), 0);
}

// A line appended inside a copy section is built for the target thread
// only. A jump past the section's beginning onto it is refused with a
// controller error; it stopped the server on an assertion.
TEST_F(InterpolationLineTest, AJumpIntoACopySectionOntoALineIsRefused) {
    // Instruction 2 is the line inside the section; the jump passes the beginning at 1 that would
    // have copied it.
    Add(0, OP_JMP, Ints({2}));
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    Add(0, OP_END_COPY_INS);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_EQ(ErrorText(), "线程 0 执行 TILL_INTERPOLATION_S_AFTER_END 指令错误, 此指令在 BEGIN_COPY_INS 的复制段中加入, "
                           "只能复制到目标线程执行, 不能跳转到复制段中执行");
    EXPECT_EQ(Pos(0), 0.0);
    // No property is taken for the thread that appended the section.
    EXPECT_EQ(PoolCount(), 0);
}

TEST_F(InterpolationLineTest, APauseWithoutAnAxisJerkIsReportedAndTheLineRunsOn) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(20));
    // The acceleration stays positive, so its check passes and the jerk check is the one that
    // reports.
    S().SetMaxAAcc(1, 0);
    S().PauseInterpolation(0, 1, u"AXIS_PAUSE");
    EXPECT_NE(ErrorText().find("当前对应轴ID：1 的加加速度的值: 0.000000"), std::string::npos) << ErrorText();
}

// Three engines: without parameters the jerk of 0 is reported first, a negative velocity is
// reported when jerk and acceleration are good, and good values run the line to its end.
TEST_F(InterpolationLineTest, SGoPlannedLinesNeedSpeedParametersAndRunToTheirEnd) {
    PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
    line.planKind = 2;
    Append(line);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("设置正的加加速度（fMaxJerk>0 ），当前的PlanningOutLineWithSGOLine 规划指定的最大加加速度为 "
                               "0.000000"),
              std::string::npos)
        << ErrorText();

    StartMapped();
    // Only the velocity is bad here. Zero would be accepted and ends the line where it stands, so
    // a negative value is needed.
    S().SetSGoLineSpeedParameter(0, 200, 20, -0.5);
    Append(line);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("设置正的速度（fMaxVel>0 ），当前的PlanningOutLineWithSGOLine 规划指定的最大速度为 -0.500000"),
              std::string::npos)
        << ErrorText();

    StartMapped();
    S().SetSGoLineSpeedParameter(0, 200, 20, 2);
    Append(line);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0; }, 2000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
    EXPECT_NEAR(Pos(1), 4.0, 1e-9);
    // The plan ends at rest, and the reported line velocity has to show it.
    EXPECT_EQ(S().GetSGoInterpolationCurLineVel(0), 0.0);
}

// ---- the axis instructions that meet a line ----

TEST_F(InterpolationLineTest, AxisEndPositionOfARunningLineIsTheLineEnd) {
    Add(1, OP_USE_LOCAL_REG);
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(30));
    // Asks for axis 1 and register 4 while the line is 0.06 s into its 0.5 s. The answer has to be
    // the end of the line, 4, and not the present position.
    Add(1, OP_GET_AXIS_END_POS, Ints({1, 4}));
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(1) != 0; }, 5));
    EXPECT_EQ(T(1)->ReadLocalRegVal(4), 4.0);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(InterpolationLineTest, ZerosOnAnAxisOfASeamlessLastLineAreRefused) {
    PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.1);
    // No line follows, so the join that the flag announces is still open when the zero instruction
    // arrives.
    line.seamless = 1;
    Append(line);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0; }, 200));
    Add(0, OP_SET_AXIS_ZEROS, IntPadDouble(1, 0));
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("采用无缝连接模式（bSeamlessConnectNextInterpolationIns=1）， 插补轴ID为：1"),
              std::string::npos)
        << ErrorText();
    // The seamless line's end went to the join, not to the axis: it stands
    // where its last regular step left it, within one period of the end.
    EXPECT_NEAR(Pos(1), 4.0, 1e-3);
    // The refusal has to come before any change to the axis's zero offset.
    EXPECT_EQ(S().CMotionAxisRunThread::GetZeroOffset(1), 0.0);
}

TEST_F(InterpolationLineTest, APauseWhosePlanOverflowsIsReportedAndTheLineKeepsItsPlan) {
    // Axis limits that are finite but far beyond any machine's: the stop's
    // times overflow to NaN inside the planner. Stepped, such a plan ended
    // the server on an assertion in the axis generator.
    for (double limit : {1e200, 1e300}) {
        SCOPED_TRACE(limit);
        StartMapped();
        PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
        // The pause takes the larger of the axis's and the line's jerk, so the huge value in the
        // line reaches the planner whatever the axis itself allows.
        line.axJerk = {limit, limit};
        Append(line);
        ASSERT_TRUE(h->Step(60));
        const double before = Pos(0);
        S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE");
        ASSERT_TRUE(h->Step(50));
        EXPECT_EQ(ErrorText(), "执行 AXIS_PAUSE 的时候发生错误, 插补线段 ( nUserDefineLineID 为 7 ) 的速度规划失败, "
                               "请检查插补轴的最大速度, 加速度和加加速度参数");
        EXPECT_EQ(S().GetErrorReports(), 1);
        EXPECT_TRUE(std::isfinite(Pos(0)));
        // The line keeps its plan, but the error is set, and a controller in error moves nothing:
        // the axis stands where it was at the pause.
        EXPECT_EQ(Pos(0), before);
    }
}

// ---- lines whose speed comes from the SGO parameters ----

TEST_F(InterpolationLineTest, SGoVelocityZeroStopsTheLineOnItsPathAndEndsIt) {
    // Setting the velocity to 0 directly is not a pause: the line brakes on its path and then
    // counts as finished.
    AppendSGoLine();
    ASSERT_TRUE(h->Step(200));
    ASSERT_GT(Pos(0), 0.0);
    // After 0.4 s the line is at about 0.6 of its length at 2 units per second. With jerk 200 and
    // acceleration 20 the stop takes 0.2 s and another 0.2 units, so axis 0 rests near 2.4, short
    // of 3.
    S().SetSGoLineSpeedParameter(0, 200, 20, 0);
    ASSERT_TRUE(h->StepUntil(
        [&] {
            EXPECT_LE(std::fabs(4 * Pos(0) - 3 * Pos(1)), 1e-9);
            return S().BeInsFinish(0) != 0;
        },
        2000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_LT(Pos(0), 3.0);
    // The axes of the stopped line are marked and an axis outside it is not.
    const unsigned char* marked = S().GetSGOPlanPause_AxisID2BeUse(0);
    EXPECT_EQ(marked[0], 1);
    EXPECT_EQ(marked[1], 1);
    EXPECT_EQ(marked[2], 0);
}

TEST_F(InterpolationLineTest, SGoLimitsLoweredTooLateToComeToRestStopTheLineOnItsEnd) {
    // At 2 line units/s, 0.8 before the end, an acceleration of 1 cannot bring
    // the line to rest on its end: it is stopped there, never driven past it.
    for (double J : {1.0, 50.0, 1e20}) {
        SCOPED_TRACE(J);
        StartMapped();
        AppendSGoLine();
        ASSERT_TRUE(h->Step(100));
        // At 0.2 s the line has covered about 0.2 units, which is 0.6 on axis 0. The check makes
        // sure the new limits arrive with about 0.8 units left.
        ASSERT_LT(Pos(0), 0.7);
        // Braking from 2 units per second with acceleration 1 needs 2 * 2 / 2 = 2 line units even
        // without a jerk limit. The jerks from 1 to 1e20 try the slow ramp as well as an almost
        // immediate one.
        S().SetSGoLineSpeedParameter(0, J, 1, 1);
        ASSERT_TRUE(h->StepUntil(
            [&] {
                EXPECT_LE(Pos(0), 3.0 + 1e-9);
                EXPECT_LE(Pos(1), 4.0 + 1e-9);
                return S().BeInsFinish(0) != 0 || S().HasError() != 0;
            },
            2000));
        EXPECT_FALSE(S().HasError()) << ErrorText();
        // The tolerance is wider than for a planned rest, since the line is stopped at its end
        // while still moving.
        EXPECT_NEAR(Pos(0), 3.0, 1e-4);
        EXPECT_NEAR(Pos(1), 4.0, 1e-4);
    }
}

TEST_F(InterpolationLineTest, SGoParametersWhosePlanOverflowsEndTheLineWithAReport) {
    // Finite positive speed parameters far beyond any machine's: the stop's
    // times overflow to NaN, and the runner's first step of that plan ended
    // the server on an assertion.
    struct Case {
        // Handed to SetSGoLineSpeedParameter in this order: jerk, acceleration, velocity.
        double J, A, V;
    } cases[] = {{1e200, 1e-300, 0}, {1.7e308, 1e-300, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.J);
        StartMapped();
        AppendSGoLine();
        ASSERT_TRUE(h->Step(100));
        // Velocity 0 asks for a stop, and with an acceleration of 1e-300 the braking time exceeds
        // what a double can carry through the calculation.
        S().SetSGoLineSpeedParameter(0, c.J, c.A, c.V);
        ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
        EXPECT_EQ(ErrorText(), "执行 TILL_INTERPOLATION_S_AFTER_END 的时候发生错误, 插补线段 ( nUserDefineLineID 为 7 ) 的速度规划失败, "
                               "请检查插补轴的最大速度, 加速度和加加速度参数");
        // Read after the report, so the comparison shows that the axes stay put once the error is
        // set.
        const double stood = Pos(0);
        ASSERT_TRUE(h->Step(5));
        EXPECT_TRUE(std::isfinite(stood));
        EXPECT_EQ(Pos(0), stood);
    }
}

// A pause a few periods before the end of a seamless SGO line cannot stop
// it within the line: its plan runs out moving, which is no reached pause,
// and the line ends (into the join) instead of standing paused at speed.
TEST_F(InterpolationLineTest, APauseTooLateForASeamlessSGoLineLetsItEndMoving) {
    PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
    line.planKind = 2;
    line.seamless = 1;
    S().SetSGoLineSpeedParameter(0, 200, 20, 2);
    Append(line);
    // As with the resume near standstill, an undisturbed run first counts the periods up to the
    // end. The repeated runs then pause 3 and 8 periods before it.
    int periods = 0;
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0 || ++periods > 3000; }, 3002));
    for (int before : {3, 8}) {
        SCOPED_TRACE(before);
        StartMapped();
        S().SetSGoLineSpeedParameter(0, 200, 20, 2);
        Append(line);
        ASSERT_TRUE(h->Step(periods + 1 - before));
        S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE");
        ASSERT_TRUE(h->Step(40));
        EXPECT_FALSE(S().HasError()) << ErrorText();
        // The flag for a reached pause must stay 0 even though the speed plan has run out, because
        // the line was still moving then.
        EXPECT_EQ(S().beActualPauseInterpolation(0), 0);
        EXPECT_EQ(S().BeInsFinish(0), 1);
        // The line has gone through to its end instead of stopping along the way.
        EXPECT_GT(Pos(0), 2.999);
    }
}

// The pause works by setting the velocity to 0, so a program that reads the parameters meanwhile
// sees 0. The resume has to bring back the 2 given at the start.
TEST_F(InterpolationLineTest, AnSGoLinePausedKeepsItsVelocityForTheResume) {
    AppendSGoLine();
    ASSERT_TRUE(h->Step(100));
    S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE");
    double jerk = 0, acc = 0, vel = 0;
    S().GetSGoLineSpeedParameter(0, jerk, acc, vel);
    EXPECT_EQ(vel, 0.0);
    ASSERT_TRUE(h->StepUntil([&] { return S().beActualPauseInterpolation(0) != 0; }, 2000));
    ASSERT_TRUE(h->Step(20));
    // The pause of an SGO line holds the line, whereas a velocity of 0 set directly would have
    // finished it.
    EXPECT_FALSE(S().BeInsFinish(0));
    S().SetAxisPause(0, 0, 0, u"AXIS_RESUME");
    S().GetSGoLineSpeedParameter(0, jerk, acc, vel);
    EXPECT_EQ(vel, 2.0);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0; }, 4000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
}

// ---- the argument checks of a point-list line ----

TEST(InterpolationChecks, TheFirstFailingCheckNamesItsArgumentAndValue) {
    // Builds a block that passes every check, so each case needs to spoil just the field it is
    // about.
    auto base = [](int dim) {
        auto p = std::make_unique<CInterpolationProperty>();
        p->nPointDem = dim;
        // The arrays have 32 entries, so the loop stops there even for the case with dimension 33.
        for (int k = 0; k < dim && k < 32; ++k) {
            p->pInterAxisIDs[k] = k;
            p->fMaxAxisVel[k] = p->fMaxAxisAcc[k] = p->fMaxAxisJert[k] = 1;
        }
        p->fMaxCombineVel = p->fMaxCombineAcc = p->fMaxCombineJert = 1;
        p->bSeamlessConnectNextInterpolationIns = 0;
        p->m_nPlanningKind = CInterpolationProperty::kPlanWithLine;
        return p;
    };
    struct Case {
        const char* name;
        int dim;
        std::function<void(CInterpolationProperty&)> spoil;
        const char16_t* text;  // empty: passes
    };
    // The case with two bad limits shows that the lower dimension is reported first, and the last
    // one that a bad id wins over a repeated one behind it.
    const std::vector<Case> cases = {
        {"dimension 1", 1, [](CInterpolationProperty&) {}, u""},
        {"dimension 32", 32, [](CInterpolationProperty&) {}, u""},
        {"dimension 0", 0, [](CInterpolationProperty&) {}, u"不应该小于1 , 发现当前的维度为 0"},
        {"dimension 33", 33, [](CInterpolationProperty&) {}, u"插补的维度不能超过允许的最大维度32 , 当前的维度为33"},
        {"acceleration", 4, [](CInterpolationProperty& p) { p.fMaxAxisAcc[2] = 0; },
         u"发现第 2 个维度指定的最大速度非法,最大速度必须 > 0 , 当前值为 0.000000 , 检查 fMaxAxisAcc 的值"},
        {"dimension order", 4, [](CInterpolationProperty& p) { p.fMaxAxisVel[3] = 0; p.fMaxAxisAcc[2] = 0; },
         u"发现第 2 个维度指定的最大速度非法,最大速度必须 > 0 , 当前值为 0.000000 , 检查 fMaxAxisAcc 的值"},
        {"NaN jerk", 2, [](CInterpolationProperty& p) { p.fMaxAxisJert[1] = NAN; }, u"检查 fMaxAxisJert 的值"},
        {"combined velocity", 2, [](CInterpolationProperty& p) { p.fMaxCombineVel = -1; },
         u"合成最大速度必须 > 0 , 当前值为 -1.000000 , 检查 fMaxCombineVel 的值"},
        {"repeated id", 3, [](CInterpolationProperty& p) { p.pInterAxisIDs[0] = 3; p.pInterAxisIDs[1] = 5; p.pInterAxisIDs[2] = 3; },
         u"第2个插补轴当前指定的轴ID为3, 被重复使用"},
        {"range before repeat", 3, [](CInterpolationProperty& p) { p.pInterAxisIDs[1] = -1; p.pInterAxisIDs[2] = 0; },
         u"第1个轴的轴号为-1, 但轴号范围必须 0<=AxisID<40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = base(c.dim);
        c.spoil(*p);
        // The preset text shows that a pass leaves the caller's message alone.
        std::u16string message = u"old";
        // 40 is the number of axes and appears as the upper bound in the text for an id out of
        // range.
        const int ok = p->CheckBeAllInterpolationParmeterValidate_S(&message, 40);
        if (std::u16string(c.text).empty()) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(message, u"old");
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_NE(message.find(c.text), std::u16string::npos) << EngineTest::Utf8(message);
        }
    }
    auto unset = base(2);
    // A flag still at -1 means the block was not filled in completely. That throws instead of
    // returning 0, and the null message pointer plays no part in it.
    unset->bSeamlessConnectNextInterpolationIns = -1;
    EXPECT_THROW(unset->CheckBeAllInterpolationParmeterValidate_S(nullptr, 40), CMy_Assert_Exception);
}

TEST_F(InterpolationLineTest, ClientPlansTheRunnerCannotFollowEndWithAnErrorNotACrash) {
    // No duration but an outline of length 1.
    PlannedLine still({0, 1}, {0, 0}, {3, 4}, 0.5);
    // The outline still has length 1, so no time is available for a real distance. With no length
    // either, the line would complete at once.
    still.main = {0, 0, 0, 0, 0, 0, 0};
    Append(still);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("速度规划的运行时间为 0 , 但轮廓的线长为 1.000000"), std::string::npos) << ErrorText();

    // A speed plan that runs the line time backwards.
    StartMapped();
    PlannedLine back({0, 1}, {0, 0}, {3, 4}, 0.5);
    // The line time rises to 0.25 and returns to 0 at t = 0.5. The report comes when the runner
    // meets the falling values, and the axes are then still on the path.
    back.main = {0.5, 0, 0, 0, -4, 2, 0};  // s(t) = 2t - 4t^2 turns back at t = 0.25
    Append(back);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 300));
    EXPECT_NE(ErrorText().find("给出非法的线时间"), std::string::npos) << ErrorText();
    EXPECT_LE(std::fabs(4 * Pos(0) - 3 * Pos(1)), 1e-9);

    // A speed plan that starts before the line: s(t) = t - 0.5, rising.
    StartMapped();
    PlannedLine early({0, 1}, {0, 0}, {3, 4}, 0.5);
    // The very first line time would be -0.5, outside the outline, so the report comes before any
    // axis moves.
    early.main = {0.5, 0, 0, 0, 0, 1, -0.5};
    Append(early);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("给出非法的线时间 -0.500000"), std::string::npos) << ErrorText();
    EXPECT_EQ(Pos(0), 0.0);

    // A pause of a line whose plan ends moving (a seamless plan).
    StartMapped();
    PlannedLine moving({0, 1}, {0, 0}, {3, 4}, 0.5);
    // The plan ends at a line velocity of 2, so there is no rest for the stop to join. The
    // seamless flag is not set here: the pause looks at the plan itself.
    moving.main = {0.5, 0, 0, 0, 0, 2, 0};
    Append(moving);
    ASSERT_TRUE(h->Step(20));
    S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE");
    EXPECT_NE(ErrorText().find("的速度规划在末端没有停止"), std::string::npos) << ErrorText();
}

// Velocity 0 is a permitted value, unlike a negative one: the line finishes at its start without
// an error and its thread goes on.
TEST_F(InterpolationLineTest, AnSGoLineWithVelocityZeroIsAcceptedAndEndsWhereItStands) {
    PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
    line.planKind = 2;
    S().SetSGoLineSpeedParameter(0, 200, 20, 0);
    Append(line);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0; }, 100));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(Pos(0), 0.0);
}

TEST_F(InterpolationLineTest, ANewSGoVelocityMidLineReplansFromTheCurrentState) {
    PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
    line.planKind = 2;
    S().SetSGoLineSpeedParameter(0, 200, 20, 1);
    Append(line);
    // 0.6 s is enough to reach velocity 1 and too short to begin braking for the end, so the line
    // is at constant speed.
    ASSERT_TRUE(h->Step(300));
    const double slow = S().GetSGoInterpolationCurLineVel(0);
    EXPECT_NEAR(slow, 1.0, 1e-9);
    Add(1, OP_USE_LOCAL_REG);
    // Group 0 is read into register 3 of thread 1, while thread 0 is still busy with its line.
    Add(1, OP_GET_INTERPOLATION_SGO_LINE_SPEED, Ints({0, 3}));
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(1) != 0; }, 5));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(T(1)->ReadLocalRegVal(3), 1.0, 1e-9);  // the instruction reads the runner's line velocity
    // The new velocity takes effect in the running line, and the motion has to stay continuous
    // across the change.
    S().SetSGoLineSpeedParameter(0, 200, 20, 4);
    double last = Pos(0), fastest = 0;
    ASSERT_TRUE(h->StepUntil(
        [&] {
            EXPECT_GE(Pos(0), last - 1e-12);  // continuous, forward
            EXPECT_LE(Pos(0) - last, 0.002 * 3 * 4 + 1e-9);  // x = 3 x line time
            last = Pos(0);
            fastest = std::max(fastest, S().GetSGoInterpolationCurLineVel(0));
            return S().BeInsFinish(0) != 0;
        },
        2000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    // 4 cannot be reached: braking from it takes 0.3 s and 0.6 units with these limits, while only
    // about 0.47 units remain. More than 1.5 is enough to show that the new velocity was used.
    EXPECT_GT(fastest, 1.5);
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
}

TEST_F(InterpolationLineTest, ASecondPauseOrAResumeOfARunningLineChangesNothing) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(60));
    CInterpolationStepRuner& r = S().GetInterpolationRunner(0);
    const double clock = r.m_fClock;
    // A resume without a pause would otherwise plan onto a main line that was never saved.
    S().PauseInterpolation(0, 0, u"AXIS_RESUME");  // not paused: nothing
    EXPECT_EQ(r.m_fClock, clock);
    S().PauseInterpolation(0, 1, u"AXIS_PAUSE");
    const double stopEnd = r.m_fAllRunTime;
    // Size and first end time stand for the saved plan and the stop plan. If the second pause
    // planned again, it would save the stop plan and replace it by another.
    const int saved = r.m_pProperty->m_cSavedMainLine.GetSize();
    const MainLineParDataStruct first = r.m_pProperty->MainLinePar[0];
    S().PauseInterpolation(0, 1, u"AXIS_PAUSE");
    EXPECT_EQ(r.m_fAllRunTime, stopEnd);
    EXPECT_EQ(r.m_pProperty->m_cSavedMainLine.GetSize(), saved);
    EXPECT_EQ(r.m_pProperty->MainLinePar[0].fEndTime, first.fEndTime);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(InterpolationLineTest, ASeamlessFollowerThatStartsElsewhereIsReportedWithCode19) {
    // The first line ends at (3, 4) and the second starts at (3, 5), so they differ on axis 1
    // alone.
    PlannedLine a({0, 1}, {0, 0}, {3, 4}, 0.5), b({0, 1}, {3, 5}, {6, 8}, 0.5);
    a.main = {0.5, 0, 0, 0, 0, 2, 0};
    a.seamless = 1;
    Append(a);
    Append(b);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 400));
    EXPECT_EQ(S().GetError().nCode, 19);
    // For a seamless follower the report compares with the end of the line before it, not with the
    // actual axis positions.
    EXPECT_NE(ErrorText().find("指定起始位置3.000000 , 5.000000 ,  , 上一段TILL_INTERPOLATION_S_AFTER_END函数执行的末尾位置为 "
                               "3.000000 , 4.000000 ,  , UserLineID:7 , 由于上一段"),
              std::string::npos)
        << ErrorText();
}

TEST_F(InterpolationLineTest, ALineHandedToPausedAxesWaitsAtItsStartUntilTheResume) {
    // The pause is set while the axis stands and no line exists, and it concerns just one of the
    // two axes the line will use.
    S().SetAxisPause(1, 1, 0, u"AXIS_PAUSE");
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(30));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(Pos(0), 0.0);
    // The line has been taken up and waits: no error, no motion and not finished.
    EXPECT_FALSE(S().BeInsFinish(0));
    S().SetAxisPause(1, 0, 0, u"AXIS_RESUME");
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(0) != 0 || S().HasError() != 0; }, 2000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
}

// Calls the writer directly, since a real planner failure is hard to bring about on purpose.
TEST_F(StepRunnerTest, AFailedPausePlanLeavesItsInputsInTheDebugFolder) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/runner_debug_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    CInterpolationStepRuner::SetDebugBaseFolder(folder.c_str());
    CInterpolationStepRuner r;
    Init(r);
    CInterpolationProperty p;
    Fill(p, 0.5, 1);
    // The writer saves n x S values from each of these arrays, here 2 x 1, and Fill does not size
    // them.
    p.secLineMaxVel.SetArraySize(2);
    p.secLineMaxAcc.SetArraySize(2);
    p.secLineMaxJert.SetArraySize(2);
    for (int i = 0; i < 2; ++i) p.secLineMaxVel[i] = p.secLineMaxAcc[i] = p.secLineMaxJert[i] = 1;
    for (int i = 0; i < 8; ++i) ref[i] = 0;
    ASSERT_EQ(r.SetInterpolationLineParameter(&p, ref, start, actual, 1, 0, 0, 0), 1);
    const double mainLine[7] = {0.5, 0, 0, 0, 0, 2, 0}, jerk[2] = {1, 2}, acc[2] = {3, 4};
    std::vector<double> out(p.m_cOutLineCoefs.m_pArrayData, p.m_cOutLineCoefs.m_pArrayData + 12);
    // Puts the end time in front of the 12 coefficients, which gives the 13-row column the writer
    // expects.
    out.insert(out.begin(), 1.0);
    r.WritePauseDebugFiles(mainLine, 1, out.data(), 13, 1, jerk, acc, 2);
    // The folder is shared by all runners, so it has to be cleared or later tests would write into
    // a deleted directory.
    CInterpolationStepRuner::SetDebugBaseFolder(nullptr);
    for (const char* name : {"MainLinePar", "OutLinePar", "m_fCurSecOutLineRunedTime", "fMaxJert", "fMaxAcc",
                             "secLineMaxJert", "secLineMaxAcc", "secLineMaxVel"}) {
        const std::string path = folder + "/DebugInformation/" + name;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
    // One file is read back to show that the shape and the column order survive the writing, not
    // just that a file exists.
    CMatLab_Matrix_Data back;
    const std::string path = folder + "/DebugInformation/OutLinePar";
    ASSERT_EQ(back.ReadDoubleFromFile(std::u16string(path.begin(), path.end()).c_str()), 1);
    EXPECT_EQ(back.GetMatrixDem(0), 13);
    EXPECT_EQ(back.GetMatrixData()[12], 0.0);  // dimension 1's constant: the start
    std::filesystem::remove_all(folder);
}

// A re-plan would show in the clock. The same values let it go on by one period; 1.5 instead of 1
// restarts it at 0.002, and the step that follows brings it to 0.004.
TEST_F(InterpolationLineTest, TheSameSGoParametersAgainCauseNoReplan) {
    PlannedLine line({0, 1}, {0, 0}, {3, 4}, 0.5);
    line.planKind = 2;
    S().SetSGoLineSpeedParameter(0, 200, 20, 1);
    Append(line);
    ASSERT_TRUE(h->Step(100));
    CInterpolationStepRuner& r = S().GetInterpolationRunner(0);
    const double clock = r.m_fClock;
    S().SetSGoLineSpeedParameter(0, 200, 20, 1);
    ASSERT_TRUE(h->Step(1));
    EXPECT_NEAR(r.m_fClock, clock + 0.002, 1e-12);  // a re-plan restarts the clock at one period
    S().SetSGoLineSpeedParameter(0, 200, 20, 1.5);
    ASSERT_TRUE(h->Step(1));
    EXPECT_NEAR(r.m_fClock, 0.004, 1e-12);
}

TEST_F(InterpolationLineTest, AfterAClearTheNextLineChecksItsAxesAgain) {
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.5));
    ASSERT_TRUE(h->Step(60));
    S().SetAxisPause(0, 1, 0, u"AXIS_PAUSE");
    // The line has to stand before the clear: a clear while it moves is refused.
    ASSERT_TRUE(h->StepUntil([&] { return S().beActualPauseInterpolation(0) != 0; }, 500));
    S().ClearInsBuffer(0, u"ClearInsBuffer");
    EXPECT_FALSE(S().HasError()) << ErrorText();
    // Lifts the pause from the axis, so that the later refusal comes from its motion alone.
    S().SetAxisPause(0, 0, 0, u"AXIS_RESUME");
    const double x = Pos(0), y = Pos(1);
    // Sets axis 1 moving on its own, outside any line, towards y + 10.
    S().CMotionAxisRunThread::CalAndSetTLineMovementParameter(1, y, 0, y + 10, 0, 0);
    ASSERT_TRUE(h->Step(2));
    // Starts at the present position, so the start check finds nothing at that moment. The refusal
    // has to come from the moving axis, which the thread must look at again even though its last
    // line used the same one.
    Append(PlannedLine({0, 1}, {x, Pos(1)}, {0, 0}, 0.5));
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_NE(ErrorText().find("指令指定的第 1 个 ID 为 1 的插补轴正在运动"), std::string::npos) << ErrorText();
}

// A thread that has run the int range of lines numbers the next one 0, never
// a negative serial (-1 stands for "no line" to the runner and the point-list
// planner): the lines across the wrap each run to their end.
TEST_F(InterpolationLineTest, LineSerialsWrapFromTheLargestIntToZero) {
    // The first line gets the largest int and the second has to get 0.
    T(0)->SetNextLineSerialForTest(INT_MAX);
    Append(PlannedLine({0, 1}, {0, 0}, {3, 4}, 0.1));
    Append(PlannedLine({0, 1}, {3, 4}, {0, 0}, 0.1));
    // Collects each serial seen from period to period, so both lines have to show up under their
    // own number.
    std::set<int> serials;
    for (int i = 0; i < 400 && !S().BeInsFinish(0); ++i) {
        ASSERT_TRUE(h->Step(1));
        serials.insert(S().GetRunCurLineID(0));
    }
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_TRUE(S().BeInsFinish(0));
    // The second line leads back to the start, so 0 on both axes means both lines ran, given the
    // two serials found below.
    EXPECT_EQ(Pos(0), 0.0);
    EXPECT_EQ(Pos(1), 0.0);
    EXPECT_TRUE(serials.count(INT_MAX));
    EXPECT_TRUE(serials.count(0));
    EXPECT_GE(*serials.begin(), -1);  // -1 between lines; no line of its own below 0
}
