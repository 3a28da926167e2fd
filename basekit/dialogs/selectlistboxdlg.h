// CSelectListBoxDlg: the one-column list selection through which the
// class-data loader asks the user (the hook of basekit/persist/selectlist.h
// is this dialog; the library installs it when it loads).
//
// In Show mode (uiselect.h) the dialog runs on the window model; unattended,
// SelectFromList takes the next scripted answer (an index, OK without a
// choice, or Cancel) and never blocks.
#pragma once

#include "basekit/dialogs/mutilistboxselectdlg.h"
#include "platform/win/cstringa.h"

// One row: a class name and its position in the caller's list.
struct CAutoSaveDerivationClassSelectDlg_Struct {
  CStringA m_cClassName;
  int m_nListIndex = 0;
};

class CSelectListBoxDlg : public CMutiListBoxSelectDlg<CAutoSaveDerivationClassSelectDlg_Struct> {
 public:
  CSelectListBoxDlg() = default;
  ~CSelectListBoxDlg() override { OnReleaseSubClass(); }

  // Offers names (UTF-8) in one column of 400 pixels, 600 high, with the
  // title as the prompt. 1: selected = the chosen name and, when index is
  // not null, *index = its position; 0: cancelled; -1: OK without a choice
  // (after the message box; the caller asks again).
  int SelectFromList(const WCHAR* title, CMyArray<CStringA>& names, CStringA& selected, int* index);

  void OnGetFirstListData(CMyArray<CString>& texts, CMyArray<CAutoSaveDerivationClassSelectDlg_Struct>& rows) override;
  void OnGetNextListData(int level, const CAutoSaveDerivationClassSelectDlg_Struct& chosen, CMyArray<CString>& texts,
                         CMyArray<CAutoSaveDerivationClassSelectDlg_Struct>& rows) override;

  CMyArray<CStringA> m_cItemNameList;
};
