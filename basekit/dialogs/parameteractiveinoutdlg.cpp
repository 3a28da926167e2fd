/*
 * Shows a parameter dialog whose controls and bound variables follow each other while it is open.
 * CreatContentCopy makes a shadow value for each row that holds data; a timer then runs
 * BiDirUpdate, where UpdateRow compares control, shadow and variable to tell which side changed,
 * the control winning if both did. DoParameterDlg frames this with creating and freeing the
 * shadows, and Async_DoParameterDlg runs it on a separate thread whose end is announced through
 * CActiveDlgEnded. Bound strings and lists are guarded by m_cLock, while numbers and check flags
 * go through LoadBoundValue and StoreBoundValue.
 */
#include "basekit/dialogs/parameteractiveinoutdlg.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "basekit/dialogs/editmodified.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/basebindthread.h"
#include "platform/win/crtnum.h"
#include "platform/win/handle.h"

// Signalled when a run of the dialog thread has ended; waitable through its handle.
class CActiveDlgEnded : public CWaitableObject {
 public:
  // The flag is not reset, so once the run has ended later waits return at once. Wait(0) is a
  // plain poll, which Async_DoParameterDlg uses while the dialog starts.
  int Wait(DWORD ms) override {
    std::unique_lock<std::mutex> lk(m_mu);
    auto done = [this] { return m_bEnded; };
    if (ms == INFINITE) m_cv.wait(lk, done);
    else if (!m_cv.wait_for(lk, std::chrono::milliseconds(ms), done)) return WAIT_TIMEOUT;
    return WAIT_OBJECT_0;
  }
  void Signal() {
    // Setting the flag under the mutex keeps a waiter from missing the notification between its
    // check and its sleep.
    std::lock_guard<std::mutex> lk(m_mu);
    m_bEnded = true;
    m_cv.notify_all();
  }
  // The cast comes first because a HANDLE is an untyped pointer: it must carry the address of the
  // CWaitableObject part for whoever converts it back.
  HANDLE Handle() { return static_cast<CWaitableObject*>(this); }

 private:
  std::mutex m_mu;
  std::condition_variable m_cv;
  bool m_bEnded = false;
};

// The dialog's own thread: one run shows the dialog modal and ends.
class CActiveDlgThread : public CBaseBindThread {
 public:
  explicit CActiveDlgThread(CParameterActiveInOutDlg* dlg, std::shared_ptr<CActiveDlgEnded> ended)
      : m_pDlg(dlg), m_pEnded(std::move(ended)) {}
  // Called in this destructor, while the User_ overrides and m_pEnded still exist.
  ~CActiveDlgThread() { ReleaseSubClass_CBaseBindThread(); }

 protected:
  void User_InitRun(void*) override {
    MY_ASSERT(m_pDlg != nullptr, u"CParameterActiveInOutDlg: the dialog thread has no dialog");
    // Blocks until the dialog has closed and its shadows are freed; only then is the thread told
    // to end.
    m_pDlg->SubThread();
    EndThread(0, 0);
  }
  void User_WhileLoop(void*) override { My_Sleep(1); }
  void User_FinishRun(void*) override { m_pEnded->Signal(); }
  void User_PreEndThread(void*) override {}

 private:
  CParameterActiveInOutDlg* m_pDlg;
  // Shared with the dialog, so the signal still has a valid target if the dialog lets go of its
  // own pointer.
  std::shared_ptr<CActiveDlgEnded> m_pEnded;
};

