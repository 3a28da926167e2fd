#include "platform/ui/uimodel.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/uiinject.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"
#include "platform/ui/uitest_sanitizers.h"

namespace {

constexpr int kBound = 5000;  // ms: every wait of these tests is bounded

// A thread that runs setup, then its message loop until WM_QUIT.
class LoopThread {
 public:
  explicit LoopThread(std::function<void()> setup) {
    std::promise<DWORD> ready;
    auto f = ready.get_future();
    m_thread = std::thread([setup = std::move(setup), &ready] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
      setup();
      ready.set_value(GetCurrentThreadId());
      while (GetMessageW(&m, nullptr, 0, 0)) {
        if (!UiPreTranslateMessage(&m)) {
          TranslateMessage(&m);
          DispatchMessageW(&m);
        }
      }
    });
    m_tid = f.get();
  }
  ~LoopThread() {
    PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
    m_thread.join();
  }
  DWORD Tid() const { return m_tid; }
  bool Idle() const { return UiWaitForThreadIdle(m_tid, kBound); }

 private:
  std::thread m_thread;
  DWORD m_tid = 0;
};

// A window whose messages go to a function.
class FnWnd : public CWnd {
 public:
  std::function<LRESULT(UINT, WPARAM, LPARAM, bool&)> fn;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    bool handled = false;
    if (fn) {
      LRESULT r = fn(m, w, l, handled);
      if (handled) return r;
    }
    return CWnd::WindowProc(m, w, l);
  }
};

HWND MakeTop(FnWnd& w, const char16_t* title = u"w") {
  EXPECT_TRUE(w.CreateEx(0, u"ZrTest", title, WS_POPUP | WS_VISIBLE, CRect(100, 100, 300, 200), nullptr, 0));
  return w.m_hWnd;
}

// A dialog template header: style, extended style, no items, x, y, cx, cy, no menu, no class, title.
std::vector<unsigned char> Template(DWORD style, int cx, int cy, const std::u16string& title) {
  std::vector<unsigned char> b(22 + 2 * (title.size() + 1), 0);
  std::memcpy(&b[0], &style, 4);
  const int16_t v[4] = {10, 10, int16_t(cx), int16_t(cy)};
  std::memcpy(&b[10], v, 8);
  std::memcpy(&b[22], title.data(), 2 * title.size());
  return b;
}

// A handler that holds its thread inside a call until the test releases it,
// each wait bounded.
struct HeldCall {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, release = false;
  // Inside the handler: says the call is entered, then waits for Release.
  void Hold() {
    std::unique_lock<std::mutex> lk(mu);
    entered = true;
    cv.notify_all();
    cv.wait_for(lk, std::chrono::milliseconds(kBound), [&] { return release; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, std::chrono::milliseconds(kBound), [&] { return entered; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lk(mu);
      release = true;
    }
    cv.notify_all();
  }
};

// The handler of a window whose WM_APP + 1 fails.
LRESULT FailOnAppPlusOne(UINT m, WPARAM, LPARAM, bool&) {
  if (m == WM_APP + 1) throw std::runtime_error("handler failed");
  return 0;
}

}  // namespace

TEST(UiModel, PostedMessagesArriveInOrderOnTheOwnerThread) {
  constexpr int kSenders = 4, kEach = 10000;
  FnWnd wnd;
  std::vector<std::vector<int>> seen(kSenders);
  std::atomic<int> wrongThread{0};
  std::atomic<int> total{0};
  DWORD owner = 0;
  LoopThread loop([&] {
    owner = GetCurrentThreadId();
    wnd.fn = [&](UINT m, WPARAM w, LPARAM l, bool& handled) -> LRESULT {
      if (m != WM_APP) return 0;
      handled = true;
      if (GetCurrentThreadId() != owner) ++wrongThread;
      seen[size_t(w)].push_back(int(l));
      ++total;
      return 0;
    };
    MakeTop(wnd);
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageW(wnd.m_hWnd, WM_APP, WPARAM(s), LPARAM(i)));
    });
  for (auto& t : senders) t.join();
  ASSERT_TRUE(loop.Idle());
  EXPECT_EQ(total.load(), kSenders * kEach);
  EXPECT_EQ(wrongThread.load(), 0);
  for (int s = 0; s < kSenders; ++s) {
    ASSERT_EQ(int(seen[size_t(s)].size()), kEach);
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[size_t(s)][size_t(i)], i);
  }
  DestroyWindow(wnd.m_hWnd);
}

TEST(UiModel, SendAcrossThreadsReturnsResultAndMutualSendsComplete) {
  FnWnd a, b;
  std::atomic<int> doneA{0}, doneB{0};
  DWORD tidA = 0, tidB = 0;
  auto handler = [](FnWnd* self, FnWnd* other, DWORD* tid, std::atomic<int>* done) {
    return [=](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      if (m == WM_APP + 1) {  // answers on its own thread
        handled = true;
        return GetCurrentThreadId() == *tid ? 42 : -1;
      }
      if (m == WM_APP) {  // sends to the other thread's window
        handled = true;
        if (SendMessageW(other->m_hWnd, WM_APP + 1, 0, 0) == 42) *done = 1;
      }
      (void)self;
      return 0;
    };
  };
  LoopThread ta([&] {
    tidA = GetCurrentThreadId();
    a.fn = handler(&a, &b, &tidA, &doneA);
    MakeTop(a);
  });
  LoopThread tb([&] {
    tidB = GetCurrentThreadId();
    b.fn = handler(&b, &a, &tidB, &doneB);
    MakeTop(b);
  });
  EXPECT_EQ(SendMessageW(a.m_hWnd, WM_APP + 1, 0, 0), 42);
  EXPECT_EQ(SendMessageW(b.m_hWnd, WM_APP + 1, 0, 0), 42);
  for (int round = 0; round < 50; ++round) {
    doneA = doneB = 0;
    PostMessageW(a.m_hWnd, WM_APP, 0, 0);
    PostMessageW(b.m_hWnd, WM_APP, 0, 0);
    ASSERT_TRUE(ta.Idle());
    ASSERT_TRUE(tb.Idle());
    ASSERT_EQ(doneA.load(), 1);
    ASSERT_EQ(doneB.load(), 1);
  }
  DestroyWindow(a.m_hWnd);
  DestroyWindow(b.m_hWnd);
}

