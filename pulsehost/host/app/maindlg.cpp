// The program's main window; see maindlg.h.
#include "pulsehost/host/app/maindlg.h"

#include <cairo.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>

#include "basekit/system/tracelog.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/uiservices.h"
#include "platform/win/msgbox.h"
#include "pulsehost/host/app/exitpassword.h"

namespace {

// The one-field password dialog: its text is read and cleared at once.
class CExitPasswordDlg : public CParameterInOutDlg {};

}  // namespace

CVovoziVuzodoverPCMainDlg::CVovoziVuzodoverPCMainDlg(CVovoziVuzodoverPCMainDlgSettings& settings, Hooks hooks)
    : m_cSettings(settings), m_cHooks(std::move(hooks)), m_pControlers(1) {}

// The window goes first, since its messages still use the tray icon, the hooks and the display
// text.
CVovoziVuzodoverPCMainDlg::~CVovoziVuzodoverPCMainDlg() {
    CloseAndWaitForWindow();
    m_pTray.reset();
}

// Draws the picture only where none exists, so one already in the folder is used as it is. When
// writing fails, the path is not registered and 0 is returned; with no path registered, HideToTray
// leaves the window shown.
int CVovoziVuzodoverPCMainDlg::InstallProgramIcon(const std::string& folder) {
    const std::string path = folder + "/pulsehost_icon.png";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // A blue disc with a white pulse line, 32 x 32.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.1, 0.35, 0.75);
        cairo_arc(cr, 16, 16, 15, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, 5, 17);
        cairo_line_to(cr, 11, 17);
        cairo_line_to(cr, 14, 8);
        cairo_line_to(cr, 18, 25);
        cairo_line_to(cr, 21, 17);
        cairo_line_to(cr, 27, 17);
        cairo_stroke(cr);
        cairo_destroy(cr);
        const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (!written) return 0;
    }
    SetIconPngPath(static_cast<int>(kTrayIconId), path);
    return 1;
}

// The first variable that is set and not empty decides, in the usual locale precedence:
// LC_ALL=de_DE with LANG=zh_CN gives the English text, because LANG is never reached.
std::u16string CVovoziVuzodoverPCMainDlg::TrayTip() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value && *value) return std::string(value).rfind("zh", 0) == 0 ? u"PulseHost 运动控制器服务端" : u"PulseHost motion controller server";
    }
    return u"PulseHost motion controller server";
}

// Only arms the timer; WindowProc does the hiding when it fires, so the window is not hidden from
// inside its own initialisation.
void CVovoziVuzodoverPCMainDlg::OnParameterDlgInit(HWND dlg) {
    if (m_cHooks.hideToTray) ::SetTimer(dlg, kTrayTimer, 10, nullptr);
}

void CVovoziVuzodoverPCMainDlg::HideToTray() {
    HWND h = GetSafeHwnd();
    // Hidden only with an icon to come back by.
    if (GetIconPngPath(static_cast<int>(kTrayIconId)).empty()) {
        TraceLog2File("CVovoziVuzodoverPCMainDlg", 0, "no tray icon picture: the window stays shown");
        return;
    }
    // Created once and kept: a restore removes the icon but not this object, and the next hide
    // sets it up again. WindowProc also reads the pointer as a sign that the window has been
    // hidden before.
    if (!m_pTray) m_pTray = std::make_unique<CTrayIcon>();
    m_pTray->SetUpTrayIcon(kTrayIconId, kTrayMessage, h, TrayTip().c_str());
    ::ShowWindow(h, SW_HIDE);
}

LRESULT CVovoziVuzodoverPCMainDlg::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // A timer repeats until it is killed; left running, it would hide the window again 10 ms after
    // each restore.
    if (message == WM_TIMER && w == kTrayTimer) {
        ::KillTimer(GetSafeHwnd(), kTrayTimer);
        HideToTray();
        return 0;
    }
    // The system uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked off:
    // 0xF022 still counts as SC_MINIMIZE (0xF020).
    if (m_cHooks.hideToTray && message == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MINIMIZE) {
        HideToTray();
        return 0;  // the minimise is not passed on
    }
    // A click on the icon, or a restore command from another program (the
    // remote start restores a running server), shows the window again.
    const bool restore = message == WM_SYSCOMMAND && (w & 0xFFF0) == 0xF120;  // SC_RESTORE
    if ((message == kTrayMessage && l == WM_LBUTTONUP) || (restore && m_pTray)) {
        if (m_pTray) m_pTray->DestroyTrayIcon();
        ::ShowWindow(GetSafeHwnd(), SW_SHOW);
        // A tray click ends here, but a restore command goes on to the base class for its normal
        // handling.
        if (!restore) return 0;
    }
    return CParameterInOutDlg::WindowProc(message, w, l);
}

