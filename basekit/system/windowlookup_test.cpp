// Window lookups across two processes: a child of this test program opens
// the dialog "Alpha Window <parent pid>" on a worker thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "basekit/dialogs/mydlgbase.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/processtest_testhelper.h"
#include "platform/ui/traynotify.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uitest_sanitizers.h"
#include "platform/ui/uiwindowtable.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "testsupport/otheruser.h"
#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"

namespace {

constexpr int kBound = 10000;

// The dialog of the child: two buttons, and a panel holding a button (two levels down).
class AlphaDlg : public CMyDlgBase {
 public:
  ~AlphaDlg() override { OnReleaseSubClass(); }
  CButton ok, cancel, inner;
  CWnd panel;

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    ok.Create(u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE, CRect(10, 10, 80, 30), this, IDOK);
    cancel.Create(u"BUTTON", u"Cancel", WS_CHILD | WS_VISIBLE, CRect(90, 10, 160, 30), this, IDCANCEL);
    panel.Create(u"ZrPanel", u"panel", WS_CHILD | WS_VISIBLE, CRect(10, 40, 200, 120), this, 300);
    inner.Create(u"BUTTON", u"Inner", WS_CHILD | WS_VISIBLE, CRect(5, 5, 80, 25), &panel, 301);
    return TRUE;
  }
};

// Child mode: shows the dialog, writes "<worker tid>" to ZR_TEST_READY, then
// "minimised" and "ended <result>" as they happen, and waits to be killed.
TEST(WindowLookupChild, AlphaWindow) {
  const char* title = std::getenv("ZR_TEST_TITLE");
  const char* ready = std::getenv("ZR_TEST_READY");
  if (!title || !ready) GTEST_SKIP() << "runs only as a child of the window lookup tests";
  AlphaDlg dlg;
  std::atomic<DWORD> tid{0};
  std::atomic<int> result{-1};
  std::thread worker([&] {
    tid = GetCurrentThreadId();
    result = dlg.DoDialog(CString(Utf8ToUtf16(title)), 0, 0, 300, 200, 1, 1, 1, 0, 1, nullptr);
  });
  HWND h = UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == Utf8ToUtf16(title); }, kBound);
  ASSERT_NE(h, nullptr);
  UiWaitForThreadIdle(tid, kBound);
  { std::ofstream(std::string(ready) + ".tmp") << tid; }
  std::rename((std::string(ready) + ".tmp").c_str(), ready);
  bool minimised = false;
  for (;;) {
    UiWindowState s;
    if (!minimised && UiGetWindowState(h, s) && s.minimised) {
      minimised = true;
      std::ofstream(ready, std::ios::app) << "\nminimised";
    }
    if (result != -1) {
      std::ofstream(ready, std::ios::app) << "\nended " << result;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<HWND> Vec(const CMyArray<HWND>& a) {
  std::vector<HWND> v;
  for (int i = 0; i < a.GetSize(); ++i) v.push_back(a[i]);
  return v;
}

class WindowLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_title = "Alpha Window " + std::to_string(getpid());
    m_ready = m_dir.Path() + "/ready";
    m_child = proctest::SpawnSelf("WindowLookupChild.AlphaWindow", {"ZR_TEST_TITLE=" + m_title, "ZR_TEST_READY=" + m_ready});
    ASSERT_GT(m_child, 0);
    ASSERT_TRUE(proctest::WaitUntil([&] { return !ReadFile(m_ready).empty(); }, kBound)) << "the child shows no window";
    m_tid = DWORD(std::stoul(ReadFile(m_ready)));
    // The child's table is published within a few frames.
    ASSERT_TRUE(proctest::WaitUntil([&] { return UiSystemWindows(DWORD(m_child)).size() == 5; }, kBound));
  }
  void TearDown() override {
    if (m_child > 0) proctest::KillChild(m_child);
  }
  proctest::TempFolder m_dir;
  std::string m_title, m_ready;
  pid_t m_child = -1;
  DWORD m_tid = 0;
};

