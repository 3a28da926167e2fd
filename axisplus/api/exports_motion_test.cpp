// The single-axis motion exports on the in-process machine: where the
// simulated drives end after the programs ran, the registers they leave,
// and the instructions that reach the thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "standins/card/simcard.h"

namespace zrplus {
namespace {

using namespace ZR_Controler_Extend;

class MotionExports : public ProgramExportsOnMachine {
protected:
    static constexpr int kT = 3;           // the thread the exports append to
    static constexpr int kProbe = 4;       // reads the controller's state
    static constexpr double kScale = 1e7;  // counts per unit: the drives resolve 1e-7
    static constexpr int kDriveLag = 3;    // cycles until a drive holds a set-point

    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        // Fast axes: every move of the tests ends within a few dozen cycles.
        for (int a = 0; a < 3; ++a) MapAxis(a, kScale, 2000, 1e5, 1e7);
        for (int t : {kT, kProbe}) object->USE_LOCAL_REG(t);
        ASSERT_TRUE(WaitIdle(kT));
        ASSERT_TRUE(WaitIdle(kProbe));
    }
    // The axis moved to p on the thread and resting there.
    void Place(int axis, double p) {
        object->SGO(kT, axis, p);
        object->TILLSTOP(kT, axis);
        ASSERT_TRUE(WaitIdle(kT));
        ASSERT_TRUE(Step(kDriveLag));
        ASSERT_NEAR(Drive(axis), p, 1e-6);
    }
    double Drive(int axis) { return static_cast<double>(DrivePos(axis)) / kScale; }
    // Runs what the export appended until the thread and the axis stand.
    double Settle(int axis) {
        object->TILLSTOP(kT, axis);
        EXPECT_TRUE(WaitIdle(kT));
        EXPECT_TRUE(Step(kDriveLag));
        return Drive(axis);
    }
    // The target of the axis's current motion, read on the probe thread.
    double EndPos(int axis) {
        object->GET_AXIS_END_POS(kProbe, axis, 50);
        EXPECT_TRUE(WaitIdle(kProbe));
        return Reg(kProbe, 50);
    }
    std::vector<std::string> Since(long long mark) { return ThreadTextsSince(kT, mark); }
    static bool Starts(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }
};

TEST_F(MotionExports, JogGoClampsItsStepAtTheLimitWaitsAndRunsOnToTheLimit) {
    Place(0, 1);
    const long long mark = ThreadMark(kT);
    RunPc([&] { JOG_GO(kT, 0, 5, 3); });
    const std::vector<std::string> texts = Since(mark);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(Starts(texts.back(), "SGO(nAxisID:0,fTargetPos:3.0")) << texts.back();
    // The clamped step ends at the limit, then the pause holds the thread.
    EXPECT_TRUE(StepUntil([&] { return std::fabs(Drive(0) - 3) < 1e-6; }, 100));
    EXPECT_FALSE(Idle(kT));
    EXPECT_NEAR(Settle(0), 3, 1e-6);
}

TEST_F(MotionExports, JogGoFromBeyondTheLimitMakesNoStepBeforeItsPauseAndRunsBackToTheLimit) {
    Place(0, 10);
    RunPc([&] { JOG_GO(kT, 0, 5, 3); });
    ASSERT_TRUE(Step(60));  // inside the 200-tick pause
    EXPECT_NEAR(Drive(0), 10, 1e-6);
    EXPECT_NEAR(Settle(0), 3, 1e-6);
}

TEST_F(MotionExports, JogStepCountsFromTheEndOfTheMotionInProgressAndStepZeroEmitsNothing) {
    Place(0, 0);
    object->SGO(kT, 0, 20);
    RunPc([&] { JOG_STEP(kT, 0, 5, 100); });
    EXPECT_NEAR(Settle(0), 25, 1e-6);
    const long long mark = ThreadMark(kT);
    RunPc([&] { JOG_STEP(kT, 0, 0, 100); });
    EXPECT_TRUE(Since(mark).empty());
}

TEST_F(MotionExports, JogStopEndsTheRunAndClearsTheThread) {
    // No looping program serves the controller lock here: the stop runs as
    // before buffer sync.
    engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    Place(0, 0);
    object->SET_MAX_VEL(kT, 0, 50);  // 0.1 per cycle
    ASSERT_TRUE(WaitIdle(kT));
    RunPc([&] { JOG_GO(kT, 0, 0, 1000); });
    object->TILLSTOP(kT, 0);
    object->SET_REG_VAL(kT, 60, 7);  // queued behind the run
    ASSERT_TRUE(Step(20));
    RunPc([&] { JOG_STOP(kT, 0); });
    ASSERT_TRUE(StepUntil([&] { return Idle(kT); }, 2000));
    ASSERT_TRUE(Step(200));
    const double stood = Drive(0);
    EXPECT_GT(stood, 0);
    EXPECT_LT(stood, 100);
    ASSERT_TRUE(Step(50));
    EXPECT_EQ(Drive(0), stood);
    EXPECT_NE(Reg(kT, 60), 7);
}

struct LimitCase {
    double p, d, limit, expected;
};
// Both signs, a limit beyond the step, an axis already beyond the limit.
const LimitCase kLimitCases[] = {
    {50, 10, 55, 55}, {60, 10, 55, 60}, {50, 10, 100, 60}, {50, -10, 45, 45},
    {50, -10, 20, 40}, {40, -10, 45, 40}, {-5, -3, -100, -8},
};

TEST_F(MotionExports, IncreaseLimitStopsAtTheLimitAndNeverMovesAnAxisBeyondIt) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(::testing::Message() << c.p << " + " << c.d << " limit " << c.limit);
        Place(1, c.p);
        RunPc([&] { SGO_INCREASE_LIMIT(kT, 1, c.d, c.limit); });
        EXPECT_NEAR(Settle(1), c.expected, 1e-6);
    }
    const long long mark = ThreadMark(kT);
    RunPc([&] { SGO_INCREASE_LIMIT(kT, 1, 0, 55); });
    EXPECT_TRUE(Since(mark).empty());
}

