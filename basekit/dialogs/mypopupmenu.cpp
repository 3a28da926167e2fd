/*
 * Measures, places and draws pop-up menu pages and closes them together. CreateMenu builds a root
 * page, has OnCreateMenu fill it and shows it; the page registers itself with the menu before its
 * window opens. From then on the page's WindowProc drives things: a mouse move redraws the canvas,
 * clears highlights on other pages and may open a sub-page, while a click or a deactivation is
 * passed to the menu through ICMyPopUpMenu. The menu's page lists are shared state under m_cLock,
 * which is released before pages are redrawn, closed or destroyed.
 */
#include "basekit/dialogs/mypopupmenu.h"

#include <algorithm>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

namespace {
constexpr unsigned kBackground = 0xF0F0F0;
constexpr unsigned kDivider = 0xB4B4B4;
constexpr unsigned kHighlight = 0xFF0000;
constexpr unsigned kWhite = 0xFFFFFF;
// Half of kTextMargin, so the widest text has 6 pixels free on either side.
constexpr int kTextLeft = 6;
constexpr int kTextMargin = 12;
constexpr int kArrowRoom = 13;
}  // namespace

// Rows scale with the system font: a font height of 12 gives 20 pixels, 15 gives 25, and fractions
// are cut off.
CMyPopUpMenuPage::CMyPopUpMenuPage() : m_nItemHeight(int(20.0 * GetSystemFontHeight() / 12)) {}

CMyPopUpMenuPage::~CMyPopUpMenuPage() { OnReleaseSubClass(); }

void CMyPopUpMenuPage::AppendMenuItem(const WCHAR* text, int itemId) {
  PopUpMenuItem_Struct item;
  item.m_nType = 1;
  item.m_strText = text;
  item.m_nItemID = itemId;
  m_aItems.Add(item);
}

// A divider adds 5 pixels of height, no width and no entry in m_aPlaces, so the pointer cannot
// select it.
void CMyPopUpMenuPage::AppendDivideLine() {
  PopUpMenuItem_Struct item;
  item.m_nType = 2;
  m_aItems.Add(item);
}

void CMyPopUpMenuPage::AppendSubMenuPage(const WCHAR* text, CSmartPointer<CMyPopUpMenuPage, 0>& subPage) {
  PopUpMenuItem_Struct item;
  item.m_nType = 3;
  item.m_strText = text;
  item.m_pSubPage = subPage;
  m_aItems.Add(item);
}

// Items must be appended before this call, because the page size is summed from them here. The
// heights added per type have to match the steps of y in DrawDc, or rows would be cut off or leave
// a gap.
int CMyPopUpMenuPage::CreatePopUpMenu(int x, int y, int menuId, ICMyPopUpMenu* menu, int altDx, int altDy) {
  m_pMenu = menu;
  m_nMenuId = menuId;
  int sw = 0, sh = 0;
  GetValidScreenResolution(sw, sh);
  float height = 0, width = 0;
  for (int i = 0; i < m_aItems.GetSize(); ++i) {
    const PopUpMenuItem_Struct& item = m_aItems[i];
    float tw = 0, th = 0;
    if (item.m_nType != 2) m_cCanvas.GetTextArea(float(m_nItemHeight), item.m_strText, tw, th);
    if (item.m_nType == 1) {
      height += float(m_nItemHeight);
      width = std::max(width, tw + kTextMargin);
    } else if (item.m_nType == 2) {
      height += kDividerHeight;
    } else {
      height += float(m_nItemHeight);
      width = std::max(width, tw + kTextMargin + kArrowRoom);
    }
  }
  // On overflow the page ends at x + altDx instead of starting at x. With x = 1910, a width of
  // 100, a screen of 1920 and altDx = 0, 2010 does not fit and px becomes 1810.
  int px = (float(x) + width <= float(sw)) ? x : x + altDx - int(width);
  int py = (float(y) + height <= float(sh)) ? y : y + altDy - int(height);
  px = std::max(px, 0);
  py = std::max(py, 0);
  // Registered before the window exists: opening it can deactivate the parent page, and
  // OnDiActiveOfMenuPage keeps the menu open only if it finds the newly active page in the list.
  if (m_pMenu) m_pMenu->RegPopUpMenuPageCreate(CSmartPointer<CMyPopUpMenuPage, 0>(this));
  m_cCanvas.UnLockBackDrawSize();
  m_cCanvas.SetBackDrawSize(std::max(int(width), 1), std::max(int(height), 1));
  // OnPaint just copies the canvas, so the picture has to be complete before the window can be
  // painted.
  DrawDc();
  DoDialog(CString(), px, py, std::max(int(width), 1), std::max(int(height), 1), 0, 0, 0, 1, 1, nullptr);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return 1;
}

