// The machine set-up window on the headless window model, with the
// recording call table and the scripted controller: which calls a click, a
// wheel turn or a tick makes, with which arguments, in which order.
#include <gtest/gtest.h>

#include <fstream>

#include "axisplus/machine/setup_testhelper.h"
#include "platform/ui/uiinject.h"
#include "platform/win/msgbox.h"

namespace {

using namespace zrsetup;
using Lines = std::vector<std::string>;

const Lines kLimitsX = {"SET_MAX_VEL(0,0,5)", "SET_MAX_ACC(0,0,100)", "SET_MAX_JERK(0,0,1000)"};

Lines Cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A click (press, or release when up) and what it sends: the lines of
// thread 0 and the calls that name no thread.
struct Case {
    int id;
    bool up;
    Lines thread0;
    Lines calls;
};

class SetupDialog : public SetupFixture {
protected:
    template <size_t N>
    void Clicks(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            if (c.up)
                Up(c.id);
            else
                Down(c.id);
            EXPECT_EQ(ctl.TakeLines(0), c.thread0) << c.id;
            EXPECT_EQ(TakeCalls(), c.calls) << c.id;
        }
    }
};

TEST_F(SetupDialog, CommandsMakeTheirCalls) {
    Open();
    const Case cases[] = {
        {15, false, {}, {"Export_DeviceConfig()"}},
        {16, false, {}, {"Manual_Trig_All_Stop()"}},
        {29, false, Cat(kLimitsX, {"PROFILE_AXIS_SEEK_ORIGIN(0,0)"}), {}},
        // The enable output of X is output 0, whose state is 0: switched on.
        {60, true, {}, {"DigitOut_PreciousTrig_SetCurIoOutput(0,1)"}},
        {61, true, {}, {}},  // no alarm-clear output
        {73,
         true,
         {"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(0,0,0,1)", "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(0,1,0,1)"},
         {}},
        {76, true, {}, {"IoOut_BatchSet_CurValue(1,{1},{1})"}},
        {77, true, {}, {}},  // beyond the outputs
        {12, false, {}, {}},
        {999, false, {}, {}},
        {999, true, {}, {}},
    };
    Clicks(cases);
    // "确认寻找所有电机原点 ?" answered Cancel: nothing; OK homes every entry
    // (this profile has none, which the homing says).
    PushMessageBoxAnswer(IDCANCEL);
    Up(74);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"确认寻找所有电机原点 ?"});
    PushMessageBoxAnswer(IDOK);
    Up(74);
    EXPECT_EQ(env.boxes.Take(), (std::vector<std::u16string>{u"确认寻找所有电机原点 ?", u"没有寻找原点配置 ."}));
    EXPECT_TRUE(ctl.TakeLines(0).empty());
    // The wheel check box takes its state on release.
    const HWND wheel = Ctrl(54);
    Do([&] { SendMessageW(wheel, BM_SETCHECK, 1, 0); });
    Up(54);
    EXPECT_EQ(m->m_nWheelMode, 1);
}

TEST_F(SetupDialog, TuningButtonsCallTheirTools) {
    m->m_cParam.bSearchMotorParam = 1;
    Open();
    for (int id : {17, 30, 34, 40}) EXPECT_NE(Ctrl(id), nullptr) << id;
    const Case cases[] = {
        {17, false, kLimitsX, {"DoRepeatGo()"}},
        {30, false, kLimitsX, {"Do_SearchParam_Dlg()"}},
        {31, false, {}, {"Search_Vel(0)"}},
        {32, false, {}, {"Search_Acc(0)"}},
        {33, false, {}, {"Search_Jerk(0)"}},
        {34, false, {}, {"Seek_Delay_Param()"}},
        {40, false, kLimitsX, {"RepeatTest(0)"}},
        {37, true, {}, {"Seek_Delay_Modify(1)"}},
        {38, true, {}, {"Seek_Delay_Modify(-1)"}},
        {39, true, {}, {"Seek_Delay_Modify(0)"}},
        {37, false, {}, {}},  // the delay buttons act on release only
        {31, true, {}, {}},
    };
    Clicks(cases);
    // The search leaves its result in the working copy; the profile and the
    // rows take it.
    SetupCalls().Do_SearchParam_Dlg = [](Trim& t) { t.m_cCurAxis.fMaxVel = 42; };
    Down(30);
    EXPECT_EQ(m->m_cParam.gcAxis[0].fMaxVel, 42);
    EXPECT_EQ(Text(49), u"42");
    // Without a current axis the search and the repeat test do nothing; the
    // reciprocating motion says itself that no axis is chosen.
    m->m_nCurAxis = 5;
    for (int id : {30, 40}) {
        Down(id);
        EXPECT_TRUE(TakeCalls().empty()) << id;
    }
    Down(17);
    EXPECT_EQ(TakeCalls(), Lines{"DoRepeatGo()"});
    m->m_nCurAxis = 0;
}

