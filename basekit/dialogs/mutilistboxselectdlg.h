// CMutiListBoxSelectDlg<T>: a modal selection over levels of list boxes.
//
// One list box per level, side by side; picking a row in a level fills the
// next level (OnGetNextListData) and empties the deeper ones. The chosen path
// shows above the lists ("A -> B -> C"), with an optional prompt below it.
// DoSelect returns the row chosen in the deepest level that was picked.
// T is the row type (copyable). Subclasses fill the levels and call
// OnReleaseSubClass first in their destructor (the dialog-base protocol).
//
// Layout (client pixels): path area m_nShowRows × 20 high at the top with OK
// and Cancel (50 × 20) at its right; the prompt m_nPromptRows × 20 below it;
// the lists below both, each at least its configured width, sharing a wider
// window in proportion to their widths.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"

template <class T>
class CMutiListBoxSelectDlg : public CMyDlgBase {
 public:
  CMutiListBoxSelectDlg() = default;
  ~CMutiListBoxSelectDlg() override { OnReleaseSubClass(); }

  // Runs the dialog modally: a client area of the summed widths × height
  // pixels, one level per width, showRows / promptRows rows of 20 pixels for
  // the path and the prompt (prompt null: none set). Returns 0 for Cancel; 1
  // for OK, with *level = the deepest picked level (-1: nothing picked, result
  // untouched) and result = the row picked there. Every run starts with an
  // empty path.
  int DoSelect(const WCHAR* title, int height, CMyArray<int>& widths, T& result, int* level, int showRows,
               int promptRows, const WCHAR* prompt) {
    m_cSelectPath.SetArraySize(0);
    m_cListBoxList.SetArraySize(widths.GetSize());
    int total = 0;
    for (int i = 0; i < widths.GetSize(); ++i) total += widths[i];
    m_cColWidthList = widths;
    m_nPromptRows = promptRows;
    m_nShowRows = showRows;
    if (prompt) m_cPromptStr = prompt;
    const int ok = DoDialog(CString(title), 0, 0, total, height, 1, 1, 1, 0, 1, nullptr);
    const int picked = m_cSelectPath.GetSize() - 1;
    if (level) *level = picked;
    if (ok == 0) return 0;
    if (picked == -1) return 1;
    result = m_cRowList[picked][m_cSelectPath[picked]];
    return 1;
  }

  // Writes the chosen path into the path area. Requires a non-empty path.
  void UpdateSelectShow() {
    MY_ASSERT(m_cSelectPath.GetSize() > 0, u"UpdateSelectShow without a chosen path");
    CString text = m_cTextList[0][m_cSelectPath[0]];
    for (int i = 1; i < m_cSelectPath.GetSize(); ++i) text += CString(u" -> ") + m_cTextList[i][m_cSelectPath[i]];
    m_cSelectShow.SetWindowText(text);
  }

