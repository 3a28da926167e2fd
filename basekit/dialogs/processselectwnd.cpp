// CProcessSanpShotSelectProcessWnd and the process selection of
// CProcessAndThreadSnapShot; see processselectwnd.h.
#include "basekit/dialogs/processselectwnd.h"

#include <string>

#include "basekit/containers/mystringw.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiselect.h"

CProcessSanpShotSelectProcessWnd::~CProcessSanpShotSelectProcessWnd() {
  OnReleaseSubClass();
  m_cSelectRowList = CSmartPointer<CMyArray<CString>, 0>();
}

int CProcessSanpShotSelectProcessWnd::GetSelectProcessIndex(CMyArray<int> ids, CMyArray<CString> names,
                                                            CMyArray<CString> accounts) {
  MY_ASSERT(ids.GetSize() == names.GetSize());
  MY_ASSERT(names.GetSize() == accounts.GetSize());
  m_cSelectRowList = CSmartPointer<CMyArray<CString>, 0>(1);
  m_cSelectRowList->SetArraySize(accounts.GetSize());
  for (int i = 0; i < accounts.GetSize(); ++i) {
    CMyStringW row;
    row.Format(u"%s, ID: %d , 用户名: %s", names[i].GetString(), ids[i], accounts[i].GetString());
    (*m_cSelectRowList)[i] = CString(row.GetBuffer());
  }
  UiQuestion q;
  q.kind = UiQuestionKind::SelectProcess;
  q.title = u"选择进程";
  UiSelectAnswer answer;
  if (UiAnswerUnattended(q, answer)) {
    if (answer.kind != UiSelectAnswer::Index) return -1;
    if (answer.index < 0 || answer.index >= accounts.GetSize()) {
      const std::string line = "scripted process row " + std::to_string(answer.index) + " is outside the " +
                               std::to_string(accounts.GetSize()) + " rows";
      TraceLog2File(__PRETTY_FUNCTION__, __LINE__, line.c_str());
      return -1;
    }
    return answer.index;
  }
  int index = -1;
  AddListBox(u"选择进程", 0, 70, m_cSelectRowList, index, 15, 1, 0, nullptr);
  if (DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1) == 0) return -1;
  return index;
}

int CProcessAndThreadSnapShot::DispProcessSelectWndAndReturnSelectProcessID(int& processID) {
  CMyArray<PROCESSENTRY32W> all;
  EnumAllProcess(all);
  CMyArray<int> ids;
  CMyArray<CString> names, accounts;
  for (int i = 0; i < all.GetSize(); ++i) {
    const DWORD id = all[i].th32ProcessID;
    ids.Add(int(id));
    CString name, account;
    if (!GetProcessNameFromProcessID(id, name)) name = u"由于用户权限不足，无法获取进程的名字";
    names.Add(name);
    if (!GetProcessUserNameFromProcessID(id, account, 0)) account = u"由于权限不足，无法获取进程隶属的用户名";
    accounts.Add(account);
  }
  CProcessSanpShotSelectProcessWnd wnd;
  const int index = wnd.GetSelectProcessIndex(ids, names, accounts);
  if (index == -1) return 0;
  processID = ids[index];
  return 1;
}