TEST_F(WindowLookupTest, ListsAndTitleLookups) {
  CProcessAndThreadSnapShot snap;
  CMyArray<HWND> all, thread;
  snap.GetAllHWndFromProcessID(DWORD(m_child), all);
  snap.EnumAllWndWithThread(thread, m_tid);
  const std::vector<HWND> list = Vec(all);
  ASSERT_EQ(list.size(), 5u);  // the dialog, two buttons, the panel, its button
  EXPECT_EQ(Vec(thread), list);
  EXPECT_EQ(std::set<HWND>(list.begin(), list.end()).size(), list.size()) << "a window listed twice";
  const auto sys = UiSystemWindows(DWORD(m_child));
  ASSERT_EQ(sys.size(), 5u);
  EXPECT_TRUE(sys[0].topLevel);
  EXPECT_EQ(list[0], sys[0].hwnd);  // the top-level window first
  EXPECT_EQ(Utf16ToUtf8(sys[0].title), m_title);

  int tid = -1;
  EXPECT_EQ(snap.GetThreadIDFromProcessIDAndHwndName(DWORD(m_child), CString(Utf8ToUtf16(m_title)), tid), 1);
  EXPECT_EQ(DWORD(tid), m_tid);
  std::string lower = m_title;
  lower[0] = 'a';
  tid = -1;
  EXPECT_EQ(snap.GetThreadIDFromProcessIDAndHwndName(DWORD(m_child), CString(Utf8ToUtf16(lower)), tid), 0);
  EXPECT_EQ(tid, -1);

  CString program;
  ASSERT_TRUE(CProcessAndThreadSnapShot::GetProcessNameFromProcessID(DWORD(m_child), program));
  tid = -1;
  EXPECT_EQ(snap.GetThreadIDFromProcessNameAndHwndName(program, CString(Utf8ToUtf16(m_title)), tid), 1);
  EXPECT_EQ(DWORD(tid), m_tid);
  EXPECT_EQ(snap.GetThreadIDFromProcessNameAndHwndName(program, CString(Utf8ToUtf16(m_title)), tid), 1);  // remembered
  int pid = -1;
  EXPECT_EQ(snap.GetProcessIDFromProcessNameAndHwndName(program, CString(Utf8ToUtf16(m_title)), pid), 1);
  EXPECT_EQ(pid, m_child);

  // The dialog counts as a window-title registration of the child.
  int holders[4] = {};
  EXPECT_EQ(CMyExecuteProc::FindWindowTitleHolders(Utf8ToUtf16(m_title).c_str(), holders, 4), 1);
  EXPECT_EQ(holders[0], m_child);

  // Handles of two live processes never collide.
  UiCreateParams p;
  p.className = u"ZrPlain";
  p.style = WS_OVERLAPPEDWINDOW;
  p.rect = CRect(0, 0, 50, 50);
  HWND mine = UiCreateWindow(p);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(std::count(list.begin(), list.end(), mine), 0);
  DestroyWindow(mine);

  // The child ends by a kill: its windows vanish from every lookup.
  ASSERT_EQ(::kill(m_child, SIGKILL), 0);
  ASSERT_EQ(proctest::WaitChild(m_child, kBound), 128 + SIGKILL);
  m_child = -1;
  EXPECT_TRUE(UiSystemWindows(DWORD(pid)).empty());
  CMyArray<HWND> none;
  snap.GetAllHWndFromProcessID(DWORD(pid), none);
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_EQ(snap.GetProcessIDFromProcessNameAndHwndName(program, CString(Utf8ToUtf16(m_title)), pid), 0);
}

TEST_F(WindowLookupTest, MinimiseThenCloseTheChildsWindow) {
  CProcessAndThreadSnapShot snap;
  EXPECT_EQ(snap.MinizeTopParentWindow(DWORD(m_child), CString(u"pha W"), 0), 1);
  EXPECT_TRUE(proctest::WaitUntil([&] { return ReadFile(m_ready).find("minimised") != std::string::npos; }, kBound));
  EXPECT_EQ(snap.MinizeTopParentWindow(DWORD(m_child), CString(u"pha W"), 1), 1);
  EXPECT_TRUE(proctest::WaitUntil([&] { return ReadFile(m_ready).find("ended 0") != std::string::npos; }, kBound))
      << ReadFile(m_ready);
}

