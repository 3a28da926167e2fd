// The editors of the machine set-up window: taking the edited axis over,
// the limit-input editor, the point and handwheel lists and the
// taught-position buttons, on the headless window model.
#include <gtest/gtest.h>

#include <thread>

#include "axisplus/machine/setup_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/win/msgbox.h"

namespace {

using namespace zrsetup;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::u16string>;

// Shared by the tests below: one helper sets a check box, the other runs the limit editor in the
// background.
class SetupEditors : public SetupFixture {
protected:
    // Sets a check box of an open window.
    static void Check(const mltest::OpenDlg& d, int col, int row, int on) {
        struct A {
            HWND h;
            int on;
        } a{d.Ctrl(col, row), on};
        // BM_SETCHECK changes the box without the notification a real click would raise. The
        // struct lives on this stack frame, so the call has to be finished before Check returns.
        UiRunOnOwner(
            d.h, [](void* p) { SendMessageW(static_cast<A*>(p)->h, BM_SETCHECK, static_cast<A*>(p)->on, 0); }, &a);
    }
    // Edits one side's limits of x on a thread of its own; the test answers the windows.
    std::future<void> EditLimits(CMyArray<CMyStringW>& names, CMyArray<int>& levels) {
        // The editor is modal and would block the test's own thread. The lists are captured by
        // reference, so they must outlive the future and be read only after get().
        return std::async(std::launch::async, [&] { m->Do_EditLimit_Dlg(names, levels); });
    }
};

// Compares the exact controller lines of four calls: a changed scale, a changed limit, an axis
// with another master, and no axis at all.
TEST_F(SetupEditors, ApplySendsTheScaleOnlyWhenItChanged) {
    Open();
    // Row 45 holds the pulses per turn. With a distance of 1 the scale becomes 2000 * 65536 =
    // 131072000.
    Type(45, u"2000");
    Do([&] { m->Apply_CurAxis(); });
    EXPECT_EQ(ctl.TakeLines(0), (Lines{"TILLSTOP(0,0)", "SET_AXIS_SCALE(0,0,131072000)", "SET_MAX_VEL(0,0,5)",
                                       "SET_MAX_ACC(0,0,100)", "SET_MAX_JERK(0,0,1000)"}));
    EXPECT_EQ(m->m_cParam.gcAxis[0].fPulsePerTurn, 2000);
    // Row 51 holds the jerk. The scale fields now match the profile, so neither the stop nor the
    // scale is sent again.
    Type(51, u"500");
    Do([&] { m->Apply_CurAxis(); });
    EXPECT_EQ(ctl.TakeLines(0), (Lines{"SET_MAX_VEL(0,0,5)", "SET_MAX_ACC(0,0,100)", "SET_MAX_JERK(0,0,500)"}));
    // Y follows master 9: the scale goes to controller axis 1 (its profile index), the limits to 9.
    m->m_nCurAxis = 1;
    // The edited copy and the shown rows must both change to Y before the next call, because
    // Apply_CurAxis reads the rows back and would otherwise write X's values into Y.
    m->m_cCurAxis = m->m_cParam.gcAxis[1];
    Do([&] { m->m_pDlg->LoadAndDispInputData(); });
    // Row 46 holds the distance per turn: 1 pulse over 4 gives 0.25 * 65536 = 16384.
    Type(46, u"4");
    Do([&] { m->Apply_CurAxis(); });
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"TILLSTOP(1,1)", "SET_AXIS_SCALE(1,1,16384)", "SET_MAX_VEL(1,9,5)",
                                       "SET_MAX_ACC(1,9,100)", "SET_MAX_JERK(1,9,1000)"}));
    // No axis: the rows are taken, nothing is sent.
    m->m_nCurAxis = -1;
    // Apply_CurAxis returns right after reading the rows, so both controller threads must stay
    // silent.
    Do([&] { m->Apply_CurAxis(); });
    EXPECT_TRUE(ctl.TakeLines(0).empty());
    EXPECT_TRUE(ctl.TakeLines(1).empty());
}

