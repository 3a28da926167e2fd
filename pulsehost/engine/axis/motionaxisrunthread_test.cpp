// The axis generator and its planners through the harness: set-points come
// from the fake server's capture or the virtual axis's register.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <vector>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
constexpr double kT = 0.002;
}

class MotionTest : public EngineTest {
protected:
    // Steps until the axis is idle; returns the logical set-points of each period.
    std::vector<double> RunToIdle(int a, int maxPeriods = 20000) {
        std::vector<double> p;
        for (int k = 0; k < maxPeriods; ++k) {
            EXPECT_TRUE(h->Step());
            p.push_back(S().GetSent(a).fLogical);
            if (S().GetAxisMotionKind(a) == -1 && !S().beAxisPause(a)) return p;
        }
        ADD_FAILURE() << "axis " << a << " did not stop";
        return p;
    }
    // Limits of a set-point sequence by finite differences, starting from p0 at rest.
    static void CheckLimits(double p0, const std::vector<double>& p, double V, double A, double J) {
        std::vector<double> x{p0, p0, p0};
        x.insert(x.end(), p.begin(), p.end());
        for (size_t k = 3; k < x.size(); ++k) {
            const double v = (x[k] - x[k - 1]) / kT;
            const double a = (x[k] - 2 * x[k - 1] + x[k - 2]) / (kT * kT);
            const double j = (x[k] - 3 * x[k - 1] + 3 * x[k - 2] - x[k - 3]) / (kT * kT * kT);
            ASSERT_LE(std::fabs(v), V * (1 + 1e-9)) << "period " << k;
            ASSERT_LE(std::fabs(a), 1.01 * A) << "period " << k;
            ASSERT_LE(std::fabs(j), J * (1 + 1e-6)) << "period " << k;
        }
    }
};

TEST_F(MotionTest, IdleAxesAreSentTheirZeroOffsetEveryPeriodOnce) {
    S().SetZeroOffset(1, 7.9);
    const long long before = S().GetSent(0).nSends;
    ASSERT_TRUE(h->Step(3));
    for (int a = 0; a < 8; ++a) EXPECT_EQ(S().GetSent(a).nSends, before + 3) << a;
    EXPECT_EQ(S().GetSent(1).nDevice, 7);
    EXPECT_EQ(S().GetSent(0).nDevice, 0);
}

TEST_F(MotionTest, SectionsRunInWholePeriodsAndEndOnTheirLastPosition) {
    // {T, 0, 0, 0, x}: x in the next period, idle the one after.
    double one[5] = {kT, 0, 0, 0, 5};
    S().ResetParameterMovementData3TimesLine(0, one, 1, 5, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().GetSent(0).fLogical, 5);
    EXPECT_EQ(S().GetAxisMotionKind(0), 0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().GetLogicalVel(0), 0);
    EXPECT_EQ(S().GetAxisMotionKind(0), -1);

    // Total length 3.5 T: ends exactly at the last section's end.
    double two[10] = {1.5 * kT, 0, 0, 1, 5, 2 * kT, 0, 0, -1, 5 + 1.5 * kT};
    S().ResetParameterMovementData3TimesLine(0, two, 2, 0, 0, 1, 0, 0);
    EXPECT_EQ(S().beSingleAxisRunFinish(0), 0);
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 3.5 * kT);
    const std::vector<double> p = RunToIdle(0);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_NEAR(p[0], 5 + kT, 1e-15);
    EXPECT_NEAR(p[1], 5 + 1.5 * kT - 0.5 * kT, 1e-15);
    EXPECT_NEAR(p[3], 5 - 0.5 * kT, 1e-15);
    EXPECT_EQ(p[4], p[3]);

    // A section of length 0 moves nothing.
    double zero[5] = {0, 0, 0, 0, 99};
    S().ResetParameterMovementData3TimesLine(0, zero, 1, 99, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step());
    EXPECT_NEAR(S().GetSent(0).fLogical, 5 - 0.5 * kT, 1e-15);
}

TEST_F(MotionTest, SectionsCarryLeftOverTimeAtALongPeriod) {
    CEngineHarness::Options o;
    o.fPeriod = 0.5;
    Start(o);
    double rows[10] = {0.75, 0, 0, 1, 0, 0.75, 0, 0, 1, 0.75};
    S().ResetParameterMovementData3TimesLine(0, rows, 2, 0, 0, 0, 0, 0);
    std::vector<double> p;
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(h->Step());
        p.push_back(S().GetSent(0).fLogical);
    }
    EXPECT_EQ(p, (std::vector<double>{0.5, 1.0, 1.5, 1.5}));
    EXPECT_EQ(S().GetAxisMotionKind(0), -1);
}

