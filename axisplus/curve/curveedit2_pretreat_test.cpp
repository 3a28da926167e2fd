// Pre-treatment of commands, the speed-parameter operations, the trigger
// key order and the helpers over the outline services.
#include <cmath>
#include <limits>

#include "axisplus/curve/curveedit2_testhelper.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"

using namespace curveedit2_test;

namespace {

class CurveEdit2PreTreat : public CurveFixture {};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A free-curve point from (x, 0) to (x + 1, 0) in the path columns; with
// rotate set, the path stays and the rotation column 2 moves instead.
Cmd Point(double x, int rotate, int attr = 4) {
    Cmd c = rotate ? MakeCmd(attr, I({0, 1, 2}), M({{x, 0, x}, {x, 0, x + 1}}), D({5, 6}))
                   : MakeCmd(attr, I({0, 1, 2}), M({{x, 0, 0}, {x + 1, 0, 0}}), D({5, 6}));
    c.m_cOrg.m_giCombineVel = I({1, 1, 0});
    c.m_cCmd.m_giCombineVel = I({1, 1, 0});
    return c;
}

// Pre-treats every command in order the way the driver does: the working
// copy is made from the imported description right before.
void PreTreatAll(CMyArray<Cmd>& cmds, CMyArray<CCurveEdit_2::C_Conv>& convs) {
    for (int n = 0; n < cmds.GetSize(); ++n) {
        cmds[n].m_cCmd = cmds[n].m_cOrg;
        ASSERT_EQ(CCurveEdit_2::PreTreat(cmds, n, convs), 1) << n;
    }
}

}  // namespace

