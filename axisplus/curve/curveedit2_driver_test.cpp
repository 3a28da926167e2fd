// The planning driver of planner 2 (states, hand-over of triggers, end
// check, interleaving) and the queries on a planned curve.
#include <cmath>

#include "axisplus/coordconv/coordconv2user_testhelper.h"
#include "axisplus/curve/curveedit2_program_testhelper.h"

using namespace curveedit2_test;

namespace {

using Trig = CCurveEdit_2::CTrig_Info;

Trig Mark(int ref, double posOffset, double timeOffset, int val) {
    Trig t;
    t.m_nAttr = 0;
    t.m_nRefPoint = ref;
    t.m_fPosOffset = posOffset;
    t.m_fTimeOffset = timeOffset;
    t.m_nVal = val;
    return t;
}

class CurveEdit2Driver : public ProgramFixture {
protected:
    // Lines along axis 0 and 1 of the given lengths, alternating direction,
    // stopping at the end; marks before the start (1), on command 1 (2) and
    // after the end (3).
    CCurveEdit_2 Lines(std::vector<double> lengths, bool marks = true) {
        CCurveEdit_2 p = Planner();
        double x = 0, y = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            const double nx = i % 2 == 0 ? x + lengths[i] : x;
            const double ny = i % 2 == 0 ? y : y + lengths[i];
            const double endSpeed = i + 1 == lengths.size() ? 0 : 20;
            p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{x, y}, {nx, ny}}), D({20, endSpeed})));
            x = nx;
            y = ny;
        }
        if (marks) {
            p.m_gcTrig.Add(Mark(0, -lengths[0], -0.004, 1));
            p.m_gcTrig.Add(Mark(1, -1, 0, 2));
            p.m_gcTrig.Add(Mark(static_cast<int>(lengths.size()) - 1, 0, 0.01, 3));
        }
        return p;
    }
    static std::vector<int> States(const CCurveEdit_2& p) {
        std::vector<int> s;
        for (int i = 0; i < p.m_gcCmd.GetSize(); ++i) s.push_back(p.m_gcCmd[i].m_nState);
        return s;
    }
    // The mark values the trigger thread's listing sets, in order.
    static std::vector<int> Marks(const std::vector<std::string>& lines) {
        std::vector<int> out;
        for (const std::string& l : lines)
            if (l.rfind("SET_REG_VAL(5,6011,", 0) == 0) out.push_back(std::stoi(l.substr(19)));
        return out;
    }
};

// Records which state the last command had when the first group piece went out.
class WatchingServices : public RecordingServices {
public:
    WatchingServices(CScriptedController& ctl, const CCurveEdit_2& p) : RecordingServices(ctl), m_p(p) {}
    int Set_Thread_Ins_Max(int iThread, int nMax) override {
        if (lastStateAtFirstGroup < 0 && iThread == 4) lastStateAtFirstGroup = m_p.m_gcCmd.GetEndData().m_nState;
        return RecordingServices::Set_Thread_Ins_Max(iThread, nMax);
    }
    int lastStateAtFirstGroup = -1;

private:
    const CCurveEdit_2& m_p;
};

}  // namespace

