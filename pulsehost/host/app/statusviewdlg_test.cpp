/*
 * Drives the controller status window as an operator would and checks what it hands back. The call
 * that opens the window runs on a second thread, while the test thread finds the window by its
 * title, changes controls, presses OK and, where a test asks for it, answers the frequency
 * confirmation. Two tests pass plain values by reference and compare them afterwards, along with
 * the captured message boxes. The last one goes through a settings file and reads it back.
 */
#include "pulsehost/host/app/statusviewdlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "basekit/dialogs/mydlgbase.h"
#include "pulsehost/host/app/dlgtest_testhelper.h"
#include "platform/win/msgbox.h"
#include "pulsehost/host/app/exitpassword.h"
#include "pulsehost/host/app/settingsfile_testhelper.h"

using namespace dlgtest;

namespace {

void ClickOk(HWND dlg) {
    // Waiting for the window's thread to go idle lets it finish the messages already sent to it
    // before the click arrives.
    UiWaitForThreadIdle(GetWindowThreadId(dlg), kBound);
    ClickAt(GetDlgItem(dlg, IDOK));
}

// Taking the boxes also empties the capture, so each call returns only what came up since the last
// one.
std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> r;
    for (auto& b : TakeCapturedMessageBoxes()) r.push_back(b.text);
    return r;
}

// Widens character by character, which is enough because std::to_string yields only ASCII digits
// and perhaps a minus sign.
std::u16string Digits(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The starting values a test hands to the window and, after OK, the place where the results are
// read. The period is in seconds: 0.002 means 500 Hz.
struct Values {
    CMyStringW code;
    double period = 0.002;
    int logical = 32, physical = 16, occupy = 0, threads = 32;
};

// Runs the settings window through open(dlg); edit(dlg) changes its
// controls, then OK. confirm: the frequency typed into the confirmation
// window (-1: none expected, -2: cancel it).
int RunWindow(const std::function<int(CVovoziVuzodoverStatusViewDlg&)>& open, const std::function<void(HWND)>& edit,
              int confirm) {
    CMyDlgBase::InitClass();
    CVovoziVuzodoverStatusViewDlg dlg;
    // The future is declared after dlg and so destroyed before it. A future from std::async waits
    // for its task when destroyed, so dlg outlives the thread that uses it, on the early return
    // too.
    auto result = std::async(std::launch::async, [&] { return open(dlg); });
    HWND h = WaitWindow(u"控制器状态");
    EXPECT_NE(h, nullptr);
    // The tests expect 1 from a confirmed window, so -1 makes their assertion fail as well.
    if (!h) return -1;
    // The controls must be filled before edit runs, since some edits read the presets first.
    UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
    edit(h);
    ClickOk(h);
    if (confirm != -1) {
        HWND ask = WaitWindow(u"控制器控制频率");
        EXPECT_NE(ask, nullptr);
        if (ask) {
            UiWaitForThreadIdle(GetWindowThreadId(ask), kBound);
            if (confirm == -2) {
                InjectClose(ask);
            } else {
                SetWindowTextW(OfKind(ask, UiKind::Edit).back(), Digits(confirm).c_str());
                ClickOk(ask);
            }
        }
    }
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    return result.get();
}

// The window's thread writes into v. The caller may read v once this returns, because RunWindow
// has then collected the thread's result.
int RunSettings(Values& v, const std::function<void(HWND)>& edit, int confirm) {
    return RunWindow(
        [&v](CVovoziVuzodoverStatusViewDlg& dlg) {
            return dlg.InitDlg(v.code, v.period, v.logical, v.physical, v.occupy, v.threads);
        },
        edit, confirm);
}

}  // namespace

TEST(StatusViewDlg, FrequencyEntries) {
    // Listed in the order of the window's indices: index 5 stands for 0.002 s and must come back
    // as 500. The loop bound comes from the class, so the table needs an entry for each index.
    const int hz[] = {5000, 4000, 3000, 2000, 1000, 500, 250, 125};
    for (int i = 0; i < CVovoziVuzodoverStatusViewDlg::kFrequencies; ++i)
        EXPECT_EQ(CVovoziVuzodoverStatusViewDlg::FrequencyOf(CVovoziVuzodoverStatusViewDlg::PeriodOf(i)), hz[i]) << i;
}

TEST(StatusViewDlg, ANewFrequencyTakesEffectOnlyWhenTyped) {
    SetMessageBoxCapture(true);
    // Drops boxes left from earlier, so that the first comparison sees this test's boxes alone.
    TakeCapturedMessageBoxes();
    // Each case selects 1000 Hz, and only the confirmation differs. Typing 1000 matches and
    // changes the period, 999 does not match and is reported, and cancelling keeps the old period
    // without a box. OK still returns 1 in each case.
    const struct {
        int confirm;
        double period;
        std::vector<std::u16string> boxes;
    } cases[] = {
        {1000, 0.001, {u"控制器控制频率发生改动,从 500Hz -> 1000Hz , 控制器需服务端要重启才能生效"}},
        {999, 0.002, {u"目标频率输入错误，放弃更改!"}},
        {-2, 0.002, {}},
    };
    for (const auto& c : cases) {
        Values v;
        // Neither an index nor the -1 that stands for no selection, so it shows if the edit never
        // ran.
        int presetSel = -2;
        ASSERT_EQ(RunSettings(
                      v,
                      [&](HWND h) {
                          HWND freq = OfKind(h, UiKind::ComboBox).back();
                          presetSel = State(freq).curSel;
                          SendMessageW(freq, CB_SETCURSEL, 4, 0);  // 1000 Hz
                      },
                      c.confirm),
                  1);
        EXPECT_EQ(presetSel, 5);  // 0.002 s presets 500 Hz
        EXPECT_EQ(v.period, c.period) << c.confirm;
        EXPECT_EQ(BoxTexts(), c.boxes) << c.confirm;
    }
    SetMessageBoxCapture(false);
}

