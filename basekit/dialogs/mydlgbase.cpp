#include "basekit/dialogs/mydlgbase.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "basekit/dialogs/inmodeldialogcreatethread.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/ui/uiservices.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"

// Never destroyed: a worker may open or close a dialog while the program's
// exit runs the static destructors.
CMyCriticalSection& CMyDlgBase::m_cDoDialogCritical = *new CMyCriticalSection;
int CMyDlgBase::m_nSystemFontHeight = 12;

namespace {

constexpr int kTemplateUnits = 1024;
constexpr int kMaxTitle = 999;

// Set, under the request lock, when the shared thread is ended at the
// program's exit: no run starts after it.
std::atomic<bool> g_sharedThreadEnded{false};

bool OnSharedThread() {
  int id = 0;
  return CMyDlgBase::m_cInModelDlgThread().GetCurrentRunThreadID(id) && DWORD(id) == GetCurrentThreadId();
}

}  // namespace

CInModelDialogCreateThread& CMyDlgBase::m_cInModelDlgThread() {
  // Made on first use and never destroyed: a worker may still ask for a
  // dialog while the program exits. The thread itself is ended and joined
  // at process end; a modeless dialog asked afterwards gets no window.
  static CInModelDialogCreateThread& thread = *new CInModelDialogCreateThread;
  static const struct EndAtTheEnd {
    ~EndAtTheEnd() {
      {
        CAutoLock<CMyCriticalSection> lock(&m_cDoDialogCritical);
        g_sharedThreadEnded = true;
      }
      thread.ReleaseSubClass_CBaseBindThread();
    }
  } endAtTheEnd;
  return thread;
}

CMyDlgBase::CMyDlgBase() {
  // A failed allocation throws std::bad_alloc: a library must not end its
  // host (and report success) for lack of 2 KiB.
  DlgTemplate_Alloc(kTemplateUnits);
  m_bApplyPosition = 1;
  m_nCloseResult = -1;
}

CMyDlgBase::~CMyDlgBase() {
  if (!m_bReleased) {
    m_bReleased = 1;  // reported once
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    CString text;
    text.Format(u"请在类%S的子类析构函数调用 CMyDlgBase::OnReleaseSubClass()", status == 0 && name ? name : mangled);
    std::free(name);
    AfxMessageBox(text, MB_OK);
    // The report is raised and recorded; a destructor must not throw, so
    // the exception ends here.
    try {
      MY_ASSERT(false, text);
    } catch (const CMy_Assert_Exception&) {
    }
  }
  DlgTemplate_Free();
}

WCHAR* CMyDlgBase::DlgTemplate_Alloc(int n) {
  MY_ASSERT(n >= kTemplateUnits, u"CMyDlgBase::DlgTemplate_Alloc: fewer than 1024 units");
  DlgTemplate_Free();
  m_pDlgTemplate = new WCHAR[size_t(n)]();
  m_nDlgTemplateSize = n;
  return m_pDlgTemplate;
}

void CMyDlgBase::DlgTemplate_Free() {
  delete[] m_pDlgTemplate;
  m_pDlgTemplate = nullptr;
  m_nDlgTemplateSize = 0;
}

WCHAR* CMyDlgBase::DlgTemplate_SetHeader(DWORD style, DWORD exStyle, CRect rect, const CString& title) {
  MY_ASSERT(m_pDlgTemplate != nullptr, u"CMyDlgBase: no template buffer");
  unsigned char* b = reinterpret_cast<unsigned char*>(m_pDlgTemplate);
  auto put16 = [&](int at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](int at, uint32_t v) { put16(at, uint16_t(v)); put16(at + 2, uint16_t(v >> 16)); };
  put32(0, style);
  put32(4, exStyle);
  put16(8, 0);
  put16(10, uint16_t(int16_t(rect.left)));
  put16(12, uint16_t(int16_t(rect.top)));
  put16(14, uint16_t(int16_t(rect.Width())));
  put16(16, uint16_t(int16_t(rect.Height())));
  put16(18, 0);
  put16(20, 0);
  // The title field holds 1000 units with the terminating zero: longer titles are cut.
  const int n = std::min(title.GetLength(), kMaxTitle);
  for (int i = 0; i < n; ++i) put16(22 + 2 * i, uint16_t(title[i]));
  put16(22 + 2 * n, 0);
  return m_pDlgTemplate;
}