namespace {
// These groups fix the real type behind the untyped m_pData and m_pCopy. CreatContentCopy,
// UpdateRow and DestroyContentCopy rely on the same grouping, so a new row kind has to be handled
// in all three.
bool IsDoubleRow(int k) { return k == PCT_EDIT_DOUBLE || k == PCT_EDIT_DOUBLE_RANGE || k == PCT_DISP_DOUBLE; }
bool IsIntRow(int k) { return k == PCT_EDIT_INT || k == PCT_EDIT_INT_RANGE || k == PCT_DISP_INT; }
bool IsCStringRow(int k) { return k == PCT_EDIT_CSTRING || k == PCT_DISP_CSTRING; }
bool IsMyStringRow(int k) { return k == PCT_EDIT_MYSTRINGW || k == PCT_DISP_MYSTRINGW; }
constexpr int kStringReserve = 10000;

CString FromMy(const CMyStringW& s) { return CString(s.GetBuffer()); }

// Keeps the text and gives the string a reserve of at least n units.
void ReserveMy(CMyStringW& s, int n) {
  // The text is set aside first, since the buffer is resized before it is written back.
  const CMyStringW text(s);
  s.GetBufferSetLength(n);
  s = text;
}

// Each string's CRC seeds the next, so a change in order normally shows as well as a change in
// text. An empty list gives 0.
int ChainedCrc(const CMyArray<CMyStringW>& items) {
  int crc = 0;
  for (int i = 0; i < items.GetSize(); ++i) crc = items[i].CRC32(crc);
  return crc;
}
}  // namespace

CParameterActiveInOutDlg::CParameterActiveInOutDlg() = default;
CParameterActiveInOutDlg::CParameterActiveInOutDlg(CString fontName) : CParameterInOutDlg(fontName) {}

CParameterActiveInOutDlg::~CParameterActiveInOutDlg() {
  // The dialog thread works on this object, so it has to finish before any member goes away. The
  // shadows come last because a running dialog still reads them.
  if (m_pThread) Sync_CloseWindow(0);
  m_pThread.reset();
  CloseAndWaitForWindow();
  if (m_bCopy) DestroyContentCopy();
}

double CParameterActiveInOutDlg::WToDouble(const WCHAR* text) { return zrcrt::atof(CString(text).ToUtf8().c_str()); }

void CParameterActiveInOutDlg::CreatContentCopy() {
  MY_ASSERT(!m_bCopy, u"CParameterActiveInOutDlg: the previous run still holds its copies");
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  m_aCopy.SetArraySize(m_aColumns.GetSize());
  for (int c = 0; c < m_aColumns.GetSize(); ++c) {
    m_aCopy[c].SetArraySize(0);
    m_aCopy[c].SetArraySize(m_aColumns[c].GetSize());
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r) {
      ParamRow row = m_aColumns[c][r];
      tActiveParam& a = m_aCopy[c][r];
      // Puts the entry back to its defaults, so that shown text or a list checksum from an earlier
      // run is not taken for current.
      a = tActiveParam();
      const int k = row->m_nCtrlType;
      void* d = row->m_pData;
      if (IsDoubleRow(k)) {
        a.m_pCopy = new double(LoadBoundValue(*static_cast<double*>(d)));
      } else if (IsIntRow(k)) {
        a.m_pCopy = new int(LoadBoundValue(*static_cast<int*>(d)));
      } else if (k == PCT_DROPDOWN_LIST || k == PCT_LIST_BOX) {
        // The selected index is shadowed, not the items; UpdateRow deals with the item lists
        // separately.
        a.m_pCopy = new int(*static_cast<DropdownList_Data_Struct*>(d)->m_pnIndex);
      } else if (k == PCT_CHECK_BOOL) {
        // The low byte alone counts as the check state: a bound value of 0x301 gives a shadow of
        // 1.
        a.m_pCopy = new unsigned char(static_cast<unsigned char>(LoadBoundValue(*static_cast<int*>(d)) & 0xFF));
      } else if (IsCStringRow(k)) {
        CString& bound = *static_cast<CString*>(d);
        auto* copy = new CString(bound);
        bound.GetBuffer(kStringReserve);
        // A locked CString buffer is not shared with other strings, so the variable and its shadow
        // each keep their own storage.
        bound.LockBuffer();
        copy->GetBuffer(kStringReserve);
        copy->LockBuffer();
        a.m_pCopy = copy;
      } else if (IsMyStringRow(k)) {
        CMyStringW& bound = *static_cast<CMyStringW*>(d);
        auto* copy = new CMyStringW(bound);
        ReserveMy(bound, kStringReserve);
        ReserveMy(*copy, kStringReserve);
        a.m_pCopy = copy;
      } else {
        // Buttons and display-only kinds get no shadow; their null m_pCopy makes BiDirUpdate skip
        // them.
        MY_ASSERT(k == PCT_BUTTON || (k >= PCT_DYNAMIC_STR && k <= PCT_BLANK),
                  u"CParameterActiveInOutDlg: an unknown row kind");
      }
    }
  }
  // Set last, because BiDirUpdate and SetCtrlText take this flag to mean that the shadows are
  // complete.
  m_bCopy = 1;
}

