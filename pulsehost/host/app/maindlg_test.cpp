/*
 * Exercises the main window and its exit password as a user would, with real windows, injected
 * clicks and keys, and captured message boxes. The password tests call the hashing and matching
 * functions directly and also go through a saved settings file. Most window tests build a MainRun,
 * which runs the dialog modally on a second thread while the test thread drives it and polls with
 * a time bound for the effects. Hooks stand in for the program: they count exits and settings
 * requests in atomics, so a confirmed exit does not end the test process. The logging test opens
 * no window, and the tray test sets up its own dialog.
 */
#include "pulsehost/host/app/maindlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "basekit/dialogs/mydlgbase.h"
#include "pulsehost/host/app/dlgtest_testhelper.h"
#include "platform/ui/traynotify.h"
#include "platform/win/msgbox.h"
#include "pulsehost/host/app/exitpassword.h"
#include "testsupport/scratchdir.h"
// The one source of this program that brings the window tests' sanitizer settings.
#include "platform/ui/uitest_sanitizers.h"

using namespace dlgtest;

namespace {

// Finds a visible window by its exact title, skipping the handle given as other; nullptr skips
// none.
HWND WaitOther(const std::u16string& title, HWND other) {
    return UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title && s.hwnd != other; },
                           kBound);
}

// The main window running modally on its own thread, with hooks that count.
struct MainRun {
    // The order of these members matters. The dialog keeps a reference to settings and its hooks
    // use the atomics, so both come before dlg. Members are destroyed in reverse, so result goes
    // before dlg, and a future from std::async blocks in its destructor until Run has returned.
    CVovoziVuzodoverPCMainDlgSettings settings;
    std::atomic<int> exits{0}, settingsOpened{0};
    std::atomic<long long> state{0};
    std::unique_ptr<CVovoziVuzodoverPCMainDlg> dlg;
    std::future<int> result;
    HWND h = nullptr;

    // Returns once the window is ready for input. An empty password hashes to an empty stored
    // string, which means that no password is asked.
    explicit MainRun(const std::u16string& password) {
        CMyDlgBase::InitClass();
        SetMessageBoxCapture(true);
        // Drops boxes captured by earlier tests, so that BoxTexts reports this run's alone.
        TakeCapturedMessageBoxes();
        settings.m_cExitStr = HashExitPassword(password);
        CVovoziVuzodoverPCMainDlg::Hooks hooks;
        hooks.statusText = [] { return std::string("软件版本号：2022010501 ， 控制器正常运行..."); };
        // The hooks keep this pointer and run on other threads than the test's. The atomic members
        // make the struct neither copyable nor movable, so the pointer stays valid for its
        // lifetime.
        hooks.watchedState = [this] { return state.load(); };
        hooks.exitProcess = [this] { ++exits; };
        hooks.openSettings = [this] { ++settingsOpened; };
        dlg = std::make_unique<CVovoziVuzodoverPCMainDlg>(settings, hooks);
        result = std::async(std::launch::async, [this] { return dlg->Run(); });
        // Three waits in turn: the window is visible, the dialog reports itself valid, and its
        // thread has gone idle. Input injected earlier could reach a window that is still being
        // set up.
        h = WaitOther(u"PulseHost", nullptr);
        EXPECT_NE(h, nullptr);
        EXPECT_TRUE(WaitFor([&] { return dlg->BeParameterDlgValidate() == 1; }));
        UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
    }
    // A test may leave with the window open, after a failed assertion or because it never closes
    // it. Run is then asked to end from here; a run that is already over is left alone.
    ~MainRun() {
        if (result.valid() && result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            dlg->PostCloseWindow(0);
            result.wait_for(std::chrono::milliseconds(kBound));
        }
        // Comes after the window has ended, so that a box it raises while closing is still
        // captured.
        SetMessageBoxCapture(false);
    }
    HWND ChildWithText(const std::u16string& text) { return WithText(h, text); }
};

// Taking the boxes also empties the capture. The password test relies on this: two wrong passwords
// in a row give one text at each check, and none is left over at the right one.
std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> r;
    for (auto& b : TakeCapturedMessageBoxes()) r.push_back(b.text);
    return r;
}

}  // namespace