WCHAR* CMyDlgBase::DlgTemplate_InitDefault(CRect rect, const CString& title) {
  return DlgTemplate_SetHeader(0x80C80080, 0, rect, title);
}

int CMyDlgBase::DoDialog(CString title, int x, int y, int width, int height, int modal, int overlapped,
                         int appWindow, int toolWindow, int show, HWND parent) {
  MY_ASSERT(!m_bRunning, u"CMyDlgBase::DoDialog while the dialog runs");
  m_bModal = modal ? 1 : 0;
  // Every run starts without a result, so that a second run of the same
  // object returns its own button, not the first run's.
  m_nCloseResult = -1;
  if (modal) {
    m_bRunning = 1;
    if (x != 0 || y != 0) {
      m_bRunning = 0;
      MY_ASSERT(false, u"CMyDlgBase::DoDialog: a modal dialog takes no position");
    }
    m_cTitle = title;
    m_nX = x, m_nY = y, m_nWidth = width, m_nHeight = height;
    m_bOverlapped = overlapped, m_bAppWindow = appWindow, m_bToolWindow = toolWindow, m_bShow = show;
    m_bCreate = 0;
    m_bModal = 1;
    struct Running {
      CMyDlgBase* self;
      ~Running() { self->m_bRunning = 0; }
    } running{this};
    DoDialog_Internal(m_cTitle, x, y, width, height, 1, overlapped, appWindow, toolWindow, show, parent);
    m_bRunning = 0;
    MY_ASSERT(m_nCloseResult == 0 || m_nCloseResult == 1, u"CMyDlgBase: the dialog ended without a close");
    return m_nCloseResult;
  }

  CInModelDialogCreateThread& shared = m_cInModelDlgThread();
  if (OnSharedThread()) {
    m_bRunning = 1;
    // The shared thread serves its own requests one at a time; it never
    // waits for the request lock, so its handlers cannot deadlock with a
    // worker that holds it.
    m_cTitle = title;
    m_nX = x, m_nY = y, m_nWidth = width, m_nHeight = height;
    m_bOverlapped = overlapped, m_bAppWindow = appWindow, m_bToolWindow = toolWindow, m_bShow = show;
    m_bCreate = 0;
    m_bModal = 0;
    DoDialog_Internal_base(parent);
    m_bCreate = 1;  // as the shared thread's loop sets it for another thread's open
    return EndOpen();
  }
  CAutoLock<CMyCriticalSection> lock(&m_cDoDialogCritical);
  // Once the shared thread has ended at exit, the request answers at once,
  // without a window, as a box asked then does.
  if (g_sharedThreadEnded) return 0;
  shared.StartDialogThread();
  int id = 0;
  // Before the dialog is marked running, so that the refusal leaves it usable.
  MY_ASSERT(shared.GetCurrentRunThreadID(id) && id > 0, u"CMyDlgBase::DoDialog: the shared dialog thread is not running");
  m_bRunning = 1;
  m_cTitle = title;
  m_nX = x, m_nY = y, m_nWidth = width, m_nHeight = height;
  m_bOverlapped = overlapped, m_bAppWindow = appWindow, m_bToolWindow = toolWindow, m_bShow = show;
  m_bCreate = 0;
  m_bModal = 0;
  while (!shared.BeThreadRunning()) My_Sleep(100);
  // A parent from another thread is dropped: the window is made top-level on the shared thread.
  shared.SetCreateDialogPointer(this);
  // Showing the new window deactivates the active one with a sent message;
  // when that window belongs to this thread (a modal dialog's handler opens a
  // modeless one), the wait serves sent calls, or both threads would wait forever.
  // The shared thread sets the flag also when the creation failed.
  while (!m_bCreate) {
    MSG pending;
    PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE);
    My_Sleep(1);
  }
  return EndOpen();
}