TEST_F(CurveEdit2Driver, LowTargetsPlanOnlyTheirStagesAndSendNothing) {
    CCurveEdit_2 p = Lines({10, 5, 3});
    EXPECT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_NONE), 1);
    EXPECT_EQ(States(p), (std::vector<int>{0, 0, 0}));

    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_OUTLINE), 1);
    EXPECT_EQ(States(p), (std::vector<int>{2, 2, 2}));
    ASSERT_GT(p.m_gcSpeedGroup.GetSize(), 0);
    for (int g = 0; g < p.m_gcSpeedGroup.GetSize(); ++g) EXPECT_EQ(p.m_gcSpeedGroup[g].m_nState, 0);
    for (int i = 0; i < p.m_gcTrig.GetSize(); ++i) EXPECT_EQ(p.m_gcTrig[i].m_nState, 0);
    EXPECT_TRUE(ctl.Lines(kMain).empty());
    EXPECT_TRUE(ctl.Lines(kTrig).empty());

    // Target 0 plans nothing and finds every command where it stood.
    EXPECT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_NONE), 1);
    EXPECT_EQ(States(p), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(ctl.Lines(kMain).empty());

    // Nothing to plan: no program, no start or end piece demanded.
    CCurveEdit_2 empty = Planner();
    EXPECT_EQ(empty.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    EXPECT_TRUE(ctl.Lines(kMain).empty());
}

TEST_F(CurveEdit2Driver, EveryTriggerReachesItsOwnPieceOnceAndASecondRunSendsTheWholeProgram) {
    CCurveEdit_2 p = Lines({10, 5, 3});
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    for (int i = 0; i < p.m_gcTrig.GetSize(); ++i) EXPECT_EQ(p.m_gcTrig[i].m_nState, 2);
    EXPECT_EQ(p.m_gcTrig[0].m_nGroup, -1);
    EXPECT_EQ(p.m_gcTrig[2].m_nGroup, p.m_gcSpeedGroup.GetSize());
    const std::string first = Listing();
    std::vector<std::string> trig;
    {
        std::istringstream in(first);
        std::string l;
        while (std::getline(in, l)) trig.push_back(l);
    }
    EXPECT_EQ(Marks(trig), (std::vector<int>{1, 2, 3}));

    // The same records again: the whole program from group 0.
    g_nCurveProgramGeneration.store(kFirstGeneration);
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    EXPECT_EQ(Listing(), first);
}

TEST_F(CurveEdit2Driver, StatesAnEarlierRunReachedPassTheEndCheck) {
    CCurveEdit_2 p = Lines({10, 5, 3});
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    Listing();
    // A length query after an import that added nothing, then a solve.
    EXPECT_EQ(p.Cal_All_Info(CurveEdit_Option.m_nLengthPosState), 1);
    EXPECT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_SPEEDTIME), 1);
    EXPECT_EQ(States(p), (std::vector<int>{4, 4, 4}));
    for (int g = 0; g < p.m_gcSpeedGroup.GetSize(); ++g) EXPECT_EQ(p.m_gcSpeedGroup[g].m_nState, 2);
    EXPECT_TRUE(ctl.Lines(kMain).empty());
}

TEST_F(CurveEdit2Driver, FirstGroupsGoOutBeforeTheLastCommandIsOutlined) {
    CCurveEdit_2 p = Planner();
    p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{0, 0}, {1, 0}}), D({20, 20})));
    // Stops every 30 points close groups, so later groups are not needed
    // to plan the earlier ones.
    for (int i = 1; i <= 300; ++i) {
        const double x0 = i, x1 = i + 1;
        p.m_gcCmd.Add(MakeCmd(4, I({0, 1}), M({{x0, std::sin((x0 - 1) / 10)}, {x1, std::sin((x1 - 1) / 10)}}),
                              D({20, i % 30 == 0 ? 0.0 : 20.0})));
    }
    WatchingServices watch(ctl, p);
    CCurve2ProgramServicesScope scope(watch);
    ASSERT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    EXPECT_GE(watch.lastStateAtFirstGroup, 0) << "a group piece went out";
    EXPECT_LT(watch.lastStateAtFirstGroup, CCurveEdit_2::STATE_OUTLINE);
    EXPECT_GT(p.m_gcSpeedGroup.GetSize(), 1);
    Listing();
}

