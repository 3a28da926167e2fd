// Optex FA laser displacement sensors on a serial port.
//
// COptexFA_CD33 speaks text commands framed by STX (0x02) and ETX (0x03):
// "MEASURE" answers the distance in mm as decimal text, "SERIAL_NO" the
// sensor's serial number. COptexFA_CD5 sends the fixed request
// 02 4D 3F 03 71 and reads a 6-byte reply 02, raw (24 bits, most significant
// first), 03, one byte not examined; mm = m_dRange / 1398101 x (raw - 0x100000).
//
// Each class offers a plain measurement for other code (Command_Init, then
// Measure), a port list window that probes every serial port of the PC every
// 100 ms (SelectComDlg; the CD33 list shows each sensor's serial number) and
// a live measurement window with a tare check box (MeasureDlg).
//
// Line settings: m_nBaudRate (9600) 8N1, applied after every open, also when a
// lost port is opened again (an open on Linux sets its own terminal mode).
// Waits are bounded: CD33 one 50 ms pause then one read; CD5 at most three
// attempts of 100 ms (+ 500 ms after a failed one). A silent, garbled or
// unplugged sensor gives an empty answer or NaN, never an exception; a port
// lost by a failed read or write is closed and opened again by the next
// Measure (and by the measurement window's loop).
//
// Threads: SelectComDlg runs its window modal on the calling thread, and the
// list refresh and a double-click (which runs the whole measurement window)
// run there too. A measurement window is modeless on the shared dialog
// thread: its 30 ms tare timer runs there while the measuring loop runs on
// the caller's thread. One object serves one caller at a time.
#pragma once

#include <mutex>
#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/system/comserial.h"
#include "platform/win/cstring.h"

// The callbacks that neither sensor window uses, shared by both classes.
class COptexSensorDlgBase : public CParameterInOutDlgInterface {
public:
    void OnLButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonDblClk(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseWheel(int, POINT, SIZE, int, int, HWND) override {}
    void OnKeyDown(int, unsigned, unsigned, HWND) override {}
    void OnKeyUp(int, unsigned, unsigned, HWND) override {}
    // The windows have no live rows and no dialog-wide callback: these throw
    // std::logic_error "The method or operation is not implemented.".
    void UpdateDynamicDispStr(int userID, CString& text, HWND dlg) override;
    void UpDateDynamicDispGraphic(int userID, CDrawBoardDc& canvas, HWND dlg) override;
    void UpDateDynamicDispScrollGraphic(int userID, CDrawBoardDc& canvas, CScrollDrawBoardDcProp& prop, int& update,
                                        HWND dlg) override;
    void OnParameterDlgInit(HWND dlg) override;
    int OnParameterDlgClose(int ok, HWND dlg) override;

    // Opens COM nCom on port and applies baud 8N1. Returns 1, or 0 when the
    // open or the settings fail (the port is then closed).
    static int OpenWithSettings(CComSerial& port, int nCom, int baudRate);
    // A measured value that may be shown: -1e20 <= x <= 1e20 and either 0 or
    // a normal number (NaN and subnormals are not).
    static bool IsValidMeasure(double x);

protected:
    // The measuring loop and the measurement window's timer run on different
    // threads; the values they share (measure, reference, result, tare) are
    // written and shown under this lock.
    std::mutex m_csValues;
    // Opens port on COM newCom with the line settings for Command_Init; the
    // port already open under nCom is kept. Returns 1 with nCom newCom, or 0
    // with nCom -1.
    static int InitPort(CComSerial& port, int& nCom, int newCom, int baudRate);
    // Tare tick of a measurement window, nothing while none is open: under
    // m_csValues reads the rows, takes measure as the reference when tare is
    // ticked (and clears the tick), shows the rows.
    void TareTick(const CSmartPointer<CParameterInOutDlg, 0>& dlg, int& tare, double& base, const double& measure);
    // Formats "COM %d : %s" per port; when the entries differ from shown (in
    // count or any text) copies them there and redisplays dlg.
    static void ShowEntries(CParameterInOutDlg& dlg, const CMyArray<int>& ports, const CMyArray<CString>& names,
                            CMyArray<CString>& shown);
    // Adds the measurement rows "去皮", "测量值 mm", "基准 mm", "计算值 mm".
    static void AddMeasureRows(CParameterInOutDlg& dlg, int& tare, double& measure, double& base, double& result);
};

class COptexFA_CD33 : public COptexSensorDlgBase {
public:
    // Timer ids of the measurement window (tare) and of the port list (refresh).
    static constexpr int kTareTimer = 1;
    static constexpr int kListTimer = 2;

