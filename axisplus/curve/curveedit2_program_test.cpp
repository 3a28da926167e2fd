// The controller programs of planner 2: golden listings of both threads,
// the tick clocks, the group start check under the slot lock, the action
// checks, and the driver's hand-over of triggers and end check.
#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/curve/curveedit2_program_testhelper.h"
#include "axisplus/program/controller_jmp.h"

using namespace curveedit2_test;

namespace {

using Trig = CCurveEdit_2::CTrig_Info;

Trig MakeTrig(int attr, int ref, double posOffset, double timeOffset, int target = 1, int val = 1,
              double fval = 0.0) {
    Trig t;
    t.m_nAttr = attr;
    t.m_nRefPoint = ref;
    t.m_fPosOffset = posOffset;
    t.m_fTimeOffset = timeOffset;
    t.m_nTarget = target;
    t.m_nVal = val;
    t.m_fVal = fval;
    return t;
}

// A line in state 0 along axes 0 and 1.
Cmd Line2(double x0, double y0, double x1, double y1, double v0, double v1) {
    return MakeCmd(0, I({0, 1}), M({{x0, y0}, {x1, y1}}), D({v0, v1}));
}

class CurveEdit2Program : public ProgramFixture {
protected:
    // Listing A: two lines, a pulse on the first and a mark on the second.
    CCurveEdit_2 CurveA() {
        CCurveEdit_2 p = Planner();
        p.m_gcCmd.Add(Line2(0, 0, 10, 0, 20, 20));
        p.m_gcCmd.Add(Line2(10, 0, 10, 5, 20, 0));
        p.m_gcTrig.Add(MakeTrig(2, 0, -5, 0, 2, 1, 0.01));
        p.m_gcTrig.Add(MakeTrig(0, 1, -1, 0, 0, 7));
        return p;
    }
    // Every published generation of the main thread's listing, in order.
    static std::vector<int> Publishes(const std::string& listing) {
        std::vector<int> out;
        std::istringstream in(listing);
        std::string line, prev;
        while (std::getline(in, line)) {
            if (line.rfind("SET_REG_VAL_R(4,", 0) == 0 && line.find(",5,6012)") != std::string::npos) {
                std::smatch m;
                std::regex_search(prev, m, std::regex(R"(,(\d+)\)$)"));
                out.push_back(std::stoi(m[1].str()));
            }
            prev = line;
        }
        return out;
    }
};

}  // namespace