void CParameterActiveInOutDlg::DestroyContentCopy() {
  MY_ASSERT(m_bCopy, u"CParameterActiveInOutDlg: no copies to free");
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  for (int c = 0; c < m_aCopy.GetSize() && c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aCopy[c].GetSize(); ++r) {
      tActiveParam& a = m_aCopy[c][r];
      // The shadow is an untyped pointer and must be deleted as the type it was created with, so a
      // row's kind must not change during a run.
      const int k = m_aColumns[c][r]->m_nCtrlType;
      if (!a.m_pCopy) continue;
      if (IsDoubleRow(k)) delete static_cast<double*>(a.m_pCopy);
      else if (IsIntRow(k) || k == PCT_DROPDOWN_LIST || k == PCT_LIST_BOX) delete static_cast<int*>(a.m_pCopy);
      else if (k == PCT_CHECK_BOOL) delete static_cast<unsigned char*>(a.m_pCopy);
      else if (IsCStringRow(k)) delete static_cast<CString*>(a.m_pCopy);
      else if (IsMyStringRow(k)) delete static_cast<CMyStringW*>(a.m_pCopy);
      else MY_ASSERT(false, u"CParameterActiveInOutDlg: an unknown row kind");
      a.m_pCopy = nullptr;
    }
  m_bCopy = 0;
}

void CParameterActiveInOutDlg::SetCtrlText(ParamRow row, CString& text) {
  CParameterInOutDlg::SetCtrlText(row, text);
  // Remember what the dialog itself wrote, so that it is never taken for the user's edit.
  if (m_bCopy && row->m_nCol < m_aCopy.GetSize() && row->m_nRowInCol < m_aCopy[row->m_nCol].GetSize())
    m_aCopy[row->m_nCol][row->m_nRowInCol].m_strShown = text;
}

void CParameterActiveInOutDlg::RebuildList(CListBox& lb, DropdownList_Data_Struct& d, int sel) {
  lb.ResetContent();
  if (d.m_pStrItems != 0)
    for (int i = 0; i < d.m_pStrItems->GetSize(); ++i) lb.AddString((*d.m_pStrItems)[i]);
  else if (d.m_pStrWItems != 0)
    for (int i = 0; i < d.m_pStrWItems->GetSize(); ++i) lb.AddString((*d.m_pStrWItems)[i].GetBuffer());
  // Selecting has to follow the refill, because ResetContent also clears the selection.
  lb.SetCurSel(sel);
  lb.ShowWindow(SW_SHOW);
}