int CMyDlgBase::DoDialog_Internal_base(HWND parent) {
  // A failure is kept, not thrown: on the shared thread's loop for another
  // thread's open it would end that thread and leave the requester waiting.
  // The requester takes it up in EndOpen.
  m_pOpenFailure = nullptr;
  try {
    return DoDialog_Internal(m_cTitle, m_nX, m_nY, m_nWidth, m_nHeight, 0, m_bOverlapped, m_bAppWindow,
                             m_bToolWindow, m_bShow, parent);
  } catch (...) {
    m_pOpenFailure = std::current_exception();
  }
  // A failed creation leaves no window behind, as a failed modal run does:
  // the requester gets the failure, and nobody would close the window.
  if (m_hWnd && IsWindow(m_hWnd)) {
    try {
      DestroyWindow();
    } catch (...) {
      // The creation's own failure is the one reported.
    }
  }
  return 0;
}

int CMyDlgBase::EndOpen() {
  // The shared thread may already be destroying the window: its handle is read as it is shared.
  const HWND h = LoadHwndShared();
  if (!h || !IsWindow(h)) {
    // Refused before a window was made: the object stays usable for the next open.
    m_bCreate = 0;
    m_bRunning = 0;
  }
  if (m_pOpenFailure) std::rethrow_exception(std::exchange(m_pOpenFailure, nullptr));
  return 0;
}

void CMyDlgBase::SetBeCreate(int created) { m_bCreate = created; }

int CMyDlgBase::DoDialog_Internal(const CString& title, int x, int y, int width, int height, int modal,
                                  int overlapped, int appWindow, int toolWindow, int show, HWND parent) {
  const DWORD style = (overlapped ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_BORDER | WS_SYSMENU)) | WS_VISIBLE;
  const DWORD exStyle = (appWindow ? WS_EX_APPWINDOW : 0) | (toolWindow ? WS_EX_TOOLWINDOW : 0);
  const CRect pixels(x, y, x + width, y + height);
  const LONG units = GetDialogBaseUnits();
  const double bx = LOWORD(DWORD_PTR(units)), by = HIWORD(DWORD_PTR(units));
  CRect du(int(pixels.left * 4.0 / bx), int(pixels.top * 8.0 / by), int(pixels.right * 4.0 / bx),
           int(pixels.bottom * 8.0 / by));
  DlgTemplate_SetHeader(style, exStyle, du, title);
  ResetDialogRun();
  MY_ASSERT(parent == nullptr || IsWindow(parent), u"CMyDlgBase: the parent is not a window");
  if (modal) {
    InitModalIndirect(m_pDlgTemplate, parent);
    return int(DoModal());
  }
  m_bApplyPosition = 1;
  const BOOL created = CreateIndirect(m_pDlgTemplate, parent);
  if (created && m_bApplyPosition) SetWindowPosition(x, y);
  if (created && show) ShowWindow(SW_SHOWNORMAL);
  return created;
}

BOOL CMyDlgBase::OnInitDialog() {
  CDialog::OnInitDialog();
  // The owner's icons become the dialog's.
  if (m_hWndParent && IsWindow(m_hWndParent)) {
    try {
      SetIcon(SendMessageW(m_hWndParent, WM_GETICON, ICON_BIG, 0), TRUE);
      SetIcon(SendMessageW(m_hWndParent, WM_GETICON, ICON_SMALL, 0), FALSE);
    } catch (...) {
      // The dialog keeps the default icon.
    }
  }
  m_bBaseInit = 1;
  RegisterTouchWindow(m_hWnd, 0);
  // Exact client size: the template's dialog units only approximate it.
  CRect w, c;
  GetWindowRect(&w);
  GetClientRect(&c);
  MoveWindow(w.left, w.top, m_nWidth + (w.Width() - c.Width()), m_nHeight + (w.Height() - c.Height()), TRUE);
  PostMessage(kDeferredInitMessage, kDeferredInitMessage, LPARAM(m_hWnd));
  return TRUE;
}

