/*
 * Reads distances in mm from two kinds of serial sensor and gives each a port list and a live
 * measuring window. Port opening, tare and the window rows are common to both; the protocols
 * differ, one exchanging text between STX and ETX, the other a fixed request and a six-byte binary
 * reply. Command_Init opens the port that Measure uses and keeps its number for reopening. In a
 * measuring window the calling thread loops over measurements while a timer moves values between
 * fields and controls, and m_csValues guards what both touch. A failed measurement is NaN.
 */
#include "axisplus/machine/optex.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/crtnum.h"
#include "platform/win/msgbox.h"

namespace {

constexpr unsigned char kSTX = 0x02;
constexpr unsigned char kETX = 0x03;
// Size of the reply buffers, and so the most that one answer can hold.
constexpr int kReadMax = 100;
const WCHAR* const kNotImplemented = u"The method or operation is not implemented.";
const WCHAR* const kPortLost = u"接口失效 .";
// Stands for "no measurement". It carries through subtraction, so a result computed from it is NaN
// too.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void ThrowNotImplemented() { throw std::logic_error("The method or operation is not implemented."); }

// The measuring loops may run on the thread of the port list (a double-click
// there opens the measurement window). Windows of the shared dialog thread
// send calls to that list (activation) and wait for them, so each pass serves
// what was sent; posted messages (the list's own refresh) wait for the loop's end.
void ServeSentCalls() {
    MSG pending;
    // PeekMessageW delivers waiting sent messages before it looks at the queue, and PM_NOREMOVE
    // leaves the posted ones there. The content of pending is of no interest.
    PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE);
}

void Trace(const char* text) { TraceLog2File(__FILE__, __LINE__, text); }

// Writes the whole frame. A write error means the line is gone (an unplugged
// adapter, a hung-up terminal): the port is closed so that the owner opens it
// again, as after a failed read; an open port that only fails would never recover.
int WriteFrame(CComSerial& port, const unsigned char* data, int n, int& written) {
    // A return of 1 means that the write call succeeded, not that all n bytes went out; a caller
    // that cares has to compare written with n.
    written = 0;
    if (!port.IsOpenCom()) {
        Trace("sensor: write refused, the port is not open");
        return 0;
    }
    if (!port.WriteComData(const_cast<unsigned char*>(data), n, written)) {
        port.CloseCom();
        return 0;
    }
    return 1;
}

}  // namespace

// ---- COptexSensorDlgBase ----

void COptexSensorDlgBase::UpdateDynamicDispStr(int, CString&, HWND) { ThrowNotImplemented(); }
void COptexSensorDlgBase::UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) { ThrowNotImplemented(); }
void COptexSensorDlgBase::UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) {
    ThrowNotImplemented();
}
void COptexSensorDlgBase::OnParameterDlgInit(HWND) { ThrowNotImplemented(); }
int COptexSensorDlgBase::OnParameterDlgClose(int, HWND) { ThrowNotImplemented(); }

// Leaves the port either open with its settings applied or closed, so a later IsOpenCom does not
// report a port whose settings failed here.
int COptexSensorDlgBase::OpenWithSettings(CComSerial& port, int nCom, int baudRate) {
    if (!port.OpenCom(nCom)) return 0;
    if (!port.SetPropW(baudRate, 8, 1, 0)) {
        port.CloseCom();
        return 0;
    }
    return 1;
}

// Accepts zero and magnitudes above the smallest normal double up to 1e20. 12.5 passes, while
// infinity, NaN and a denormal such as 1e-310 do not.
bool COptexSensorDlgBase::IsValidMeasure(double x) {
    if (!(x >= -1e20 && x <= 1e20)) return false;  // NaN fails here
    return x == 0 || std::fabs(x) > std::numeric_limits<double>::min();
}

// nCom is both input and output. The same number on an open port changes nothing, and the same
// number on a closed port opens it again. After a failure nCom is -1, which the CD33 Measure takes
// as "not initialised".
int COptexSensorDlgBase::InitPort(CComSerial& port, int& nCom, int newCom, int baudRate) {
    if (newCom == nCom && port.IsOpenCom()) return 1;
    if (!OpenWithSettings(port, newCom, baudRate)) {
        nCom = -1;
        return 0;
    }
    nCom = newCom;
    return 1;
}

// Runs on each tick of a measuring window. The measure comes in by reference so that it is read
// under the lock, together with the base. With a measure of 12.5 a tick in the tare box makes the
// base 12.5, and a later 13.0 then gives a result of 0.5.
void COptexSensorDlgBase::TareTick(const CSmartPointer<CParameterInOutDlg, 0>& dlg, int& tare, double& base,
                                   const double& measure) {
    if (dlg == 0) return;
    std::lock_guard<std::mutex> hold(m_csValues);
    // The controls are read before they are written again; the other way round, the redraw would
    // wipe out a tare tick the user has just set.
    dlg->SaveInputDataFromDisp();
    if (tare == 1) {
        base = measure;
        // Cleared before the redraw, so the box shows unticked again and one tick tares once.
        tare = 0;
    }
    dlg->LoadAndDispInputData();
}

