// Speed and time planning of the speed groups: the planned run times against
// the planner called directly, the segment limits from the speed lists, the
// hand-over between groups, the position chain and the wait groups.
#include <cmath>
#include <thread>
#include <vector>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveedit2_speed_testhelper.h"

using namespace curveedit2_test;

namespace {

// Builds short command lists with LinePlanner, plans them through Cal_Curve_SpeedTime2 and checks
// the times, speeds and states it leaves in the groups and commands. Run times are held against
// DirectRunTime, which loads the same outline into a controller and plans it without the group
// code; other tests compare saved outlines byte for byte between two planners. Commands must be
// added before the group that spans them, because Group writes its index into them. A returned or
// stored next index counts groups, not commands.
class CurveEdit2Speed : public SpeedFixture {};

}  // namespace

TEST_F(CurveEdit2Speed, RestToRestLineRunsTheMathPacksTimeLaw) {
    LinePlanner lp;
    // Eleven points over 10 units lie 1 unit apart and make ten segments, hence the ten limits of
    // 40 handed to DirectRunTime below.
    lp.Line(10.0, 11, I({0, 10}), D({40, 40}));
    lp.Group(0, 0);
    EXPECT_EQ(lp.PlanAll(), 1);
    const auto& g = lp.p.m_gcSpeedGroup[0];
    const Cmd& c = lp.p.m_gcCmd[0];
    EXPECT_EQ(g.m_nState, 1);
    EXPECT_EQ(c.m_nState, CCurveEdit_2::STATE_SPEEDTIME);
    EXPECT_EQ(g.m_fStartTime, 0.0);
    EXPECT_EQ(c.m_fStartTime, 0.0);
    // The values 100, 1000 and 10000 repeat the axis limits that LinePlanner::Line sets by
    // default; both plans must use the same ones for the run times to agree.
    EXPECT_NEAR(g.m_fRunTime, DirectRunTime(*object, c.m_cOutline, D({40, 40, 40, 40, 40, 40, 40, 40, 40, 40}), 100,
                                            1000, 10000, 0, 0),
                1e-12);
    ASSERT_EQ(c.m_gfPointTime.GetSize(), 11);
    ASSERT_EQ(c.m_gfPointVel.GetSize(), 11);
    for (int i = 1; i < 11; ++i) EXPECT_GT(c.m_gfPointTime[i], c.m_gfPointTime[i - 1]) << i;
    // The group holds this one command, so the time of its last point is the run time itself and
    // can be compared exactly.
    EXPECT_EQ(c.m_gfPointTime.GetEndData(), g.m_fRunTime);
    EXPECT_NEAR(c.m_gfPointVel[0], 0.0, 1e-7);
    EXPECT_NEAR(c.m_gfPointVel.GetEndData(), 0.0, 1e-7);
    for (int i = 0; i < 11; ++i) EXPECT_LE(c.m_gfPointVel[i], 40 + 1e-9) << i;
    // With a jerk of 10000 the ramp from 0 to 40 takes about 0.126 s and 2.5 units, so the middle
    // point, 5 units in, lies in the cruise and 30 is a loose lower bound.
    EXPECT_GT(c.m_gfPointVel[5], 30);
    EXPECT_GT(g.m_cSpeedOutline.GetLogicalBufferSize(), 0);
}

