// Test helpers of the motion library's dialogs on the headless window model:
// the operation under test runs on a worker thread, the test waits for the
// window it opens, reads its rows and confirms or cancels it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/motionlib/motionlib_testhelper.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"

namespace mltest {


constexpr int kDlgBound = 10000;

// A parameter dialog the operation under test has open.
struct OpenDlg {
    HWND h = nullptr;
    CParameterInOutDlg_Base* dlg = nullptr;

    const ParamRow& Row(int col, int row) const { return dlg->GetRows()[col][row]; }
    HWND Ctrl(int col, int row) const { return Row(col, row)->m_pDataWnd->m_hWnd; }
    std::u16string Text(int col, int row) const {
        UiWindowState s;
        UiGetWindowState(Ctrl(col, row), s);
        return s.text;
    }
    int Sel(int col, int row) const {
        UiWindowState s;
        UiGetWindowState(Ctrl(col, row), s);
        return s.curSel;
    }
    std::vector<std::u16string> Items(int col, int row) const {
        UiWindowState s;
        UiGetWindowState(Ctrl(col, row), s);
        return s.items;
    }
    void Type(int col, int row, const std::u16string& text) const {
        struct A {
            HWND h;
            std::u16string t;
        } a{Ctrl(col, row), text};
        UiRunOnOwner(h, [](void* p) { SetWindowTextW(static_cast<A*>(p)->h, static_cast<A*>(p)->t.c_str()); }, &a);
    }
    void Choose(int col, int row, int index) const {
        struct A {
            HWND h;
            int i;
        } a{Ctrl(col, row), index};
        UiRunOnOwner(h, [](void* p) { SendMessageW(static_cast<A*>(p)->h, CB_SETCURSEL, WPARAM(static_cast<A*>(p)->i), 0); }, &a);
    }
    // Presses OK; the dialog's checks may keep it open.
    void PressOk() const {
        UiWindowState s;
        UiGetWindowState(GetDlgItem(h, IDOK), s);
        InjectMouse(UiMouse::Click, POINT{s.window.left + 2, s.window.top + 2});
    }
    void Confirm() const {
        PressOk();
        WaitGone();
    }
    void Cancel() const {
        InjectClose(h);
        WaitGone();
    }
    void WaitGone() const {
        for (int i = 0; i < kDlgBound && IsWindow(h); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(IsWindow(h));
    }
};

// Waits for a shown window titled caption other than the previous one.
inline OpenDlg WaitDlg(const std::u16string& caption, HWND previous = nullptr) {
    OpenDlg o;
    o.h = UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == caption && s.hwnd != previous; },
                          kDlgBound);
    EXPECT_NE(o.h, nullptr) << CString(caption.c_str()).ToUtf8();
    if (!o.h) return o;
    o.dlg = dynamic_cast<CParameterInOutDlg_Base*>(CWnd::FromHandle(o.h));
    EXPECT_NE(o.dlg, nullptr);
    for (int i = 0; i < kDlgBound && o.dlg && o.dlg->BeParameterDlgValidate() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    UiWaitForThreadIdle(GetWindowThreadId(o.h), kDlgBound);
    return o;
}

struct Env {
    Env() { CMyDlgBase::InitClass(); }
    Boxes boxes;
};

inline int Result(std::future<int>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(kDlgBound)), std::future_status::ready);
    return f.get();
}

}  // namespace mltest