// Called on every list tick, so it redraws only when an entry differs from what is shown. names
// needs one element per port, at the same index.
void COptexSensorDlgBase::ShowEntries(CParameterInOutDlg& dlg, const CMyArray<int>& ports,
                                      const CMyArray<CString>& names, CMyArray<CString>& shown) {
    CMyArray<CString> entries;
    for (int i = 0; i < ports.GetSize(); ++i) {
        CString entry;
        entry.Format(u"COM %d : %s", ports[i], names[i].GetString());
        entries.Add(entry);
    }
    bool same = entries.GetSize() == shown.GetSize();
    for (int i = 0; same && i < entries.GetSize(); ++i) same = entries[i] == shown[i];
    if (same) return;
    // The list box displays this array, so it has to hold the new entries before the redraw.
    shown = entries;
    dlg.LoadAndDispInputData();
}

// The rows are tied to the variables passed in, which therefore have to live as long as the
// window; both callers pass members of the sensor object.
void COptexSensorDlgBase::AddMeasureRows(CParameterInOutDlg& dlg, int& tare, double& measure, double& base,
                                         double& result) {
    dlg.AddDataEditBool(u"去皮", 0, 10, tare, 1, 3, nullptr);
    dlg.AddDataDisp(u"测量值 mm", 0, 10, measure, 8, 1, 0, nullptr);
    dlg.AddDataDisp(u"基准 mm", 0, 10, base, 8, 1, 1, nullptr);
    dlg.AddDataDisp(u"计算值 mm", 0, 10, result, 8, 1, 2, nullptr);
}

// ---- COptexFA_CD33 ----

COptexFA_CD33::~COptexFA_CD33() {
    // The windows go first, while this object can still take their callbacks.
    m_pMeasureDlg = 0;
    m_pListDlg = 0;
}

// Sends one text command and returns the text between STX and ETX; "MEASURE" goes out as 9 bytes.
// An empty string covers a failed write, a failed read, a broken frame and an empty answer alike,
// so callers ask IsOpenCom to recognise a lost port.
std::string COptexFA_CD33::Command(CComSerial& port, const std::string& text) {
    std::string frame;
    frame.reserve(text.size() + 2);
    frame += char(kSTX);
    frame += text;
    frame += char(kETX);
    int written = 0;
    if (!WriteFrame(port, reinterpret_cast<const unsigned char*>(frame.data()), int(frame.size()), written) ||
        written == 0)
        return std::string();
    if (written < int(frame.size())) Trace("CD33: the command was written only in part");
    // Gives the sensor time to answer. The answer is read once and not collected, so one whose ETX
    // is not in that read is dropped by the frame check.
    Pause(50);
    unsigned char reply[kReadMax];
    int n = 0;
    if (!port.GetComData(reply, kReadMax, n)) return std::string();
    if (n == kReadMax) Trace("CD33: the answer filled the whole read (100 bytes)");
    // The length test comes first, because with n = 0 the last index would be -1.
    if (n < 2 || reply[0] != kSTX || reply[n - 1] != kETX) return std::string();
    std::string answer(reinterpret_cast<const char*>(reply + 1), size_t(n - 2));
    const size_t zero = answer.find('\0');
    // Cuts at the first zero byte, so the string ends where its c_str() ends for the callers that
    // use it.
    if (zero != std::string::npos) answer.resize(zero);
    return answer;
}

int COptexFA_CD33::Command_Init(int nCom) { return InitPort(m_cComSerial, m_nCom, nCom, m_nBaudRate); }

// An empty answer on an open port is just a missed measurement. On a closed port, -1 means
// Command_Init has not succeeded and the user is told; otherwise the port is reopened and this
// call still returns NaN, leaving the value to the next one.
double COptexFA_CD33::Measure() {
    const std::string answer = Command(m_cComSerial, "MEASURE");
    if (answer.empty()) {
        if (!m_cComSerial.IsOpenCom()) {
            if (m_nCom == -1)
                MessageBoxW(nullptr, u"没有设置 Command_Init .", nullptr, MB_OK);
            else
                OpenWithSettings(m_cComSerial, m_nCom, m_nBaudRate);  // the sensor may be back
        }
        return kNaN;
    }
    return zrcrt::atof(answer.c_str());
}

