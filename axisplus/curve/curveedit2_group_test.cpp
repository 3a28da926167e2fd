// Splitting pre-treated commands into speed groups.
#include "axisplus/curve/curveedit2_testhelper.h"

using namespace curveedit2_test;

namespace {

class CurveEdit2Group : public CurveFixture {};

// Two rows make one segment, so each line adds one point to its group. The last speed entry is the
// end speed the split reads.
Cmd Line(double x, double endSpeed) { return MakeCmd(0, I({0, 1}), M({{x, 0}, {x + 1, 0}}), D({1, endSpeed})); }
// Attribute 10 is the lowest value the split takes for a wait.
Cmd Wait(double x) { return MakeCmd(10, I({0, 1}), M({{x, 0}}), D({0})); }

struct G {
    int start, end;
    double startVel, endVel;
    bool operator==(const G&) const = default;
};
// GoogleTest uses this to print readable groups when a comparison fails.
std::ostream& operator<<(std::ostream& o, const G& g) {
    return o << "[" << g.start << ".." << g.end << "] " << g.startVel << "->" << g.endVel;
}

// Also checks that splitting leaves every new group in state 0.
std::vector<G> Groups(const CCurveEdit_2& p) {
    std::vector<G> out;
    for (int i = 0; i < p.m_gcSpeedGroup.GetSize(); ++i) {
        const auto& g = p.m_gcSpeedGroup[i];
        EXPECT_EQ(g.m_nState, 0);
        out.push_back({g.m_nStartCmd, g.m_nEndCmd, g.m_fStartVel, g.m_fEndVel});
    }
    return out;
}

// Pre-treats the commands one by one and splits after each, as the driver does.
void PlanOneByOne(CCurveEdit_2& p) {
    CMyArray<CCurveEdit_2::C_Conv> none;
    for (int n = 0; n < p.m_gcCmd.GetSize(); ++n) {
        // Copying from m_cOrg first lets a test edit m_cOrg and have the change reach the split.
        p.m_gcCmd[n].m_cCmd = p.m_gcCmd[n].m_cOrg;
        // A failed assertion leaves only this helper; the calling test still runs its own checks.
        ASSERT_EQ(CCurveEdit_2::PreTreat(p.m_gcCmd, n, none), 1);
        ASSERT_EQ(p.Split_SpeedGroup(n), 1);
    }
}

}  // namespace

TEST_F(CurveEdit2Group, StopsWaitsAndTheLastCommandCloseGroupsAtZero) {
    CCurveEdit_2 p;
    p.m_gcCmd.Add(Line(0, 5));
    p.m_gcCmd.Add(Line(1, 0));
    p.m_gcCmd.Add(Line(2, 5));
    p.m_gcCmd.Add(Wait(3));
    p.m_gcCmd.Add(Line(3, 5));
    PlanOneByOne(p);
    // Command 1 stops by itself, command 2 is closed by the wait behind it, the wait forms its own
    // group, and command 4 ends at 0 as the last one despite its speed of 5.
    EXPECT_EQ(Groups(p), (std::vector<G>{{0, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}, {4, 4, 0, 0}}));
    // Command 3 first gets index 1 while command 2 is still open, then 2 once the call for n = 3
    // closes that group.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(p.m_gcCmd[n].m_nSpeedGroup, std::vector<int>({0, 0, 1, 2, 3})[n]) << n;

    // A second call with the same last command appends nothing.
    p.Split_SpeedGroup(4);
    EXPECT_EQ(p.m_gcSpeedGroup.GetSize(), 4);

    // A negative end speed counts as a stop.
    CCurveEdit_2 q;
    q.m_gcCmd.Add(Line(0, -1));
    q.m_gcCmd.Add(Line(1, 5));
    PlanOneByOne(q);
    EXPECT_EQ(Groups(q), (std::vector<G>{{0, 0, 0, 0}, {1, 1, 0, 0}}));
}

TEST_F(CurveEdit2Group, ChangedSpeedParametersHandOverTheEndSpeed) {
    CCurveEdit_2 p;
    for (int i = 0; i < 4; ++i) p.m_gcCmd.Add(Line(i, 5 + i));
    // Command 2 has a different acceleration for axis 1.
    for (int i = 2; i < 4; ++i) p.m_gcCmd[i].m_cOrg.m_cSpeedParam.gfAxis_Acc[1] = 999;
    PlanOneByOne(p);
    // Command 1 ends at 5 + 1 = 6, which also starts the second group. Command 3 would end at 8
    // but is last, so 0 is stored.
    EXPECT_EQ(Groups(p), (std::vector<G>{{0, 1, 0, 6}, {2, 3, 6, 0}}));
}

TEST_F(CurveEdit2Group, AGroupClosesOnceItHoldsMoreThanTheMostPoints) {
    CCurveEdit_2 p;
    for (int i = 0; i < 160; ++i) p.m_gcCmd.Add(Line(i, 2));
    // Command i brings the count to i + 1, so command 150 is the first to pass the limit. Its
    // distinct speed 8 shows that the closing command supplies the speed handed over.
    p.m_gcCmd[150].m_cOrg.m_gfSpeed.GetEndData() = 8;
    PlanOneByOne(p);
    EXPECT_EQ(Groups(p), (std::vector<G>{{0, 150, 0, 8}, {151, 159, 8, 0}}));

    // Without the newer commands pre-treated, the split stops at nLast and
    // gives the next command its group index.
    CCurveEdit_2 q;
    for (int i = 0; i < 3; ++i) q.m_gcCmd.Add(Line(i, 2));
    CMyArray<CCurveEdit_2::C_Conv> none;
    q.m_gcCmd[0].m_cCmd = q.m_gcCmd[0].m_cOrg;
    CCurveEdit_2::PreTreat(q.m_gcCmd, 0, none);
    q.Split_SpeedGroup(0);
    // Command 0 still moves at its end and is not the last in the list, so its group stays open.
    EXPECT_EQ(q.m_gcSpeedGroup.GetSize(), 0);
    EXPECT_EQ(q.m_gcCmd[1].m_nSpeedGroup, 0);
    // The loop breaks at command 1, so command 2 keeps the index it had before the call.
    EXPECT_EQ(q.m_gcCmd[2].m_nSpeedGroup, -1);
}

TEST_F(CurveEdit2Group, BrokenCommandsRaiseTheReport) {
    CCurveEdit_2 noSpeed;
    noSpeed.m_gcCmd.Add(Line(0, 2));
    noSpeed.m_gcCmd.Add(Line(1, 2));
    noSpeed.m_gcCmd[0].m_cCmd.m_gfSpeed = D({});
    EXPECT_THROW(noSpeed.Split_SpeedGroup(1), CMy_Assert_Exception);

    CCurveEdit_2 noRows;
    noRows.m_gcCmd.Add(Line(0, 2));
    noRows.m_gcCmd.Add(Line(1, 2));
    // The row check is reached only if nothing closes the group earlier, hence the non-zero end
    // speed and a following line with equal speed parameters.
    noRows.m_gcCmd[0].m_cCmd.m_mPos = CMyMatx();
    EXPECT_THROW(noRows.Split_SpeedGroup(1), CMy_Assert_Exception);
}
