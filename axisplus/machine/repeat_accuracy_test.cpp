// The reciprocating motion on the scripted controller, its window answered
// through the window model.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/dialogs/mydlgbase.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"
#include "platform/win/textconv.h"
#include "axisplus/machine/fakeserial_testhelper.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/boxcapture.h"

namespace {

using L = std::vector<std::string>;
using Boxes = std::vector<std::u16string>;
using Trim = CMechine_EasyTrim;
// Limit in milliseconds for the waits that use it, so a window that never comes fails an
// expectation after 10 s. A later done.get() has no limit of its own and blocks until the run
// returns.
constexpr int kBoundMs = 10000;

// Fixture for DoRepeatGo. The call runs on a worker thread because its window blocks it, while the
// test thread finds that window and answers it. The machine object is shared by the process, so
// its profile, current axis and call table are saved in SetUp and put back in TearDown.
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
            // Array index and master axis differ on purpose: index 1 drives master axis 8, so a
            // program line that mixes up thread and axis, such as (8,1,...), shows at once.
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
            // Records one stop as thread:axis/sizes. "1:8/11" reads as thread 1, axis 8, then one
            // thread and one axis in the lists, not eleven.
            stops.push_back(std::to_string(th[0]) + ":" + std::to_string(ax[0]) + "/" + std::to_string(th.GetSize()) +
                            std::to_string(ax.GetSize()));
            return stopResult;
        };
    }
    void TearDown() override {
        // A test that left early may still have a run using the shared object, so it is given time
        // to end before the saved state goes back under it. After done.get() the future is no
        // longer valid and the wait is skipped.
        if (done.valid()) done.wait_for(std::chrono::milliseconds(kBoundMs));
        t.m_cParam = savedParam;
        t.m_cCurAxis = savedCur;
        t.m_nCurAxis = savedAxis;
        TuningCalls() = savedCalls;
    }
    // Runs DoRepeatGo and answers its window with OK (1) or by closing it (0),
    // the stop time entered first when one is given.
    int Run(bool ok, const char16_t* stop = nullptr) {
        done = std::async(std::launch::async, [this] { return t.DoRepeatGo(); });
        // Only a visible dialog without a parent counts, so child controls and other kinds of
        // window are passed over.
        const HWND h = UiWaitForWindow(
            [](const UiWindowState& s) { return s.visible && s.parent == nullptr && s.kind == UiKind::Dialog; },
            kBoundMs);
        EXPECT_NE(h, nullptr) << "no window";
        if (h != nullptr) {
            UiWindowState s;
            UiGetWindowState(h, s);
            EXPECT_EQ(s.text, u"Y 往复运动");
            // Input waits until the window's thread is idle, so that keys do not reach a dialog
            // still being built.
            EXPECT_TRUE(UiWaitForThreadIdle(s.ownerThread, kBoundMs));
            if (stop != nullptr) {
                std::vector<HWND> edits;
                for (HWND c : UiGetChildren(h)) {
                    UiWindowState cs;
                    if (UiGetWindowState(c, cs) && cs.kind == UiKind::Edit) edits.push_back(c);
                }
                // The edits are expected in the order DoRepeatGo adds them: lowest position,
                // highest position, stop time. Index 2 is therefore the stop time.
                EXPECT_EQ(edits.size(), 3u);
                if (edits.size() == 3u) {
                    std::function<void()> fill = [&] { SetWindowTextW(edits[2], stop); };
                    // UiRunOnOwner is given a plain function and a pointer. A lambda with captures
                    // cannot convert to a plain function, so the captures travel in fill and the
                    // captureless lambda only calls it.
                    UiRunOnOwner(h, [](void* p) { (*static_cast<std::function<void()>*>(p))(); }, &fill);
                }
            }
            if (ok) {
                InjectActivate(h);
                InjectKey(VK_RETURN);
            } else {
                InjectClose(h);
            }
        }
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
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
    // Declared after the controller, the scope and the box capture, so it is destroyed before
    // them. The destructor of a future from std::async waits for its task, so the run cannot
    // outlive what it uses.
    std::future<int> done;

private:
    Trim::CParam savedParam;
    Trim::tAxis_Prop savedCur;
    int savedAxis = 0;
    CTuningCalls savedCalls;
};