TEST_F(SetupDialog, TuningButtonsOnlyWithTheSearchRow) {
    Open();
    EXPECT_NE(Ctrl(17), nullptr);
    const auto& cols = o.dlg->GetRows();
    for (int c = 0; c < cols.GetSize(); ++c)
        for (int r = 0; r < cols[c].GetSize(); ++r)
            for (int id : {30, 34, 40}) EXPECT_NE(cols[c][r]->m_nUserID, id);
}

TEST_F(SetupDialog, DelayWindowAdjustsByButtonAndWheel) {
    SetupCalls().Seek_Delay_Param = RealSetupCalls().Seek_Delay_Param;
    SetupCalls().Seek_Delay_Modify = RealSetupCalls().Seek_Delay_Modify;
    m->m_cParam.gcAxis[0].nBind_VirAxis = 5;
    m->m_cParam.gcAxis[1].nBind_VirAxis = 6;
    m->m_nWheelMode = 1;
    Open();
    auto pending = Start([&] { m->OnLButtonDown(34, POINT{}, SIZE{}, 0, o.h); });
    mltest::OpenDlg sub = mltest::WaitDlg(u"搜索轴延迟", o.h);
    EXPECT_EQ(m->m_nWheelMode, 2);
    sub.Choose(0, 0, 0);  // base X
    sub.Choose(1, 0, 1);  // adjusted Y
    Do([&] { m->OnLButtonUp(37, POINT{}, SIZE{}, 0, sub.h); });  // "+": one step of 1 ms
    EXPECT_DOUBLE_EQ(m->m_cParam.gcAxis[1].fDelayMs, 1.0);
    EXPECT_DOUBLE_EQ(m->m_fDelayShow, 1.0);
    auto wheel = [&](int delta) { Do([&] { m->OnMouseWheel(36, POINT{}, SIZE{}, 0, delta, sub.h); }); };
    wheel(-240);  // two steps down: Y at -1, so every bound axis moves up by 1
    EXPECT_DOUBLE_EQ(m->m_cParam.gcAxis[0].fDelayMs, 1.0);
    EXPECT_DOUBLE_EQ(m->m_cParam.gcAxis[1].fDelayMs, 0.0);
    EXPECT_DOUBLE_EQ(m->m_fDelayShow, -1.0);
    wheel(100);  // short of a notch
    EXPECT_DOUBLE_EQ(m->m_fDelayShow, -1.0);
    EXPECT_TRUE(env.boxes.Take().empty());
    sub.Cancel();
    pending.get();
    EXPECT_EQ(m->m_nWheelMode, 1);
}

TEST_F(SetupDialog, JogWindowHookOpensFromItsButton) {
    // Without a hook: no button, the id does nothing.
    Open();
    EXPECT_EQ(o.dlg->GetNormal_Controler_Interface_Index_From_UserID(43), -1);
    Down(43);
    EXPECT_TRUE(ctl.TakeLines(0).empty());
    InjectClose(o.h);
    o.WaitGone();
    mltest::Result(run);
    int calls = 0;
    Trim* seen = nullptr;
    SetupJogWindowHook() = [&](Trim& t) {
        ++calls;
        seen = &t;
    };
    Open();
    ASSERT_NE(Ctrl(43), nullptr);
    Down(43);
    SetupJogWindowHook() = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, m.get());
    EXPECT_EQ(ctl.TakeLines(0), kLimitsX);  // the axis edits were taken first
}

TEST_F(SetupDialog, SaveParametersKeepsTheWindowAndTheEdits) {
    Open();
    Type(47, u"-3.5");
    Down(44);  // the axis change takes the rows: X keeps its edit
    Down(14);
    EXPECT_TRUE(IsWindow(o.h));
    Trim::CParam saved;
    ASSERT_EQ(saved.Load_Profile(m->m_strProfilePath), 1);
    ASSERT_EQ(saved.gcAxis.GetSize(), 2);
    EXPECT_EQ(saved.gcAxis[0].fMinPos, -3.5);
}

