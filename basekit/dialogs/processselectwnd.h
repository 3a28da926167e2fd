// CProcessSanpShotSelectProcessWnd: the window in which the user picks a
// running process (CProcessAndThreadSnapShot::DispProcessSelectWndAndReturnSelectProcessID).
//
// A parameter dialog with one list box "选择进程", one row per process:
// "<name>, ID: <id> , 用户名: <account>". In Show mode (uiselect.h) the dialog
// runs modally on the calling thread; unattended, the next scripted answer
// (a row index, or Cancel) is taken and nothing is shown.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/win/cstring.h"

class CProcessSanpShotSelectProcessWnd : public CParameterInOutDlg {
 public:
  CProcessSanpShotSelectProcessWnd() = default;
  ~CProcessSanpShotSelectProcessWnd() override;

  // Shows the rows of the three parallel lists (their counts must agree,
  // else the assertion report) and returns the chosen row's index; -1 when
  // the user cancelled or chose nothing.
  int GetSelectProcessIndex(CMyArray<int> ids, CMyArray<CString> names, CMyArray<CString> accounts);

  CSmartPointer<CMyArray<CString>, 0> m_cSelectRowList;
};
