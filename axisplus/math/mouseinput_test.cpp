#include "axisplus/math/mouseinput.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/cwnd.h"
#include "platform/ui/sendinput.h"
#include "platform/ui/uiinject.h"
#include "platform/win/handle.h"
#include "platform/ui/uiservices.h"

namespace {

struct Sent {
    DWORD flags;
    LONG dx, dy;
};

// The one record an operation sent; every field it does not set is zero.
Sent OnlyRecord() {
    const std::vector<INPUT> records = TakeSentInputs();
    EXPECT_EQ(records.size(), 1u);
    if (records.size() != 1) return Sent{0xFFFFFFFF, 0, 0};
    const INPUT& in = records[0];
    EXPECT_EQ(in.type, INPUT_MOUSE);
    EXPECT_EQ(in.mi.mouseData, 0u);
    EXPECT_EQ(in.mi.time, 0u);
    EXPECT_EQ(in.mi.dwExtraInfo, 0u);
    return Sent{in.mi.dwFlags, in.mi.dx, in.mi.dy};
}

TEST(MouseInput, MovesScaleToTheScreenReadOnEveryCall) {
    TakeSentInputs();
    C_Mouse_Input mouse;
    struct Case {
        int x, y;
        LONG dx, dy;
    };
    // The headless screen is 1920 x 1080.
    for (const Case& c : {Case{1919, 1079, 65535, 65535}, Case{0, 0, 0, 0}, Case{960, 540, 32784, 32797},
                          Case{-10, 2000, -341, 121473}}) {
        mouse.Move_To(c.x, c.y);
        const Sent s = OnlyRecord();
        EXPECT_EQ(s.flags, 0x8001u) << c.x << "," << c.y;
        EXPECT_EQ(s.dx, c.dx) << c.x;
        EXPECT_EQ(s.dy, c.dy) << c.y;
    }
    // Another screen size takes effect at the next call.
    CFixedUiScreen small(CRect(0, 0, 801, 601), CRect(0, 0, 801, 601), 96);
    IUiScreen* before = SetUiScreen(&small);
    mouse.Move_To(800, 300);
    const Sent s = OnlyRecord();
    SetUiScreen(before);
    EXPECT_EQ(s.dx, 65535);
    EXPECT_EQ(s.dy, 32767);  // 300 * (65535 / 600) = 32767.5, cut toward zero
}

TEST(MouseInput, ButtonsSendTheirFlagAlone) {
    TakeSentInputs();
    C_Mouse_Input mouse;
    const std::pair<void (C_Mouse_Input::*)(), DWORD> table[] = {{&C_Mouse_Input::Left_Down, 0x0002},
                                                                 {&C_Mouse_Input::Left_Up, 0x0004},
                                                                 {&C_Mouse_Input::Right_Down, 0x0008},
                                                                 {&C_Mouse_Input::Right_Up, 0x0010}};
    for (const auto& [operation, flags] : table) {
        (mouse.*operation)();
        const Sent s = OnlyRecord();
        EXPECT_EQ(s.flags, flags);
        EXPECT_EQ(s.dx, 0);
        EXPECT_EQ(s.dy, 0);
    }
}

// A window whose button messages are recorded with their client positions.
class ClickWnd : public CWnd {
public:
    std::mutex mu;
    std::vector<std::pair<UINT, POINT>> got;
    std::promise<void> up;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) {
            std::lock_guard<std::mutex> lk(mu);
            got.emplace_back(m, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            if (m == WM_LBUTTONUP) up.set_value();
        }
        return CWnd::WindowProc(m, w, l);
    }
};

TEST(MouseInput, APressAfterAMoveLandsOnTheWindowUnderThePixel) {
    ClickWnd wnd;
    std::promise<DWORD> ready;
    std::thread loop([&] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        ASSERT_TRUE(wnd.CreateEx(0, u"ZrTest", u"target", WS_POPUP | WS_VISIBLE, CRect(400, 300, 600, 400), nullptr, 0));
        ready.set_value(GetCurrentThreadId());
        while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
        wnd.DestroyWindow();
    });
    const DWORD tid = ready.get_future().get();
    std::future<void> up = wnd.up.get_future();
    C_Mouse_Input mouse;
    mouse.Move_To(450, 320);
    mouse.Left_Down();
    mouse.Left_Up();
    TakeSentInputs();
    EXPECT_EQ(up.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    PostThreadMessageW(tid, WM_QUIT, 0, 0);
    loop.join();
    std::lock_guard<std::mutex> lk(wnd.mu);
    ASSERT_EQ(wnd.got.size(), 2u);
    EXPECT_EQ(wnd.got[0].first, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(wnd.got[1].first, UINT(WM_LBUTTONUP));
    for (const auto& [message, at] : wnd.got) {
        EXPECT_EQ(at.x, 50);
        EXPECT_EQ(at.y, 20);
    }
}

}  // namespace