BOOL CMyPopUpMenuPage::OnInitDialog() {
  CMyDlgBase::OnInitDialog();
  SetWindowToTopMost(1, 1);
  return TRUE;
}

// Records the row for hit testing. Positions in m_aPlaces differ from item indexes once there is a
// divider: for item, divider, item with 20-pixel rows, place 1 covers y 25 to 45 and holds index
// 2.
void CMyPopUpMenuPage::CalAndRecordItemPlace(CRect& rect, int y, int index) {
  rect = CRect(0, y, m_cCanvas.GetBackDrawDcWidth(), y + m_nItemHeight);
  PopUpMenuLocate_Struct place;
  place.m_rc = rect;
  place.m_nIndex = index;
  m_aPlaces.Add(place);
}

void CMyPopUpMenuPage::DrawMenuItemText(int index, CRect rect, int y, PopUpMenuItem_Struct& item) {
  if (index == m_nSelect) {
    m_cCanvas.PainRect(float(rect.left), float(rect.top), float(rect.right - 1), float(rect.bottom - 1), kHighlight);
    m_cCanvas.Text(kTextLeft, float(y), float(m_nItemHeight), item.m_strText, kWhite, kHighlight);
  } else {
    m_cCanvas.Text(kTextLeft, float(y), float(m_nItemHeight), item.m_strText, 0, 0xFFFFFFFF);
  }
}

void CMyPopUpMenuPage::DrawDc() {
  m_cCanvas.PainBackGround(kBackground);
  // The places are rebuilt on each drawing; without the reset, repeated redraws would pile up
  // duplicates.
  m_aPlaces.SetArraySize(0);
  const int W = m_cCanvas.GetBackDrawDcWidth();
  int y = 0;
  for (int i = 0; i < m_aItems.GetSize(); ++i) {
    PopUpMenuItem_Struct& item = m_aItems[i];
    CRect rect;
    switch (item.m_nType) {
      case 1:
        CalAndRecordItemPlace(rect, y, i);
        DrawMenuItemText(i, rect, y, item);
        y += m_nItemHeight;
        break;
      case 2:
        m_cCanvas.DrawSectionLine(6, float(y + 2), float(W - 6), float(y + 2), 2, kDivider, PS_SOLID);
        y += kDividerHeight;
        break;
      case 3: {
        CalAndRecordItemPlace(rect, y, i);
        DrawMenuItemText(i, rect, y, item);
        // The arrow fits in the extra kArrowRoom. With W = 100, y = 45 and 20-pixel rows its
        // corners are (89, 52), (95, 55) and (89, 58).
        const int half = m_nItemHeight / 2;
        CMyArray<CPointND<float, 2>> arrow;
        arrow.Add(CPointND<float, 2>(float(W - 11), float(y + half - 3)));
        arrow.Add(CPointND<float, 2>(float(W - 5), float(y + half)));
        arrow.Add(CPointND<float, 2>(float(W - 11), float(y + half + 3)));
        m_cCanvas.PolyGon(arrow, i == m_nSelect ? kWhite : 0);
        y += m_nItemHeight;
        break;
      }
      default:
        MY_ASSERT(false, u"CMyPopUpMenuPage: an unknown item type");
    }
  }
}