// Child mode: opens a top-level window, waits until its table is published in
// the runtime folder it was given, and ends in order.
TEST(WindowTableChild, PublishesAndEnds) {
  const char* runtime = std::getenv("ZR_TEST_TABLE_RUNTIME");
  if (!runtime) GTEST_SKIP() << "runs only as a child of the window table test";
  UiCreateParams p;
  p.className = u"ZrPlain";
  p.text = u"table child";
  p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  p.rect = CRect(0, 0, 50, 50);
  ASSERT_NE(UiCreateWindow(p), nullptr);
  const std::string table = std::string(runtime) + "/zr_wintables/" + std::to_string(getpid()) + ".table";
  ASSERT_TRUE(proctest::WaitUntil([&] { return std::ifstream(table).good(); }, kBound)) << table;
}

// The runtime folder keeps no files of ended processes: one that ends in
// order removes its table and lock, and the next reader removes what a
// process killed half-way through a write left (a lock and the table's
// temporary file, no table).
TEST(WindowTableFiles, EndedProcessesLeaveNothingInTheRuntimeFolder) {
  const zrtest::ScratchDir runtime("zr_wintable_runtime");
  const std::string folder = runtime / "zr_wintables";
  auto filesOf = [&](pid_t pid) {
    std::vector<std::string> names;
    for (const char* ext : {".table", ".tmp", ".lock"}) {
      const std::string name = std::to_string(pid) + ext;
      if (std::ifstream(folder + "/" + name).good()) names.push_back(name);
    }
    return names;
  };
  const pid_t child = proctest::SpawnSelf("WindowTableChild.PublishesAndEnds",
                                          {"ZR_TEST_TABLE_RUNTIME=" + runtime.Path(), "XDG_RUNTIME_DIR=" + runtime.Path()});
  ASSERT_GT(child, 0);
  ASSERT_EQ(proctest::WaitChild(child, 30000), 0);
  EXPECT_EQ(filesOf(child), std::vector<std::string>{});

  // The child is gone and reaped: its number stands for a killed publisher.
  const zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  { std::ofstream(folder + "/" + std::to_string(child) + ".lock"); }
  { std::ofstream(folder + "/" + std::to_string(child) + ".tmp") << "ZR window"; }
  EXPECT_TRUE(UiSystemWindows(DWORD(child)).empty());
  EXPECT_EQ(filesOf(child), std::vector<std::string>{});
}

