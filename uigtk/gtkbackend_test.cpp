// The GTK display backend under Xvfb: each test starts its own X server (no
// window manager) on a free display number and drives it with xdotool.
#include <cairo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basekit/dialogs/mydlgbase.h"
#include "basekit/dialogs/mypopupmenu.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfindfile.h"
#include "platform/ui/cdc.h"
#include "platform/ui/uidisplay.h"
#include "platform/ui/traynotify.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uiservices.h"
#include "platform/ui/uiselect.h"
#include "platform/ui/uitest_sanitizers.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"
#include "testsupport/shellcommand.h"
#include "testsupport/threadoverflow.h"
#include "testsupport/tracelogsince.h"
#include "testsupport/xvfb.h"
#include "uigtk/wmstandin_testhelper.h"
#include "uigtk/xkeyboard_testhelper.h"

extern char** environ;

namespace {

constexpr int kBound = 10000;

using zrtest::OnPath;
using zrtest::Shell;

// A visible top-level window of 100 x 100 pixels.
HWND CreatePlainWindow() {
  UiCreateParams p;
  p.className = u"ZrPlain";
  p.text = u"headless";
  p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  p.rect = CRect(0, 0, 100, 100);
  return UiCreateWindow(p);
}

// Without a display, or with ZR_UI=headless, GTK is never loaded: windows,
// message boxes, the screen and the choosers stay headless. Checked in a
// program of its own, since GTK once loaded stays for the process's life
// (this program's display tests load it).
TEST(GtkBackendHeadlessChild, NoGtkLibraryIsMapped) {
  if (std::getenv("ZR_TEST_GTK_HEADLESS_CHILD") == nullptr) GTEST_SKIP() << "the child of GtkBackendHeadless";
  HWND h = CreatePlainWindow();
  ASSERT_NE(h, nullptr);
  SetMessageBoxCapture(true);
  MessageBoxW(nullptr, u"text", u"caption", MB_OK);
  TakeCapturedMessageBoxes();
  EXPECT_EQ(GetUiScreen()->GetDpi(), 96);
  EXPECT_EQ(GetUiSelectMode(), UiSelectMode::Unattended);
  DestroyWindow(h);
  EXPECT_EQ(UiGetDisplayBackendOps(), nullptr);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find("libgtk-3"), std::string::npos) << line;
}

TEST(GtkBackendHeadless, NoGtkLibraryIsMapped) {
  // No display (empty is none), and a display with ZR_UI=headless.
  for (const std::vector<std::string>& env : {std::vector<std::string>{"DISPLAY=", "ZR_UI="},
                                              std::vector<std::string>{"DISPLAY=:99", "ZR_UI=headless"}}) {
    std::vector<std::string> all = env;
    all.push_back("ZR_TEST_GTK_HEADLESS_CHILD=1");
    const pid_t child = zrtest::SpawnSelf("GtkBackendHeadlessChild.NoGtkLibraryIsMapped", all);
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << env[0] << " " << env[1];
  }
}