  // Shows the texts in level's list box and keeps texts and rows; the
  // deeper levels are emptied.
  void FillList(int level, CMyArray<CString>& texts, CMyArray<T>& rows) {
    for (int i = level; i < m_cListBoxList.GetSize(); ++i) {
      if (m_cListBoxList[i].GetPointer() && m_cListBoxList[i]->GetSafeHwnd()) m_cListBoxList[i]->ResetContent();
      if (i < m_cRowList.GetSize()) m_cRowList[i].SetArraySize(0);
      if (i < m_cTextList.GetSize()) m_cTextList[i].SetArraySize(0);
    }
    CListBox& box = *m_cListBoxList[level];
    for (int i = texts.GetSize() - 1; i >= 0; --i) box.SendMessage(LB_INSERTSTRING, 0, LPARAM(texts[i].GetString()));
    m_cRowList[level] = rows;
    if (m_cTextList.GetSize() < level + 1) m_cTextList.SetArraySize(level + 1);
    m_cTextList[level] = texts;
  }

  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
    if (message == WM_COMMAND && HIWORD(w) == LBN_SELCHANGE) {
      const int level = int(LOWORD(w)) - 1000;
      if (level >= 0 && level < m_cListBoxList.GetSize() && m_cListBoxList[level].GetPointer()) {
        const int sel = m_cListBoxList[level]->GetCurSel();
        if (sel >= 0 && sel < m_cRowList[level].GetSize()) {
          m_cSelectPath.SetArraySize(level + 1);
          m_cSelectPath[level] = sel;
          UpdateSelectShow();
          if (level + 1 < m_cListBoxList.GetSize()) {
            CMyArray<CString> texts;
            CMyArray<T> rows;
            OnGetNextListData(level, m_cRowList[level][sel], texts, rows);
            MY_ASSERT(texts.GetSize() == rows.GetSize(), u"list level: texts and rows differ in count");
            FillList(level + 1, texts, rows);
          }
        }
      }
    }
    return CMyDlgBase::WindowProc(message, w, l);
  }

  // Fill the first level: one text per row.
  virtual void OnGetFirstListData(CMyArray<CString>& texts, CMyArray<T>& rows) = 0;
  // Fill level + 1 after chosen was picked in level.
  virtual void OnGetNextListData(int level, const T& chosen, CMyArray<CString>& texts, CMyArray<T>& rows) = 0;

  CMyArray<CSmartPointer<CListBox, 0>> m_cListBoxList;
  CMyArray<CMyArray<T>> m_cRowList;
  CMyArray<CMyArray<CString>> m_cTextList;
  CMyArray<int> m_cColWidthList;
  CStatic m_cSelectShow;
  CStatic m_cPromptShow;
  int m_nPromptRows = 0;
  int m_nShowRows = 0;
  CString m_cPromptStr;
  CButton m_cOKButton, m_cCancelButton;
  CMyArray<int> m_cSelectPath;

 protected:
  BOOL OnInitDialog() override {
    CMyDlgBase::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    const int top = (m_nPromptRows + m_nShowRows) * 20;
    int x = 0;
    for (int i = 0; i < m_cColWidthList.GetSize(); ++i) {
      CSmartPointer<CListBox, 0> box(1);
      m_cListBoxList[i] = box;
      box->CreateEx(WS_EX_CLIENTEDGE, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY,
                    CRect(x + 3, top, x + m_cColWidthList[i] - 3, client.bottom), this, UINT(1000 + i));
      x += m_cColWidthList[i];
    }
    m_cRowList.SetArraySize(m_cColWidthList.GetSize());
    CMyArray<CString> texts;
    CMyArray<T> rows;
    OnGetFirstListData(texts, rows);
    MY_ASSERT(texts.GetSize() == rows.GetSize(), u"first list level: texts and rows differ in count");
    FillList(0, texts, rows);
    const DWORD style = WS_CHILD | WS_VISIBLE;
    m_cSelectShow.Create(u"STATIC", u"", style, CRect(5, 0, x - 108, m_nShowRows * 20), this, 0);
    m_cOKButton.Create(u"BUTTON", u"确定", style, CRect(x - 105, 0, x - 55, 20), this, IDOK);
    m_cCancelButton.Create(u"BUTTON", u"取消", style, CRect(x - 50, 0, x, 20), this, IDCANCEL);
    if (m_nPromptRows != 0)
      m_cPromptShow.Create(u"STATIC", m_cPromptStr, style, CRect(5, m_nShowRows * 20, x, top), this, 0);
    return TRUE;
  }
  void OnOK() override { CMyDlgBase::OnOK(); }
  void OnCancel() override { CMyDlgBase::OnCancel(); }

  void OnSize(UINT type, int cx, int cy) override {
    if (m_cListBoxList.GetSize() > 0 && m_cListBoxList[0].GetPointer() && m_cListBoxList[0]->GetSafeHwnd()) {
      CRect client;
      GetClientRect(&client);
      double total = 0;
      for (int i = 0; i < m_cColWidthList.GetSize(); ++i) total += m_cColWidthList[i];
      const int top = (m_nPromptRows + m_nShowRows) * 20;
      int x = 0;
      for (int j = 0; j < m_cListBoxList.GetSize(); ++j) {
        const int share = total == 0 ? 0 : int(m_cColWidthList[j] * double(client.Width()) / total);
        const int w = m_cColWidthList[j] > share ? m_cColWidthList[j] : share;
        m_cListBoxList[j]->MoveWindow(x + 3, top, w - 3, client.bottom - top, TRUE);
        x += w;
      }
      Place(m_cSelectShow, 5, 0, x - 113, m_nShowRows * 20);
      Place(m_cOKButton, x - 105, 0, 50, 20);
      Place(m_cCancelButton, x - 50, 0, 50, 20);
      if (m_nPromptRows != 0) Place(m_cPromptShow, 5, m_nShowRows * 20, x, m_nPromptRows * 20);
    }
    CMyDlgBase::OnSize(type, cx, cy);
  }

 private:
  // Moves without redrawing, then sets the text again so that it repaints.
  static void Place(CWnd& wnd, int x, int y, int w, int h) {
    if (!wnd.GetSafeHwnd()) return;
    wnd.MoveWindow(x, y, w, h, FALSE);
    const std::u16string text = wnd.GetWindowText();
    wnd.SetWindowText(text.c_str());
  }
};