int COptexFA_CD33::SelectComDlg() {
    m_pListDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    m_pComNameList = CSmartPointer<CMyArray<CString>, 0>(1);
    m_aComList.SetArraySize(0);
    m_pListDlg->AddListBox(u"NetScan", 0, 15, m_pComNameList, m_nSelect, 4, 1, 0, this);
    m_pListDlg->SetLocalTimer(kListTimer, 100, this);
    const int result = m_pListDlg->DoParameterDlg(0, 0, 2.0f, 0, nullptr, nullptr, 1);
    // The list is refreshed while the window is open and can shrink, so the selection is checked
    // against the current ports before it is used as an index.
    if (result == 1 && m_nSelect >= 0 && m_nSelect < m_aComList.GetSize()) return m_aComList[m_nSelect];
    return -1;
}

void COptexFA_CD33::RefreshList() {
    CParameterInOutDlg& dlg = *m_pListDlg;
    dlg.SaveInputDataFromDisp();
    CComSerial::EnumCom(m_aComList);
    // Sorting comes before the names are collected, because names and ports are matched by index.
    m_aComList.Sort();
    CMyArray<CString> names;
    for (int i = 0; i < m_aComList.GetSize(); ++i) {
        CString name;
        CComSerial probe;
        // A port that is in use (held by Command_Init, for example) does not
        // open and keeps an empty description.
        if (probe.OpenCom(m_aComList[i])) {
            if (!probe.SetPropW(m_nBaudRate, 8, 1, 0)) Trace("CD33 list: the line settings failed");
            // Every port that answers costs at least the 50 ms pause in Command, so four of them
            // hold a refresh for 200 ms or more.
            if (probe.IsOpenCom()) name = CString(Command(probe, "SERIAL_NO").c_str());
        }
        names.Add(name);
    }
    ShowEntries(dlg, m_aComList, names, *m_pComNameList);
}

void COptexFA_CD33::OnLButtonDblClk(int userID, POINT, SIZE, unsigned, HWND) {
    if (m_pListDlg == 0) return;
    // Brings m_nSelect up to date with the clicked row. MeasureDlg then runs inside this callback
    // and returns when its window is gone.
    m_pListDlg->SaveInputDataFromDisp();
    if (userID == 0 && m_nSelect >= 0 && m_nSelect < m_aComList.GetSize()) MeasureDlg(m_aComList[m_nSelect]);
}

// Works on a port object of its own, so a port already held through Command_Init cannot be opened
// here and leads to the message.
int COptexFA_CD33::MeasureDlg(int nCom) {
    CComSerial port;
    if (!port.OpenCom(nCom)) {
        MessageBoxW(nullptr, kPortLost, nullptr, MB_OK);
        return 0;
    }
    port.SetPropW(m_nBaudRate, 8, 1, 0);
    m_pMeasureDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    CString caption;
    caption.Format(u"COM %d", nCom);
    m_pMeasureDlg->SetCaptionName(caption.GetString());
    AddMeasureRows(*m_pMeasureDlg, m_bTare, m_dMeasure, m_dBase, m_dResult);
    m_pMeasureDlg->SetLocalTimer(kTareTimer, 30, this);
    // With 0 as the last argument the call returns while the window is still open, which the loop
    // below depends on; the list windows pass 1 and use the result.
    m_pMeasureDlg->DoParameterDlg(0, 0, 2.0f, 0, nullptr, nullptr, 0);
    while (m_pMeasureDlg->beCurDlgCreate()) {
        ServeSentCalls();
        const std::string answer = Command(port, "MEASURE");
        // Only a closed port counts as lost; an empty answer on an open one is shown as NaN.
        // Reopening is tried once per loss, and continue checks first whether the window still
        // exists.
        if (answer.empty() && !port.IsOpenCom()) {
            if (OpenWithSettings(port, nCom, m_nBaudRate)) continue;
            MessageBoxW(nullptr, kPortLost, nullptr, MB_OK);
            m_pMeasureDlg->CloseWindow(0);
            break;
        }
        const double measure = answer.empty() ? kNaN : zrcrt::atof(answer.c_str());
        // Taken after the serial exchange and released at the end of each pass, so the timer does
        // not wait through the pauses. Measure and result change together under it, against a base
        // that a tare cannot alter halfway.
        std::lock_guard<std::mutex> hold(m_csValues);
        m_dMeasure = measure;
        m_dResult = measure - m_dBase;
    }
    return 1;
}

void COptexFA_CD33::OnPrivateTimer(int timerID, HWND) {
    if (timerID == kTareTimer) {
        TareTick(m_pMeasureDlg, m_bTare, m_dBase, m_dMeasure);
        return;
    }
    if (timerID == kListTimer) {
        if (m_pListDlg != 0) RefreshList();
        return;
    }
    // The list and measuring windows share this callback, so their timer ids have to differ, and a
    // new timer needs its own branch above.
    MY_ASSERT(false, u"COptexFA_CD33: a timer id that the sensor windows do not use");
}

// ---- COptexFA_CD5 ----