BOOL CMyDlgBase::PreTranslateMessage(MSG* msg) {
  CheckAndShowCallOnInitDialog();
  if (msg->message == kDeferredInitMessage) {
    MY_ASSERT(msg->wParam == kDeferredInitMessage, u"CMyDlgBase: deferred initialisation with a wrong tag");
    if (reinterpret_cast<HWND>(msg->lParam) == m_hWnd) OnMyDlgBaseInit();
    return TRUE;
  }
  if (msg->message == kCloseMessage) CloseWindow(int(msg->wParam));
  else if (msg->message == kTopMostMessage) SetWindowToTopMost(int(msg->wParam), int(msg->lParam));
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CMyDlgBase::WindowProc(UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) m_bInitDialogSeen = 1;
  if (message != WM_TOUCH) return CDialog::WindowProc(message, w, l);
  const UINT n = LOWORD(w);
  std::vector<TOUCHINPUT> records(n);
  HANDLE input = reinterpret_cast<HANDLE>(l);
  if (n == 0 || !GetTouchInputInfo(input, n, records.data(), int(sizeof(TOUCHINPUT))))
    return DefWindowProc(message, w, l);
  struct Close {
    HANDLE h;
    ~Close() { CloseTouchInputHandle(h); }
  } close{input};
  for (const TOUCHINPUT& t : records) {
    const DWORD kinds = t.dwFlags & (TOUCHEVENTF_MOVE | TOUCHEVENTF_DOWN | TOUCHEVENTF_UP);
    if (!kinds) continue;
    MY_ASSERT(kinds == TOUCHEVENTF_MOVE || kinds == TOUCHEVENTF_DOWN || kinds == TOUCHEVENTF_UP,
              u"CMyDlgBase: a touch record reports more than one of moved, down and up");
    OnWindowTouch(int(kinds), t.x / 100.0, t.y / 100.0, int(t.dwID));
  }
  return 0;
}

void CMyDlgBase::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (!m_bSizeSeen) {
    m_bSizeSeen = 1;
    return;
  }
  CheckAndShowCallOnInitDialog();
}

void CMyDlgBase::OnDestroy() {
  CDialog::OnDestroy();
  CheckAndShowCallOnInitDialog();
}

void CMyDlgBase::OnCancel() { CloseWindow(0); }

void CMyDlgBase::OnOK() {
  CloseWindow(1);
  CheckAndShowCallOnInitDialog();
}

void CMyDlgBase::OnCDialogCloseDlg(int ok) {
  if (m_nCloseResult == -1) m_nCloseResult = ok;
  if (ok) CDialog::OnOK();
  else CDialog::OnCancel();
}

void CMyDlgBase::CheckAndShowCallOnInitDialog() {
  // A window refused or failed before its initialisation had none to miss.
  if (m_bBaseInit || !m_bInitDialogSeen) return;
  const CString text(
      u"CMyDlgBase::OnInitDialog 没有调用，请在 CMyDlgBase 子类的 OnInitDialog 的重载的虚拟函数的第一行添加代码 "
      u"CMyDlgBase::OnInitDialog()");
  m_bBaseInit = 1;  // reported once per run
  AfxMessageBox(text, MB_OK);
  MY_ASSERT(false, text);
}