// The program whose GTK thread the system refuses, in the test below: the
// backend's module is loaded beforehand, so that only the thread meets the
// limit. No display is opened: the thread that would open it never starts.
TEST(GtkBackendNoThreadChild, StartsHeadless) {
  const char* module = std::getenv("ZR_TEST_GTK_NO_THREAD_MODULE");
  if (module == nullptr) GTEST_SKIP() << "the child of a refused GTK thread test";
  ASSERT_NE(dlopen(module, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
  {
    zrtest::AddressLimit limit(256ul << 10);  // no thread's stack fits
    ASSERT_TRUE(limit.set());
    EXPECT_NO_THROW(UiStartDisplayBackend());
  }
  EXPECT_EQ(UiGetDisplayBackendOps(), nullptr);
  HWND h = CreatePlainWindow();
  EXPECT_NE(h, nullptr);
  DestroyWindow(h);
}

// The system refusing the GTK thread (no memory for its stack, the threads
// used up) leaves the application headless, as a display that cannot be
// opened does; the refusal no longer escapes the backend's start into the
// window's creation.
TEST(GtkBackendNoThread, TheSystemRefusingTheGtkThreadLeavesTheApplicationHeadless) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  // Where the library looks for the module: beside itself.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&UiStartDisplayBackend), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  std::string module = info.dli_fname;
  module = module.substr(0, module.rfind('/') + 1) + "libzr_ui_gtk.so";
  zrtest::ScratchDir runtime("gtkbackend_test");
  const pid_t child = zrtest::SpawnSelf("GtkBackendNoThreadChild.StartsHeadless",
                                        {"ZR_TEST_GTK_NO_THREAD_MODULE=" + module, "ZR_UI_GTK_MODULE=" + module,
                                         "DISPLAY=:99", "ZR_UI=gtk", "XDG_RUNTIME_DIR=" + runtime.Path(),
                                         zrtest::kNoStackCacheEnv});
  ASSERT_GT(child, 0);
  EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

// The program whose window a window manager moves while the system refuses
// threads, in the test below. The window manager is a stand-in (see
// wmstandin_testhelper.h), so the backend takes the display's moves as a
// manager's (an X server with no manager sends the same configure events for
// a move made from outside).
// The move taken while no thread's stack fits is not followed by the model,
// and said; the program lives on, and the next move is followed.
TEST(GtkBackendWindowMoveNoThreadChild, TheRefusedMoveIsLeftAndTheNextFollowed) {
  if (std::getenv("ZR_TEST_GTK_MOVE_NO_THREAD_CHILD") == nullptr)
    GTEST_SKIP() << "the child of GtkBackendWindowMoveNoThread";
  ASSERT_TRUE(zrtest::StandInForAWindowManager()) << "the display cannot be opened";

  UiStartDisplayBackend();
  ASSERT_NE(UiGetDisplayBackendOps(), nullptr) << "the display backend did not start";
  HWND h = CreatePlainWindow();
  ASSERT_NE(h, nullptr);
  const std::string found = Shell("timeout 60 xdotool search --sync --onlyvisible --name '^headless$' 2>/dev/null");
  ASSERT_FALSE(found.empty()) << "the window is not on the display";
  const std::string id = found.substr(0, found.find('\n'));
  // Moves the window on the display, and waits (bounded, taking the owner's
  // messages) until the model's window is at left, top.
  const auto moveAndWait = [&](int left, int top, int ms) {
    Shell("xdotool windowmove " + id + " " + std::to_string(left) + " " + std::to_string(top));
    return zrtest::WaitUntil(
        [&] {
          MSG m;
          while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
          UiWindowState st;
          return UiGetWindowState(h, st) && st.client.left == left && st.client.top == top;
        },
        ms);
  };
  const size_t threads = zrtest::ThreadIds().size();
  ASSERT_TRUE(moveAndWait(200, 150, kBound)) << "a move on the display is not followed without a refusal";
  // That move's helper thread ends, and leaves its stack to the next thread
  // of the process: a thread started and joined takes it and gives it back,
  // so none is left for the refused move.
  ASSERT_TRUE(zrtest::WaitUntil([&] { return zrtest::ThreadIds().size() <= threads; }, kBound));
  std::thread([] {}).join();

  // A place no other run of this test takes at the same time: the trace line
  // that names it is this run's.
  const int left = 300 + static_cast<int>(::getpid() % 800), top = 250 + static_cast<int>((::getpid() / 800) % 600);
  const std::string refused = "to " + std::to_string(left) + "," + std::to_string(top) + " ";
  const std::string log = CMyExecuteProc::GetCurApplicationFilePath().ToUtf8() + ".log";
  const auto logHas = [&] { return zrtest::TraceLogText(log).find(refused) != std::string::npos; };
  {
    zrtest::AddressLimit limit(4ul << 20);  // no thread's stack fits; the GTK thread's own work does
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(moveAndWait(left, top, 0));
    EXPECT_TRUE(zrtest::WaitUntil(logHas, kBound)) << "no trace line names the refused move";
  }
  UiWindowState st;
  ASSERT_TRUE(UiGetWindowState(h, st));
  EXPECT_EQ(st.client.left, 200) << "the model followed the refused move";
  EXPECT_TRUE(moveAndWait(left + 10, top + 10, kBound)) << "the next move is not followed";
  DestroyWindow(h);
}

TEST(GtkBackendWindowMoveNoThread, AMoveWhoseHelperThreadTheSystemRefusesEndsNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  zrtest::Xvfb x;
  ASSERT_EQ(x.Start(true), "");
  zrtest::ScratchDir runtime("gtkbackend_test");
  const pid_t child = zrtest::SpawnSelf(
      "GtkBackendWindowMoveNoThreadChild.*",
      {"ZR_TEST_GTK_MOVE_NO_THREAD_CHILD=1", "DISPLAY=" + x.Display(), "ZR_UI=gtk", "GSETTINGS_BACKEND=memory",
       "NO_AT_BRIDGE=1", "XDG_RUNTIME_DIR=" + runtime.Path(), zrtest::kNoStackCacheEnv});
  ASSERT_GT(child, 0);
  EXPECT_EQ(zrtest::WaitChild(child, 120000), 0);
}

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    // GTK, GLib and the file chooser are not built with the sanitizer: their
    // lifetime caches read as leaks and their worker threads slow the display
    // round trips past the waits. The backend's own code runs these tests in
    // the normal build.
    GTEST_SKIP() << "display tests run in the normal build, not under the address sanitizer";
#endif
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    static zrtest::Xvfb* x = new zrtest::Xvfb;
    static const std::string why = x->Start();
    ASSERT_EQ(why, "");
    setenv("DISPLAY", x->Display().c_str(), 1);
    setenv("ZR_UI", "gtk", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // no session bus here
    setenv("NO_AT_BRIDGE", "1", 1);
    SetMessageBoxCapture(true);
    UiStartDisplayBackend();
    m_ops = UiGetDisplayBackendOps();
    ASSERT_NE(m_ops, nullptr) << "the display backend did not start";
  }
  // The tests share one X server: a key a test leaves down would repeat into
  // the next test's windows and swallow its next press of that key.
  void TearDown() override {
    if (m_ops != nullptr) {
      EXPECT_EQ(zrtest::KeysDownOnTheDisplay(), std::vector<int>{}) << "keys left down";
    }
  }
  // Runs xdotool with the test's display; a search that never matches ends after 60 s.
  std::string Xdo(const std::string& args) { return Shell("timeout 60 xdotool " + args + " 2>/dev/null"); }
  // Gives the display's keyboard focus to the X window win and waits
  // (bounded) until it has it: a window the model shows is mapped on the
  // display a moment later, and refuses the focus until then.
  bool Focus(const std::string& win) {
    return zrtest::WaitUntil(
        [&] {
          if (Xdo("getwindowfocus -f") == win) return true;
          Xdo("windowfocus --sync " + win);
          return false;
        },
        kBound, 20);
  }
  // Presses keys (xdotool's names) on the display's keyboard into win, which
  // takes the focus first. Presses and releases both come from the keyboard:
  // xdotool's key --window sends a release as a synthetic event when the
  // window no longer has the focus (the press closed it), and a synthetic
  // event leaves the server's keyboard as it was: the key stayed down, and
  // repeated into the next window that took the focus.
  void Keys(const std::string& win, const std::string& keys) {
    EXPECT_TRUE(Focus(win)) << "window " << win << " did not take the focus";
    Xdo("key " + keys);
  }
  // Types text into win as Keys presses keys, 20 ms apart.
  void Type(const std::string& win, const std::string& text) {
    EXPECT_TRUE(Focus(win)) << "window " << win << " did not take the focus";
    Xdo("type --delay 20 " + text);
  }
  // The test's screenshots, read back by the test and removed with its scratch folder.
  std::string Png(const std::string& name) { return zrtest::PicturePath(m_scratch, name + ".png"); }
  // Opens the open chooser and picks file in it through the backend (keys
  // typed into GTK's location entry race its completion popup); the
  // chooser's answer is in path, name and ext. A failure is fatal.
  void PickInTheOpenChooser(const std::string& file, CMyStringW& path, CMyStringW& name, CMyStringW& ext) {
    ResetUiSelect();
    ASSERT_EQ(GetUiSelectMode(), UiSelectMode::Show);
    std::ofstream(file) << "x";
    auto run = std::async(std::launch::async, [&] {
      return CMyFileCopy::ShowOpenFileDlg(path, name, ext, CMyStringW(u""), nullptr, nullptr);
    });
    const std::string win = Xdo("search --sync --name 从下面选择文件或文件夹:");
    ASSERT_FALSE(win.empty()) << "no chooser on the display";
    const bool taken = m_ops->answerChooser(file.c_str(), kBound * 3);
    if (!taken) Keys(win.substr(0, win.find('\n')), "Escape");  // never leave it waiting
    ASSERT_TRUE(taken) << "the chooser did not take the path";
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound * 3)), std::future_status::ready);
    EXPECT_EQ(run.get(), 1);
  }

  const UiDisplayBackendOps* m_ops = nullptr;
  zrtest::ScratchDir m_scratch{"zr_gtk"};
};