// Walks through the editor's exits in turn: confirmed, cancelled in the first window, cancelled in
// the second, a count of 0, and lists of unequal length.
TEST_F(SetupEditors, LimitEditorKeepsChosenEntriesOnly) {
    CMyArray<CMyStringW> names;
    CMyArray<int> levels;
    names.Add(CMyStringW(u"I0"));
    names.Add(CMyStringW(u"I2"));
    levels.Add(1);
    levels.Add(1);
    // Three entries: the first kept, the second deleted although chosen,
    // the new third given I1 (its level starts at 0), then a fourth left unchosen.
    auto pending = EditLimits(names, levels);
    mltest::OpenDlg count = mltest::WaitDlg(u"设置数量");
    // The count window starts with the present number of limits.
    EXPECT_EQ(count.Text(0, 0), u"2");
    count.Type(0, 0, u"4");
    count.Confirm();
    mltest::OpenDlg table = mltest::WaitDlg(u"限位", count.h);
    // Names come up as indexes into the input list: I0 is 0, I2 is 2, and an added row has no
    // choice (-1).
    EXPECT_EQ(table.Sel(0, 0), 0);
    EXPECT_EQ(table.Sel(0, 1), 2);
    EXPECT_EQ(table.Sel(0, 2), -1);
    EXPECT_EQ(table.Items(0, 0), (Texts{u"I0", u"I1", u"I2"}));
    // Column 2 is the delete box, so this marks the second limit while its input stays chosen.
    Check(table, 2, 1, 1);
    table.Choose(0, 2, 1);
    table.Confirm();
    pending.get();
    // Of four rows, row 1 goes because it is marked and row 3 because nothing was chosen, which
    // leaves I0 and I1.
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], CMyStringW(u"I0"));
    EXPECT_EQ(names[1], CMyStringW(u"I1"));
    EXPECT_EQ(levels[0], 1);
    // The level 0 belongs to the added row. Had the levels not been removed together with the
    // names, the deleted entry's 1 would stand here.
    EXPECT_EQ(levels[1], 0);
    // Cancel in either window changes nothing.
    for (int second = 0; second < 2; ++second) {
        // The future can be reused because get() has already collected the previous run.
        pending = EditLimits(names, levels);
        mltest::OpenDlg c = mltest::WaitDlg(u"设置数量");
        if (second) {
            c.Type(0, 0, u"0");  // would remove all, but the second window is cancelled... there is none at 0
            c.Type(0, 0, u"1");
            c.Confirm();
            mltest::OpenDlg t = mltest::WaitDlg(u"限位", c.h);
            // By now the count of 1 has been confirmed, yet the two limits must survive, since the
            // caller's lists are written only after the table is confirmed.
            t.Cancel();
        } else {
            c.Type(0, 0, u"0");
            c.Cancel();
        }
        pending.get();
        EXPECT_EQ(names.GetSize(), 2) << second;
        EXPECT_EQ(levels.GetSize(), 2) << second;
    }
    // A count of 0 removes every limit of the side.
    pending = EditLimits(names, levels);
    mltest::OpenDlg zero = mltest::WaitDlg(u"设置数量");
    zero.Type(0, 0, u"0");
    // No table window follows a count of 0, so this is the only window to answer.
    zero.Confirm();
    pending.get();
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_EQ(levels.GetSize(), 0);
    // Lists of unequal length are the program's own error.
    levels.Add(1);
    // The length check comes before any window opens, so the call can run on the test's own thread
    // without blocking.
    EXPECT_THROW(m->Do_EditLimit_Dlg(names, levels), CMy_Assert_Exception);
}

