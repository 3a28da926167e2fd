#include "platform/ui/traynotify.h"

#include <gtest/gtest.h>

#include <cstring>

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