TEST(UiModel, TimersOnTheTestClockFireOncePerPeriod) {
  UiUseTestClock(true);
  FnWnd wnd;
  std::atomic<int> fired[3] = {};
  LoopThread loop([&] {
    wnd.fn = [&](UINT m, WPARAM w, LPARAM, bool&) -> LRESULT {
      if (m == WM_TIMER && w < 3) ++fired[w];
      return 0;
    };
    MakeTop(wnd);
  });
  SetTimer(wnd.m_hWnd, 1, 10, nullptr);
  SetTimer(wnd.m_hWnd, 2, 10, nullptr);
  AdvanceTestClock(50);
  EXPECT_EQ(fired[1].load(), 5);
  EXPECT_EQ(fired[2].load(), 5);
  KillTimer(wnd.m_hWnd, 1);
  AdvanceTestClock(50);
  EXPECT_EQ(fired[1].load(), 5);
  EXPECT_EQ(fired[2].load(), 10);
  DestroyWindow(wnd.m_hWnd);
  UiUseTestClock(false);
}

TEST(UiModel, NestedModalLoopRunsPostedMessagesUntilEndDialog) {
  FnWnd wnd;
  std::vector<std::string> log;
  std::mutex mu;
  HWND dlg = nullptr;
  auto note = [&](std::string s) {
    std::lock_guard<std::mutex> lk(mu);
    log.push_back(std::move(s));
  };
  const auto tmpl = Template(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 50, u"modal");
  int depth = 0;
  LoopThread loop([&] {
    wnd.fn = [&](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      handled = true;
      switch (m) {
        case WM_APP:
          note("start");
          dlg = UiCreateDialogIndirect(tmpl.data(), wnd.m_hWnd, nullptr);
          ++depth;
          note("result " + std::to_string(UiRunModalLoop(dlg)));
          --depth;
          DestroyWindow(dlg);
          return 0;
        case WM_APP + 2: note("inside " + std::to_string(depth)); return 0;
        case WM_APP + 3: EndDialog(dlg, 7); note("end"); return 0;
        case WM_APP + 4: note("after " + std::to_string(depth) + (IsWindowEnabled(wnd.m_hWnd) ? " enabled" : "")); return 0;
        default: handled = false; return 0;
      }
    };
    MakeTop(wnd);
  });
  PostMessageW(wnd.m_hWnd, WM_APP, 0, 0);
  PostMessageW(wnd.m_hWnd, WM_APP + 2, 0, 0);
  ASSERT_TRUE(loop.Idle());
  EXPECT_FALSE(IsWindowEnabled(wnd.m_hWnd));  // the owner is disabled while the dialog runs
  PostMessageW(wnd.m_hWnd, WM_APP + 3, 0, 0);
  PostMessageW(wnd.m_hWnd, WM_APP + 4, 0, 0);
  ASSERT_TRUE(loop.Idle());
  std::lock_guard<std::mutex> lk(mu);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "inside 1", "end", "result 7", "after 0 enabled"}));
  DestroyWindow(wnd.m_hWnd);
}

namespace {

// The dialog of the navigation and injection tests, on its own loop thread.
struct NavDialog : CDialog {
  std::mutex mu;
  std::vector<std::string> log;
  DWORD tid = 0;
  std::map<int, std::unique_ptr<FnWnd>> ctrls;
  void Note(std::string s) {
    std::lock_guard<std::mutex> lk(mu);
    log.push_back(std::move(s));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lk(mu);
    return std::exchange(log, {});
  }
  void OnOK() override { Note("OK"); }
  void OnCancel() override { Note("Cancel"); }
  BOOL OnCommand(WPARAM w, LPARAM) override {
    if (HIWORD(w) == BN_CLICKED && LOWORD(w) == 12) Note("clicked 12");
    if (HIWORD(w) == EN_CHANGE && LOWORD(w) == 10) Note("changed 10");
    if (HIWORD(w) == STN_CLICKED && LOWORD(w) == 14) Note("clicked 14");
    return FALSE;
  }
  BOOL OnInitDialog() override {
    struct ControlDef {
      int id;
      const char16_t* cls;
      DWORD style;
      CRect r;
    } controls[] = {
        {10, u"EDIT", WS_TABSTOP, CRect(10, 10, 110, 30)},   {11, u"EDIT", WS_TABSTOP | WS_DISABLED, CRect(10, 40, 110, 60)},
        {12, u"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, CRect(10, 70, 110, 90)},
        {13, u"STATIC", 0, CRect(10, 100, 110, 120)},          {1, u"BUTTON", WS_TABSTOP, CRect(10, 130, 60, 155)},
        {2, u"BUTTON", WS_TABSTOP, CRect(70, 130, 120, 155)},
        {14, u"STATIC", SS_NOTIFY, CRect(130, 100, 190, 120)},  {15, u"STATIC", 0, CRect(130, 130, 190, 150)},
    };
    for (const ControlDef& s : controls) {
      auto c = std::make_unique<FnWnd>();
      FnWnd* raw = c.get();
      const int id = s.id;
      raw->fn = [this, id, raw](UINT m, WPARAM w, LPARAM, bool&) -> LRESULT {
        if (m == WM_SETFOCUS || m == WM_KILLFOCUS) {
          const bool onOwner = GetCurrentThreadId() == tid;
          Note(std::string(m == WM_SETFOCUS ? "set " : "kill ") + std::to_string(id) + " other " +
               std::to_string(::GetDlgCtrlID(reinterpret_cast<HWND>(w))) + (onOwner ? "" : " WRONG THREAD"));
        }
        (void)raw;
        return 0;
      };
      raw->CreateEx(0, s.cls, u"text", WS_CHILD | WS_VISIBLE | s.style, s.r, this, UINT(s.id));
      ctrls[s.id] = std::move(c);
    }
    return TRUE;
  }
  HWND Item(int id) { return ::GetDlgItem(m_hWnd, id); }
};

}  // namespace

class UiDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpl = Template(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, u"nav");
    loop = std::make_unique<LoopThread>([this] {
      dlg.tid = GetCurrentThreadId();
      ASSERT_TRUE(dlg.CreateIndirect(tmpl.data(), nullptr));
    });
    ASSERT_TRUE(loop->Idle());
    dlg.Take();
  }
  void TearDown() override {
    DestroyWindow(dlg.m_hWnd);
    loop.reset();
  }
  std::string FocusId() { return std::to_string(GetDlgCtrlID(GetFocus())); }
  POINT Centre(int id) {
    RECT r;
    GetWindowRect(dlg.Item(id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  std::vector<unsigned char> tmpl;
  NavDialog dlg;
  std::unique_ptr<LoopThread> loop;
};

TEST_F(UiDialogTest, TabOrderFocusMessagesAndDialogKeys) {
  EXPECT_EQ(FocusId(), "10");  // the first tab stop after OnInitDialog
  std::vector<std::string> forward, backward;
  for (int i = 0; i < 4; ++i) {
    InjectKey(VK_TAB);
    ASSERT_TRUE(loop->Idle());
    forward.push_back(FocusId());
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"12", "1", "2", "10"}));
  for (int i = 0; i < 4; ++i) {
    InjectKey(VK_TAB, 0, true);
    ASSERT_TRUE(loop->Idle());
    backward.push_back(FocusId());
  }
  EXPECT_EQ(backward, (std::vector<std::string>{"2", "1", "12", "10"}));
  const auto log = dlg.Take();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "kill 10 other 12");
  EXPECT_EQ(log[1], "set 12 other 10");
  for (const auto& s : log) EXPECT_EQ(s.find("WRONG"), std::string::npos) << s;

  // An edit reached by Tab has its whole text selected.
  UiWindowState st;
  ASSERT_TRUE(UiGetWindowState(dlg.Item(10), st));
  EXPECT_EQ(st.selStart, 0);
  EXPECT_EQ(st.selEnd, 4);

  InjectKey(VK_RETURN);
  ASSERT_TRUE(loop->Idle());
  InjectKey(VK_ESCAPE);
  ASSERT_TRUE(loop->Idle());
  InjectClose(dlg.m_hWnd);
  ASSERT_TRUE(loop->Idle());
  EXPECT_EQ(dlg.Take(), (std::vector<std::string>{"OK", "Cancel", "Cancel"}));
}