TEST_F(MotionExports, IncreaseLimitRegisterFormTakesTheSameValuesFromRegisters) {
    constexpr int kInc = 100, kLimit = 101;
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(::testing::Message() << c.p << " + " << c.d << " limit " << c.limit);
        Place(1, c.p);
        SetReg(kT, kInc, c.d);
        SetReg(kT, kLimit, c.limit);
        RunPc([&] { SGO_INCREASE_LIMIT_R(kT, 1, kInc, kLimit); });
        EXPECT_NEAR(Settle(1), c.expected, 1e-6);
    }
    // Limit register 0 means no limit, whatever register 0 holds.
    Place(1, 50);
    SetReg(kT, 0, 55);
    SetReg(kT, kInc, 10);
    RunPc([&] { SGO_INCREASE_LIMIT_R(kT, 1, kInc, 0); });
    EXPECT_NEAR(Settle(1), 60, 1e-6);
    // An increment register holding 0 keeps the axis where it is.
    SetReg(kT, kInc, 0);
    SetReg(kT, kLimit, 100);
    RunPc([&] { SGO_INCREASE_LIMIT_R(kT, 1, kInc, kLimit); });
    EXPECT_NEAR(Settle(1), 60, 1e-6);
}

TEST_F(MotionExports, IncreaseAndRegisterIncreaseMoveByTheDistanceWithoutALimit) {
    Place(1, 5);
    RunPc([&] { SGO_INCREASE(kT, 1, -7.5); });
    EXPECT_NEAR(Settle(1), -2.5, 1e-6);
    SetReg(kT, 100, 4);
    RunPc([&] { SGO_INCREASE_R(kT, 1, 100); });
    EXPECT_NEAR(Settle(1), 1.5, 1e-6);
    const long long mark = ThreadMark(kT);
    RunPc([&] { SGO_INCREASE(kT, 1, 0); });
    EXPECT_TRUE(Since(mark).empty());
}

TEST_F(MotionExports, InfiniteMoveTargetsTheClampedEndAndABadDirectionRaisesTheReport) {
    for (int dir : {1, -1}) {
        Place(2, 0);
        RunPc([&] { SGO_INFINITE(kT, 2, dir); });
        ASSERT_TRUE(Step(3));
        EXPECT_EQ(EndPos(2), dir * 1e9);
        object->STOP_T(kProbe, 2);
        ASSERT_TRUE(WaitIdle(kProbe));
        ASSERT_TRUE(StepUntil([&] { return Idle(kT); }, 2000));
    }
    for (int dir : {0, 2}) {
        const long long mark = ThreadMark(kT);
        Boxes();
        EXPECT_TRUE(RaisesReport([&] { SGO_INFINITE(kT, 2, dir); }));
        const std::vector<std::u16string> boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes[0].find(u"ZR_Controler_Extend::SGO_INFINITE"), std::u16string::npos);
        EXPECT_NE(boxes[0].find(u"nInfinite_Dir"), std::u16string::npos);
        EXPECT_TRUE(Since(mark).empty());
    }
}

