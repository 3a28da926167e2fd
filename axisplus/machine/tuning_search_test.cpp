// The motor-parameter search and the axis-delay search on the scripted
// controller, with scripted answers, positions and engine calls.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"
#include "testsupport/boxcapture.h"

namespace {

using L = std::vector<std::string>;
using Boxes = std::vector<std::u16string>;
using Trim = CMechine_EasyTrim;
// Upper limit of the waits for a window or a worker, in ms; a passing test normally ends far
// sooner.
constexpr int kBoundMs = 10000;

// The scripted controller with the waits and register writes recorded in order.
class Controller : public CScriptedController {
public:
    // Returns at once, since no real motion runs; a test sets waitResult to 0 to play a program
    // that did not finish.
    int WaitForAllInsFinish(int iThread) override {
        std::lock_guard<std::mutex> g(m);
        events.push_back("Wait(" + std::to_string(iThread) + ")");
        return waitResult;
    }
    // The event text keeps only the first value, cut to a whole number, which is enough to tell a
    // start (1) from a stop (0). The lock is released before the base class stores the register
    // value that Reg() reads later.
    int WriteControlerRegVal(int t, int a, int b, double* v) override {
        {
            std::lock_guard<std::mutex> g(m);
            events.push_back("Write(" + std::to_string(t) + "," + std::to_string(a) + "," + std::to_string(b) + "," +
                             std::to_string(static_cast<int>(v[0])) + ")");
        }
        return CScriptedController::WriteControlerRegVal(t, a, b, v);
    }
    // Writes a move as one short line. Positions are cut to four characters, so -2.5 stays -2.5,
    // 5.5 reads 5.50 and -8 reads -8.0; the axis limits are left out.
    void TILL_INTERPOLATION_S(int th, double* pos, int* axes, int dim, int points, double*, double*, double*, int*,
                              double cv, double, double, int) override {
        std::string l = "GO(" + std::to_string(th);
        for (int i = 0; i < dim * points; ++i) l += "," + std::to_string(pos[i]).substr(0, 4);
        for (int i = 0; i < dim; ++i) l += ",a" + std::to_string(axes[i]);
        Append(th, l + ",v" + std::to_string(static_cast<int>(cv)) + ")");
    }
    // Returns a copy and keeps the list, so the events of one test add up over its calls.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(m);
        return events;
    }
    std::mutex m;
    std::vector<std::string> events;
    int waitResult = 1;
};