// Checks how points are spread over columns, which ids the outputs carry, and that a click asks
// for the opposite of the shown state.
TEST_F(SetupEditors, PointListLayoutAndOutputClick) {
    Trim::CParam& p = m->m_cParam;
    p.gcIoIn.SetArraySize(0);
    p.gcIoOut.SetArraySize(0);
    for (int i = 0; i < 20; ++i) {
        Trim::tIoIn_Prop in;
        in.strName = CMyStringW(u"in") << i;
        p.gcIoIn.Add(in);
    }
    for (int i = 0; i < 5; ++i) {
        Trim::tIoOut_Prop out;
        out.strName = CMyStringW(u"out") << i;
        p.gcIoOut.Add(out);
    }
    p.gcIoOut[2].nState = 1;
    auto pending = std::async(std::launch::async, [&] { m->Do_IO_Dlg(); });
    mltest::OpenDlg d = mltest::WaitDlg(u"输入点 输出点");
    const auto& cols = d.dlg->GetRows();
    // At 16 rows per column, 20 inputs fill column 0 and put 4 in column 1. The 5 outputs start
    // column 2 and share it with the two motor rows, which makes 7.
    ASSERT_EQ(cols.GetSize(), 3);
    EXPECT_EQ(cols[0].GetSize(), 16);
    EXPECT_EQ(cols[1].GetSize(), 4);
    ASSERT_EQ(cols[2].GetSize(), 7);
    EXPECT_EQ(std::u16string(cols[2][0]->m_strName.GetString()), u"out0");
    EXPECT_EQ(std::u16string(cols[2][5]->m_strName.GetString()), u"所有电机使能");
    EXPECT_EQ(std::u16string(cols[2][6]->m_strName.GetString()), u"所有电机寻找原点");
    // Output ids are 75 plus the index, so output 3 has 78.
    EXPECT_EQ(cols[2][3]->m_nUserID, 78);
    EXPECT_EQ(cols[2][5]->m_nUserID, 73);
    EXPECT_EQ(cols[2][6]->m_nUserID, 74);
    // While the list is open the machine must point at this very dialog, because the refresh tick
    // works through that pointer.
    EXPECT_EQ(m->m_pLiveDlg, static_cast<CParameterActiveInOutDlg*>(d.dlg));
    // Output 3 (state 0) is switched on, output 2 (state 1) off.
    InjectMouseAt(d.Ctrl(2, 3), UiMouse::Click, POINT{3, 3});
    // Waiting for the window's thread to go idle after each click ensures that both calls are
    // recorded, and in this order.
    UiWaitForThreadIdle(GetWindowThreadId(d.h), mltest::kDlgBound);
    InjectMouseAt(d.Ctrl(2, 2), UiMouse::Click, POINT{3, 3});
    UiWaitForThreadIdle(GetWindowThreadId(d.h), mltest::kDlgBound);
    EXPECT_EQ(TakeCalls(), (Lines{"IoOut_BatchSet_CurValue(1,{3},{1})", "IoOut_BatchSet_CurValue(1,{2},{0})"}));
    d.Cancel();
    pending.get();
    // The pointer is cleared as the modal call returns, so it can be checked once the future is
    // done.
    EXPECT_EQ(m->m_pLiveDlg, nullptr);
}

// Sets the fields before opening each list and expects the rows to show those values.
TEST_F(SetupEditors, EncoderAndAnalogListsShowTheLiveFields) {
    m->m_cParam.gcEncoder[0].nValue = -5;
    m->m_cParam.gcAnalogIn[0].fValue = 1.25;
    auto pending = std::async(std::launch::async, [&] { m->Do_Encoder_Dlg(); });
    mltest::OpenDlg d = mltest::WaitDlg(u"编码器");
    EXPECT_EQ(std::u16string(d.Row(0, 0)->m_strName.GetString()), u"E0");
    EXPECT_EQ(d.Text(0, 0), u"-5");
    EXPECT_NE(m->m_pLiveDlg, nullptr);
    d.Cancel();
    pending.get();
    pending = std::async(std::launch::async, [&] { m->Do_AnalogIn_Dlg(); });
    d = mltest::WaitDlg(u"模拟输入");
    // The row allows 8 decimals, yet 1.25 is shown without trailing zeros.
    EXPECT_EQ(d.Row(0, 0)->m_nDecimal, 8);
    EXPECT_EQ(d.Text(0, 0), u"1.25");
    d.Cancel();
    pending.get();
    EXPECT_EQ(m->m_pLiveDlg, nullptr);
}

