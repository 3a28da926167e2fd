/*
 * These tests drive the live dialog on a test clock: they open it on its own thread, change a
 * bound variable or a control, let a known number of passes run, and check the other side. LiveDlg
 * exposes the control handles that the edits and checks go through, and Clock turns pass counts
 * into milliseconds. In each test the Clock is declared before the dialog, so it is destroyed
 * after it and the dialog still closes under the test clock. The bound variables and lists are
 * locals too, so each test closes the dialog itself before it ends.
 */
#include "basekit/dialogs/parameteractiveinoutdlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/ui/uiinject.h"
#include "platform/win/msgbox.h"

namespace {

class LiveDlg : public CParameterActiveInOutDlg {
 public:
  // Takes the column first, then the row's place within that column in the order it was added.
  // Fetch the handle again after each opening, because a new run replaces the row windows.
  HWND Ctrl(int col, int row) { return m_aColumns[col][row]->m_pDataWnd->m_hWnd; }
  std::vector<std::string> listOps;
};

std::u16string Text(HWND h) { return UiGetWindowText(h); }

// Test clock on for one test; passes of 20 ms.
struct Clock {
  Clock() {
    CMyDlgBase::InitClass();
    SetMessageBoxCapture(true);
    UiUseTestClock(true);
  }
  ~Clock() {
    UiUseTestClock(false);
    SetMessageBoxCapture(false);
  }
  // The factor is the dialog's default update period, so Passes(2) advances 40 ms. A test that
  // calls SetActiveUpdateTime would need a factor of its own.
  void Passes(int n) { AdvanceTestClock(uint64_t(20 * n)); }
};

}  // namespace

TEST(ActiveDlg, CallerChangesShowAndShownDecimalsNeverWriteBack) {
  Clock clock;
  LiveDlg dlg;
  double d = 1.0, fine = 0.12345;
  dlg.AddDataEdit(u"d", 0, 6, d, 3, 1, 1, nullptr);
  dlg.AddDataEdit(u"fine", 0, 6, fine, 2, 1, 2, nullptr);
  dlg.SetCaptionName(u"live doubles");
  EXPECT_EQ(dlg.Async_DoParameterDlg(0, 0, 1.0f, 1, nullptr), 1);
  // With a timeout of 0 this only asks whether the thread has ended; 0 means the dialog is still
  // up.
  EXPECT_EQ(dlg.Sync_WaitCloseWindow(0), 0);
  clock.Passes(2);
  d = 2.5;
  // The count is taken right before a single period, so the check below proves exactly one pass
  // per 20 ms.
  const int passes = dlg.GetUpdatePassCount();
  clock.Passes(1);
  EXPECT_EQ(dlg.GetUpdatePassCount(), passes + 1);
  EXPECT_EQ(Text(dlg.Ctrl(0, 0)), u"2.5" u"00");
  clock.Passes(10);
  EXPECT_EQ(Text(dlg.Ctrl(0, 1)), u"0.12");
  EXPECT_EQ(fine, 0.12345);
  // A user edit and a caller change in the same period: the user wins.
  SetWindowTextW(dlg.Ctrl(0, 0), u"7.25");
  // No time passes between the edit and this store, so a single pass meets both differences at
  // once.
  d = 9;
  clock.Passes(1);
  EXPECT_EQ(d, 7.25);
  // The text stays as typed; it is not rewritten with the row's three decimals as "7.250".
  EXPECT_EQ(Text(dlg.Ctrl(0, 0)), u"7.25");
  EXPECT_EQ(dlg.Sync_CloseWindow(1), 1);
  EXPECT_EQ(dlg.Sync_WaitCloseWindow(0), 1);
  EXPECT_EQ(dlg.Sync_CloseWindow(1), 1);
}