TEST(StatusViewDlg, CountsPasswordAndOccupyModeAreWrittenBack) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    Values v;
    v.code = HashExitPassword(u"alt");
    ASSERT_EQ(RunSettings(
                  v,
                  [](HWND h) {
                      const std::vector<HWND> edits = OfKind(h, UiKind::Edit);
                      // A failed ASSERT leaves only this lambda. RunWindow still presses OK
                      // afterwards, so the window is not left open.
                      ASSERT_EQ(edits.size(), 4u);  // password, threads, logical, physical
                      EXPECT_EQ(State(edits[0]).text, u"");  // the password is never shown
                      EXPECT_NE(State(edits[0]).style & ES_PASSWORD, 0u);  // typed characters show as dots
                      EXPECT_EQ(State(edits[1]).style & ES_PASSWORD, 0u);
                      SetWindowTextW(edits[0], u"neu");
                      SetWindowTextW(edits[2], u"16");
                      // The occupy mode is the first combo box; the frequency is the last.
                      SendMessageW(OfKind(h, UiKind::ComboBox).front(), CB_SETCURSEL, 2, 0);
                  },
                  -1),
              1);
    // Of the four changes, only the axis count brings up a box. The untouched thread count and
    // period come back as they were.
    EXPECT_EQ(v.logical, 16);
    EXPECT_EQ(v.threads, 32);
    EXPECT_EQ(v.occupy, 2);
    EXPECT_EQ(v.period, 0.002);
    EXPECT_EQ(ExitPasswordMatches(v.code, u"neu"), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{
                              u"当前正在尝试更改控制器最大逻辑轴数, 从原先 32 更改为 16 , 重启本服务端生效"});
    SetMessageBoxCapture(false);
}

// The window's save writes the values the operator changed and keeps what
// else the file holds: the member a later program stored, and a thread count
// past this program's range that the start refused (the window shows the
// default) and the operator left alone. A count the operator types replaces
// the stored one.
TEST(StatusViewDlg, TheSaveKeepsWhatALaterProgramStoredAndTheValuesLeftAlone) {
    const TempSettingsFile settings;
    const CString& path = settings.path;
    LaterProgramSettings later;
    later.m_cExitStr = HashExitPassword(u"alt");
    later.m_nMaxThreadNum = 96;
    later.m_nLaterSetting = 11;
    later.SaveAllClassParameterToHashOpt(path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings machine;
    machine.LoadAndCheck(path.GetString(), 0);
    // The stored 96 was refused at load, so memory holds 32 while the file still says 96. The
    // first run depends on this difference.
    ASSERT_EQ(machine.m_nMaxThreadNum, 32);

    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    const struct {
        const char16_t* threadsTyped;  // nullptr: left alone
        int threadsStored;
    } runs[] = {{nullptr, 96}, {u"48", 48}};
    // The order matters: the run that types 48 overwrites the stored 96, which the other run needs
    // to find. Both share machine, so the second starts with the axis count already at 16.
    for (const auto& r : runs) {
        SCOPED_TRACE(r.threadsTyped ? "threads typed" : "threads left alone");
        ASSERT_EQ(RunWindow(
                      [&](CVovoziVuzodoverStatusViewDlg& dlg) { return dlg.EditAndSave(machine, path.GetString(), 0); },
                      [&](HWND h) {
                          const std::vector<HWND> edits = OfKind(h, UiKind::Edit);
                          ASSERT_EQ(edits.size(), 4u);  // password, threads, logical, physical
                          SetWindowTextW(edits[2], u"16");
                          if (r.threadsTyped) SetWindowTextW(edits[1], r.threadsTyped);
                      },
                      -1),
                  1);
        EXPECT_EQ(machine.m_nMAX_AXIS_NUM, 16);
        // Loaded afresh from the file, so the checks below see what was saved and not what machine
        // holds in memory.
        LaterProgramSettings stored;
        stored.LoadAllClassParameterFromHashOpt(path.GetString(), 0);
        EXPECT_EQ(stored.m_nLaterSetting, 11);
        EXPECT_EQ(stored.m_nMaxThreadNum, r.threadsStored);
        EXPECT_EQ(stored.m_nMAX_AXIS_NUM, 16);
        // The password field was left empty, which keeps the stored password.
        EXPECT_EQ(ExitPasswordMatches(stored.m_cExitStr, u"alt"), 1);
    }
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
}