// The set-up window isn't opened here, so the profile values go out as they are and no scale is
// sent.
TEST_F(SetupEditors, HandwheelsFollowTheAxisWhileTheirListIsOpen) {
    for (int i = 0; i < 2; ++i) {
        Trim::tHandWheel_Prop h;
        h.strName = CMyStringW(u"H") << i;
        m->m_cParam.gcHandWheel.Add(h);
    }
    auto pending = std::async(std::launch::async, [&] { m->Do_HandWheel_Dlg(); });
    mltest::OpenDlg d = mltest::WaitDlg(u"手轮");
    EXPECT_EQ(d.Text(0, 1), u"H1");
    EXPECT_EQ(TakeCalls(), (Lines{"HandWheel_Bind_Axis(0,0,0.01)", "HandWheel_Bind_Axis(1,0,0.01)"}));
    const Lines lines = ctl.TakeLines(0);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3], "SET_MAX_VEL(0,0,60)");
    // The smaller of 100 and 5 * 60 = 300 is sent, so the cap doesn't act here.
    EXPECT_EQ(lines[4], "SET_MAX_ACC(0,0,100)");
    d.Confirm();
    pending.get();
    // Closing the list binds each wheel to axis 0 with a ratio of 0, which releases it.
    EXPECT_EQ(TakeCalls(), (Lines{"HandWheel_Bind_Axis(0,0,0)", "HandWheel_Bind_Axis(1,0,0)"}));
}

// Starts each test with the program L, a, b, c at indexes 0 to 3, so expected indexes and counts
// below refer to this order.
class TaughtPositions : public SetupEditors {
protected:
    // The time reappears in the controller line TILLTIME(0,ms), so giving each wait its own time
    // shows which action ran.
    static CTeachPosData::CTeachVar Wait(const char16_t* name, double ms) {
        CTeachPosData::CTeachVar v;
        v.m_nType = CTeachPosData::TEACH_WAIT_TIME;
        v.m_strName = name;
        v.m_fTime = ms;
        return v;
    }
    void SetUp() override {
        SetupEditors::SetUp();
        m->m_strTeachFile = dir.W("teach.json");
        // A loop over a and b, twice, then c.
        CTeachPosData::CTeachVar loop;
        loop.m_nType = CTeachPosData::TEACH_LOOP;
        loop.m_strName = u"L";
        // The loop refers to b by name, so renaming the wait below would break the expected order
        // 1, 2, 1, 2, 3.
        loop.m_gstrObj.Add(CMyStringW(u"b"));
        loop.m_gfValue.Add(2);
        loop.m_nCount = 2;
        CTeachPosData& t = m->m_cTeachPos;
        t.m_gcTeachVar.Add(loop);
        t.m_gcTeachVar.Add(Wait(u"a", 1));
        t.m_gcTeachVar.Add(Wait(u"b", 2));
        t.m_gcTeachVar.Add(Wait(u"c", 3));
        t.Trim();
    }
    void Select(int index) {
        const HWND list = Ctrl(62);
        // LB_SETCURSEL raises no selection notification. m_nCurTeach follows only when a button
        // handler reads row 62 back from the window.
        Do([&] { SendMessageW(list, LB_SETCURSEL, WPARAM(index), 0); });
    }
    // Presses a run button and confirms its speed window.
    void Run(int id) {
        // The handler blocks in its speed window, so it runs in the background while this thread
        // confirms the factor unchanged.
        auto pending = Start([&] { m->Button_TeachPos(id); });
        mltest::OpenDlg d = mltest::WaitDlg(id == 67 ? u"执行" : u"执行+", o.h);
        d.Confirm();
        pending.get();
    }
};

