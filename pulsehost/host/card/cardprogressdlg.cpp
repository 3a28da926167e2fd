// The upgrade's progress dialog; see cardprogressdlg.h.
#include "pulsehost/host/card/cardprogressdlg.h"

#include <chrono>
#include <thread>

#include "basekit/threads/autolock.h"

void CParameterInOutDlg_Progress::UpdateDynamicDispStr(int, CString& text, HWND) {
    if (!m_pText || !m_pLock) return;
    CAutoLock<CMyCriticalSection> hold(m_pLock);
    text = *m_pText;
}

void CCardProgressDlgRun::Start(const CString* text, CMyCriticalSection* lock) {
    Close();
    m_cDlg.SetProgressSource(text, lock);
    if (!m_bBound) {
        m_cDlg.AddDataDynamicDisp(u"升级进度显示", 0, 10.0f, 1, &m_cDlg, 100, 0, 1, 1.0f);
        m_cFork.SetFun(*this, 0, 0);
        m_bBound = 1;
    }
    m_bClose = 0;
    m_bRunning = 1;
    if (!m_cFork.AppendTask_Seq(0, 0)) m_bRunning = 0;
}

void CCardProgressDlgRun::operator()(C_OOE_Ctrl&, int&) {
    if (!m_bClose.load()) m_cDlg.DoParameterDlg(1, 1, 4.0f, 0, nullptr, nullptr, 1);
    m_bRunning = 0;
}

void CCardProgressDlgRun::Close() {
    m_bClose = 1;
    // The window may still be opening: the close is repeated until the forked
    // call has returned (a window that never opened ends it at once).
    for (int polls = 0; m_bRunning.load(); ++polls) {
        if (polls % 10 == 0 && m_cDlg.BeParameterDlgValidate()) m_cDlg.CMyDlgBase::CloseWindow(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_cFork.WaitFinish();
}