// A picture read back: pixel words 0x00RRGGBB.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; }
};
bool Load(const std::string& path, Picture& p) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  p.w = cairo_image_surface_get_width(s);
  p.h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  p.px.resize(size_t(p.w) * size_t(p.h));
  for (int y = 0; y < p.h; ++y) std::memcpy(&p.px[size_t(y) * size_t(p.w)], d + size_t(y) * size_t(stride), size_t(p.w) * 4);
  cairo_surface_destroy(s);
  return true;
}

// A child window whose picture is a fixed pattern of stripes and squares.
class PatternWnd : public CWnd {
 protected:
  void OnPaint() override {
    PAINTSTRUCT ps;
    CDC* dc = BeginPaint(m_hWnd, &ps);
    for (int i = 0; i < 12; ++i) {
      CRect r(i * 10, 0, i * 10 + 10, 60);
      dc->FillSolidRect(&r, i % 2 ? RGB(200, 30, 30) : RGB(20, 40, 220));
    }
    CRect sq(30, 20, 50, 40);
    dc->FillSolidRect(&sq, RGB(250, 250, 0));
    EndPaint(m_hWnd, &ps);
  }
};

// One control of each kind and a picture window.
class RowsDlg : public CMyDlgBase {
 public:
  ~RowsDlg() override { OnReleaseSubClass(); }
  std::u16string intText, doubleText;
  CEdit intEdit, doubleEdit;
  CButton check, group, button;
  CStatic label;
  CComboBox combo;
  CListBox list;
  PatternWnd canvas;

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    const DWORD child = WS_CHILD | WS_VISIBLE;
    intEdit.CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"7", child | WS_TABSTOP | WS_BORDER, CRect(110, 10, 230, 34), this, 101);
    doubleEdit.CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"1.5", child | WS_TABSTOP | WS_BORDER, CRect(110, 40, 230, 64), this, 102);
    label.Create(u"STATIC", u"Int value", child, CRect(10, 10, 100, 30), this, 103);
    check.Create(u"BUTTON", u"Enabled", child | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(10, 70, 150, 94), this, 104);
    combo.Create(u"COMBOBOX", u"", child | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(10, 100, 150, 126), this, 105);
    combo.AddString(u"one");
    combo.AddString(u"two");
    combo.SetCurSel(1);
    group.Create(u"BUTTON", u"Group", child | BS_GROUPBOX, CRect(240, 10, 390, 120), this, 106);
    list.Create(u"LISTBOX", u"", child | WS_BORDER | LBS_NOTIFY, CRect(250, 30, 380, 110), this, 107);
    list.AddString(u"alpha");
    list.AddString(u"beta");
    list.SetCurSel(0);
    button.Create(u"BUTTON", u"Apply", child | WS_TABSTOP, CRect(10, 140, 100, 170), this, 108);
    canvas.Create(u"ZrPattern", u"", child, CRect(160, 140, 280, 200), this, 109);
    canvas.Invalidate();
    intEdit.SetFocus();
    intEdit.SetSel(0, -1);
    return FALSE;
  }
  void OnOK() override {
    intText = intEdit.GetWindowText();
    doubleText = doubleEdit.GetWindowText();
    CMyDlgBase::OnOK();
  }
};

HWND WaitShown(const std::u16string& title) {
  HWND h = UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBound);
  if (h) UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
  return h;
}

// The result of a modal dialog that runs on another thread (run) once it
// ended; -1 when it did not end within the bound: it is then closed from
// here, since the future's end waits for the run, for ever for a dialog
// left open. One that does not end even then ends the program.
template <class Dlg>
int DialogResult(std::future<int>& run, Dlg& dlg) {
  if (run.wait_for(std::chrono::milliseconds(kBound)) == std::future_status::ready) return run.get();
  dlg.CloseWindow(0);
  if (run.wait_for(std::chrono::milliseconds(kBound)) != std::future_status::ready) {
    std::fprintf(stderr, "a dialog did not end when closed: the test program ends here\n");
    std::_Exit(1);
  }
  run.get();
  return -1;
}

CRect ClientRectOf(HWND child, HWND top) {
  UiWindowState c, t;
  UiGetWindowState(child, c);
  UiGetWindowState(top, t);
  CRect r = c.window;
  r.OffsetRect(-t.client.left, -t.client.top);
  return r;
}

TEST_F(GtkBackendTest, DialogShownAsTheModelHoldsIt) {
  RowsDlg dlg;
  auto run = std::async(std::launch::async, [&] { return dlg.DoDialog(u"Rows", 0, 0, 400, 220, 1, 1, 1, 0, 1, nullptr); });
  HWND h = WaitShown(u"Rows");
  ASSERT_NE(h, nullptr);
  UiWindowState top;
  ASSERT_TRUE(UiGetWindowState(h, top));

  ASSERT_TRUE(m_ops->screenshot(h, Png("rows").c_str()));
  Picture shot;
  ASSERT_TRUE(Load(Png("rows"), shot));
  EXPECT_EQ(shot.w, top.client.Width());
  EXPECT_EQ(shot.h, top.client.Height());

  for (HWND c : UiGetChildren(h)) {
    RECT got{};
    ASSERT_TRUE(m_ops->widgetRect(c, &got)) << c;
    const CRect want = ClientRectOf(c, h);
    EXPECT_EQ(CRect(got), want) << "control " << GetDlgCtrlID(c);
    // No control is shown as one colour.
    bool varied = false;
    for (int y = want.top; y < want.bottom && !varied; ++y)
      for (int x = want.left; x < want.right && !varied; ++x) varied = shot.At(x, y) != shot.At(want.left, want.top);
    EXPECT_TRUE(varied) << "control " << GetDlgCtrlID(c) << " is one colour";
  }

  // The picture window's pixels are the headless rendering's.
  ASSERT_TRUE(RenderWindowToPng(h, Png("rows_headless")));
  Picture model;
  ASSERT_TRUE(Load(Png("rows_headless"), model));
  const CRect pat = ClientRectOf(dlg.canvas.m_hWnd, h);
  int differing = 0;
  for (int y = pat.top; y < pat.bottom; ++y)
    for (int x = pat.left; x < pat.right; ++x) differing += shot.At(x, y) != model.At(x, y);
  EXPECT_EQ(differing, 0);

  dlg.CloseWindow(0);
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
}