    COptexFA_CD33() = default;
    COptexFA_CD33(const COptexFA_CD33&) = delete;  // owns its port and windows
    COptexFA_CD33& operator=(const COptexFA_CD33&) = delete;
    ~COptexFA_CD33() override;

    // Sends STX text ETX on port, waits 50 ms and reads once (at most 100
    // bytes). Returns the text between STX and ETX (up to a zero byte), or ""
    // for no answer, an unframed answer, a closed port or a failed write or
    // read. A failed write closes the port (the line is gone). A short write
    // and a 100-byte read are traced and processing goes on.
    static std::string Command(CComSerial& port, const std::string& text);
    // Opens m_cComSerial on COM nCom with the line settings. The port already
    // open under nCom is kept. Returns 1, or 0 with m_nCom -1.
    int Command_Init(int nCom);
    // Measures once: the distance in mm, or NaN. Without a port set it shows
    // "没有设置 Command_Init ."; a lost port is opened again (NaN this time).
    double Measure();
    // The port list window; returns the chosen port number, or -1 when the
    // window ended without OK or without a selection.
    int SelectComDlg();
    // The measurement window on COM nCom (its own port, not m_cComSerial).
    // Returns 1 after the window closed, 0 when the port does not open.
    int MeasureDlg(int nCom);
    int GetCom() const { return m_nCom; }
    void SetCom(int nCom) { m_nCom = nCom; }

    // A double-click on the list opens the measurement window of that port.
    void OnLButtonDblClk(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) override;
    // Timer 1: tare; timer 2: list refresh. Any other id raises the report.
    void OnPrivateTimer(int timerID, HWND dlg) override;

    int m_nBaudRate = 9600;
    int m_nCom = -1;                 // port opened by Command_Init, -1 none
    CComSerial m_cComSerial;         // port of Command_Init and Measure
    CSmartPointer<CParameterInOutDlg, 0> m_pListDlg;
    CMyArray<int> m_aComList;        // port numbers in list order
    CSmartPointer<CMyArray<CString>, 0> m_pComNameList;  // the list's entries
    int m_nSelect = -1;
    CSmartPointer<CParameterInOutDlg, 0> m_pMeasureDlg;
    double m_dMeasure = 0;  // mm
    double m_dBase = 0;     // reference, mm
    double m_dResult = 0;   // m_dMeasure - m_dBase, mm
    int m_bTare = 0;        // 1: take the measured value as reference

private:
    void RefreshList();
};

class COptexFA_CD5 : public COptexSensorDlgBase {
public:
    static constexpr int kTareTimer = 3;
    static constexpr int kListTimer = 4;
    static constexpr double kCountsPerRange = 1398101.0;
    static constexpr int kRawZero = 0x100000;
    static const unsigned char kRequest[5];  // 02 4D 3F 03 71

    COptexFA_CD5() = default;
    COptexFA_CD5(const COptexFA_CD5&) = delete;
    COptexFA_CD5& operator=(const COptexFA_CD5&) = delete;
    ~COptexFA_CD5() override;

    // As COptexFA_CD33::Command_Init, on this object's port.
    int Command_Init(int nCom);
    // Measures once: mm, or NaN. A closed port is opened (COM m_nCom) and this
    // call returns NaN without measuring. Up to three attempts; the bytes
    // received are counted over all of them and only exactly 6 count.
    double Measure();
    // The port list (entries without descriptions); chosen port or -1.
    int SelectComDlg();
    // The measurement window; returns 1 after it closed.
    int MeasureDlg();
    // The value in mm of a raw reading.
    double RawToMm(int raw) const { return m_dRange / kCountsPerRange * double(raw - kRawZero); }

    // Timer 3: tare; timer 4: list refresh. Any other id raises the report.
    void OnPrivateTimer(int timerID, HWND dlg) override;

    int m_nCom = -1;
    CComSerial m_cComSerial;
    int m_nBaudRate = 9600;
    double m_dRange = 1.0;  // mm that 1,398,101 raw counts stand for (per sensor model)
    CSmartPointer<CParameterInOutDlg, 0> m_pListDlg;
    CMyArray<int> m_aComList;
    CSmartPointer<CMyArray<CString>, 0> m_pComNameList;
    int m_nSelect = -1;
    CSmartPointer<CParameterInOutDlg, 0> m_pMeasureDlg;
    double m_dMeasure = 0;
    double m_dBase = 0;
    double m_dResult = 0;
    int m_bTare = 0;

private:
    void RefreshList();
};
