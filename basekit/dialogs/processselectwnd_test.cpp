#include "basekit/dialogs/processselectwnd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>

#include "basekit/system/processsnapshot.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uiselect.h"
#include "platform/ui/uiselect_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

constexpr int kBound = 5000;

using ProcessSelectTest = UiSelectFixture<UiSelectMode::Show>;

// The shown list box of the process selection, once its thread is idle.
HWND WaitList() {
  HWND list = nullptr;
  HWND top = UiWaitForWindow(
      [&](const UiWindowState& s) {
        if (!s.visible) return false;
        for (HWND c : UiGetChildren(s.hwnd)) {
          UiWindowState cs;
          if (UiGetWindowState(c, cs) && cs.kind == UiKind::ListBox && !cs.items.empty()) list = c;
        }
        return list != nullptr;
      },
      kBound);
  if (top) UiWaitForThreadIdle(GetWindowThreadId(top), kBound);
  return top ? list : nullptr;
}

// Clicks row i of the list (scrolled to the top first), then OK or Cancel.
void Choose(HWND list, int row, int button) {
  HWND top = GetParent(list);
  if (row >= 0) {
    SendMessageW(list, LB_SETTOPINDEX, WPARAM(row), 0);
    InjectMouseAt(list, UiMouse::Click, POINT{10, 8});
    UiWaitForThreadIdle(GetWindowThreadId(top), kBound);
  }
  UiWindowState ok;
  UiGetWindowState(GetDlgItem(top, button), ok);
  InjectMouse(UiMouse::Click, POINT{ok.window.left + 2, ok.window.top + 2});
}

TEST_F(ProcessSelectTest, OwnRowGivesOwnIdAndCancelKeepsTheVariable) {
  const std::string own = "ID: " + std::to_string(getpid()) + " , 用户名: ";
  for (int button : {IDOK, IDCANCEL}) {
    int pid = -5;
    auto run = std::async(std::launch::async,
                          [&] { return CProcessAndThreadSnapShot::DispProcessSelectWndAndReturnSelectProcessID(pid); });
    HWND list = WaitList();
    ASSERT_NE(list, nullptr);
    UiWindowState s;
    ASSERT_TRUE(UiGetWindowState(list, s));
    int mine = -1;
    // One row per process of the snapshot: ids ascending, each once, pid 1 among them.
    long previous = 0;
    bool init = false;
    for (size_t i = 0; i < s.items.size(); ++i) {
      const std::string row = Utf16ToUtf8(s.items[i]);
      const size_t at = row.find(", ID: ");
      ASSERT_NE(at, std::string::npos) << row;
      const long id = std::stol(row.substr(at + 6));
      EXPECT_GT(id, previous) << row;
      previous = id;
      init = init || id == 1;
      if (row.find(own) != std::string::npos) mine = int(i);
    }
    EXPECT_TRUE(init) << "no row of process 1";
    ASSERT_GE(mine, 0) << "no row of this process";
    CString name;
    CProcessAndThreadSnapShot::GetProcessNameFromProcessID(DWORD(getpid()), name);
    EXPECT_EQ(Utf16ToUtf8(s.items[size_t(mine)]).rfind(Utf16ToUtf8(name.GetString()) + ", " + own, 0), 0u);
    Choose(list, mine, button);
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    if (button == IDOK) {
      EXPECT_EQ(run.get(), 1);
      EXPECT_EQ(pid, getpid());
    } else {
      EXPECT_EQ(run.get(), 0);
      EXPECT_EQ(pid, -5);
    }
  }
}

TEST_F(ProcessSelectTest, RowWithSubstituteTextCanBeChosen) {
  CMyArray<int> ids;
  CMyArray<CString> names, accounts;
  ids.Add(11), ids.Add(22);
  names.Add(CString(u"a")), names.Add(CString(u"由于用户权限不足，无法获取进程的名字"));
  accounts.Add(CString(u"root")), accounts.Add(CString(u"由于权限不足，无法获取进程隶属的用户名"));
  CProcessSanpShotSelectProcessWnd wnd;
  auto run = std::async(std::launch::async, [&] { return wnd.GetSelectProcessIndex(ids, names, accounts); });
  HWND list = WaitList();
  ASSERT_NE(list, nullptr);
  UiWindowState s;
  ASSERT_TRUE(UiGetWindowState(list, s));
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[1], u"由于用户权限不足，无法获取进程的名字, ID: 22 , 用户名: 由于权限不足，无法获取进程隶属的用户名");
  Choose(list, 1, IDOK);
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.get(), 1);
}

TEST_F(ProcessSelectTest, UnattendedNeverShowsTheWindow) {
  SetUiSelectMode(UiSelectMode::Unattended);
  int pid = -5;
  EXPECT_EQ(CProcessAndThreadSnapShot::DispProcessSelectWndAndReturnSelectProcessID(pid), 0);
  EXPECT_EQ(pid, -5);
  CMyArray<PROCESSENTRY32W> all;
  CProcessAndThreadSnapShot::EnumAllProcess(all);
  PushUiSelectAnswer(UiSelectAnswer::MakeIndex(0));
  EXPECT_EQ(CProcessAndThreadSnapShot::DispProcessSelectWndAndReturnSelectProcessID(pid), 1);
  EXPECT_EQ(pid, int(all[0].th32ProcessID));  // the lowest id stays while this test runs
  const auto q = TakeUiQuestions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].kind, UiQuestionKind::SelectProcess);
  EXPECT_EQ(q[0].title, u"选择进程");
}

TEST_F(ProcessSelectTest, ARowThatWasNotChosenIsNeverTheAnswer) {
  CMyArray<int> ids;
  CMyArray<CString> names, accounts;
  ids.Add(11), ids.Add(22);
  names.Add(CString(u"a")), names.Add(CString(u"b"));
  accounts.Add(CString(u"root")), accounts.Add(CString(u"root"));
  // Unattended: a scripted row just past the last one is no row.
  SetUiSelectMode(UiSelectMode::Unattended);
  PushUiSelectAnswer(UiSelectAnswer::MakeIndex(2));
  {
    CProcessSanpShotSelectProcessWnd wnd;
    EXPECT_EQ(wnd.GetSelectProcessIndex(ids, names, accounts), -1);
  }
  // Shown: a row clicked, OK pressed and the pointer released off the
  // button (no click), then Cancel: the dialog was cancelled.
  SetUiSelectMode(UiSelectMode::Show);
  CProcessSanpShotSelectProcessWnd wnd;
  auto run = std::async(std::launch::async, [&] { return wnd.GetSelectProcessIndex(ids, names, accounts); });
  HWND list = WaitList();
  ASSERT_NE(list, nullptr);
  HWND top = GetParent(list);
  InjectMouseAt(list, UiMouse::Click, POINT{10, 8});
  HWND ok = GetDlgItem(top, IDOK);
  InjectMouseAt(ok, UiMouse::Down, POINT{2, 2});
  InjectMouseAt(ok, UiMouse::Up, POINT{-40, -40});
  UiWaitForThreadIdle(GetWindowThreadId(top), kBound);
  EXPECT_TRUE(IsWindow(top));
  Choose(list, -1, IDCANCEL);
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.get(), -1);
}

}  // namespace