TEST(ExitPassword, KeptAsASaltedDigest) {
    const CMyStringW a = HashExitPassword(u"geheim"), b = HashExitPassword(u"geheim");
    EXPECT_TRUE(BeStoredExitPassword(a));
    EXPECT_FALSE(BeStoredExitPassword(CMyStringW(u"geheim")));
    EXPECT_EQ(std::u16string(a.GetBuffer()).find(u"geheim"), std::u16string::npos);
    EXPECT_NE(std::u16string(a.GetBuffer()), std::u16string(b.GetBuffer()));  // salted
    const struct {
        const char16_t* typed;
        int match;
    } cases[] = {{u"geheim", 1}, {u"Geheim", 0}, {u"", 0}, {u"geheim ", 0}};
    // The whole typed text counts: a changed capital, a trailing space or an empty entry is a
    // mismatch.
    for (const auto& c : cases) EXPECT_EQ(ExitPasswordMatches(a, c.typed), c.match) << CString(c.typed).ToUtf8();
    EXPECT_EQ(ExitPasswordMatches(CMyStringW(), u"anything"), 1);           // no password
    EXPECT_EQ(ExitPasswordMatches(CMyStringW(u"geheim"), u"geheim"), 0);   // never compared in the clear
    EXPECT_TRUE(HashExitPassword(u"").IsEmpty());
}

// A stored digest that differs from the typed password's in any one place,
// the last included, does not match.
TEST(ExitPassword, ADigestDifferingInAnyPlaceDoesNotMatch) {
    const CMyStringW stored = HashExitPassword(u"geheim");
    // The unchanged digest has to match first, or the mismatches expected below would prove
    // nothing.
    ASSERT_EQ(ExitPasswordMatches(stored, u"geheim"), 1);
    const std::u16string text(stored.GetBuffer(), static_cast<size_t>(stored.GetLength()));
    // The digest is what follows the last '$', 64 characters.
    const size_t digest = text.rfind(u'$') + 1;
    ASSERT_EQ(text.size() - digest, 64u);
    for (size_t at = digest; at < text.size(); ++at) {
        std::u16string changed = text;
        // Guarantees a different character at this place: '0' becomes '1', and anything else, such
        // as 'a', becomes '0'.
        changed[at] = changed[at] == u'0' ? u'1' : u'0';
        EXPECT_EQ(ExitPasswordMatches(CMyStringW(changed.c_str()), u"geheim"), 0) << "changed at " << at;
    }
}