TEST_F(CurveEdit2Program, GoldenListings) {
    // A: the start piece, one group with both triggers, the end piece.
    CCurveEdit_2 a = CurveA();
    ASSERT_EQ(a.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    const std::string la = Listing();
    ExpectGolden("listing_a", la);
    const std::vector<int> ga = Publishes(la);
    ASSERT_GE(ga.size(), 3u);
    for (size_t i = 0; i < ga.size(); ++i) EXPECT_EQ(ga[i], kFirstGeneration + static_cast<int>(i));

    // B: a line, a wait for input 3 with a mark at it, a line, a pulse after
    // the end.
    CCurveEdit_2 b = Planner();
    b.m_gcCmd.Add(Line2(0, 0, 10, 0, 20, 0));
    Cmd wait = MakeCmd(11, I({0, 1}), M({{10, 0}}), D({0}));
    wait.m_cOrg.m_nWaitTarget = 3;
    wait.m_cOrg.m_nWaitState = 1;
    b.m_gcCmd.Add(wait);
    b.m_gcCmd.Add(Line2(10, 0, 10, 2, 20, 0));
    b.m_gcTrig.Add(MakeTrig(0, 1, 0, 0, 0, 9));
    b.m_gcTrig.Add(MakeTrig(2, 2, 0, 0.01, 2, 1, 0.005));
    ASSERT_EQ(b.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    const std::string lb = Listing();
    ExpectGolden("listing_b", lb);
    // The second program continues the generations of the first.
    EXPECT_EQ(Publishes(lb).front(), ga.back() + 1);

    // C: a trigger 3.1 ticks before the start on a 1 ms tick.
    SetKeptSecondsPerTick(0.001);
    CCurveEdit_2 c = Planner();
    c.m_gcCmd.Add(Line2(0, 0, 10, 0, 20, 0));
    c.m_gcTrig.Add(MakeTrig(1, 0, -10, -0.0031, 2, 1));
    ASSERT_EQ(c.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    ExpectGolden("listing_c", Listing());
}

TEST_F(CurveEdit2Program, LeadInAndEndClockPasses) {
    // Pass counts of the tick clocks: SET_REG_VAL of the limit register.
    auto limitOf = [&](const std::vector<std::string>& main) {
        for (const std::string& l : main)
            if (l.rfind("FOR_WHILE", 0) == 0 || l.find("CMPHE_R_R") != std::string::npos) break;
        std::string last;
        for (size_t i = 0; i + 1 < main.size(); ++i)
            if (main[i].rfind("SET_REG_VAL(4,", 0) == 0 && main[i + 1].rfind("SET_REG_VAL(4,", 0) == 0)
                last = main[i + 1];
        return last;
    };
    SetKeptSecondsPerTick(0.002);
    struct Case {
        std::vector<double> delays;
        const char* limit;
    };
    const Case cases[] = {{{}, ",1)"}, {{0.001, 0.005}, ",3)"}, {{0.001, 0.0024}, ",2)"}};
    for (const Case& k : cases) {
        CMyArray<Trig> trigs;
        for (double d : k.delays) {
            Trig t = MakeTrig(0, 0, 0, 0);
            t.m_fWaitLineTime = 0;
            t.m_fDelay = d;
            trigs.Add(t);
        }
        ASSERT_EQ(CCurveEdit_2::Exec_EndCmd(kMain, kTrig, trigs), 1);
        const std::vector<std::string> main = ctl.TakeLines(kMain);
        const std::string lim = limitOf(main);
        EXPECT_NE(lim.find(k.limit), std::string::npos) << lim;
        EXPECT_EQ(lim.find(",6020,"), std::string::npos) << "the limit is not the publish register";
        const std::vector<std::string> trig = ctl.TakeLines(kTrig);
        EXPECT_EQ(std::count(trig.begin(), trig.end(), "SET_REG_VAL(5,6011,1)"), static_cast<long>(k.delays.size()));
    }
    // An end trigger needs a delay above 0 and no line time.
    CMyArray<Trig> bad;
    bad.Add(MakeTrig(0, 0, 0, 0));
    bad[0].m_fWaitLineTime = 0;
    bad[0].m_fDelay = 0;
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_EndCmd(kMain, kTrig, bad); }));
    bad[0].m_fDelay = 0.001;
    bad[0].m_fWaitLineTime = 0.5;
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_EndCmd(kMain, kTrig, bad); }));
    EXPECT_TRUE(ctl.TakeLines(kTrig).empty());
    ctl.TakeLines(kMain);
    ctl.TakeLines(kTrig);

    // A back-jump window that is not set: 0 before anything of the trigger thread.
    services.backJmpResult = 0;
    CMyArray<Trig> none;
    EXPECT_EQ(CCurveEdit_2::Exec_EndCmd(kMain, kTrig, none), 0);
    EXPECT_TRUE(ctl.TakeLines(kMain).empty());
    EXPECT_EQ(ctl.TakeLines(kTrig), std::vector<std::string>{"SetBackJmpInsSize_Ex(5,20)"});
}