TEST_F(CurveEdit2Driver, LengthAndAxisQueries) {
    CCurveEdit_2 p = Lines({10, 5, 3, 4}, false);
    const double ends[] = {10, 15, 18, 22};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.Get_Curve_LengthPos(i), ends[i], 1e-9) << i;
    // The line-length level is enough: the commands stay outlined only.
    EXPECT_EQ(States(p), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_TRUE(Boxes().empty());

    EXPECT_TRUE(std::isnan(p.Get_Curve_LengthPos(9)));
    EXPECT_EQ(Boxes(),
              std::vector<std::u16string>{u"CCurveEdit_2::Get_Curve_LengthPos\n\n输入了索引号 9 超过了当前的索引范围 [0,3]"});
    CCurveEdit_2 empty = Planner();
    EXPECT_TRUE(std::isnan(empty.Get_Curve_LengthPos(0)));
    EXPECT_EQ(Boxes(),
              std::vector<std::u16string>{u"CCurveEdit_2::Get_Curve_LengthPos\n\n输入了索引号 0 超过了当前的索引范围 [0,-1]"});

    EXPECT_EQ(p.Get_Curve_Axis_Pos(1, 0, nullptr, nullptr), 2);
    int ids[2] = {-1, -1};
    double pos[2] = {0, 0};
    EXPECT_EQ(p.Get_Curve_Axis_Pos(1, 0, ids, pos), 2);
    EXPECT_EQ(std::vector<int>(ids, ids + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<double>(pos, pos + 2), (std::vector<double>{10, 0}));
    EXPECT_EQ(p.Get_Curve_Axis_Pos(1, 1, ids, pos), 2);
    EXPECT_EQ(std::vector<double>(pos, pos + 2), (std::vector<double>{10, 5}));
    CMyArray<int> giAxis;
    CMyArray<double> gfPos;
    EXPECT_EQ(p.Get_Curve_Axis_Pos(2, 1, giAxis, gfPos), 1);
    EXPECT_EQ(Std(gfPos), (std::vector<double>{13, 5}));
    EXPECT_TRUE(zrplus::Reports([&] { p.Get_Curve_Axis_Pos(1, 2, ids, pos); }));
    EXPECT_TRUE(zrplus::Reports([&] { p.Get_Curve_Axis_Pos(1, 0, ids, nullptr); }));
    EXPECT_EQ(States(p), (std::vector<int>{3, 3, 3, 3}));

    // Out of range: the pointer form is silent under the quiet flag, the
    // list form is not.
    const std::vector<std::u16string> box{u"输入的索引号超出指令数量范围"};
    EXPECT_EQ(p.Get_Curve_Axis_Pos(4, 0, ids, pos), 0);
    EXPECT_EQ(Boxes(), box);
    g_bCurveQuiet.store(1);
    EXPECT_EQ(p.Get_Curve_Axis_Pos(4, 0, ids, pos), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(p.Get_Curve_Axis_Pos(-1, 0, giAxis, gfPos), 0);
    EXPECT_EQ(Boxes(), box);
}

TEST_F(CurveEdit2Driver, TheParallelDriverSendsTheSerialProgram) {
    auto curve = [&] {
        CCurveEdit_2 p = Lines({10}, false);
        for (int i = 0; i < 40; ++i) {
            const double x0 = 10 + i, x1 = 11 + i;
            p.m_gcCmd.Add(MakeCmd(4, I({0, 1}), M({{x0, std::sin(i / 5.0)}, {x1, std::sin((i + 1) / 5.0)}}),
                                  D({20, 20})));
        }
        p.m_gcCmd[0].m_cOrg.m_gfSpeed[1] = 20;
        const double y = std::sin(40 / 5.0);
        p.m_gcCmd.Add(MakeCmd(0, I({0, 1}), M({{50, y}, {50, y + 5}}), D({20, 0})));
        p.m_gcTrig.Add(Mark(0, -10, -0.004, 1));
        p.m_gcTrig.Add(Mark(20, 0, 0, 2));
        p.m_gcTrig.Add(Mark(41, 0, 0.01, 3));
        return p;
    };
    g_nCurveProgramGeneration.store(kFirstGeneration);
    CCurveEdit_2 serial = curve();
    ASSERT_EQ(serial.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    const std::string expected = Listing();
    EXPECT_EQ(Marks(ctl.Lines(kTrig)), std::vector<int>{});
    const int saved = CurveEdit_Option.m_nForkThreads;
    for (int workers : {1, 4}) {
        CurveEdit_Option.m_nForkThreads = workers;
        g_nCurveProgramGeneration.store(kFirstGeneration);
        CCurveEdit_2 parallel = curve();
        EXPECT_EQ(parallel.Cal_All_Info2(CCurveEdit_2::STATE_EXEC), 1) << workers;
        EXPECT_EQ(Listing(), expected) << workers;
        for (int n = 0; n < parallel.m_gcCmd.GetSize(); ++n)
            EXPECT_EQ(parallel.m_gcCmd[n].m_nState, CCurveEdit_2::STATE_SPEEDTIME);
    }
    CurveEdit_Option.m_nForkThreads = saved;
}

TEST_F(CurveEdit2Driver, AReportInsideAParallelTaskLeavesTheRunOnTheCallersThread) {
    const int saved = CurveEdit_Option.m_nForkThreads;
    CurveEdit_Option.m_nForkThreads = 4;
    CCurveEdit_2 p = Lines({10, 5}, false);
    // The second line starts 1 away from the end of the first.
    p.m_gcCmd[1].m_cOrg.m_mPos(0, 0) += 1;
    p.m_gcCmd[1].m_cOrg.m_mPos(1, 0) += 1;
    EXPECT_TRUE(zrplus::Reports([&] { p.Cal_All_Info2(CCurveEdit_2::STATE_INV); }));
    CurveEdit_Option.m_nForkThreads = saved;
}

namespace {

using coordconv_test::A;
using coordconv_test::P3;
using coordconv_test::V3;

// Three translations and one rotation about the given direction, carrying the
// tool vector (0, 1, 0); virtual axes 0..5 (vector, point), physical 10..13.
CCurveEdit_2::C_Conv TurningConversion(V3 rotation) {
    coordconv_test::Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddTranslationAxis(V3(0, 0, 1));
    c.AddRotateAxis(rotation, P3(0, 0, 0));
    c.AddOrgTargetPoint(-1, P3(0, 0, 0));
    c.AddOrgTargetVector(-1, V3(0, 1, 0));
    c.m_gfScaleK = A({1, 1, 1, 1});
    CCurveEdit_2::C_Conv conv;
    conv.m_cConv = coordconv2_test::LayerOf(c);
    conv.m_giVirAxis = I({0, 1, 2, 3, 4, 5});
    conv.m_giPhyAxis = I({10, 11, 12, 13});
    return conv;
}

// A line between two poses (vector | point) on the virtual axes, with speed
// limits for the physical axes too.
Cmd PoseLine(std::vector<double> from, std::vector<double> to, double endSpeed) {
    Cmd c = MakeCmd(0, I({0, 1, 2, 3, 4, 5}),
                    M({{from[0], from[1], from[2], from[3], from[4], from[5]},
                       {to[0], to[1], to[2], to[3], to[4], to[5]}}),
                    D({20, endSpeed}));
    c.m_cOrg.m_giCombineVel = I({0, 0, 0, 1, 1, 1});
    c.m_cOrg.m_cSpeedParam = Speeds({0, 1, 2, 3, 4, 5, 10, 11, 12, 13});
    c.m_cCmd = c.m_cOrg;
    return c;
}

}  // namespace

// A pose the conversion cannot reach ends the run with 0 after its message;
// the commands before it keep what was planned, and once a conversion reaches
// the pose the next run goes on from that command to the end.
TEST_F(CurveEdit2Driver, AnUnreachablePoseEndsTheRunAndALaterRunResumesThere) {
    CCurveEdit_2 p = Planner();
    p.m_gcConv.Add(TurningConversion(V3(0, 0, 1)));
    p.m_gcCmd.Add(PoseLine({0, 1, 0, 0, 0, 0}, {0, 1, 0, 10, 0, 0}, 20));
    p.m_gcCmd.Add(PoseLine({0, 1, 0, 10, 0, 0}, {0, 1, 0, 10, 5, 0}, 20));
    // Turning about z keeps the tool vector level: pointing up is out of reach.
    p.m_gcCmd.Add(PoseLine({0, 1, 0, 10, 5, 0}, {0, 0, 1, 10, 5, 3}, 0));
    EXPECT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 0);
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"无法反解"), std::u16string::npos) << Utf16ToUtf8(boxes[0]);
    const std::vector<int> after = States(p);
    EXPECT_GE(after[0], CCurveEdit_2::STATE_INV);
    EXPECT_GE(after[1], CCurveEdit_2::STATE_INV);
    EXPECT_EQ(after[2], CCurveEdit_2::STATE_OUTLINE);
    Listing();

    // Turning about x lifts the vector: the same records now plan to the end.
    p.m_gcConv[0] = TurningConversion(V3(1, 0, 0));
    EXPECT_EQ(p.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    EXPECT_EQ(States(p), (std::vector<int>(3, CCurveEdit_2::STATE_SPEEDTIME)));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(ctl.Lines(kMain).empty());
    CMyArray<int> axes;
    CMyArray<double> end;
    ASSERT_EQ(p.Get_Curve_Axis_Pos(2, 1, axes, end), 1);
    EXPECT_EQ(Std(axes), (std::vector<int>{10, 11, 12, 13}));
    ASSERT_EQ(end.GetSize(), 4);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(end[k], (std::vector<double>{10, 5, 3})[k], 1e-6) << k;
    EXPECT_NEAR(std::fabs(end[3]), 0.25, 1e-6) << "a quarter turn (rotary unit: turns)";
    Listing();
}