TEST_F(MotionTest, AHandOverReplacesTheRunningMoveAndAnErrorFreezesTheAxes) {
    double slow[5] = {1, 0, 0, 1, 0};
    S().ResetParameterMovementData3TimesLine(0, slow, 1, 1, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step(2));
    double jump[5] = {kT, 0, 0, 0, -3};
    S().ResetParameterMovementData3TimesLine(0, jump, 1, -3, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().GetSent(0).fLogical, -3);

    S().ResetParameterMovementData3TimesLine(0, slow, 1, 1, 1, 0, 0, 0);
    Add(0, OP_SET_OUTPUT_IO, Ints({1, 1}));  // not available here: an error
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    const auto before = S().GetSent(0);
    const double pos = S().GetLogicalPos(0);
    ASSERT_TRUE(h->Step(3));
    EXPECT_EQ(S().GetSent(0).nSends, before.nSends);
    EXPECT_EQ(S().GetLogicalPos(0), pos);
    EXPECT_NEAR(S().GetSingleAxisRunRemainRunTime(0), 1 - pos, 1e-15);  // the ramp runs at 1 unit/s
}

TEST_F(MotionTest, DevicePositionsSaturateAtTheIntegerRange) {
    EXPECT_EQ(CMotionAxisRunThread::DevicePosition(1e20, 1, 0), INT64_MAX);
    EXPECT_EQ(CMotionAxisRunThread::DevicePosition(-1e20, 1, 0), INT64_MIN);
    EXPECT_EQ(CMotionAxisRunThread::DevicePosition(9223372036854775808.0, 1, 0), INT64_MAX);  // 2^63 itself
    EXPECT_EQ(CMotionAxisRunThread::DevicePosition(-2.7, 1, 0), -2);
    EXPECT_EQ(CMotionAxisRunThread::DevicePosition(10, 2, 0.5), 20);
}

TEST_F(MotionTest, VirtualAxesPublishTheirPositionAndRefuseBadBindings) {
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(0, 80959, -1, 1), 1);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(1, 8095, 0, 1), 1);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(0, 5, -1, 1), 0);
    EXPECT_EQ(ErrorText(),
              "调用 SET_VIRTUAL_AXIS_MAP 的时候发生错误 ，参数 nAxisID 指定的逻辑轴已经被映射过, 重复指定的 nAxisID 为 0");
    Start(CEngineHarness::Options());
    for (int bank : {-5, 3}) EXPECT_EQ(S().SetAxisVirtualBind2Reg(2, 1, bank, 1), 0) << bank;
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(2, 80960, -1, 1), 0);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(2, 8096, 0, 1), 0);
    EXPECT_EQ(S().beAxisBindReg(2), 0);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(8, 1, -1, 1), 0);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(2, 1, -1, 0), 1);

    Start(CEngineHarness::Options());
    ASSERT_EQ(S().SetAxisVirtualBind2Reg(3, 77, -1, 1), 1);
    double rows[5] = {kT, 0, 0, 0, 4.5};
    S().ResetParameterMovementData3TimesLine(3, rows, 1, 4.5, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadGlobalControlerRegVal(77), 4.5);
    S().SetNewPositionAndScale(3, 1.25, 1);
    EXPECT_EQ(S().ReadGlobalControlerRegVal(77), 1.25);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(3, 0, 0, 0), 1);
    EXPECT_EQ(S().beAxisMap(3), 0);
    EXPECT_FALSE(S().HasError());
}

TEST_F(MotionTest, RenamingThePositionKeepsTheDeviceOutputAndShiftsTheMove) {
    double hold[5] = {kT, 0, 0, 0, 10};
    S().ResetParameterMovementData3TimesLine(0, hold, 1, 10, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().GetSent(0).nDevice, 10);
    double ramp[5] = {1, 0, 0, 1, 10};
    S().ResetParameterMovementData3TimesLine(0, ramp, 1, 11, 1, 0, 0, 0);
    S().SetNewPositionAndScale(0, 100, 2);
    EXPECT_EQ(S().GetZeroOffset(0), -190);
    EXPECT_EQ(S().GetDevicePos(0), 10);
    ASSERT_TRUE(h->Step());
    EXPECT_NEAR(S().GetSent(0).fLogical, 100 + kT, 1e-12);
}