// A tick clock's pass count is an int on the controller: a lead-in or an
// end delay of more ticks is refused before any trigger loop is emitted,
// instead of wrapping round to a count below one pass.
TEST_F(CurveEdit2Program, TickClocksBeyondTheControllersRangeEmitNothingOfTheTriggers) {
    SetKeptSecondsPerTick(0.001);
    CMyArray<Trig> late;
    late.Add(MakeTrig(0, 0, 0, 0));
    late[0].m_fWaitLineTime = 0;
    late[0].m_fDelay = 2147483.6465;  // 2147483647 passes: the largest count
    ASSERT_EQ(CCurveEdit_2::Exec_EndCmd(kMain, kTrig, late), 1);
    ctl.TakeLines(kMain);
    ctl.TakeLines(kTrig);
    late[0].m_fDelay = 2147483.6475;  // one more
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_EndCmd(kMain, kTrig, late); }));
    EXPECT_TRUE(ctl.TakeLines(kMain).empty());
    EXPECT_TRUE(ctl.TakeLines(kTrig).empty());

    CCurveEdit_2 c = Planner();
    c.m_gcCmd.Add(Line2(0, 0, 10, 0, 20, 0));
    c.m_gcTrig.Add(MakeTrig(1, 0, -10, -1e7, 2, 1));
    EXPECT_TRUE(zrplus::Reports([&] { c.Cal_All_Info(CCurveEdit_2::STATE_EXEC); }));
    ctl.TakeLines(kMain);
    EXPECT_TRUE(ctl.TakeLines(kTrig).empty());
}

TEST_F(CurveEdit2Program, GroupStartWithinTheToleranceAndTheSlotLockFreedOnEveryWay) {
    LinePlanner lp;
    lp.Line(10);
    lp.Group(0, 0);
    ASSERT_EQ(lp.PlanAll(), 1);
    const CCurveEdit_2::tSpeed_Group& g = lp.p.m_gcSpeedGroup[0];
    CMyArray<Trig> none;
    auto slotFree = [] {
        auto f = std::async(std::launch::async, [] {
            Lock_OutlineSlot(kSlot);
            Unlock_OutlineSlot(kSlot);
        });
        return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    CMyArray<double> pos = D({2e-8});
    EXPECT_EQ(CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, lp.p.m_gcCmd[0], none, 0, pos), 1);
    EXPECT_DOUBLE_EQ(pos[0], 10.0);
    EXPECT_TRUE(slotFree());
    const std::vector<std::string> main = ctl.TakeLines(kMain);
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(main.back(), "TILL_INTERPOLATION_S_AFTER_END(4,7,0,0,0)");

    pos = D({3e-8});
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, lp.p.m_gcCmd[0], none, 0, pos); }));
    EXPECT_TRUE(slotFree());
    for (const std::string& l : ctl.TakeLines(kMain)) EXPECT_EQ(l.find("TILL_INTERPOLATION"), std::string::npos);
    ctl.TakeLines(kTrig);

    // A running position of more axes than the outline's, output axes other
    // than its columns, and a refused trigger window: no motion in any case.
    pos = D({0, 0});
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, lp.p.m_gcCmd[0], none, 0, pos); }));
    EXPECT_TRUE(slotFree());
    for (const std::string& l : ctl.TakeLines(kMain)) EXPECT_EQ(l.find("TILL_INTERPOLATION"), std::string::npos);
    ctl.TakeLines(kTrig);
    pos = D({0});
    CCurveEdit_2::C_Cmd twoAxes = lp.p.m_gcCmd[0];
    twoAxes.m_cAxisSpeedParam.giAxis.Add(1);
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, twoAxes, none, 0, pos); }));
    EXPECT_TRUE(slotFree());
    for (const std::string& l : ctl.TakeLines(kMain)) EXPECT_EQ(l.find("TILL_INTERPOLATION"), std::string::npos);
    ctl.TakeLines(kTrig);
    services.refuseBackJmpOf = kTrig;
    EXPECT_EQ(CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, lp.p.m_gcCmd[0], none, 0, pos), 0);
    services.refuseBackJmpOf = -1;
    EXPECT_TRUE(slotFree());
    for (const std::string& l : ctl.TakeLines(kMain)) EXPECT_EQ(l.find("TILL_INTERPOLATION"), std::string::npos);
    EXPECT_EQ(ctl.TakeLines(kTrig).back(), "SetBackJmpInsSize_Ex(5,20)");
}