TEST_F(SetupDialog, AxisChangeKeepsTheEditsOfThePreviousAxis) {
    Open();
    Type(53, u"2.25");  // jog distance of X
    Do([&] {
        SendMessageW(Ctrl(44), LB_SETCURSEL, 1, 0);
        m->OnLButtonDown(44, POINT{}, SIZE{}, 0, o.h);
    });
    EXPECT_EQ(m->m_nCurAxis, 1);
    EXPECT_EQ(m->m_cParam.gcAxis[0].fJogDistance, 2.25);
    EXPECT_EQ(m->m_cCurAxis.strName, CMyStringW(u"Y"));
    EXPECT_EQ(Text(53), u"0.5");
    // Motion now addresses Y: thread 1, its master axis 9.
    Down(25);
    Up(25);
    EXPECT_EQ(ctl.TakeLines(1),
              (Lines{"SET_MAX_VEL(1,9,5)", "SET_MAX_ACC(1,9,100)", "SET_MAX_JERK(1,9,1000)", "SET_MAX_VEL(1,9,5)",
                     "SET_MAX_ACC(1,9,100)", "JOG_GO(1,9,0.5,100)", "JOG_STOP(1,9)"}));
}

TEST_F(SetupDialog, HeldJogVelocityAndStop) {
    Open();
    struct Case {
        double maxVel;
        unsigned flags;
        std::string vel;
    };
    const Case cases[] = {
        {60, 0x0008, "60"}, {200, 0x0002, "100"}, {2, 0x0008, "5"}, {200, 0, "5"}, {200, 0x0004, "5"}};
    for (const Case& c : cases) {
        Type(49, CMyStringW::Double2String(c.maxVel, 16).GetBuffer());
        Down(26, c.flags);
        Up(26);
        const Lines lines = ctl.TakeLines(0);
        ASSERT_EQ(lines.size(), 7u) << c.maxVel;
        EXPECT_EQ(lines[3], "SET_MAX_VEL(0,0," + c.vel + ")") << c.maxVel;
        // One plain jog distance toward the travel end, then the stop.
        EXPECT_EQ(lines[5], "JOG_GO(0,0,-0.5,-10)");
        EXPECT_EQ(lines[6], "JOG_STOP(0,0)");
    }
    // Without an axis nothing moves and nothing stops.
    m->m_nCurAxis = -1;
    Down(25);
    Up(25);
    EXPECT_TRUE(ctl.TakeLines(0).empty());
}

TEST_F(SetupDialog, LeavingThePressedJogButtonStopsTheJog) {
    Open();
    const HWND button = Ctrl(25), other = Ctrl(13);
    UiWindowState b, e;
    UiGetWindowState(button, b);
    UiGetWindowState(other, e);
    const DWORD tid = GetWindowThreadId(o.h);
    InjectMouse(UiMouse::Move, POINT{b.window.left + 3, b.window.top + 3});
    InjectMouse(UiMouse::Down, POINT{b.window.left + 3, b.window.top + 3});
    UiWaitForThreadIdle(tid, mltest::kDlgBound);
    EXPECT_EQ(ctl.Lines(0).back(), "JOG_GO(0,0,0.5,100)");
    InjectMouse(UiMouse::Move, POINT{e.window.left + 3, e.window.top + 3});
    UiWaitForThreadIdle(tid, mltest::kDlgBound);
    EXPECT_EQ(ctl.Lines(0).back(), "JOG_STOP(0,0)");
}

