// C_DeviceListDlg: NetScan's dialog. The user types a controller server's IP
// address and presses the scan button; every 100 ms the dialog asks the
// server, for each CAN id 0 to 255, whether a device answers, and lists the
// answers in eight panes of 32 ids (a "CANID %3d" line or a dash per id)
// beside a counter of the passes started since the last connect.
//
// Everything runs on the dialog's thread (the dialog is modal); the simple
// interface's monitor thread is the only other one.
#pragma once

#include <atomic>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "netscan/id2object.h"
#include "netscan/zrmotioncontrol_simpleapi.h"

class C_DeviceListDlg : public CParameterInOutDlgInterface, public CId2Object {
public:
    // Object numbers of the rows: panes 0..7, the counter and the button.
    static constexpr int kCounterObject = 8;
    static constexpr int kScanButtonObject = 10;
    static constexpr int kScanTimer = 9;
    static constexpr int kScanPeriodMs = 100;
    static constexpr int kCanIdCount = 256;
    // The program's bound on one request of the scan (ms), as the setting's text.
    static constexpr const char* kDefaultRequestBoundText = "5000";
    // The bound in force: the client library's reading of ZR_AXISLINK_REQUEST_TIMEOUT_MS.
    static int RequestBoundMs();

    C_DeviceListDlg() = default;
    ~C_DeviceListDlg() override = default;

    // Builds the rows and runs the dialog modally; returns when it closes.
    void ShowDeviceListDlg();

    // Callbacks of the parameter dialog.
    void OnLButtonDown(int id, POINT, SIZE, unsigned, HWND) override;
    void OnLButtonDblClk(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseWheel(int, POINT, SIZE, int, int, HWND) override {}
    void OnKeyDown(int, unsigned, unsigned, HWND) override {}
    void OnKeyUp(int, unsigned, unsigned, HWND) override {}
    void UpdateDynamicDispStr(int id, CString& text, HWND) override;
    // The dialog has no graphic rows: both raise std::logic_error.
    void UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) override;
    void UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) override;
    // One scan pass (the dialog's only timer).
    void OnPrivateTimer(int, HWND) override;
    void OnParameterDlgInit(HWND) override {}
    int OnParameterDlgClose(int, HWND) override { return 1; }

    // For the program's signal handling and for tests.
    CParameterInOutDlg& GetDialog() { return m_cDlg; }
    CZRVovoziVuzodov_SimpleAPI& GetSimpleAPI() { return m_cSimpleAPI; }
    int GetRequestCount() const { return m_nRequestCount; }
    int GetDeviceFlagForTest(int canId) { return m_cDeviceExist[canId]; }
    void SetDeviceFlagForTest(int canId, int flag) { m_cDeviceExist[canId] = flag; }
    bool IsScanTimerSet() const { return m_bScanTimerSet.load(); }

private:
    CMyStringW m_strControlerIP;                // bound to the address edit
    CZRVovoziVuzodov_SimpleAPI m_cSimpleAPI;    // the connection; its controller carries the scan
    CMyArray<int> m_cDeviceExist;               // 256 flags: 1 = id answered in its latest request
    int m_nRequestCount = 0;                    // passes started since the last successful connect
    // The dialog kit refuses a timer id that is set: the dialog remembers
    // its timer, also when the link dropped while it ran.
    std::atomic<bool> m_bScanTimerSet{false};  // atomic: tests read it from their thread
    CParameterInOutDlg m_cDlg;                  // the window and its rows (destroyed first)
};
