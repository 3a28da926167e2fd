#include "platform/ui/cwnd.h"

CWnd::~CWnd() {
  // The window must not outlive its object: messages would reach freed memory.
  if (m_hWnd && IsWindow(m_hWnd)) {
    UiDetachWindowObject(m_hWnd);
    ::DestroyWindow(m_hWnd);
  }
  m_hWnd = nullptr;
}

void NotifyObjectDestroyed(CWnd* obj) {
  // Other threads ask whether the window still exists (or post to it)
  // while its own thread destroys it.
  std::atomic_ref<HWND>(obj->m_hWnd).store(nullptr, std::memory_order_release);
  obj->PostNcDestroy();
}

BOOL CWnd::CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* text, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id) {
  UiCreateParams p;
  p.exStyle = exStyle;
  p.className = className ? className : u"";
  p.text = text ? text : u"";
  p.style = style;
  p.rect = rect;
  p.parent = parent ? parent->m_hWnd : nullptr;
  p.id = id;
  p.object = this;
  return UiCreateWindow(p) != nullptr;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : 0; }

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  HWND a = after ? after->m_hWnd : nullptr;
  if (after == reinterpret_cast<const CWnd*>(-1)) a = HWND_TOPMOST;
  if (after == reinterpret_cast<const CWnd*>(-2)) a = HWND_NOTOPMOST;
  return ::SetWindowPos(m_hWnd, a, x, y, cx, cy, flags);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      OnSize(UINT(w), LOWORD(DWORD_PTR(l)), HIWORD(DWORD_PTR(l)));
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_TIMER:
      OnTimer(UINT_PTR(w));
      return 0;
    case WM_COMMAND:
      if (OnCommand(w, l)) return 0;
      break;
    case WM_PAINT:
      OnPaint();
      return 0;
    default:
      break;
  }
  return DefWindowProc(message, w, l);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return 0; }
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnTimer(UINT_PTR) {}
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return 0; }
void CWnd::OnPaint() { DefWindowProc(WM_PAINT, 0, 0); }

BOOL CDialog::InitModalIndirect(const void* tmpl, HWND parent) {
  m_lpDialogTemplate = tmpl;
  m_hWndParent = parent;
  return tmpl != nullptr;
}

void CDialog::ResetDialogRun() {
  if (m_hWnd && !IsWindow(m_hWnd)) m_hWnd = nullptr;
}

INT_PTR CDialog::DoModal() {
  if (!m_lpDialogTemplate) return -1;
  HWND h = UiCreateDialogIndirect(m_lpDialogTemplate, m_hWndParent, this);
  if (!h) return -1;
  INT_PTR result;
  try {
    result = UiRunModalLoop(h);
  } catch (...) {
    ::DestroyWindow(h);  // a failed run leaves no window behind
    throw;
  }
  ::DestroyWindow(h);
  return result;
}

BOOL CDialog::CreateIndirect(const void* tmpl, HWND parent) {
  m_lpDialogTemplate = tmpl;
  m_hWndParent = parent;
  return UiCreateDialogIndirect(tmpl, parent, this) != nullptr;
}

void CDialog::EndDialog(int result) {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) { return IsDialogMessageW(m_hWnd, msg); }

LRESULT CDialog::WindowProc(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      if (OnCommand(w, l)) return 0;
      if (LOWORD(w) == IDOK && HIWORD(w) == BN_CLICKED) {
        OnOK();
        return 0;
      }
      if (LOWORD(w) == IDCANCEL && HIWORD(w) == BN_CLICKED) {
        OnCancel();
        return 0;
      }
      return 0;
    default:
      return CWnd::WindowProc(message, w, l);
  }
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  SendMessageW(m_hWnd, EM_GETSEL, WPARAM(&s), LPARAM(&e));
  start = int(s);
  end = int(e);
}