TEST_F(GtkBackendTest, RealKeysAndClicksReachTheModel) {
  RowsDlg dlg;
  auto run = std::async(std::launch::async, [&] { return dlg.DoDialog(u"Keys", 0, 0, 400, 220, 1, 1, 1, 0, 1, nullptr); });
  HWND h = WaitShown(u"Keys");
  ASSERT_NE(h, nullptr);
  const unsigned long xid = m_ops->xid(h);
  ASSERT_NE(xid, 0u);
  const std::string win = std::to_string(xid);

  // The first edit has the focus with its text selected: typing replaces it.
  Type(win, "42");
  Keys(win, "Tab");
  Type(win, "2.5");
  // A click on the check box ticks it in the model and on the display.
  for (int i = 0; i < kBound / 10 && UiGetWindowText(dlg.doubleEdit.m_hWnd) != u"2.5"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(m_ops->screenshot(h, Png("before").c_str()));
  const CRect cb = ClientRectOf(dlg.check.m_hWnd, h);
  Xdo("mousemove --window " + win + " " + std::to_string(cb.left + 8) + " " + std::to_string(cb.top + 12) + " click 1");
  for (int i = 0; i < kBound / 10 && dlg.check.GetCheck() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(dlg.check.GetCheck(), 1);
  ASSERT_TRUE(m_ops->screenshot(h, Png("after").c_str()));
  Picture before, after;
  ASSERT_TRUE(Load(Png("before"), before));
  ASSERT_TRUE(Load(Png("after"), after));
  int changed = 0;
  for (int y = cb.top; y < cb.bottom; ++y)
    for (int x = cb.left; x < cb.right; ++x) changed += before.At(x, y) != after.At(x, y);
  EXPECT_GT(changed, 0) << "the tick is not on the display";

  Keys(win, "Return");
  EXPECT_EQ(DialogResult(run, dlg), 1);
  EXPECT_EQ(dlg.intText, u"42");
  EXPECT_EQ(dlg.doubleText, u"2.5");

  // Escape cancels, and so does the window manager's close button: the
  // dialog ends, and what was typed in it is not taken.
  for (const bool byManager : {false, true}) {
    SCOPED_TRACE(byManager ? "the window manager's close" : "Escape");
    RowsDlg second;
    auto again = std::async(std::launch::async, [&] { return second.DoDialog(u"Esc", 0, 0, 400, 220, 1, 1, 1, 0, 1, nullptr); });
    h = WaitShown(u"Esc");
    ASSERT_NE(h, nullptr);
    if (byManager)
      EXPECT_TRUE(zrtest::AskToCloseAsAWindowManager(m_ops->xid(h)));
    else
      Keys(std::to_string(m_ops->xid(h)), "Escape");
    EXPECT_EQ(DialogResult(again, second), 0);
    EXPECT_EQ(second.intText, u"");
  }
}

// A modeless dialog whose 10 ms timer counts; WM_APP asks a message box on its thread.
class TimerDlg : public CMyDlgBase {
 public:
  ~TimerDlg() override { OnReleaseSubClass(); }
  std::atomic<int> ticks{0}, answer{0};
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_APP) {
      answer = MessageBoxW(m_hWnd, u"Proceed?", u"ZrBoxCaption", MB_OKCANCEL);
      return 0;
    }
    return CMyDlgBase::WindowProc(m, w, l);
  }

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    SetTimer(1, 10, nullptr);
    return TRUE;
  }
  void OnTimer(UINT_PTR) override { ++ticks; }
};

TEST_F(GtkBackendTest, MessageBoxOverAModelessDialogKeepsItsThreadTurning) {
  TimerDlg dlg;
  ASSERT_EQ(dlg.DoDialog(u"Ticking", 100, 100, 300, 200, 0, 1, 1, 0, 1, nullptr), 0);
  HWND h = WaitShown(u"Ticking");
  ASSERT_NE(h, nullptr);
  dlg.PostMessage(WM_APP);
  const std::string box = Xdo("search --sync --name ZrBoxCaption");
  ASSERT_FALSE(box.empty()) << "no message box on the display";
  const int before = dlg.ticks;
  for (int i = 0; i < kBound / 10 && dlg.ticks - before < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(dlg.ticks - before, 5) << "the dialog's timer stopped while the box was open";
  EXPECT_EQ(dlg.answer, 0);
  const std::string first = box.substr(0, box.find('\n'));
  Keys(first, "Return");
  const bool answered = zrtest::WaitUntil([&] { return dlg.answer != 0; }, kBound);
  // Left open, the box would hold the dialog's thread, and the dialog's
  // close at the test's end would wait for it for ever.
  if (!answered) Keys(first, "Escape");
  EXPECT_TRUE(answered) << "the box took no Return";
  EXPECT_EQ(dlg.answer, IDOK);
  auto boxes = TakeCapturedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Proceed?");
  dlg.CloseWindow(0);
}

// The open chooser on the display answers with the path the user picks,
// split into path, name and extension.
TEST_F(GtkBackendTest, OpenChooserAnswersWithThePickedPath) {
  const std::string file = m_scratch / "picked.txt";
  CMyStringW path, name, ext;
  PickInTheOpenChooser(file, path, name, ext);
  if (HasFatalFailure()) return;
  EXPECT_EQ(std::string(Utf16ToUtf8(std::u16string(path.GetBuffer(), size_t(path.GetLength())))), file);
  EXPECT_EQ(std::u16string(name.GetBuffer(), size_t(name.GetLength())), u"picked.txt");
  EXPECT_EQ(std::u16string(ext.GetBuffer(), size_t(ext.GetLength())), u"txt");
  ResetUiSelect();
}

// A picked file whose name is not UTF-8 (GBK) is answered as a path that
// names that file.
TEST_F(GtkBackendTest, OpenChooserAnswersAGbkNamedFileByItsBytes) {
  const std::string file = m_scratch / "\xB2\xE2\xCA\xD4.dxf";
  CMyStringW path, name, ext;
  PickInTheOpenChooser(file, path, name, ext);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MyPathToSystem(path), file);
  EXPECT_EQ(MyPathToSystem(name), "\xB2\xE2\xCA\xD4.dxf");
  EXPECT_EQ(std::u16string(ext.GetBuffer(), size_t(ext.GetLength())), u"dxf");
  ResetUiSelect();
}