class Tuning : public ::testing::Test {
protected:
    void SetUp() override {
        CMyDlgBase::InitClass();
        // The profile object, the call table and the link are shared by the whole process, so they
        // are saved here and put back in TearDown.
        savedParam = t.m_cParam;
        savedCur = t.m_cCurAxis;
        savedCalls = TuningCalls();
        savedLink = ProfileClientLink();
        t.m_cParam = Trim::CParam();
        // The replacements read the fixture's members when they are called, so a test can change a
        // result halfway through.
        TuningCalls().Refresh_Buffer = [this](int) { return refresh; };
        TuningCalls().Get_Cur_Axis_Pos = [this](int axis, double& p) {
            std::lock_guard<std::mutex> g(lock);
            // The axis is noted before the queue is checked, so a read that fails is counted too.
            // An empty queue plays the unreadable position.
            reads.push_back(axis);
            if (positions.empty()) return 0;
            p = positions.front();
            positions.pop_front();
            return 1;
        };
        TuningCalls().Toggle_Output = [this](int th, int out, double ms) {
            // The search may run on a worker thread while the test thread uses the fixture, hence
            // the lock.
            std::lock_guard<std::mutex> g(lock);
            toggles.push_back(std::to_string(th) + ":" + std::to_string(out) + "@" + std::to_string(static_cast<int>(ms)));
        };
        TuningCalls().General_Stop = [this](const CMyArray<int>& th, const CMyArray<int>& ax) {
            std::string s = "Stop{";
            for (int i = 0; i < th.GetSize(); ++i) s += (i ? "," : "") + std::to_string(th[i]);
            s += "}{";
            for (int i = 0; i < ax.GetSize(); ++i) s += (i ? "," : "") + std::to_string(ax[i]);
            stops.push_back(s + "}");
            return 1;
        };
        TuningCalls().Refresh_Axis_Follow = [this](int th, int) {
            ctl.Events();
            std::lock_guard<std::mutex> g(ctl.m);
            // Goes into the controller's own event list, so that its order among waits and
            // register writes can be checked.
            ctl.events.push_back("Follow(" + std::to_string(th) + ")");
            return 1;
        };
        ProfileClientLink().fnSeekOrigin = [this](int th, int axis) {
            std::lock_guard<std::mutex> g(lock);
            homings.push_back(std::to_string(th) + ":" + std::to_string(axis));
            return homingResult;
        };
    }
    void TearDown() override {
        // A worker still running uses the profile object and the replaced calls, so it is waited
        // for before they are put back.
        if (done.valid()) done.wait_for(std::chrono::milliseconds(kBoundMs));
        t.m_cParam = savedParam;
        t.m_cCurAxis = savedCur;
        TuningCalls() = savedCalls;
        ProfileClientLink() = savedLink;
    }
    // One profile axis: travel lo .. hi, master axis, bound virtual axis.
    Trim::tAxis_Prop& AddAxis(double lo, double hi, int master, int vir = -1, double delay = 0) {
        Trim::tAxis_Prop a;
        a.strName = u"A";
        a.fMinPos = lo;
        a.fMaxPos = hi;
        a.nMaster_Axis = master;
        a.nBind_VirAxis = vir;
        a.fDelayMs = delay;
        a.fMaxVel = 50;
        a.fAcc = 400;
        a.fJerk = 8000;
        t.m_cParam.gcAxis.Add(a);
        // The reference leads into the profile array; use it before the next axis is added.
        return t.m_cParam.gcAxis[t.m_cParam.gcAxis.GetSize() - 1];
    }
    // Answers the next modal window with OK, once it is up.
    void OkWindow() {
        // Runs on the test thread while the search sits in the modal window on a worker. Only a
        // visible dialog without a parent counts.
        const HWND h = UiWaitForWindow(
            [](const UiWindowState& s) { return s.visible && s.parent == nullptr && s.kind == UiKind::Dialog; },
            kBoundMs);
        ASSERT_NE(h, nullptr) << "no window";
        UiWindowState s;
        UiGetWindowState(h, s);
        // The key is sent only when the window's thread is idle, so that it does not arrive while
        // the window is still being built. A failed ASSERT leaves just this helper; the test
        // itself goes on.
        ASSERT_TRUE(UiWaitForThreadIdle(s.ownerThread, kBoundMs));
        InjectActivate(h);
        InjectKey(VK_RETURN);
    }

    Trim& t = MechineEasyTrim();
    Controller ctl;
    // Declared after ctl and so destroyed before it: the port never points to a controller that is
    // gone.
    CAxisLinkPortScope scope{ctl};
    zrtest::BoxCapture boxes;
    std::mutex lock;
    std::deque<double> positions;
    std::vector<int> reads;
    std::vector<std::string> toggles, homings, stops;
    int refresh = 1;
    int homingResult = 1;
    // The future of std::async waits in its destructor. As it is declared after the controller and
    // the queues, a late worker still finds them alive.
    std::future<void> done;

private:
    Trim::CParam savedParam;
    Trim::tAxis_Prop savedCur;
    CTuningCalls savedCalls;
    CProfileClientLink savedLink;
};