TEST_F(CurveEdit2PreTreat, WaitsForThePredecessorAndDecidesWhichPointsStayFree) {
    CMyArray<CCurveEdit_2::C_Conv> convs;
    // {point, point, timed wait, point, point(last)}
    CMyArray<Cmd> cmds;
    cmds.Add(Point(0, 0));
    cmds.Add(Point(1, 0));
    Cmd wait = MakeCmd(10, I({0, 1, 2}), M({{2, 0, 0}}), D({0}));
    wait.m_cOrg.m_giCombineVel = I({1, 1, 0});
    cmds.Add(wait);
    cmds.Add(Point(2, 0));
    cmds.Add(Point(3, 0));

    // Command 1 before command 0: refused, nothing changes.
    cmds[1].m_cCmd = cmds[1].m_cOrg;
    EXPECT_EQ(CCurveEdit_2::PreTreat(cmds, 1, convs), 0);
    EXPECT_EQ(cmds[1].m_nState, 0);

    PreTreatAll(cmds, convs);
    EXPECT_EQ(cmds[0].m_cCmd.m_nAttr, 4) << "followed by an ordinary point";
    EXPECT_EQ(cmds[0].m_cCmd.m_gfSpeed.GetEndData(), 6);
    EXPECT_EQ(cmds[1].m_cCmd.m_nAttr, 0) << "a wait follows";
    EXPECT_EQ(cmds[3].m_cCmd.m_nAttr, 4);
    EXPECT_EQ(cmds[4].m_cCmd.m_nAttr, 0) << "the last command";
    for (int n = 0; n < 5; ++n) EXPECT_EQ(cmds[n].m_nState, 1);

    // A single free-curve point is a line.
    CMyArray<Cmd> single;
    single.Add(Point(0, 0));
    PreTreatAll(single, convs);
    EXPECT_EQ(single[0].m_cCmd.m_nAttr, 0);

    // Padding comes from the predecessor, the conversions' order is applied
    // and repeated points are removed.
    CMyArray<Cmd> pad;
    pad.Add(MakeCmd(0, I({0, 1, 2}), M({{0, 0, 0}, {1, 2, 3}}), D({0, 5})));
    pad.Add(MakeCmd(0, I({1, 0}), M({{2, 1}, {2, 1}, {4, 3}}), D({5, 5, 7})));
    CMyArray<CCurveEdit_2::C_Conv> order;
    order.IncSize();
    order[0].m_giVirAxis = I({0, 1, 2});
    order[0].m_giPhyAxis = I({5, 6, 7});
    PreTreatAll(pad, order);
    EXPECT_EQ(Std(pad[1].m_cCmd.m_giAxis), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(pad[1].m_cCmd.m_mPos.GetRowCount(), 2);
    EXPECT_EQ(Row(pad[1].m_cCmd.m_mPos, 1), (std::vector<double>{3, 4, 3}));
    EXPECT_EQ(Std(pad[1].m_cCmd.m_gfSpeed), (std::vector<double>{5, 7}));
}

// A command that drives fewer axes than its predecessor is padded with
// them; when it is not the last, the rotation test against its successor
// reads one path-velocity flag per column, padded ones included.
TEST_F(CurveEdit2PreTreat, PaddedCommandInTheMiddleKeepsOneFlagPerColumn) {
    CMyArray<CCurveEdit_2::C_Conv> convs;
    CMyArray<Cmd> cmds;
    cmds.Add(Point(0, 0));
    Cmd two = MakeCmd(4, I({0, 1}), M({{1, 0}, {2, 0}}), D({5, 6}));
    two.m_cOrg.m_giCombineVel = I({1, 1});
    cmds.Add(two);
    cmds.Add(Point(2, 0));
    PreTreatAll(cmds, convs);
    EXPECT_EQ(Std(cmds[1].m_cCmd.m_giAxis), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Std(cmds[1].m_cCmd.m_giCombineVel), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(cmds[1].m_cCmd.m_nAttr, 4) << "still a free point: nothing rotates";
}

// A run of tool-centre rotations: each is judged against its successor's
// imported description, so the first pass, when the successors' working
// copies are still empty, keeps the points free and their end speeds, and
// a re-plan gives the same working copies.
TEST_F(CurveEdit2PreTreat, ToolCentreRotationsAreJudgedOnTheSuccessorsImportedDescription) {
    CMyArray<CCurveEdit_2::C_Conv> convs;
    CMyArray<Cmd> cmds;
    for (int i = 0; i < 4; ++i) cmds.Add(Point(0, 1));
    cmds.Add(Point(0, 0));  // an ordinary move after the rotations
    for (int n = 0; n < cmds.GetSize(); ++n) cmds[n].m_cCmd = Data();

    PreTreatAll(cmds, convs);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(cmds[n].m_cCmd.m_nAttr, 4) << n;
        EXPECT_EQ(cmds[n].m_cCmd.m_gfSpeed.GetEndData(), 6) << n;
    }
    // The last rotation differs from the move after it: it stops there.
    EXPECT_EQ(cmds[3].m_cCmd.m_nAttr, 0);
    EXPECT_EQ(cmds[3].m_cCmd.m_gfSpeed.GetEndData(), 0);

    CMyArray<Cmd> first = cmds;
    for (int n = 0; n < cmds.GetSize(); ++n) cmds[n].m_nState = 0;
    PreTreatAll(cmds, convs);
    for (int n = 0; n < cmds.GetSize(); ++n) {
        EXPECT_EQ(cmds[n].m_cCmd.m_nAttr, first[n].m_cCmd.m_nAttr) << n;
        EXPECT_EQ(Std(cmds[n].m_cCmd.m_gfSpeed), Std(first[n].m_cCmd.m_gfSpeed)) << n;
        EXPECT_TRUE(cmds[n].m_cCmd.m_mPos == first[n].m_cCmd.m_mPos) << n;
    }
}

TEST_F(CurveEdit2PreTreat, CheckValidTable) {
    struct Case {
        const char* what;
        CCurveEdit_2::C_SpeedParam p;
        const char16_t* message;  // null: passes
    };
    CCurveEdit_2::C_SpeedParam acc = Speeds({0, 1});
    acc.gfAxis_Acc[1] = kInf;
    CCurveEdit_2::C_SpeedParam jerk = Speeds({0});
    jerk.gfAxis_Jerk[0] = kNaN;
    const Case cases[] = {
        {"axes 0 and 1000, zero limits", Speeds({0, 1000}, 0, 0, 0), nullptr},
        {"axis -1", Speeds({-1}), u"giAxis[0] = -1值异常 ."},
        {"axis 1001", Speeds({3, 1001}), u"giAxis[1] = 1001值异常 ."},
        {"repeated axis", Speeds({2, 0, 2}), u"输入了重复的轴 ID"},
        {"velocity 1e21", Speeds({0}, 1e21), u"gfAxis_Vel[0] 值异常 ."},
        {"velocity subnormal", Speeds({0}, 1e-310), u"gfAxis_Vel[0] 值异常 ."},
        {"acceleration infinite", acc, u"gfAxis_Acc[1] 值异常 ."},
        {"jerk NaN", jerk, u"gfAxis_Jerk[0] 值异常 ."},
    };
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_EQ(c.p.Check_Valid(), 1) << c.what;
            EXPECT_TRUE(Boxes().empty()) << c.what;
            continue;
        }
        EXPECT_THROW(c.p.Check_Valid(), CMy_Assert_Exception) << c.what;
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{c.message}) << c.what;
        EXPECT_NE(Report().find(c.message), std::u16string::npos) << c.what;
    }
    CCurveEdit_2::C_SpeedParam unequal = Speeds({0, 1});
    unequal.gfAxis_Jerk.DelEndData();
    EXPECT_THROW(unequal.Check_Valid(), CMy_Assert_Exception);
    EXPECT_TRUE(Boxes().empty());
}