TEST_F(UiDialogTest, InjectedClicksTypingLeaveAndHitTest) {
  InjectMouse(UiMouse::Click, Centre(12));
  ASSERT_TRUE(loop->Idle());
  EXPECT_EQ(SendMessageW(dlg.Item(12), BM_GETCHECK, 0, 0), 1);
  const auto log = dlg.Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "clicked 12"), log.end());

  // Space on the focused check box toggles it back.
  SetFocus(dlg.Item(12));
  InjectKey(VK_SPACE);
  ASSERT_TRUE(loop->Idle());
  EXPECT_EQ(SendMessageW(dlg.Item(12), BM_GETCHECK, 0, 0), 0);
  // A static notifies a click only with SS_NOTIFY.
  InjectMouse(UiMouse::Click, Centre(14));
  InjectMouse(UiMouse::Click, Centre(15));
  ASSERT_TRUE(loop->Idle());
  auto clicks = dlg.Take();
  EXPECT_EQ(std::count(clicks.begin(), clicks.end(), "clicked 14"), 1);
  EXPECT_EQ(std::count(clicks.begin(), clicks.end(), "clicked 12"), 1);

  // Typing over a whole selection replaces it; each change is told to the dialog.
  SetFocus(dlg.Item(10));
  SendMessageW(dlg.Item(10), EM_SETSEL, 0, -1);
  InjectText(u"12");
  ASSERT_TRUE(loop->Idle());
  EXPECT_EQ(UiGetWindowText(dlg.Item(10)), u"12");
  auto changes = dlg.Take();
  EXPECT_EQ(std::count(changes.begin(), changes.end(), "changed 10"), 2);
  // Backspace, Home, Shift+End and Delete.
  InjectKey(VK_BACK);
  InjectKey(VK_HOME);
  InjectKey(VK_END, 0, true);
  InjectText(u"x");
  ASSERT_TRUE(loop->Idle());
  EXPECT_EQ(UiGetWindowText(dlg.Item(10)), u"x");

  // One WM_MOUSELEAVE when the pointer leaves a tracked button.
  std::atomic<int> leaves{0};
  FnWnd* ok = dlg.ctrls[1].get();
  ok->fn = [&](UINT m, WPARAM, LPARAM, bool&) -> LRESULT {
    if (m == WM_MOUSELEAVE) ++leaves;
    return 0;
  };
  InjectMouse(UiMouse::Move, Centre(1));
  TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, dlg.Item(1), 0};
  TrackMouseEvent(&t);
  InjectMouse(UiMouse::Move, Centre(2));
  InjectMouse(UiMouse::Move, Centre(13));
  ASSERT_TRUE(loop->Idle());
  EXPECT_EQ(leaves.load(), 1);

  const HWND nowhere = WindowFromPoint(POINT{1900, 1070});
  EXPECT_EQ(nowhere, GetDesktopWindow());
  EXPECT_EQ(GetDlgCtrlID(nowhere), 0);
  // A disabled control is not hit: its parent is.
  EXPECT_EQ(WindowFromPoint(Centre(11)), dlg.m_hWnd);
}

TEST(UiModel, ListAndDropDownControls) {
  FnWnd parent;
  std::vector<std::pair<int, int>> notes;  // id, code
  CListBox list;
  CComboBox combo;
  LoopThread loop([&] {
    parent.fn = [&](UINT m, WPARAM w, LPARAM, bool&) -> LRESULT {
      if (m == WM_COMMAND) notes.push_back({LOWORD(w), HIWORD(w)});
      return 0;
    };
    MakeTop(parent);
    list.Create(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 100, 64), &parent, 20);
    combo.Create(u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 70, 100, 90), &parent, 21);
  });
  for (const char16_t* s : {u"a", u"b", u"c", u"d", u"e"}) list.AddString(s), combo.AddString(s);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.SetCurSel(9), LB_ERR);
  EXPECT_EQ(list.GetCurSel(), -1);
  EXPECT_EQ(LOWORD(SendMessageW(list, LB_ITEMFROMPOINT, 0, MakePointLParam(5, 40))), 2);
  EXPECT_EQ(HIWORD(SendMessageW(list, LB_ITEMFROMPOINT, 0, MakePointLParam(5, 200))), 1);
  list.SetHorizontalExtent(300);
  UiWindowState st;
  ASSERT_TRUE(UiGetWindowState(list, st));
  EXPECT_EQ(st.horizontalExtent, 300);

  InjectMouseAt(list, UiMouse::Click, POINT{5, 20});  // row 1
  ASSERT_TRUE(loop.Idle());
  EXPECT_EQ(list.GetCurSel(), 1);
  InjectKey(VK_DOWN);
  ASSERT_TRUE(loop.Idle());
  EXPECT_EQ(list.GetCurSel(), 2);

  combo.SetCurSel(0);
  SetFocus(combo);
  InjectKey(VK_DOWN);
  InjectKey(VK_F4);
  ASSERT_TRUE(loop.Idle());
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(combo.GetWindowText(), u"b");
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  WCHAR buf[8];
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 4, LPARAM(buf)), 1);
  EXPECT_EQ(std::u16string(buf), u"e");
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{20, LBN_SELCHANGE}, {20, LBN_SELCHANGE}, {21, CBN_SELCHANGE},
                                                     {21, CBN_DROPDOWN}}));
  DestroyWindow(parent.m_hWnd);
}

