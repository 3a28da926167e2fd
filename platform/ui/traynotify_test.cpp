#include "platform/ui/traynotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ui/uiservices.h"
#include "testsupport/childprocess.h"

// A tip without its zero is read within the record's array: 127 characters
// (it was read on past the array to whatever zero followed).
TEST(TrayNotify, ATipWithoutItsZeroIsReadWithinItsArray) {
  struct {
    NOTIFYICONDATAW d;
    char16_t after[8];
  } b;
  std::memset(&b, 0x41, sizeof b);  // no zero anywhere in the tip, nor after it
  b.after[7] = 0;
  b.d.cbSize = sizeof b.d;
  b.d.hWnd = nullptr;
  b.d.uID = 77;
  b.d.uFlags = NIF_TIP;
  UiRestartNotificationArea();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &b.d));
  const auto icons = UiGetTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, std::u16string(127, u'\x4141'));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &b.d));
  UiTakeTrayRecords();
}

// A tray icon's refresh thread adds its icon again and again, also while the
// program ends by exit() with the icon still shown: the notification area
// and the icons' pictures stay readable through the static destructors. The
// child's refresher adds the icon (or looks up its picture) without pause
// while its main thread exits; a read of a destroyed table stops the child
// (the address sanitizer's report, or a crash or a changed answer in a plain
// build).
TEST(TrayNotifyExitChild, RefreshesTheIconWhileTheProgramExits) {
  const char* what = std::getenv("ZR_TEST_TRAY_EXIT");
  if (what == nullptr) GTEST_SKIP() << "runs only as a child of TrayNotify.AnIconRefreshedWhileTheProgramExitsKeepsItsTables";
  const std::string which = what;
  constexpr int kIcon = 4711;
  const std::string picture = "/a/folder/of/the/program/icons/tray-icon-refreshed-at-exit.png";
  SetIconPngPath(kIcon, picture);
  static NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.uID = kIcon;
  d.uFlags = NIF_ICON | NIF_TIP;
  d.hIcon = kIcon;
  std::memcpy(d.szTip, u"a tip", sizeof u"a tip");
  Shell_NotifyIconW(NIM_ADD, &d);
  std::atomic<int> rounds{0};
  std::thread refresher([&, which, picture] {
    for (int i = 1;; ++i) {
      if (which == "area") {
        if (Shell_NotifyIconW(NIM_ADD, &d)) std::abort();  // the icon is there: the add is refused
        if (i % 256 == 0) UiTakeTrayRecords();              // the records are the test's: kept few
      } else if (GetIconPngPath(kIcon) != picture) {
        std::abort();
      }
      rounds.fetch_add(1, std::memory_order_relaxed);
    }
  });
  refresher.detach();
  while (rounds.load() < 1000) std::this_thread::yield();
  std::exit(0);
}

TEST(TrayNotify, AnIconRefreshedWhileTheProgramExitsKeepsItsTables) {
  for (const char* what : {"area", "picture"}) {
    const pid_t child = zrtest::SpawnSelf("TrayNotifyExitChild.RefreshesTheIconWhileTheProgramExits",
                                          {std::string("ZR_TEST_TRAY_EXIT=") + what});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << what;
  }
}

// The headless area keeps an icon per window and id: an add of one it has,
// or a change or removal of one it lacks, is refused; icons of one id on
// two windows are two icons.
TEST(TrayNotify, AnIconIsItsWindowAndIdTogether) {
  UiRestartNotificationArea();
  UiTakeTrayRecords();
  auto data = [](uintptr_t window, UINT id, const char16_t* tip) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = reinterpret_cast<HWND>(window);
    d.uID = id;
    d.uFlags = NIF_TIP;
    for (int i = 0; tip[i] && i < 127; ++i) d.szTip[i] = tip[i];
    return d;
  };
  const NOTIFYICONDATAW a = data(0x10, 5, u"a"), b = data(0x20, 5, u"b"), b2 = data(0x20, 5, u"b2"),
                        c = data(0x20, 6, u"c");
  struct Step {
    DWORD message;
    const NOTIFYICONDATAW* d;
    BOOL result;
  };
  const Step steps[] = {
      {NIM_ADD, &a, 1},    {NIM_ADD, &b, 1},    {NIM_ADD, &b2, 0},   {NIM_MODIFY, &c, 0},
      {NIM_DELETE, &c, 0}, {NIM_MODIFY, &b2, 1}, {NIM_DELETE, &a, 1}, {NIM_DELETE, &a, 0},
  };
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(Shell_NotifyIconW(steps[i].message, steps[i].d), steps[i].result) << "step " << i;
  const auto icons = UiGetTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].window, reinterpret_cast<HWND>(uintptr_t(0x20)));
  EXPECT_EQ(icons[0].tip, u"b2");
  EXPECT_EQ(UiTakeTrayRecords().size(), std::size(steps));
  // A restarted area has forgotten every icon.
  UiRestartNotificationArea();
  EXPECT_TRUE(UiGetTrayIcons().empty());
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &b));
  UiTakeTrayRecords();
}