void CParameterActiveInOutDlg::UpdateRow(ParamRow row, tActiveParam& a) {
  const int k = row->m_nCtrlType;
  CWnd* ctrl = row->m_pDataWnd;
  void* var = row->m_pData;
  if (!ctrl) return;
  if (IsDoubleRow(k) || IsIntRow(k)) {
    const CString text(ctrl->GetWindowText());
    // Comparing with the text last shown, not with the value, protects precision: 1.23456 shown
    // with two decimals reads "1.23", and parsing that back would overwrite the variable with
    // 1.23.
    if (text != a.m_strShown) {
      // The user's edit: written back only once it is a valid entry.
      auto* edit = dynamic_cast<CEditModified*>(ctrl);
      // While the entry is invalid the row is left alone in both directions, so a new value in the
      // variable does not replace what the user is typing. The next pass tries again.
      if (edit && !edit->IsTextValid(text)) return;
      a.m_strShown = text;
      if (IsDoubleRow(k)) {
        *static_cast<double*>(a.m_pCopy) = WToDouble(text);
        StoreBoundValue(*static_cast<double*>(var), *static_cast<double*>(a.m_pCopy));
      } else {
        *static_cast<int*>(a.m_pCopy) = _wtoi(text);
        StoreBoundValue(*static_cast<int*>(var), *static_cast<int*>(a.m_pCopy));
      }
      return;
    }
    CString shown;
    if (IsDoubleRow(k)) {
      double& shadow = *static_cast<double*>(a.m_pCopy);
      const double v = LoadBoundValue(*static_cast<double*>(var));
      // A NaN is unequal even to itself, so it is formatted again on each pass.
      if (v == shadow && !std::isnan(v)) return;
      shadow = v;
      CString pattern;
      // Builds the format in two steps: m_nDecimal = 3 gives "%.3lf".
      pattern.Format(u"%%.%dlf", row->m_nDecimal);
      shown.Format(pattern, shadow);
    } else {
      int& shadow = *static_cast<int*>(a.m_pCopy);
      const int v = LoadBoundValue(*static_cast<int*>(var));
      if (v == shadow) return;
      shadow = v;
      shown.Format(u"%d", shadow);
    }
    ctrl->SetWindowText(shown);
    a.m_strShown = shown;
    return;
  }
  if (k == PCT_CHECK_BOOL) {
    unsigned char& shadow = *static_cast<unsigned char*>(a.m_pCopy);
    int& flag = *static_cast<int*>(var);
    const int bound = LoadBoundValue(flag);
    const unsigned char state = static_cast<CButton*>(ctrl)->GetCheck() ? 1 : 0;
    if (state != shadow) {
      shadow = state;
      // The upper bytes of the variable survive: ticking the box on 0x300 stores 0x301.
      StoreBoundValue(flag, (bound & ~0xFF) | shadow);
    } else if ((bound & 0xFF) != shadow) {
      shadow = static_cast<unsigned char>(bound & 0xFF);
      static_cast<CButton*>(ctrl)->SetCheck(shadow ? 1 : 0);
    }
    return;
  }
  // From here on the row is bound to a string or a list, which cannot be read or written in one
  // step. Code on another thread that changes one must hold m_cLock.
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  if (IsCStringRow(k) || IsMyStringRow(k)) {
    const CString text(ctrl->GetWindowText());
    if (IsCStringRow(k)) {
      CString& shadow = *static_cast<CString*>(a.m_pCopy);
      CString& bound = *static_cast<CString*>(var);
      // A control that differs from the shadow means the user typed. This is tested first, so the
      // typed text replaces a change made to the variable since the last pass.
      if (text != shadow) {
        shadow = text;
        bound = shadow;
      } else if (bound != shadow) {
        shadow = bound;
        ctrl->SetWindowText(shadow);
      }
    } else {
      CMyStringW& shadow = *static_cast<CMyStringW*>(a.m_pCopy);
      CMyStringW& bound = *static_cast<CMyStringW*>(var);
      if (text != FromMy(shadow)) {
        shadow = text;
        bound = shadow;
      } else if (FromMy(bound) != FromMy(shadow)) {
        shadow = bound;
        ctrl->SetWindowText(FromMy(shadow));
      }
    }
    return;
  }
  auto& d = *static_cast<DropdownList_Data_Struct*>(var);
  int& shadow = *static_cast<int*>(a.m_pCopy);
  if (k == PCT_DROPDOWN_LIST) {
    auto* cb = static_cast<CComboBox*>(ctrl);
    // Read before the refill below, since ResetContent would lose the user's selection.
    const int sel = cb->GetCurSel();
    if (sel != shadow) {
      shadow = sel;
      *d.m_pnIndex = shadow;
    } else if (*d.m_pnIndex != shadow) {
      shadow = *d.m_pnIndex;
    }
    // The combo box is refilled on each pass, so changed items appear without any comparison.
    cb->ResetContent();
    if (d.m_pStrItems != 0)
      for (int i = 0; i < d.m_pStrItems->GetSize(); ++i) cb->AddString((*d.m_pStrItems)[i]);
    else if (d.m_pStrWItems != 0)
      for (int i = 0; i < d.m_pStrWItems->GetSize(); ++i) cb->AddString((*d.m_pStrWItems)[i].GetBuffer());
    cb->SetCurSel(shadow);
    cb->ShowWindow(SW_SHOW);
    return;
  }
  auto* lb = static_cast<CListBox*>(ctrl);
  bool rebuild = false;
  const int sel = lb->GetCurSel();
  if (sel != shadow) {
    shadow = sel;
    *d.m_pnIndex = shadow;
  } else if (*d.m_pnIndex != shadow) {
    shadow = *d.m_pnIndex;
    rebuild = true;
  }
  // A CString list is refilled on each pass; a CMyStringW list only when its checksum or the bound
  // index has changed.
  if (d.m_pStrItems != 0) {
    rebuild = true;
  } else if (d.m_pStrWItems != 0) {
    const int crc = ChainedCrc(*d.m_pStrWItems);
    if (crc != a.m_nListCrc) {
      a.m_nListCrc = crc;
      rebuild = true;
    }
  }
  if (rebuild) RebuildList(*lb, d, shadow);
}

