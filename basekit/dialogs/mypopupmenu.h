// Owner-drawn pop-up menus. A menu is a tree of pages; each page is a small
// borderless modeless dialog on the shared dialog thread that draws its items
// from a canvas, highlights the item under the pointer, opens a sub-page when
// the pointer rests on a sub-menu item, reports a click on an ordinary item
// and closes when any window that is not one of the menu's pages is activated.
//
// CMyPopUpMenu is the base of a menu's owner: OnCreateMenu fills the root
// page when the menu opens, OnSelectMenuItem receives the choice. After a
// choice the pages' windows close once the click's handler has returned; the
// page objects are released at the next CreateMenu or with the menu.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/drawboarddc.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/locks/mycriticalsection.h"

class CMyPopUpMenuPage;

class ICMyPopUpMenu {
 public:
  virtual void OnSelectMenuPageItem(int menuId, int itemId) = 0;
  virtual void RegPopUpMenuPageCreate(CSmartPointer<CMyPopUpMenuPage, 0> page) = 0;
  virtual void OnDiActiveOfMenuPage(CWnd* activated) = 0;
  virtual void ClearAllCreateMenuPageSelect(CSmartPointer<CMyPopUpMenuPage, 0> page) = 0;

 protected:
  ~ICMyPopUpMenu() = default;
};

class CMyPopUpMenuPage : public CMyDlgBase {
 public:
  struct PopUpMenuItem_Struct {
    int m_nType = 1;  // 1 item, 2 divider, 3 sub-menu
    CString m_strText;
    CSmartPointer<CMyPopUpMenuPage, 0> m_pSubPage;
    int m_nItemID = 0;
  };
  struct PopUpMenuLocate_Struct {
    CRect m_rc;
    int m_nIndex = 0;
  };
  static constexpr int kDividerHeight = 5;

  CMyPopUpMenuPage();
  ~CMyPopUpMenuPage() override;

  void AppendMenuItem(const WCHAR* text, int itemId);
  void AppendDivideLine();
  void AppendSubMenuPage(const WCHAR* text, CSmartPointer<CMyPopUpMenuPage, 0>& subPage);
  // Shows the page at (x, y), or shifted by (altDx, altDy) from there when it
  // does not fit the usable screen. Returns 1.
  int CreatePopUpMenu(int x, int y, int menuId, ICMyPopUpMenu* menu, int altDx, int altDy);
  void DrawDc();
  void DrawMenuItemText(int index, CRect rect, int y, PopUpMenuItem_Struct& item);
  void CalAndRecordItemPlace(CRect& rect, int y, int index);
  void SetInterface(ICMyPopUpMenu* menu) { m_pMenu = menu; }
  void ClearCurSelect();

  int GetItemHeight() const { return m_nItemHeight; }
  int GetCurSelect() const { return m_nSelect; }
  int GetItemCount() const { return m_aItems.GetSize(); }
  const PopUpMenuItem_Struct& GetItem(int i) const { return m_aItems[i]; }
  CDrawBoardDc& GetCanvas() { return m_cCanvas; }

  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;

 protected:
  BOOL OnInitDialog() override;
  void OnPaint() override;

 private:
  void OnMouseMove(CPoint point);
  void OnLButtonDown();

  CDrawBoardDc m_cCanvas;
  CMyArray<PopUpMenuItem_Struct> m_aItems;
  int m_nItemHeight;
  CMyArray<PopUpMenuLocate_Struct> m_aPlaces;
  int m_nSelect = -1;
  int m_nMenuId = 0;
  ICMyPopUpMenu* m_pMenu = nullptr;
};

class CMyPopUpMenu : public ICMyPopUpMenu {
 public:
  CMyPopUpMenu() = default;
  virtual ~CMyPopUpMenu();

  // Opens the menu at (x, y): screen pixels, or relative to the window's top-left when given.
  void CreateMenu(int x, int y, int menuId, CWnd* window);
  // The pages shown now (tests).
  int GetShownPageCount();

 protected:
  virtual void OnCreateMenu(int menuId, CMyPopUpMenuPage& rootPage) = 0;
  virtual void OnSelectMenuItem(int menuId, int itemId) = 0;

 private:
  void OnSelectMenuPageItem(int menuId, int itemId) override;
  void RegPopUpMenuPageCreate(CSmartPointer<CMyPopUpMenuPage, 0> page) override;
  void OnDiActiveOfMenuPage(CWnd* activated) override;
  void ClearAllCreateMenuPageSelect(CSmartPointer<CMyPopUpMenuPage, 0> page) override;

  struct PageTree {
    CSmartPointer<CMyPopUpMenuPage, 0> root;
    CMyArray<CSmartPointer<CMyPopUpMenuPage, 0>> shown, retired;
  };
  // Hands the current pages to old and starts over with newRoot.
  void TakePages(PageTree& old, CSmartPointer<CMyPopUpMenuPage, 0> newRoot);

  CSmartPointer<CMyPopUpMenuPage, 0> m_pRootPage;
  CMyArray<CSmartPointer<CMyPopUpMenuPage, 0>> m_aShown;
  // Pages of a finished menu whose windows are closing; released later.
  CMyArray<CSmartPointer<CMyPopUpMenuPage, 0>> m_aRetired;
  CMyCriticalSection m_cLock;
};