TEST_F(SetupDialog, Wheel) {
    Open();
    auto wheel = [&](int id, int flags, int delta) {
        Do([&] { m->OnMouseWheel(id, POINT{}, SIZE{}, flags, delta, o.h); });
        return ctl.TakeLines(0);
    };
    // Mode 0: nothing.
    EXPECT_TRUE(wheel(0, 0, 360).empty());
    m->m_nWheelMode = 1;
    const Lines limits = Cat(kLimitsX, {"SET_MAX_VEL(0,0,60)", "SET_MAX_ACC(0,0,100)"});
    EXPECT_EQ(wheel(0, 0x0002, 360), Cat(limits, {"JOG_STEP(0,0,30,100)"}));  // 3 notches x 20
    EXPECT_EQ(wheel(0, 0x0008, -240), Cat(limits, {"JOG_STEP(0,0,-20,-10)"}));
    EXPECT_EQ(wheel(0, 0, -120), Cat(limits, {"JOG_STEP(0,0,-0.5,-10)"}));
    EXPECT_EQ(wheel(0, 0, 100), limits);  // no whole notch: limits only
    EXPECT_TRUE(wheel(44, 0, 360).empty());
    EXPECT_TRUE(wheel(62, 0, 360).empty());
    // A small acceleration limit: min(fAcc, 5 v).
    m->m_cParam.gcAxis[0].fAcc = m->m_cCurAxis.fAcc = 1000;
    Type(50, u"1000");
    EXPECT_EQ(wheel(0, 0, 120)[4], "SET_MAX_ACC(0,0,300)");
    m->m_nWheelMode = 7;
    EXPECT_TRUE(wheel(0, 0, 120).empty());
    EXPECT_EQ(m->m_nWheelMode, 0);
    // Mode 2 over the delay step: times 10^notches.
    m->m_nWheelMode = 2;
    m->m_fDelayStep = 0.5;
    EXPECT_TRUE(wheel(35, 0, 240).empty());
    EXPECT_DOUBLE_EQ(m->m_fDelayStep, 50.0);
    EXPECT_TRUE(TakeCalls().empty());
    // Over the delay value the notches adjust the delay; less than a notch
    // leaves the running test alone.
    for (auto [delta, calls] : {std::pair{240, Lines{"Seek_Delay_Modify(2)"}}, {-360, Lines{"Seek_Delay_Modify(-3)"}},
                                {100, Lines{}}}) {
        EXPECT_TRUE(wheel(36, 0, delta).empty());
        EXPECT_EQ(TakeCalls(), calls) << delta;
    }
    EXPECT_DOUBLE_EQ(m->m_fDelayStep, 50.0);
}

TEST_F(SetupDialog, MoveToAsksBeyondTheTravel) {
    Open();
    Rec().pos = 4.0;
    struct Case {
        std::u16string typed;
        int answer;  // 0: no question expected
        Lines motion;
    };
    const Case cases[] = {
        {u"100", 0, {"SET_MAX_VEL(0,0,60)", "SET_MAX_ACC(0,0,100)", "SGO(0,0,100)"}},
        {u"100.5", IDOK, {}},
        {u"100.5", IDCANCEL, {"SET_MAX_VEL(0,0,60)", "SET_MAX_ACC(0,0,100)", "SGO(0,0,100.5)"}},
    };
    for (const Case& c : cases) {
        if (c.answer) PushMessageBoxAnswer(c.answer);
        auto pending = Start([&] { m->OnLButtonDown(27, POINT{}, SIZE{}, 0, o.h); });
        mltest::OpenDlg sub = mltest::WaitDlg(u"运动到", o.h);
        EXPECT_EQ(sub.Text(0, 0), u"4");  // preset with the current position
        sub.Type(0, 0, c.typed);
        sub.Confirm();
        pending.get();
        EXPECT_EQ(env.boxes.Take(), c.answer ? std::vector<std::u16string>{u"目标位置超出轴行程 , 放弃 ?"}
                                             : std::vector<std::u16string>{});
        EXPECT_EQ(ctl.TakeLines(0), Cat(kLimitsX, c.motion));
    }
    // Redefine: the typed value becomes the position.
    auto pending = Start([&] { m->OnLButtonDown(28, POINT{}, SIZE{}, 0, o.h); });
    mltest::OpenDlg sub = mltest::WaitDlg(u"修改位置值", o.h);
    sub.Type(0, 0, u"7.25");
    sub.Confirm();
    pending.get();
    EXPECT_EQ(ctl.TakeLines(0), Cat(kLimitsX, {"SET_AXIS_ZEROS(0,0,7.25)"}));
    // An unreadable position ends the command before the window.
    Rec().posResult = 0;
    Down(27);
    EXPECT_EQ(ctl.TakeLines(0), kLimitsX);
}

TEST_F(SetupDialog, HomingSetUpCreatesTheEntryAndKeepsTheInput) {
    Open();
    for (int ok = 0; ok < 2; ++ok) {
        auto pending = Start([&] { m->OnLButtonDown(41, POINT{}, SIZE{}, 0, o.h); });
        mltest::OpenDlg sub = mltest::WaitDlg(u"X 寻找原点", o.h);
        EXPECT_EQ(sub.Items(0, 0), (std::vector<std::u16string>{u"I0", u"I1", u"I2"}));
        sub.Choose(0, 0, ok ? 1 : 2);
        if (ok) {
            // "寻找原点" inside the window homes with the entry as it stands.
            Do([&] { m->OnLButtonDown(42, POINT{}, SIZE{}, 0, sub.h); });
            ASSERT_EQ(m->m_cParam.gcSeekOrigin.GetSize(), 1);
            EXPECT_EQ(m->m_cParam.gcSeekOrigin[0].strOrigin_Input, CMyStringW(u"I1"));
            EXPECT_EQ(ctl.TakeLines(0).back(), "PROFILE_AXIS_SEEK_ORIGIN(0,0)");
            sub.Confirm();
        } else {
            sub.Cancel();
        }
        pending.get();
        ASSERT_EQ(m->m_cParam.gcSeekOrigin.GetSize(), 1);  // created once, found the second time
        EXPECT_EQ(m->m_cParam.gcSeekOrigin[0].strName, CMyStringW(u"X"));
        EXPECT_EQ(m->m_cParam.gcSeekOrigin[0].strOrigin_Input, CMyStringW(ok ? u"I1" : u"I2"));
    }
}