// Target points at outline points 0, 3 and 11 with speeds a, b, c give the
// segments ending at points 1..2 the limit a, 3..10 b and 11 c; a last limit
// of 0 at a stop takes the segment before it.
TEST_F(CurveEdit2Speed, SegmentLimitsFollowTheTargetPointsSpeeds) {
    struct Case {
        CMyArray<double> speeds;
        CMyArray<double> limits;
    } cases[] = {
        {D({10, 60, 25}), D({10, 10, 60, 60, 60, 60, 60, 60, 60, 60, 25})},
        {D({10, 60, 0}), D({10, 10, 60, 60, 60, 60, 60, 60, 60, 60, 60})},
    };
    for (const Case& k : cases) {
        LinePlanner lp;
        // Twelve points over 22 units lie 2 units apart, so the target at row 3 stands at 6 units
        // and eleven segments need eleven limits.
        lp.Line(22.0, 12, I({0, 3, 11}), k.speeds);
        lp.Group(0, 0);
        EXPECT_EQ(lp.PlanAll(), 1);
        const double run = lp.p.m_gcSpeedGroup[0].m_fRunTime;
        const Cmd& c = lp.p.m_gcCmd[0];
        EXPECT_NEAR(run, DirectRunTime(*object, c.m_cOutline, k.limits, 100, 1000, 10000, 0, 0), 1e-12);
        // Point i ends segment i - 1, so it is checked against that segment's limit. Point 0 ends
        // no segment and borrows the first one: index 0 for both i = 0 and i = 1.
        for (int i = 0; i < 12; ++i) EXPECT_LE(c.m_gfPointVel[i], k.limits[i == 0 ? 0 : i - 1] + 1e-9) << i;
    }
}

// Two groups split where the jerk of the axis changes.
TEST_F(CurveEdit2Speed, HandOverIsCappedByWhatTheNextGroupCanStopFrom) {
    // Builds the pair of groups with the wished hand-over speed in three places: the last target
    // speed of the first line, the end velocity of group 0 and the start velocity of group 1.
    auto make = [](double handOver) {
        LinePlanner lp;
        lp.Line(20.0, 2, I({0, 1}), D({90, handOver}), 10000);
        lp.Line(20.0, 2, I({0, 1}), D({90, 90}), 20000);
        lp.Group(0, 0, 0, handOver);
        lp.Group(1, 1, handOver, 0);
        return lp;
    };
    {
        LinePlanner lp = make(80);
        // A result of 2 is one past the last group index, meaning that both groups were planned.
        EXPECT_EQ(lp.PlanAll(), 2);
        const auto& g = lp.p.m_gcSpeedGroup;
        // Stopping from 80 with an acceleration of 1000 and a jerk of 20000 takes about 0.13 s and
        // 5.2 units. The second line has 20 units, so the wish is kept unchanged.
        EXPECT_EQ(g[0].m_fEndVel, 80);
        EXPECT_NEAR(g[1].m_fStartVel, 80, 1e-6);
        EXPECT_NEAR(lp.p.m_gcCmd[0].m_gfPointVel.GetEndData(), 80, 1e-6);
        EXPECT_NEAR(lp.p.m_gcCmd[1].m_gfPointVel[0], 80, 1e-6);
        EXPECT_EQ(g[1].m_fStartTime, g[0].m_fStartTime + g[0].m_fRunTime);
    }
    {
        // The second group alone, from as fast as it can start to a stop.
        LinePlanner alone = make(1e6);
        CMyArray<double> none;
        // The empty chain lets a group that starts at position 20 be planned without the line
        // before it. The plan writes the start velocity it could really use back into the group,
        // where the next line reads it.
        ASSERT_EQ(alone.p.Cal_Curve_SpeedTime(alone.p.m_gcSpeedGroup[1], none), 1);
        const double reachable = alone.p.m_gcSpeedGroup[1].m_fStartVel;
        EXPECT_LT(reachable, 1e6);
        LinePlanner lp = make(1e6);
        EXPECT_EQ(lp.PlanAll(), 2);
        // Compared exactly, since the look-ahead has to arrive at the same figure as the second
        // group planned alone.
        EXPECT_EQ(lp.p.m_gcSpeedGroup[0].m_fEndVel, reachable);
        EXPECT_NEAR(lp.p.m_gcSpeedGroup[1].m_fStartVel, reachable, 1e-6);
    }
    {
        // Not formed, then not reached: the first group waits.
        LinePlanner lp = make(80);
        // Removes group 1 while group 0 still wants to end at 80. Its end speed cannot be
        // confirmed, so the call returns 1 without planning and next stays at group 0.
        lp.p.m_gcSpeedGroup.SetArraySize(1);
        int next = -1;
        CMyArray<double> chain;
        EXPECT_EQ(lp.p.Cal_Curve_SpeedTime2(0, 1, next, chain), 1);
        EXPECT_EQ(next, 0);
        LinePlanner reached = make(80);
        // Here group 1 exists, but the command range ends at command 0, before the group's only
        // command. The outcome is the same wait.
        EXPECT_EQ(reached.p.Cal_Curve_SpeedTime2(0, 0, next, chain), 1);
        EXPECT_EQ(next, 0);
        // A look-ahead plan that raises the report leaves the next group's
        // end velocity as it was.
        LinePlanner broken = make(80);
        // The 5 is a marker that differs from the 0 set by make, so a value left behind by the
        // look-ahead would show.
        broken.p.m_gcSpeedGroup[1].m_fEndVel = 5;
        // Gives limits for axes 0 and 1 to a command that moves axis 0 alone, which makes the
        // look-ahead plan raise the report.
        broken.p.m_gcCmd[1].m_cCmd.m_cSpeedParam = Speeds({0, 1});
        EXPECT_THROW(broken.p.Cal_Curve_SpeedTime2(0, 1, next, chain), CMy_Assert_Exception);
        EXPECT_EQ(next, 0);
        EXPECT_EQ(broken.p.m_gcSpeedGroup[1].m_fEndVel, 5);
        EXPECT_EQ(broken.p.m_gcSpeedGroup[0].m_fEndVel, 80);
        // In all three cases the first group and its command must keep their unplanned states, so
        // that a later call can still plan them.
        for (const LinePlanner* q : {&lp, &reached, &broken}) {
            EXPECT_EQ(q->p.m_gcSpeedGroup[0].m_nState, 0);
            EXPECT_EQ(q->p.m_gcCmd[0].m_nState, CCurveEdit_2::STATE_INV);
        }
    }
}