struct CircularCase {
    double p, range, target;
    int bRelative;
    double expected;
};

TEST_F(MotionExports, CircularMoveTakesTheShortestWayToTheFoldedTarget) {
    const CircularCase cases[] = {
        {350, 360, 10, 0, 370}, {350, 360, 190, 0, 190}, {350, 360, 20, 1, 370},
        {-100, 90, 30, 0, -60}, {10, 100, -70, 1, 40},   {0, 360, 180, 0, -180},
    };
    for (const CircularCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p << " range " << c.range << " to " << c.target << " rel "
                                          << c.bRelative);
        Place(0, c.p);
        RunPc([&] { SGO_CIRCULAR(kT, 0, c.target, c.range, c.bRelative); });
        EXPECT_NEAR(Settle(0), c.expected, 1e-6);
    }
}

TEST_F(MotionExports, CircularRegisterFormInRelativeModeLeavesTheTargetRegisterAtPositionPlusTarget) {
    Place(0, 350);
    SetReg(kT, 100, 20);
    SetReg(kT, 101, 360);
    SetReg(kT, 102, 1);
    RunPc([&] { SGO_CIRCULAR_R(kT, 0, 100, 101, 102); });
    EXPECT_NEAR(Settle(0), 370, 1e-6);
    EXPECT_NEAR(Reg(kT, 100), 370, 1e-9);
    // Absolute mode leaves it.
    SetReg(kT, 100, 20);
    SetReg(kT, 102, 0);
    RunPc([&] { SGO_CIRCULAR_R(kT, 0, 100, 101, 102); });
    EXPECT_NEAR(Settle(0), 380, 1e-6);
    EXPECT_EQ(Reg(kT, 100), 20);
}

TEST_F(MotionExports, CircularMoveWithARangeOfZeroOrBelowShowsItsBoxAndMovesNothing) {
    Place(0, 42);
    for (double range : {0.0, -1.0}) {
        const long long mark = ThreadMark(kT);
        Boxes();
        RunPc([&] { SGO_CIRCULAR(kT, 0, 10, range, 0); });
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Error : fRange <= 0"}) << range;
        EXPECT_TRUE(Since(mark).empty()) << range;
        EXPECT_NEAR(Settle(0), 42, 1e-6);
    }
}

// Another PC thread appends its own sections to the same controller thread
// while circular moves are emitted: none of its instructions falls inside a
// move's block.
TEST_F(MotionExports, CircularMoveReachesTheThreadAsOneBlock) {
    Place(0, 0);
    object->TILLTIME(kT, 1000000);  // holds what follows on the thread
    const long long mark = ThreadMark(kT);
    std::atomic<bool> stop{false};
    RunPc([&] {
        std::thread other([&] {
            for (int i = 0; i < 200 && !stop; ++i) {
                ZR_Controller_Extend_Cmd::CLock_AtomThreadIns section(kT);
                AxisLinkPort().SET_REG_VAL(kT, 200, i);
                AxisLinkPort().SET_REG_VAL(kT, 201, i);
            }
        });
        for (int i = 0; i < 5; ++i) SGO_CIRCULAR(kT, 0, 10 * i, 360, 0);
        stop = true;
        other.join();
    });
    const std::vector<std::string> texts = Since(mark);
    int blocks = 0;
    bool inside = false;
    for (const std::string& t : texts) {
        if (Starts(t, "USE_LOCAL_REG")) {
            EXPECT_FALSE(inside);
            inside = true;
            ++blocks;
        } else if (Starts(t, "SGO_R")) {
            EXPECT_TRUE(inside);
            inside = false;
        } else if (inside) {
            EXPECT_EQ(t.find("nRegID:20"), std::string::npos) << t;
        }
    }
    EXPECT_EQ(blocks, 5);
    EXPECT_FALSE(inside);
}

