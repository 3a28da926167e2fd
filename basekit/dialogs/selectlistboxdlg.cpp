// CSelectListBoxDlg; see selectlistboxdlg.h.
#include "basekit/dialogs/selectlistboxdlg.h"

#include <string>

#include "basekit/persist/selectlist.h"
#include "basekit/system/tracelog.h"
#include "platform/ui/uiselect.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

const WCHAR kNoChoice[] = u"没有选择有效的索引,请重新选择!!!!";

}  // namespace

int CSelectListBoxDlg::SelectFromList(const WCHAR* title, CMyArray<CStringA>& names, CStringA& selected, int* index) {
  m_cItemNameList = names;
  UiQuestion q;
  q.kind = UiQuestionKind::SelectFromList;
  q.title = title ? title : u"";
  UiSelectAnswer answer;
  if (UiAnswerUnattended(q, answer)) {
    if (answer.kind == UiSelectAnswer::Cancel || answer.kind == UiSelectAnswer::Path) return 0;
    if (answer.kind == UiSelectAnswer::Index && (answer.index < 0 || answer.index >= names.GetSize())) {
      const std::string line = "scripted list index " + std::to_string(answer.index) + " is outside the " +
                               std::to_string(names.GetSize()) + " names";
      TraceLog2File(__PRETTY_FUNCTION__, __LINE__, line.c_str());
      answer.kind = UiSelectAnswer::OkWithoutChoice;
    }
    if (answer.kind == UiSelectAnswer::OkWithoutChoice) {
      AfxMessageBox(kNoChoice, MB_OK);
      return -1;
    }
    selected = names[answer.index];
    if (index) *index = answer.index;
    return 1;
  }
  CMyArray<int> widths;
  widths.Add(400);
  CAutoSaveDerivationClassSelectDlg_Struct row;
  int level = -1;
  if (DoSelect(title, 600, widths, row, &level, 4, 4, title) == 0) return 0;
  if (level == -1) {
    AfxMessageBox(kNoChoice, MB_OK);
    return -1;
  }
  selected = row.m_cClassName;
  if (index) *index = row.m_nListIndex;
  return 1;
}

void CSelectListBoxDlg::OnGetFirstListData(CMyArray<CString>& texts,
                                           CMyArray<CAutoSaveDerivationClassSelectDlg_Struct>& rows) {
  for (int i = 0; i < m_cItemNameList.GetSize(); ++i) {
    texts.Add(CString(Utf8ToUtf16(m_cItemNameList[i].GetString())));
    CAutoSaveDerivationClassSelectDlg_Struct row;
    row.m_cClassName = m_cItemNameList[i];
    row.m_nListIndex = i;
    rows.Add(row);
  }
}

void CSelectListBoxDlg::OnGetNextListData(int, const CAutoSaveDerivationClassSelectDlg_Struct&, CMyArray<CString>&,
                                          CMyArray<CAutoSaveDerivationClassSelectDlg_Struct>&) {}

namespace {

// The persistence layer asks through this hook: wide texts in, the chosen text as UTF-8 out.
int SelectFromListHook(const CMyStringW& title, const CMyArray<CMyStringW>& list, CStringA& chosen, int& index) {
  CMyArray<CStringA> names;
  for (int i = 0; i < list.GetSize(); ++i)
    names.Add(CStringA(Utf16ToUtf8(std::u16string_view(list[i].GetBuffer(), size_t(list[i].GetLength())))));
  CSelectListBoxDlg dlg;
  return dlg.SelectFromList(title.GetBuffer(), names, chosen, &index);
}

// Installed when the library loads, so that every class-data load asks through the dialog.
const bool g_hookInstalled = [] {
  ZrSetSelectFromListHook(SelectFromListHook);
  return true;
}();

}  // namespace
