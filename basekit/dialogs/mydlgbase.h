// CMyDlgBase: the base of every dialog of the system.
//
// No dialog has a resource: the base writes a dialog template in memory from
// a title, a pixel rectangle and a few style switches and runs it
//  - modal, on the calling thread, which gets 1 (OK) or 0 (Cancel); or
//  - modeless, on the one shared dialog thread of the process
//    (CInModelDialogCreateThread); the call returns once the window exists.
// It adds a deferred initialisation hook (OnMyDlgBaseInit, once the dialog's
// loop turns), touch decoding (OnWindowTouch), a close callable from any
// thread, posted close and top-most requests, and screen helpers.
//
// Every subclass:
//  - calls CMyDlgBase::OnInitDialog first in its own OnInitDialog (a missed
//    call shows a message box and raises the assertion report);
//  - calls OnReleaseSubClass first in its most-derived destructor, after
//    releasing its own workers (a missed call: message box and report).
//
// Threads: handlers of a modeless dialog run on the shared thread. Modeless
// creations requested by other threads are serialised by m_cDoDialogCritical
// (one request pending at a time); the shared thread never waits for that
// lock, so its handlers may open and close dialogs while a request waits.
//
// Template (little-endian, at the start of the buffer): style u32, extended
// style u32, item count u16 = 0, x, y, cx, cy i16 in dialog units, menu u16 =
// 0, class u16 = 0, the title in UTF-16 with its zero (at most 999 units; a
// longer title is cut). Dialog base units are 8 × 16.
#pragma once

#include <atomic>
#include <exception>

#include "basekit/locks/mycriticalsection.h"
#include "platform/ui/cwnd.h"
#include "platform/win/cstring.h"

class CInModelDialogCreateThread;

// The two operations through which the shared dialog thread reaches a dialog.
class ICMyDlgBase {
 public:
  // Creates the dialog modeless on the calling thread from the parameters
  // stored by DoDialog, with the given parent. Returns the creation result.
  virtual int DoDialog_Internal_base(HWND parent) = 0;
  virtual void SetBeCreate(int created) = 0;

 protected:
  ~ICMyDlgBase() = default;
};

class CMyDlgBase : public CDialog, private ICMyDlgBase {
 public:
  // The template buffer holds 1024 wide characters; a failed allocation throws std::bad_alloc.
  CMyDlgBase();
  // Requires OnReleaseSubClass to have run (otherwise a message box and the
  // report, which is recorded but not thrown out of the destructor).
  ~CMyDlgBase() override;

  // Runs the dialog (see the header comment). modal: x and y must be 0.
  // A call while a previous run has not ended raises the report.
  // Modal: returns 1 (OK) or 0 (Cancel). Modeless: returns 0 once the window
  // exists; a creation that throws throws the same on the calling thread, and
  // one that makes no window returns 0; either leaves the dialog not running.
  int DoDialog(CString title, int x, int y, int width, int height, int modal, int overlapped, int appWindow,
               int toolWindow, int show, HWND parent);
  // Closes with result ok (1 OK, 0 Cancel) from any thread.
  void CloseWindow(int ok);
  // Posts 0x677D; the dialog's thread then runs CloseWindow(ok).
  void PostCloseWindow(int ok);
  // 1 while the dialog has a window.
  int beCurDlgCreate();
  // Teardown: closes a live window with 0, then marks the object released.
  void OnReleaseSubClass();
  void SetWindowToTopMost(int topMost, int activate);
  // Posts 0x677E; the dialog's thread then runs SetWindowToTopMost.
  void PostSetWindowToTopMost(int topMost, int activate);
  // Moves to screen pixel (x, y) without activating, resizing or reordering.
  void SetWindowPosition(int x, int y);
  // Sets the outer size without activating or moving.
  void SetWindowSize(int cx, int cy);
  // Sets the outer size whose client area is cx × cy.
  void SetWindowClientSize(int cx, int cy);

  // Reads the screen's dpi: system font height = dpi × 12 / 96. Returns 1.
  static int InitClass();
  static int GetSystemFontHeight();
  static void GetScreenResolution(int& width, int& height);
  // The task bar is the strip between the screen and its work area: 1 and
  // that strip when the work area is smaller along one edge, else 0 (rect untouched).
  static int GetTaskBarRect(CRect& rect);
  static int GetTaskBarHeight();
  // The screen less the task bar; answers at once.
  static void GetValidScreenResolution(int& width, int& height);

  // The template buffer operations. Alloc requires n >= 1024.
  WCHAR* DlgTemplate_Alloc(int n);
  void DlgTemplate_Free();
  // Writes the header for rect (dialog units) and title; returns the buffer.
  WCHAR* DlgTemplate_SetHeader(DWORD style, DWORD exStyle, CRect rect, const CString& title);
  // The header with style 0x80C80080 (pop-up, caption, system menu, modal frame).
  WCHAR* DlgTemplate_InitDefault(CRect rect, const CString& title);

  // Never destroyed (a worker may use it while the program exits).
  static CMyCriticalSection& m_cDoDialogCritical;
  // The shared modeless-dialog thread (made on first use, stopped at process
  // end, never destroyed).
  static CInModelDialogCreateThread& m_cInModelDlgThread();
  static int m_nSystemFontHeight;

  // The private messages.
  static constexpr UINT kDeferredInitMessage = 0x677C;
  static constexpr UINT kCloseMessage = 0x677D;
  static constexpr UINT kTopMostMessage = 0x677E;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 public:
  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;

 private:
  virtual void OnMyDlgBaseInit() {}
  virtual void OnWindowTouch(int event, double x, double y, int id) {
    (void)event, (void)x, (void)y, (void)id;
  }

  int DoDialog_Internal(const CString& title, int x, int y, int width, int height, int modal, int overlapped,
                        int appWindow, int toolWindow, int show, HWND parent);
  void OnCDialogCloseDlg(int ok);
  void CheckAndShowCallOnInitDialog();
  int DoDialog_Internal_base(HWND parent) override;
  void SetBeCreate(int created) override;
  // On the requester's thread once the creation has returned: no window ends
  // the run; a kept failure is thrown.
  int EndOpen();
  friend class CInModelDialogCreateThread;

  WCHAR* m_pDlgTemplate = nullptr;
  int m_nDlgTemplateSize = 0;
  CString m_cTitle;
  int m_nX = 0, m_nY = 0;
  int m_nWidth = 0, m_nHeight = 0;
  int m_bOverlapped = 0;
  int m_bAppWindow = 0;
  int m_bToolWindow = 0;
  std::atomic<int> m_bCreate{0};  // written by the dialog's thread, polled by requesters
  int m_bApplyPosition = 1;
  int m_bModal = 0;
  int m_bReleased = 0;
  int m_bShow = 0;
  std::atomic<int> m_bRunning{0};
  int m_bBaseInit = 0;
  int m_bInitDialogSeen = 0;  // the window got its WM_INITDIALOG
  int m_bSizeSeen = 0;
  int m_nCloseResult = -1;
  // What the last modeless creation threw, for its requester.
  std::exception_ptr m_pOpenFailure;
};