// The expected program for thread 1 and master axis 8: limits once, then to 20 and back to -5 with
// a wait after each stop. The default stop time of 1 s appears as 1000 ms.
const L kLoop = {"SET_MAX_VEL(1,8,30)", "SET_MAX_ACC(1,8,300)", "SET_MAX_JERK(1,8,3000)", "SGO(1,8,20)",
                 "TILLSTOP(1,8)",       "TILLTIME(1,1000)",     "SGO(1,8,-5)",            "TILLSTOP(1,8)",
                 "TILLTIME(1,1000)"};

TEST_F(RepeatGo, IdleThreadStartsTheEndlessLoopAtOnce) {
    // In these tests the three values act as the query's result, the instructions still queued and
    // an idle flag: (1,0,1) is idle, (1,3,0) and (1,0,0) are busy, and (0,0,1) is a failed query.
    ctl.PushRemain(1, 0, 1);
    EXPECT_EQ(Run(true), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(Program(), kLoop);
    // The loop jumps back to its start and never leaves.
    const L lines = ctl.Lines(1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[3], "GEN_SYM(1," + lines[lines.size() - 2].substr(std::string("JMP_TO_SYM(1,").size()));
    EXPECT_EQ(ctl.ServiceCount("SetBackJmpInsSize"), 1);
    // The window edits a copy of the axis, so the stored profile must still hold the original
    // lower position.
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
    stopResult = 0;
    EXPECT_EQ(Run(true), 0);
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

// A stop time whose milliseconds an int cannot count (or a negative one,
// which the controller's timed wait refuses) starts nothing; the largest
// whole count still does.
TEST_F(RepeatGo, StopTimesPastTheWaitRangeAppendNothing) {
    // In milliseconds, 2147483.648 s is 2147483648, one more than a 32-bit int holds, and -0.0015
    // s is -1.5, which truncates to -1 and not to 0.
    for (const char16_t* stop : {u"1e300", u"1e999", u"-1e300", u"2147483.648", u"-1", u"-0.0015"}) {
        ctl.PushRemain(1, 0, 1);
        EXPECT_EQ(Run(true, stop), 0) << Utf16ToUtf8(stop);
        EXPECT_TRUE(ctl.Lines(1).empty()) << Utf16ToUtf8(stop);
    }
    // Each refusal says why (the dialog's own check of the number may come first).
    const Boxes texts = boxes.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), u"停止时间超出范围 (0 .. 2147483.647 秒) ."), 6);
    // The ends of the range are taken; less than a millisecond below 0
    // truncates to a wait of 0.
    const struct {
        const char16_t* stop;
        const char* wait;
    } taken[] = {{u"2147483.647", "TILLTIME(1,2147483647)"}, {u"-0.0005", "TILLTIME(1,0)"}};
    for (const auto& c : taken) {
        // Empties the record of thread 1, so that Program() sees the lines of this case alone and
        // the size check holds on the second pass too.
        ctl.TakeLines(1);
        ctl.PushRemain(1, 0, 1);
        EXPECT_EQ(Run(true, c.stop), 1) << c.wait;
        const L program = Program();
        ASSERT_EQ(program.size(), kLoop.size()) << c.wait;
        // Entries 5 and 8 are the two waits, one at each end of the stroke; both must carry the
        // entered time.
        EXPECT_EQ(program[5], c.wait);
        EXPECT_EQ(program[8], c.wait);
    }
}

// The scripted controller with the stop waits scripted.
class WaitController : public CScriptedController {
public:
    int WaitForAllInsFinish(int iThread) override {
        const int n = ++waits;
        if (onWait) return onWait(n);
        (void)iThread;
        return 1;
    }
    std::atomic<int> waits{0};
    std::function<int(int)> onWait;
};

std::u16string S(const CMyStringW& s) { return std::u16string(s.GetBuffer()); }