void CMyPopUpMenuPage::ClearCurSelect() {
  m_nSelect = -1;
  DrawDc();
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMyPopUpMenuPage::OnPaint() {
  PAINTSTRUCT ps;
  CDC* dc = BeginPaint(m_hWnd, &ps);
  if (dc) m_cCanvas.BitBlt2TargetDc(dc, 0, 0, 0xFFFFFFFF);
  EndPaint(m_hWnd, &ps);
}

void CMyPopUpMenuPage::OnMouseMove(CPoint point) {
  m_nSelect = -1;
  int place = -1;
  for (int i = 0; i < m_aPlaces.GetSize(); ++i) {
    const CRect& r = m_aPlaces[i].m_rc;
    // Right and bottom are exclusive, so a pointer at y = 45 between rows 25 to 45 and 45 to 65
    // hits the lower one.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
      m_nSelect = m_aPlaces[i].m_nIndex;
      place = i;
      break;
    }
  }
  DrawDc();
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  // Over a divider the page drops its own highlight but leaves the other pages as they are.
  if (m_nSelect < 0 || !m_pMenu) return;
  m_pMenu->ClearAllCreateMenuPageSelect(CSmartPointer<CMyPopUpMenuPage, 0>(this));
  PopUpMenuItem_Struct& item = m_aItems[m_nSelect];
  // A sub-page whose window already exists is left alone, so moving within the row does not open
  // it twice.
  if (item.m_nType == 3 && item.m_pSubPage != 0 && !item.m_pSubPage->beCurDlgCreate()) {
    // DrawDc has rebuilt m_aPlaces since the hit test, but in the same order, so place still names
    // the same row.
    CRect r = m_aPlaces[place].m_rc;
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ClientToScreen(m_hWnd, &tl);
    ::ClientToScreen(m_hWnd, &br);
    // The sub-page overlaps the row by 3 pixels. If it must flip left, its right edge lands at
    // br.x - 3 + 6 - width, 3 pixels inside the row's left edge; if it must move up, its bottom
    // meets the row's bottom.
    item.m_pSubPage->CreatePopUpMenu(br.x - 3, tl.y, m_nMenuId, m_pMenu, 6 - r.Width(), m_nItemHeight);
  }
}

void CMyPopUpMenuPage::OnLButtonDown() {
  if (m_nSelect < 0 || m_nSelect >= m_aItems.GetSize()) return;
  const PopUpMenuItem_Struct& item = m_aItems[m_nSelect];
  if (item.m_nType == 1 && m_pMenu) m_pMenu->OnSelectMenuPageItem(m_nMenuId, item.m_nItemID);
}

LRESULT CMyPopUpMenuPage::WindowProc(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_MOUSEMOVE: {
      OnMouseMove(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
      return CMyDlgBase::WindowProc(message, w, l);
    }
    case WM_LBUTTONDOWN:
      // The click acts on the row chosen by the last mouse move, not on its own coordinates.
      // Dividers and sub-menu rows fall through to the base class.
      if (m_nSelect >= 0 && m_nSelect < m_aItems.GetSize() && m_aItems[m_nSelect].m_nType == 1) {
        OnLButtonDown();
        return 0;
      }
      return CMyDlgBase::WindowProc(message, w, l);
    case WM_ACTIVATE: {
      const LRESULT r = CMyDlgBase::WindowProc(message, w, l);
      // For WA_INACTIVE, lParam is the handle of the window being activated, and it can be null.
      if (LOWORD(w) == WA_INACTIVE && m_pMenu) m_pMenu->OnDiActiveOfMenuPage(CWnd::FromHandle(reinterpret_cast<HWND>(l)));
      return r;
    }
    default:
      return CMyDlgBase::WindowProc(message, w, l);
  }
}

// ---- The menu ----

CMyPopUpMenu::~CMyPopUpMenu() {
  // The pages close their windows as they go, outside the lock.
  PageTree old;
  TakePages(old, CSmartPointer<CMyPopUpMenuPage, 0>());
}

