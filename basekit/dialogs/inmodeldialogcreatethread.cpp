/*
 * Creates modeless dialogs and pumps their messages on one thread, driven by posted messages. A
 * requester stores its dialog in an atomic pointer and posts a create message; the loop body then
 * builds the dialog, clears the pointer and raises the dialog's created flag. The thread must
 * already run, since posting needs its id.
 */
#include "basekit/dialogs/inmodeldialogcreatethread.h"

#include "basekit/dialogs/mydlgbase.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uimodel.h"

CInModelDialogCreateThread::CInModelDialogCreateThread() = default;

CInModelDialogCreateThread::~CInModelDialogCreateThread() { ReleaseSubClass_CBaseBindThread(); }

void CInModelDialogCreateThread::StartDialogThread() {
  // Read before BeginThread, because the loop sets this flag itself and a later read could skip
  // the wait below.
  const int wasRunning = BeThreadRunning();
  BeginThread(nullptr, 0, 0, 300000, nullptr);
  WaitForThreadCreateFinishInOperationSystem();
  if (!wasRunning) My_Sleep(500);
}

void CInModelDialogCreateThread::SetCreateDialogPointer(ICMyDlgBase* dialog) {
  // Stored before the post, so the loop finds it when the message arrives.
  m_pDialog = dialog;
  int id = 0;
  MY_ASSERT(GetCurrentRunThreadID(id) && id > 0, u"the shared dialog thread is not running");
  PostThreadMessageW(DWORD(id), kCreateMessage, 0, 0);
}

void CInModelDialogCreateThread::User_PreEndThread(void*) {
  int id = 0;
  MY_ASSERT(GetCurrentRunThreadID(id) && id > 0, u"the shared dialog thread is not running");
  PostThreadMessageW(DWORD(id), kCreateMessage, 0, 0);
}

void CInModelDialogCreateThread::User_InitRun(void*) {
  // The thread's message queue must exist before the loop-running flag is
  // seen: a create request posted to a thread without a queue would be lost.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

void CInModelDialogCreateThread::User_WhileLoop(void*) {
  SetThreadRunning(1);
  MSG msg;
  if (!GetMessageW(&msg, nullptr, 0, 0) || beThreadClose()) return;
  if (msg.hwnd == nullptr && msg.message == kCreateMessage) {
    // The wake-up at thread end uses this message too, so an empty pointer gets up to 100 sleeps
    // of 1 ms for a dialog or the close flag to appear.
    for (int i = 0; i < 100 && !m_pDialog.load(); ++i) {
      if (beThreadClose()) return;
      My_Sleep(1);
    }
    if (beThreadClose() && !m_pDialog.load()) return;
    ICMyDlgBase* dialog = m_pDialog.load();
    MY_ASSERT(dialog != nullptr, u"create request without a pending dialog");
    dialog->DoDialog_Internal_base(nullptr);
    // Cleared before the flag is raised; otherwise a requester's next dialog could be wiped.
    m_pDialog = nullptr;
    // Last: the requester may go on (and destroy the dialog) once it sees the flag.
    dialog->SetBeCreate(1);
    return;
  }
  if (msg.message == kCloseMessage && msg.hwnd) {
    MY_ASSERT(msg.wParam == kCloseTag, u"close request with a wrong tag");
    CMyDlgBase* dialog = reinterpret_cast<CMyDlgBase*>(msg.lParam);
    // Windows lets only the creating thread destroy a window, hence the posted request.
    dialog->DestroyWindow();
    dialog->SetBeCreate(0);
  }
  if (msg.message == 0x036A) return;  // the idle kick
  if (!UiPreTranslateMessage(&msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