// In test mode a refused speed set still ends the check with its report,
// but no box waits for a user.
TEST_F(CurveEdit2PreTreat, InTestModeTheCheckFailsWithoutABox) {
    CurveEdit2_TestMode.store(1);
    EXPECT_THROW(Speeds({2, 0, 2}).Check_Valid(), CMy_Assert_Exception);
    CurveEdit2_TestMode.store(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_NE(Report().find(u"输入了重复的轴 ID"), std::u16string::npos);
}

TEST_F(CurveEdit2PreTreat, SubSetsAndExactEquality) {
    CCurveEdit_2::C_SpeedParam set = Speeds({1, 5, 7});
    set.gfAxis_Vel = D({10, 50, 70});
    const CCurveEdit_2::C_SpeedParam sub = set.GetSubAxis(I({5, 1}));
    EXPECT_EQ(Std(sub.giAxis), (std::vector<int>{5, 1}));
    EXPECT_EQ(Std(sub.gfAxis_Vel), (std::vector<double>{50, 10}));
    EXPECT_EQ(set.GetSubAxis(I({})).giAxis.GetSize(), 0);
    EXPECT_THROW(set.GetSubAxis(I({9})), CMy_Assert_Exception);

    EXPECT_TRUE(set == set);
    CCurveEdit_2::C_SpeedParam jerk = set;
    jerk.gfAxis_Jerk[2] = std::nextafter(jerk.gfAxis_Jerk[2], kInf);
    EXPECT_FALSE(set == jerk);
    EXPECT_FALSE(Speeds({1, 5}) == Speeds({5, 1}));
    CCurveEdit_2::C_SpeedParam nan = Speeds({1}, kNaN);
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(Speeds({1}) == Speeds({1, 2}));
}

TEST_F(CurveEdit2PreTreat, TriggerKeysSortStablyAndNaNComparesFalse) {
    using K = CCurveEdit_2::CTrig_Info_Sort1;
    const K a{3, 0.5, 0}, b{3, 0.5, 0.1}, c{3, 1.0, -5}, d{4, -1, 0};
    EXPECT_TRUE(a <= b && b <= c && c <= d);
    EXPECT_FALSE(b <= a || c <= b || d <= c);
    EXPECT_TRUE(a <= a);
    const K n{3, kNaN, 0};
    EXPECT_FALSE(n <= a);
    EXPECT_FALSE(a <= n);
    EXPECT_TRUE((K{2, kNaN, 0} <= a));  // the reference command decides first

    // The merge sort keeps equal keys in their input order.
    CMyArray<K> keys;
    for (const K& k : {d, a, c, a, b, a}) keys.Add(k);
    CMyArray<int> index;
    keys.SortIndex(index);
    EXPECT_EQ(Std(index), (std::vector<int>{1, 3, 5, 4, 2, 0}));

    using K2 = CCurveEdit_2::CTrig_Info_Sort2;
    EXPECT_TRUE((K2{9, 3, 0.5, 0} <= K2{0, 3, 0.5, 0.1}));
    EXPECT_TRUE((K2{9, 3, 0.5, 0} <= K2{0, 3, 0.5, 0}));
    EXPECT_THROW((K2{0, 3, kNaN, 0} <= K2{0, 3, 0, 0}), CMy_Assert_Exception);
    EXPECT_THROW((K2{0, 3, 0, 0} <= K2{0, 3, 1e21, 0}), CMy_Assert_Exception);
}

TEST_F(CurveEdit2PreTreat, PointOffsetsFollowTheIndexMapOfADataSlot) {

    {
        DEZUvavevUzavurodu ctl;
        double map[3] = {0, 11, 22};
        ctl.SetDataList(0, map, 1, 3);
        CMyArray<int> offsets = I({0, 1, 2, -1});
        CCurveEdit_2::ReOrder_PointOffset_IncPoint(ctl, 0, offsets);
        EXPECT_EQ(Std(offsets), (std::vector<int>{0, 11, 22, -1}));

        double map2[2] = {5, 7};
        ctl.SetDataList(1, map2, 1, 2);
        CMyArray<int> o2 = I({1, -1, 0});
        CCurveEdit_2::ReOrder_PointOffset_IncPoint(ctl, 1, o2);
        EXPECT_EQ(Std(o2), (std::vector<int>{7, -1, 5}));

        CMyArray<int> beyond = I({1, 3});
        EXPECT_THROW(CCurveEdit_2::ReOrder_PointOffset_IncPoint(ctl, 0, beyond), CMy_Assert_Exception);
        EXPECT_EQ(beyond[0], 11) << "offsets before the failing one are mapped";

        double twoRows[4] = {0, 1, 2, 3};
        ctl.SetDataList(2, twoRows, 2, 2);
        CMyArray<int> any = I({0});
        EXPECT_THROW(CCurveEdit_2::ReOrder_PointOffset_IncPoint(ctl, 2, any), CMy_Assert_Exception);

        // Points with their line times into an outline slot.
        CMyMatx pts = M({{0, 0}, {3, 4}, {3, 10}});
        CMyArray<double> times = D({0, 5, 11});
        CCurveEdit_2::GetOutLineParameterFromPointsAndSectionTimes(ctl, 3, pts, times);
        double* p = nullptr;
        int nDem = 0, nPoint = 0;
        ctl.GetPositionPoints(3, p, nDem, nPoint);
        EXPECT_EQ(nDem, 2);
        EXPECT_EQ(nPoint, 3);
        CMyArray<double> shortTimes = D({0, 5});
        EXPECT_THROW(CCurveEdit_2::GetOutLineParameterFromPointsAndSectionTimes(ctl, 4, pts, shortTimes),
                     CMy_Assert_Exception);
        // Nothing was sent to the slot: it still holds no points.
        EXPECT_THROW(ctl.GetPositionPoints(4, p, nDem, nPoint), CMy_Assert_Exception);
    }

}
