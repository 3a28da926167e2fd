// Register page viewers: 40 registers a page in 4 columns of 10, page g
// showing ids 40g to 40g + 39 ("%d: %f", "无效" for ids above 8095), the
// buttons "上一组" (40) and "下一组" (41) stepping through the 203 pages
// with wrap-around. A refresh thread reads the page at most every 100 ms
// while the window is open.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "basekit/dialogs/parameterinoutdlg.h"
#include "pulsehost/host/app/dlgcallbacks.h"
#include "protocol/registers.h"

class CVovoziVuzodovDispControlerDataValDlg : public CParameterInOutDlg, public CPulseHostDlgCallbacks {
public:
    enum { kRows = 40, kGroups = 203, kLastId = kLocalRegCount - 1, kPrevButton = 40, kNextButton = 41 };
    CVovoziVuzodovDispControlerDataValDlg();
    ~CVovoziVuzodovDispControlerDataValDlg() override;

    // Sets up and runs the viewer modally (controller and thread -1 where
    // the viewer has none); returns when the window is closed. A refresh
    // thread the system refuses: a box says so, and 0 without a window.
    int init(int controler, int thread);
    int GetGroup() {
        std::lock_guard<std::mutex> lock(m_cLock);
        return m_nGroup;
    }

    void OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) override;
    void UpdateDynamicDispStr(int userID, CString& text, HWND dlg) override;

protected:
    // Reads count values from the first id (all ids below 8096).
    virtual void ReadRegValues(int controler, int thread, int first, int count, double* values) = 0;
    virtual void GetCaptionText(int controler, int thread, CString& caption) = 0;

private:
    void RefreshLoop();

    std::mutex m_cLock;
    std::condition_variable m_cWake;
    int m_bStop = 0;
    int m_nControler = -1, m_nThread = -1;
    int m_nGroup = 0;
    double m_aValues[kRows] = {};
    int m_nValuesGroup = -1;  // the page the values belong to
    std::thread m_cRefresh;
};

// A viewer over a register reader (the program's global, local and shared
// registers; tests' fakes).
class CVovoziVuzodovDispRegPageDlg : public CVovoziVuzodovDispControlerDataValDlg {
public:
    using Reader = std::function<void(int first, int count, double* values)>;
    CVovoziVuzodovDispRegPageDlg(Reader reader, CString caption)
        : m_cReader(std::move(reader)), m_sCaption(std::move(caption)) {}
    ~CVovoziVuzodovDispRegPageDlg() override;

protected:
    void ReadRegValues(int, int, int first, int count, double* values) override { m_cReader(first, count, values); }
    void GetCaptionText(int, int, CString& caption) override { caption = m_sCaption; }

private:
    Reader m_cReader;
    CString m_sCaption;
};