// The action editor's next window (not the set-up window, not prev).
HWND NextEditorWindow(HWND setup, HWND prev) {
    // Gives the previous window time to close, in steps of a millisecond. After kDlgBound steps
    // the search goes on regardless.
    if (prev)
        for (int i = 0; i < mltest::kDlgBound && IsWindow(prev); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const HWND h = UiWaitForWindow(
        [&](const UiWindowState& s) {
            // The editor's windows are found by exclusion: any visible top-level dialog other than
            // the two given ones matches, so no further dialog may be open.
            return s.visible && s.parent == nullptr && s.hwnd != setup && s.hwnd != prev && s.kind == UiKind::Dialog;
        },
        mltest::kDlgBound);
    EXPECT_NE(h, nullptr);
    if (h) UiWaitForThreadIdle(GetWindowThreadId(h), mltest::kDlgBound);
    return h;
}
// Returns the first child of that kind, or null when there is none, which the callers assert on.
HWND ChildOfKind(HWND h, UiKind kind) {
    for (HWND c : UiGetChildren(h)) {
        UiWindowState cs;
        if (UiGetWindowState(c, cs) && cs.kind == kind) return c;
    }
    return nullptr;
}
void PressOk(HWND h) {
    UiWindowState s;
    UiGetWindowState(GetDlgItem(h, IDOK), s);
    // The click lands 2 pixels inside the button's corner and takes the input path, as a user's
    // would.
    InjectMouse(UiMouse::Click, POINT{s.window.left + 2, s.window.top + 2});
}

// A new wait of ms through the action editor the button id opens.
void NewWaitThroughEditor(SetupFixture& f, HWND setup, std::function<void()> press, const std::u16string& ms) {
    // The press blocks until the editor is finished, so it needs a thread of its own while this
    // one answers the two windows.
    auto pending = std::async(std::launch::async, press);
    const HWND type = NextEditorWindow(setup, nullptr);
    const HWND combo = ChildOfKind(type, UiKind::ComboBox);
    ASSERT_NE(combo, nullptr);
    struct A {
        HWND h;
        const std::u16string* t;
    } a{combo, &ms};
    // Picks the first entry of the type list, which is the timed wait: the number typed in the
    // second window ends up in m_fTime.
    UiRunOnOwner(
        type, [](void* p) { SendMessageW(static_cast<A*>(p)->h, CB_SETCURSEL, 0, 0); }, &a);
    PressOk(type);
    const HWND time = NextEditorWindow(setup, type);
    // The struct is reused for the second window, now with the handle of its edit field.
    a.h = ChildOfKind(time, UiKind::Edit);
    ASSERT_NE(a.h, nullptr);
    UiRunOnOwner(
        time, [](void* p) { SetWindowTextW(static_cast<A*>(p)->h, static_cast<A*>(p)->t->c_str()); }, &a);
    PressOk(time);
    // The bounded wait reports an editor that didn't finish as a failure of this check.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(mltest::kDlgBound)), std::future_status::ready);
    (void)f;
}

TEST_F(TaughtPositions, InsertWithoutSelectionAndAddToAnEmptyProgram) {
    Open();
    // With -1 selected, the insert button falls back to index 0, so the new wait goes ahead of the
    // loop.
    Select(-1);
    NewWaitThroughEditor(
        *this, o.h, [&] { Down(63); }, u"250");
    ASSERT_EQ(m->m_cTeachPos.m_gcTeachVar.GetSize(), 5);
    EXPECT_EQ(m->m_cTeachPos.m_gcTeachVar[0].m_fTime, 250);  // inserted at 0
    EXPECT_EQ(m->m_pTeachNameList->GetSize(), 5);
    // "增加" on an empty program: index 0 becomes the selection.
    m->m_cTeachPos.m_gcTeachVar.SetArraySize(0);
    Select(-1);
    NewWaitThroughEditor(
        *this, o.h, [&] { Down(64); }, u"40");
    // The old count of 0 was the insert position and has also become the selection.
    ASSERT_EQ(m->m_cTeachPos.m_gcTeachVar.GetSize(), 1);
    EXPECT_EQ(m->m_cTeachPos.m_gcTeachVar[0].m_fTime, 40);
    EXPECT_EQ(m->m_nCurTeach, 0);
    EXPECT_TRUE(filetest::Exists(dir / "teach.json"));
}

TEST_F(TaughtPositions, StepRunWalksTheLoop) {
    Open();
    Select(0);
    Lines waits;
    // Six presses give only five waits, because the first one handles the loop entry, which sends
    // no wait itself.
    for (int i = 0; i < 6; ++i) Run(68);
    EXPECT_EQ(ctl.TakeLines(0),
              (Lines{"TILLTIME(0,1)", "TILLTIME(0,2)", "TILLTIME(0,1)", "TILLTIME(0,2)", "TILLTIME(0,3)"}));
    // After c the step run leaves the selection at 4, one past the last action, which counts as no
    // selection for the next button.
    EXPECT_EQ(m->m_nCurTeach, 4);  // past the end
    // "执行" runs the selection and starts over at it the next time.
    Select(3);
    Run(67);
    // The second press sends the same line again because a plain run discards its state, and the
    // selection stays at 3.
    Run(67);
    EXPECT_EQ(ctl.TakeLines(0), (Lines{"TILLTIME(0,3)", "TILLTIME(0,3)"}));
    EXPECT_EQ(m->m_nCurTeach, 3);
    EXPECT_TRUE(filetest::Exists(dir / "teach.json"));
}

TEST_F(TaughtPositions, NoSelectionMessages) {
    Open();
    Select(-1);
    // Insert, add and the loop run are absent from the table because they work without a
    // selection.
    const struct {
        int id;
        std::u16string text;
    } cases[] = {{62, u"没有选定编辑的姿态 ."},
                 {65, u"没有选定要删除的动作 ."},
                 {66, u"没有选定要修改的动作 ."},
                 {67, u"没有选定要执行的动作 ."},
                 {68, u"没有选定要执行的动作 ."}};
    for (const auto& c : cases) {
        // Renaming is reached by a double click on the list. The others are buttons that react to
        // a press.
        if (c.id == 62)
            Do([&] { m->OnLButtonDblClk(62, POINT{}, SIZE{}, 0, o.h); });
        else
            Down(c.id);
        EXPECT_EQ(env.boxes.Take(), Texts{c.text}) << c.id;
    }
    EXPECT_EQ(m->m_cTeachPos.m_gcTeachVar.GetSize(), 4);
    EXPECT_TRUE(ctl.TakeLines(0).empty());
    // 70 is just past the accepted ids 62 to 69, so the assertion throws before any branch is
    // reached.
    EXPECT_THROW(m->Button_TeachPos(70), CMy_Assert_Exception);
}

TEST_F(TaughtPositions, DeleteAsksWithIndexAndName) {
    Open();
    Select(2);
    // The answer has to be queued before the press, since the handler asks its question during the
    // press itself.
    PushMessageBoxAnswer(IDNO);
    Down(65);
    // The question shows the zero-based index, then the name.
    EXPECT_EQ(env.boxes.Take(), Texts{u"确定删除[2]b ?"});
    EXPECT_EQ(m->m_cTeachPos.m_gcTeachVar.GetSize(), 4);
    PushMessageBoxAnswer(IDYES);
    Down(65);
    env.boxes.Take();
    ASSERT_EQ(m->m_cTeachPos.m_gcTeachVar.GetSize(), 3);
    // c has moved down from index 3 to 2, which shows that b was the one removed.
    EXPECT_EQ(m->m_cTeachPos.m_gcTeachVar[2].m_strName, CMyStringW(u"c"));
    EXPECT_EQ(m->m_pTeachNameList->GetSize(), 3);
}

TEST_F(TaughtPositions, LoopRun) {
    Open();
    // Opens the loop window, types the count in its first row and waits until the whole run has
    // ended.
    auto loopRun = [&](const std::u16string& count) {
        auto pending = Start([&] { m->Button_TeachPos(69); });
        mltest::OpenDlg d = mltest::WaitDlg(u"循环", o.h);
        d.Type(0, 0, count);
        d.Confirm();
        pending.get();
    };
    // A count of 0 saves the program and runs nothing.
    loopRun(u"0");
    EXPECT_TRUE(ctl.TakeLines(0).empty());
    // The file exists although nothing ran, because the program is saved before the first pass.
    EXPECT_TRUE(filetest::Exists(dir / "teach.json"));
    loopRun(u"1");
    EXPECT_EQ(ctl.TakeLines(0),
              (Lines{"TILLTIME(0,1)", "TILLTIME(0,2)", "TILLTIME(0,1)", "TILLTIME(0,2)", "TILLTIME(0,3)"}));
    // A failing action ends the loop run with its message.
    CTeachPosData::CTeachVar bad;
    // No type is set, so the action can't be executed. At index 4 it comes after c.
    bad.m_strName = u"x";
    m->m_cTeachPos.InsertTeachVar(bad, 4);
    env.boxes.Take();
    loopRun(u"3");
    const Texts boxes = env.boxes.Take();
    ASSERT_FALSE(boxes.empty());
    // Only the last message is checked, as the failing action may have shown one of its own before
    // it.
    EXPECT_EQ(boxes.back(), u"执行循环失败 .");
    // Waits 1, 2, 1, 2, 3 precede the failing action. Passes two and three never start, or there
    // would be more lines.
    EXPECT_EQ(ctl.TakeLines(0).size(), 5u);  // the first pass up to the failing action
}

}  // namespace