// The five lines of one trial, fixed to thread 0 and master axis 3, so an axis tested with it must
// be profile entry 0 with master 3. Numbers are written in the shortest form that reads back to
// the same value.
L Trial(double vel, double acc, double jerk, double target) {
    auto n = [](double x) {
        char b[32];
        return std::string(b, std::to_chars(b, b + sizeof b, x).ptr);
    };
    return {"SET_MAX_VEL(0,3," + n(vel) + ")", "SET_MAX_ACC(0,3," + n(acc) + ")", "SET_MAX_JERK(0,3," + n(jerk) + ")",
            "SGO(0,3," + n(target) + ")", "TILLSTOP(0,3)"};
}
L Join(std::initializer_list<L> parts) {
    L out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Tuning, VelocitySearchRisesAfterTwoYesFallsAfterNoAndDerates) {
    AddAxis(0, 100, 3);
    // The searches take their limits from this copy and write their result to it, so it is loaded
    // before each search.
    t.m_cCurAxis = t.m_cParam.gcAxis[0];
    // The positions alternate between the ends, so the four trials run to 100, 0, 100 and 0.
    for (double p : {0.0, 100.0, 0.0, 100.0}) positions.push_back(p);
    // Go on without homing; Yes, Yes (rise), No (fall, homing question again:
    // go on), Cancel; then the derating window with its 70 %.
    for (int a : {IDYES, IDYES, IDYES, IDNO, IDYES, IDCANCEL}) PushMessageBoxAnswer(a);
    // The search ends in a modal window, so it runs on a worker and leaves this thread free to
    // press Return. The message box answers are queued beforehand.
    done = std::async(std::launch::async, [this] { t.Search_Vel(0); });
    OkWindow();
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    // Two normal runs raise 50 by the step of 50 to 100; the No then halves the step to 25 and
    // brings the value down to 75.
    EXPECT_EQ(boxes.Texts(), (Boxes{u"不寻找原点继续测试 ?", u"当前运动速度 50.000000 ( Δ 1.000000 ) 正常 ?",
                                    u"当前运动速度 50.000000 ( Δ 1.000000 ) 正常 ?",
                                    u"当前运动速度 100.000000 ( Δ 0.500000 ) 正常 ?", u"不寻找原点继续测试 ?",
                                    u"当前运动速度 75.000000 ( Δ 0.333333 ) 正常 ?"}));
    // a = v * v / travel * 1.5 and jerk = a * 10000; each trial runs to the other end.
    EXPECT_EQ(ctl.Lines(0), Join({Trial(50, 37.5, 375000, 100), Trial(50, 37.5, 375000, 0),
                                  Trial(100, 150, 1500000, 100), Trial(75, 84.375, 843750, 0)}));
    EXPECT_DOUBLE_EQ(t.m_cCurAxis.fMaxVel, 75 * 0.7);
    EXPECT_EQ(t.m_cParam.gcAxis[0].fMaxVel, 50.0);  // the profile waits for the set-up window
    EXPECT_TRUE(homings.empty());
}

TEST_F(Tuning, JerkSearchAsksNoHomingAfterNoAndConfirms) {
    AddAxis(0, 100, 3);
    t.m_cCurAxis = t.m_cParam.gcAxis[0];
    for (double p : {0.0, 100.0}) positions.push_back(p);
    // No derating window follows a jerk search, so queued answers are enough and the search can
    // run on the test thread.
    for (int a : {IDYES, IDNO, IDCANCEL, IDOK}) PushMessageBoxAnswer(a);
    t.Search_Jerk(0);
    // The No at 8000 halves value and step alike to 4000, so the fraction shown stays 1. The
    // homing question appears only once.
    EXPECT_EQ(boxes.Texts(), (Boxes{u"不寻找原点继续测试 ?", u"当前运动加加速度 8000.000000 ( Δ 1.000000 ) 正常 ?",
                                    u"当前运动加加速度 4000.000000 ( Δ 1.000000 ) 正常 ?", u"确认更新参数 ?"}));
    EXPECT_EQ(ctl.Lines(0), Join({Trial(50, 400, 8000, 100), Trial(50, 400, 4000, 0)}));
    EXPECT_EQ(t.m_cCurAxis.fJerk, 4000.0);
    // Cancel at the confirmation keeps the value.
    t.m_cCurAxis = t.m_cParam.gcAxis[0];
    positions.push_back(0.0);
    // Go on without homing, end the search after one trial, then refuse the update.
    for (int a : {IDYES, IDCANCEL, IDCANCEL}) PushMessageBoxAnswer(a);
    t.Search_Jerk(0);
    EXPECT_EQ(t.m_cCurAxis.fJerk, 8000.0);
}