TEST_F(CurveEdit2Speed, GroupsMustStartWhereThePreviousOneEnded) {
    LinePlanner lp;
    lp.Line(10.0);
    // The last argument is a start gap: this line begins at 10.0000001 where the first ended at
    // 10, and even that much counts as a break.
    lp.Line(10.0, 2, I({0, 1}), D({50, 50}), 10000, 1e-7);
    lp.Group(0, 0);
    lp.Group(1, 1);
    int next = -1;
    CMyArray<double> chain;
    EXPECT_THROW(lp.p.Cal_Curve_SpeedTime2(0, 1, next, chain), CMy_Assert_Exception);
    // Group 0 was finished before the exception, so its result stays, next names the group that
    // failed and the chain holds the end of group 0.
    EXPECT_EQ(next, 1);
    EXPECT_EQ(lp.p.m_gcSpeedGroup[0].m_nState, 1);
    EXPECT_EQ(lp.p.m_gcSpeedGroup[1].m_nState, 0);
    ASSERT_EQ(chain.GetSize(), 1);
    EXPECT_NEAR(chain[0], 10.0, 1e-12);

    LinePlanner joined;
    joined.Line(10.0);
    joined.Line(5.0);
    joined.Line(7.0);
    for (int i = 0; i < 3; ++i) joined.Group(i, i);
    EXPECT_EQ(joined.PlanAll(), 3);
    const auto& g = joined.p.m_gcSpeedGroup;
    // Start times add up without a gap: each group starts exactly at the previous start plus the
    // previous run time.
    for (int i = 1; i < 3; ++i) EXPECT_EQ(g[i].m_fStartTime, g[i - 1].m_fStartTime + g[i - 1].m_fRunTime) << i;
}