// With a display the tray goes to the backend's area: without a host for
// indicators (none under Xvfb) the icons are kept but not visible, and the
// requests still succeed as they would on a shown task bar.
TEST_F(GtkBackendTest, TrayRequestsSucceedWithoutAVisibleHost) {
  UiTakeTrayRecords();
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = reinterpret_cast<HWND>(uintptr_t(0x777));
  d.uID = 3;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = WM_APP + 5;
  d.hIcon = 101;
  std::u16string tip = u"tip";
  std::copy(tip.begin(), tip.end(), d.szTip);
  EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &d), 1);
  EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &d), 0);
  EXPECT_EQ(Shell_NotifyIconW(NIM_MODIFY, &d), 1);
  EXPECT_EQ(Shell_NotifyIconW(NIM_DELETE, &d), 1);
  EXPECT_EQ(Shell_NotifyIconW(NIM_DELETE, &d), 0);
  EXPECT_EQ(Shell_NotifyIconW(NIM_MODIFY, &d), 0);
  EXPECT_TRUE(UiTakeTrayRecords().empty()) << "the headless recorder took the requests";
}

// A tip that fills its array without a zero is read within the array: the
// record ends where an inaccessible page begins, so a read past it crashes.
TEST_F(GtkBackendTest, ATrayTipWithoutItsZeroIsReadWithinItsArray) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  auto* d = new (static_cast<char*>(pages) + page - sizeof(NOTIFYICONDATAW)) NOTIFYICONDATAW{};
  d->cbSize = sizeof *d;
  d->hWnd = reinterpret_cast<HWND>(uintptr_t(0x778));
  d->uID = 4;
  d->uFlags = NIF_TIP;
  std::fill(std::begin(d->szTip), std::end(d->szTip), u'x');
  EXPECT_EQ(UiTrayTipOf(*d), std::u16string(127, u'x'));
  EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, d), 1);
  EXPECT_EQ(Shell_NotifyIconW(NIM_DELETE, d), 1);
  munmap(pages, 2 * page);
}

class OneItemMenu : public CMyPopUpMenu {
 protected:
  void OnCreateMenu(int, CMyPopUpMenuPage& root) override {
    root.AppendMenuItem(u"Alpha", 1);
    root.AppendDivideLine();
    root.AppendMenuItem(u"Beta", 2);
  }
  void OnSelectMenuItem(int, int) override {}
};

int VisibleToolWindows() {
  int n = 0;
  for (HWND h : UiGetTopLevelWindows()) {
    UiWindowState s;
    n += UiGetWindowState(h, s) && s.visible && (s.exStyle & WS_EX_TOOLWINDOW);
  }
  return n;
}

// A menu page is shown from its canvas; giving the input focus to another
// window closes every page, without a report.
TEST_F(GtkBackendTest, MenuShownAndClosedByFocusElsewhere) {
  TimerDlg owner;
  ASSERT_EQ(owner.DoDialog(u"MenuOwner", 50, 50, 300, 200, 0, 1, 1, 0, 1, nullptr), 0);
  HWND h = WaitShown(u"MenuOwner");
  ASSERT_NE(h, nullptr);
  OneItemMenu menu;
  menu.CreateMenu(400, 300, 9, nullptr);
  HWND page = UiWaitForWindow([](const UiWindowState& s) { return s.visible && (s.exStyle & WS_EX_TOOLWINDOW); }, kBound);
  ASSERT_NE(page, nullptr);
  UiWaitForThreadIdle(GetWindowThreadId(page), kBound);
  ASSERT_TRUE(m_ops->screenshot(page, Png("menu").c_str()));
  Picture shot;
  ASSERT_TRUE(Load(Png("menu"), shot));
  std::set<uint32_t> colours;
  for (uint32_t px : shot.px) colours.insert(px & 0xFFFFFF);
  EXPECT_GT(colours.size(), 2u) << "the page shows no items";

  Xdo("windowfocus --sync " + std::to_string(m_ops->xid(h)));
  for (int i = 0; i < kBound / 10 && VisibleToolWindows() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(VisibleToolWindows(), 0) << "a menu page stayed open";
  EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
  owner.CloseWindow(0);
}

class ChoiceMenu : public CMyPopUpMenu {
 public:
  std::atomic<int> chosen{0};

 protected:
  void OnCreateMenu(int, CMyPopUpMenuPage& root) override {
    root.AppendMenuItem(u"Open", 1);
    root.AppendDivideLine();
    root.AppendMenuItem(u"Close", 2);
  }
  void OnSelectMenuItem(int, int itemId) override { chosen = itemId; }
};

// A child window that counts the right-button releases it is given.
class ClickCountWnd : public PatternWnd {
 public:
  std::atomic<int> rightUps{0}, moves{0};
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_RBUTTONUP) ++rightUps;
    if (m == WM_MOUSEMOVE) ++moves;
    return PatternWnd::WindowProc(m, w, l);
  }
};

class CanvasDlg : public CMyDlgBase {
 public:
  ~CanvasDlg() override { OnReleaseSubClass(); }
  ClickCountWnd canvas;

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    canvas.Create(u"ZrPattern", u"", WS_CHILD | WS_VISIBLE, CRect(20, 20, 220, 160), this, 201);
    return TRUE;
  }
};