TEST_F(MotionTest, SCurveMovesKeepTheirLimitsAndEndOnTheTarget) {
    struct Case {
        double Ap, An, target, v0, a0;
    } cases[] = {{200, 200, 100, 0, 0}, {200, 120, 100, 0, 0}, {200, 200, -40, 0, 0}, {200, 200, 100, 20, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + c.An + c.v0);
        Start(CEngineHarness::Options());
        MapVirtualAxis(0, 50, c.Ap, c.An, 2000);
        double p0 = 0;
        if (c.v0 != 0) {  // a moving start: a few periods of a ramp handed over first
            double ramp[5] = {1, 0, c.a0 / 2, c.v0, 0};
            S().ResetParameterMovementData3TimesLine(0, ramp, 1, 0, 0, 1, 0, 0);
            ASSERT_TRUE(h->Step(1));
            p0 = S().GetLogicalPos(0);
        }
        Add(0, OP_SGO, IntPadDouble(0, c.target));
        const std::vector<double> p = RunToIdle(0);
        ASSERT_FALSE(S().HasError()) << ErrorText();
        ASSERT_GT(p.size(), 10u);
        EXPECT_NEAR(p[p.size() - 2], c.target, 1e-9);
        EXPECT_EQ(p.back(), p[p.size() - 2]);
        if (c.v0 == 0) {
            CheckLimits(p0, p, 50, std::max(c.Ap, c.An), 2000);
            for (size_t k = 1; k < p.size(); ++k) EXPECT_GE((p[k] - p[k - 1]) * (c.target - p0), -1e-12);
        }
    }
}

TEST_F(MotionTest, SCurveLimitsAreCheckedInOrderAndNothingIsHandedOver) {
    struct Case {
        double V, Ap, An, J;
        int result;
    } cases[] = {{0, 0, 0, 0, 1}, {50, 0, 200, 2000, 2}, {50, 200, 200, 0, 3}, {NAN, 200, 200, 2000, 1},
                 {50, 200, 200, INFINITY, 3}};
    for (const Case& c : cases) {
        Start(CEngineHarness::Options());
        MapVirtualAxis(0, c.V, c.Ap, c.An, c.J);
        EXPECT_EQ(S().CalAndSetSLineMovementParameter(0, 0, 0, 0, 10, 0, 0, 0), c.result);
        EXPECT_EQ(S().GetAxisMotionKind(0), -1);
        EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 0);
    }
    // A- not positive: reported with its own text, no assertion.
    Start(CEngineHarness::Options());
    MapVirtualAxis(0, 50, 200, 0, 2000);
    Add(0, OP_SGO, IntPadDouble(0, 10));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "执行 SGO 的时候发生错误, 轴 0 的限制值 (SET_MAX_ACC_P_N 设置) 必须是有限的正数, 当前值为 0.000000");
    EXPECT_EQ(S().GetAxisMotionKind(0), -1);
    EXPECT_EQ(S().GetErrorReports(), 1);
    // An infinite A- is refused the same way, before the planner sees it.
    Start(CEngineHarness::Options());
    MapVirtualAxis(0, 50, 200, INFINITY, 2000);
    Add(0, OP_SGO, IntPadDouble(0, 10));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("(SET_MAX_ACC_P_N 设置) 必须是有限的正数"), std::string::npos) << ErrorText();
    EXPECT_EQ(S().GetAxisMotionKind(0), -1);
}

TEST_F(MotionTest, TCurveMovesChooseTheirPlannerAndReachTheTarget) {
    MapVirtualAxis(0, 50, 200, 200);
    Add(0, OP_TGO, IntPadDouble(0, 30));
    std::vector<double> p = RunToIdle(0);
    EXPECT_EQ(S().GetLastTCurveForm(), 0);
    EXPECT_NEAR(p.back(), 30, 1e-9);

    Start(CEngineHarness::Options());
    MapVirtualAxis(0, 50, 200, 100);
    Add(0, OP_TGO, IntPadDouble(0, -30));
    p = RunToIdle(0);
    EXPECT_EQ(S().GetLastTCurveForm(), 1);
    EXPECT_NEAR(p.back(), -30, 1e-5);

    // Ending with a target velocity: the last section ends at the target moving at 10.
    Start(CEngineHarness::Options());
    MapVirtualAxis(0, 50, 200, 200);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_REG_VAL, IntPadDouble(1, 20.0));
    Add(0, OP_SET_REG_VAL, IntPadDouble(2, 10.0));
    Add(0, OP_TGO_WITH_TARGET_VEL_CONTROL, Ints({0, 1, 2}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetLastTCurveForm(), 1);
    double end = 0;
    S().GetSingleAxisRunTargetPos(0, end);
    EXPECT_EQ(end, 20);
    double lastVel = 0;
    for (int k = 0; k < 10000 && S().GetAxisMotionKind(0) != -1; ++k) {
        lastVel = S().GetLogicalVel(0);
        ASSERT_TRUE(h->Step());
    }
    EXPECT_NEAR(S().GetLogicalPos(0), 20, 1e-5);
    EXPECT_NEAR(lastVel, 10, 200 * kT);
}