TEST_F(CurveEdit2Speed, WaitsAndSinglePointGroups) {
    LinePlanner lp;
    lp.Line(10.0);       // 0
    lp.Wait(10, 0.5);    // 1
    lp.Wait(11);         // 2
    lp.Point();          // 3
    lp.Point();          // 4
    lp.Wait(10, 0.0);    // 5
    lp.Line(10.0);       // 6
    lp.Group(0, 0);
    lp.Group(1, 1);
    lp.Group(2, 2);
    // Two commands share this group, so from here on the indices differ: group 4 is command 5 and
    // group 5 is command 6.
    lp.Group(3, 4);
    lp.Group(5, 5);
    lp.Group(6, 6);
    int next = -1;
    CMyArray<double> chain;
    // The 6 passed in is the last of seven commands, while the 6 expected in next is the number of
    // groups.
    EXPECT_EQ(lp.p.Cal_Curve_SpeedTime2(0, 6, next, chain), 1);
    EXPECT_EQ(next, 6);
    const auto& g = lp.p.m_gcSpeedGroup;
    const auto& c = lp.p.m_gcCmd;

    EXPECT_NEAR(g[1].m_fRunTime, 0.5, 1e-5);
    EXPECT_EQ(Std(c[1].m_gfPointTime), (std::vector<double>{g[1].m_fRunTime}));
    EXPECT_EQ(Std(c[1].m_gfPointVel), (std::vector<double>{0}));
    EXPECT_GT(g[1].m_cSpeedOutline.GetLogicalBufferSize(), 0);
    EXPECT_EQ(Bytes(c[1].m_cOutline), Bytes(g[1].m_cSpeedOutline));

    // How long a wait for an input lasts is not known when planning, so its run time is NaN. Start
    // times are sums, so the NaN carries over to the start of group 3 below. NaN is unequal to
    // itself, hence isnan.
    EXPECT_TRUE(std::isnan(g[2].m_fRunTime));
    EXPECT_EQ(g[2].m_cSpeedOutline.GetLogicalBufferSize(), 0);
    EXPECT_EQ(Std(c[2].m_gfPointTime), (std::vector<double>{0}));
    // The chain still holds the line's end: the last line starts there.
    ASSERT_EQ(chain.GetSize(), 1);
    EXPECT_NEAR(chain[0], 20.0, 1e-12);
    EXPECT_TRUE(std::isnan(g[3].m_fStartTime));

    // Both points lie at the same place, so there is nothing to travel: the run time is zero and
    // no speed outline is saved.
    EXPECT_EQ(g[3].m_fRunTime, 0.0);
    EXPECT_EQ(g[3].m_fStartVel, 0.0);
    EXPECT_EQ(g[3].m_cSpeedOutline.GetLogicalBufferSize(), 0);
    for (int k : {3, 4}) {
        EXPECT_EQ(Std(c[k].m_gfPointTime), (std::vector<double>{0})) << k;
        EXPECT_EQ(Std(c[k].m_gfPointVel), (std::vector<double>{0})) << k;
    }
    EXPECT_EQ(g[4].m_fRunTime, 0.0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g[i].m_nState, 1) << i;
    for (int k = 0; k < 7; ++k) EXPECT_EQ(c[k].m_nState, CCurveEdit_2::STATE_SPEEDTIME) << k;
}