// Fixture for RepeatTest with one axis and one encoder. The run goes through a settings window, an
// optional port list and a progress window, all answered from the test thread. The moves are
// recorded for thread 0 and master axis 7, and the saved sheet is read back from a temporary
// folder.
class RepeatAccuracy : public ::testing::Test {
protected:
    void SetUp() override {
        CMyDlgBase::InitClass();
        savedParam = t.m_cParam;
        savedCur = t.m_cCurAxis;
        savedCalls = TuningCalls();
        t.m_cParam = Trim::CParam();
        Trim::tEncoder_Prop e;
        e.strName = u"E0";
        t.m_cParam.gcEncoder.Add(e);
        Trim::tAxis_Prop a;
        a.strName = u"X";
        a.nMaster_Axis = 7;
        a.fMinPos = 0;
        a.fMaxPos = 100;
        a.fMaxVel = 50;
        a.fAcc = 400;
        t.m_cParam.gcAxis.Add(a);
        t.m_cCurAxis = a;
        TuningCalls().Encoder_Read = [this](int n, int64_t& v) {
            EXPECT_EQ(n, 0);
            // Reading n returns 1000 + n, so a value in the sheet tells which read produced it.
            // Counting starts at 1, so a failRead of -1 never matches; on the chosen read the hook
            // returns 0 and leaves v alone.
            const int r = ++reads;
            if (r == failRead) return 0;
            v = 1000 + r;
            return 1;
        };
    }
    void TearDown() override {
        if (done.valid()) done.wait_for(std::chrono::milliseconds(kBoundMs));
        t.m_cParam = savedParam;
        t.m_cCurAxis = savedCur;
        TuningCalls() = savedCalls;
    }
    HWND NextDialog(HWND not_this = nullptr) {
        const HWND h = UiWaitForWindow(
            [&](const UiWindowState& s) {
                // A window already answered can still be visible while it closes; excluding its
                // handle keeps it from being taken for the next one.
                return s.visible && s.parent == nullptr && s.kind == UiKind::Dialog && s.hwnd != not_this;
            },
            kBoundMs);
        if (h == nullptr) return h;
        UiWindowState s;
        UiGetWindowState(h, s);
        EXPECT_TRUE(UiWaitForThreadIdle(s.ownerThread, kBoundMs));
        return h;
    }
    // Fills the settings window: positions, groups, repetitions, encoder 0, the path.
    HWND Settings(const char16_t* p0, const char16_t* p1, const std::u16string& path, int encoder = 0,
                  const char16_t* repetitions = u"3") {
        const HWND h = NextDialog();
        EXPECT_NE(h, nullptr);
        if (h == nullptr) return h;
        std::vector<HWND> edits, combos;
        for (HWND c : UiGetChildren(h)) {
            UiWindowState cs;
            if (!UiGetWindowState(c, cs)) continue;
            if (cs.kind == UiKind::Edit) edits.push_back(c);
            if (cs.kind == UiKind::ComboBox) combos.push_back(c);
        }
        // The window is filled by the position of its edits, so a field added or moved in the
        // dialog breaks this mapping; the counts catch an addition. Edit 2 is not written and
        // keeps the value the dialog opened with.
        EXPECT_EQ(edits.size(), 7u);
        EXPECT_EQ(combos.size(), 1u);
        if (edits.size() != 7u || combos.size() != 1u) return h;
        std::function<void()> fill = [&] {
            SetWindowTextW(edits[0], p0);
            SetWindowTextW(edits[1], p1);
            SetWindowTextW(edits[3], u"5");
            SetWindowTextW(edits[4], repetitions);
            SetWindowTextW(edits[5], u"1");
            SetWindowTextW(edits[6], path.c_str());
            // An encoder of -1 clears the combo box selection. The sensor tests use this to make
            // the run ask for a serial port instead of reading an encoder.
            SendMessageW(combos[0], CB_SETCURSEL, WPARAM(encoder), 0);
        };
        UiRunOnOwner(h, [](void* p) { (*static_cast<std::function<void()>*>(p))(); }, &fill);
        InjectActivate(h);
        InjectKey(VK_RETURN);
        return h;
    }
    // Picks the only entry of the sensor's port list that follows the settings window.
    void ChooseTheOnlyPort(HWND settings);
    int Finish() {
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
        return done.get();
    }
    CSheet Read(const std::string& file) {
        CSheet sheet;
        EXPECT_EQ(C_CSV_File::File2Sheet(dir.W(file).GetBuffer(), sheet), 1);
        return sheet;
    }
    std::vector<std::string> Targets() {
        std::vector<std::string> out;
        // One SGO is one commanded move, so the size of this list is the number of moves the run
        // made on thread 0.
        for (auto& l : ctl.Lines(0))
            if (l.rfind("SGO", 0) == 0) out.push_back(l);
        return out;
    }

