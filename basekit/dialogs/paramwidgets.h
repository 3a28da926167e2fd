// The small controls of the parameter dialogs: a push button that reports
// when the pointer leaves it, a list box whose horizontal scroll range follows
// its widest string and which can be brought in line with an array of
// strings, and the two drawing views of live graph rows, which ask their
// dialog (IParameterInOutDlg) to draw. All run on the dialog's thread.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/dialogs/mychildwnd.h"
#include "platform/win/cstring.h"

// How a graph view reaches its dialog.
class IParameterInOutDlg {
 public:
  // Draws the picture of live row entry row into canvas.
  virtual void OnDynamicGraphGetDc(int row, CDrawBoardDc& canvas) = 0;
  // Draws the page of entry row; the callee may change origin, scale and page
  // area in settings and set changed to 1 to ask for a redraw.
  virtual void OnDynamicScrollGraphGetDc(int row, CDrawBoardDc& canvas, CScrollDrawBoardDcProp& settings,
                                         int& changed) = 0;

 protected:
  ~IParameterInOutDlg() = default;
};

// A push button that asks for WM_MOUSELEAVE whenever the pointer moves on it.
class CMyButton : public CButton {
 public:
  CMyButton() = default;
  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;
};

// A list box that keeps its horizontal extent at the widest string plus one
// average character width (0 when empty), when made with WS_HSCROLL.
class CMyListBox : public CListBox {
 public:
  CMyListBox() = default;
  // Notes WS_HSCROLL, then creates the list box. Nonzero on success.
  virtual int Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Makes the list hold exactly strings, in order, touching only items that differ.
  void UpdateStringListBox(const CMyArray<CString>& strings);

  int AddString(const WCHAR* text);
  int InsertString(int index, const WCHAR* text);
  int DeleteString(UINT index);
  void ResetContent();
  CString GetText(int index) const;
  int GetWidestText() const { return m_nWidestText; }
  int BeTrackingExtent() const { return m_bTrackExtent; }

 private:
  int MeasureText(const WCHAR* text);
  // After a successful add or insert: a wider string raises the extent.
  void NoteAdded(int result, const WCHAR* text);
  void MeasureAll();
  void ApplyExtent();

  int m_nWidestText = 0;
  int m_bTrackExtent = 0;
};

// A fixed drawing view: its dialog draws the live graph row into the canvas.
class CParameterInOutDrawBoardDcView : public CMyChildWnd {
 public:
  CParameterInOutDrawBoardDcView() = default;
  ~CParameterInOutDrawBoardDcView() override = default;
  void SetParameterDlg(IParameterInOutDlg* dialog, int row) {
    m_pDlg = dialog;
    m_nRow = row;
  }

 protected:
  void OnDrawGetDraw(CDrawBoardDc& canvas) override;

 private:
  IParameterInOutDlg* m_pDlg = nullptr;
  int m_nRow = 0;
};

// A scrollable, zoomable view whose dialog draws the page and may steer it.
class CParameterInOutScrollDrawBoardDcView : public CMyScrollViewWnd {
 public:
  CParameterInOutScrollDrawBoardDcView();
  ~CParameterInOutScrollDrawBoardDcView() override = default;
  void SetParameterDlg(IParameterInOutDlg* dialog, int row) {
    m_pDlg = dialog;
    m_nRow = row;
  }
  const CScrollDrawBoardDcProp& GetSettings() const { return m_cProp; }

 protected:
  void OnScrollViewDraw(CDrawBoardDc& canvas, CRectF visible) override;

 private:
  IParameterInOutDlg* m_pDlg = nullptr;
  int m_nRow = 0;
  CScrollDrawBoardDcProp m_cProp;
};
