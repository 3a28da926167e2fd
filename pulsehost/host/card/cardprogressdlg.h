// The progress dialog of the firmware upgrade: a parameter dialog that is its
// own callback interface, with one live text row showing the card's progress
// text. It runs modal on a forked call while the transfer goes on, and is
// closed when the transfer has ended (headless it lives in the window model).
#pragma once

#include <atomic>

#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/locks/mycriticalsection.h"

class CParameterInOutDlg_Progress : public CParameterInOutDlg, public CParameterInOutDlgInterface {
public:
    CParameterInOutDlg_Progress() = default;
    ~CParameterInOutDlg_Progress() override = default;

    // The text the live row shows, read under lock on every refresh.
    void SetProgressSource(const CString* text, CMyCriticalSection* lock) {
        m_pText = text;
        m_pLock = lock;
    }

    void UpdateDynamicDispStr(int, CString& text, HWND) override;
    int OnParameterDlgClose(int, HWND) override { return 1; }

    void OnLButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonDblClk(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseWheel(int, POINT, SIZE, int, int, HWND) override {}
    void OnKeyDown(int, unsigned, unsigned, HWND) override {}
    void OnKeyUp(int, unsigned, unsigned, HWND) override {}
    void UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) override {}
    void UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) override {}
    void OnPrivateTimer(int, HWND) override {}
    void OnParameterDlgInit(HWND) override {}

private:
    const CString* m_pText = nullptr;
    CMyCriticalSection* m_pLock = nullptr;
};

// The dialog with the forked call that runs it. Start() forks the run; Close()
// closes the window (also one that is still being opened) and returns when the
// forked call has ended. The queue is the last member, so it is gone (its call
// finished) before the dialog is destroyed.
class CCardProgressDlgRun {
public:
    CCardProgressDlgRun() = default;
    ~CCardProgressDlgRun() { Close(); }
    CCardProgressDlgRun(const CCardProgressDlgRun&) = delete;  // the queue holds this object's address
    CCardProgressDlgRun& operator=(const CCardProgressDlgRun&) = delete;

    void Start(const CString* text, CMyCriticalSection* lock);
    void Close();
    CParameterInOutDlg_Progress& Dialog() { return m_cDlg; }

    // The forked call.
    void operator()(C_OOE_Ctrl&, int&);

private:
    CParameterInOutDlg_Progress m_cDlg;
    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bClose{0};
    int m_bBound = 0;
    CForkRun_Queue m_cFork{1};
};