TEST_F(MotionTest, PlanningLibraryFailuresAreReportedAndChangeNothing) {
    MapVirtualAxis(0, 50, 200, 140, 1e-9);  // a jerk limit far too small for a 1e-7 move
    Add(0, OP_SGO, IntPadDouble(0, 1e-7));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "执行 SGO 的时候发生错误, 轴 0 的运动无法规划: Run-time error detected in an assertion or error call; its "
              "details cannot be reported.");
    EXPECT_EQ(S().GetErrorReports(), 1);
    EXPECT_EQ(S().GetAxisMotionKind(0), -1);
    EXPECT_EQ(S().GetSingleAxisRunRemainRunTime(0), 0);
}

TEST_F(MotionTest, SCurvePlansWithoutFiniteSectionsAreReportedAndChangeNothing) {
    // Limits that pass their checks but are so small that the planner's
    // products underflow: its sections come back NaN.
    struct Case {
        double V, A, J, target;
    } cases[] = {{1e-200, 1, 1, 1e-12}, {1, 1e-200, 1e-200, 1}, {1, 1, 1e-300, 1e20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.V);
        Start(CEngineHarness::Options());
        MapVirtualAxis(0, c.V, c.A, c.A, c.J);
        Add(0, OP_SGO, IntPadDouble(0, c.target));
        for (int k = 0; k < 5; ++k) ASSERT_TRUE(h->Step());
        EXPECT_EQ(ErrorText(), "执行 SGO 的时候发生错误, 轴 0 的运动无法规划: 规划结果的时间段不正确");
        EXPECT_EQ(S().GetErrorReports(), 1);
        EXPECT_EQ(S().GetAxisMotionKind(0), -1);
        EXPECT_EQ(S().GetLogicalPos(0), 0.0);
    }
}

TEST_F(MotionTest, HardwareMappedAxesMoveAndCannotBeBoundToARegister) {
    S().SetDeviceRegister(5, 0, 1000);  // the drive stands at 1000 counts
    int result = -1, done = 0;
    for (int i = 0; i < 2000 && !done; ++i) {
        done = S().SetAxisLogID2AddressMap(2, 5, 0, 0, 0, result);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(S().beAxisMapHardware(2), 1);
    EXPECT_EQ(S().beAxisMap(2), 1);
    EXPECT_EQ(S().SetAxisVirtualBind2Reg(2, 5, -1, 1), 0);
    EXPECT_EQ(S().beAxisBindReg(2), 0);
    EXPECT_NE(ErrorText().find("nAxisID 指定的逻辑轴已经映射到了硬件, nAxisID 为 2"), std::string::npos) << ErrorText();

    Start(CEngineHarness::Options());
    S().SetDeviceRegister(5, 0, 1000);
    done = 0;
    for (int i = 0; i < 2000 && !done; ++i) {
        done = S().SetAxisLogID2AddressMap(2, 5, 0, 0, 0, result);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    S().SetMaxVel(2, 50);
    S().SetMaxAcc(2, 200, 200);
    S().SetMaxAAcc(2, 2000);
    const long long before = S().GetSent(2).nSends;
    Add(0, OP_SGO, IntPadDouble(2, 3));
    RunToIdle(2);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetSent(2).nDevice, 3);
    EXPECT_GT(S().GetSent(2).nSends, before);
    EXPECT_EQ(S().GetStartBasisOutputPos(2), 1000);
}

// SET_AXIS_MAP on an axis bound to a register is the client's mistake: the
// map refuses it with its reason for the requester, and binds nothing.
TEST_F(MotionTest, AxisMapOfARegisterBoundAxisIsRefused) {
    S().SetDeviceRegister(5, 0, 1000);
    MapVirtualAxis(2);
    auto bind = [&](int axis) {
        int result = -1, done = 0;
        for (int i = 0; i < 2000 && !done; ++i) {
            done = S().SetAxisLogID2AddressMap(axis, 5, 0, 0, 0, result);
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done ? result : -1;
    };
    ASSERT_EQ(bind(2), CAxisPositionSenderMap::kBindAxisVirtual);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().beAxisMapHardware(2), 0);
    EXPECT_EQ(S().beAxisBindReg(2), 1);
    // Nothing was claimed: the drive's channel is free for another axis.
    ASSERT_EQ(bind(3), CAxisPositionSenderMap::kBindDone);
    EXPECT_EQ(S().beAxisMapHardware(3), 1);
    EXPECT_EQ(S().GetStartBasisOutputPos(3), 1000);
}

// The server's position query runs on its own threads while the axis fiber
// moves the axis: every value read on another thread is one the ramp passed.
TEST_F(MotionTest, PositionReadOnAnotherThreadWhileTheAxisMovesIsOneItPassed) {
    ASSERT_EQ(S().SetAxisVirtualBind2Reg(0, 1000, -1, 1), 1);  // listed by the status snapshot
    double ramp[5] = {1, 0, 0, 1, 0};  // 0 to 1 at 1 unit/s
    S().ResetParameterMovementData3TimesLine(0, ramp, 1, 1, 1, 0, 0, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        double last = 0;
        while (!stop.load()) {
            // the harness's query and the local-card server's (GetLogicalPos)
            const double p = S().GetServerAxisCurPos(0);
            const double q = S().GetLogicalPos(0);
            if (p < last || p < 0 || p > 1 || q < p || q > 1) ++bad;
            last = q;
            // the status display's snapshot of every axis
            CMyArray<int> axes, can, ch, inter, moving, paused, owners;
            CMyArray<double> pos;
            int count = 64;
            S().GetAllMapAxisInfo(axes, can, ch, pos, inter, moving, paused, owners, count);
            ++reads;
        }
    });
    bool stepped = true;
    for (int k = 0; k < 100 && stepped; ++k) stepped = h->Step(5);
    // at least one read, bounded
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    reader.join();
    ASSERT_TRUE(stepped);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_NEAR(S().GetServerAxisCurPos(0), 1, 1e-12);
}