TEST(UiModel, HeadlessBoxesDoNotBlockAndRenderingShowsTheCanvas) {
  unsetenv("DISPLAY");
  SetMessageBoxCapture(true);
  PushMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"question", u"t", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"question", u"t", MB_YESNO), IDYES);  // the default once the script is used
  EXPECT_EQ(TakeCapturedMessageBoxes().size(), 2u);
  SetMessageBoxCapture(false);

  CDrawBoardDc canvas(60, 40);
  canvas.PainBackGround(RGB(255, 255, 255));
  canvas.DrawEllipse(5, 5, 55, 35, true, 0, RGB(200, 30, 30), PS_SOLID);
  canvas.Text(8, 12, 12, u"ok", RGB(0, 0, 0), 0xFFFFFFFF);
  FnWnd top, view;
  CButton check;
  LoopThread loop([&] {
    top.fn = [](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 0; };
    view.fn = [&](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      if (m != WM_PAINT) return 0;
      handled = true;
      PAINTSTRUCT ps;
      canvas.BitBlt2TargetDc(BeginPaint(view.m_hWnd, &ps), 0, 0, 0xFFFFFFFF);
      EndPaint(view.m_hWnd, &ps);
      return 0;
    };
    static const auto tmpl = Template(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 105, 65, u"render");
    ASSERT_NE(UiCreateDialogIndirect(tmpl.data(), nullptr, &top), nullptr);
    view.CreateEx(0, u"ZrView", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 70, 50), &top, 5);
    check.Create(u"BUTTON", u"check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(90, 10, 190, 30), &top, 6);
    check.SetCheck(1);
  });
  InvalidateRect(view.m_hWnd, nullptr, TRUE);
  ASSERT_TRUE(loop.Idle());
  const char* keep = getenv("ZR_UI_PICTURE");
  const std::string path = keep ? keep : "/tmp/zr_ui_render_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(RenderWindowToPng(top.m_hWnd, path));
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  RECT client;
  GetClientRect(top.m_hWnd, &client);
  EXPECT_EQ(cairo_image_surface_get_width(png), client.right);
  EXPECT_EQ(cairo_image_surface_get_height(png), client.bottom);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      ULONG expected;
      ASSERT_EQ(canvas.GetPixel(x, y, expected), 1);
      const uint32_t got = *reinterpret_cast<const uint32_t*>(data + size_t(y + 10) * size_t(stride) + 4 * size_t(x + 10));
      ASSERT_EQ(PixelToColor(got & 0xFFFFFF), expected) << x << "," << y;
    }
  cairo_surface_destroy(png);
  if (!keep) std::remove(path.c_str());
  DestroyWindow(top.m_hWnd);
}

TEST(UiModel, WindowStateFramesAndCrossThreadChanges) {
  FnWnd wnd;
  std::atomic<int> sizes{0};
  std::atomic<DWORD> sizeThread{0};
  std::vector<std::string> activations;
  LoopThread loop([&] {
    wnd.fn = [&](UINT m, WPARAM, LPARAM, bool&) -> LRESULT {
      if (m == WM_SIZE) ++sizes, sizeThread = GetCurrentThreadId();
      return 0;
    };
    wnd.CreateEx(0, u"ZrTest", u"t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 416, 339), nullptr, 0);
  });
  UiWindowState st;
  ASSERT_TRUE(UiGetWindowState(wnd.m_hWnd, st));
  EXPECT_EQ(st.client.Width(), 400);   // 416 - 2 × 8
  EXPECT_EQ(st.client.Height(), 300);  // 339 - 2 × 8 - 23
  RECT r{0, 0, 400, 300};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(CRect(r).Size(), CSize(416, 339));

  // From this thread: the change runs on the owner thread.
  MoveWindow(wnd.m_hWnd, 10, 20, 500, 400, TRUE);
  EXPECT_EQ(sizeThread.load(), loop.Tid());
  SetWindowTextW(wnd.m_hWnd, u"new");
  EXPECT_EQ(UiGetWindowText(wnd.m_hWnd), u"new");
  SetWindowPos(wnd.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(UiGetWindowState(wnd.m_hWnd, st));
  EXPECT_TRUE(st.topmost);
  EXPECT_EQ(st.window, CRect(10, 20, 510, 420));

  // Activating another window tells the old one with WA_INACTIVE and the new window.
  FnWnd other;
  HWND seenOther = nullptr;
  wnd.fn = [&](UINT m, WPARAM w, LPARAM l, bool&) -> LRESULT {
    if (m == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE) seenOther = reinterpret_cast<HWND>(l);
    return 0;
  };
  SetActiveWindow(wnd.m_hWnd);
  other.CreateEx(0, u"ZrTest", u"o", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  InjectActivate(other.m_hWnd);
  EXPECT_EQ(seenOther, other.m_hWnd);
  EXPECT_EQ(GetActiveWindow(), other.m_hWnd);
  DestroyWindow(other.m_hWnd);
  DestroyWindow(wnd.m_hWnd);
  EXPECT_FALSE(IsWindow(wnd.m_hWnd));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
}

// A thread that ends leaves its window behind: the window goes with the
// thread, and another thread that watches the object's handle meanwhile sees
// it become null (the handle is cleared as it is shared, not as a plain store).
TEST(UiModel, AWindowLeftByAnEndedThreadGoesWithItWhileAnotherThreadWatches) {
  FnWnd wnd;
  std::atomic<HWND> made{nullptr};
  std::atomic<bool> watching{false}, stop{false};
  std::thread owner([&] {
    made = MakeTop(wnd, u"left");
    while (!watching) std::this_thread::yield();
  });
  std::thread watcher([&] {
    while (!made) std::this_thread::yield();
    watching = true;
    while (!stop && wnd.LoadHwndShared() != nullptr) std::this_thread::yield();
  });
  owner.join();
  const HWND h = made.load();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(wnd.LoadHwndShared(), nullptr);
  stop = true;
  watcher.join();
}

TEST(UiModel, ScrollBarPressesWheelAndDoubleClick) {
  FnWnd wnd;
  std::vector<std::pair<UINT, WPARAM>> seen;
  std::vector<LPARAM> where;
  LoopThread loop([&] {
    wnd.fn = [&](UINT m, WPARAM w, LPARAM l, bool&) -> LRESULT {
      if (m == WM_VSCROLL || m == WM_MOUSEWHEEL || (m >= WM_LBUTTONDOWN && m <= WM_LBUTTONDBLCLK)) {
        seen.push_back({m, w});
        where.push_back(l);
      }
      return 0;
    };
    wnd.CreateEx(0, u"ZrTest", u"s", WS_POPUP | WS_VISIBLE | WS_VSCROLL, CRect(500, 500, 617, 700), nullptr, 0);
  });
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 99, 10, 50, 0};
  EXPECT_EQ(SetScrollInfo(wnd.m_hWnd, SB_VERT, &si, TRUE), 50);
  SCROLLINFO back{sizeof(back), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(wnd.m_hWnd, SB_VERT, &back));
  EXPECT_EQ(back.nMax, 99);
  EXPECT_EQ(back.nPage, 10u);
  // The bar is the 17 pixels right of the client area (x 600..616).
  InjectMouse(UiMouse::Click, POINT{608, 505});  // top arrow
  InjectMouse(UiMouse::Click, POINT{608, 690});  // bottom arrow
  InjectMouse(UiMouse::Click, POINT{608, 530});  // above the thumb
  InjectMouse(UiMouse::Click, POINT{608, 670});  // below the thumb
  InjectMouse(UiMouse::Wheel, POINT{550, 550}, MK_CONTROL, -WHEEL_DELTA);
  InjectMouse(UiMouse::DoubleClick, POINT{510, 520});
  ASSERT_TRUE(loop.Idle());
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_VSCROLL, SB_LINEUP},       {WM_VSCROLL, SB_ENDSCROLL},
      {WM_VSCROLL, SB_LINEDOWN},     {WM_VSCROLL, SB_ENDSCROLL},
      {WM_VSCROLL, SB_PAGEUP},       {WM_VSCROLL, SB_ENDSCROLL},
      {WM_VSCROLL, SB_PAGEDOWN},     {WM_VSCROLL, SB_ENDSCROLL},
      {WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WORD(short(-WHEEL_DELTA)))},
      {WM_LBUTTONDOWN, MK_LBUTTON},  {WM_LBUTTONUP, 0},
      {WM_LBUTTONDBLCLK, MK_LBUTTON}, {WM_LBUTTONUP, 0},
  };
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(where.size(), expected.size());
  EXPECT_EQ(where[8], MakePointLParam(550, 550));  // the wheel carries screen coordinates
  EXPECT_EQ(where[9], MakePointLParam(10, 20));    // the buttons client coordinates
  DestroyWindow(wnd.m_hWnd);
}