    Trim& t = MechineEasyTrim();
    WaitController ctl;
    CAxisLinkPortScope scope{ctl};
    zrtest::BoxCapture boxes;
    filetest::TempDir dir;
    std::atomic<int> reads{0};
    int failRead = -1;
    std::future<int> done;

private:
    Trim::CParam savedParam;
    Trim::tAxis_Prop savedCur;
    CTuningCalls savedCalls;
};

TEST_F(RepeatAccuracy, EncoderRunWritesTheBackwardReadingsOfEveryRepetition) {
    const std::u16string path = S(dir.W("/run.csv"));
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    Settings(u"0", u"100", path);
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(boxes.Texts(), Boxes{path + u"\n\n保存文件 ."});
    // Positions 0, 1, 99, 100 forward and back, 2 groups of 3 repetitions.
    const std::vector<std::string> once = {"SGO(0,7,0)",  "SGO(0,7,1)", "SGO(0,7,99)", "SGO(0,7,100)",
                                           "SGO(0,7,100)", "SGO(0,7,99)", "SGO(0,7,1)", "SGO(0,7,0)"};
    const std::vector<std::string> targets = Targets();
    // Four positions forward and four back are 8 moves, and 2 groups of 3 repetitions make 6
    // rounds: 48 moves.
    ASSERT_EQ(targets.size(), once.size() * 6);
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(targets[i], once[i % once.size()]) << i;
    // Even groups go forward fast and back slowly; odd groups the other way.
    const L lines = ctl.Lines(0);
    EXPECT_EQ(lines[0], "SET_MAX_VEL(0,7,50)");
    EXPECT_EQ(lines[1], "SET_MAX_ACC(0,7,400)");
    EXPECT_EQ(lines[2], "SGO(0,7,0)");
    EXPECT_EQ(lines[3], "TILLSTOP(0,7)");
    EXPECT_EQ(lines[4], "TILLTIME(0,5)");
    EXPECT_EQ(lines[14], "SET_MAX_VEL(0,7,10)");
    EXPECT_EQ(lines[15], "SET_MAX_ACC(0,7,20)");
    EXPECT_EQ(lines[3 * 28], "SET_MAX_VEL(0,7,10)");  // group 1, first repetition

    const CSheet sheet = Read("/run.csv");
    CSheet s = sheet;
    // A header and 3 repetitions make 4 rows; the label column and 4 positions for each of 2
    // groups make 9 columns.
    ASSERT_EQ(s.Get_Row_Count(), 4);
    ASSERT_EQ(s.Get_Cell_Count(0), 9);
    EXPECT_EQ(S(s(0, 0)), u"次数");
    EXPECT_EQ(S(s(0, 1)), u"位置 0 第 0 组");
    EXPECT_EQ(S(s(0, 2)), u"位置 0 第 1 组");
    EXPECT_EQ(S(s(0, 8)), u"位置 3 第 1 组");
    EXPECT_EQ(S(s(3, 0)), u"第 2 次");
    // Readings n of a repetition: forward n .. n + 3, backward n + 4 .. n + 7
    // at positions 3 .. 0; the backward ones stay.
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 3; ++k) {
            // The base is the first reading of the repetition. For g = 1, k = 2 it is 1000 + 5 * 8
            // + 1 = 1041, and position 0 is read last on the way back: 1041 + 4 + 3 = 1048, the
            // 48th reading, in row 3, column 2.
            const int base = 1000 + (g * 3 + k) * 8 + 1;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(S(s(1 + k, 1 + i * 2 + g)), S(CMyStringW(std::to_string(base + 4 + (3 - i)).c_str())))
                    << g << "," << k << "," << i;
        }
}

TEST_F(RepeatAccuracy, ReversedRangePutsTheInnerPositionsInside) {
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    Settings(u"100", u"0", S(dir.W("/rev.csv")));
    EXPECT_EQ(Finish(), 1);
    const std::vector<std::string> targets = Targets();
    ASSERT_GE(targets.size(), 4u);
    EXPECT_EQ(targets[0], "SGO(0,7,100)");
    // The inner positions lie one unit inside whichever end they belong to: 100 - 1 = 99 and 0 + 1
    // = 1. An offset with a fixed sign would give 101 and -1, outside the range.
    EXPECT_EQ(targets[1], "SGO(0,7,99)");
    EXPECT_EQ(targets[2], "SGO(0,7,1)");
    EXPECT_EQ(targets[3], "SGO(0,7,0)");
}