TEST_F(Tuning, AccelerationTrialUsesTheVelocityLimit) {
    AddAxis(0, 100, 3);
    t.m_cCurAxis = t.m_cParam.gcAxis[0];
    positions.push_back(0.0);
    for (int a : {IDYES, IDCANCEL}) PushMessageBoxAnswer(a);
    done = std::async(std::launch::async, [this] { t.Search_Acc(0); });
    OkWindow();
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    // The jerk is 160000 / 50 * 1.5 = 4800, and the velocity is the 50 set in the axis copy.
    EXPECT_EQ(ctl.Lines(0), Trial(50, 400, 400 * 400 / 50.0 * 1.5, 100));
    // Cancel at the first question takes the starting value as the result: 400 * 0.7 = 280.
    EXPECT_DOUBLE_EQ(t.m_cCurAxis.fAcc, 400 * 0.7);
}

TEST_F(Tuning, TestMoveSideAndFailures) {
    AddAxis(10, 100, 3);
    t.m_cCurAxis = t.m_cParam.gcAxis[0];
    // The side: minimum plus half the maximum (10 + 50 = 60).
    const struct {
        double pos, target;
    } cases[] = {{55, 100}, {65, 10}, {60, 10}};
    // At exactly 60 the comparison is not above, so the move goes to the minimum. TakeLines
    // empties the list, which lets each case be compared on its own.
    for (auto c : cases) {
        positions.push_back(c.pos);
        EXPECT_EQ(t.Search_TestMove(0, 1, 2, 3), 1);
        EXPECT_EQ(ctl.TakeLines(0), Trial(1, 2, 3, c.target)) << c.pos;
    }
    // A failed refresh: the message and nothing moved.
    refresh = 0;
    // This position is never read, because the failed refresh ends the trial first. It has to be
    // cleared below before the queue can play an unreadable position.
    positions.push_back(0);
    EXPECT_EQ(t.Search_TestMove(0, 1, 2, 3), 0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"刷新缓存超时 ."});
    EXPECT_TRUE(ctl.Lines(0).empty());
    // An unreadable position or an unfinished move ends the trial.
    refresh = 1;
    positions.clear();
    EXPECT_EQ(t.Search_TestMove(0, 1, 2, 3), 0);
    EXPECT_TRUE(ctl.Lines(0).empty());
    positions.push_back(0);
    // Here the move is appended in full and only the wait reports failure.
    ctl.waitResult = 0;
    EXPECT_EQ(t.Search_TestMove(0, 1, 2, 3), 0);
    // A search whose trial fails leaves the axis copy unchanged.
    positions.push_back(0);
    refresh = 0;
    PushMessageBoxAnswer(IDYES);
    // The failed trial returns before the velocity question and the derating window, so no worker
    // is needed. The texts checked below hold only the boxes since the previous check.
    t.Search_Vel(0);
    EXPECT_EQ(t.m_cCurAxis.fMaxVel, 50.0);
    EXPECT_EQ(boxes.Texts(), (Boxes{u"不寻找原点继续测试 ?", u"刷新缓存超时 ."}));
}