void CMyDlgBase::CloseWindow(int ok) {
  m_bRunning = 0;
  if (!m_hWnd || !IsWindow(m_hWnd)) return;
  if (m_bModal) {
    OnCDialogCloseDlg(ok);
    m_bCreate = 0;
    return;
  }
  if (OnSharedThread()) {
    OnCDialogCloseDlg(ok);
    DestroyWindow();
    m_bCreate = 0;
    return;
  }
  // From another thread: the request is serialised, not the wait, so the
  // shared thread's handlers stay free to open and close dialogs meanwhile.
  const HWND h = m_hWnd;
  {
    CAutoLock<CMyCriticalSection> lock(&m_cDoDialogCritical);
    PostMessageW(h, CInModelDialogCreateThread::kCloseMessage, CInModelDialogCreateThread::kCloseTag, LPARAM(this));
  }
  for (int polls = 0, gonePolls = 0; m_bCreate; ++polls) {
    if (g_sharedThreadEnded && !m_cInModelDlgThread().beThreadInfactRun()) {
      // The shared thread has ended at exit: nobody is left to close it.
      m_bCreate = 0;
      break;
    }
    if (!IsWindow(h)) {
      // The handle dies inside DestroyWindow, before the model's last call
      // into this object; the shared thread clears m_bCreate once its close
      // handling has returned. Only when that thread has ended (or after a
      // bound) is nothing left to wait for.
      if (!m_cInModelDlgThread().beThreadInfactRun() || ++gonePolls > 2000) {
        m_bCreate = 0;
        break;
      }
    }
    if (polls > 1000) {
      polls = 0;
      PostMessageW(h, CInModelDialogCreateThread::kCloseMessage, CInModelDialogCreateThread::kCloseTag, LPARAM(this));
    }
    My_Sleep(1);
  }
}

void CMyDlgBase::PostCloseWindow(int ok) { PostMessage(kCloseMessage, WPARAM(ok), 0); }

// Asked from the worker threads beside a window while the window's thread may
// be destroying it.
int CMyDlgBase::beCurDlgCreate() {
  const HWND h = LoadHwndShared();
  return (h && IsWindow(h)) ? 1 : 0;
}

void CMyDlgBase::OnReleaseSubClass() {
  if (m_hWnd && IsWindow(m_hWnd)) CloseWindow(0);
  m_bReleased = 1;
}

void CMyDlgBase::SetWindowToTopMost(int topMost, int activate) {
  if (topMost) {
    if (activate) SetForegroundWindow(m_hWnd);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | (activate ? 0u : UINT(SWP_NOACTIVATE)));
  } else {
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void CMyDlgBase::PostSetWindowToTopMost(int topMost, int activate) {
  PostMessage(kTopMostMessage, WPARAM(topMost), LPARAM(activate));
}

void CMyDlgBase::SetWindowPosition(int x, int y) {
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_bApplyPosition = 0;
}

void CMyDlgBase::SetWindowSize(int cx, int cy) {
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMyDlgBase::SetWindowClientSize(int cx, int cy) {
  RECT r{0, 0, cx, cy};
  AdjustWindowRectEx(&r, GetStyle(), FALSE, GetExStyle());
  SetWindowSize(r.right - r.left, r.bottom - r.top);
}

int CMyDlgBase::InitClass() {
  m_nSystemFontHeight = GetUiScreen()->GetDpi() * 12 / 96;
  return 1;
}

int CMyDlgBase::GetSystemFontHeight() { return m_nSystemFontHeight; }

void CMyDlgBase::GetScreenResolution(int& width, int& height) {
  const CRect s = GetUiScreen()->GetScreenRect();
  width = s.Width();
  height = s.Height();
}

int CMyDlgBase::GetTaskBarRect(CRect& rect) {
  const CRect s = GetUiScreen()->GetScreenRect(), w = GetUiScreen()->GetWorkArea();
  const int edges = (w.left > s.left) + (w.top > s.top) + (w.right < s.right) + (w.bottom < s.bottom);
  if (edges != 1) return 0;
  if (w.top > s.top) rect = CRect(s.left, s.top, s.right, w.top);
  else if (w.bottom < s.bottom) rect = CRect(s.left, w.bottom, s.right, s.bottom);
  else if (w.left > s.left) rect = CRect(s.left, s.top, w.left, s.bottom);
  else rect = CRect(w.right, s.top, s.right, s.bottom);
  return 1;
}

int CMyDlgBase::GetTaskBarHeight() {
  CRect r;
  return GetTaskBarRect(r) ? r.Height() : 0;
}

void CMyDlgBase::GetValidScreenResolution(int& width, int& height) {
  GetScreenResolution(width, height);
  CRect bar;
  if (!GetTaskBarRect(bar)) return;
  if (bar.Width() == width) height -= bar.Height();
  else if (bar.Height() == height) width -= bar.Width();
}