TEST_F(RepeatAccuracy, ClosingTheProgressWindowFinishesTheRepetitionAndAborts) {
    std::atomic<HWND> progress{nullptr};
    std::atomic<int> closed{0};
    // The first stop of repetition 2 closes the window (once the test has
    // found it) and lets the passes go on.
    ctl.onWait = [&](int n) {
        // A repetition has 8 stops, so wait 9 is the first of repetition 2. The run may get here
        // before the test thread has stored the progress window, hence the polling.
        if (n == 9) {
            for (int i = 0; i < kBoundMs && progress.load() == nullptr; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            InjectClose(progress);
            // Motion resumes only after the window is gone or the limit has passed, so the closing
            // is in place before the rest of the repetition runs. Each wait still returns 1, so
            // the abort cannot come from a failed stop.
            for (int i = 0; i < kBoundMs && IsWindow(progress); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            closed = 1;
        }
        return 1;
    };
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    const HWND settings = Settings(u"0", u"100", S(dir.W("/stop.csv")));
    progress = NextDialog(settings);
    ASSERT_NE(progress.load(), nullptr);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(closed.load(), 1);
    EXPECT_EQ(boxes.Texts(), Boxes{u"测试中止 ."});
    // Two repetitions of 8 stops: the one under way is completed and the third never starts.
    EXPECT_EQ(ctl.waits.load(), 16);  // repetition 2 still ran both passes
    CSheet s = Read("/stop.csv");
    ASSERT_EQ(s.Get_Row_Count(), 4);
    EXPECT_FALSE(S(s(2, 1)).empty());
    // The row of the third repetition may come back from the file with no reading cells at all, so
    // the cell count is checked before the cell is.
    EXPECT_TRUE(s.Get_Cell_Count(3) <= 1 || S(s(3, 1)).empty());
}

TEST_F(RepeatAccuracy, FailedReadsAndStopsEndTheTestWithoutFurtherMotion) {
    struct Case {
        const char* name;
        int failRead, failWait;
    };
    for (Case c : {Case{"encoder read", 3, -1}, Case{"stop", -1, 5}}) {
        // Both cases share one fixture, so the recorded lines and both counters start again;
        // otherwise the second case would count on from the first and its failure would miss stop
        // 5.
        ctl.TakeLines(0);
        ctl.waits = 0;
        reads = 0;
        failRead = c.failRead;
        ctl.onWait = [&](int n) { return n == c.failWait ? 0 : 1; };
        done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
        Settings(u"0", u"100", S(dir.W("/fail.csv")));
        EXPECT_EQ(Finish(), 0) << c.name;
        EXPECT_EQ(boxes.Texts(), Boxes{u"测试中止 ."}) << c.name;
        // Nothing after the failing stop.
        EXPECT_EQ(Targets().size(), static_cast<size_t>(c.failRead > 0 ? c.failRead : c.failWait)) << c.name;
    }
}

TEST_F(RepeatAccuracy, UnwritableSaveEndsAfterItsRetries) {
    // A folder that cannot be made: its parent is a file.
    filetest::Write(dir / "blocker", "x");
    const std::u16string path = S(dir.W("/blocker/x.csv"));
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    Settings(u"0", u"100", path);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(boxes.Texts(), (Boxes{path + u"\n\n保存文件失败 .", u"测试中止 ."}));
    // All 48 moves are there, so the failure comes from saving the finished measurement and not
    // from the motion.
    EXPECT_EQ(Targets().size(), 48u);
}

// Serial ports of the test only: one pseudo-terminal whose far end never answers.
struct SilentSensorPort {
    std::string dev = "/tmp/zr_repeat_dev_XXXXXX";
    SilentSensorPort() {
        ::mkdtemp(dev.data());
        CComSerial::SetDeviceFolders(dev.c_str(), dev.c_str());
    }
    ~SilentSensorPort() {
        CComSerial::SetDeviceFolders(nullptr, nullptr);
        ::rmdir(dev.c_str());
    }
};

// A negative count of repetitions or groups starts nothing.
TEST_F(RepeatAccuracy, NegativeRepetitionsMoveNothing) {
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    Settings(u"0", u"100", S(dir.W("/none.csv")), 0, u"-1");
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"测试中止 ."});
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(reads.load(), 0);
    // An aborted run can still leave a file, as the test that closes the progress window shows, so
    // its absence is checked separately from the result.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.csv"));
}