// The pointer on a page drawn from the window's own picture (a menu page)
// and on a child picture (a plot's canvas) reaches the model: the item under
// it is selected and shown so, a click chooses it, and a right click on the
// canvas reaches its window (the plot's context menu).
TEST_F(GtkBackendTest, ThePointerReachesMenuPagesAndChildPictures) {
  CanvasDlg owner;
  ASSERT_EQ(owner.DoDialog(u"PointerOwner", 50, 50, 300, 200, 0, 1, 1, 0, 1, nullptr), 0);
  HWND h = WaitShown(u"PointerOwner");
  ASSERT_NE(h, nullptr);
  const std::string ownerWin = std::to_string(m_ops->xid(h));
  // A pointer moved before the window is mapped makes no motion on it: the
  // screenshot returns once the window has been drawn.
  ASSERT_TRUE(m_ops->screenshot(h, Png("pointer_owner").c_str()));
  Xdo("mousemove --window " + ownerWin + " 60 60");
  Xdo("click 3");
  for (int i = 0; i < kBound / 10 && owner.canvas.rightUps.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(owner.canvas.moves.load(), 0) << "no pointer move reached the child picture";
  EXPECT_EQ(owner.canvas.rightUps.load(), 1) << "the right click did not reach the child picture";

  ChoiceMenu menu;
  menu.CreateMenu(400, 300, 9, nullptr);
  HWND page = UiWaitForWindow([](const UiWindowState& s) { return s.visible && (s.exStyle & WS_EX_TOOLWINDOW); }, kBound);
  ASSERT_NE(page, nullptr);
  UiWaitForThreadIdle(GetWindowThreadId(page), kBound);
  const std::string pageWin = std::to_string(m_ops->xid(page));
  ASSERT_NE(pageWin, "0");
  ASSERT_TRUE(m_ops->screenshot(page, Png("page_shown").c_str()));
  Xdo("mousemove --window " + pageWin + " 2 2");
  // Hovered: the first item is shown in the selection colour.
  uint32_t hovered = 0xF0F0F0;
  for (int i = 0; i < kBound / 50 && hovered == 0xF0F0F0; ++i) {
    Picture shot;
    if (m_ops->screenshot(page, Png("hover").c_str()) && Load(Png("hover"), shot) && shot.w > 2 && shot.h > 2)
      hovered = shot.At(2, 2);
    if (hovered == 0xF0F0F0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(hovered, 0xF0F0F0u) << "the hovered item is not shown selected";
  Xdo("click 1");
  for (int i = 0; i < kBound / 10 && menu.chosen.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(menu.chosen.load(), 1) << "the click chose nothing";
  EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
  owner.CloseWindow(0);
}

// The keyboard cases of the parameter dialog with real X key events give
// the model results of the headless run: focus-cell moves, edit mode
// (Space), Enter leaving edit mode without saving, Enter saving and closing.
TEST_F(GtkBackendTest, ParameterDialogKeysFromTheDisplay) {
  CParameterInOutDlg dlg;
  int v[4] = {1, 2, 3, 4};
  dlg.AddDataEdit(u"a", 0, 5, v[0], 1, 1, nullptr);
  dlg.AddDataEdit(u"b", 0, 5, v[1], 1, 2, nullptr);
  dlg.AddDataEdit(u"c", 0, 5, v[2], 1, 3, nullptr);
  dlg.AddDataEdit(u"d", 1, 5, v[3], 1, 4, nullptr);
  dlg.SetCaptionName(u"pkeys");
  auto run = std::async(std::launch::async, [&] { return dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1); });
  HWND h = WaitShown(u"pkeys");
  ASSERT_NE(h, nullptr);
  const std::string win = std::to_string(m_ops->xid(h));
  auto reaches = [&](int row, int col) {
    for (int i = 0; i < kBound / 10; ++i) {
      if (dlg.GetFocusRow() == row && dlg.GetFocusCol() == col) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  auto editing = [&](int want) {
    for (int i = 0; i < kBound / 10 && dlg.GetCtrlEditing() != want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return dlg.GetCtrlEditing() == want;
  };
  EXPECT_TRUE(reaches(0, 0));
  Keys(win, "Down Down");
  EXPECT_TRUE(reaches(2, 0));
  Keys(win, "Right");
  EXPECT_TRUE(reaches(0, 1));
  Keys(win, "Left Up");
  EXPECT_TRUE(reaches(0, 0));
  Keys(win, "space");
  EXPECT_TRUE(editing(1));
  Keys(win, "Delete");
  Type(win, "9");
  Keys(win, "Return");
  EXPECT_TRUE(editing(0));
  EXPECT_EQ(v[0], 1);
  Keys(win, "Return");
  EXPECT_EQ(DialogResult(run, dlg), 1);
  EXPECT_NE(v[0], 1);
}

// The program whose display goes away in the test below: it ignores
// SIGTERM (the backend's answer to the loss) and shows a box that waits on
// the display, then another after the loss. Runs only as that test's child.
TEST(GtkBackendDisplayLossChild, BoxesAfterTheLoss) {
  if (std::getenv("ZR_TEST_DISPLAY_LOSS_CHILD") == nullptr) GTEST_SKIP() << "the child of a display-loss test";
  std::signal(SIGTERM, SIG_IGN);
  UiStartDisplayBackend();
  ASSERT_NE(UiGetDisplayBackendOps(), nullptr) << "the display backend did not start";
  EXPECT_EQ(MessageBoxW(nullptr, u"Still there?", u"ZrLossCaption", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxUserAttached(), 0);
  SetMessageBoxCapture(true);
  EXPECT_EQ(MessageBoxW(nullptr, u"After the loss", u"ZrLossCaption", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
  UiQuestion q;
  q.kind = UiQuestionKind::OpenFile;
  EXPECT_EQ(UiAskChooser(q).kind, UiSelectAnswer::Cancel);
}

// The display goes away (its X server ends) while a program that ignores
// SIGTERM shows a message box: the box waited for ever for an answer no
// display could give, and so would every later box; and a program that then
// ended through exit() waited for ever in a library's end for the display
// lock that the lost connection's handler kept. Now the open box is answered
// as its close box answers (Cancel), later boxes and choosers answer
// headless, and the program runs on and ends by itself.
TEST(GtkBackendDisplayLoss, AProgramIgnoringSigtermIsNotLeftWaitingOnItsBoxes) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "display tests run in the normal build, not under the address sanitizer";
#endif
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  auto x = std::make_unique<zrtest::Xvfb>();
  const std::string why = x->Start(/*untilStopped=*/true);
  ASSERT_EQ(why, "");
  const pid_t child = zrtest::SpawnSelf("GtkBackendDisplayLossChild.BoxesAfterTheLoss",
                                        {"ZR_TEST_DISPLAY_LOSS_CHILD=1", "DISPLAY=" + x->Display(), "ZR_UI=gtk",
                                         "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
  ASSERT_GT(child, 0);
  const std::string box =
      Shell("DISPLAY=" + x->Display() + " timeout 60 xdotool search --sync --name ZrLossCaption 2>/dev/null");
  EXPECT_FALSE(box.empty()) << "no message box on the display";
  x.reset();  // the X server ends
  EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
}

// The program of the test below: a box asked by an end that runs after the
// backend's own (an object made before the backend started) at its exit.
void AskABoxAtExit() { MessageBoxW(nullptr, u"Saved?", u"ZrExitCaption", MB_OKCANCEL); }

TEST(GtkBackendEndChild, AsksABoxAfterTheBackendsEnd) {
  if (std::getenv("ZR_TEST_GTK_END_CHILD") == nullptr) GTEST_SKIP() << "the child of a box after the backend's end test";
  ASSERT_EQ(std::atexit(AskABoxAtExit), 0);
  UiStartDisplayBackend();
  ASSERT_NE(UiGetDisplayBackendOps(), nullptr) << "the display backend did not start";
  ASSERT_EQ(MessageBoxUserAttached(), 1);
}

// Once the backend has ended at the program's exit (its loop quit, its
// thread joined), a box asked by a later end waited for ever for a GTK
// thread that no longer ran: the program never ended. Such boxes are now
// answered headless, and the program ends.
TEST(GtkBackendEnd, ABoxAskedAfterTheBackendsEndDoesNotWait) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "display tests run in the normal build, not under the address sanitizer";
#endif
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  zrtest::Xvfb x;
  ASSERT_EQ(x.Start(true), "");
  const pid_t child = zrtest::SpawnSelf("GtkBackendEndChild.AsksABoxAfterTheBackendsEnd",
                                        {"ZR_TEST_GTK_END_CHILD=1", "DISPLAY=" + x.Display(), "ZR_UI=gtk",
                                         "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(zrtest::WaitChild(child, 30000), 0) << "the program did not end (-1: still waiting after 30 s)";
}

// The program whose GTK thread runs its stack out in the test below: its
// dumps go to the folder the test names. Runs only as that test's child.
TEST(GtkBackendOverflowChild, TheGtkThreadRunsItsStackOut) {
  const char* dumps = std::getenv("ZR_TEST_GTK_OVERFLOW_DUMPS");
  if (dumps == nullptr) GTEST_SKIP() << "the child of a GTK thread overflow test";
  SetMessageBoxCapture(true);
  ASSERT_EQ(CVCDumpMessage::UserDefPath(CString(dumps)), 1);
  UiStartDisplayBackend();
  ASSERT_NE(UiGetDisplayBackendOps(), nullptr) << "the display backend did not start";
  const pid_t gtk = zrtest::ThreadNamed("zr_ui_gtk");
  ASSERT_GT(gtk, 0) << "no GTK thread";
  ASSERT_EQ(zrtest::WaitUntilThreadWaitsOrEnds(gtk), 'S') << "the GTK thread never waited";
  ASSERT_TRUE(zrtest::OverflowStackOfThread(gtk));
  ::sleep(30);
}

// The GTK thread that runs its stack out ends the program with the crash
// report and dump of the fault; without its alternate stack the program
// died with neither.
TEST(GtkBackendOverflow, TheGtkThreadThatRunsItsStackOutLeavesTheCrashRecord) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "display tests run in the normal build, not under the address sanitizer";
#endif
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  auto x = std::make_unique<zrtest::Xvfb>();
  ASSERT_EQ(x->Start(), "");
  zrtest::ScratchDir dumps("zr_gtk_overflow");
  const pid_t child = zrtest::SpawnSelf("GtkBackendOverflowChild.TheGtkThreadRunsItsStackOut",
                                        {"ZR_TEST_GTK_OVERFLOW_DUMPS=" + dumps.Path() + "/", "DISPLAY=" + x->Display(),
                                         "ZR_UI=gtk", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(zrtest::WaitChild(child, 60000), 128 + SIGSEGV);
  std::string record;
  for (const auto& e : std::filesystem::directory_iterator(dumps.Path())) {
    std::ifstream in(e.path());
    record.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(record.find("Cause: SIGSEGV"), std::string::npos) << "no record of the fault: " << record;
}

// The program of the test below: a host for indicators (the watcher's name,
// owned on the test's own session bus) shows its tray icon, whose tip a
// thread of the program keeps changing while the main thread exits. Each
// change is shown on the GTK thread, which runs until the backend's end
// joins it, after the other static objects are gone.
TEST(GtkBackendTrayExitChild, ChangesTheIconWhileTheProgramExits) {
  const char* dumps = std::getenv("ZR_TEST_GTK_TRAY_EXIT_DUMPS");
  if (dumps == nullptr) GTEST_SKIP() << "the child of a tray icon changed at exit test";
  ASSERT_EQ(CVCDumpMessage::UserDefPath(CString(dumps)), 1);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(owned, nullptr) << "the watcher's name was not given";
  g_variant_unref(owned);
  SetMessageBoxCapture(true);
  UiStartDisplayBackend();
  ASSERT_NE(UiGetDisplayBackendOps(), nullptr) << "the display backend did not start";
  SetIconPngPath(101, std::string(dumps) + "icon.png");
  static NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = reinterpret_cast<HWND>(uintptr_t(0x779));
  d.uID = 5;
  d.uFlags = NIF_ICON | NIF_TIP;
  d.hIcon = 101;
  d.szTip[0] = u'a';
  ASSERT_EQ(Shell_NotifyIconW(NIM_ADD, &d), 1);
  std::atomic<int> rounds{0};
  std::thread changer([&] {
    for (int i = 0;; ++i) {
      d.szTip[0] = char16_t(u'a' + i % 26);
      if (Shell_NotifyIconW(NIM_MODIFY, &d) != 1) std::abort();
      rounds.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::microseconds(100));  // the GTK thread about keeps up
    }
  });
  changer.detach();
  while (rounds.load() < 300) std::this_thread::yield();
  std::exit(0);
}

// A tray icon changed while the program ends by exit() is still shown by
// the GTK thread: the table of shown icons outlives the static destructors.
// The child's allocator overwrites the memory it frees (no per-thread cache,
// freed bytes filled), so a walk of a destroyed table crashes it; the child
// runs a few times, as its change need not be in flight at the moment.
TEST(GtkBackendTrayExit, ATrayIconChangedWhileTheProgramExitsEndsNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "display tests run in the normal build, not under the address sanitizer";
#endif
  if (!OnPath("Xvfb") || !OnPath("dbus-daemon")) GTEST_SKIP() << "Xvfb or dbus-daemon is not installed";
  zrtest::Xvfb x;
  ASSERT_EQ(x.Start(true), "");
  zrtest::ScratchDir scratch("zr_gtk_tray_exit");
  const std::string socket = scratch.Path() + "/bus";
  struct Daemon {
    pid_t pid;
    ~Daemon() {
      if (pid > 0) zrtest::KillChild(pid);
    }
  } daemon{zrtest::Spawn("/usr/bin/dbus-daemon",
                         {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket})};
  ASSERT_GT(daemon.pid, 0);
  ASSERT_TRUE(zrtest::WaitUntil([&] { return std::filesystem::exists(socket); }, kBound)) << "no session bus";
  for (int run = 0; run < 5; ++run) {
    const pid_t child = zrtest::SpawnSelf(
        "GtkBackendTrayExitChild.ChangesTheIconWhileTheProgramExits",
        {"ZR_TEST_GTK_TRAY_EXIT_DUMPS=" + scratch.Path() + "/", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket,
         "DISPLAY=" + x.Display(), "ZR_UI=gtk", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
         "XDG_RUNTIME_DIR=" + scratch.Path(), "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165"});
    ASSERT_GT(child, 0);
    ASSERT_EQ(zrtest::WaitChild(child, 60000), 0) << "run " << run;
  }
}

}  // namespace

// Pairs of controls of one size: two password edits and two plain edits
// with texts of one length but other letters, and an enabled and a
// disabled button of one label. Counts the right presses it gets.
class PairsDlg : public CMyDlgBase {
 public:
  ~PairsDlg() override { OnReleaseSubClass(); }
  CEdit secretA, secretB, plainA, plainB;
  CButton on, off, focus;
  std::atomic<int> rightDowns{0};
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_RBUTTONDOWN) ++rightDowns;
    return CMyDlgBase::WindowProc(m, w, l);
  }

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    const DWORD child = WS_CHILD | WS_VISIBLE;
    secretA.CreateEx(0, u"EDIT", u"WWWWWWWW", child | WS_BORDER | ES_PASSWORD, CRect(10, 10, 210, 34), this, 101);
    secretB.CreateEx(0, u"EDIT", u"iiiiiiii", child | WS_BORDER | ES_PASSWORD, CRect(10, 50, 210, 74), this, 102);
    plainA.CreateEx(0, u"EDIT", u"WWWWWWWW", child | WS_BORDER, CRect(10, 90, 210, 114), this, 103);
    plainB.CreateEx(0, u"EDIT", u"iiiiiiii", child | WS_BORDER, CRect(10, 130, 210, 154), this, 104);
    on.Create(u"BUTTON", u"Apply", child, CRect(220, 10, 310, 40), this, 105);
    off.Create(u"BUTTON", u"Apply", child, CRect(220, 50, 310, 80), this, 106);
    off.EnableWindow(FALSE);
    focus.Create(u"BUTTON", u"Focus", child | WS_TABSTOP, CRect(220, 130, 310, 160), this, 107);
    focus.SetFocus();  // no caret in the edits
    return FALSE;
  }
};

TEST_F(GtkBackendTest, PasswordEditsShowNoLettersAndDisabledControlsLookDisabled) {
  PairsDlg dlg;
  auto run = std::async(std::launch::async, [&] { return dlg.DoDialog(u"Pairs", 0, 0, 320, 200, 1, 1, 1, 0, 1, nullptr); });
  HWND h = WaitShown(u"Pairs");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(m_ops->screenshot(h, Png("pairs").c_str()));
  Picture shot;
  ASSERT_TRUE(Load(Png("pairs"), shot));
  // The pixels in which the controls of a pair differ.
  auto differing = [&](HWND a, HWND b) {
    RECT ra{}, rb{};
    EXPECT_TRUE(m_ops->widgetRect(a, &ra));
    EXPECT_TRUE(m_ops->widgetRect(b, &rb));
    EXPECT_EQ(ra.right - ra.left, rb.right - rb.left);
    EXPECT_EQ(ra.bottom - ra.top, rb.bottom - rb.top);
    int n = 0;
    for (int y = 0; y < ra.bottom - ra.top; ++y)
      for (int x = 0; x < ra.right - ra.left; ++x) n += shot.At(ra.left + x, ra.top + y) != shot.At(rb.left + x, rb.top + y);
    return n;
  };
  // The plain pair shows its letters, so the comparison sees text; the
  // password pair shows one dot a letter, alike for both.
  EXPECT_GT(differing(dlg.plainA.m_hWnd, dlg.plainB.m_hWnd), 0);
  EXPECT_EQ(differing(dlg.secretA.m_hWnd, dlg.secretB.m_hWnd), 0);
  EXPECT_GT(differing(dlg.on.m_hWnd, dlg.off.m_hWnd), 0) << "the disabled button looks enabled";
  dlg.CloseWindow(0);
  EXPECT_EQ(DialogResult(run, dlg), 0);
}

TEST_F(GtkBackendTest, OnlyTheRightButtonGivesARightPress) {
  PairsDlg dlg;
  auto run = std::async(std::launch::async, [&] { return dlg.DoDialog(u"Buttons", 0, 0, 320, 200, 1, 1, 1, 0, 1, nullptr); });
  HWND h = WaitShown(u"Buttons");
  ASSERT_NE(h, nullptr);
  const std::string win = std::to_string(m_ops->xid(h));
  // Over the dialog's background: the middle button, then the right one.
  Xdo("mousemove --window " + win + " 300 185 click 2");
  Xdo("mousemove --window " + win + " 300 185 click 3");
  EXPECT_TRUE(zrtest::WaitUntil([&] { return dlg.rightDowns.load() > 0; }, kBound, 10));
  UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
  EXPECT_EQ(dlg.rightDowns.load(), 1);
  dlg.CloseWindow(0);
  EXPECT_EQ(DialogResult(run, dlg), 0);
}
