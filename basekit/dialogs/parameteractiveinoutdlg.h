// CParameterActiveInOutDlg: a parameter dialog that stays open while the
// program runs and keeps the bound variables and the controls in step both
// ways, on a timer (timer 10086, every 20 ms unless set otherwise).
//
// Each pass compares every row with its shadow copy: a difference on the
// control's side is the user's edit and wins; otherwise a difference on the
// variable's side is the caller's change and is shown. A numeric edit counts
// as edited only when its text differs from the text the dialog last wrote,
// and its value is written back only when the text passes the control's own
// pattern and range (checked silently); so a value with more decimals than
// shown is never replaced by the shown one, and partial input ("", "-", a
// number outside the range) never reaches the variable.
//
// Threads: the dialog runs on a thread of its own (Async_DoParameterDlg) or
// on the caller's (DoParameterDlg). Double, int and check-box variables are
// exchanged without a lock, each read and written whole: the dialog reads and
// writes them with LoadBoundValue / StoreBoundValue, and a caller that changes
// one while the dialog runs on its own thread writes it with StoreBoundValue.
// Bound strings, item lists and list indices go under Lock/Unlock, which the
// caller takes too while the dialog is open.
#pragma once

#include <memory>

#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/locks/mycriticalsection.h"

class CActiveDlgThread;
class CActiveDlgEnded;

class CParameterActiveInOutDlg : public CParameterInOutDlg {
 public:
  static constexpr UINT_PTR kUpdateTimer = 10086;

  struct tActiveParam {
    int m_nListCrc = 0;
    int m_bEnabled = 1;
    void* m_pCopy = nullptr;
    CString m_strShown;  // numeric edits: the text the dialog last wrote
  };

  CParameterActiveInOutDlg();
  explicit CParameterActiveInOutDlg(CString fontName);
  ~CParameterActiveInOutDlg() override;

  // Runs modal on the calling thread with the live update; 1 OK, 0 Cancel.
  int DoParameterDlg(int overlapped, int topMost, float fontScale, int okCancel, CParameterInOutDlgInterface* cb,
                     HWND parent);
  // Opens the dialog on a thread of its own; returns 1 once it is up. The
  // callback argument is not used.
  int Async_DoParameterDlg(int overlapped, int topMost, float fontScale, int okCancel,
                           CParameterInOutDlgInterface* cb);
  // 1 at once without a window; otherwise asks the dialog to close and waits for its thread.
  int Sync_CloseWindow(int ok);
  // 1 when the dialog thread has ended within timeoutMs (INFINITE: no limit), else 0.
  int Sync_WaitCloseWindow(int timeoutMs);
  void SetActiveUpdateTime(int ms) { m_nUpdatePeriod = ms; }
  void Lock() { m_cLock.Lock(); }
  void Unlock() { m_cLock.Unlock(); }
  // The result of the last run on the dialog thread.
  int GetAsyncResult() const { return m_nResult.load(); }
  // Passes run so far (tests).
  int GetUpdatePassCount() const { return m_nPasses.load(); }

  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void SetCtrlText(ParamRow row, CString& text) override;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnMyDlgBaseInit() override;
  void CreatContentCopy();
  void DestroyContentCopy();
  void BiDirUpdate();
  static double WToDouble(const WCHAR* text);

 private:
  friend class CActiveDlgThread;
  void SubThread();
  void UpdateRow(ParamRow row, tActiveParam& a);
  void RebuildList(CListBox& lb, DropdownList_Data_Struct& d, int sel);

  int m_bLiveTimer = 0;
  CMyArray<CMyArray<tActiveParam>> m_aCopy;
  int m_bCopy = 0;
  int m_nUpdatePeriod = 20;
  CMyCriticalSection m_cLock;
  std::unique_ptr<CActiveDlgThread> m_pThread;
  std::shared_ptr<CActiveDlgEnded> m_pEnded;
  int m_bOverlapped = 0, m_bTopMostArg = 0;
  float m_fFontScaleArg = 1;
  int m_bOkCancelArg = 0;
  std::atomic<int> m_nResult{0};
  std::atomic<int> m_nPasses{0};
};
