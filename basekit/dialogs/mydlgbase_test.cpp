#include "basekit/dialogs/mydlgbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/dialogs/inmodeldialogcreatethread.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uiservices.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"
#include "testsupport/exitchild.h"

// Array allocations of one size fail on cue (the dialog template buffer).
static thread_local size_t t_failArrayBytes = 0;
void* operator new[](size_t n) {
  if (n == t_failArrayBytes && n) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// Every other array form too, so that no array block comes from one allocator
// and goes back to another (the address sanitizer checks the pairing).
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void* operator new[](size_t n, std::align_val_t a) {
  const size_t align = static_cast<size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr int kBound = 5000;

DWORD SharedTid() {
  int id = 0;
  CMyDlgBase::m_cInModelDlgThread().GetCurrentRunThreadID(id);
  return DWORD(id);
}

bool SharedIdle() { return UiWaitForThreadIdle(SharedTid(), kBound); }

struct CannotBeMade {};

class TestDlg : public CMyDlgBase {
 public:
  std::mutex mu;
  std::vector<std::string> log;
  std::atomic<DWORD> initThread{0}, baseInitThread{0}, appThread{0};
  std::atomic<int> baseInits{0};
  // WM_CREATE answers -1, or throws CannotBeMade: no window is made.
  std::atomic<bool> refuseCreate{false}, throwOnCreate{false};
  std::function<void(TestDlg&)> onInit;
  std::function<void(TestDlg&)> onApp;
  std::vector<std::tuple<int, double, double, int>> touches;

  ~TestDlg() override { OnReleaseSubClass(); }
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> lk(mu);
    log.push_back(s);
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lk(mu);
    return log;
  }
  using CMyDlgBase::PreTranslateMessage;

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    initThread = GetCurrentThreadId();
    Note("init");
    if (onInit) onInit(*this);
    return TRUE;
  }

 public:
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_APP) {
      appThread = GetCurrentThreadId();
      if (onApp) onApp(*this);
      return 0;
    }
    if (m == WM_CREATE && throwOnCreate) throw CannotBeMade{};
    if (m == WM_CREATE && refuseCreate) return -1;
    return CMyDlgBase::WindowProc(m, w, l);
  }

 private:
  void OnMyDlgBaseInit() override {
    baseInitThread = GetCurrentThreadId();
    ++baseInits;
    Note("baseinit");
  }
  void OnWindowTouch(int event, double x, double y, int id) override {
    std::lock_guard<std::mutex> lk(mu);
    touches.emplace_back(event, x, y, id);
  }
};

HWND WaitForTitle(const std::u16string& title) {
  return UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBound);
}

// Runs a modal dialog on a worker, applies action to its window, returns the result.
int RunModal(TestDlg& dlg, const std::u16string& title, const std::function<void(HWND)>& action) {
  auto result = std::async(std::launch::async, [&] {
    return dlg.DoDialog(CString(title), 0, 0, 400, 300, 1, 0, 0, 0, 1, nullptr);
  });
  HWND h = WaitForTitle(title);
  EXPECT_NE(h, nullptr);
  if (h) {
    UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
    action(h);
  }
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  return result.get();
}

}  // namespace

TEST(MyDlgBase, TemplateHeaderBytes) {
  TestDlg dlg;
  const WCHAR* t = dlg.DlgTemplate_SetHeader(0x10CF0000, 0x00040000, CRect(10, 20, 110, 220), u"ab");
  const unsigned char expected[28] = {0x00, 0x00, 0xCF, 0x10, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00,
                                      0x64, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(t, expected, sizeof(expected)));

  const WCHAR* d = dlg.DlgTemplate_InitDefault(CRect(0, 0, 1, 1), u"");
  uint32_t style;
  std::memcpy(&style, d, 4);
  EXPECT_EQ(style, 0x80C80080u);

  // A title longer than 999 characters is cut to 999.
  const std::u16string longTitle(1500, u'x');
  const WCHAR* l = dlg.DlgTemplate_SetHeader(0, 0, CRect(), CString(longTitle));
  EXPECT_EQ(l[11 + 998], u'x');
  EXPECT_EQ(l[11 + 999], 0);
  EXPECT_THROW(dlg.DlgTemplate_Alloc(1023), CMy_Assert_Exception);
}