void CParameterActiveInOutDlg::BiDirUpdate() {
  ++m_nPasses;
  // Without shadows there is nothing to compare, but the pass is still counted.
  if (!m_bCopy) return;
  for (int c = 0; c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r) {
      tActiveParam& a = m_aCopy[c][r];
      if (!a.m_bEnabled || !a.m_pCopy) continue;
      UpdateRow(m_aColumns[c][r], a);
    }
}

void CParameterActiveInOutDlg::OnTimer(UINT_PTR id) {
  if (id == kUpdateTimer) BiDirUpdate();
  CParameterInOutDlg::OnTimer(id);
  // The live updates start at the first tick of timer 1, after the base class has handled it; the
  // flag keeps later ticks from setting the timer again.
  if (id == 1 && !m_bLiveTimer) {
    SetTimer(kUpdateTimer, UINT(m_nUpdatePeriod), nullptr);
    m_bLiveTimer = 1;
  }
}

void CParameterActiveInOutDlg::OnDestroy() {
  if (m_bLiveTimer) {
    m_bLiveTimer = 0;
    // Stopped while the window still exists, since the timer belongs to it.
    KillTimer(kUpdateTimer);
  }
  CParameterInOutDlg::OnDestroy();
}

BOOL CParameterActiveInOutDlg::DestroyWindow() {
  const BOOL r = CParameterInOutDlg::DestroyWindow();
  // The window goes first, so no timer pass can reach a freed shadow. Clearing m_bCopy here makes
  // DoParameterDlg skip its own release.
  if (m_bCopy) DestroyContentCopy();
  return r;
}

void CParameterActiveInOutDlg::OnMyDlgBaseInit() {
  // The first load reads the bound strings and lists.
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  CParameterInOutDlg::OnMyDlgBaseInit();
}

BOOL CParameterActiveInOutDlg::PreTranslateMessage(MSG* msg) {
  // Loads (reload) and saves (Enter, OK) touch the bound strings and lists.
  const UINT m = msg->message;
  if (m == WM_KEYDOWN || m == WM_LBUTTONUP || m == WM_MOUSELEAVE || m == WM_PARAMDLG_RELOAD) {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    return C_OnRecvPreTranslateMessage(msg);
  }
  return C_OnRecvPreTranslateMessage(msg);
}

