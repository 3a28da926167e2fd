#include "netscan/c_devicelistdlg.h"

#include <chrono>
#include <stdexcept>

#include "axislink/client/core/requesttimeout.h"
#include "basekit/system/debugcheck.h"
#include "platform/win/msgbox.h"

void C_DeviceListDlg::ShowDeviceListDlg() {
    m_nRequestCount = 0;
    m_cDeviceExist.SetArraySize(kCanIdCount);
    for (int i = 0; i < kCanIdCount; ++i) m_cDeviceExist[i] = 0;
    m_strControlerIP = u"127.0.0.1";
    m_cDlg.SetCaptionName(u"NetScan");
    static const WCHAR* const kPaneLabels[8] = {u"0-31",    u"32-63",   u"64-95",   u"96-127",
                                                u"128-159", u"160-191", u"192-223", u"224-255"};
    for (int k = 0; k < 8; ++k)
        m_cDlg.AddDataDynamicDisp(kPaneLabels[k], k, 12, 11, this, kScanPeriodMs, GetIdFromObject(k, 0), 1, 1.0f);
    m_cDlg.AddDataEdit(u"控制器 IP 地址", 0, 12, m_strControlerIP, 1, 0, nullptr);
    m_cDlg.AddButton(u"扫描设备", 1, 12, 1, GetIdFromObject(kScanButtonObject, 0), this, 1, 1.0f);
    m_cDlg.AddDataDynamicDisp(u"请求计数", 2, 12, 1, this, kScanPeriodMs, GetIdFromObject(kCounterObject, 0), 1, 1.0f);
    m_cDlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1);
    m_bScanTimerSet = false;  // the timers went with the window
}

void C_DeviceListDlg::OnLButtonDown(int id, POINT, SIZE, unsigned, HWND) {
    if (GetObjectFromId(id) != kScanButtonObject) return;
    m_cDlg.SaveInputDataFromDisp();
    if (m_bScanTimerSet) {
        m_cDlg.DeleteLocalTimer(kScanTimer);
        m_bScanTimerSet = false;
    }
    if (m_cSimpleAPI.InitControler(m_strControlerIP, 10000) == 1) {
        m_nRequestCount = 0;
        for (int i = 0; i < kCanIdCount; ++i) m_cDeviceExist[i] = 0;
        m_cDlg.SetLocalTimer(kScanTimer, kScanPeriodMs, this);
        m_bScanTimerSet = true;
    } else {
        const std::u16string text = std::u16string(u"不能连接 ") + static_cast<const WCHAR*>(m_strControlerIP);
        AfxMessageBox(text.c_str(), MB_OK);
    }
}

void C_DeviceListDlg::UpdateDynamicDispStr(int id, CString& text, HWND) {
    const int object = GetObjectFromId(id);
    if (object >= 0 && object < 8) {
        text.Empty();
        for (int i = 32 * object; i < 32 * object + 32; ++i) {
            if (i < 0 || i >= m_cDeviceExist.GetSize()) continue;
            if (m_cDeviceExist[i] == 1)
                text.AppendFormat(u"CANID %3d\n", i);
            else
                text += u"-\n";
        }
    } else if (object == kCounterObject) {
        text.Format(u"%d\n", m_nRequestCount);
    } else {
        ZR_DEBUG_CHECK(false && "no display row of this object");
    }
}

void C_DeviceListDlg::UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) {
    throw std::logic_error("The method or operation is not implemented.");
}

void C_DeviceListDlg::UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) {
    throw std::logic_error("The method or operation is not implemented.");
}

// The bound the client library's requests wait for (its own reading of the
// setting), so the message names the time the request really waited.
int C_DeviceListDlg::RequestBoundMs() { return RequestTimeOutSettingMs(); }

void C_DeviceListDlg::OnPrivateTimer(int, HWND) {
    ++m_nRequestCount;
    // A failed request ends the pass silently; the ids after it keep the
    // flags of the previous pass until the next one. A request that failed
    // only when its bound ran out means the server stopped answering: the
    // scan stops (each further pass would hold the window for the bound
    // again) and says why; the scan button starts it again.
    DEZUvavevUzavurodu& controler = m_cSimpleAPI.GetControler();
    for (int i = 0; i < kCanIdCount; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (controler.CheckDeviceExist(i, m_cDeviceExist[i]) == 1) continue;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (ms >= RequestBoundMs() && m_bScanTimerSet) {
            m_cDlg.DeleteLocalTimer(kScanTimer);
            m_bScanTimerSet = false;
            CString text;
            text.Format(u"CANID %d 的查询在 %d ms 内没有应答 , 扫描已停止 . 请确认控制器的服务端正在运行 , 再按\"扫描设备\" .", i,
                        RequestBoundMs());
            AfxMessageBox(text, MB_OK);
        }
        break;
    }
}
