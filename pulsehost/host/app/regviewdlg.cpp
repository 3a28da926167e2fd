// Register page viewers; see regviewdlg.h.
#include "pulsehost/host/app/regviewdlg.h"

#include "platform/win/normalthread.h"
#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/win/wprintf.h"
#include "pulsehost/host/app/viewerthreads.h"

CVovoziVuzodovDispControlerDataValDlg::CVovoziVuzodovDispControlerDataValDlg() = default;

CVovoziVuzodovDispControlerDataValDlg::~CVovoziVuzodovDispControlerDataValDlg() {
    CloseAndWaitForWindow();
    {
        std::lock_guard<std::mutex> lock(m_cLock);
        m_bStop = 1;
    }
    m_cWake.notify_all();
    if (m_cRefresh.joinable()) m_cRefresh.join();
}

CVovoziVuzodovDispRegPageDlg::~CVovoziVuzodovDispRegPageDlg() {
    // The refresh thread calls the reader: end it before the reader goes.
    CloseAndWaitForWindow();
}

int CVovoziVuzodovDispControlerDataValDlg::init(int controler, int thread) {
    m_nControler = controler;
    m_nThread = thread;
    for (int r = 0; r < kRows; ++r) AddDataDynamicDisp(u"", r / 10, 11, 1, this, 100, r, 1, 1.0f);
    AddButton(u"上一组", 0, 7, 1, kPrevButton, this, 1, 1.0f);
    AddButton(u"下一组", 1, 7, 1, kNextButton, this, 1, 1.0f);
    try {
        m_cRefresh = StartNormalThread([this] { RefreshLoop(); });
    } catch (const std::system_error& e) {
        // The system refused the refresh thread (no memory for its stack,
        // the threads used up): the viewer does not open, and the viewer's
        // own thread ends in order.
        ReportViewerThreadRefused("its refresh thread", e.what());
        return 0;
    }
    CString caption;
    GetCaptionText(controler, thread, caption);
    SetCaptionName(caption.GetString());
    const int result = DoParameterDlg(0, 0, 1.0f, 0, this, nullptr, 1);
    {
        std::lock_guard<std::mutex> lock(m_cLock);
        m_bStop = 1;
    }
    m_cWake.notify_all();
    m_cRefresh.join();
    return result;
}

void CVovoziVuzodovDispControlerDataValDlg::RefreshLoop() {
    std::unique_lock<std::mutex> lock(m_cLock);
    while (!m_bStop) {
        const int group = m_nGroup;
        lock.unlock();
        double values[kRows] = {};
        const int first = group * kRows;
        const int count = std::max(0, std::min<int>(kRows, kLastId + 1 - first));
        if (count > 0) ReadRegValues(m_nControler, m_nThread, first, count, values);
        lock.lock();
        std::copy(values, values + kRows, m_aValues);
        m_nValuesGroup = group;
        if (m_nGroup != group) continue;  // the page changed meanwhile: read it now
        m_cWake.wait_for(lock, std::chrono::milliseconds(100), [this, group] { return m_bStop || m_nGroup != group; });
    }
}

void CVovoziVuzodovDispControlerDataValDlg::UpdateDynamicDispStr(int userID, CString& text, HWND) {
    if (userID < 0 || userID >= kRows) return;
    std::lock_guard<std::mutex> lock(m_cLock);
    const int id = m_nGroup * kRows + userID;
    if (id > kLastId) {
        text = CString(u"无效");
        return;
    }
    if (m_nValuesGroup != m_nGroup) return;  // not read yet: the old text stays until the page is read
    text = CString(WFormat(u"%d: %f", id, m_aValues[userID]));
}

void CVovoziVuzodovDispControlerDataValDlg::OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) {
    if (userID != kPrevButton && userID != kNextButton) return;
    {
        std::lock_guard<std::mutex> lock(m_cLock);
        m_nGroup = (m_nGroup + (userID == kNextButton ? 1 : kGroups - 1)) % kGroups;
    }
    m_cWake.notify_all();
}