const unsigned char COptexFA_CD5::kRequest[5] = {0x02, 0x4D, 0x3F, 0x03, 0x4D ^ 0x3F ^ 0x03};

COptexFA_CD5::~COptexFA_CD5() {
    m_pMeasureDlg = 0;
    m_pListDlg = 0;
}

int COptexFA_CD5::Command_Init(int nCom) { return InitPort(m_cComSerial, m_nCom, nCom, m_nBaudRate); }

// Sends the request up to three times and gathers the bytes in one buffer, so 4 bytes followed by
// 2 make a full reply. Without one the call takes at least 3 x (100 + 500) ms = 1.8 s before it
// returns NaN.
double COptexFA_CD5::Measure() {
    if (!m_cComSerial.IsOpenCom()) {
        OpenWithSettings(m_cComSerial, m_nCom, m_nBaudRate);
        return kNaN;  // this call only opens
    }
    unsigned char reply[kReadMax];
    int count = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int written = 0;
        if (!WriteFrame(m_cComSerial, kRequest, int(sizeof(kRequest)), written)) return kNaN;
        Pause(100);
        int n = 0;
        // Appends behind the bytes already received; the reduced limit keeps the read inside the
        // buffer.
        if (!m_cComSerial.GetComData(reply + count, kReadMax - count, n)) return kNaN;
        // The count carries over: a reply split over two attempts still
        // counts, one that grew past 6 bytes never does.
        count += n;
        if (count == 6) {
            if (reply[0] != kSTX || reply[4] != kETX) return kNaN;
            // The value is three bytes, highest first and without sign: 0x01, 0x02, 0x03 give
            // 0x010203 = 66051, which RawToMm converts.
            return RawToMm(int(reply[1]) << 16 | int(reply[2]) << 8 | int(reply[3]));
        }
        Pause(500);
    }
    return kNaN;
}

int COptexFA_CD5::SelectComDlg() {
    m_pListDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    m_pComNameList = CSmartPointer<CMyArray<CString>, 0>(1);
    m_aComList.SetArraySize(0);
    // No callback is passed for the list box, so unlike the CD33 list a double-click here does not
    // open a measuring window.
    m_pListDlg->AddListBox(u"NetScan", 0, 15, m_pComNameList, m_nSelect, 2, 1, 0, nullptr);
    m_pListDlg->SetLocalTimer(kListTimer, 100, this);
    const int result = m_pListDlg->DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1);
    if (result == 1 && m_nSelect >= 0 && m_nSelect < m_aComList.GetSize()) return m_aComList[m_nSelect];
    return -1;
}

void COptexFA_CD5::RefreshList() {
    CParameterInOutDlg& dlg = *m_pListDlg;
    dlg.SaveInputDataFromDisp();
    CComSerial::EnumCom(m_aComList);  // enumeration order
    CMyArray<CString> names;
    for (int i = 0; i < m_aComList.GetSize(); ++i) {
        CComSerial probe;
        if (probe.OpenCom(m_aComList[i]) && !probe.SetPropW(m_nBaudRate, 8, 1, 0))
            Trace("CD5 list: the line settings failed");
        // Added for every port, whether it opened or not, to keep names in step with m_aComList.
        // The sensor is not queried, so an entry reads "COM 3 : " with nothing after the colon.
        names.Add(CString());
    }
    ShowEntries(dlg, m_aComList, names, *m_pComNameList);
}

// Measures through the object's own port. Measure reopens a lost one by itself, so the loop has no
// exit for a failed port and ends only with the window, which it notices once the running Measure
// has returned.
int COptexFA_CD5::MeasureDlg() {
    m_pMeasureDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    AddMeasureRows(*m_pMeasureDlg, m_bTare, m_dMeasure, m_dBase, m_dResult);
    m_pMeasureDlg->SetLocalTimer(kTareTimer, 30, this);
    m_pMeasureDlg->DoParameterDlg(0, 0, 5.0f, 0, nullptr, nullptr, 0);
    while (m_pMeasureDlg->beCurDlgCreate()) {
        ServeSentCalls();
        const double measure = Measure();
        std::lock_guard<std::mutex> hold(m_csValues);
        m_dMeasure = measure;
        // After a failed measurement the result keeps its last valid value while the measure row
        // shows NaN; the CD33 window lets both become NaN.
        if (IsValidMeasure(measure)) m_dResult = measure - m_dBase;
    }
    return 1;
}

void COptexFA_CD5::OnPrivateTimer(int timerID, HWND) {
    if (timerID == kTareTimer) {
        TareTick(m_pMeasureDlg, m_bTare, m_dBase, m_dMeasure);
        return;
    }
    if (timerID == kListTimer) {
        if (m_pListDlg != 0) RefreshList();
        return;
    }
    MY_ASSERT(false, u"COptexFA_CD5: a timer id that the sensor windows do not use");
}