TEST(UiModel, PasswordEditsShowOneDotPerCharacter) {
  EXPECT_EQ(UiEditShownText(ES_PASSWORD | WS_CHILD, u"abc密"), u"\u25CF\u25CF\u25CF\u25CF");
  EXPECT_EQ(UiEditShownText(ES_PASSWORD, u""), u"");
  EXPECT_EQ(UiEditShownText(WS_CHILD | ES_AUTOHSCROLL, u"abc"), u"abc");
}

// A WM_DESTROY handler that destroys the window again (its own, or a child's
// that destroys its parent) leaves the destruction under way to finish it:
// each window hears WM_DESTROY and WM_NCDESTROY once.
TEST(UiModel, DestroyingAgainFromAWmDestroyHandlerEndsOnce) {
  for (const bool fromChild : {false, true}) {
    SCOPED_TRACE(fromChild ? "the child's handler destroys the parent" : "the window's handler destroys it");
    FnWnd top, child;
    std::map<std::pair<HWND, UINT>, int> heard;
    MakeTop(top);
    ASSERT_TRUE(child.Create(u"ZrTest", u"c", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &top, 1));
    const HWND t = top.m_hWnd, c = child.m_hWnd;
    auto handler = [&](HWND self, bool destroys) {
      return [&, self, destroys](UINT m, WPARAM, LPARAM, bool&) -> LRESULT {
        if (m != WM_DESTROY && m != WM_NCDESTROY) return 0;
        // Bounded, so the failure shows as a count rather than a stack overflow.
        if (++heard[{self, m}] < 50 && m == WM_DESTROY && destroys) {
          EXPECT_TRUE(DestroyWindow(t));
        }
        return 0;
      };
    };
    top.fn = handler(t, !fromChild);
    child.fn = handler(c, fromChild);
    EXPECT_TRUE(DestroyWindow(t));
    EXPECT_FALSE(IsWindow(t));
    EXPECT_FALSE(IsWindow(c));
    for (HWND h : {t, c})
      for (UINT m : {UINT(WM_DESTROY), UINT(WM_NCDESTROY)}) EXPECT_EQ((heard[{h, m}]), 1) << h << " " << m;
  }
}

// A list's item index is wParam's low 32 bits as an int, for its check and
// its use alike (the high bits once passed the check and then indexed far
// outside the items).
TEST(UiModel, ListItemIndexesAreTheLowThirtyTwoBitsOfWParam) {
  FnWnd top;
  CListBox list;
  CComboBox combo;
  MakeTop(top);
  ASSERT_TRUE(list.Create(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 64), &top, 20));
  ASSERT_TRUE(combo.Create(u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 70, 100, 90), &top, 21));
  struct Ops {
    HWND h;
    UINT add, len, text, sel, del, count;
  };
  for (const Ops& o : {Ops{list, LB_ADDSTRING, LB_GETTEXTLEN, LB_GETTEXT, LB_SETCURSEL, LB_DELETESTRING, LB_GETCOUNT},
                       Ops{combo, CB_ADDSTRING, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_SETCURSEL, CB_DELETESTRING,
                           CB_GETCOUNT}}) {
    SendMessageW(o.h, o.add, 0, LPARAM(u"first"));
    SendMessageW(o.h, o.add, 0, LPARAM(u"2nd"));
    const WPARAM high = WPARAM(1) << 32;
    WCHAR buf[16] = {};
    EXPECT_EQ(SendMessageW(o.h, o.len, high | 1, 0), 3);
    EXPECT_EQ(SendMessageW(o.h, o.text, high | 1, LPARAM(buf)), 3);
    EXPECT_EQ(std::u16string(buf), u"2nd");
    EXPECT_EQ(SendMessageW(o.h, o.len, high | 2, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(o.h, o.len, WPARAM(-1), 0), LB_ERR);
    EXPECT_EQ(SendMessageW(o.h, o.sel, high | 1, 0), 1);
    EXPECT_EQ(SendMessageW(o.h, o.del, high, 0), 1);
    EXPECT_EQ(SendMessageW(o.h, o.count, 0, 0), 1);
    EXPECT_EQ(SendMessageW(o.h, o.text, 0, LPARAM(buf)), 3);
    EXPECT_EQ(std::u16string(buf), u"2nd");
  }
  DestroyWindow(top.m_hWnd);
}