TEST_F(SetupDialog, CloseSavesWithoutTheSearchRow) {
    m->m_cParam.bSearchMotorParam = 1;
    Open();
    Type(48, u"77");
    InjectClose(o.h);
    o.WaitGone();
    EXPECT_EQ(mltest::Result(run), 0);
    Trim::CParam saved;
    ASSERT_EQ(saved.Load_Profile(m->m_strProfilePath), 1);
    EXPECT_EQ(saved.gcAxis[0].fMaxPos, 77);
    EXPECT_EQ(saved.bSearchMotorParam, 0);
}

TEST_F(SetupDialog, UnwritableProfileAsksCancelTryAgainContinue) {
    const std::string path = dir / "machine.csv";
    ASSERT_EQ(m->m_cParam.Save_Profile(m->m_strProfilePath), 1);
    const std::string before = filetest::Read(path);
    if (!filetest::SetImmutable(path, true)) GTEST_SKIP() << "the file system cannot make a file read-only for root";
    Open();
    Type(48, u"77");
    const std::u16string kText = u"保存设置失败 , 请确认文件可以被写入 .";
    // Continue: the window stays with the edit.
    PushMessageBoxAnswer(11);
    InjectClose(o.h);
    UiWaitForThreadIdle(GetWindowThreadId(o.h), mltest::kDlgBound);
    EXPECT_TRUE(IsWindow(o.h));
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{kText});
    EXPECT_EQ(m->m_cParam.gcAxis[0].fMaxPos, 77);
    // "保存参数": the same box; the window stays whatever the answer.
    PushMessageBoxAnswer(IDCANCEL);
    Down(14);
    EXPECT_TRUE(IsWindow(o.h));
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{kText});
    // Cancel: closes, the file as it was.
    PushMessageBoxAnswer(IDCANCEL);
    InjectClose(o.h);
    o.WaitGone();
    mltest::Result(run);
    EXPECT_EQ(filetest::Read(path), before);
    filetest::SetImmutable(path, false);
}

TEST_F(SetupDialog, TryAgainSavesOnceTheFileIsWritable) {
    const std::string path = dir / "machine.csv";
    ASSERT_EQ(m->m_cParam.Save_Profile(m->m_strProfilePath), 1);
    if (!filetest::SetImmutable(path, true)) GTEST_SKIP() << "the file system cannot make a file read-only for root";
    Open();
    Type(48, u"88");
    // The user makes the file writable while the box is open, then Try Again.
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        filetest::SetImmutable(path, false);
        return 10;
    });
    InjectClose(o.h);
    o.WaitGone();
    mltest::Result(run);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(env.boxes.Take().size(), 1u);
    Trim::CParam saved;
    ASSERT_EQ(saved.Load_Profile(m->m_strProfilePath), 1);
    EXPECT_EQ(saved.gcAxis[0].fMaxPos, 88);
}

