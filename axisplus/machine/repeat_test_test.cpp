// The reciprocating motion on the scripted controller, its window answered
// through the window model.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/dialogs/mydlgbase.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"
#include "testsupport/boxcapture.h"

namespace {

using L = std::vector<std::string>;
using Boxes = std::vector<std::u16string>;
using Trim = CMechine_EasyTrim;
constexpr int kBoundMs = 10000;

// Runs DoRepeatGo on a worker thread, as its window blocks the caller, and answers that window
// from the test thread. SetUp saves the shared machine object and the call table, and TearDown
// restores them.
class RepeatGo : public ::testing::Test {
protected:
    void SetUp() override {
        CMyDlgBase::InitClass();
        savedParam = t.m_cParam;
        savedCur = t.m_cCurAxis;
        savedAxis = t.m_nCurAxis;
        savedCalls = TuningCalls();
        t.m_cParam = Trim::CParam();
        for (int i = 0; i < 2; ++i) {
            Trim::tAxis_Prop a;
            a.strName = i == 0 ? u"X" : u"Y";
            // Index 1 maps to master axis 8, so thread and axis numbers cannot be confused in the
            // recorded lines.
            a.nMaster_Axis = 7 + i;
            a.fMinPos = -5;
            a.fMaxPos = 20;
            a.fMaxVel = 30;
            a.fAcc = 300;
            a.fJerk = 3000;
            t.m_cParam.gcAxis.Add(a);
        }
        t.m_nCurAxis = 1;
        t.m_cCurAxis = t.m_cParam.gcAxis[1];
        TuningCalls().General_Stop = [this](const CMyArray<int>& th, const CMyArray<int>& ax) {
            // The text is thread:axis/sizes, so "1:8/11" means thread 1, axis 8 and one entry in
            // each list.
            stops.push_back(std::to_string(th[0]) + ":" + std::to_string(ax[0]) + "/" + std::to_string(th.GetSize()) +
                            std::to_string(ax.GetSize()));
            return stopResult;
        };
    }
    void TearDown() override {
        // Lets a run left behind by an early exit end before the object it works on is restored.
        if (done.valid()) done.wait_for(std::chrono::milliseconds(kBoundMs));
        t.m_cParam = savedParam;
        t.m_cCurAxis = savedCur;
        t.m_nCurAxis = savedAxis;
        TuningCalls() = savedCalls;
    }
    // Runs DoRepeatGo and answers its window with OK (1) or by closing it (0).
    int Run(bool ok) {
        done = std::async(std::launch::async, [this] { return t.DoRepeatGo(); });
        const HWND h = UiWaitForWindow(
            [](const UiWindowState& s) { return s.visible && s.parent == nullptr && s.kind == UiKind::Dialog; },
            kBoundMs);
        EXPECT_NE(h, nullptr) << "no window";
        if (h != nullptr) {
            UiWindowState s;
            UiGetWindowState(h, s);
            EXPECT_EQ(s.text, u"Y 往复运动");
            // Keys are sent only once the dialog's thread has gone idle, after it has been built.
            EXPECT_TRUE(UiWaitForThreadIdle(s.ownerThread, kBoundMs));
            if (ok) {
                InjectActivate(h);
                InjectKey(VK_RETURN);
            } else {
                InjectClose(h);
            }
        }
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
        // Taking the result makes the future invalid, so TearDown does not wait a second time.
        return done.get();
    }
    // The loop as appended, its labels stripped.
    L Program() {
        L out;
        for (auto& l : ctl.Lines(1))
            if (l.rfind("GEN_SYM", 0) != 0 && l.rfind("JMP_TO_SYM", 0) != 0) out.push_back(l);
        return out;
    }

    Trim& t = MechineEasyTrim();
    CScriptedController ctl;
    CAxisLinkPortScope scope{ctl};
    zrtest::BoxCapture boxes;
    std::vector<std::string> stops;
    int stopResult = 1;
    // Destroyed before the controller and the box capture, which are declared above it; the
    // destructor waits for the task, so both outlast the run.
    std::future<int> done;

private:
    Trim::CParam savedParam;
    Trim::tAxis_Prop savedCur;
    int savedAxis = 0;
    CTuningCalls savedCalls;
};

// Limits are set once, then the stroke runs to 20 and back to -5, with the default 1 s stop time
// as 1000 ms at each end.
const L kLoop = {"SET_MAX_VEL(1,8,30)", "SET_MAX_ACC(1,8,300)", "SET_MAX_JERK(1,8,3000)", "SGO(1,8,20)",
                 "TILLSTOP(1,8)",       "TILLTIME(1,1000)",     "SGO(1,8,-5)",            "TILLSTOP(1,8)",
                 "TILLTIME(1,1000)"};

TEST_F(RepeatGo, IdleThreadStartsTheEndlessLoopAtOnce) {
    ctl.PushRemain(1, 0, 1);
    EXPECT_EQ(Run(true), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(Program(), kLoop);
    // The loop jumps back to its start and never leaves.
    const L lines = ctl.Lines(1);
    ASSERT_GE(lines.size(), 2u);
    // The label defined right after the three limit lines must be the target of the jump, which is
    // the last line but one.
    EXPECT_EQ(lines[3], "GEN_SYM(1," + lines[lines.size() - 2].substr(std::string("JMP_TO_SYM(1,").size()));
    EXPECT_EQ(ctl.ServiceCount("SetBackJmpInsSize"), 1);
    // The positions in the window belong to a copy, so the profile keeps its -5.
    EXPECT_EQ(t.m_cParam.gcAxis[1].fMinPos, -5.0);
}

TEST_F(RepeatGo, BusyThreadAsksAndRetryStopsItFirst) {
    ctl.PushRemain(1, 3, 0);
    PushMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(Run(true), 1);
    EXPECT_EQ(boxes.Texts(), Boxes{u"当前线程存在指令 , 清除旧指令并运行往复运动 ?"});
    EXPECT_EQ(stops, (std::vector<std::string>{"1:8/11"}));
    EXPECT_EQ(Program(), kLoop);
}

TEST_F(RepeatGo, RefusalsAppendNothing) {
    // Cancel at the question.
    ctl.PushRemain(1, 0, 0);  // executing one: busy
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(Run(true), 0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"当前线程存在指令 , 清除旧指令并运行往复运动 ?"});
    EXPECT_TRUE(stops.empty());
    // A stop that fails.
    ctl.PushRemain(1, 2, 0);
    PushMessageBoxAnswer(IDRETRY);
    // From here on the recorded stop reports failure, and DoRepeatGo must give up before it
    // appends anything behind the old program.
    stopResult = 0;
    EXPECT_EQ(Run(true), 0);
    // One stop in total: the cancelled question before it made none.
    EXPECT_EQ(stops.size(), 1u);
    // The window cancelled, and a failed thread query.
    EXPECT_EQ(Run(false), 0);
    ctl.PushRemain(0, 0, 1);
    EXPECT_EQ(Run(true), 0);
    EXPECT_TRUE(ctl.Lines(1).empty());
    // No axis selected: no window at all.
    t.m_nCurAxis = 2;
    EXPECT_EQ(t.DoRepeatGo(), 0);
    t.m_nCurAxis = -1;
    EXPECT_EQ(t.DoRepeatGo(), 0);
    EXPECT_TRUE(ctl.Lines(1).empty());
    EXPECT_EQ(ctl.ServiceCount("SetBackJmpInsSize"), 0);
}

}  // namespace
