#include "basekit/dialogs/mypopupmenu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/dialogs/inmodeldialogcreatethread.h"
#include "platform/ui/uiinject.h"

namespace {

constexpr int kBound = 5000;

bool SharedIdle() {
  int id = 0;
  CMyDlgBase::m_cInModelDlgThread().GetCurrentRunThreadID(id);
  return UiWaitForThreadIdle(DWORD(id), kBound);
}

class TestMenu : public CMyPopUpMenu {
 public:
  std::mutex mu;
  std::vector<std::pair<int, int>> chosen;
  CSmartPointer<CMyPopUpMenuPage, 0> sub;
  bool withSub = false;

 protected:
  void OnCreateMenu(int, CMyPopUpMenuPage& root) override {
    root.AppendMenuItem(u"Alpha", 1);
    root.AppendDivideLine();
    root.AppendMenuItem(u"Beta is longer", 2);
    if (withSub) {
      sub = CSmartPointer<CMyPopUpMenuPage, 0>(1);
      sub->AppendMenuItem(u"Sub one", 31);
      sub->AppendMenuItem(u"Sub two", 32);
      root.AppendSubMenuPage(u"More", sub);
    }
  }
  void OnSelectMenuItem(int menuId, int itemId) override {
    std::lock_guard<std::mutex> lk(mu);
    chosen.emplace_back(menuId, itemId);
  }

 public:
  std::vector<std::pair<int, int>> Chosen() {
    std::lock_guard<std::mutex> lk(mu);
    return chosen;
  }
};

// The visible tool windows (menu pages), in creation order.
std::vector<UiWindowState> Pages() {
  std::vector<UiWindowState> r;
  for (HWND h : UiGetTopLevelWindows()) {
    UiWindowState s;
    if (UiGetWindowState(h, s) && s.visible && (s.exStyle & WS_EX_TOOLWINDOW)) r.push_back(s);
  }
  return r;
}

// Opens menu with its sub-menu row at 200, 200 and hovers that row (the
// fourth: 20 + 5 + 20, then 20 more); the root page's client rectangle.
CRect OpenAndHoverTheSubMenuRow(TestMenu& menu) {
  CMyDlgBase::InitClass();
  menu.withSub = true;
  menu.CreateMenu(200, 200, 9, nullptr);
  EXPECT_TRUE(SharedIdle());
  const auto pages = Pages();
  EXPECT_EQ(pages.size(), 1u);
  const CRect root = pages.empty() ? CRect() : pages[0].client;
  InjectMouse(UiMouse::Move, POINT{root.left + 10, root.top + 50});
  EXPECT_TRUE(SharedIdle());
  return root;
}

int TextWidth(const char16_t* text) {
  CDrawBoardDc dc;
  float w = 0, h = 0;
  dc.GetTextArea(20, text, w, h);
  return int(w);
}

}  // namespace

TEST(PopUpMenu, PageSizePlacementAndPicture) {
  CMyDlgBase::InitClass();
  {
    TestMenu menu;
    menu.CreateMenu(100, 100, 7, nullptr);
    ASSERT_TRUE(SharedIdle());
    auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].client.Height(), 45);
    EXPECT_EQ(pages[0].client.Width(), int(float(TextWidth(u"Beta is longer")) + 12));
    EXPECT_EQ(pages[0].window.left, 100);
    // The picture: background, a divider line, a highlighted item after a hover.
    InjectMouse(UiMouse::Move, POINT{pages[0].client.left + 10, pages[0].client.top + 30});
    ASSERT_TRUE(SharedIdle());
    const std::string png = testing::TempDir() + "zr_menu_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(RenderWindowToPng(pages[0].hwnd, png));
    std::remove(png.c_str());
    // A divider never highlights and ignores clicks.
    InjectMouse(UiMouse::Move, POINT{pages[0].client.left + 10, pages[0].client.top + 22});
    InjectMouse(UiMouse::Click, POINT{pages[0].client.left + 10, pages[0].client.top + 22});
    ASSERT_TRUE(SharedIdle());
    EXPECT_TRUE(menu.Chosen().empty());
    EXPECT_EQ(Pages().size(), 1u);
    // Another window activated: every page closes without a report.
    CWnd other;
    other.CreateEx(0, u"ZrOther", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0);
    InjectActivate(other.m_hWnd);
    ASSERT_TRUE(SharedIdle());
    ASSERT_TRUE(SharedIdle());
    EXPECT_TRUE(Pages().empty());
    EXPECT_TRUE(menu.Chosen().empty());
    // This thread does not turn a message loop while it waits for the next
    // page: its window must not be the active one then.
    other.DestroyWindow();
    // Near the right screen edge the root page ends at x.
    menu.CreateMenu(1910, 100, 8, nullptr);
    ASSERT_TRUE(SharedIdle());
    pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].window.left, 1910 - pages[0].client.Width());
  }
  ASSERT_TRUE(SharedIdle());
  EXPECT_TRUE(Pages().empty());
}

TEST(PopUpMenu, SubPageOpensAndAChoiceReportsAndCloses) {
  TestMenu menu;
  const CRect root = OpenAndHoverTheSubMenuRow(menu);
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].window.left, root.right - 3);
  EXPECT_EQ(pages[1].window.top, root.top + 45);
  // Into the sub-page: both stay open.
  const CRect sub = pages[1].client;
  InjectMouse(UiMouse::Move, POINT{sub.right - 8, sub.top + 25});
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(Pages().size(), 2u);
  InjectMouse(UiMouse::Click, POINT{sub.right - 8, sub.top + 25});
  ASSERT_TRUE(SharedIdle());
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(menu.Chosen(), (std::vector<std::pair<int, int>>{{9, 32}}));
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(menu.GetShownPageCount(), 0);
}

TEST(PopUpMenu, HoveringTheSubMenuRowAgainOpensNoSecondPage) {
  {
    TestMenu menu;
    const CRect root = OpenAndHoverTheSubMenuRow(menu);
    InjectMouse(UiMouse::Move, POINT{root.left + 12, root.top + 52});
    ASSERT_TRUE(SharedIdle());
    EXPECT_EQ(Pages().size(), 2u);
    EXPECT_EQ(menu.GetShownPageCount(), 2);
  }
  ASSERT_TRUE(SharedIdle());
  EXPECT_TRUE(Pages().empty());
}

TEST(PopUpMenu, ANewMenuClosesTheSubPageTheOldOneShowed) {
  TestMenu menu;
  OpenAndHoverTheSubMenuRow(menu);
  ASSERT_EQ(Pages().size(), 2u);
  // The next menu replaces both pages of the first one.
  menu.CreateMenu(100, 100, 10, nullptr);
  ASSERT_TRUE(SharedIdle());
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].window.left, 100);
  EXPECT_EQ(menu.GetShownPageCount(), 1);
}