TEST_F(SetupDialog, TickTakesTheControllerValues) {
    m->m_cParam.gcIoOut[1].nState = 1;  // set by the IO view, the controller still 0
    Open();
    RecState& r = Rec();
    r.inputs = {1, 1, 0};
    r.outputs = {1, 0};
    r.runState = {1};
    r.encoders = {(int64_t(1) << 32) + 7};
    r.analog[0] = 2.5;
    Type(48, u"77");  // an edit not yet taken: only the state rows are redisplayed
    Tick();
    EXPECT_EQ(Text(48), u"77");
    const Trim::CParam& p = m->m_cParam;
    EXPECT_EQ(p.gcIoIn[0].nState, 1);
    EXPECT_EQ(p.gcIoIn[2].nState, 0);
    EXPECT_EQ(p.gcIoOut[0].nState, 1);  // changed: taken
    EXPECT_EQ(p.gcIoOut[0].nLastState, 1);
    EXPECT_EQ(p.gcIoOut[1].nState, 1);  // unchanged at the controller: the view's value stays
    EXPECT_EQ(p.gcEncoder[0].nValue, 7);
    EXPECT_EQ(p.gcAnalogIn[0].fValue, 2.5);
    EXPECT_EQ(m->m_bEnable, 1);
    EXPECT_EQ(m->m_bAlarm, 1);
    EXPECT_EQ(m->m_bRunning, 1);
    UiWindowState s;
    UiGetWindowState(Ctrl(56), s);
    EXPECT_EQ(s.check, 1);
    EXPECT_EQ(TakeCalls(), (Lines{"IoIn_BatchGet_Value(3)", "IoOut_BatchGet_Value(2)", "Axis_BatchGet_RunState(1,{0})",
                                  "Encoder_BatchGet_Value(1,{0})", "AnalogIn_Read_Value(0)"}));
}

TEST_F(SetupDialog, TickGoesOnWhenTheLinkIsLost) {
    Open();
    // A window opened without a controller shows no live values.
    m->m_bControllerOK = 0;
    Tick();
    EXPECT_TRUE(TakeCalls().empty());
    m->m_bControllerOK = 1;
    RecState& r = Rec();
    r.inputs = {1, 1, 1};
    r.encoders = {5};
    Tick();
    r.inResult = r.outResult = r.encResult = 0;
    r.inputs = {0, 0, 0};
    r.encoders = {9};
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(m->m_cParam.gcIoIn[0].nState, 1);
    EXPECT_EQ(m->m_cParam.gcEncoder[0].nValue, 5);
    EXPECT_EQ(m->m_nTickReadFailed, 7);
    EXPECT_TRUE(env.boxes.Take().empty());
    // The window goes on and closing still saves the profile.
    Type(48, u"55");
    InjectClose(o.h);
    o.WaitGone();
    mltest::Result(run);
    Trim::CParam saved;
    ASSERT_EQ(saved.Load_Profile(m->m_strProfilePath), 1);
    EXPECT_EQ(saved.gcAxis[0].fMaxPos, 55);
}

TEST_F(SetupDialog, ControllerErrorShowsOneBox) {
    Open();
    m->m_cParam.bAllowCtrlAssert = 0;
    static int inits = 0;
    inits = 0;
    ProfileClientLink().fnInitDevice = [](int, const WCHAR*) { return ++inits, 0; };
    // A second set-up window ticks while the first one's box is open: no second box.
    Trim other;
    other.m_cParam.bAllowCtrlAssert = 0;
    other.m_bControllerOK = 1;
    other.m_pDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    other.m_pDlg->SetLocalTimer(0, other.m_nTimerMs, &other);
    int during = -1;
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        other.OnPrivateTimer(0, nullptr);
        during = static_cast<int>(env.boxes.Take().size());
        return IDOK;
    });
    ctl.PushError(2, u"thread 2 failed");
    ctl.PushError(3, u"thread 3 failed");
    Tick();
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(during, 0);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"thread 2 failed"});
    EXPECT_EQ(inits, 1);  // initialised again with the box closed
    Tick();
    EXPECT_TRUE(env.boxes.Take().empty());
    // bAllowCtrlAssert 1: never polled.
    m->m_cParam.bAllowCtrlAssert = 1;
    ctl.PushError(2, u"again");
    Tick();
    EXPECT_TRUE(env.boxes.Take().empty());
}

TEST_F(SetupDialog, DynamicTexts) {
    Open();
    Rec().axisValues = {1.5, 2.5, -3};
    CString text(u"old");
    Do([&] { m->UpdateDynamicDispStr(70, text, o.h); });
    EXPECT_EQ(std::u16string(text.GetString()), u"1.5");
    Do([&] { m->UpdateDynamicDispStr(72, text, o.h); });
    EXPECT_EQ(std::u16string(text.GetString()), u"-3");
    m->m_bControllerOK = 0;
    Do([&] { m->UpdateDynamicDispStr(71, text, o.h); });
    EXPECT_EQ(std::u16string(text.GetString()), u"-3");
    m->m_fDelayShow = 0.25;
    Do([&] { m->UpdateDynamicDispStr(36, text, o.h); });
    EXPECT_EQ(std::u16string(text.GetString()), u"0.25");
    try {
        m->UpdateDynamicDispStr(99, text, o.h);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
}

}  // namespace
