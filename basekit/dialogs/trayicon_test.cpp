#include "basekit/dialogs/trayicon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/uiservices.h"

namespace {
constexpr unsigned kIcon = 4711;
constexpr unsigned kMessage = WM_USER + 77;

int Adds(const std::vector<UiTrayRecord>& r) {
  int n = 0;
  for (auto& x : r) n += x.message == NIM_ADD && x.result;
  return n;
}
int Deletes(const std::vector<UiTrayRecord>& r) {
  int n = 0;
  for (auto& x : r) n += x.message == NIM_DELETE && x.result;
  return n;
}
}  // namespace

TEST(TrayIcon, ShowRefreshRemove) {
  SetIconPngPath(kIcon, "tray.png");
  CWnd owner;
  owner.CreateEx(0, u"ZrTrayOwner", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  UiTakeTrayRecords();
  {
    CTrayIcon tray;
    const std::u16string tip(200, u't');
    EXPECT_EQ(tray.SetUpTrayIcon(kIcon, kMessage, owner.m_hWnd, tip.c_str()), 1);
    auto icons = UiGetTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].callbackMessage, kMessage);
    EXPECT_EQ(icons[0].id, kIcon);
    EXPECT_EQ(icons[0].tip, std::u16string(127, u't'));
    // A restarted notification area gets the icon back within one refresh period.
    UiRestartNotificationArea();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTrayIcon::kRefreshMs + 2000);
    while (UiGetTrayIcons().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(UiGetTrayIcons().size(), 1u);
    UiTakeTrayRecords();
    EXPECT_EQ(tray.DestroyTrayIcon(), 1);
    EXPECT_EQ(tray.DestroyTrayIcon(), 1);
    EXPECT_EQ(Deletes(UiTakeTrayRecords()), 1);
    tray.SetUpTrayIcon(kIcon, kMessage, owner.m_hWnd, u"again");
  }
  // Destroying the object removed the icon, and nothing adds it afterwards.
  auto r = UiTakeTrayRecords();
  EXPECT_EQ(Deletes(r), 1);
  EXPECT_TRUE(UiGetTrayIcons().empty());
  EXPECT_EQ(Adds(UiTakeTrayRecords()), 0);
  {
    CTrayIcon tray;
    EXPECT_THROW(tray.SetUpTrayIcon(4712, kMessage, owner.m_hWnd, u"missing"), CMy_Assert_Exception);
  }
  SetIconPngPath(kIcon, "");
}

TEST(TrayIcon, MinimisePostsTheSystemCommand) {
  CWnd owner;
  owner.CreateEx(0, u"ZrTrayOwner", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  CTrayIcon::SCMiniMize(owner.m_hWnd);
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, owner.m_hWnd);
  EXPECT_EQ(m.message, UINT(WM_SYSCOMMAND));
  EXPECT_EQ(m.wParam, WPARAM(0xF020));
}

TEST(TrayIcon, ASecondSetUpReplacesTheShownIcon) {
  SetIconPngPath(kIcon, "tray.png");
  SetIconPngPath(kIcon + 1, "tray2.png");
  CWnd owner;
  owner.CreateEx(0, u"ZrTrayOwner", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  UiTakeTrayRecords();
  {
    CTrayIcon tray;
    ASSERT_EQ(tray.SetUpTrayIcon(kIcon, kMessage, owner.m_hWnd, u"first"), 1);
    // Another icon: the first one goes, so nothing is left behind that no
    // call could remove.
    ASSERT_EQ(tray.SetUpTrayIcon(kIcon + 1, kMessage, owner.m_hWnd, u"second"), 1);
    auto icons = UiGetTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, kIcon + 1);
    EXPECT_EQ(icons[0].tip, u"second");
    // The same icon with a new tip and message: the area shows the new ones.
    ASSERT_EQ(tray.SetUpTrayIcon(kIcon + 1, kMessage + 1, owner.m_hWnd, u"third"), 1);
    icons = UiGetTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, u"third");
    EXPECT_EQ(icons[0].callbackMessage, kMessage + 1);
    EXPECT_EQ(tray.DestroyTrayIcon(), 1);
    EXPECT_TRUE(UiGetTrayIcons().empty());
  }
  EXPECT_TRUE(UiGetTrayIcons().empty());
  SetIconPngPath(kIcon, "");
  SetIconPngPath(kIcon + 1, "");
}

TEST(TrayIcon, ALongTipReachesTheAreaEndedByItsZero) {
  // The area reads the record's tip as the system's does: up to its zero.
  struct Area : IUiNotificationArea {
    std::u16string tip;
    BOOL Notify(DWORD message, const NOTIFYICONDATAW& d) override {
      if (message == NIM_ADD) tip = std::u16string(d.szTip);
      return 1;
    }
  } area;
  SetIconPngPath(kIcon, "tray.png");
  IUiNotificationArea* old = SetUiNotificationArea(&area);
  {
    CTrayIcon tray;
    const std::u16string tip(300, u't');
    EXPECT_EQ(tray.SetUpTrayIcon(kIcon, kMessage, nullptr, tip.c_str()), 1);
    tray.ReleaseSubClass_CQueueTask_MutiTask_Thread();  // no refresh adds while the area is read
    EXPECT_EQ(area.tip, std::u16string(127, u't'));
    tray.DestroyTrayIcon();
  }
  SetUiNotificationArea(old);
}
