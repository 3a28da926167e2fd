// The MFC-shaped window classes over the window model: CWnd, CDialog and the
// controls CButton, CEdit, CStatic, CComboBox and CListBox.
//
// A CWnd receives its window's messages in WindowProc, on the window's owner
// thread. The default WindowProc routes WM_SIZE, WM_DESTROY, WM_TIMER,
// WM_COMMAND and WM_PAINT to the virtual handlers below and everything else
// to the model's default procedure. The object does not own the window:
// destroy the window (DestroyWindow) before the object, or the object's
// destructor does it.
#pragma once

#include <atomic>
#include <string>

#include "platform/ui/uimodel.h"

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;  // one object per window
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The handle as a thread other than the window's sees it: the window's
  // thread clears it when the window is destroyed (see NotifyObjectDestroyed).
  HWND LoadHwndShared() const {
    return std::atomic_ref<HWND>(const_cast<HWND&>(m_hWnd)).load(std::memory_order_acquire);
  }
  operator HWND() const { return m_hWnd; }
  // The object attached to h, or null.
  static CWnd* FromHandle(HWND h) { return UiGetWindowObject(h); }

  // Creates the window on the calling thread; rect in the parent's client
  // coordinates for a child. Returns 0 when the parent is not a window or
  // WindowProc answers WM_CREATE with -1 (the window is then destroyed again).
  virtual BOOL CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* text, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id);
  BOOL Create(const WCHAR* className, const WCHAR* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, className, text, style, rect, parent, id);
  }
  virtual BOOL DestroyWindow();

  virtual LRESULT WindowProc(UINT message, WPARAM w, LPARAM l);
  // Return nonzero to consume msg before translation and dispatch.
  virtual BOOL PreTranslateMessage(MSG* msg);
  LRESULT DefWindowProc(UINT message, WPARAM w, LPARAM l) { return DefWindowProcW(m_hWnd, message, w, l); }

  LRESULT SendMessage(UINT message, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(m_hWnd, message, w, l); }
  // Any thread may post; a window already destroyed takes no message.
  BOOL PostMessage(UINT message, WPARAM w = 0, LPARAM l = 0) { return PostMessageW(LoadHwndShared(), message, w, l); }

  void GetWindowRect(RECT* r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(RECT* r) const { ::GetClientRect(m_hWnd, r); }
  void ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
  void ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void MoveWindow(const RECT* r, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void SetWindowText(const WCHAR* text) { ::SetWindowTextW(m_hWnd, text); }
  std::u16string GetWindowText() const { return UiGetWindowText(m_hWnd); }
  DWORD GetStyle() const { return UiGetStyle(m_hWnd); }
  DWORD GetExStyle() const { return UiGetExStyle(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, void* unused) { return ::SetTimer(m_hWnd, id, ms, unused); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  LPARAM SetIcon(LPARAM icon, BOOL big) { return SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, icon); }
  LPARAM GetIcon(BOOL big) const { return SendMessageW(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0); }

 protected:
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnDestroy() {}
  virtual void OnTimer(UINT_PTR id);
  virtual BOOL OnCommand(WPARAM w, LPARAM l);
  virtual void OnPaint();
  // After WM_NCDESTROY; m_hWnd is already null.
  virtual void PostNcDestroy() {}

  friend void NotifyObjectDestroyed(CWnd* obj);
};

// Called by the model after a window's WM_NCDESTROY: clears m_hWnd, then PostNcDestroy.
void NotifyObjectDestroyed(CWnd* obj);

// A dialog created from an in-memory template, modal or modeless.
class CDialog : public CWnd {
 public:
  CDialog() = default;
  // Prepares a modal run from the template with the parent (may be null).
  BOOL InitModalIndirect(const void* tmpl, HWND parent);
  // Runs modally on the calling thread: the owner is disabled, the dialog
  // created, the loop runs until EndDialog, the window is destroyed.
  // Returns the EndDialog result, or -1 when the window could not be made.
  INT_PTR DoModal();
  // Creates the dialog modeless on the calling thread; OnInitDialog runs inside.
  BOOL CreateIndirect(const void* tmpl, HWND parent);
  // Ends a modal run with result; hides a modeless dialog.
  void EndDialog(int result);
  // Resets the per-run state so that the object can run again.
  void ResetDialogRun();

  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;

 protected:
  const void* m_lpDialogTemplate = nullptr;
  HWND m_hWndParent = nullptr;
};

class CButton : public CWnd {
 public:
  int GetCheck() const { return int(SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
};

class CEdit : public CWnd {
 public:
  void SetSel(int start, int end) { SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end)); }
  void GetSel(int& start, int& end) const;
  void ReplaceSel(const WCHAR* text) { SendMessage(EM_REPLACESEL, 0, LPARAM(text)); }
};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
 public:
  int AddString(const WCHAR* s) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(s))); }
  int GetCount() const { return int(SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
  int GetCurSel() const { return int(SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }
  int SetCurSel(int i) { return int(SendMessage(CB_SETCURSEL, WPARAM(i))); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
};

class CListBox : public CWnd {
 public:
  int AddString(const WCHAR* s) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(s))); }
  int GetCount() const { return int(SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)); }
  int GetCurSel() const { return int(SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0)); }
  int SetCurSel(int i) { return int(SendMessage(LB_SETCURSEL, WPARAM(i))); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  void SetHorizontalExtent(int cx) { SendMessage(LB_SETHORIZONTALEXTENT, WPARAM(cx)); }
};