TEST_F(Tuning, HomingResetsADriveWithAClearAlarmOutput) {
    Trim::tAxis_Prop& a = AddAxis(0, 100, 3);
    // Set before the second AddAxis, which may move the array and leave this reference invalid.
    a.nEnable_Output_ID = 4;
    a.nClrAlm_Output_ID = 5;
    AddAxis(0, 100, 7);  // no clear-alarm output
    PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(t.Search_Home(0), 1);
    // Two passes, with the enable output first in each; every output is toggled twice and so ends
    // where it began.
    EXPECT_EQ(toggles, (std::vector<std::string>{"0:4@0", "0:5@0", "0:4@0", "0:5@0"}));
    EXPECT_EQ(ctl.Lines(0), (L{"TILLTIME(0,1000)", "TILLTIME(0,1000)"}));
    EXPECT_EQ(homings, (std::vector<std::string>{"0:0"}));
    // A single wait covers the reset and the homing program, as both lie on thread 0.
    EXPECT_EQ(ctl.Events(), (L{"Wait(0)"}));

    toggles.clear();
    PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(t.Search_Home(1), 1);
    EXPECT_TRUE(toggles.empty());
    EXPECT_TRUE(ctl.Lines(1).empty());
    // A refused homing program or a failed wait is a failed homing.
    homingResult = 0;
    PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(t.Search_Home(1), 0);
    homingResult = 1;
    ctl.waitResult = 0;
    PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(t.Search_Home(1), 0);
    // Yes goes on without homing.
    PushMessageBoxAnswer(IDYES);
    EXPECT_EQ(t.Search_Home(1), 1);
    // One homing of axis 0 and three of axis 1, the refused one included; the Yes adds none.
    EXPECT_EQ(homings.size(), 4u);
}

// Three bound axes (delays 3, 0, 5) and one without a virtual axis.
class DelaySearch : public Tuning {
protected:
    void SetUp() override {
        // The base set-up must come first: it empties the profile and installs the replaced calls.
        Tuning::SetUp();
        AddAxis(-50, 50, 10, 0, 3);
        AddAxis(-50, 50, 11, 1, 0);
        AddAxis(-50, 50, 12, 2, 5);
        AddAxis(-50, 50, 13, -1, 9);
        // The window that normally prepares these members is not opened here. TearDown does not
        // restore them either, so they are set anew for each test.
        t.m_gcDelayAxis.SetArraySize(0);
        t.m_gcDelayAxis.Add(Trim::tDelayAxis());
        t.m_gcDelayAxis.Add(Trim::tDelayAxis());
        // The remembered pair starts with default entries, so the first call of a test sees a
        // changed pair.
        t.m_gcDelayAxis_Last = t.m_gcDelayAxis;
        Pair(0, 1);
        t.m_fDelayStep = 2;
        t.m_fDelayShow = 0;
        t.m_fDelayMin = 0;
        t.m_fDelayVel = 5;
        t.m_bDelayRun = 0;
    }
    void Pair(int ref, int adj) {
        t.m_gcDelayAxis[0].nAxis = ref;
        // The strokes belong to the role and not to the axis: 4 for the reference entry, 6 for the
        // adjusted one.
        t.m_gcDelayAxis[0].fStroke = 4;
        t.m_gcDelayAxis[1].nAxis = adj;
        t.m_gcDelayAxis[1].fStroke = 6;
    }
    // Includes the axis without a virtual axis, whose 9 must stay as it is in all shifts.
    std::vector<double> Delays() {
        std::vector<double> d;
        for (int i = 0; i < t.m_cParam.gcAxis.GetSize(); ++i) d.push_back(t.m_cParam.gcAxis[i].fDelayMs);
        return d;
    }
};

TEST_F(DelaySearch, RefusedPairsShowTheirMessageAndStopRunning) {
    // Both roles are tried with an index outside the four axes, before the first or past the last,
    // and with the unbound axis 3; the last case uses one axis twice.
    const struct {
        int ref, adj;
        const char16_t* text;
    } cases[] = {{-1, 1, u"未选定轴 ."}, {0, 9, u"未选定轴 ."}, {3, 1, u"选定轴没有设置绑定虚拟轴 ."},
                 {1, 3, u"选定轴没有设置绑定虚拟轴 ."}, {1, 1, u"选了相同的轴 ."}};
    for (auto c : cases) {
        Pair(c.ref, c.adj);
        t.m_bDelayRun = 1;
        t.Seek_Delay_Modify(1);
        EXPECT_EQ(boxes.Texts(), Boxes{c.text}) << c.ref << "," << c.adj;
        EXPECT_EQ(t.m_bDelayRun, 0);
        // An accepted step would have changed a delay by 2, so the old values show that the
        // refusal comes before the change.
        EXPECT_EQ(Delays(), (std::vector<double>{3, 0, 5, 9}));
    }
    EXPECT_TRUE(ctl.Lines(0).empty());
    EXPECT_TRUE(ctl.Lines(1).empty());
    EXPECT_TRUE(reads.empty());
}