TEST(MyDlgBase, TemplateAllocationFailureThrowsInsteadOfEndingTheProcess) {
  t_failArrayBytes = 1024 * sizeof(WCHAR);
  EXPECT_THROW(TestDlg dlg, std::bad_alloc);
  t_failArrayBytes = 0;
  TestDlg fine;
  EXPECT_NE(fine.DlgTemplate_SetHeader(0, 0, CRect(), u""), nullptr);
}

TEST(MyDlgBase, ModalRunsGiveTheirButtons) {
  UiWindowState st;
  TestDlg dlg;
  EXPECT_EQ(RunModal(dlg, u"ok", [&](HWND h) {
              ASSERT_TRUE(UiGetWindowState(h, st));
              InjectKey(VK_RETURN);
            }),
            1);
  EXPECT_EQ(st.client.Width(), 400);
  EXPECT_EQ(st.client.Height(), 300);
  // The next run of the same object gives its own button.
  EXPECT_EQ(RunModal(dlg, u"cancel", [](HWND) { InjectKey(VK_ESCAPE); }), 0);
  EXPECT_EQ(RunModal(dlg, u"close box", [](HWND h) { InjectClose(h); }), 0);
  EXPECT_EQ(RunModal(dlg, u"other thread", [&](HWND) { dlg.CloseWindow(1); }), 1);
  EXPECT_EQ(RunModal(dlg, u"after", [](HWND) { InjectKey(VK_ESCAPE); }), 0);
  // OnMyDlgBaseInit ran once per run, on the dialog's thread, after OnInitDialog.
  EXPECT_EQ(dlg.baseInits.load(), 5);
  const auto log = dlg.Log();
  ASSERT_EQ(log.size(), 10u);
  for (size_t i = 0; i < log.size(); i += 2) {
    EXPECT_EQ(log[i], "init");
    EXPECT_EQ(log[i + 1], "baseinit");
  }
}

TEST(MyDlgBase, ModalFailures) {
  TestDlg dlg;
  EXPECT_THROW(dlg.DoDialog(u"x", 5, 0, 100, 100, 1, 0, 0, 0, 1, nullptr), CMy_Assert_Exception);
  // The refused call leaves the object usable.
  EXPECT_EQ(RunModal(dlg, u"usable", [](HWND) { InjectKey(VK_RETURN); }), 1);

  // A touch record that is both moved and down.
  TOUCHINPUT t{};
  t.dwFlags = TOUCHEVENTF_MOVE | TOUCHEVENTF_DOWN;
  HANDLE input = UiMakeTouchInput({t});
  EXPECT_THROW(dlg.WindowProc(WM_TOUCH, 1, reinterpret_cast<LPARAM>(input)), CMy_Assert_Exception);
}

TEST(MyDlgBase, SkippedBaseInitialisationIsReported) {
  struct Skipping : TestDlg {
    BOOL OnInitDialog() override {
      PostMessage(WM_NULL);  // something for the loop to pre-translate
      return TRUE;
    }
  } dlg;
  SetMessageBoxCapture(true);
  auto result = std::async(std::launch::async, [&] { return dlg.DoDialog(u"skip", 0, 0, 100, 100, 1, 0, 0, 0, 1, nullptr); });
  ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_THROW(result.get(), CMy_Assert_Exception);
  const auto boxes = TakeCapturedMessageBoxes();
  SetMessageBoxCapture(false);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text,
            u"CMyDlgBase::OnInitDialog 没有调用，请在 CMyDlgBase 子类的 OnInitDialog 的重载的虚拟函数的第一行添加代码 "
            u"CMyDlgBase::OnInitDialog()");
}