// Scroll ranges may reach either end of the int range: the position is held
// to the range and a press on the bar finds the thumb where it is.
TEST(UiModel, ScrollRangesAtTheEndsOfTheIntRange) {
  FnWnd wnd;
  std::vector<WPARAM> codes;
  wnd.fn = [&](UINT m, WPARAM w, LPARAM, bool&) -> LRESULT {
    if (m == WM_VSCROLL) codes.push_back(w);
    return 0;
  };
  wnd.CreateEx(0, u"ZrTest", u"s", WS_POPUP | WS_VISIBLE | WS_VSCROLL, CRect(500, 500, 617, 700), nullptr, 0);
  // A page wider than the range: the position goes to the range's start.
  SCROLLINFO low{sizeof(low), SIF_ALL, INT_MIN, INT_MIN + 5, 100, 0, 0};
  EXPECT_EQ(SetScrollInfo(wnd.m_hWnd, SB_VERT, &low, TRUE), INT_MIN);
  // The thumb near the end of 0..INT_MAX: a press at the bar's middle is above it.
  SCROLLINFO high{sizeof(high), SIF_ALL, 0, INT_MAX, 1, INT_MAX - 10, 0};
  EXPECT_EQ(SetScrollInfo(wnd.m_hWnd, SB_VERT, &high, TRUE), INT_MAX - 10);
  InjectMouse(UiMouse::Click, POINT{608, 600});
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(codes, (std::vector<WPARAM>{SB_PAGEUP, SB_ENDSCROLL}));
  DestroyWindow(wnd.m_hWnd);
}

// A window placed or sized near the end of the LONG range stops at it: its
// right and bottom edges never wrap round below its left and top ones.
TEST(UiModel, WindowsPlacedAtTheEndOfTheCoordinateRangeKeepTheirEdgesInOrder) {
  FnWnd top, child;
  MakeTop(top);
  ASSERT_TRUE(child.Create(u"ZrTest", u"c", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(5, 5, 25, 25), &top, 1));
  struct Case {
    HWND h;
    int x, y, cx, cy;
    CRect window;
  };
  const Case cases[] = {
      {top, 100, 50, INT_MAX, INT_MAX, CRect(100, 50, INT_MAX, INT_MAX)},
      {top, INT_MAX - 10, 0, 100, 20, CRect(INT_MAX - 10, 0, INT_MAX, 20)},
      {top, INT_MIN, INT_MIN, 30, 40, CRect(INT_MIN, INT_MIN, INT_MIN + 30, INT_MIN + 40)},
      // A child's position is in the parent's client coordinates (top at 0, 0 here).
      {child, INT_MAX, INT_MAX, 10, 10, CRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.cx << " " << c.cy);
    if (c.h == child.m_hWnd) SetWindowPos(top, nullptr, 0, 0, 100, 100, SWP_NOZORDER);
    ASSERT_TRUE(SetWindowPos(c.h, nullptr, c.x, c.y, c.cx, c.cy, SWP_NOZORDER));
    UiWindowState st;
    ASSERT_TRUE(UiGetWindowState(c.h, st));
    EXPECT_EQ(st.window, c.window);
    EXPECT_GE(st.client.left, st.window.left);
    EXPECT_LE(st.client.left, st.client.right);
    EXPECT_LE(st.client.top, st.client.bottom);
  }
  // The parent moved to the far end takes its child with it, held at the end.
  ASSERT_TRUE(SetWindowPos(child, nullptr, 5, 5, 20, 20, SWP_NOZORDER));
  ASSERT_TRUE(SetWindowPos(top, nullptr, INT_MAX - 10, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE));
  UiWindowState st;
  ASSERT_TRUE(UiGetWindowState(child, st));
  EXPECT_EQ(st.window, CRect(INT_MAX - 5, 5, INT_MAX, 25));
  DestroyWindow(top.m_hWnd);
  // Made across the whole range: its width is cut to the widest an int
  // holds; then moved keeping its size, it stops at the end.
  FnWnd wide;
  ASSERT_TRUE(wide.CreateEx(0, u"ZrTest", u"wide", WS_POPUP, CRect(INT_MIN, 0, INT_MAX, 10), nullptr, 0));
  ASSERT_TRUE(UiGetWindowState(wide, st));
  EXPECT_EQ(st.window, CRect(INT_MIN, 0, -1, 10));
  ASSERT_TRUE(SetWindowPos(wide, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE));
  ASSERT_TRUE(UiGetWindowState(wide, st));
  EXPECT_EQ(st.window, CRect(0, 0, INT_MAX, 10));
  DestroyWindow(wide.m_hWnd);
}