TEST(ExitPassword, AClearPasswordInTheSettingsFileBecomesItsDigest) {
    char tmpl[] = "/tmp/maindlg_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const CString path((folder + "/PulseHost_PCIE.dat").c_str());
    CVovoziVuzodoverPCMainDlgSettings clear;
    clear.m_cExitStr = CMyStringW(u"klartext");
    // The clear text is put into the settings without hashing. The file is read back after
    // LoadAndCheck, so the checks cover both the loaded value and what is left on disk.
    clear.SaveAllClassParameterToHashOpt(path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings loaded;
    loaded.LoadAndCheck(path.GetString(), 0);
    EXPECT_TRUE(BeStoredExitPassword(loaded.m_cExitStr));
    EXPECT_EQ(ExitPasswordMatches(loaded.m_cExitStr, u"klartext"), 1);
    std::ifstream in(folder + "/PulseHost_PCIE.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("klartext"), std::string::npos);
    const std::u16string wide = u"klartext";
    // The password could also sit in the file as UTF-16, which the narrow search misses: 8
    // characters are looked for as 16 raw bytes.
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(MainDlg, RowsStatusTextAndPicture) {
    MainRun run(u"");
    HWND button = run.ChildWithText(u"控制器状态");
    ASSERT_NE(button, nullptr);
    // The status text reaches its row through the 100 ms refresh.
    ASSERT_TRUE(WaitFor([&] {
        return run.ChildWithText(u"软件版本号：2022010501 ， 控制器正常运行...") != nullptr;
    }));
    EXPECT_NE(run.ChildWithText(u"控制器0 : "), nullptr);
    // Enter is the dialog's OK: it never closes the main window.
    InjectActivate(run.h);
    InjectKey(VK_RETURN);
    // The key is handled on the window's thread. Without this wait the checks below could pass
    // before the dialog had seen it.
    UiWaitForThreadIdle(GetWindowThreadId(run.h), kBound);
    EXPECT_TRUE(IsWindow(run.h));
    EXPECT_EQ(run.exits.load(), 0);
    // The settings button.
    ClickAt(button);
    ASSERT_TRUE(WaitFor([&] { return run.settingsOpened.load() == 1; }));

    const zrtest::ScratchDir scratch("zr_maindlg");
    const std::string png = zrtest::PicturePath(scratch, "pulsehost_maindlg.png");
    ASSERT_TRUE(RenderWindowToPng(run.h, png));
    EXPECT_GT(std::filesystem::file_size(png), 100u);
}

TEST(MainDlg, CancelWithoutPasswordEndsAtOnce) {
    MainRun run(u"");
    // Compared as a difference, because opening the window may already have logged texts.
    const int logged = run.dlg->GetLoggedCount();
    InjectClose(run.h);
    ASSERT_TRUE(WaitFor([&] { return run.exits.load() == 1; }));
    // The exit hook returns here instead of ending the process, so Run has to come back by itself
    // as well.
    EXPECT_EQ(run.result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    EXPECT_EQ(run.dlg->GetLoggedCount(), logged + 1);  // "手动关闭服务端" logged
    EXPECT_TRUE(BoxTexts().empty());
}

TEST(MainDlg, ThePasswordGuardsTheCancel) {
    MainRun run(u"s3cret");
    const struct {
        const char16_t* typed;
        bool ends;
    } cases[] = {{u"wrong", false}, {u"s3cre", false}, {u"s3cret", true}};
    // One window goes through all the cases, so the right password stands last: it ends the
    // window. The near miss "s3cre" shows that a prefix is not enough.
    for (const auto& c : cases) {
        InjectClose(run.h);
        HWND ask = WaitWindow(u"PulseHost - 退出");
        ASSERT_NE(ask, nullptr);
        UiWaitForThreadIdle(GetWindowThreadId(ask), kBound);
        const std::vector<HWND> edits = OfKind(ask, UiKind::Edit);
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_NE(State(edits[0]).style & ES_PASSWORD, 0u);  // what is typed shows as dots
        SetWindowTextW(edits[0], c.typed);
        ClickAt(GetDlgItem(ask, IDOK));
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(ask); }));
        if (c.ends) {
            ASSERT_TRUE(WaitFor([&] { return run.exits.load() == 1; }));
            EXPECT_TRUE(BoxTexts().empty());
        } else {
            // The prompt is gone before the main window has dealt with the answer; the idle wait
            // lets the error box be captured first.
            UiWaitForThreadIdle(GetWindowThreadId(run.h), kBound);
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"退出密码错误!!!"});
            EXPECT_EQ(run.exits.load(), 0);
            EXPECT_TRUE(IsWindow(run.h));
        }
    }
}

