// CInModelDialogCreateThread: the one UI thread of all modeless dialogs.
//
// Any thread may ask for a modeless dialog (CMyDlgBase::DoDialog); the
// request is handed here, this thread creates the window and its loop serves
// every modeless dialog of the process. Other threads close a dialog by
// posting message 40253 to its window.
//
// Protocol:
//  - 40254 (thread message, no parameters): a create request is pending (or,
//    while the thread ends, a wake-up);
//  - 40253 (posted to the dialog window): wParam the close tag, lParam the
//    CMyDlgBase; the window is destroyed and the dialog's created flag cleared.
// Every other message goes through the pre-translate chain, then translation
// and dispatch.
#pragma once

#include <atomic>

#include "basekit/threads/basebindthread.h"
#include "platform/ui/winuser.h"

class ICMyDlgBase;

class CInModelDialogCreateThread : public CBaseBindThread {
 public:
  static constexpr UINT kCreateMessage = 40254;
  static constexpr UINT kCloseMessage = 40253;
  // wParam of the close message: checked by the loop.
  static constexpr WPARAM kCloseTag = 0x5A52434C;

  CInModelDialogCreateThread();
  ~CInModelDialogCreateThread();

  // Starts the thread if needed and waits until it exists; when its loop had
  // not yet run, then waits 500 ms more.
  void StartDialogThread();
  // Stores the pending dialog and posts the create request; a thread that is
  // not running raises the report.
  void SetCreateDialogPointer(ICMyDlgBase* dialog);
  // The loop-running flag: 1 once the loop has begun to take messages.
  int BeThreadRunning() const { return m_bThreadRunning.load(); }
  void SetThreadRunning(int running) { m_bThreadRunning = running; }

 protected:
  void User_InitRun(void*) override;
  void User_WhileLoop(void*) override;
  void User_FinishRun(void*) override {}
  void User_PreEndThread(void*) override;

 private:
  std::atomic<int> m_bThreadRunning{0};
  std::atomic<ICMyDlgBase*> m_pDialog{nullptr};
};
