// Test windows: a thread with a message loop owning a top-level window,
// a child control of it and a pop-up it owns.
#pragma once

#include <future>
#include <thread>

#include "platform/ui/uimodel.h"
#include "platform/win/handle.h"

namespace remotetest {

class WindowThread {
public:
    // withOwned 0: no owned pop-up (closing the top-level window leaves an
    // owned pop-up without an owner).
    explicit WindowThread(int withOwned = 1) {
        std::promise<void> ready;
        auto done = ready.get_future();
        m_thread = std::thread([this, &ready, withOwned] {
            MSG m;
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
            top = Make(u"ZrTop", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, nullptr);
            child = Make(u"BUTTON", WS_CHILD | WS_VISIBLE, top);
            if (withOwned) owned = Make(u"ZrTop", WS_POPUP | WS_CAPTION | WS_VISIBLE, top);
            m_tid = GetCurrentThreadId();
            ready.set_value();
            while (GetMessageW(&m, nullptr, 0, 0)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        });
        done.get();
    }
    ~WindowThread() {
        PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
        m_thread.join();
        for (HWND h : {owned, top})
            if (h && IsWindow(h)) DestroyWindow(h);
    }
    HWND top = nullptr, child = nullptr, owned = nullptr;

private:
    static HWND Make(const char16_t* cls, DWORD style, HWND parent) {
        UiCreateParams p;
        p.className = cls;
        p.style = style;
        p.rect = CRect(10, 10, 200, 120);
        p.parent = parent;
        return UiCreateWindow(p);
    }
    std::thread m_thread;
    DWORD m_tid = 0;
};

}  // namespace remotetest