TEST(ActiveDlg, OnlyValidEntriesReachTheVariable) {
  Clock clock;
  LiveDlg dlg;
  int n = 0, ranged = 50;
  dlg.AddDataEdit(u"n", 0, 6, n, 1, 1, nullptr);
  dlg.AddDataEditRange(u"ranged", 0, 6, ranged, 10, 100, 1, 2, nullptr);
  dlg.SetCaptionName(u"live ints");
  dlg.Async_DoParameterDlg(0, 0, 1.0f, 1, nullptr);
  clock.Passes(2);
  const HWND e = dlg.Ctrl(0, 0), r = dlg.Ctrl(0, 1);
  SetWindowTextW(e, u"1");
  clock.Passes(1);
  EXPECT_EQ(n, 1);
  SetWindowTextW(e, u"12");
  clock.Passes(1);
  EXPECT_EQ(n, 12);
  for (const char16_t* partial : {u"", u"-"}) {
    SetWindowTextW(e, partial);
    clock.Passes(1);
    EXPECT_EQ(n, 12);
  }
  // 5 lies below the row's minimum of 10, so two passes leave the variable at 50, while 55 further
  // down is taken.
  SetWindowTextW(r, u"5");
  clock.Passes(2);
  EXPECT_EQ(ranged, 50);
  SetWindowTextW(r, u"55");
  clock.Passes(1);
  EXPECT_EQ(ranged, 55);
  EXPECT_EQ(dlg.Sync_CloseWindow(0), 1);
}

TEST(ActiveDlg, ListsStringsAndReopening) {
  Clock clock;
  LiveDlg dlg;
  CSmartPointer<CMyArray<CMyStringW>, 0> items(1);
  items->Add(CMyStringW(u"a"));
  items->Add(CMyStringW(u"b"));
  // The low byte of 0x100 is zero, so the box starts unchecked. The bit above it must survive the
  // tick, which therefore gives 0x101 and not 1.
  int sel = 1, flag = 0x100;
  CString s(u"text");
  dlg.AddListBox(u"list", 0, 6, items, sel, 3, 1, 1, nullptr);
  dlg.AddDataEdit(u"s", 0, 6, s, 1, 2, nullptr);
  dlg.AddDataEditBool(u"flag", 0, 6, flag, 1, 3, nullptr);
  dlg.SetCaptionName(u"live lists");
  int firstWidth = 0;
  CRect firstRect;
  for (int run = 0; run < 2; ++run) {
    const int passesBefore = dlg.GetUpdatePassCount();
    dlg.Async_DoParameterDlg(0, 0, 1.0f, 1, nullptr);
    clock.Passes(2);
    // The open returns with its timers set: the first pass (which builds the list) has run.
    EXPECT_GT(dlg.GetUpdatePassCount(), passesBefore) << "run " << run;
    const HWND lb = dlg.Ctrl(0, 0);
    UiWindowState st;
    UiGetWindowState(lb, st);
    EXPECT_EQ(st.curSel, 1);
    EXPECT_EQ(st.items.size(), 2u);
    // Rebuilt only when an item's text changes, keeping the shadow selection.
    SendMessageW(lb, LB_ADDSTRING, 0, LPARAM(u"marker"));
    // The marker is not in the bound array. It lives through two passes with unchanged items and
    // is gone once "a" becomes "A" and the list is rebuilt.
    clock.Passes(2);
    UiGetWindowState(lb, st);
    EXPECT_EQ(st.items.size(), 3u);
    dlg.Lock();
    (*items)[0] = u"A";
    dlg.Unlock();
    clock.Passes(1);
    UiGetWindowState(lb, st);
    EXPECT_EQ(st.items, (std::vector<std::u16string>{u"A", u"b"}));
    EXPECT_EQ(st.curSel, 1);
    // Strings and check boxes both ways.
    dlg.Lock();
    s = u"caller";
    dlg.Unlock();
    clock.Passes(1);
    EXPECT_EQ(Text(dlg.Ctrl(0, 1)), u"caller");
    SendMessageW(dlg.Ctrl(0, 2), BM_SETCHECK, 1, 0);
    clock.Passes(1);
    EXPECT_EQ(flag, 0x101);
    EXPECT_EQ(dlg.Sync_CloseWindow(0), 1);
    (*items)[0] = u"a";
    // The dialog thread has ended by now, so the start values are restored without the lock.
    flag = 0x100;
    // The second run lays out and builds as the first did.
    if (run == 0) {
      firstWidth = dlg.GetDialogWidth();
      firstRect = st.window;
    } else {
      EXPECT_EQ(dlg.GetDialogWidth(), firstWidth);
      EXPECT_EQ(st.window.Width(), firstRect.Width());
    }
  }
}

