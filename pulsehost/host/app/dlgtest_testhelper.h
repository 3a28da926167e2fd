// Helpers of the program windows' tests: bounded waits, window state,
// children by kind or text, clicks.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/uiinject.h"

namespace dlgtest {

constexpr int kBound = 5000;

inline bool WaitFor(const std::function<bool()>& f) {
    for (int i = 0; i < kBound; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

inline UiWindowState State(HWND h) {
    UiWindowState s;
    UiGetWindowState(h, s);
    return s;
}

inline HWND WaitWindow(const std::u16string& title) {
    return UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBound);
}

inline std::vector<HWND> OfKind(HWND dlg, UiKind kind) {
    std::vector<HWND> r;
    for (HWND c : UiGetChildren(dlg))
        if (State(c).kind == kind) r.push_back(c);
    return r;
}

inline HWND WithText(HWND dlg, const std::u16string& text) {
    for (HWND c : UiGetChildren(dlg))
        if (State(c).text == text) return c;
    return nullptr;
}

inline int CountTexts(HWND dlg, const std::u16string& text) {
    int n = 0;
    for (HWND c : UiGetChildren(dlg))
        if (State(c).text == text) ++n;
    return n;
}

// A click near the top left corner of a control, once its thread is idle.
inline void ClickAt(HWND control) {
    UiWaitForThreadIdle(GetWindowThreadId(control), kBound);
    const CRect r = State(control).window;
    InjectMouse(UiMouse::Click, POINT{r.left + 2, r.top + 2});
}

}  // namespace dlgtest