TEST_F(CurveEdit2Program, RefusedActionsEmitNothingOfTheTriggerAndTheNextProgramIsWhole) {
    services.syncTime[2] = 0.5;
    struct Case {
        const char* what;
        int attr, target;
        double delay;
        std::vector<double> speed;
    };
    const Case cases[] = {
        {"output level with delay plus sync below 0", 1, 2, -0.0006, {}},
        {"axis move with two limits", 3, 1, 0, {1, 2}},
        {"axis move with four limits", 4, 1, 0, {1, 2, 3, 4}},
        {"axis move with a limit of 0", 3, 1, 0, {1, 0, 3}},
        {"axis stop of axis -1", 5, -1, 0, {}},
        {"a kind without action", 7, 1, 0, {}},
    };
    LinePlanner lp;
    lp.Line(10);
    lp.Group(0, 0);
    ASSERT_EQ(lp.PlanAll(), 1);
    for (const Case& k : cases) {
        CMyArray<Trig> trigs;
        trigs.Add(MakeTrig(0, 0, 0, 0));  // a mark before it: nothing of it goes out either
        trigs[0].m_fWaitLineTime = 1;
        Trig t = MakeTrig(k.attr, 0, 0, 0, k.target);
        t.m_fWaitLineTime = 2;
        t.m_fDelay = k.delay;
        for (double v : k.speed) t.m_gfSpeed.Add(v);
        trigs.Add(t);
        CMyArray<double> pos = D({0});
        EXPECT_TRUE(zrplus::Reports(
            [&] { CCurveEdit_2::Exec(kSlot, kMain, kTrig, lp.p.m_gcSpeedGroup[0], lp.p.m_gcCmd[0], trigs, 0, pos); }))
            << k.what;
        EXPECT_EQ(ctl.TakeLines(kTrig), std::vector<std::string>{"Set_Thread_Ins_Max(5,0)"}) << k.what;
        for (const std::string& l : ctl.TakeLines(kMain)) EXPECT_EQ(l.find("TILL_INTER"), std::string::npos);
    }
    // The same threads then take a whole program.
    g_nCurveProgramGeneration.store(kFirstGeneration);
    CCurveEdit_2 a = CurveA();
    ASSERT_EQ(a.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    const std::string after = Listing();
    g_nCurveProgramGeneration.store(kFirstGeneration);
    CCurveEdit_2 fresh = CurveA();
    ASSERT_EQ(fresh.Cal_All_Info(CCurveEdit_2::STATE_EXEC), 1);
    EXPECT_EQ(after, Listing());
}

// The axis actions of triggers: a move to a position or by a distance takes
// the limits and goes, a stop stops the axis; each on the trigger thread,
// after the trigger's clock.
TEST_F(CurveEdit2Program, AxisTriggersMoveToAPositionByADistanceOrStopTheAxis) {
    LinePlanner lp;
    lp.Line(10);
    lp.Group(0, 0);
    ASSERT_EQ(lp.PlanAll(), 1);
    const struct {
        int attr;
        std::vector<std::string> expected;
    } cases[] = {
        {3, {"SET_MAX_VEL(5,3,10)", "SET_MAX_ACC(5,3,100)", "SET_MAX_JERK(5,3,1000)", "SGO(5,3,2.5)"}},
        {4, {"SET_MAX_VEL(5,3,10)", "SET_MAX_ACC(5,3,100)", "SET_MAX_JERK(5,3,1000)", "SGO_INCREASE(5,3,2.5)"}},
        {5, {"STOP_S(5,3)"}},
    };
    for (const auto& k : cases) {
        CMyArray<Trig> trigs;
        Trig t = MakeTrig(k.attr, 0, 0, 0, 3, -1, 2.5);
        t.m_fWaitLineTime = 2;
        if (k.attr != 5)
            for (double v : {10.0, 100.0, 1000.0}) t.m_gfSpeed.Add(v);
        trigs.Add(t);
        CMyArray<double> pos = D({0});
        CCurveEdit_2::Exec(kSlot, kMain, kTrig, lp.p.m_gcSpeedGroup[0], lp.p.m_gcCmd[0], trigs, 0, pos);
        const std::vector<std::string> lines = ctl.TakeLines(kTrig);
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        ctl.TakeLines(kMain);
        ASSERT_FALSE(k.expected.empty());
        auto from = std::find(lines.begin(), lines.end(), k.expected[0]);
        ASSERT_NE(from, lines.end()) << k.attr << "\n" << all;
        EXPECT_EQ(std::vector<std::string>(from, from + std::min<std::ptrdiff_t>(lines.end() - from, k.expected.size())),
                  k.expected)
            << k.attr << "\n" << all;
    }
}

TEST_F(CurveEdit2Program, AJumpBlockOpenWhileAReportUnwindsEndsQuietly) {
    int reports = 0;
    try {
        ZR_Controller_Jmp loop;
        loop.WHILE(kTrig);
        MY_ASSERT(false, u"first");
    } catch (const CMy_Assert_Exception&) {
        ++reports;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_NE(std::u16string(CVCDumpMessage::m_cErrorMsg.GetString()).find(u"first"), std::u16string::npos);
    ctl.TakeLines(kTrig);
}

// The start move: a first speed of 0 on a single start point moves at
// combined velocity 1, a refused window sends nothing, and the lead-in of a
// first command is whole ticks, never a positive lead, never a trigger before it.
TEST_F(CurveEdit2Program, TheStartMoveAndTheLeadInCheckTheirCommand) {
    SetKeptSecondsPerTick(0.002);
    auto start = [](double speed, CMyMatx pos) {
        Cmd c = MakeCmd(0, I({0, 1}), pos, D({speed}));
        c.m_mAxisPos = pos;
        c.m_cAxisSpeedParam = c.m_cCmd.m_cSpeedParam;
        return c;
    };
    auto moveOf = [](const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            if (l.rfind("TILL_INTERPOLATION_S(4,", 0) == 0) return l;
        return std::string();
    };
    ASSERT_EQ(CCurveEdit_2::Exec_GotoStartPos(kMain, start(0, M({{1, 2}}))), 1);
    const std::string still = moveOf(ctl.TakeLines(kMain));
    ASSERT_EQ(CCurveEdit_2::Exec_GotoStartPos(kMain, start(1, M({{1, 2}}))), 1);
    EXPECT_EQ(still, moveOf(ctl.TakeLines(kMain)));
    ASSERT_FALSE(still.empty());
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_GotoStartPos(kMain, start(0, M({{1, 2}, {3, 4}}))); }));
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_GotoStartPos(kMain, start(-1, M({{1, 2}}))); }));
    EXPECT_TRUE(ctl.TakeLines(kMain).empty());
    services.backJmpResult = 0;
    EXPECT_EQ(CCurveEdit_2::Exec_GotoStartPos(kMain, start(5, M({{1, 2}}))), 0);
    EXPECT_EQ(ctl.TakeLines(kMain), std::vector<std::string>{"SetBackJmpInsSize_Ex(4,20)"});
    services.backJmpResult = 1;

    // Lead -0.004 at 2 ms a tick: two passes, not three.
    auto passes = [](const std::vector<std::string>& main) {
        for (size_t i = 0; i + 1 < main.size(); ++i)
            if (main[i] == "SET_REG_VAL(4,6020,0)" && main[i + 1].rfind("SET_REG_VAL(4,6021,", 0) == 0) return main[i + 1];
        return std::string();
    };
    Cmd first = start(5, M({{1, 2}}));
    first.m_cCmd.m_fDelay = -0.004;
    CMyArray<Trig> trigs;
    trigs.Add(MakeTrig(0, 0, 0, 0));
    trigs[0].m_fDelay = -0.004;
    CMyArray<double> pos;
    ASSERT_EQ(CCurveEdit_2::Exec_FirstCmd(kSlot, kMain, kTrig, first, trigs, pos), 1);
    EXPECT_EQ(passes(ctl.TakeLines(kMain)), "SET_REG_VAL(4,6021,2)");
    ctl.TakeLines(kTrig);
    first.m_cCmd.m_fDelay = -0.003;  // two passes, 4 ms: a trigger before the lead still lies in them
    trigs[0].m_fDelay = -0.0035;
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_FirstCmd(kSlot, kMain, kTrig, first, trigs, pos); }));
    ctl.TakeLines(kMain);
    EXPECT_EQ(ctl.TakeLines(kTrig), std::vector<std::string>{"Set_Thread_Ins_Max(5,0)"});
    first.m_cCmd.m_fDelay = 0.001;  // a lead after the start
    trigs.SetArraySize(0);
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec_FirstCmd(kSlot, kMain, kTrig, first, trigs, pos); }));
    ctl.TakeLines(kMain);
    ctl.TakeLines(kTrig);
    // A refused trigger window: 0, nothing on the trigger thread after it.
    first.m_cCmd.m_fDelay = 0;
    services.refuseBackJmpOf = kTrig;
    EXPECT_EQ(CCurveEdit_2::Exec_FirstCmd(kSlot, kMain, kTrig, first, trigs, pos), 0);
    ctl.TakeLines(kMain);
    const std::vector<std::string> trig = ctl.TakeLines(kTrig);
    ASSERT_FALSE(trig.empty());
    EXPECT_EQ(trig.back(), "SetBackJmpInsSize_Ex(5,20)");
    services.refuseBackJmpOf = -1;
}