namespace {

using namespace zrsetup;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::u16string>;

// Gives Y one good and one unknown negative limit, a positive limit and a delay, so one run covers
// each kind of binding.
class AxisFollow : public SetupFixture {
protected:
    void SetUp() override {
        SetupFixture::SetUp();
        Trim::tAxis_Prop& y = m->m_cParam.gcAxis[1];
        y.gcNegLimit_Input.Add(CMyStringW(u"I0"));
        y.gnNegLimit_Level.Add(1);
        // This name matches no input. It must lead to a message without stopping the remaining
        // bindings.
        y.gcNegLimit_Input.Add(CMyStringW(u"nope"));
        y.gnNegLimit_Level.Add(0);
        y.gcPosLimit_Input.Add(CMyStringW(u"I2"));
        y.gnPosLimit_Level.Add(0);
        // Given in milliseconds and sent in seconds: 5 becomes 0.005 in the recorded call.
        y.fDelayMs = 5;
        // X addresses its drive directly: its limit is not sent from here.
        m->m_cParam.gcAxis[0].gcPosLimit_Input.Add(CMyStringW(u"I1"));
        m->m_cParam.gcAxis[0].gnPosLimit_Level.Add(1);
    }
};

TEST_F(AxisFollow, SendsTheBindingsOfFollowingAxes) {
    ctl.connected = 0;
    // Without a connection the operation still counts as successful, but neither calls nor
    // controller lines may appear.
    EXPECT_EQ(m->Refresh_Axis_Follow(-1, 1), 1);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(ctl.TakeClient().empty());
    ctl.connected = 1;
    EXPECT_EQ(m->Refresh_Axis_Follow(-1, 1), 1);
    // A thread of -1 makes the operation ask for a free one. The answer here is 5, so the mapping
    // and the final wait both use 5.
    EXPECT_EQ(ctl.TakeLines(5), Lines{"Try_Map_Virtual_Axis_2_Buffer(5,9,0,0,0)"});
    // In the sensor calls the second number is the input index, the third the level and the fourth
    // the side: I0 at level 1 is negative (0), I2 at level 0 is positive (1). X's limit on I1 must
    // not show up.
    EXPECT_EQ(TakeCalls(), (Lines{"Get_Free_Thread(0)", "Set_Axis_Bind(1,9,1,1)", "Set_Axis_Limit_Sensor_Clear(1)",
                                  "Set_Axis_Limit_Sensor(1,0,1,0,1)", "Set_Axis_Limit_Sensor(1,2,0,1,1)",
                                  "Axis_Set_Delay(1,0.005)"}));
    EXPECT_EQ(env.boxes.Take(), Texts{u"轴:Y 的负限位没有找到输入点:nope\n\n设置失败 ."});
    EXPECT_EQ(ctl.TakeClient(), Lines{"WaitForAllInsFinish(5)"});
    // Without mapping: no map and no bind, the rest as before.
    EXPECT_EQ(m->Refresh_Axis_Follow(2, 0), 1);
    EXPECT_TRUE(ctl.TakeLines(2).empty());
    const Lines calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The clear comes first because both the thread request and the bind are missing from this
    // run.
    EXPECT_EQ(calls[0], "Set_Axis_Limit_Sensor_Clear(1)");
    EXPECT_EQ(ctl.TakeClient(), Lines{"WaitForAllInsFinish(2)"});
    env.boxes.Take();
    // A refused mapping ends the operation at once.
    Rec().mapResult = 0;
    // The result is 0, and the operation stops before clearing sensors or waiting for the
    // controller.
    EXPECT_EQ(m->Refresh_Axis_Follow(2, 1), 0);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(ctl.TakeClient().empty());
}

TEST_F(AxisFollow, LimitButtonEditsAndSendsTheBindings) {
    Open();
    // Button 23 opens the negative limits of the current axis X. The handler blocks in the two
    // windows, so it runs in the background.
    auto pending = Start([&] { m->OnLButtonDown(23, POINT{}, SIZE{}, 0, o.h); });
    mltest::OpenDlg count = mltest::WaitDlg(u"设置数量", o.h);
    count.Type(0, 0, u"1");
    count.Confirm();
    mltest::OpenDlg table = mltest::WaitDlg(u"限位", count.h);
    table.Choose(0, 0, 1);
    table.Confirm();
    pending.get();
    const Trim::tAxis_Prop& x = m->m_cParam.gcAxis[0];
    ASSERT_EQ(x.gcNegLimit_Input.GetSize(), 1);
    EXPECT_EQ(x.gcNegLimit_Input[0], CMyStringW(u"I1"));
    // An added limit starts at level 0, and the table's level box was left untouched.
    EXPECT_EQ(x.gnNegLimit_Level[0], 0);
    // The bindings went out on the current axis's thread.
    EXPECT_EQ(ctl.TakeLines(0).back(), "Try_Map_Virtual_Axis_2_Buffer(0,9,0,0,0)");
    EXPECT_EQ(ctl.TakeClient(), Lines{"WaitForAllInsFinish(0)"});
}

// Puts three values of fMaxPos side by side, namely the one in memory, 123 on disk and 77 typed,
// and expects the one on disk to win.
TEST_F(AxisFollow, ReloadDiscardsTheEditsAndReopens) {
    Trim::CParam onDisk = m->m_cParam;
    onDisk.gcAxis[0].fMaxPos = 123;
    ASSERT_EQ(onDisk.Save_Profile(m->m_strProfilePath), 1);
    // The text is kept to show afterwards that the reload didn't write the typed value into the
    // profile.
    const std::string before = filetest::Read(dir / "machine.csv");
    ProfileClientLink().fnInitDevice = [](int, const WCHAR*) { return 0; };
    Open();
    Type(48, u"77");
    Down(13);
    // The reload closes the window itself, so the test waits for it to disappear before looking at
    // the result.
    o.WaitGone();
    EXPECT_EQ(mltest::Result(run), 0);
    // The flag tells the window's owner to build it again.
    EXPECT_EQ(m->m_bReOpen, 1);
    EXPECT_EQ(m->m_cParam.gcAxis[0].fMaxPos, 123);
    EXPECT_EQ(filetest::Read(dir / "machine.csv"), before);
}

}  // namespace