// Swaps the lists under the lock but destroys nothing: the pages go when the caller's old leaves
// scope, after the lock is free. A closing page can call back into OnDiActiveOfMenuPage, which
// takes the same lock.
void CMyPopUpMenu::TakePages(PageTree& old, CSmartPointer<CMyPopUpMenuPage, 0> newRoot) {
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  old.shown = m_aShown;
  old.retired = m_aRetired;
  old.root = m_pRootPage;
  // Emptied with its elements: a size of 0 alone kept the shown pages held in
  // the storage, so a sub-page of the old tree stayed open under the new menu.
  m_aShown.ReleaseMem();
  m_aRetired.SetArraySize(0);
  m_pRootPage = newRoot;
}

int CMyPopUpMenu::GetShownPageCount() {
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  return m_aShown.GetSize();
}

void CMyPopUpMenu::CreateMenu(int x, int y, int menuId, CWnd* window) {
  if (window) {
    // Window-relative input becomes screen pixels: (10, 5) in a window at (300, 200) opens at
    // (310, 205).
    CRect r;
    window->GetWindowRect(&r);
    x += r.left;
    y += r.top;
  }
  CSmartPointer<CMyPopUpMenuPage, 0> root(1);
  {
    PageTree old;  // the previous tree goes here, never inside a page's handler
    TakePages(old, root);
  }
  OnCreateMenu(menuId, *root);
  root->CreatePopUpMenu(x, y, menuId, this, 0, 0);
}

void CMyPopUpMenu::OnSelectMenuPageItem(int menuId, int itemId) {
  CMyArray<CSmartPointer<CMyPopUpMenuPage, 0>> closing;
  {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    closing = m_aShown;
    // This runs inside a page's button handler: the pages are kept until the
    // next menu (or the menu's end) and their windows close once the handler
    // has returned.
    for (int i = 0; i < m_aShown.GetSize(); ++i) m_aRetired.Add(m_aShown[i]);
    if (m_pRootPage != 0) m_aRetired.Add(m_pRootPage);
    // With the list empty, the deactivations caused by the closing windows find nothing more to
    // close.
    m_aShown.SetArraySize(0);
    m_pRootPage = 0;
  }
  for (int i = 0; i < closing.GetSize(); ++i)
    if (closing[i]->beCurDlgCreate()) closing[i]->PostCloseWindow(0);
  // Runs on the clicked page's thread with m_cLock released, so an override may call methods that
  // take the lock.
  OnSelectMenuItem(menuId, itemId);
}

void CMyPopUpMenu::RegPopUpMenuPageCreate(CSmartPointer<CMyPopUpMenuPage, 0> page) {
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  m_aShown.Add(page);
}

void CMyPopUpMenu::OnDiActiveOfMenuPage(CWnd* activated) {
  CMyArray<CSmartPointer<CMyPopUpMenuPage, 0>> closing;
  {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    // If one of the menu's own pages was activated, nothing closes. A null or foreign window
    // closes all shown pages.
    for (int i = 0; i < m_aShown.GetSize(); ++i)
      if (activated && static_cast<CWnd*>(m_aShown[i].GetPointer()) == activated) return;
    closing = m_aShown;
    m_aShown.SetArraySize(0);
  }
  for (int i = 0; i < closing.GetSize(); ++i)
    if (closing[i]->beCurDlgCreate()) closing[i]->PostCloseWindow(0);
}

void CMyPopUpMenu::ClearAllCreateMenuPageSelect(CSmartPointer<CMyPopUpMenuPage, 0> page) {
  CMyArray<CSmartPointer<CMyPopUpMenuPage, 0>> shown;
  {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    // The copy keeps the pages referenced while they redraw outside the lock.
    shown = m_aShown;
  }
  for (int i = 0; i < shown.GetSize(); ++i)
    if (shown[i].GetPointer() != page.GetPointer()) shown[i]->ClearCurSelect();
}