TEST_F(DelaySearch, MinusBelowZeroShiftsTheOtherBoundAxesWithoutMotion) {
    // One step of -2 takes axis 1 from 0 to -2; the shift by 2 brings it back to 0 and lifts 3 and
    // 5 to 5 and 7. The difference shown is 0 - 5 = -5.
    t.Seek_Delay_Modify(-1);
    EXPECT_EQ(Delays(), (std::vector<double>{5, 0, 7, 9}));
    EXPECT_EQ(t.m_fDelayShow, -5.0);
    EXPECT_EQ(t.m_fDelayMin, 0.0);
    // Going up needs no shift: only axis 1 rises to 2, and the difference becomes 2 - 5 = -3.
    t.Seek_Delay_Modify(1);
    EXPECT_EQ(Delays(), (std::vector<double>{5, 2, 7, 9}));
    EXPECT_EQ(t.m_fDelayShow, -3.0);
    // Not running: no start point read, no program, the register only cleared.
    EXPECT_TRUE(reads.empty());
    EXPECT_TRUE(ctl.Lines(0).empty());
    // Both calls write the same register on the thread of the reference axis, which is what lets a
    // later call stop an earlier loop.
    EXPECT_EQ(ctl.Events(), (L{"Write(0,6020,6020,0)", "Write(0,6020,6020,0)"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DelaySearch, RunningStartsTheLoopOnRegisterGAndUntickingStopsIt) {
    t.m_bDelayRun = 1;
    // Read in the order of the pair: 1.5 for the reference axis, -2 for the adjusted one. The
    // reads use the master axes 10 and 11.
    positions.push_back(1.5);
    positions.push_back(-2);
    t.Seek_Delay_Modify(0);
    EXPECT_EQ(reads, (std::vector<int>{10, 11}));
    EXPECT_EQ(t.m_gcDelayAxis[0].fStartPos, 1.5);
    EXPECT_EQ(t.m_gcDelayAxis[1].fStartPos, -2.0);
    // Clear G, wait for the old test, send the delays, settle (hi 5 + 10), start.
    EXPECT_EQ(ctl.Events(),
              (L{"Write(0,6020,6020,0)", "Wait(0)", "Follow(0)", "Wait(0)", "Write(0,6020,6020,1)"}));
    const L lines = ctl.Lines(0);
    // Guards the fixed indexes below, which would otherwise read past a shorter list.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "TILLTIME(0,15)");
    EXPECT_EQ(lines[1], "USE_LOCAL_REG(0)");
    // The gate in front of the loop: the jump of 3 passes the 1 ms wait and the jump back once the
    // register is 1.
    EXPECT_EQ(lines[2], "CONDITION_JMP(0,6020,1,3)");
    EXPECT_EQ(lines[3], "TILLTIME(0,1)");
    EXPECT_EQ(lines[4], "JMP(0,-2)");
    EXPECT_EQ(lines.back(), "TILLTIME(0,15)");
    // The loop leaves when G is not 1 and returns to the start points.
    int leaves = 0;
    L gos;
    for (auto& l : lines) {
        // Only the start of the line is compared, since the jump label behind it is not fixed by
        // the test.
        if (l.rfind("CONDITION_JMP_TO_SYM(0,6020,1,", 0) == 0) ++leaves;
        if (l.rfind("GO(", 0) == 0) gos.push_back(l);
    }
    EXPECT_EQ(leaves, 1);
    // Low points (start - stroke), high points, then the start points.
    EXPECT_EQ(gos, (L{"GO(0,-2.5,-8.0,a10,a11,v5)", "GO(0,5.50,4.00,a10,a11,v5)", "GO(0,1.50,-2.0,a10,a11,v5)"}));
    EXPECT_EQ(ctl.ServiceCount("SetBackJmpInsSize"), 1);
    EXPECT_TRUE(boxes.Texts().empty());

    // "+" while running: the delay changes and the loop starts again from the
    // same start points; the moving axes are not read as new ones.
    ctl.TakeLines(0);
    // The position queue is empty now, so a new read would fail, show a message and clear the run
    // flag; the checks below exclude that.
    t.Seek_Delay_Modify(1);
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_EQ(t.m_bDelayRun, 1);
    EXPECT_EQ(t.m_gcDelayAxis[0].fStartPos, 1.5);
    EXPECT_EQ(t.m_gcDelayAxis[1].fStartPos, -2.0);
    // The register was cleared to end the old loop and set again after the new one was appended.
    EXPECT_EQ(ctl.Reg(0, 6020), 1.0);
    EXPECT_TRUE(boxes.Texts().empty());

    // Unticking: G = 0 only; the running loop brings the axes back.
    ctl.TakeLines(0);
    t.m_bDelayRun = 0;
    // With the flag at 0 the call ends right after the register write, so no instruction is added.
    t.Seek_Delay_Modify(0);
    EXPECT_TRUE(ctl.Lines(0).empty());
    EXPECT_EQ(ctl.Events().back(), "Write(0,6020,6020,0)");
    EXPECT_EQ(reads.size(), 2u);
}

TEST_F(DelaySearch, SwappedPairStopsThePreviousPairFirst) {
    t.Seek_Delay_Modify(1);
    EXPECT_TRUE(stops.empty() || stops.size() == 1);
    // What the first call stops depends on the default entries and is not the subject here, so the
    // list starts empty for the checks that follow.
    stops.clear();
    t.Seek_Delay_Modify(1);
    EXPECT_TRUE(stops.empty());  // the same pair: nothing to stop
    Pair(1, 0);
    t.Seek_Delay_Modify(1);
    // The stop names the pair before the swap: its profile indexes 0 and 1 as threads and its
    // master axes 10 and 11.
    EXPECT_EQ(stops, (std::vector<std::string>{"Stop{0,1}{10,11}"}));
    EXPECT_EQ(t.m_gcDelayAxis_Last[0].nAxis, 1);
    EXPECT_EQ(t.m_gcDelayAxis_Last[1].nAxis, 0);
    // Only the reference axis changes: the pair before is stopped as well.
    stops.clear();
    Pair(2, 0);
    t.Seek_Delay_Modify(1);
    // The order follows the remembered pair, reference first, which is now 1 and 0.
    EXPECT_EQ(stops, (std::vector<std::string>{"Stop{1,0}{11,10}"}));
    EXPECT_EQ(t.m_gcDelayAxis_Last[0].nAxis, 2);
}

TEST_F(DelaySearch, UnreadableStartPositionStartsNothing) {
    t.m_bDelayRun = 1;
    // The reference axis gets its position and the adjusted one finds the queue empty, so the
    // refusal comes at the second read.
    positions.push_back(1.5);  // the adjusted axis's read fails
    t.Seek_Delay_Modify(0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"读取轴当前位置失败 , 延迟测试没有启动 ."});
    EXPECT_EQ(t.m_bDelayRun, 0);
    EXPECT_TRUE(ctl.Lines(0).empty());
    for (auto& e : ctl.Events()) EXPECT_EQ(e.find(",1)"), std::string::npos) << e;  // G never set to 1
    EXPECT_EQ(ctl.Reg(0, 6020), 0.0);

    // A test that runs already ends with the same refusal: G goes back to 0.
    t.m_bDelayRun = 1;
    positions.push_back(1.5);
    positions.push_back(-2);
    t.Seek_Delay_Modify(0);
    ASSERT_EQ(ctl.Reg(0, 6020), 1.0);
    t.m_bDelayRun = 1;
    // One position for two reads makes the restart fail at the adjusted axis again, this time with
    // a loop already started.
    positions.push_back(1.5);
    t.Seek_Delay_Modify(0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"读取轴当前位置失败 , 延迟测试没有启动 ."});
    EXPECT_EQ(t.m_bDelayRun, 0);
    EXPECT_EQ(ctl.Reg(0, 6020), 0.0);
}

}  // namespace