TEST(MyDlgBase, DestructorWithoutReleaseIsReported) {
  SetMessageBoxCapture(true);
  { CMyDlgBase unreleased; }
  const auto boxes = TakeCapturedMessageBoxes();
  SetMessageBoxCapture(false);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"请在类CMyDlgBase的子类析构函数调用 CMyDlgBase::OnReleaseSubClass()");
  EXPECT_NE(std::u16string(CVCDumpMessage::m_cErrorMsg.GetString()).find(u"OnReleaseSubClass"), std::u16string::npos);
}

TEST(MyDlgBase, ModelessDialogsLiveOnTheSharedThread) {
  const bool fresh = !CMyDlgBase::m_cInModelDlgThread().BeThreadRunning();
  TestDlg first, second;
  HWND workerParent = nullptr;
  CWnd parentWnd;
  auto t0 = std::chrono::steady_clock::now();
  std::thread worker([&] {
    parentWnd.CreateEx(0, u"ZrTest", u"p", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
    workerParent = parentWnd.m_hWnd;
    first.onInit = [](TestDlg& d) { d.SetWindowPosition(33, 44); };
    EXPECT_EQ(first.DoDialog(u"first", 100, 100, 200, 100, 0, 0, 0, 0, 1, workerParent), 0);
    EXPECT_EQ(first.beCurDlgCreate(), 1);
  });
  worker.join();
  const auto firstTook = std::chrono::steady_clock::now() - t0;
  // The first dialog started the shared thread and let it settle (half a
  // second, only when it starts it); the second finds it running and starts none.
  if (fresh) {
    EXPECT_GE(firstTook, std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(CMyDlgBase::m_cInModelDlgThread().BeThreadRunning());
  const DWORD shared = SharedTid();
  EXPECT_EQ(second.DoDialog(u"second", 10, 20, 200, 100, 0, 1, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(SharedTid(), shared);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(second.initThread.load(), shared);
  EXPECT_EQ(first.initThread.load(), shared);
  EXPECT_EQ(first.baseInitThread.load(), shared);
  EXPECT_EQ(first.Log(), (std::vector<std::string>{"init", "baseinit"}));
  // The worker's parent was dropped; SetWindowPosition in OnInitDialog kept its place.
  EXPECT_EQ(GetParent(first.m_hWnd), nullptr);
  RECT r;
  GetWindowRect(first.m_hWnd, &r);
  EXPECT_EQ(r.left, 33);
  EXPECT_EQ(r.top, 44);
  GetWindowRect(second.m_hWnd, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  GetClientRect(second.m_hWnd, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 100);

  // A deferred initialisation that names another window is consumed without the call.
  PostMessageW(first.m_hWnd, 0x677C, 0x677C, LPARAM(second.m_hWnd));
  PostMessageW(first.m_hWnd, WM_APP, 0, 0);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(first.baseInits.load(), 1);
  EXPECT_EQ(first.appThread.load(), shared);
  MSG bad{first.m_hWnd, 0x677C, 1, LPARAM(first.m_hWnd), 0, {0, 0}, 0, 0};
  EXPECT_THROW(first.PreTranslateMessage(&bad), CMy_Assert_Exception);

  // A second DoDialog while open is refused.
  EXPECT_THROW(first.DoDialog(u"again", 0, 0, 10, 10, 0, 0, 0, 0, 1, nullptr), CMy_Assert_Exception);

  // On the shared thread itself, a parent is kept.
  TestDlg child;
  first.onApp = [&](TestDlg&) { child.DoDialog(u"child", 0, 0, 50, 50, 0, 0, 0, 0, 1, first.m_hWnd); };
  PostMessageW(first.m_hWnd, WM_APP, 0, 0);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(child.beCurDlgCreate(), 1);
  EXPECT_EQ(GetParent(child.m_hWnd), first.m_hWnd);

  // Touch: hundredths of a pixel become fractional pixels.
  TOUCHINPUT t{};
  t.x = 12345;
  t.y = 6789;
  t.dwID = 7;
  t.dwFlags = TOUCHEVENTF_MOVE;
  InjectTouch(second.m_hWnd, {t});
  ASSERT_TRUE(SharedIdle());
  ASSERT_EQ(second.touches.size(), 1u);
  EXPECT_EQ(std::get<0>(second.touches[0]), 1);
  EXPECT_DOUBLE_EQ(std::get<1>(second.touches[0]), 123.45);
  EXPECT_DOUBLE_EQ(std::get<2>(second.touches[0]), 67.89);
  EXPECT_EQ(std::get<3>(second.touches[0]), 7);

  // Posted top-most placement and client sizing.
  second.PostSetWindowToTopMost(1, 0);
  ASSERT_TRUE(SharedIdle());
  UiWindowState st;
  ASSERT_TRUE(UiGetWindowState(second.m_hWnd, st));
  EXPECT_TRUE(st.topmost);
  second.SetWindowClientSize(321, 123);
  ASSERT_TRUE(UiGetWindowState(second.m_hWnd, st));
  EXPECT_EQ(st.client.Size(), CSize(321, 123));

  child.CloseWindow(0);
  first.CloseWindow(0);
  EXPECT_EQ(first.beCurDlgCreate(), 0);
  second.PostCloseWindow(1);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(second.beCurDlgCreate(), 0);
  // After the close the object opens a new window.
  EXPECT_EQ(first.DoDialog(u"first again", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(first.beCurDlgCreate(), 1);
  parentWnd.m_hWnd = nullptr;  // its thread has ended, and the window with it
}

TEST(MyDlgBase, ConcurrentOpensAndClosesDoNotDeadlock) {
  TestDlg a, b, c, opened;
  std::thread ta([&] { a.DoDialog(u"a", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr); });
  std::thread tb([&] { b.DoDialog(u"b", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.beCurDlgCreate(), 1);
  EXPECT_EQ(b.beCurDlgCreate(), 1);
  EXPECT_EQ(GetWindowThreadId(a.m_hWnd), SharedTid());
  EXPECT_EQ(GetWindowThreadId(b.m_hWnd), SharedTid());

  // A handler on the shared thread opens a dialog while a worker's close of
  // another dialog is waiting for that thread.
  std::atomic<bool> closing{false};
  c.DoDialog(u"c", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr);
  c.onApp = [&](TestDlg&) {
    while (!closing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    opened.DoDialog(u"opened", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr);
  };
  PostMessageW(c.m_hWnd, WM_APP, 0, 0);
  auto closer = std::async(std::launch::async, [&] {
    closing = true;
    a.CloseWindow(0);
    b.CloseWindow(0);
  });
  ASSERT_EQ(closer.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(a.beCurDlgCreate(), 0);
  EXPECT_EQ(b.beCurDlgCreate(), 0);
  EXPECT_EQ(opened.beCurDlgCreate(), 1);
}

// A modeless open refused on the shared thread (its parent is no window)
// leaves the object usable, as a refused modal run does: the next open makes
// the window instead of being refused as one while the dialog runs.
TEST(MyDlgBase, ARefusedModelessOpenLeavesTheDialogUsable) {
  TestDlg host, dlg;
  ASSERT_EQ(host.DoDialog(u"host", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr), 0);
  ASSERT_TRUE(SharedIdle());
  std::atomic<int> refused{0}, reopened{0};
  host.onApp = [&](TestDlg&) {
    try {
      dlg.DoDialog(u"refused", 0, 0, 50, 50, 0, 0, 0, 0, 1, reinterpret_cast<HWND>(0x7777));
    } catch (const CMy_Assert_Exception&) {
      refused = 1;
    }
    try {
      dlg.DoDialog(u"reopened", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr);
      reopened = 1;
    } catch (const CMy_Assert_Exception&) {
      reopened = -1;
    }
  };
  PostMessageW(host.m_hWnd, WM_APP, 0, 0);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(reopened.load(), 1) << "the open after the refused one was refused";
  EXPECT_EQ(dlg.beCurDlgCreate(), 1);
  dlg.CloseWindow(0);
  host.CloseWindow(0);
}

// A modeless open whose window cannot be made on the shared thread (its
// creation or its initialisation throws, or the window refuses to be made)
// ends with the same answer whether it was asked on that thread or from
// another one, leaves no window, and the object takes the next open. Run in a child: an open that waits for ever,
// or a shared thread ended by the exception, fails the test, not the suite.
TEST(MyDlgBaseFailedOpenChild, OpensWhoseWindowCannotBeMade) {
  if (!zrtest::IsExitChild()) GTEST_SKIP() << "run by MyDlgBase.AnOpenWhoseWindowCannotBeMadeEndsOnEveryThread";
  ASSERT_EQ(CVCDumpMessage::UserDefPath(CString(std::getenv(zrtest::kExitChildDumpsEnv))), 1);
  // The open's answer: 1 it returned 0, 2 it threw the creation's exception,
  // 3 it threw the report, 4 anything else.
  enum class Fault { kThrowsOnCreate, kThrowsOnInit, kRefused };
  for (const Fault fault : {Fault::kThrowsOnCreate, Fault::kThrowsOnInit, Fault::kRefused}) {
    const char* faultName = fault == Fault::kThrowsOnCreate ? "the creation throws"
                            : fault == Fault::kThrowsOnInit  ? "the initialisation throws"
                                                             : "the window refuses";
    int answers[2] = {0, 0};
    for (const bool onShared : {false, true}) {
      SCOPED_TRACE(std::string(faultName) + (onShared ? ", on the shared thread" : ", from a worker"));
      TestDlg dlg, host;
      if (fault == Fault::kThrowsOnCreate) dlg.throwOnCreate = true;
      if (fault == Fault::kThrowsOnInit) dlg.onInit = [](TestDlg&) { throw CannotBeMade{}; };
      if (fault == Fault::kRefused) dlg.refuseCreate = true;
      std::atomic<int> answer{0}, leftWindow{-1}, reopened{0};
      auto open = [&] {
        try {
          answer = dlg.DoDialog(u"cannot be made", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr) == 0 ? 1 : 4;
        } catch (const CannotBeMade&) {
          answer = 2;
        } catch (const CMy_Assert_Exception&) {
          answer = 3;
        } catch (...) {
          answer = 4;
        }
        leftWindow = dlg.beCurDlgCreate();
        dlg.throwOnCreate = dlg.refuseCreate = false;
        dlg.onInit = nullptr;
        try {
          reopened = dlg.DoDialog(u"made", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr) == 0 ? 1 : 2;
        } catch (...) {
          reopened = 3;
        }
      };
      if (onShared) {
        ASSERT_EQ(host.DoDialog(u"host", 0, 0, 50, 50, 0, 0, 0, 0, 1, nullptr), 0);
        host.onApp = [&](TestDlg&) { open(); };
        PostMessageW(host.m_hWnd, WM_APP, 0, 0);
        ASSERT_TRUE(zrtest::WaitUntil([&] { return reopened.load() != 0; }, kBound));
      } else {
        open();
      }
      answers[onShared] = answer;
      EXPECT_EQ(leftWindow.load(), 0);
      EXPECT_EQ(reopened.load(), 1) << "the open after the failed one was refused";
      EXPECT_EQ(dlg.beCurDlgCreate(), 1);
      dlg.CloseWindow(0);
      host.CloseWindow(0);
    }
    EXPECT_EQ(answers[0], fault == Fault::kRefused ? 1 : 2) << faultName;
    EXPECT_EQ(answers[0], answers[1]) << faultName;
  }
}

TEST(MyDlgBase, AnOpenWhoseWindowCannotBeMadeEndsOnEveryThread) {
  EXPECT_TRUE(zrtest::ExitChildEndsCleanly("MyDlgBaseFailedOpenChild.OpensWhoseWindowCannotBeMade"));
}

TEST(MyDlgBase, ScreenHelpers) {
  struct Case {
    int dpi;
    int font;
  };
  for (Case c : {Case{96, 12}, Case{120, 15}, Case{144, 18}}) {
    CFixedUiScreen screen(CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1080), c.dpi);
    IUiScreen* old = SetUiScreen(&screen);
    EXPECT_EQ(CMyDlgBase::InitClass(), 1);
    EXPECT_EQ(CMyDlgBase::GetSystemFontHeight(), c.font);
    SetUiScreen(old);
  }
  struct Bar {
    CRect work;
    int width, height, barHeight, found;
  };
  for (Bar b : {Bar{CRect(0, 0, 1920, 1040), 1920, 1040, 40, 1}, Bar{CRect(60, 0, 1920, 1080), 1860, 1080, 1080, 1},
                Bar{CRect(0, 0, 1920, 1080), 1920, 1080, 0, 0}, Bar{CRect(10, 10, 1900, 1070), 1920, 1080, 0, 0}}) {
    CFixedUiScreen screen(CRect(0, 0, 1920, 1080), b.work, 96);
    IUiScreen* old = SetUiScreen(&screen);
    int w = 0, h = 0;
    CMyDlgBase::GetValidScreenResolution(w, h);
    EXPECT_EQ(w, b.width);
    EXPECT_EQ(h, b.height);
    EXPECT_EQ(CMyDlgBase::GetTaskBarHeight(), b.barHeight);
    CRect rect(1, 2, 3, 4);
    EXPECT_EQ(CMyDlgBase::GetTaskBarRect(rect), b.found);
    if (!b.found) {
      EXPECT_EQ(rect, CRect(1, 2, 3, 4));
    }
    SetUiScreen(old);
  }
}

// The model calls the object once more after the handle has died (the last
// notification); a close from another thread returns only after that call.
TEST(MyDlgBase, CloseFromAnotherThreadWaitsForTheLastCallIntoTheObject) {
  class SlowEndDlg : public CMyDlgBase {
   public:
    std::atomic<int> ended{0};
    ~SlowEndDlg() override { OnReleaseSubClass(); }

   protected:
    void PostNcDestroy() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ended = 1;
    }
  };
  for (int i = 0; i < 3; ++i) {
    SlowEndDlg dlg;
    ASSERT_EQ(dlg.DoDialog(u"slow end", 10, 10, 100, 100, 0, 0, 0, 0, 1, nullptr), 0);
    ASSERT_TRUE(IsWindow(dlg.m_hWnd));
    dlg.CloseWindow(0);
    EXPECT_EQ(dlg.ended.load(), 1);
  }
}

// Worker threads open and close modeless dialogs while the program ends by
// exit(): the shared dialog thread and the request lock stay usable through
// the static destructors. A dialog asked once the shared thread has ended
// answers at once without a window.
TEST(MyDlgBaseExitChild, OpensAndClosesDialogsWhileTheProgramExits) {
  if (!zrtest::IsExitChild()) GTEST_SKIP() << "run by MyDlgBase.DialogsOpenedAndClosedWhileTheProgramExits";
  zrtest::ExitWhileRunning(
      [] {
        TestDlg dlg;
        dlg.DoDialog(u"exiting", 10, 10, 50, 50, 0, 0, 0, 0, 1, nullptr);
        dlg.CloseWindow(0);
      },
      3, 30);
}

TEST(MyDlgBase, DialogsOpenedAndClosedWhileTheProgramExits) {
  EXPECT_TRUE(zrtest::ExitChildEndsCleanly("MyDlgBaseExitChild.OpensAndClosesDialogsWhileTheProgramExits"));
}

namespace {
// Asked by an end that runs after the shared thread's own (registered before
// the thread was made): the request must answer at once, without a window.
void AskADialogAfterTheSharedThreadsEnd() {
  TestDlg dlg;
  if (dlg.DoDialog(u"after the end", 10, 10, 50, 50, 0, 0, 0, 0, 1, nullptr) != 0 || dlg.m_hWnd != nullptr)
    std::_Exit(4);
}
}  // namespace

TEST(MyDlgBaseEndChild, AsksADialogAfterTheSharedThreadsEnd) {
  if (std::getenv("ZR_TEST_DLG_END_CHILD") == nullptr) GTEST_SKIP() << "run by MyDlgBase.ADialogAskedAfterTheSharedThreadsEndDoesNotWait";
  ASSERT_EQ(std::atexit(AskADialogAfterTheSharedThreadsEnd), 0);
  TestDlg dlg;
  ASSERT_EQ(dlg.DoDialog(u"before the end", 10, 10, 50, 50, 0, 0, 0, 0, 1, nullptr), 0);
  dlg.CloseWindow(0);
}

TEST(MyDlgBase, ADialogAskedAfterTheSharedThreadsEndDoesNotWait) {
  const pid_t child = zrtest::SpawnSelf("MyDlgBaseEndChild.AsksADialogAfterTheSharedThreadsEnd", {"ZR_TEST_DLG_END_CHILD=1"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(zrtest::WaitChild(child, 30000), 0) << "4: a window was made; -1: still waiting after 30 s";
}

TEST(MyDlgBase, TheFirstCloseOfAModalRunDecidesItsResult) {
  // A handler that closes twice (OK, then Cancel) before the loop has
  // ended: the run ends once, with the first close's button.
  for (const int first : {1, 0}) {
    TestDlg dlg;
    std::pair<TestDlg*, int> closes(&dlg, first);
    EXPECT_EQ(RunModal(dlg, u"two closes", [&](HWND h) {
                UiRunOnOwner(h, [](void* p) {
                  auto* c = static_cast<std::pair<TestDlg*, int>*>(p);
                  c->first->CloseWindow(c->second);
                  c->first->CloseWindow(1 - c->second);
                }, &closes);
              }),
              first);
  }
}

TEST(MyDlgBase, ATouchRecordNeitherMovedDownNorUpIsSkipped) {
  constexpr DWORD kInRange = 0x8;  // the system's TOUCHEVENTF_INRANGE
  TestDlg dlg;
  TOUCHINPUT hover{}, down{};
  hover.dwFlags = kInRange;
  down.dwFlags = TOUCHEVENTF_DOWN | kInRange;
  down.x = 250;
  down.y = 300;
  down.dwID = 7;
  HANDLE input = UiMakeTouchInput({hover, down});
  EXPECT_EQ(dlg.WindowProc(WM_TOUCH, 2, reinterpret_cast<LPARAM>(input)), 0);
  ASSERT_EQ(dlg.touches.size(), 1u);
  EXPECT_EQ(std::get<0>(dlg.touches[0]), int(TOUCHEVENTF_DOWN));
  EXPECT_EQ(std::get<3>(dlg.touches[0]), 7);
}

TEST(MyDlgBase, AModelessOpenThatFailsAfterItsWindowWasMadeLeavesNoWindow) {
  // The window exists when the placement's handler fails: the failure goes
  // to the requester and the window goes with it.
  struct FailsOnMove : TestDlg {
    std::atomic<bool> armed{false};
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == WM_MOVE && armed.exchange(false)) throw CannotBeMade{};
      return TestDlg::WindowProc(m, w, l);
    }
  } dlg;
  dlg.onInit = [&](TestDlg&) { dlg.armed = true; };
  // An odd x: the template's dialog units round it, so the placement moves the window.
  EXPECT_THROW(dlg.DoDialog(u"fails on move", 101, 100, 120, 80, 0, 0, 0, 0, 1, nullptr), CannotBeMade);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(UiWaitForWindow([](const UiWindowState& s) { return s.text == u"fails on move"; }, 0), nullptr);
  EXPECT_EQ(dlg.beCurDlgCreate(), 0);
}