void CVovoziVuzodoverPCMainDlg::Init() {
    // Run calls this each time; without the flag a second run would add every row again.
    if (m_bInit) return;
    m_bInit = 1;
    m_pControlers->Add(CString(u"控制器0 : "));
    AddDropdownList(u"控制器显示选择", 0, 12, m_pControlers, m_nSelectedControler, 1, kControllerRow, nullptr);
    AddDataDynamicDisp(u"控制器信息", 0, 48, 12, this, 100, kStatusRow, 1, 1.0f);
    AddButton(u"控制器状态", 0, 12, 1, kSettingsButton, this, 1, 1.0f);
    SetCaptionName(u"PulseHost");
}

int CVovoziVuzodoverPCMainDlg::Run() {
    Init();
    // Logs the start and leaves a first status text for the status row before the window opens.
    UpdateDispInfo(u"服务端启动");
    return DoParameterDlg(0, 0, 1.0f, 0, this, nullptr, 1);
}

// Writes a log entry only for a message, a changed state, changed cut-offs or a new peak alarm;
// other calls just offer the status to the display. A hook that is not set counts as empty or 0.
// The hooks are called before either lock is taken, so a slow one does not hold up the display.
void CVovoziVuzodoverPCMainDlg::UpdateDispInfo(const WCHAR* message) {
    const std::string status = m_cHooks.statusText ? m_cHooks.statusText() : std::string();
    const long long state = m_cHooks.watchedState ? m_cHooks.watchedState() : 0;
    const std::string cutOffs = m_cHooks.cutOffState ? m_cHooks.cutOffState() : std::string();
    const long long peak = m_cHooks.peakInstructions ? m_cHooks.peakInstructions() : 0;
    {
        std::lock_guard<std::mutex> log(m_cLogLock);
        const bool alarm = peak > m_nPeakThreshold;
        // Cut-offs that clear also count as a change, and are logged without the warning heading.
        if (message || state != m_nLoggedState || cutOffs != m_sLoggedCutOffs || alarm) {
            std::string head;
            if (!cutOffs.empty()) head += "\n控制器检测到设备断流!!!!!!!!!:\n";
            if (alarm) {
                head += "检测到峰值指令数目超过警戒值!!!!!!!!!:\n";
                // Doubling keeps a lasting peak from being logged on every call: with a threshold
                // of 1000 and a peak of 5000, three calls raise the alarm (1000, 2000, 4000), then
                // 8000 silences it.
                m_nPeakThreshold *= 2;
            }
            std::string text = head + status;
            if (message) text = CString(message).ToUtf8() + "\n" + text + "\n";
            m_sLastLogged = "\n" + text;
            TraceLog2File("CVovoziVuzodoverPCMainDlg", 0, m_sLastLogged.c_str());
            m_nLoggedState = state;
            m_sLoggedCutOffs = cutOffs;
            ++m_nLogged;
        }
    }
    std::lock_guard<std::mutex> lock(m_cDispLock);
    // One text waits at a time: until UpdateDynamicDispStr has taken it, later ones are dropped,
    // and the row catches up with the first update after that.
    if (!m_bDispConsumed) return;
    m_sDispText = CString(status.c_str());
    m_bDispConsumed = 0;
}

// The taking side of the hand-over from UpdateDispInfo, under the same lock; setting the flag lets
// the next status in.
void CVovoziVuzodoverPCMainDlg::UpdateDynamicDispStr(int userID, CString& text, HWND) {
    if (userID != kStatusRow) return;
    std::lock_guard<std::mutex> lock(m_cDispLock);
    if (m_bDispConsumed) return;  // nothing new: the shown text stays
    text = m_sDispText;
    m_bDispConsumed = 1;
}

void CVovoziVuzodoverPCMainDlg::OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) {
    if (userID == kSettingsButton && m_cHooks.openSettings) m_cHooks.openSettings();
}

// Returns 1 when the exit may go on. An empty stored password asks nothing, a cancelled dialog
// gives 0 without a message, and a wrong password gives 0 after one.
int CVovoziVuzodoverPCMainDlg::ConfirmExit(HWND dlg) {
    if (m_cSettings.m_cExitStr.IsEmpty()) return 1;
    CExitPasswordDlg ask;
    CString typed;
    ask.AddPasswordEdit(u"请输入退出密码", 0, 10, typed, 1, 0, nullptr);
    ask.SetCaptionName(u"PulseHost - 退出");
    if (ask.DoParameterDlg(0, 1, 1.0f, 1, nullptr, dlg, 1) != 1) return 0;
    const int match = ExitPasswordMatches(m_cSettings.m_cExitStr, std::u16string(typed.GetString()));
    // Emptied before the message box, which waits for the operator, so the typed password is not
    // held in this string meanwhile.
    typed = CString();
    if (!match) MessageBoxW(dlg, u"退出密码错误!!!", u"PulseHost", MB_OK);
    return match;
}

int CVovoziVuzodoverPCMainDlg::OnParameterDlgClose(int ok, HWND dlg) {
    if (ok) return 0;  // Enter never closes the main window
    if (!ConfirmExit(dlg)) return 0;
    // Logged before the exit hook runs, as that hook may end the process without returning.
    UpdateDispInfo(u"手动关闭服务端");
    if (m_cHooks.exitProcess) m_cHooks.exitProcess();
    return 1;
}
