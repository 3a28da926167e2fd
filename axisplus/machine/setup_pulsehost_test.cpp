// The set-up window against PulseHost on a simulated machine with a
// two-axis profile: the real call table, a held jog and a move to a typed
// position, end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/machine/profile_testhelper.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "platform/ui/uiinject.h"

namespace {

using zrprofile::Trim;

// The can_id 2 and the two axes here must match the CANID and Channel columns of kProfile below.
constexpr const char* kMachine = R"({"devices":[{"type":"servo","can_id":2,"axes":2}]})";

// X and Y take channels 0 and 1 of CANID 2, the one servo of kMachine. X's travel of -100 to 100
// and its jog step of 0.5 carry the tests: 12.5 is a legal target and a released jog must end
// below 100.
const char* kProfile =
    "控制器=,允许控制器断言异常=0\r\n"
    "轴=X,CANID=2,Channel=0,每圈脉冲=10000,每圈距离=5,点动速度=20,最大速度=50,加速度=300,加加速度=4000,"
    "最小位置=-100,最大位置=100,点动步长=0.5\r\n"
    "轴=Y,CANID=2,Channel=1\r\n";

// The start value of -1e300 lies below any real position, so a failed read is reported and also
// cannot satisfy WaitAbove by chance.
double Pos(int axis) {
    double p = -1e300;
    EXPECT_EQ(ZR_Controler_Extend::Get_Cur_Axis_Pos(axis, &p), 1);
    return p;
}

// The window runs on a thread of its own inside DoParameterDlg while the test thread injects mouse
// input and reads the axis through the call table. What the window shares with the test is trim,
// so trim and its dialog must stay alive until run has finished.
class SetupOnPulseHost : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        scenario = kMachine;
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);
        // A fatal failure in the base would only leave the base function. The macro makes this
        // SetUp return as well, before anything uses object.
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        m_cSavedLink = ProfileClientLink();
        // The requested address is ignored and the fixture's own object connects instead. The
        // lambda holds this, so TearDown must put the saved link back before the fixture is gone.
        ProfileClientLink().fnConnect = [this](const WCHAR*, CMyStringW& error) {
            WCHAR* text = nullptr;
            const int r = object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &text);
            error = text;
            return r;
        };
        ProfileClientLink().fnRelease = [] {};
        ProfileClientLink().fnInitDevice = [](int, const WCHAR*) { return 1; };
        // The three leading bytes are the UTF-8 byte order mark; the Chinese column names follow
        // as UTF-8.
        filetest::Write(m_cDir / "m.csv", std::string("\xEF\xBB\xBF") + kProfile);
        ASSERT_EQ(trim.Load_Profile(m_cDir.W("m.csv")), 1);
        ASSERT_EQ(trim.Init_Controller(1), 1);
        trim.m_bControllerOK = 1;
        // The index and the current axis are set as a pair and must name the same axis.
        trim.m_nCurAxis = 0;
        trim.m_cCurAxis = trim.m_cParam.gcAxis[0];
        trim.m_pDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
        trim.m_pDlg->SetCaptionName(u"设置");
        trim.Build_Trim_Rows();
        // DoParameterDlg returns only when the window closes, so it needs its own thread. The
        // caption and rows are set before, and WaitDlg then finds the window by that caption.
        run = std::async(std::launch::async,
                         [this] { return trim.m_pDlg->DoParameterDlg(0, 0, 1.0f, 1, &trim, nullptr, 1); });
        o = mltest::WaitDlg(u"设置");
    }
    // Also runs after a SetUp that stopped early, hence the checks on o.h and run. The window must
    // be closed and its thread finished before m_pDlg is dropped, because that thread is still
    // inside the dialog's method.
    void TearDown() override {
        if (o.h && IsWindow(o.h)) {
            InjectClose(o.h);
            o.WaitGone();
        }
        if (run.valid()) mltest::Result(run);
        trim.m_pDlg = CSmartPointer<CParameterInOutDlg, 0>();
        ZR_Controler_Extend::Stop_Buffer_Sync();
        ProfileClientLink() = m_cSavedLink;
        PulseHostMachine::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // Searches column by column for the row with this user id and gives null when there is none.
    HWND Ctrl(int id) const {
        const auto& cols = o.dlg->GetRows();
        for (int c = 0; c < cols.GetSize(); ++c)
            for (int r = 0; r < cols[c].GetSize(); ++r)
                if (cols[c][r]->m_nUserID == id) return cols[c][r]->m_pDataWnd->m_hWnd;
        return nullptr;
    }
    void Mouse(int id, UiMouse what) {
        UiWindowState s;
        ASSERT_TRUE(UiGetWindowState(Ctrl(id), s));
        // The point lies 3 pixels inside the control's top left corner. Waiting for idle
        // afterwards lets the window's thread handle the event before the caller looks at the
        // result.
        InjectMouse(what, POINT{s.window.left + 3, s.window.top + 3});
        UiWaitForThreadIdle(GetWindowThreadId(o.h), mltest::kDlgBound);
    }
    // Waits, bounded, for the position of axis to pass above.
    bool WaitAbove(int axis, double above) {
        for (int i = 0; i < 5000; ++i) {
            if (Pos(axis) > above) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    Trim trim;
    // Declared after trim and so destroyed before it: the destructor of a std::async future waits
    // for its thread, which uses trim.
    std::future<int> run;
    mltest::OpenDlg o;
    zrtest::BoxCapture capture;

private:
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
    CProfileClientLink m_cSavedLink;
};

TEST_F(SetupOnPulseHost, HeldJogMovesWhilePressedAndStopsOnRelease) {
    // The threshold is relative to this reading. From 0 the axis must pass 1.0, twice the 0.5
    // step, so a single step is not enough.
    const double start = Pos(0);
    Mouse(25, UiMouse::Move);
    Mouse(25, UiMouse::Down);
    // Past the first jog distance: the run toward the travel end has begun.
    ASSERT_TRUE(WaitAbove(0, start + 1.0));
    Mouse(25, UiMouse::Up);
    ASSERT_TRUE(WaitIdle(0));
    const double stopped = Pos(0);
    EXPECT_LT(stopped, 100.0);  // it stopped, not at the travel end
    // Two equal readings 50 ms apart show that the axis rests and is not still creeping.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Pos(0), stopped);
    EXPECT_EQ(NextError(50), u"");
}

TEST_F(SetupOnPulseHost, MoveToATypedPosition) {
    // The button handler opens a second window and returns only when that one closes. A helper
    // thread waits for it, leaving the test thread free to type and confirm.
    auto pending = std::async(std::launch::async, [&] {
        struct A {
            Trim* t;
            HWND h;
        } a{&trim, o.h};
        UiRunOnOwner(
            o.h,
            [](void* p) {
                A& x = *static_cast<A*>(p);
                x.t->OnLButtonDown(27, POINT{}, SIZE{}, 0, x.h);
            },
            &a);
    });
    mltest::OpenDlg sub = mltest::WaitDlg(u"运动到", o.h);
    sub.Type(0, 0, u"12.5");
    sub.Confirm();
    // Once the handler has returned, any question it asked is already in capture.
    pending.get();
    EXPECT_TRUE(capture.Texts().empty());  // inside the travel: no question
    // The move runs on after its instruction: wait, bounded, for the axis to stand.
    int running = 1, axis = 0;
    for (int i = 0; i < 5000 && running != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed read counts as still running, so it cannot end the wait.
        if (ZR_Controler_Extend::Axis_BatchGet_RunState(1, &axis, &running) != 1) running = 1;
        // At rest but off target means not started: at position 0 the distance is 12.5, so the
        // loop goes on. It ends on arrival at 12.5 or when the rounds run out, and the check below
        // then fails.
        if (running == 0 && std::abs(Pos(0) - 12.5) > 1e-9) running = 1;  // not started yet
    }
    EXPECT_NEAR(Pos(0), 12.5, 1e-9);
    EXPECT_EQ(NextError(50), u"");
}

}  // namespace

namespace {

TEST_F(SetupOnPulseHost, LostLinkKeepsTheWindowAndTheSave) {
    // The refresh tick on the real clock, as the opening step arms it.
    struct A {
        Trim* t;
    } a{&trim};
    // The timer is armed on the window's own thread. The call waits for the function to finish, so
    // passing the address of the local a is sound.
    ASSERT_TRUE(UiRunOnOwner(
        o.h,
        [](void* p) {
            Trim& t = *static_cast<A*>(p)->t;
            t.m_pDlg->SetLocalTimer(0, t.m_nTimerMs, &t);
        },
        &a));
    // The first pause leaves time for ticks with a live link, the second for ticks after it is
    // lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.reset();  // PulseHost ends while the window is open
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(IsWindow(o.h));
    ASSERT_TRUE(UiWaitForThreadIdle(GetWindowThreadId(o.h), 20000));
    // The window still answers and saves the profile when it closes.
    const HWND maxPos = Ctrl(48);
    struct T {
        HWND h;
    } t{maxPos};
    UiRunOnOwner(
        o.h, [](void* p) { SetWindowTextW(static_cast<T*>(p)->h, u"66"); }, &t);
    InjectClose(o.h);
    for (int i = 0; i < 20000 && IsWindow(o.h); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(IsWindow(o.h));
    // The result arrives after DoParameterDlg has returned, so the file is read only when the
    // window's thread is done with it.
    EXPECT_EQ(mltest::Result(run), 0);
    // Reading into a fresh object checks the file and not trim's memory. The profile started with
    // 100, so 66 can only come from the typed text.
    Trim::CParam saved;
    ASSERT_EQ(saved.Load_Profile(trim.m_strProfilePath), 1);
    EXPECT_EQ(saved.gcAxis[0].fMaxPos, 66);
}

}  // namespace