// The status text is logged on a message, a changed state, changed cut-off
// records (headed by the cut-off alarm) and a peak instruction count above
// the alarm threshold, which then doubles.
TEST(MainDlg, StatusTextIsLoggedOnChangesAndAlarms) {
    CVovoziVuzodoverPCMainDlgSettings settings;
    // The peak stays at 2,500,000 throughout. The threshold starts at 1,000,000 and doubles once
    // per logged alarm, so the first call moves it to 2,000,000, the second to 4,000,000, and the
    // third raises no alarm.
    std::atomic<long long> state{0}, peak{2500000};
    std::string cutOffs;
    std::mutex cutOffLock;
    CVovoziVuzodoverPCMainDlg::Hooks hooks;
    hooks.statusText = [] { return std::string("S"); };
    hooks.watchedState = [&] { return state.load(); };
    hooks.peakInstructions = [&] { return peak.load(); };
    hooks.cutOffState = [&] {
        std::lock_guard<std::mutex> lock(cutOffLock);
        return cutOffs;
    };
    CVovoziVuzodoverPCMainDlg dlg(settings, hooks);
    // The logged state starts at -1, so state 0 already counts as a change. State and alarm
    // together give one text.
    dlg.UpdateDispInfo(nullptr);  // first: state differs from "none logged", and the alarm
    EXPECT_EQ(dlg.GetLastLogged(), "\n检测到峰值指令数目超过警戒值!!!!!!!!!:\nS");
    EXPECT_EQ(dlg.GetPeakAlarmThreshold(), 2000000);
    dlg.UpdateDispInfo(nullptr);  // 2,500,000 > 2,000,000: once more
    EXPECT_EQ(dlg.GetLoggedCount(), 2);
    EXPECT_EQ(dlg.GetPeakAlarmThreshold(), 4000000);
    dlg.UpdateDispInfo(nullptr);  // nothing changed
    EXPECT_EQ(dlg.GetLoggedCount(), 2);
    {
        std::lock_guard<std::mutex> lock(cutOffLock);
        cutOffs = "10:1";
    }
    // The message and the new record fall into one call and are logged as one text, which makes
    // the count 3.
    dlg.UpdateDispInfo(u"M");
    EXPECT_EQ(dlg.GetLastLogged(), "\nM\n\n控制器检测到设备断流!!!!!!!!!:\nS\n");
    dlg.UpdateDispInfo(nullptr);  // the same records
    EXPECT_EQ(dlg.GetLoggedCount(), 3);
    // With the peak below the threshold and the records unchanged, the state is the sole reason
    // for the fourth text.
    state = 2;
    dlg.UpdateDispInfo(nullptr);
    EXPECT_EQ(dlg.GetLoggedCount(), 4);
}

// The window goes into the notification area 10 ms after it opens and when
// it is minimised; a left click on the icon or SC_RESTORE shows it again.
TEST(MainDlg, HidesIntoTheTrayAndComesBackOnAClick) {
    char folder[] = "/tmp/maindlg_tray_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(CVovoziVuzodoverPCMainDlg::InstallProgramIcon(folder), 1);
    CMyDlgBase::InitClass();
    // Discards tray records from before this test.
    UiTakeTrayRecords();
    CVovoziVuzodoverPCMainDlgSettings settings;
    CVovoziVuzodoverPCMainDlg::Hooks hooks;
    hooks.statusText = [] { return std::string("S"); };
    hooks.hideToTray = true;
    CVovoziVuzodoverPCMainDlg dlg(settings, hooks);
    // Declared after dlg, so it is destroyed first and waits for Run while the dialog still
    // exists.
    auto result = std::async(std::launch::async, [&] { return dlg.Run(); });
    auto trayed = [] {
        const auto icons = UiGetTrayIcons();
        return icons.size() == 1 && icons[0].id == CVovoziVuzodoverPCMainDlg::kTrayIconId &&
               icons[0].callbackMessage == CVovoziVuzodoverPCMainDlg::kTrayMessage &&
               icons[0].tip == CVovoziVuzodoverPCMainDlg::TrayTip();
    };
    // Looks for the hidden window; WaitOther would not find it, as it accepts visible ones only.
    HWND h = UiWaitForWindow([](const UiWindowState& s) { return !s.visible && s.text == u"PulseHost"; }, kBound);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(WaitFor(trayed));

    // Posts what a click on the icon would send: the icon's id in wParam and the mouse message in
    // lParam.
    PostMessageW(h, CVovoziVuzodoverPCMainDlg::kTrayMessage, CVovoziVuzodoverPCMainDlg::kTrayIconId, WM_LBUTTONUP);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(h) && UiGetTrayIcons().empty(); }));
    PostMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Hidden window and icon go together: each wait checks both, so a window that vanished without
    // an icon would fail.
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(h) && trayed(); }));
    // The restore command another program sends brings it back as well.
    PostMessageW(h, WM_SYSCOMMAND, 0xF120, 0);  // SC_RESTORE
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(h) && UiGetTrayIcons().empty(); }));

    dlg.PostCloseWindow(0);
    result.wait_for(std::chrono::milliseconds(kBound));
    std::filesystem::remove_all(folder);
}
