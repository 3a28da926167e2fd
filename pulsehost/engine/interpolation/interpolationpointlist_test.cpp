// Point-list lines (TILL_INTERPOLATION_S): checked at append, planned on the
// translate thread, planned again on the repeat thread when the axes stand
// elsewhere, run by the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {

// The translate thread plans on its own clock (it wakes every 10 ms), which
// the stepped periods do not pace: a wait for a plan, or for a line that
// needs one, is bounded in wall time.
constexpr int kPlanWaitMs = 20000;

struct PointList {
    std::vector<double> points;  // dim per point
    std::vector<int> axes, combine;
    std::vector<double> vel, acc, jerk;
    int dim = 2, count = 0, userId = 5;
    double combVel = 20, combAcc = 200, combJerk = 2000;

    PointList(std::vector<double> p, int d = 2) : points(std::move(p)), dim(d) {
        count = dim ? static_cast<int>(points.size()) / dim : static_cast<int>(points.size());
        for (int k = 0; k < dim; ++k) {
            axes.push_back(k);
            combine.push_back(1);
            vel.push_back(10);
            acc.push_back(100);
            jerk.push_back(1000);
        }
    }
    CMotionCodeStruct* Record() const {
        auto* ins = new CMotionCodeStruct;
        ins->Create_INS_TILL_INTERPOLATION_S_PRECODE(points.data(), axes.data(), dim, count, vel.data(), acc.data(),
                                                     jerk.data(), combine.data(), combVel, combAcc, combJerk, userId);
        return ins;
    }
};

class PointListTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (int a = 0; a < 4; ++a) MapVirtualAxis(a);
    }
    double Pos(int a) { return S().CMotionAxisRunThread::GetCurAxisPos(a); }
    int PoolCount() { return T(0)->GetPropertyPool()->GetUsedPoolDataCount(); }
    // Runs thread 0 to its end, checking the axis speeds every period.
    void RunToEnd(const PointList& l) {
        double last[2] = {Pos(0), Pos(1)};
        ASSERT_TRUE(h->StepUntilWithinMs(
            [&] {
                for (int k = 0; k < 2; ++k) {
                    EXPECT_LE(std::fabs(Pos(k) - last[k]) / 0.002, l.vel[k] * 1.02 + 1e-9) << "axis " << k;
                    last[k] = Pos(k);
                }
                return S().BeInsFinish(0) != 0 || S().HasError() != 0;
            },
            kPlanWaitMs));
    }
};

}  // namespace

TEST_F(PointListTest, ThreePointsArePlannedOffTheLoopAndRunToTheLastPoint) {
    const PointList l({0, 0, 2, 1, 4, 0});
    S().AppendMotionCode(0, l.Record());
    RunToEnd(l);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 4.0, 1e-9);
    EXPECT_NEAR(Pos(1), 0.0, 1e-9);
}

// A point list appended inside a copy section belongs to the target thread:
// a jump past the section's beginning onto it is refused (it stopped the
// server on an assertion).
TEST_F(PointListTest, AJumpIntoACopySectionOntoAPointListIsRefused) {
    Add(0, OP_JMP, Ints({2}));
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    S().AppendMotionCode(0, PointList({0, 0, 2, 1}).Record());
    Add(0, OP_END_COPY_INS);
    ASSERT_TRUE(h->StepUntil([&] { return S().HasError() != 0; }, 5));
    EXPECT_EQ(ErrorText(), "线程 0 执行 TILL_INTERPOLATION_S 指令错误, 此指令在 BEGIN_COPY_INS 的复制段中加入, "
                           "只能复制到目标线程执行, 不能跳转到复制段中执行");
    EXPECT_EQ(Pos(0), 0.0);
}

TEST_F(PointListTest, AOnePointLineFromAStaleEndIsPlannedAgainFromWhereTheAxesStand) {
    // The thread's last end is (0, 0); the axes stand at (1, 1) after two single moves.
    S().CMotionAxisRunThread::SetNewPositionAndScale(0, 1.0, 1.0);
    S().CMotionAxisRunThread::SetNewPositionAndScale(1, 1.0, 1.0);
    const PointList l({3, 2});
    S().AppendMotionCode(0, l.Record());
    RunToEnd(l);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 3.0, 1e-9);
    EXPECT_NEAR(Pos(1), 2.0, 1e-9);
}

TEST_F(PointListTest, ClosePointsAreReportedWithTheirIndexesAndTheUserId) {
    PointList l({0, 0, 1, 1, 1 + 5e-5, 1, 3, 0});
    l.userId = 42;
    S().AppendMotionCode(0, l.Record());
    ASSERT_TRUE(h->StepUntilWithinMs([&] { return S().HasError() != 0; }, kPlanWaitMs));
    EXPECT_NE(ErrorText().find("发现第 1 和第 2 的点在 pnCombineVelBeUsed 纬度上的距离 < 1e-4 , 线段的 nUserDefineLineID 为42"),
              std::string::npos)
        << ErrorText();
    EXPECT_EQ(Pos(0), 0.0);
}