// The command socket of a window's process has an abstract name, which any
// user can bind first. A command for a window in the table goes only to a
// socket that the table's process of this user holds: another user on that
// name neither receives it nor answers for the window.
TEST(WindowTableFiles, ACommandGoesOnlyToTheWindowsOwnProcess) {
  ZR_SKIP_UNLESS_ROOT();
  const zrtest::ScratchDir runtime("zr_wintable_runtime");
  const zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  const std::string received = runtime / "received";
  { std::ofstream create(received); }
  ASSERT_EQ(::chmod(received.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(runtime.Path().c_str(), 0711), 0);
  int listener = -1;
  const zrtest::OtherUserProcess other(
      zrtest::kOtherUid,
      [&] {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string name = "zr_windows." + std::to_string(::getpid());
        std::memcpy(a.sun_path + 1, name.data(), name.size());
        const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(listener, 4) == 0;
      },
      [&] {
        for (;;) {
          const int fd = ::accept(listener, nullptr, nullptr);
          if (fd < 0) continue;
          char request[8];
          if (::recv(fd, request, sizeof request, MSG_WAITALL) == ssize_t(sizeof request))
            std::ofstream(received) << "command";
          const char handled = 1;
          (void)!::send(fd, &handled, 1, MSG_NOSIGNAL);
          ::close(fd);
        }
      });
  ASSERT_TRUE(other.Ready());
  // The table and held lock of a process of ours with that number.
  const std::string folder = runtime / "zr_wintables";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string stem = folder + "/" + std::to_string(other.Pid());
  const uintptr_t handle = 0x7FFFFF00;
  { std::ofstream(stem + ".table") << "ZR window table 1\n" << handle << " 0 1 1 \n"; }
  const int lock = ::open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(UiSendSystemCommand(reinterpret_cast<HWND>(handle), SC_MINIMIZE));
  std::string got;
  std::getline(std::ifstream(received), got);
  EXPECT_EQ(got, "") << "the other user received the command";
  ::close(lock);
}

// A top-level window counts as a holder of its title also where no title was
// ever registered: a runtime folder made afresh, as on a machine just started.
TEST(WindowLookup, ATopLevelWindowHoldsItsTitleInAFreshRuntimeFolder) {
  const std::u16string title = u"Fresh " + Utf8ToUtf16(std::to_string(getpid()));
  UiCreateParams p;
  p.className = u"ZrPlain";
  p.text = title;
  p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  p.rect = CRect(0, 0, 50, 50);
  HWND h = UiCreateWindow(p);  // the process's table stays where it is
  ASSERT_NE(h, nullptr);
  const zrtest::ScratchDir runtime("zr_title_runtime");
  const zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  int holders[2] = {};
  EXPECT_EQ(CMyExecuteProc::FindWindowTitleHolders(title.c_str(), holders, 2), 1);
  EXPECT_EQ(holders[0], getpid());
  DestroyWindow(h);
}

}  // namespace

// Within one process: a window that appears while the search waits is acted on
// at the next pass; no match at all gives 0 after about 10.1 s.
TEST(WindowLookup, MinimiseWaitsForTheWindowAndGivesUp) {
  class LateDlg : public CMyDlgBase {
   public:
    ~LateDlg() override { OnReleaseSubClass(); }
  } late;
  CProcessAndThreadSnapShot snap;
  const std::u16string title = u"Late " + Utf8ToUtf16(std::to_string(getpid()));
  auto search = std::async(std::launch::async, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = snap.MinizeTopParentWindow(DWORD(getpid()), CString(title), 0);
    return std::make_pair(r, std::chrono::steady_clock::now() - t0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(late.DoDialog(CString(title), 10, 10, 200, 100, 0, 1, 1, 0, 1, nullptr), 0);
  ASSERT_EQ(search.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  auto [found, took] = search.get();
  EXPECT_EQ(found, 1);
  EXPECT_LT(took, std::chrono::seconds(5));
  UiWindowState s;
  ASSERT_TRUE(UiGetWindowState(late.m_hWnd, s));
  EXPECT_TRUE(s.minimised);
  late.CloseWindow(0);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(snap.MinizeTopParentWindow(DWORD(getpid()), CString(u"no such window title"), 0), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT(seconds, 10.1 - 0.5);
}

// Tray icons end with their process, so the sweep leaves the icons of a
// running program as they are.
TEST(WindowLookup, TheTaskbarSweepKeepsTheIconsOfRunningPrograms) {
  UiTakeTrayRecords();
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = reinterpret_cast<HWND>(uintptr_t(4711));
  d.uID = 7;
  d.uFlags = NIF_TIP;
  std::u16string tip = u"sweep";
  std::copy(tip.begin(), tip.end(), d.szTip);
  ASSERT_EQ(Shell_NotifyIconW(NIM_ADD, &d), 1);
  const size_t before = UiGetTrayIcons().size();
  CProcessAndThreadSnapShot::RefreshTaskbarIcon();
  EXPECT_EQ(UiGetTrayIcons().size(), before);
  EXPECT_EQ(UiTakeTrayRecords().size(), 1u);  // only the add: the sweep asked for nothing
  EXPECT_EQ(Shell_NotifyIconW(NIM_DELETE, &d), 1);
}