int CParameterActiveInOutDlg::DoParameterDlg(int overlapped, int topMost, float fontScale, int okCancel,
                                             CParameterInOutDlgInterface* cb, HWND parent) {
  // The shadows must exist before the dialog opens, because the first texts written through
  // SetCtrlText are recorded in them.
  CreatContentCopy();
  m_bLiveTimer = 0;
  int r = 0;
  try {
    r = CParameterInOutDlg::DoParameterDlg(overlapped, topMost, fontScale, okCancel, cb, parent, 1);
  } catch (...) {
    // The shadows are freed on failure too; otherwise the assertion in CreatContentCopy would stop
    // the next run.
    if (m_bCopy) DestroyContentCopy();
    throw;
  }
  if (m_bCopy) DestroyContentCopy();
  return r;
}

void CParameterActiveInOutDlg::SubThread() {
  m_nResult = DoParameterDlg(m_bOverlapped, m_bTopMostArg, m_fFontScaleArg, m_bOkCancelArg, nullptr, nullptr);
}

int CParameterActiveInOutDlg::Async_DoParameterDlg(int overlapped, int topMost, float fontScale, int okCancel,
                                                   CParameterInOutDlgInterface*) {
  if (m_pThread) {
    // If the earlier dialog is still open, this blocks until it is closed.
    Sync_WaitCloseWindow(INFINITE);
    m_pThread.reset();
  }
  // Stored before the thread starts, because SubThread reads its arguments from these members.
  m_bOverlapped = overlapped;
  m_bTopMostArg = topMost;
  m_fFontScaleArg = fontScale;
  m_bOkCancelArg = okCancel;
  // Both flags stay set from an earlier run; the wait below is for this run's.
  m_bCtrlsConstructed = 0;
  m_bDlgValid = 0;
  // A fresh object for each run: the previous one stays signalled and would end the loop below at
  // once.
  m_pEnded = std::make_shared<CActiveDlgEnded>();
  m_pThread = std::make_unique<CActiveDlgThread>(this, m_pEnded);
  MY_ASSERT(m_pThread->BeginThread(nullptr, 0, 2, 0, u"ZrActiveDlg") == 1,
            u"CParameterActiveInOutDlg: the dialog thread could not be started");
  // Returns to the caller once the window and its controls are ready to use, or once the run has
  // ended early; the result is 1 in both cases.
  while (!(BeParameterDlgValidate() && m_bCtrlsConstructed && beCurDlgCreate())) {
    // A run that ended at once (for example a refused layout) leaves no window to wait for.
    if (m_pEnded->Wait(0) == WAIT_OBJECT_0) break;
    My_Sleep(1);
  }
  return 1;
}

// Needs an earlier Async_DoParameterDlg. Gives 1 when the run has ended, also on repeated calls,
// and 0 when the time is up.
int CParameterActiveInOutDlg::Sync_WaitCloseWindow(int timeoutMs) {
  MY_ASSERT(m_pEnded != nullptr, u"CParameterActiveInOutDlg: no dialog thread was started");
  const int r = My_WaitForSingleObject(m_pEnded->Handle(), timeoutMs);
  if (r == int(WAIT_OBJECT_0)) return 1;
  if (r == int(WAIT_TIMEOUT)) return 0;
  MY_ASSERT(false, u"CParameterActiveInOutDlg: the wait for the dialog thread failed");
  return 0;
}

// Must not be called on the dialog's own thread: it waits without limit for a run that could not
// end until this call returned.
int CParameterActiveInOutDlg::Sync_CloseWindow(int ok) {
  // A missing window does not mean the thread is done, so a started run is still waited for. If
  // none was ever started, the answer is 1 at once.
  if (!beCurDlgCreate()) return m_pEnded ? Sync_WaitCloseWindow(INFINITE) : 1;
  PostCloseWindow(ok);
  return Sync_WaitCloseWindow(INFINITE);
}