TEST_F(PointListTest, RefusedListsLeaveTheRecordAndThePool) {
    struct Case {
        const char* name;
        PointList list;
        const char* text;
    };
    std::vector<double> p33(33 * 2, 0.0);
    for (int i = 0; i < 33; ++i) p33[33 + i] = 1.0;
    PointList noCombine({0, 0, 1, 1});
    noCombine.combine = {0, 0};
    PointList badAxis({0, 0, 1, 1});
    badAxis.axes = {0, 9};
    PointList twice({0, 0, 0, 1, 1, 1}, 3);
    twice.axes = {3, 5, 3};
    PointList minusOne({0, 0, 1, 1});
    minusOne.userId = -1;
    PointList zeroAcc({0, 0, 1, 1});
    zeroAcc.acc[1] = 0;
    const std::vector<Case> cases = {
        {"no points", PointList({}), "发现插补点的长度为0"},
        {"no dimension", PointList({1, 2}, 0), "不应该大于最少插补轴数目 2 , 发现当前的维度为 0"},
        {"33 axes", PointList(p33, 33), "不应该大于最大插补轴数目 32 , 发现当前的维度为 33"},
        {"user id -1", minusOne, "用户自定义ID不能为-1"},
        {"NaN point", PointList({0, 0, std::numeric_limits<double>::quiet_NaN(), 1}), "第 1 个插补点的第 0 个维度的值非法"},
        {"zero acceleration", zeroAcc, "发现第 1 个维度指定的最大速度非法,最大速度必须 > 0 , 当前值为 0.000000 , 检查 fMaxAxisAcc"},
        {"axis outside", badAxis, "第1个轴的轴号为9, 但轴号范围必须 0<=AxisID<8"},
        {"axis twice", twice, "第2个插补轴当前指定的轴ID为3, 被重复使用"},
        {"no combined dimension", noCombine, "pnCombineVelBeUsed 中没有指定任何参与合成速度的维度"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(CEngineHarness::Options());
        S().AppendMotionCode(0, c.list.Record());
        EXPECT_EQ(S().GetErrorReports(), 1);
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
        EXPECT_EQ(PoolCount(), 0);
    }
}

TEST_F(PointListTest, ManyQueuedListsAreAllPlannedInOrder) {
    // More lines than any fixed queue would hold, appended before the first is planned.
    for (int i = 0; i < 40; ++i) {
        const double x = (i % 2) ? 0.0 : 1.0;
        S().AppendMotionCode(0, PointList({x, 0}).Record());
    }
    ASSERT_TRUE(h->StepUntilWithinMs([&] { return S().BeInsFinish(0) != 0 || S().HasError() != 0; }, kPlanWaitMs));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(Pos(0), 0.0, 1e-9);
}

TEST_F(PointListTest, LinesOnAThreadBeyondTheGroupsAreRefused) {
    CEngineHarness::Options o;
    o.nThreads = 65;
    Start(o);
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    S().AppendMotionCode(64, PointList({0, 0, 1, 1}).Record());
    EXPECT_NE(ErrorText().find("执行 TILL_INTERPOLATION_S 所在的线程必须 < 64 , 当前前指令所在的线程为 64"), std::string::npos)
        << ErrorText();
    EXPECT_EQ(T(64)->GetPropertyPool()->GetUsedPoolDataCount(), 0);

    Start(o);
    const double out[13] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, main[7] = {1, 0, 0, 0, 0, 1, 0};
    const double end[2] = {1, 1}, sec[2] = {1, 1}, lim[2] = {10, 10};
    const int ids[2] = {0, 1};
    auto* ins = new CMotionCodeStruct;
    ins->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(13, 1, out, 7, 1, main, 3, end, ids, sec, sec, sec, lim, lim,
                                                           lim, 0, 1, 100, 10, 10, 1);
    S().AppendMotionCode(64, ins);
    EXPECT_NE(ErrorText().find("所在的线程必须 < 64 , 单当前指令所在的线程为 64"), std::string::npos) << ErrorText();
    EXPECT_EQ(T(64)->GetPropertyPool()->GetUsedPoolDataCount(), 0);
}

TEST_F(PointListTest, PointsWhosePlanOverflowsAreReportedNotRun) {
    // Finite points far beyond any machine (and limits below any) make the
    // planners overflow: the plan came back with NaN, and the runner ended
    // the server on an assertion at its first step.
    PointList far({0, 0, 1e300, 1e300});
    PointList apart({-1e300, 0, 1e300, 0});
    PointList slow({0, 0, 1, 1});
    slow.combVel = slow.combAcc = slow.combJerk = 1e-300;
    for (const PointList* l : {&far, &apart, &slow}) {
        Start(CEngineHarness::Options());
        for (int a = 0; a < 4; ++a) MapVirtualAxis(a);
        S().AppendMotionCode(0, l->Record());
        ASSERT_TRUE(h->StepUntilWithinMs([&] { return S().HasError() != 0; }, kPlanWaitMs));
        EXPECT_EQ(ErrorText(), "执行 TILL_INTERPOLATION_S 的时候发生错误, 插补点无法进行速度规划, 线段的 nUserDefineLineID 为5");
        ASSERT_TRUE(h->Step(5));
        EXPECT_EQ(Pos(0), 0.0);
        EXPECT_EQ(Pos(1), 0.0);
    }
}