TEST_F(MotionTest, ASectionLeftAtTheSameTimeInItsSuccessorKeepsTheAxisMoving) {
    // At a period of 0.5 the second section (one period long) is entered at
    // 0.25 and left at 0.25 of the third: the set-point must still advance
    // and the move must not read as finished in that period.
    CEngineHarness::Options o;
    o.fPeriod = 0.5;
    Start(o);
    double rows[15] = {0.75, 0, 0, 1, 0, 0.5, 0, 0, 1, 0.75, 2.5, 0, 0, 1, 1.25};
    S().ResetParameterMovementData3TimesLine(0, rows, 3, 3.75, 1, 0, 0, 0);
    std::vector<double> p, v;
    std::vector<int> kind;
    for (int k = 0; k < 9; ++k) {
        ASSERT_TRUE(h->Step());
        p.push_back(S().GetSent(0).fLogical);
        v.push_back(S().GetLogicalVel(0));
        kind.push_back(S().GetAxisMotionKind(0));
    }
    EXPECT_EQ(p, (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 3.75, 3.75}));
    EXPECT_EQ(v, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(kind, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, -1}));
}

TEST_F(MotionTest, AMoveAtTheEndOfASectionWithMoreQueuedIsNotFinished) {
    // Two sections of two periods: after two periods the first is at its
    // end, and the move still has the second to run.
    double rows[10] = {2 * kT, 0, 0, 1, 0, 2 * kT, 0, 0, 1, 2 * kT};
    S().ResetParameterMovementData3TimesLine(0, rows, 2, 4 * kT, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().beSingleAxisRunFinish(0), 0);
    ASSERT_TRUE(h->Step(3));  // the last period clamps to the end
    EXPECT_EQ(S().beSingleAxisRunFinish(0), 1);
}

TEST_F(MotionTest, CrossingTestsTheOpenReferenceEndAndTheClosedPositionEnd) {
    double rows[5] = {kT, 0, 0, 0, 5};
    S().ResetParameterMovementData3TimesLine(0, rows, 1, 5, 1, 0, 0, 0);
    ASSERT_TRUE(h->Step());
    ASSERT_EQ(S().GetLogicalPos(0), 5);
    // The reference stays 0: x in (0, 5] is crossed.
    const struct {
        double x;
        int crossed;
    } cases[] = {{5, 1}, {2.5, 1}, {0, 0}, {5.5, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(S().beAxisCrossPosition(0, c.x), c.crossed) << c.x;
}