// A piece without an outline: a wait on an input or an axis in the state it
// names, or a group that takes no time; a moving group without an outline
// and a wait state other than 0 and 1 are refused.
TEST_F(CurveEdit2Program, PiecesWithoutAnOutlineWaitOrPassAndRefuseTheRest) {
    CCurveEdit_2::tSpeed_Group g;
    CMyArray<Trig> none;
    CMyArray<double> pos = D({0, 0});
    const struct {
        int attr, state;
        const char* wait;
    } waits[] = {{11, 1, "TILLIO(4,9)"}, {11, 0, "TILLIO_NEG(4,9)"}, {12, 1, "TILLMOVE(4,9)"}, {12, 0, "TILLSTOP(4,9)"}};
    for (const auto& w : waits) {
        Cmd c = MakeCmd(w.attr, I({0, 1}), M({{0, 0}}), D({0}));
        c.m_cCmd.m_nWaitTarget = 9;
        c.m_cCmd.m_nWaitState = w.state;
        ASSERT_EQ(CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, c, none, 0, pos), 1) << w.wait;
        EXPECT_EQ(ctl.TakeLines(kMain).back(), w.wait);
        ctl.TakeLines(kTrig);
    }
    Cmd c = MakeCmd(11, I({0, 1}), M({{0, 0}}), D({0}));
    c.m_cCmd.m_nWaitTarget = 9;
    c.m_cCmd.m_nWaitState = 2;
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, c, none, 0, pos); }));
    ctl.TakeLines(kMain);
    ctl.TakeLines(kTrig);

    // Triggers of a wait whose window the trigger thread refuses: 0, and no wait.
    c.m_cCmd.m_nWaitState = 1;
    CMyArray<Trig> mark;
    mark.Add(MakeTrig(0, 0, 0, 0));
    services.refuseBackJmpOf = kTrig;
    EXPECT_EQ(CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, c, mark, 0, pos), 0);
    services.refuseBackJmpOf = -1;
    for (const std::string& l : ctl.TakeLines(kMain)) EXPECT_EQ(l.find("TILLIO"), std::string::npos) << l;
    EXPECT_EQ(ctl.TakeLines(kTrig).back(), "SetBackJmpInsSize_Ex(5,20)");

    Cmd line = Line2(0, 0, 0, 0, 0, 0);
    g.m_fRunTime = 0.0;
    ASSERT_EQ(CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, line, none, 0, pos), 1);
    EXPECT_EQ(ctl.TakeLines(kMain).back().rfind("SET_REG_VAL_R(4,", 0), 0u);  // the publish only
    ctl.TakeLines(kTrig);
    g.m_fRunTime = 0.5;
    EXPECT_TRUE(zrplus::Reports([&] { CCurveEdit_2::Exec(kSlot, kMain, kTrig, g, line, none, 0, pos); }));
    ctl.TakeLines(kMain);
    ctl.TakeLines(kTrig);
}