// A saved outline is the same on any pooled object, whatever the object
// planned before.
TEST_F(CurveEdit2Speed, SavedOutlinesDoNotDependOnThePooledObjectsHistory) {
    LinePlanner first;
    first.Line(10.0, 11, I({0, 10}), D({40, 40}));
    first.Wait(10, 0.25);
    first.Group(0, 0);
    first.Group(1, 1);
    EXPECT_EQ(first.PlanAll(), 2);
    // Every pooled object has now planned in slot 0 at least once.
    LinePlanner again;
    // Built now but planned only after the block below, so that its plan may land on an object
    // with other data in its slot.
    again.Line(10.0, 11, I({0, 10}), D({40, 40}));
    again.Wait(10, 0.25);
    again.Group(0, 0);
    again.Group(1, 1);
    {
        // Dirties a further object with another plan before the second run.
        CPooledController held;
        LinePlanner other;
        other.Line(3.0, 7, I({0, 6}), D({20, 20}));
        // Seven points need six limits. The axis limits 7, 70 and 700 are far from those of the
        // compared plans, so leftovers from this plan would change the bytes.
        DirectRunTime(held.Get(), other.p.m_gcCmd[0].m_cOutline, D({20, 20, 20, 20, 20, 20}), 7, 70, 700, 0, 0);
    }
    LinePlanner third;
    third.Line(10.0, 11, I({0, 10}), D({40, 40}));
    // The third planner is never planned; only the outline made while adding the line is compared.
    EXPECT_EQ(Bytes(third.p.m_gcCmd[0].m_cOutline), Bytes(first.p.m_gcCmd[0].m_cOutline));
    EXPECT_EQ(again.PlanAll(), 2);
    EXPECT_EQ(Bytes(again.p.m_gcSpeedGroup[0].m_cSpeedOutline), Bytes(first.p.m_gcSpeedGroup[0].m_cSpeedOutline));
    EXPECT_EQ(Bytes(again.p.m_gcSpeedGroup[1].m_cSpeedOutline), Bytes(first.p.m_gcSpeedGroup[1].m_cSpeedOutline));
}

// Planners on separate threads share only the controller pool: each plans
// what it plans alone, byte for byte.
TEST_F(CurveEdit2Speed, ConcurrentPlannersMatchTheSerialPlan) {
    auto make = [] {
        LinePlanner lp;
        lp.Line(10.0, 11, I({0, 10}), D({40, 40}));
        lp.Line(6.0, 7, I({0, 3, 6}), D({30, 50, 20}));
        lp.Wait(10, 0.2);
        lp.Line(4.0);
        // Both lines run in one group, so the plan passes from one to the other without a stop;
        // the wait and the last line get groups of their own.
        lp.Group(0, 1);
        lp.Group(2, 2);
        lp.Group(3, 3);
        return lp;
    };
    LinePlanner serial = make();
    ASSERT_EQ(serial.PlanAll(), 3);
    constexpr int kThreads = 4;
    std::vector<LinePlanner> planners;
    // All planners, and the next indices below, are in place before a thread starts. The threads
    // hold references to these elements, and a growing vector would move them.
    for (int t = 0; t < kThreads; ++t) planners.push_back(make());
    std::vector<int> next(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CCurveEdit_2& p = planners[t].p;
            CMyArray<double> chain;
            for (int round = 0; round < 5; ++round) {
                // Each round sets groups and commands back to the states that make left, so that
                // the whole plan is computed again five times.
                for (int g = 0; g < p.m_gcSpeedGroup.GetSize(); ++g) p.m_gcSpeedGroup[g].m_nState = 0;
                for (int c = 0; c < p.m_gcCmd.GetSize(); ++c) p.m_gcCmd[c].m_nState = CCurveEdit_2::STATE_INV;
                // After a round the chain holds the end position 10 + 6 + 4 = 20. The first line
                // starts at 0 and would fail the continuity check against it.
                chain.SetArraySize(0);
                p.Cal_Curve_SpeedTime2(0, p.m_gcCmd.GetSize() - 1, next[t], chain);
            }
        });
    // Results are read only after the join, so neither the planners nor next need a lock.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], 3) << t;
        for (int g = 0; g < 3; ++g) {
            const auto& a = planners[t].p.m_gcSpeedGroup[g];
            const auto& b = serial.p.m_gcSpeedGroup[g];
            EXPECT_EQ(Bytes(a.m_cSpeedOutline), Bytes(b.m_cSpeedOutline)) << t << " " << g;
            EXPECT_EQ(a.m_fRunTime, b.m_fRunTime) << t << " " << g;
        }
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Std(planners[t].p.m_gcCmd[c].m_gfPointTime), Std(serial.p.m_gcCmd[c].m_gfPointTime)) << t;
    }
}