// Placing a visible top-level window activates it, unless SWP_NOACTIVATE
// says otherwise; placing a child leaves the active window as it is.
TEST(UiModel, PlacingATopLevelWindowActivatesItUnlessToldNotTo) {
  FnWnd a, b, child;
  MakeTop(a, u"a");
  MakeTop(b, u"b");
  ASSERT_TRUE(child.Create(u"ZrTest", u"c", WS_CHILD | WS_VISIBLE, CRect(5, 5, 25, 25), &b, 1));
  SetActiveWindow(b.m_hWnd);
  ASSERT_EQ(GetActiveWindow(), b.m_hWnd);
  ASSERT_TRUE(SetWindowPos(a.m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(GetActiveWindow(), b.m_hWnd);
  ASSERT_TRUE(SetWindowPos(a.m_hWnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(GetActiveWindow(), a.m_hWnd);
  ASSERT_TRUE(SetWindowPos(child.m_hWnd, nullptr, 6, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(GetActiveWindow(), a.m_hWnd);
  DestroyWindow(a.m_hWnd);
  DestroyWindow(b.m_hWnd);
}

// What a WM_DESTROY handler leaves behind goes with the window: a child it
// makes is destroyed too, and focus or activation it gives the window does
// not stay on a handle that is no longer a window.
TEST(UiModel, WhatAWmDestroyHandlerLeavesGoesWithTheWindow) {
  FnWnd top, late;
  MakeTop(top);
  const HWND t = top.m_hWnd;
  top.fn = [&](UINT m, WPARAM, LPARAM, bool&) -> LRESULT {
    if (m != WM_DESTROY) return 0;
    EXPECT_TRUE(late.Create(u"ZrTest", u"late", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &top, 3));
    SetFocus(t);
    ShowWindow(t, SW_SHOW);
    return 0;
  };
  ASSERT_TRUE(DestroyWindow(t));
  EXPECT_FALSE(IsWindow(t));
  EXPECT_EQ(late.m_hWnd, nullptr);
  EXPECT_NE(GetFocus(), t);
  EXPECT_NE(GetActiveWindow(), t);
}

// A sender that leaves its wait early (a handler it served while waiting
// failed) and then ends: the owner, finishing the call afterwards, must not
// wake the ended thread's queue.
TEST(UiModel, ASenderThatLeftItsWaitAndEndedIsNotWokenByTheOwner) {
  FnWnd slow;
  HeldCall held;
  LoopThread owner([&] {
    slow.fn = [&](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      if (m != WM_APP) return 0;
      handled = true;
      held.Hold();
      return 7;
    };
    MakeTop(slow);
  });
  FnWnd failing;
  std::atomic<HWND> failingHandle{nullptr};
  std::atomic<bool> caught{false};
  std::thread sender([&] {
    failing.fn = FailOnAppPlusOne;
    failingHandle = MakeTop(failing, u"failing");
    try {
      SendMessageW(slow.m_hWnd, WM_APP, 0, 0);
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  ASSERT_TRUE(held.WaitEntered());
  // The owner is inside the sender's call; the sender serves this one and fails.
  EXPECT_EQ(SendMessageW(failingHandle.load(), WM_APP + 1, 0, 0), 0);
  sender.join();
  EXPECT_TRUE(caught.load());
  held.Release();
  EXPECT_TRUE(owner.Idle());
  DestroyWindow(slow.m_hWnd);
}

// Rendering a window too large for a picture raises the report to the
// caller; the owner thread, which drew for it, goes on turning its loop
// (the failure once went into the owner's loop and ended the process).
TEST(UiModel, RenderingAWindowTooLargeForAPictureFailsToTheCallerNotTheOwner) {
  SetMessageBoxCapture(true);
  FnWnd huge;
  LoopThread loop([&] {
    huge.fn = [](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      handled = m == WM_APP;
      return handled ? 9 : 0;
    };
    huge.CreateEx(0, u"ZrTest", u"huge", WS_POPUP | WS_VISIBLE, CRect(0, 0, 40000, 50), nullptr, 0);
  });
  EXPECT_THROW(RenderWindowToPng(huge.m_hWnd, "/tmp/zr_ui_render_huge_" + std::to_string(getpid()) + ".png"),
               CMy_Assert_Exception);
  EXPECT_EQ(SendMessageW(huge.m_hWnd, WM_APP, 0, 0), 9);
  TakeCapturedMessageBoxes();
  SetMessageBoxCapture(false);
  DestroyWindow(huge.m_hWnd);
}

// A change asked of another thread's window (run there as a sent call) by a
// thread that then leaves its wait early (a handler it served failed) is
// withdrawn while its owner has not begun it: it would have run on the
// caller's stack frame after that frame was gone.
TEST(UiModel, AChangeWhoseCallerLeftItsWaitEarlyIsWithdrawn) {
  FnWnd busy;
  HeldCall held;
  LoopThread owner([&] {
    busy.fn = [&](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      if (m != WM_APP) return 0;
      handled = true;
      held.Hold();
      return 0;
    };
    busy.CreateEx(0, u"ZrTest", u"busy", WS_POPUP | WS_VISIBLE, CRect(10, 10, 60, 60), nullptr, 0);
  });
  PostMessageW(busy.m_hWnd, WM_APP, 0, 0);
  ASSERT_TRUE(held.WaitEntered());
  FnWnd failing;
  std::atomic<HWND> failingHandle{nullptr};
  std::atomic<bool> caught{false};
  std::thread caller([&] {
    failing.fn = FailOnAppPlusOne;
    // Hidden: showing it would activate it, which waits on the busy owner.
    failing.CreateEx(0, u"ZrTest", u"failing", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
    failingHandle = failing.m_hWnd;
    try {
      MoveWindow(busy.m_hWnd, 300, 300, 50, 50, TRUE);
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  // The caller waits on the busy owner; it serves this call and fails.
  while (!failingHandle.load()) std::this_thread::yield();
  EXPECT_EQ(SendMessageW(failingHandle.load(), WM_APP + 1, 0, 0), 0);
  caller.join();
  EXPECT_TRUE(caught.load());
  held.Release();
  ASSERT_TRUE(owner.Idle());
  RECT r;
  ASSERT_TRUE(GetWindowRect(busy.m_hWnd, &r));
  EXPECT_EQ(CRect(r), CRect(10, 10, 60, 60));
  DestroyWindow(busy.m_hWnd);
}

// A window whose WM_CREATE answers -1 is not made: it is destroyed at once
// (WM_DESTROY, then WM_NCDESTROY, and nothing else after WM_CREATE), the
// creation fails and the window is not left in the model, active, or among
// its parent's children. A dialog so refused fails its modal and modeless
// creation alike, before WM_INITDIALOG.
TEST(UiModel, AWindowRefusingWmCreateIsDestroyedAndItsCreationFails) {
  struct RefusingDialog : CDialog {
    std::vector<UINT> heard;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      heard.push_back(m);
      if (m == WM_CREATE) return -1;
      return CDialog::WindowProc(m, w, l);
    }
  };
  const std::vector<UINT> refused{WM_CREATE, WM_DESTROY, WM_NCDESTROY};
  FnWnd parent;
  MakeTop(parent);
  const HWND active = GetActiveWindow();
  const size_t tops = UiGetTopLevelWindows().size();
  for (const bool child : {false, true}) {
    SCOPED_TRACE(child ? "a child" : "a top-level window");
    FnWnd wnd;
    std::vector<UINT> heard;
    HWND made = nullptr;
    wnd.fn = [&](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      heard.push_back(m);
      if (m == WM_CREATE) made = wnd.m_hWnd;
      handled = m == WM_CREATE;
      return -1;
    };
    EXPECT_FALSE(wnd.CreateEx(0, u"ZrTest", u"refused", (child ? WS_CHILD : WS_POPUP) | WS_VISIBLE,
                              CRect(0, 0, 50, 50), child ? &parent : nullptr, 5));
    EXPECT_EQ(heard, refused);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(made));
    EXPECT_TRUE(UiGetChildren(parent.m_hWnd).empty());
    EXPECT_EQ(UiGetTopLevelWindows().size(), tops);
    EXPECT_EQ(GetActiveWindow(), active);
  }
  const auto tmpl = Template(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 50, u"refused");
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal" : "modeless");
    RefusingDialog dlg;
    if (modal) {
      ASSERT_TRUE(dlg.InitModalIndirect(tmpl.data(), parent.m_hWnd));
      EXPECT_EQ(dlg.DoModal(), -1);
    } else {
      EXPECT_FALSE(dlg.CreateIndirect(tmpl.data(), parent.m_hWnd));
    }
    EXPECT_EQ(dlg.heard, refused);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_TRUE(IsWindowEnabled(parent.m_hWnd));
    EXPECT_EQ(UiGetTopLevelWindows().size(), tops);
  }
  // Any other answer makes the window.
  FnWnd kept;
  kept.fn = [](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
    handled = m == WM_CREATE;
    return -2;
  };
  EXPECT_TRUE(kept.CreateEx(0, u"ZrTest", u"kept", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  EXPECT_TRUE(IsWindow(kept.m_hWnd));
  DestroyWindow(kept.m_hWnd);
  DestroyWindow(parent.m_hWnd);
}

// A window whose WM_CREATE or WM_INITDIALOG handler throws is refused as
// one answering -1 is: it is destroyed (WM_DESTROY, then WM_NCDESTROY), the
// failure goes on to the caller, and nothing of the window is left in the
// model, among its parent's children, active or focused. The same object then
// makes a window that works.
TEST(UiModel, AWindowWhoseCreationHandlerThrowsIsDestroyedAndTheFailureGoesOn) {
  FnWnd parent;
  MakeTop(parent);
  const HWND active = GetActiveWindow();
  const size_t tops = UiGetTopLevelWindows().size();
  struct Case {
    const char* name;
    bool dialog;
    DWORD style;
  };
  const Case cases[] = {
      {"a top-level window", false, WS_POPUP | WS_VISIBLE},
      {"a child window", false, WS_CHILD | WS_VISIBLE},
      {"a modeless dialog", true, WS_POPUP | WS_CAPTION | WS_VISIBLE},
      {"a child dialog", true, WS_CHILD | WS_VISIBLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UINT failing = c.dialog ? WM_INITDIALOG : WM_CREATE;
    FnWnd wnd;
    std::vector<UINT> after;  // what the window hears once its handler threw
    HWND made = nullptr;
    bool thrown = false;
    wnd.fn = [&](UINT m, WPARAM, LPARAM, bool&) -> LRESULT {
      if (thrown) after.push_back(m);
      if (m != failing) return 0;
      made = wnd.m_hWnd;
      SetFocus(made);  // the focus sits on the window when it fails
      thrown = true;
      throw std::runtime_error("creation failed");
    };
    const auto tmpl = Template(c.style, 100, 50, u"failing");
    auto make = [&] {
      if (c.dialog) return UiCreateDialogIndirect(tmpl.data(), parent.m_hWnd, &wnd);
      UiCreateParams p;
      p.className = u"ZrTest";
      p.style = c.style;
      p.rect = CRect(0, 0, 50, 50);
      p.parent = (c.style & WS_CHILD) ? parent.m_hWnd : nullptr;
      p.id = 5;
      p.object = &wnd;
      return UiCreateWindow(p);
    };
    EXPECT_THROW(make(), std::runtime_error);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindow(made));
    EXPECT_EQ(after, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_TRUE(UiGetChildren(parent.m_hWnd).empty());
    EXPECT_EQ(UiGetTopLevelWindows().size(), tops);
    EXPECT_EQ(GetActiveWindow(), active);
    EXPECT_NE(GetFocus(), made);
    // A later creation, with the same object, makes a window that answers.
    wnd.fn = [](UINT m, WPARAM, LPARAM, bool& handled) -> LRESULT {
      handled = m == WM_APP;
      return 7;
    };
    const HWND next = make();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, made);
    EXPECT_EQ(wnd.m_hWnd, next);
    EXPECT_EQ(SendMessageW(next, WM_APP, 0, 0), 7);
    EXPECT_EQ(UiGetWindowObject(next), &wnd);
    DestroyWindow(next);
  }
  DestroyWindow(parent.m_hWnd);
}

// A plain modeless dialog (CDialog's own OnOK and OnCancel) ended by Enter,
// Esc, its close box or EndDialog from another thread is hidden, not
// destroyed: keys no longer reach it, and the thread's latest visible
// top-level window becomes active again.
TEST(UiModel, EndDialogHidesADialogWithoutARunningLoop) {
  FnWnd main;
  CDialog dlg;
  CEdit edit;
  const auto tmpl = Template(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 50, u"modeless");
  LoopThread loop([&] {
    MakeTop(main);
    ASSERT_TRUE(dlg.CreateIndirect(tmpl.data(), nullptr));
    ASSERT_TRUE(edit.Create(u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(5, 5, 60, 25), &dlg, 10));
  });
  const std::vector<std::pair<const char*, std::function<void()>>> ends{
      {"Enter", [] { InjectKey(VK_RETURN); }},
      {"Esc", [] { InjectKey(VK_ESCAPE); }},
      {"close box", [&] { InjectClose(dlg.m_hWnd); }},
      {"EndDialog from another thread", [&] { EXPECT_TRUE(EndDialog(dlg.m_hWnd, IDOK)); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    ShowWindow(dlg.m_hWnd, SW_SHOW);
    SetFocus(edit.m_hWnd);
    ASSERT_TRUE(loop.Idle());
    ASSERT_EQ(GetActiveWindow(), dlg.m_hWnd);
    end();
    ASSERT_TRUE(loop.Idle());
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(dlg.m_hWnd));
    EXPECT_EQ(GetActiveWindow(), main.m_hWnd);
    EXPECT_NE(GetFocus(), edit.m_hWnd);
    InjectText(u"x");
    ASSERT_TRUE(loop.Idle());
    EXPECT_EQ(edit.GetWindowText(), u"");
  }
  DestroyWindow(dlg.m_hWnd);
  DestroyWindow(main.m_hWnd);
}

// A WM_QUIT that reaches a modal loop ends it without a result and is
// posted again, so the loop around the dialog ends too.
TEST(UiModel, AQuitInAModalLoopEndsItAndTheLoopAroundIt) {
  const auto tmpl = Template(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 50, u"quit modal");
  INT_PTR result = 0;
  BOOL again = FALSE;
  MSG after{};
  std::thread t([&] {
    HWND dlg = UiCreateDialogIndirect(tmpl.data(), nullptr, nullptr);
    PostQuitMessage(5);
    result = UiRunModalLoop(dlg);
    again = PeekMessageW(&after, nullptr, 0, 0, PM_REMOVE);
    DestroyWindow(dlg);
  });
  t.join();
  EXPECT_EQ(result, -1);
  ASSERT_TRUE(again);
  EXPECT_EQ(after.message, UINT(WM_QUIT));
  EXPECT_EQ(after.wParam, WPARAM(5));
}
