// CVovoziVuzodoverPCMainDlg: the program's main window in the window model.
// Rows, top to bottom: the controller drop-down "控制器显示选择" (one entry,
// controller 0), the status text "控制器信息" (refreshed every 100 ms from
// the latest text UpdateDispInfo stored) and the button "控制器状态"
// (user id 1, the settings hook). Title "PulseHost".
//
// OK (Enter) does nothing. Cancel (Esc, the close box) asks for the exit
// password when one is set ("请输入退出密码"); a wrong one shows
// "退出密码错误!!!" and the window stays; otherwise "手动关闭服务端" is
// logged and the exit hook runs (the program ends there with exit code 0).
// The password is compared through its stored digest and never traced.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <memory>

#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/dialogs/trayicon.h"
#include "pulsehost/host/app/dlgcallbacks.h"
#include "pulsehost/host/app/machinesettings.h"

class CVovoziVuzodoverPCMainDlg : public CParameterInOutDlg, public CPulseHostDlgCallbacks {
public:
    struct Hooks {
        std::function<std::string()> statusText;  // the status text (GenControlerDispStr)
        std::function<long long()> watchedState;  // connection and error latch: a change is logged
        std::function<void()> exitProcess;        // a confirmed exit
        std::function<void()> openSettings;       // button "控制器状态"
        // Optional: the devices' stream cut-off records as text (a change is
        // logged, and any record heads the logged text with the cut-off
        // alarm), and the largest peak instruction-pool count (above the
        // alarm threshold it is logged with the alarm, and the threshold doubles).
        std::function<std::string()> cutOffState;
        std::function<long long()> peakInstructions;
        // The window goes into the notification area 10 ms after it opens
        // and whenever it is minimised; a left click on the icon brings it back.
        bool hideToTray = false;
    };
    enum : unsigned { kTrayIconId = 120, kTrayMessage = 1024, kTrayTimer = 0x7A11 };
    enum : long long { kFirstPeakAlarm = 1000000 };
    enum { kStatusRow = 0, kSettingsButton = 1, kControllerRow = 2 };

    CVovoziVuzodoverPCMainDlg(CVovoziVuzodoverPCMainDlgSettings& settings, Hooks hooks);
    ~CVovoziVuzodoverPCMainDlg() override;

    // Adds the rows (once).
    void Init();
    // Runs the window modally on the calling thread until a confirmed exit.
    int Run();
    // Refreshes the status text; logs it with message (may be null) when a
    // message is given or the watched state changed.
    void UpdateDispInfo(const WCHAR* message);
    // The texts logged so far, the last one and the alarm threshold (tests).
    int GetLoggedCount() {
        std::lock_guard<std::mutex> lock(m_cLogLock);
        return m_nLogged;
    }
    std::string GetLastLogged() {
        std::lock_guard<std::mutex> lock(m_cLogLock);
        return m_sLastLogged;
    }
    long long GetPeakAlarmThreshold() {
        std::lock_guard<std::mutex> lock(m_cLogLock);
        return m_nPeakThreshold;
    }

    // Writes the program's icon picture (a PNG drawn here) into folder
    // unless it is there, and enters it as icon kTrayIconId. 1 when entered.
    static int InstallProgramIcon(const std::string& folder);
    // The tray tip: Chinese under a Chinese locale, English otherwise.
    static std::u16string TrayTip();

    void OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) override;
    void OnParameterDlgInit(HWND dlg) override;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;
    void UpdateDynamicDispStr(int userID, CString& text, HWND dlg) override;
    int OnParameterDlgClose(int ok, HWND dlg) override;

private:
    void HideToTray();
    // 1 when the exit is confirmed (no password, or the right one typed).
    int ConfirmExit(HWND dlg);

    CVovoziVuzodoverPCMainDlgSettings& m_cSettings;
    Hooks m_cHooks;
    int m_bInit = 0;
    int m_nSelectedControler = 0;
    CSmartPointer<CMyArray<CString>, 0> m_pControlers;
    std::mutex m_cLogLock;  // the logged state (the refresh thread and the window's thread)
    std::mutex m_cDispLock;
    CString m_sDispText;
    int m_bDispConsumed = 1;
    long long m_nLoggedState = -1;
    int m_nLogged = 0;
    std::string m_sLoggedCutOffs;
    std::string m_sLastLogged;
    long long m_nPeakThreshold = kFirstPeakAlarm;
    std::unique_ptr<CTrayIcon> m_pTray;
};