TEST_F(MotionExports, OutputCircularPositionFoldsIntoTheRangeAndAFailedReadStaysUnfolded) {
    const auto setPos = [&](double p) {
        engine->ChangeForTest([p](auto&, auto& rt) { rt.gcAxisState[5].fPos = p; });
    };
    struct Case {
        double p, low, high, expected;
    } cases[] = {{370, 0, 360, 10}, {-10, 0, 360, 350}, {360, 0, 360, 0}, {5, -180, 180, 5}, {-190, -180, 180, 170}};
    for (const Case& c : cases) {
        setPos(c.p);
        double pos = 0;
        EXPECT_EQ(Get_Cur_Output_Circular_Pos(5, c.low, c.high, &pos), 1);
        EXPECT_NEAR(pos, c.expected, 1e-9) << c.p;
    }
    double pos = 370;
    EXPECT_EQ(Get_Cur_Output_Circular_Pos(999, 0, 360, &pos), 0);
    EXPECT_EQ(pos, 370);
    setPos(1e100);
    EXPECT_EQ(Get_Cur_Output_Circular_Pos(5, 0, 360, &pos), 0);
    EXPECT_TRUE(std::isnan(pos));
    // A range that holds no position (empty, reversed, or bounds that are no
    // finite number) folds nothing: 0, the position as read.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double ranges[][2] = {{0, 0}, {360, 0}, {nan, 360}, {0, nan}, {-inf, inf}, {0, inf}};
    setPos(370);
    for (const auto& r : ranges) {
        pos = 0;
        EXPECT_EQ(Get_Cur_Output_Circular_Pos(5, r[0], r[1], &pos), 0) << r[0] << " " << r[1];
        EXPECT_EQ(pos, 370) << r[0] << " " << r[1];
    }
}

}  // namespace
}  // namespace zrplus

namespace zrplus {
namespace {

// The origin switch on input 5 (CAN id 1, pin 5) reads 1 while the drive of
// axis 0 stands at or above kEdge; the test sets it each cycle.
class HomingExports : public MotionExports {
protected:
    static constexpr int kOrigin = 5;
    static constexpr double kEdge = 5;
    void SetUp() override {
        MotionExports::SetUp();
        if (HasFatalFailure()) return;
        object->SET_IOIN_MAP(kProbe, 1, 6, kOrigin, 0, kOrigin);
        ASSERT_TRUE(WaitIdle(kProbe));
    }
    void Switch() { Sim().SetPin(1, 6, kOrigin, Drive(0) >= kEdge ? 1 : 0); }
    // Steps with the switch until the thread ran everything; the fastest
    // speed seen, in units per cycle.
    double RunHoming() {
        double fastest = 0, last = Drive(0);
        Switch();
        EXPECT_TRUE(StepUntil(
            [&] {
                Switch();
                fastest = std::max(fastest, std::fabs(Drive(0) - last));
                last = Drive(0);
                return Idle(kT);
            },
            20000));
        EXPECT_TRUE(Step(kDriveLag));
        return fastest;
    }
};

TEST_F(HomingExports, TheSearchFindsTheEdgeTwiceAndEndsTheOffsetFromIt) {
    for (double start : {1.0, 9.0}) {
        SCOPED_TRACE(start);
        Place(0, start);
        Switch();
        ASSERT_TRUE(Step(3));
        RunPc([&] { AXIS_SEEKORIGIN(kT, 0, 20, kOrigin, 0, 100, -100, 0.5, 0.1); });
        const double fastest = RunHoming();
        EXPECT_NEAR(fastest, 20 * 0.002, 0.005);  // the first pass at fVel
        // The slow pass (0.004 per cycle) fixes the edge within a few cycles.
        EXPECT_NEAR(Drive(0), kEdge + 0.5, 0.02);
    }
}

TEST_F(HomingExports, TheRecordFormHomesWithTheLimitInputsGiven) {
    Place(0, 1);
    Switch();
    ASSERT_TRUE(Step(3));
    // Limit inputs 6 and 7, mapped but never active (active at 1, they read 0).
    object->SET_IOIN_MAP(kProbe, 1, 6, 6, 0, 6);
    object->SET_IOIN_MAP(kProbe, 1, 6, 7, 0, 7);
    ASSERT_TRUE(WaitIdle(kProbe));
    RunPc([&] { AXIS_SEEKORIGIN_Z(kT, 0, 20, kOrigin, 0, 100, -100, 0.5, 0.1, 6, 1, 7, 1, 0, 0, 0); });
    RunHoming();
    EXPECT_NEAR(Drive(0), kEdge + 0.5, 0.02);
}

// With a Z search range the builder first reads the Z device's kind: a
// device that does not answer gives its box and no program.
TEST_F(HomingExports, AZSearchOnADeviceThatDoesNotAnswerEmitsNothing) {
    const long long mark = ThreadMark(kT);
    Boxes();
    RunPc([&] { AXIS_SEEKORIGIN_Z(kT, 0, 20, kOrigin, 0, 100, -100, 0.5, 0.1, -1, 1, -1, 1, 9, 0, 5); });
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"读取不到设备属性 ."});
    EXPECT_TRUE(Since(mark).empty());
}

}  // namespace
}  // namespace zrplus