TEST(ActiveDlg, CallerThreadChangesStringsUnderTheLock) {
  Clock clock;
  LiveDlg dlg;
  CSmartPointer<CMyArray<CMyStringW>, 0> items(1);
  items->Add(CMyStringW(u"x"));
  int sel = 0;
  CString s(u"s");
  CMyStringW w(u"w");
  dlg.AddListBox(u"list", 0, 6, items, sel, 3, 1, 1, nullptr);
  dlg.AddDataEdit(u"s", 0, 6, s, 1, 2, nullptr);
  dlg.AddDataDisp(u"w", 0, 6, w, 1, 1, 3, nullptr);
  dlg.SetCaptionName(u"live race");
  dlg.Async_DoParameterDlg(0, 0, 1.0f, 1, nullptr);
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    for (int i = 0; !stop; ++i) {
      dlg.Lock();
      s.Format(u"s%d", i);
      w = CMyStringW(s.GetString());
      (*items)[0] = w;
      // Swings the index between no selection (-1, for even i) and the first item, so the
      // selection keeps changing together with the texts.
      sel = i % 2 ? 0 : -1;
      dlg.Unlock();
      std::this_thread::yield();
    }
  });
  const int before = dlg.GetUpdatePassCount();
  // This makes 101 × 10 = 1010 passes, ten more than the check below asks for.
  for (int i = 0; i < 101; ++i) clock.Passes(10);
  stop = true;
  // The caller thread uses the dialog and the locals by reference, so it is joined before the
  // dialog closes and they go out of scope.
  caller.join();
  EXPECT_GE(dlg.GetUpdatePassCount() - before, 1000);
  EXPECT_EQ(dlg.Sync_CloseWindow(0), 1);
}

TEST(ActiveDlg, IntAndStringRowsGoBothWays) {
  Clock clock;
  LiveDlg dlg;
  int n = 3, sel = 0;
  CString s(u"s");
  CMyStringW w(u"w");
  CSmartPointer<CMyArray<CString>, 0> items(1);
  items->Add(CString(u"one"));
  items->Add(CString(u"two"));
  dlg.AddDataEdit(u"n", 0, 6, n, 1, 1, nullptr);
  dlg.AddDataEdit(u"s", 0, 6, s, 1, 2, nullptr);
  dlg.AddDataEdit(u"w", 0, 6, w, 1, 3, nullptr);
  dlg.AddDropdownList(u"pick", 0, 6, items, sel, 1, 4, nullptr);
  dlg.SetCaptionName(u"live both ways");
  dlg.Async_DoParameterDlg(0, 0, 1.0f, 1, nullptr);
  clock.Passes(2);
  EXPECT_EQ(Text(dlg.Ctrl(0, 0)), u"3");
  // The caller's change shows; the user's edits reach the variables.
  n = 17;
  dlg.Lock();
  sel = 1;
  dlg.Unlock();
  clock.Passes(1);
  EXPECT_EQ(Text(dlg.Ctrl(0, 0)), u"17");
  EXPECT_EQ(n, 17);
  UiWindowState st;
  UiGetWindowState(dlg.Ctrl(0, 3), st);
  EXPECT_EQ(st.curSel, 1);
  SetWindowTextW(dlg.Ctrl(0, 1), u"typed");
  SetWindowTextW(dlg.Ctrl(0, 2), u"wide");
  clock.Passes(1);
  // Reading the strings needs the lock as much as writing them does, since a pass may be storing
  // into them.
  dlg.Lock();
  EXPECT_EQ(s.str(), u"typed");
  EXPECT_EQ(std::u16string(w.GetBuffer()), u"wide");
  dlg.Unlock();
  EXPECT_EQ(dlg.Sync_CloseWindow(0), 1);
}