void RepeatAccuracy::ChooseTheOnlyPort(HWND settings) {
    HWND list = nullptr, window = nullptr;
    // The next dialog may not be the port list yet, or its list may still be empty, so the search
    // repeats until a list box with exactly one entry turns up.
    for (int i = 0; i < kBoundMs && list == nullptr; ++i) {
        window = NextDialog(settings);
        if (window == nullptr) break;
        for (HWND c : UiGetChildren(window)) {
            UiWindowState cs;
            if (UiGetWindowState(c, cs) && cs.kind == UiKind::ListBox && cs.items.size() == 1) list = c;
        }
        if (list == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An ASSERT returns from this function only, and the calling test carries on; it also requires
    // the function to return void.
    ASSERT_NE(list, nullptr);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    InjectActivate(window);
    InjectKey(VK_RETURN);
}

TEST_F(RepeatAccuracy, SensorChosenFromThePortListThatNeverAnswersEndsTheTest) {
    SilentSensorPort only;
    zrtest::FakeLine line(941);
    ASSERT_TRUE(line.Ok());
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    ChooseTheOnlyPort(Settings(u"0", u"100", S(dir.W("/sensor.csv")), -1));
    // 200 silent measurements at the first stop, then the end.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"测试中止 ."});
    EXPECT_EQ(Targets(), (std::vector<std::string>{"SGO(0,7,0)"}));
    EXPECT_EQ(reads.load(), 0);  // no encoder is read
}

// The chosen port is held by another user: nothing can be measured, so
// nothing moves.
TEST_F(RepeatAccuracy, SensorPortThatDoesNotOpenMovesNothing) {
    SilentSensorPort only;
    zrtest::FakeLine line(941);
    ASSERT_TRUE(line.Ok());
    CComSerial holder;
    // Opened before the run starts and kept open until the test ends, so the run finds port 941
    // already taken.
    ASSERT_EQ(holder.OpenCom(941), 1);
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    ChooseTheOnlyPort(Settings(u"0", u"100", S(dir.W("/held.csv")), -1));
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(boxes.Texts(), Boxes{u"测试中止 ."});
    EXPECT_TRUE(Targets().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "held.csv"));
}

// A sensor that reads exactly 0 gives a reading like any other value.
TEST_F(RepeatAccuracy, SensorReadingZeroIsAReading) {
    SilentSensorPort only;
    zrtest::FakeLine line(941);
    ASSERT_TRUE(line.Ok());
    // The literal is split because a hex escape takes in all hex digits that follow: "\x020" would
    // be a single escape and not the byte 2 followed by the digit 0.
    const std::string zero = "\x02" "0" "\x03";
    line.Send(zero);  // one answer always waits ahead of the request that reads it
    std::atomic<bool> stop{false};
    std::thread sensor([&] {
        while (!stop) {
            // Reads one byte at a time, so each 0x03 received gets its own answer; the 20 ms limit
            // lets the loop notice stop when nothing arrives.
            const zrtest::Bytes b = line.Read(1, std::chrono::milliseconds(20));
            if (!b.empty() && b[0] == 0x03) line.Send(zero);
        }
    });
    done = std::async(std::launch::async, [this] { return t.RepeatTest(0); });
    const std::u16string path = S(dir.W("/zero.csv"));
    ChooseTheOnlyPort(Settings(u"0", u"100", path, -1, u"1"));
    // The result is kept and the sensor thread joined before the checks. A failing ASSERT returns
    // from the test, and destroying a thread that is still joinable ends the whole program.
    const int result = Finish();
    stop = true;
    sensor.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(boxes.Texts(), Boxes{path + u"\n\n保存文件 ."});
    CSheet s = Read("/zero.csv");
    ASSERT_EQ(s.Get_Row_Count(), 2);
    EXPECT_EQ(S(s(1, 1)), u"0");
    // Column 8 is the last position of the last group, so both ends of the row are shown to hold a
    // zero and not an empty cell.
    EXPECT_EQ(S(s(1, 8)), u"0");
}

}  // namespace
