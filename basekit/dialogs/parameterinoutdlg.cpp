/*
 * Turns a list of rows, each bound to a caller's variable, into a dialog laid out in columns, and
 * moves the values between variables and controls. Adding a row only records it; DoParameterDlg
 * works out sizes and places from the font height, and OnMyDlgBaseInit then creates the windows,
 * loads the values and starts the timers. Messages arrive through C_OnRecvPreTranslateMessage,
 * which reports input to the rows' callbacks, moves a focus position through the grid and saves
 * the rows on Enter or an OK click. A row's index in m_aInterface is also its control id less
 * kFirstCallbackCtrlID, and that links windows, callbacks and user ids. Rows keep plain pointers
 * to the bound variables, which must therefore outlive the dialog.
 */
#include "basekit/dialogs/parameterinoutdlg.h"

#include <algorithm>
#include <vector>

#include "basekit/dialogs/editmodified.h"
#include "basekit/persist/multilanguage.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/crtnum.h"
#include "basekit/system/tracewait.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"

namespace {

// SetCtrlFocus casts a row's window to CEdit on the strength of this test, so it must name the
// same kinds for which ConstructRow creates an edit.
bool IsEditKind(int k) { return k == PCT_EDIT_DOUBLE || k == PCT_EDIT_INT || k == PCT_EDIT_DOUBLE_RANGE ||
                                k == PCT_EDIT_INT_RANGE || k == PCT_EDIT_CSTRING || k == PCT_EDIT_MYSTRINGW; }
// 16 and 17 are gaps in the numbering. A new kind must pass here and also get its cases in
// ConstructRow, LoadRow and SaveRow, or their assertions stop it.
bool IsKnownKind(int k) { return k >= 0 && k <= 19 && k != 16 && k != 17; }

// int(k × s): a margin in pixels.
int Px(float k, float s) { return int(k * s); }

CString FromMyString(const CMyStringW& s) { return CString(s.GetBuffer()); }

// A button release at a point of the button's client area: the release that clicks it.
bool ReleaseInsideItsWindow(const MSG* msg) {
  CRect r;
  ::GetClientRect(msg->hwnd, &r);
  // The coordinates are signed and relative to the client area, so a release left of or above the
  // button is negative and fails. The right and bottom edges are outside: a button 40 pixels wide
  // accepts x from 0 to 39.
  return r.PtInRect(CPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)));
}

}  // namespace

// ---- Construction ----

CParameterInOutDlg_Base::CParameterInOutDlg_Base() { InternalInit(); }

CParameterInOutDlg_Base::CParameterInOutDlg_Base(CString fontName) {
  InternalInit();
  // Must follow InternalInit, which clears the name.
  m_strFontName = fontName;
}

void CParameterInOutDlg_Base::InternalInit() {
  m_bDlgValid = 0;
  m_bNotDoDialog = 0;
  m_strFontName = u"";
  m_bCtrlsConstructed = 0;
  m_nInterfaceCount = 0;
  // -1 means that no press is waiting for its release.
  m_nLastLDownCtrl = m_nLastRDownCtrl = -1;
  // The step of 10 ms matches timer 2, which drives this object from ProcessTimerMsg.
  m_LoopCall.InitCycleCall(10);
  m_Language = std::make_unique<CMultiLanguage_Xls>();
}

// Runs after the destructor of CParameterInOutDlg, which has already waited for the dialog window
// to go; here only the objects behind the rows and the callback table are released.
CParameterInOutDlg_Base::~CParameterInOutDlg_Base() noexcept {
  m_LoopCall.OnReleaseSubClass();
  DelteAllCtrlWnd();
  m_aInterface.SetArraySize(0);
  CMyDlgBase::OnReleaseSubClass();
}

void CParameterInOutDlg_Base::SetLanguage(const WCHAR* path) { m_Language->Load_Language_File(path, 1); }

// Works on a row that has no windows yet, because deleting null does nothing, and can run twice
// because the pointers are cleared. The font object itself stays with the row for ConstructRow to
// fill again; only its handle is dropped.
void CParameterInOutDlg_Base::DeleteRowWindows(CParameter_Ctrl_Setup_Struct& row) {
  delete row.m_pDataWnd;
  delete row.m_pNameWnd;
  row.m_pDataWnd = nullptr;
  row.m_pNameWnd = nullptr;
  if (row.m_pFont != 0) row.m_pFont->DeleteObject();
}

void CParameterInOutDlg_Base::DelteAllCtrlWnd() {
  for (int c = 0; c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r) {
      ParamRow row = m_aColumns[c][r];
      DeleteRowWindows(*row);
      // Only the two list kinds own what m_pData points to, the record made by NewListData. For
      // the other kinds it is the caller's variable and must not be deleted.
      if ((row->m_nCtrlType == PCT_DROPDOWN_LIST || row->m_nCtrlType == PCT_LIST_BOX) && row->m_pData) {
        delete static_cast<DropdownList_Data_Struct*>(row->m_pData);
        row->m_pData = nullptr;
      }
    }
}

// ---- Adding rows ----

void CParameterInOutDlg_Base::AppendDynamic(int type, CParameterInOutDlgInterface* cb, int periodMs, int userID) {
  // Must be called before NewRow, which takes the newest entry of m_aDynamicDisp as its own.
  // Periods are counted in ticks of the 10 ms timer, hence the multiple of 10.
  MY_ASSERT(periodMs % 10 == 0, u"CParameterInOutDlg: a live row's period is not a multiple of 10 ms");
  MY_ASSERT(cb != nullptr, u"CParameterInOutDlg: a live row needs a callback");
  Dynamic_Disp_Struct d;
  d.m_nType = type;
  d.m_pInterface = cb;
  // The count starts at the full period, so the first tick already updates the row: 50 ms gives 5,
  // and the first increment to 6 is no longer below 5. After that the row is due every fifth tick.
  d.m_nPeriod = d.m_nCount = periodMs / 10;
  d.m_nUserID = userID;
  m_aDynamicDisp.Add(d);
}

ParamRow CParameterInOutDlg_Base::NewRow(int kind, const WCHAR* label, int col, float width, void* data, int colSpan,
                                         int userID, CParameterInOutDlgInterface* cb, int lines) {
  MY_ASSERT(col >= 0, u"CParameterInOutDlg: a negative column");
  ParamRow row(1);
  row->m_pFont = CSmartPointer<CFont, 0>(1);
  row->m_nCtrlType = kind;
  row->m_nUserID = userID;
  row->m_strName = label ? label : u"";
  // The layout overwrites m_fWidth in each run; m_fAddedWidth keeps the caller's figure so that
  // the next run can start from it again.
  row->m_fWidth = row->m_fAddedWidth = width;
  row->m_pData = data;
  row->m_nLines = lines;
  row->m_nColSpan = colSpan;
  // Relies on the live kinds being consecutive in number and on AppendDynamic having just added
  // this row's entry at the end.
  if (kind >= PCT_DYNAMIC_STR && kind <= PCT_DYNAMIC_SCROLL_VIEW) {
    row->m_nDynamicDispIndex = m_aDynamicDisp.GetSize() - 1;
  }
  while (m_aColumns.GetSize() < col + 1) m_aColumns.Add(CMyArray<ParamRow>());
  // Columns skipped on the way to col have been created empty. They must get rows later, since the
  // layout refuses an empty column.
  m_aColumns[col].Add(row);
  if (row->m_nDynamicDispIndex >= 0) {
    Dynamic_Disp_Struct& d = m_aDynamicDisp[row->m_nDynamicDispIndex];
    // The timer walks m_aDynamicDisp and finds the row through this position, so rows must not be
    // reordered after they are added.
    d.m_nCol = col;
    d.m_nRow = m_aColumns[col].GetSize() - 1;
  }
  // Comes after the row is in its column, because the row's position is read from the column's
  // size.
  AddEventInterface(cb, col, userID, row);
  return row;
}

void CParameterInOutDlg_Base::AddEventInterface(CParameterInOutDlgInterface* cb, int col, int userID, ParamRow row) {
  // A row without a callback gets no table entry, so it cannot be reached by user id and its id is
  // not checked for duplicates.
  if (!cb) return;
  Normal_Controler_Interface_Struct e;
  e.m_nCol = col;
  e.m_nRow = m_aColumns[col].GetSize() - 1;
  e.m_nIndex = m_nInterfaceCount;
  e.m_nUserID = userID;
  e.m_pInterface = cb;
  m_aInterface.Add(e);
  // The counter equals the table's size, so the index stored in the row is also its position in
  // m_aInterface.
  row->m_nInterfaceIndex = m_nInterfaceCount++;
  MY_ASSERT(m_aInterface.GetSize() == m_nInterfaceCount, u"CParameterInOutDlg: the callback table is out of step");
  // The test comes before the id is stored; afterwards the lookup would find the row itself. Using
  // id 7 for two rows with callbacks shows the message and then asserts.
  if (GetNormal_Controler_Interface_Index_From_UserID(userID) != -1) {
    CString text;
    text.Format(u"发现用户定义ID冲突, ID值 %d 不能被复用", userID);
    AfxMessageBox(text, MB_OK);
    MY_ASSERT(false, text);
  }
  m_UserIDHash.AddIndexKey(userID).BindLogInVar(e.m_nIndex)++;
}

// Looks at the length of what is stored under the id first: less than an int means that nothing is
// there, and the result is -1. The second read has no key of its own and relies on the one set two
// lines earlier, so keep the two together.
int CParameterInOutDlg_Base::GetNormal_Controler_Interface_Index_From_UserID(int userID) {
  int len = -1;
  m_UserIDHash.AddIndexKey(userID) > len;
  if (len < int(sizeof(int))) return -1;
  int index = -1;
  m_UserIDHash >= index;
  return index;
}

// The same bounds as in FormatDouble, checked as the row is added so that a bad count shows at the
// call that passed it and not when the dialog opens.
static void CheckDecimals(int decimals) {
  MY_ASSERT(decimals >= 0 && decimals <= 16, u"CParameterInOutDlg: decimals outside 0 to 16");
}

void CParameterInOutDlg_Base::AddBlank(int col, float width, int lines, int colSpan, int userID,
                                       CParameterInOutDlgInterface* cb) {
  // Reserves its slots in the layout, but ConstructRow creates no window for it, so it never takes
  // the focus.
  NewRow(PCT_BLANK, u"", col, width, nullptr, colSpan, userID, cb, lines);
}
void CParameterInOutDlg_Base::AddDataEdit(const WCHAR* label, int col, float width, int& value, int colSpan,
                                          int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_EDIT_INT, label, col, width, &value, colSpan, userID, cb);
}
void CParameterInOutDlg_Base::AddDataEdit(const WCHAR* label, int col, float width, double& value, int decimals,
                                          int colSpan, int userID, CParameterInOutDlgInterface* cb) {
  CheckDecimals(decimals);
  NewRow(PCT_EDIT_DOUBLE, label, col, width, &value, colSpan, userID, cb)->m_nDecimal = decimals;
}
void CParameterInOutDlg_Base::AddDataEdit(const WCHAR* label, int col, float width, CString& value, int colSpan,
                                          int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_EDIT_CSTRING, label, col, width, &value, colSpan, userID, cb);
}

void CParameterInOutDlg_Base::AddPasswordEdit(const WCHAR* label, int col, float width, CString& value, int colSpan,
                                              int userID, CParameterInOutDlgInterface* cb) {
  // The flag only adds ES_PASSWORD to the edit's style; loading and saving work as for a plain
  // text row.
  NewRow(PCT_EDIT_CSTRING, label, col, width, &value, colSpan, userID, cb)->m_bPassword = 1;
}

void CParameterInOutDlg_Base::AddPasswordEdit(const WCHAR* label, int col, float width, CMyStringW& value, int colSpan,
                                              int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_EDIT_MYSTRINGW, label, col, width, &value, colSpan, userID, cb)->m_bPassword = 1;
}
void CParameterInOutDlg_Base::AddDataEdit(const WCHAR* label, int col, float width, CMyStringW& value, int colSpan,
                                          int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_EDIT_MYSTRINGW, label, col, width, &value, colSpan, userID, cb);
}
void CParameterInOutDlg_Base::AddDataEditRange(const WCHAR* label, int col, float width, int& value, double min,
                                               double max, int colSpan, int userID, CParameterInOutDlgInterface* cb) {
  ParamRow r = NewRow(PCT_EDIT_INT_RANGE, label, col, width, &value, colSpan, userID, cb);
  // The limits are doubles for int rows too. They take effect through the edit control that
  // ConstructRow creates with them; LoadRow does not apply them to the variable it shows.
  r->m_dMin = min;
  r->m_dMax = max;
}
void CParameterInOutDlg_Base::AddDataEditRange(const WCHAR* label, int col, float width, double& value, double min,
                                               double max, int decimals, int colSpan, int userID,
                                               CParameterInOutDlgInterface* cb) {
  CheckDecimals(decimals);
  ParamRow r = NewRow(PCT_EDIT_DOUBLE_RANGE, label, col, width, &value, colSpan, userID, cb);
  r->m_dMin = min;
  r->m_dMax = max;
  r->m_nDecimal = decimals;
}
void CParameterInOutDlg_Base::AddDataEditBool(const WCHAR* label, int col, float width, int& flag, int colSpan,
                                              int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_CHECK_BOOL, label, col, width, &flag, colSpan, userID, cb);
}
void CParameterInOutDlg_Base::AddDataDispBool(const WCHAR* label, int col, float width, int& flag, int colSpan) {
  NewRow(PCT_CHECK_BOOL, label, col, width, &flag, colSpan, 0, nullptr);
}
void CParameterInOutDlg_Base::AddDataDisp(const WCHAR* label, int col, float width, CString& value, int lines,
                                          int colSpan, int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_DISP_CSTRING, label, col, width, &value, colSpan, userID, cb, lines);
}
void CParameterInOutDlg_Base::AddDataDisp(const WCHAR* label, int col, float width, CMyStringW& value, int lines,
                                          int colSpan, int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_DISP_MYSTRINGW, label, col, width, &value, colSpan, userID, cb, lines);
}
void CParameterInOutDlg_Base::AddDataDisp(const WCHAR* label, int col, float width, int& value, int colSpan,
                                          int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_DISP_INT, label, col, width, &value, colSpan, userID, cb);
}
void CParameterInOutDlg_Base::AddDataDisp(const WCHAR* label, int col, float width, double& value, int decimals,
                                          int colSpan, int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_DISP_DOUBLE, label, col, width, &value, colSpan, userID, cb)->m_nDecimal = decimals;
}

namespace {
// The record shares the caller's item array and keeps the address of the caller's index. Just one
// of the two item pointers is set, which is how the fill code knows the string type. The row owns
// the record, and DelteAllCtrlWnd frees it.
DropdownList_Data_Struct* NewListData(CSmartPointer<CMyArray<CString>, 0> items, int& index) {
  auto* d = new DropdownList_Data_Struct;
  d->m_pStrItems = items;
  d->m_pnIndex = &index;
  return d;
}
DropdownList_Data_Struct* NewListData(CSmartPointer<CMyArray<CMyStringW>, 0> items, int& index) {
  auto* d = new DropdownList_Data_Struct;
  d->m_pStrWItems = items;
  d->m_pnIndex = &index;
  return d;
}
// Negative lines: ListLine_Auto of the item count and -lines.
template <typename Items>
int ListLines(const Items& items, int lines) {
  // With lines = -8, ten items give 5 lines and forty items give min(14, 8) = 8; a null array
  // counts as empty and gives 2. This is worked out once, as the row is added, so a list that
  // grows later keeps its height.
  return lines < 0 ? CParameterInOutDlg_Base::ListLine_Auto(items != 0 ? items->GetSize() : 0, -lines) : lines;
}
}  // namespace

void CParameterInOutDlg_Base::AddDropdownList(const WCHAR* label, int col, float width,
                                              CSmartPointer<CMyArray<CString>, 0> items, int& index, int colSpan,
                                              int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_DROPDOWN_LIST, label, col, width, NewListData(items, index), colSpan, userID, cb);
}
void CParameterInOutDlg_Base::AddDropdownList(const WCHAR* label, int col, float width,
                                              CSmartPointer<CMyArray<CMyStringW>, 0> items, int& index, int colSpan,
                                              int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_DROPDOWN_LIST, label, col, width, NewListData(items, index), colSpan, userID, cb);
}
void CParameterInOutDlg_Base::AddListBox(const WCHAR* label, int col, float width,
                                         CSmartPointer<CMyArray<CString>, 0> items, int& index, int lines, int colSpan,
                                         int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_LIST_BOX, label, col, width, NewListData(items, index), colSpan, userID, cb, ListLines(items, lines));
}
void CParameterInOutDlg_Base::AddListBox(const WCHAR* label, int col, float width,
                                         CSmartPointer<CMyArray<CMyStringW>, 0> items, int& index, int lines,
                                         int colSpan, int userID, CParameterInOutDlgInterface* cb) {
  NewRow(PCT_LIST_BOX, label, col, width, NewListData(items, index), colSpan, userID, cb, ListLines(items, lines));
}
void CParameterInOutDlg_Base::AddButton(const WCHAR* label, int col, float width, int lines, int userID,
                                        CParameterInOutDlgInterface* cb, int colSpan, float fontScale) {
  _AddButton(CString(label), col, width, lines, userID, colSpan, cb, fontScale);
}
void CParameterInOutDlg_Base::_AddButton(CString text, int col, float width, int lines, int userID, int colSpan,
                                         CParameterInOutDlgInterface* cb, float fontScale) {
  // Setting the scale after the row is added is early enough, since ConstructRow is what reads it.
  NewRow(PCT_BUTTON, text, col, width, nullptr, colSpan, userID, cb, lines)->m_fFontScale = fontScale;
}
void CParameterInOutDlg_Base::AddDataDynamicDisp(const WCHAR* label, int col, float width, int lines,
                                                 CParameterInOutDlgInterface* cb, int periodMs, int userID,
                                                 int colSpan, float fontScale) {
  // The live entry goes first because NewRow links the row to the newest one. The type number, 0
  // here and 1 or 2 in the next two methods, selects the branch in ProcessTimerMsg.
  AppendDynamic(0, cb, periodMs, userID);
  NewRow(PCT_DYNAMIC_STR, label, col, width, nullptr, colSpan, userID, cb, lines)->m_fFontScale = fontScale;
}
void CParameterInOutDlg_Base::AddGraphDynamicDisp(const WCHAR* label, int col, float width, int lines,
                                                  CParameterInOutDlgInterface* cb, int periodMs, int userID,
                                                  int colSpan) {
  AppendDynamic(1, cb, periodMs, userID);
  NewRow(PCT_DYNAMIC_GRAPH, label, col, width, nullptr, colSpan, userID, cb, lines);
}
void CParameterInOutDlg_Base::AddScrollViewDynamicDisp(const WCHAR* label, int col, float width, int lines,
                                                       CParameterInOutDlgInterface* cb, int periodMs, int userID,
                                                       int colSpan) {
  AppendDynamic(2, cb, periodMs, userID);
  NewRow(PCT_DYNAMIC_SCROLL_VIEW, label, col, width, nullptr, colSpan, userID, cb, lines);
}

// ---- Static helpers ----

CString CParameterInOutDlg_Base::FormatDouble(double value, int decimals) {
  MY_ASSERT(decimals >= 0 && decimals <= 16, u"CParameterInOutDlg::FormatDouble: decimals outside 0 to 16");
  // A small negative value can turn into a text such as "-0.00", which is cut to "0.00" below.
  // "-0.01" keeps its sign because it holds a digit other than 0.
  CMyStringW s = CMyStringW::Double2String(value, decimals);
  CString text(s.GetBuffer());
  // A result that rounds to zero carries no sign.
  if (text.GetLength() > 1 && text[0] == u'-' && text.str().find_first_not_of(u"-0.") == std::u16string::npos)
    text = text.Mid(1);
  return text;
}

// About three lines for ten items plus two, in integer arithmetic: 3 items give 0 + 2 = 2, 10 give
// 5 and 20 give 8, unless max is lower.
int CParameterInOutDlg_Base::ListLine_Auto(int count, int max) { return std::min(count * 3 / 10 + 2, max); }

// The scale is relative to a font 12 pixels high, the size for which the pixel constants of the
// layout hold. A system font of 16 and a factor of 1.5 give height 24 and scale 2. The scale comes
// from the truncated height, so it fits the font really used.
void CParameterInOutDlg_Base::GetFontHeightAndFontSizeAdjustScale(int& height, float& scale, float factor) {
  height = int(float(CMyDlgBase::GetSystemFontHeight()) * factor);
  scale = float(height) / 12.0f;
}

int CParameterInOutDlg_Base::GetTotalScreenControlHeight(float fontScale) {
  int h;
  float s;
  GetFontHeightAndFontSizeAdjustScale(h, s, fontScale);
  int w = 0, hh = 0;
  GetValidScreenResolution(w, hh);
  // 41 pixels at scale 1 is the height of one layout slot, so this is the number of single-line
  // rows that fit on the screen: 1080 / 41 gives 26. It must change together with slotH in the
  // layout.
  return int(float(hh) / (41 * s));
}

float CParameterInOutDlg_Base::GetTotalScreenControlWidth(float fontScale) {
  int h;
  float s;
  GetFontHeightAndFontSizeAdjustScale(h, s, fontScale);
  int w = 0, hh = 0;
  GetValidScreenResolution(w, hh);
  // Counted in font heights, the unit in which row widths are given: 1920 pixels at a 12-pixel
  // font are 160.
  return float(w) / float(h);
}

float CParameterInOutDlg_Base::GetColWidthAppendSpace() {
  int h;
  float s;
  GetFontHeightAndFontSizeAdjustScale(h, s, 1.0f);
  // The gap for a font scale of 1; a dialog opened at another scale computes its own gap during
  // layout.
  return GetAppendSpace(s, h);
}

// ---- Layout ----

void CParameterInOutDlg_Base::PreProcessDoParameterDlg1(int& nCols, CMyArray<int>& colBottom) {
  // Places the rows on a grid of slots, one line high each. Columns go from left to right, and a
  // row takes the first slots, going down, that are free in each column it spans. A spanning row
  // thus claims slots to its right before those columns are filled, and their own rows move below
  // it.
  nCols = m_aColumns.GetSize();
  MY_ASSERT(nCols >= 1, u"CParameterInOutDlg: no rows");
  m_aColWidth.SetArraySize(nCols);
  colBottom.SetArraySize(nCols);
  const float gap = GetAppendSpace(m_fScale, m_nFontHeight);
  CMyArray<float> colW(nCols);
  for (int k = 0; k < nCols; ++k) {
    m_aColWidth[k] = 0;
    colBottom[k] = 0;
    colW[k] = 0;
    // An empty column would have no width and no position for the focus to land on, so it stops
    // the layout.
    if (m_aColumns[k].GetSize() == 0) {
      CString text;
      text.Format(u"CParameterInOutDlg 发现 第 %d 列没有元素，必须保证每一列都有控件元素", k);
      AfxMessageBox(text, MB_OK);
      MY_ASSERT(false, text);
    }
    for (int j = 0; j < m_aColumns[k].GetSize(); ++j) {
      ParamRow& row = m_aColumns[k][j];
      row->m_fWidth = row->m_fAddedWidth;  // every run starts from the width as added
      // A column is as wide as its widest row plus the gap. A spanning row's own width counts here
      // too, for its first column, before the sum of the spanned columns replaces it.
      colW[k] = std::max(colW[k], row->m_fWidth + gap);
    }
  }
  std::vector<std::vector<bool>> taken(static_cast<size_t>(nCols));
  // A slot beyond the end of a column's vector counts as free; the vectors grow only when slots
  // are claimed.
  auto isTaken = [&](int c, int slot) { return slot < int(taken[size_t(c)].size()) && taken[size_t(c)][size_t(slot)]; };
  const float slotH = 41 * m_fScale;
  float cumX = 0;
  for (int k = 0; k < nCols; ++k) {
    // Adds the width of the column just finished, so m_aColWidth[k - 1] must be set by then. The
    // sum stays in font heights and is cut to whole pixels only at m_nX, which keeps rounding from
    // adding up.
    if (k > 0) cumX += m_aColWidth[k - 1];
    // Not moved on after a row is placed: the next row starts at the same slot and is pushed down
    // by the slots now taken. After a two-line row at slot 0 it tries 0, then 1, and settles at 2.
    // As slot never goes back, rows keep the order in which they were added.
    int slot = 0;
    for (int j = 0; j < m_aColumns[k].GetSize(); ++j) {
      ParamRow& row = m_aColumns[k][j];
      row->m_fWidth += gap;
      // After each shift by one slot the check restarts at the leftmost column, because the new
      // place must be free across the whole span. The loop ends after a full sweep without a
      // clash.
      for (bool moved = true; moved;) {
        moved = false;
        for (int l = k; l < k + row->m_nColSpan && !moved; ++l) {
          // The span must end within the existing columns; without this stop, the width and slot
          // arrays would be indexed past their end.
          if (l >= nCols) {
            CString text;
            text.Format(u"CParameterInOutDlg 发现 第 %d 列 第%d 个控件右侧没有 %d 列空间做横跨", k, j,
                        row->m_nColSpan - 1);
            AfxMessageBox(text, MB_OK);
            MY_ASSERT(false, text);
          }
          for (int m = slot; m < slot + row->m_nLines; ++m)
            if (isTaken(l, m)) {
              ++slot;
              moved = true;
              break;
            }
        }
      }
      // With column widths of 7 and 5, a row spanning both becomes 12 wide, whatever width it was
      // added with.
      if (row->m_nColSpan != 1) {
        float sum = 0;
        for (int l = k; l < k + row->m_nColSpan; ++l) sum += colW[l];
        row->m_fWidth = sum;
      }
      for (int l = k; l < k + row->m_nColSpan; ++l) {
        auto& t = taken[size_t(l)];
        // Grows only: a spanned column may already reach further down than this row.
        if (int(t.size()) < slot + row->m_nLines) t.resize(size_t(slot + row->m_nLines), false);
        for (int m = slot; m < slot + row->m_nLines; ++m) t[size_t(m)] = true;
      }
      const int kind = row->m_nCtrlType;
      MY_ASSERT(IsKnownKind(kind), u"CParameterInOutDlg: an unknown row kind");
      // Kinds outside this list are drawn one slot high, even though they keep as many slots free
      // as they have lines.
      const bool tall = kind == 7 || kind == 8 || (kind >= 11 && kind <= 15) || kind == 18;
      row->m_nHeight = tall ? int(float(row->m_nLines) * slotH) : int(slotH);
      // The slot is multiplied before truncation, so rounding does not pile up: at scale 1.25 a
      // slot is 51.25 pixels and slot 4 starts at 205, not at 4 × 51 = 204.
      row->m_nY = int(float(slot) * slotH);
      row->m_nX = int(cumX * float(m_nFontHeight));
      row->m_nRowInCol = j;
      row->m_nCol = k;
      // The last row placed is the lowest of the column's own rows, so overwriting is enough.
      // DoParameterDlg takes the largest value over the columns, which also covers rows that span
      // into a shorter one.
      colBottom[k] = row->m_nY + row->m_nHeight;
      m_aColWidth[k] = colW[k];
    }
  }
}

int CParameterInOutDlg_Base::DoParameterDlg(int overlapped, int topMost, float fontScale, int okCancel,
                                            CParameterInOutDlgInterface* cb, HWND parent, int modal) {
  m_pDlgInterface = cb;
  m_fFontSizeScale = fontScale;
  m_bTopMost = topMost;
  m_bOkCancel = okCancel;
  // Must come before the layout, which reads both the font height and the scale.
  GetFontHeightAndFontSizeAdjustScale(m_nFontHeight, m_fScale, fontScale);
  int nCols = 0;
  CMyArray<int> colBottom;
  PreProcessDoParameterDlg1(nCols, colBottom);
  int W = 0, H = 0;
  for (int k = 0; k < nCols; ++k) {
    W += int(m_aColWidth[k] * float(m_nFontHeight));
    H = std::max(H, colBottom[k]);
  }
  const float s = m_fScale;
  if (okCancel) {
    // The buttons get a strip below the rows, so this has to come after H has been taken from the
    // column bottoms.
    H += Px(30, s);
    // Wide enough for both buttons (the OK button starts 100 s from the right).
    if (100 * s > float(W)) W = Px(100, s);
    // Both buttons are measured from the lower right corner. With scale 1, W = 300 and H = 330,
    // Cancel covers x 250 to 290 and OK 200 to 240, both y 305 to 328.
    m_rcCancel = CRect(W - Px(50, s), H - Px(25, s), W - Px(10, s), H - Px(2, s));
    m_rcOK = CRect(W - Px(100, s), H - Px(25, s), W - Px(60, s), H - Px(2, s));
  }
  m_nDlgWidth = W;
  m_nDlgHeight = H;
  // In this mode only the layout is done: the dialog's width and height are set, no window is
  // created, and the result is 1.
  if (m_bNotDoDialog) return 1;
  int x = 0, y = 0;
  // Centred here only when not modal. A dialog larger than the screen starts at 0, so that its
  // upper left corner stays visible.
  if (!modal) {
    int sw = 0, sh = 0;
    GetValidScreenResolution(sw, sh);
    x = W < sw ? (sw - W) / 2 : 0;
    y = H < sh ? (sh - H) / 2 : 0;
  }
  // Until OnMyDlgBaseInit sets this again, key presses go to the base class and do not touch the
  // focus grid, whose controls are not there yet in this run.
  m_bCtrlsConstructed = 0;
  const int r = DoDialog(m_strCaption, x, y, W, H, modal, overlapped, 1, 0, 1, parent);
  MY_ASSERT(r == 0 || r == 1, u"CParameterInOutDlg: the dialog returned neither 0 nor 1");
  return r;
}

// ---- Construction of the controls ----

BOOL CParameterInOutDlg_Base::OnInitDialog() {
  CMyDlgBase::OnInitDialog();
  return 1;
}

void CParameterInOutDlg_Base::OnMyDlgBaseInit() {
  // Creates and fills the controls, which has to come first: the focus calls and the callback
  // below work on finished rows.
  ConstructCtrl();
  if (m_aColumns.GetSize() > 0 && m_aColumns[0].GetSize() > 0) {
    CWnd* first = m_aColumns[0][0]->m_pDataWnd;
    // The Tab goes to CMyDlgBase and not to this class's own handler, which would also advance the
    // focus row. If the first row is blank, the dialog's own handle stands in for the missing
    // control.
    MSG tab{first ? first->m_hWnd : m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}, 0, 0};
    CMyDlgBase::PreTranslateMessage(&tab);
  }
  SetCtrlFocus(0, 0, 0);
  m_nFocusRow = m_nFocusCol = 0;
  m_bCtrlEditing = 0;
  // From here on key presses go to ProcessKeyDown, which needs the controls and the focus position
  // set just above.
  m_bCtrlsConstructed = 1;
  SetWindowToTopMost(1, 1);
  if (!m_bTopMost) SetWindowToTopMost(0, 1);
  OnMyDlgBaseInit_Step1();
  m_bDlgValid = 1;
}

// The callback comes before the timers start, so it can prepare its data, or add timers with
// SetLocalTimer, before the first live update asks for it. Timer 1 drives the live rows and timer
// 2 the local timers.
void CParameterInOutDlg_Base::OnMyDlgBaseInit_Step1() {
  if (m_pDlgInterface) m_pDlgInterface->OnParameterDlgInit(m_hWnd);
  SetTimer(1, 10, nullptr);
  SetTimer(2, 10, nullptr);
}

// Rows without a callback share one id, so a control id can be traced back to a row only if that
// row has a callback.
int CParameterInOutDlg_Base::GetConstructCtrlID(const ParamRow& row) const {
  return row->m_nInterfaceIndex >= 0 ? kFirstCallbackCtrlID + row->m_nInterfaceIndex : kNoCallbackCtrlID;
}

// The new box is also stored through frame, the row's m_pNameWnd, which makes the row its owner:
// DeleteRowWindows deletes it.
CWnd* CParameterInOutDlg_Base::CreateGroupBox(const CString& caption, int x, int y, int w, int h, CWnd*& frame) {
  const float s = m_fScale;
  auto* box = new CButton;
  const CRect r(x + Px(2, s), y + Px(1, s), x + int(float(w) - 2 * s), y + h);
  box->Create(u"BUTTON", caption, WS_CHILD | BS_GROUPBOX, r, this, kFrameCtrlID);
  CFont::SetWindowFont(*box, &m_Font);
  box->ShowWindow(SW_SHOWNORMAL);
  frame = box;
  return frame;
}

void CParameterInOutDlg_Base::ConstructCtrl() {
  LOGFONTW lf{};
  // The dialog's current font supplies whatever is not set here; if it has none, the zeroed
  // structure is used. Only the height and, if a name was given, the face are replaced.
  if (CFont* f = CFont::GetWindowFont(*this)) f->GetLogFont(&lf);
  lf.lfHeight = m_nFontHeight;
  if (!m_strFontName.IsEmpty()) {
    for (auto& c : lf.lfFaceName) c = 0;
    // Copies at most 31 characters into the 32 of lfFaceName, so the zero written before stays as
    // the terminator.
    for (int i = 0; i < m_strFontName.GetLength() && i < 31; ++i) lf.lfFaceName[i] = m_strFontName[i];
  }
  // The dialog can be run again, and the font of the previous run has to go before a new one is
  // created in the same object.
  m_Font.DeleteObject();
  m_Font.CreateFontIndirect(&lf);
  CFont::SetWindowFont(*this, &m_Font);
  for (int c = 0; c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r) ConstructRow(m_aColumns[c][r]);
  // Loads after the loop has built the rows, since the load functions assert that a row's control
  // exists.
  LoadAndDispInputData();
  if (m_bOkCancel) {
    const CString cancel(m_Language->GetString(CMyStringW(u"取消")).GetBuffer());
    const CString ok(m_Language->GetString(CMyStringW(u"确定")).GetBuffer());
    m_btnCancel.Create(u"BUTTON", cancel, WS_CHILD, m_rcCancel, this, IDCANCEL);
    CFont::SetWindowFont(m_btnCancel, &m_Font);
    m_btnCancel.ShowWindow(SW_SHOWNORMAL);
    // IDOK is the id by which C_OnRecvPreTranslateMessage recognises the click that saves the
    // rows.
    m_btnOK.Create(u"BUTTON", ok, WS_CHILD, m_rcOK, this, IDOK);
    CFont::SetWindowFont(m_btnOK, &m_Font);
    m_btnOK.ShowWindow(SW_SHOWNORMAL);
  }
}

void CParameterInOutDlg_Base::ConstructRow(ParamRow row) {
  const int kind = row->m_nCtrlType;
  MY_ASSERT(IsKnownKind(kind), u"CParameterInOutDlg: an unknown row kind");
  // A second run replaces the previous run's windows.
  DeleteRowWindows(*row);
  // Row widths are in font heights; from here on the row has its width in pixels.
  row->m_nWidth = int(row->m_fWidth * float(m_nFontHeight));
  if (kind == PCT_BLANK) return;
  const float s = m_fScale;
  const int x = row->m_nX, y = row->m_nY, w = row->m_nWidth, h = row->m_nHeight;
  const UINT id = UINT(GetConstructCtrlID(row));
  // These two kinds show the label on the control itself, so their frame gets an empty caption.
  const bool labelOnCtrl = kind == PCT_CHECK_BOOL || kind == PCT_BUTTON;
  CreateGroupBox(labelOnCtrl ? CString() : row->m_strName, x, y, w, h, row->m_pNameWnd);
  // Gives the control a copy of the dialog font with its height multiplied by the row's scale, 24
  // × 1.5 = 36 for example. m_Font must exist already, which ConstructCtrl sees to. The font
  // belongs to the row because the window uses it for as long as it is shown.
  auto rowFont = [&](CWnd& wnd) {
    LOGFONTW lf{};
    m_Font.GetLogFont(&lf);
    lf.lfHeight = LONG(float(lf.lfHeight) * row->m_fFontScale);
    row->m_pFont->DeleteObject();
    row->m_pFont->CreateFontIndirect(&lf);
    CFont::SetWindowFont(wnd, row->m_pFont.GetPointer());
  };
  // Raises the control above its siblings without moving it. The group box was created first and
  // covers the same area, so the control has to lie on top of it to be seen and clicked.
  auto top = [](CWnd& wnd) { wnd.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); };
  // The edit has a fixed height, while the other three rectangles stretch with the row. At scale 1
  // a one-slot row is 41 pixels high, so inner ends at 36 as well and the two agree.
  const CRect edit(x + Px(10, s), y + Px(18, s), x + w - Px(7, s), y + Px(36, s));
  const CRect inner(x + Px(10, s), y + Px(18, s), x + w - Px(7, s), y + h - Px(5, s));
  const CRect disp(x + Px(10, s), y + Px(17, s), x + w - Px(3, s), y + h - Px(1, s));
  const CRect view(x + Px(10, s), y + Px(17, s), x + w - Px(8, s), y + h - Px(8, s));
  switch (kind) {
    case PCT_EDIT_DOUBLE:
    case PCT_EDIT_INT:
    case PCT_EDIT_DOUBLE_RANGE:
    case PCT_EDIT_INT_RANGE:
    case PCT_EDIT_CSTRING:
    case PCT_EDIT_MYSTRINGW: {
      CEditModified* e = nullptr;
      if (kind == PCT_EDIT_DOUBLE) e = new CEditModified(8);
      else if (kind == PCT_EDIT_INT) e = new CEditModified(2);
      else if (kind == PCT_EDIT_DOUBLE_RANGE) e = new CEditModified(8, row->m_dMin, row->m_dMax, row->m_strName);
      else if (kind == PCT_EDIT_INT_RANGE) e = new CEditModified(2, row->m_dMin, row->m_dMax, row->m_strName);
      else e = new CEditModified();
      row->m_pDataWnd = e;
      MY_ASSERT(e->Create(u"EDIT", u"", WS_CHILD | 0x00810080 | (row->m_bPassword ? ES_PASSWORD : 0), edit, this, id),
                u"CParameterInOutDlg: the edit window was not created");
      CFont::SetWindowFont(*e, &m_Font);
      e->ShowWindow(SW_SHOWNORMAL);
      top(*e);
      break;
    }
    case PCT_CHECK_BOOL: {
      auto* b = new CButton;
      row->m_pDataWnd = b;
      b->Create(u"BUTTON", row->m_strName, 0x40010103, inner, this, id);
      CFont::SetWindowFont(*b, &m_Font);
      b->ShowWindow(SW_SHOWNORMAL);
      top(*b);
      break;
    }
    case PCT_DROPDOWN_LIST: {
      auto* cb = new CComboBox;
      row->m_pDataWnd = cb;
      cb->Create(u"COMBOBOX", u"", 0x50210403, inner, this, id);
      CFont::SetWindowFont(*cb, &m_Font);
      cb->ShowWindow(SW_SHOWNORMAL);
      // For a combo box the height includes the open list, here ten lines of 14 pixels at scale 1.
      // The width equals that of inner, 10 pixels off on the left and 7 on the right. SWP_NOZORDER
      // is not given, so this call also raises the box above its frame.
      cb->SetWindowPos(nullptr, 0, 0, w - Px(17, s), 10 * Px(14, s), SWP_NOMOVE);
      break;
    }
    case PCT_LIST_BOX: {
      auto* lb = new CMyListBox;
      row->m_pDataWnd = lb;
      lb->Create(0x50B10180, inner, this, id);
      CFont::SetWindowFont(*lb, &m_Font);
      lb->ShowWindow(SW_SHOWNORMAL);
      top(*lb);
      break;
    }
    case PCT_DISP_CSTRING:
    case PCT_DISP_DOUBLE:
    case PCT_DISP_INT:
    case PCT_DISP_MYSTRINGW:
    case PCT_DYNAMIC_STR: {
      auto* st = new CStatic;
      row->m_pDataWnd = st;
      st->Create(u"STATIC", u"", 0x50010100, disp, this, id);
      if (kind == PCT_DYNAMIC_STR) rowFont(*st);
      else CFont::SetWindowFont(*st, &m_Font);
      st->ShowWindow(SW_SHOW);
      top(*st);
      break;
    }
    case PCT_BUTTON: {
      auto* b = new CMyButton;
      row->m_pDataWnd = b;
      // Starts 13 pixels down where other controls start at 17 or 18, since the frame of a button
      // has no caption to keep clear of.
      b->Create(u"BUTTON", row->m_strName, 0x40012300, CRect(x + Px(10, s), y + Px(13, s), x + w - Px(7, s),
                                                              y + h - Px(5, s)), this, id);
      rowFont(*b);
      b->ShowWindow(SW_SHOWNORMAL);
      top(*b);
      break;
    }
    case PCT_DYNAMIC_GRAPH: {
      auto* v = new CParameterInOutDrawBoardDcView;
      row->m_pDataWnd = v;
      // The view learns its dialog and its place in m_aDynamicDisp before its window exists. That
      // index is what OnDynamicGraphGetDc uses to find the callback.
      v->SetParameterDlg(this, row->m_nDynamicDispIndex);
      v->CreateChildWnd(view.left, view.top, view.Width(), view.Height(), this, int(id));
      v->ShowWindow(SW_SHOW);
      top(*v);
      break;
    }
    case PCT_DYNAMIC_SCROLL_VIEW: {
      auto* v = new CParameterInOutScrollDrawBoardDcView;
      row->m_pDataWnd = v;
      v->SetParameterDlg(this, row->m_nDynamicDispIndex);
      v->CreateChildWnd(view.left, view.top, view.Width(), view.Height(), this, int(id));
      v->EnableRButtonDrag(1);
      v->ShowWindow(SW_SHOW);
      top(*v);
      break;
    }
    default:
      break;
  }
}

// ---- Lookups ----

int CParameterInOutDlg_Base::GetCtrlTypeFromCWndCtrlID(int id) const {
  const int i = id - kFirstCallbackCtrlID;
  // An id outside the range of the callback table gives -1, which ProcessWheel treats as not being
  // a drop-down list.
  if (id < kFirstCallbackCtrlID || i >= m_aInterface.GetSize()) return -1;
  const Normal_Controler_Interface_Struct& e = m_aInterface[i];
  return m_aColumns[e.m_nCol][e.m_nRow]->m_nCtrlType;
}

// Finds rows that were added with a callback; an unknown id asserts. needCtrl is false for loads
// and saves, which are also valid for rows without a window and check for the control themselves
// where they use it.
ParamRow CParameterInOutDlg_Base::FindRowByUserID(int userID, bool needCtrl) {
  const int i = GetNormal_Controler_Interface_Index_From_UserID(userID);
  MY_ASSERT(i != -1, u"CParameterInOutDlg: no row with a callback has this user id");
  // The hash and the table are filled separately, so the entry is checked to carry the same id
  // before its position is used.
  MY_ASSERT(i >= 0 && i < m_aInterface.GetSize() && m_aInterface[i].m_nUserID == userID,
            u"CParameterInOutDlg: the callback table does not match the user id");
  ParamRow row = m_aColumns[m_aInterface[i].m_nCol][m_aInterface[i].m_nRow];
  if (needCtrl) MY_ASSERT(row->m_pDataWnd != nullptr, u"CParameterInOutDlg: the row has no control");
  return row;
}

void CParameterInOutDlg_Base::SetCtrlWindowText(int userID, CString text) {
  FindRowByUserID(userID, true)->m_pDataWnd->SetWindowText(text);
}

void CParameterInOutDlg_Base::GetCtrlWindowText(int userID, CString& text) {
  text = CString(FindRowByUserID(userID, true)->m_pDataWnd->GetWindowText());
}

int CParameterInOutDlg_Base::EnableWindow(int userID, int enable) {
  return FindRowByUserID(userID, true)->m_pDataWnd->EnableWindow(enable ? TRUE : FALSE);
}

void CParameterInOutDlg_Base::GetCtrlSize(int userID, int& width, int& height) {
  // The outer size of the control, borders included, in pixels.
  CRect r;
  FindRowByUserID(userID, true)->m_pDataWnd->GetWindowRect(&r);
  width = r.Width();
  height = r.Height();
}

void CParameterInOutDlg_Base::ClientToScreen(int userID, POINT* p) {
  // Unlike the text and size functions, the conversions leave their argument unchanged for an
  // unknown id and do not assert.
  if (GetNormal_Controler_Interface_Index_From_UserID(userID) == -1) return;
  FindRowByUserID(userID, true)->m_pDataWnd->ClientToScreen(p);
}
void CParameterInOutDlg_Base::ClientToScreen(int userID, RECT* r) { ConvertRect(userID, r, true); }
void CParameterInOutDlg_Base::ScreenToClient(int userID, POINT* p) {
  if (GetNormal_Controler_Interface_Index_From_UserID(userID) == -1) return;
  FindRowByUserID(userID, true)->m_pDataWnd->ScreenToClient(p);
}
void CParameterInOutDlg_Base::ScreenToClient(int userID, RECT* r) { ConvertRect(userID, r, false); }

void CParameterInOutDlg_Base::ConvertRect(int userID, RECT* r, bool toScreen) {
  if (GetNormal_Controler_Interface_Index_From_UserID(userID) == -1) return;
  CWnd* w = FindRowByUserID(userID, true)->m_pDataWnd;
  // The two corners are converted separately and written back at the end. Both shift by the same
  // offset, so the size stays the same.
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  if (toScreen) {
    w->ClientToScreen(&a);
    w->ClientToScreen(&b);
  } else {
    w->ScreenToClient(&a);
    w->ScreenToClient(&b);
  }
  *r = RECT{a.x, a.y, b.x, b.y};
}

// ---- Loads and saves ----

void CParameterInOutDlg_Base::LoadRow(ParamRow row) {
  row->m_nWidth = int(row->m_fWidth * float(m_nFontHeight));
  CString text;
  void* d = row->m_pData;
  // The kind alone tells what m_pData points to, so each cast must match the variable type that
  // the Add method stored for that kind.
  switch (row->m_nCtrlType) {
    case PCT_EDIT_DOUBLE:
    case PCT_EDIT_DOUBLE_RANGE:
    case PCT_DISP_DOUBLE:
      // The control gets the value rounded to the row's decimals: 0.12345 with two decimals
      // appears as "0.12". A save in CParameterInOutDlg parses that text and not the original
      // value.
      text = FormatDouble(LoadBoundValue(*static_cast<double*>(d)), row->m_nDecimal);
      SetCtrlText(row, text);
      break;
    case PCT_EDIT_INT:
    case PCT_EDIT_INT_RANGE:
    case PCT_DISP_INT:
      text.Format(u"%d", LoadBoundValue(*static_cast<int*>(d)));
      SetCtrlText(row, text);
      break;
    case PCT_EDIT_CSTRING:
    case PCT_DISP_CSTRING:
      text = *static_cast<CString*>(d);
      SetCtrlText(row, text);
      break;
    case PCT_EDIT_MYSTRINGW:
    case PCT_DISP_MYSTRINGW:
      text = FromMyString(*static_cast<CMyStringW*>(d));
      SetCtrlText(row, text);
      break;
    case PCT_CHECK_BOOL:
      // Only the low byte decides: 0x100 shows unchecked, 0x101 checked. SaveRow writes the same
      // byte.
      SetCtrlBoolData(row, (LoadBoundValue(*static_cast<int*>(d)) & 0xFF) != 0);
      break;
    case PCT_DROPDOWN_LIST: {
      auto* l = static_cast<DropdownList_Data_Struct*>(d);
      SetCtrlComboSelect(row, l, *l->m_pnIndex);
      break;
    }
    case PCT_LIST_BOX: {
      auto* l = static_cast<DropdownList_Data_Struct*>(d);
      SetCtrlListBoxSelect(row, l, *l->m_pnIndex);
      break;
    }
    case PCT_BUTTON:
    case PCT_DYNAMIC_STR:
    case PCT_DYNAMIC_GRAPH:
    case PCT_DYNAMIC_SCROLL_VIEW:
    case PCT_BLANK:
      break;
    default:
      MY_ASSERT(false, u"CParameterInOutDlg: an unknown row kind");
  }
}

// Moves the selection of a list box to the caller's index without refilling the list. Other kinds,
// drop-down lists included, are left as they are, so changed items need LoadAndDispInputData.
void CParameterInOutDlg_Base::LoadSelectionRow(ParamRow row) {
  row->m_nWidth = int(row->m_fWidth * float(m_nFontHeight));
  MY_ASSERT(IsKnownKind(row->m_nCtrlType), u"CParameterInOutDlg: an unknown row kind");
  if (row->m_nCtrlType == PCT_LIST_BOX) {
    auto* l = static_cast<DropdownList_Data_Struct*>(row->m_pData);
    UpdateCtrlListBoxSelect(row, l, *l->m_pnIndex);
  }
}

// The counterpart of LoadRow. Display rows, buttons, live rows and blanks fall through to a plain
// break, so a shown value is never written over the variable.
void CParameterInOutDlg_Base::SaveRow(ParamRow row) {
  void* d = row->m_pData;
  switch (row->m_nCtrlType) {
    case PCT_EDIT_DOUBLE:
    case PCT_EDIT_DOUBLE_RANGE:
      StoreBoundValue(*static_cast<double*>(d), GetDoubleDataFromEditCtrl(row));
      break;
    case PCT_EDIT_INT:
    case PCT_EDIT_INT_RANGE:
      StoreBoundValue(*static_cast<int*>(d), GetIntDataFromEditCtrl(row));
      break;
    case PCT_EDIT_CSTRING:
      GetStringDataFromEditCtrl(row, *static_cast<CString*>(d));
      break;
    case PCT_EDIT_MYSTRINGW: {
      CString text;
      // The control's text is read into a CString first, because the accessor shared by both
      // string kinds fills that type.
      GetStringDataFromEditCtrl(row, text);
      *static_cast<CMyStringW*>(d) = text;
      break;
    }
    case PCT_CHECK_BOOL: {
      int& flag = *static_cast<int*>(d);
      // Replaces the low byte with 0 or 1 and keeps the bits above it: 0x100 becomes 0x101 when
      // ticked, and 0x1FF becomes 0x100 when cleared.
      StoreBoundValue(flag, (LoadBoundValue(flag) & ~0xFF) | (GetBoolDataFromEditCtrl(row) ? 1 : 0));
      break;
    }
    // With nothing selected the control reports -1, and the caller's index becomes -1 too. The
    // same goes for the list box below.
    case PCT_DROPDOWN_LIST:
      *static_cast<DropdownList_Data_Struct*>(d)->m_pnIndex = GetIntIndexDataFromComboBoxCtrl(row);
      break;
    case PCT_LIST_BOX:
      *static_cast<DropdownList_Data_Struct*>(d)->m_pnIndex = GetIntIndexDataFromListBoxCtrl(row);
      break;
    case PCT_DISP_CSTRING:
    case PCT_DISP_DOUBLE:
    case PCT_DISP_INT:
    case PCT_BUTTON:
    case PCT_DYNAMIC_STR:
    case PCT_DYNAMIC_GRAPH:
    case PCT_DYNAMIC_SCROLL_VIEW:
    case PCT_BLANK:
    case PCT_DISP_MYSTRINGW:
      break;
    default:
      MY_ASSERT(false, u"CParameterInOutDlg: an unknown row kind");
  }
}

void CParameterInOutDlg_Base::LoadAndDispInputData() {
  for (int c = 0; c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r) LoadRow(m_aColumns[c][r]);
}
void CParameterInOutDlg_Base::LoadAndDispInputData(int userID) { LoadRow(FindRowByUserID(userID, false)); }
void CParameterInOutDlg_Base::LoadAndUpdateCtrlSelection(int userID) {
  LoadSelectionRow(FindRowByUserID(userID, false));
}
// Posted and not called, so the reload runs on the thread that owns the window, from its message
// loop. A caller on another thread can therefore ask for it, but the controls are not yet
// refreshed when this returns.
void CParameterInOutDlg_Base::PostLoadAndDispInputData() { PostMessage(WM_PARAMDLG_RELOAD, 0, 0); }
void CParameterInOutDlg_Base::SaveInputDataFromDisp() {
  for (int c = 0; c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r) SaveRow(m_aColumns[c][r]);
}
void CParameterInOutDlg_Base::SaveInputDataFromDisp(int userID) { SaveRow(FindRowByUserID(userID, false)); }

// ---- Timers ----

void CParameterInOutDlg_Base::SetLocalTimer(int timerID, int periodMs, CParameterInOutDlgInterface* cb) {
  MY_ASSERT(periodMs % 10 == 0, u"CParameterInOutDlg::SetLocalTimer: the period is not a multiple of 10 ms");
  // The callback travels as the timer's data pointer and comes back in OnCycleTriger.
  m_LoopCall.SetLocalCycleCall(timerID, periodMs, this, cb);
}
void CParameterInOutDlg_Base::DeleteLocalTimer(int timerID) { m_LoopCall.DeleteLocalTimer(timerID); }

void CParameterInOutDlg_Base::OnCycleTriger(int timerID, void* data) {
  // The cast is valid because SetLocalTimer registers a pointer of exactly this type.
  static_cast<CParameterInOutDlgInterface*>(data)->OnPrivateTimer(timerID, m_hWnd);
}

void CParameterInOutDlg_Base::OnTimer(UINT_PTR id) {
  ProcessTimerMsg(id);
  CMyDlgBase::OnTimer(id);
}

void CParameterInOutDlg_Base::ProcessTimerMsg(UINT_PTR id) {
  if (id == 1) {
    for (int i = 0; i < m_aDynamicDisp.GetSize(); ++i) {
      Dynamic_Disp_Struct& d = m_aDynamicDisp[i];
      // Counts ticks of 10 ms, so a period of 5 makes the row due on every fifth one. The count is
      // reset before the callback runs.
      if (++d.m_nCount < d.m_nPeriod) continue;
      d.m_nCount = 0;
      m_nCurDynamicDisp = i;
      ParamRow row = m_aColumns[d.m_nCol][d.m_nRow];
      switch (d.m_nType) {
        case 0: {
          m_pCurDynamicStatic = dynamic_cast<CStatic*>(row->m_pDataWnd);
          // Set before the callback and tested after it: if the flag is cleared in between, the
          // text returned here is not written to the control.
          m_bUpdateDynamicText = 1;
          CString text;
          d.m_pInterface->UpdateDynamicDispStr(d.m_nUserID, text, m_hWnd);
          if (m_bUpdateDynamicText) UpDataCtrlWindowText(m_pCurDynamicStatic, row->m_nUserID, text);
          break;
        }
        case 1:
          UpdateCtrlDisp(dynamic_cast<CParameterInOutDrawBoardDcView*>(row->m_pDataWnd), d.m_nUserID);
          break;
        case 2:
          // The casts give null when the row's window is missing or of another class, and the
          // update is then skipped.
          if (auto* v = dynamic_cast<CParameterInOutScrollDrawBoardDcView*>(row->m_pDataWnd)) v->UpdateWndDisp(1);
          break;
        default:
          MY_ASSERT(false, u"CParameterInOutDlg: a live row of an unknown type");
      }
    }
    // Called once per tick after the loop, even when no row was due.
    FinishBranchUpdateDynamicDispStr();
  } else if (id == 2) {
    m_LoopCall.C_CycleCallTriger();
  }
}

void CParameterInOutDlg_Base::OnDynamicGraphGetDc(int dynIndex, CDrawBoardDc& canvas) {
  const Dynamic_Disp_Struct& d = m_aDynamicDisp[dynIndex];
  // The index is the one that ConstructRow gave the view; the callback receives the user id
  // instead, so it need not know about the table.
  d.m_pInterface->UpDateDynamicDispGraphic(d.m_nUserID, canvas, m_hWnd);
}

void CParameterInOutDlg_Base::OnDynamicScrollGraphGetDc(int dynIndex, CDrawBoardDc& canvas,
                                                        CScrollDrawBoardDcProp& prop, int& update) {
  const Dynamic_Disp_Struct& d = m_aDynamicDisp[dynIndex];
  // prop and update are passed on by reference, so what the callback sets in them reaches the view
  // that asked for the drawing.
  d.m_pInterface->UpDateDynamicDispScrollGraphic(d.m_nUserID, canvas, prop, update, m_hWnd);
}

// ---- Closing ----

void CParameterInOutDlg_Base::OnOK() { PostMessageW(m_hWnd, WM_PARAMDLG_CLOSE, 1, 0); }
// Both closings are posted, so the handling of the click or key finishes before the dialog goes
// away. wParam carries the choice, 1 for OK and 0 for Cancel, and PreTranslateMessage picks the
// message up.
void CParameterInOutDlg_Base::OnCancel() { PostMessageW(m_hWnd, WM_PARAMDLG_CLOSE, 0, 0); }

void CParameterInOutDlg_Base::ProcessClose(int ok) {
  // A callback that returns 0 keeps the dialog open. After an OK click the rows have been saved by
  // then, so the callback can check the new values in the variables.
  if (m_pDlgInterface && !m_pDlgInterface->OnParameterDlgClose(ok ? 1 : 0, m_hWnd)) return;
  // The base versions are named explicitly, because the overrides in this class would only post
  // the close message again.
  if (ok) CMyDlgBase::OnOK();
  else CMyDlgBase::OnCancel();
}

// ---- Input ----

BOOL CParameterInOutDlg_Base::PreTranslateMessage(MSG* msg) { return C_OnRecvPreTranslateMessage(msg); }

int CParameterInOutDlg_Base::EntryOfWindow(HWND h) const {
  // A null handle yields id 0, which lies below the callback range and so gives -1.
  const int id = h ? ::GetDlgCtrlID(h) : 0;
  const int i = id - kFirstCallbackCtrlID;
  return (id >= kFirstCallbackCtrlID && i < m_aInterface.GetSize()) ? i : -1;
}

// The point is relative to the client area of msg->hwnd, while the size is that of the whole
// window with its borders. Callers that want another window must change msg->hwnd first.
void CParameterInOutDlg_Base::MouseArgs(MSG* msg, POINT& point, SIZE& size) const {
  point = msg->pt;
  ::ScreenToClient(msg->hwnd, &point);
  CRect r;
  ::GetWindowRect(msg->hwnd, &r);
  size = SIZE{r.Width(), r.Height()};
}

int CParameterInOutDlg_Base::GetCtrlID(int index, MSG* msg) {
  // A known table index is turned straight into an id. With -1 the window under the pointer
  // counts, which need not be the one the message was sent to.
  if (index != -1) return index + kFirstCallbackCtrlID;
  // The desktop stands for "no window": its id is 0, so nothing is reported.
  const HWND h = WindowFromPoint(msg->pt);
  return h ? ::GetDlgCtrlID(h) : 0;
}

// Serves presses of both buttons and double clicks. The pressed row and its window are remembered
// per button, so that the release can be reported to the same row wherever the pointer is by then.
// Returns 1 if a callback was told.
int CParameterInOutDlg_Base::CheckAndProcessLButtonDownEvent(MSG* msg, int dblClick, int index, int right) {
  const int id = GetCtrlID(index, msg);
  int& last = right ? m_nLastRDownCtrl : m_nLastLDownCtrl;
  if (id < kFirstCallbackCtrlID) {
    // A press outside the callback rows forgets an earlier one; otherwise the next release would
    // be reported to the wrong row.
    last = -1;
    return 0;
  }
  const int i = id - kFirstCallbackCtrlID;
  last = i;
  (right ? m_hLastRDownWnd : m_hLastLDownWnd) = msg->hwnd;
  // A right press on a list row first selects the item under the pointer.
  if (i < m_aInterface.GetSize() && right && !dblClick) {
    const Normal_Controler_Interface_Struct& e = m_aInterface[i];
    ParamRow row = m_aColumns[e.m_nCol][e.m_nRow];
    if (row->m_nCtrlType == PCT_LIST_BOX && row->m_pDataWnd) {
      // LB_ITEMFROMPOINT wants client coordinates. It returns the item in the low word and a
      // nonzero high word for a point outside the client area, and in that case the selection
      // stays. All this happens before the callback, which thus finds the clicked item selected.
      POINT p = msg->pt;
      row->m_pDataWnd->ScreenToClient(&p);
      const LRESULT r = row->m_pDataWnd->SendMessage(LB_ITEMFROMPOINT, 0, MakePointLParam(p.x, p.y));
      if (HIWORD(DWORD_PTR(r)) == 0) static_cast<CListBox*>(row->m_pDataWnd)->SetCurSel(LOWORD(DWORD_PTR(r)));
    }
  }
  return ProcessButtonDownEvent(i, dblClick, msg, right) != 0;
}

int CParameterInOutDlg_Base::ProcessButtonDownEvent(int index, int dblClick, MSG* msg, int right) {
  if (index < 0 || index >= m_aInterface.GetSize() || !m_aInterface[index].m_pInterface) return 0;
  const Normal_Controler_Interface_Struct& e = m_aInterface[index];
  POINT p;
  SIZE sz;
  MouseArgs(msg, p, sz);
  const unsigned flags = unsigned(msg->wParam & 0xFFFFFFFF);
  // A double click is tested first and reported as such, not as a further press.
  if (dblClick) e.m_pInterface->OnLButtonDblClk(e.m_nUserID, p, sz, flags, m_hWnd);
  else if (right) e.m_pInterface->OnRButtonDown(e.m_nUserID, p, sz, flags, m_hWnd);
  else e.m_pInterface->OnLButtonDown(e.m_nUserID, p, sz, flags, m_hWnd);
  return 1;
}

int CParameterInOutDlg_Base::CheckAndProcessButtonUpEvent(MSG* msg, int index, int right) {
  MY_ASSERT(index == -1, u"CParameterInOutDlg: a release refers to its press only");
  int& last = right ? m_nLastRDownCtrl : m_nLastLDownCtrl;
  int id = 0;
  if (last != -1) {
    id = last + kFirstCallbackCtrlID;
    // The release is measured against the pressed window, so its point may be negative or larger
    // than the size after a drag. As this changes the message, the default handling must already
    // have run.
    msg->hwnd = right ? m_hLastRDownWnd : m_hLastLDownWnd;
  }
  // Cleared before the callback, so one press gives at most one release. If the pointer leaves
  // first, WM_MOUSELEAVE uses up the press and a later button-up reports nothing.
  last = -1;
  if (id < kFirstCallbackCtrlID) return 0;
  return ProcessButtonUPEvent(id - kFirstCallbackCtrlID, msg, right);
}

int CParameterInOutDlg_Base::ProcessButtonUPEvent(int index, MSG* msg, int right) {
  if (index < 0 || index >= m_aInterface.GetSize() || !m_aInterface[index].m_pInterface) return 0;
  // A copy and not a reference, because the entry is needed again after the callback, which might
  // have changed the table.
  const Normal_Controler_Interface_Struct e = m_aInterface[index];
  POINT p;
  SIZE sz;
  MouseArgs(msg, p, sz);
  const unsigned flags = unsigned(msg->wParam & 0xFFFFFFFF);
  if (right) {
    e.m_pInterface->OnRButtonUp(e.m_nUserID, p, sz, flags, m_hWnd);
  } else {
    e.m_pInterface->OnLButtonUp(e.m_nUserID, p, sz, flags, m_hWnd);
    // Mode 2 sets the focus but leaves the selection as it is, so the caret stays where the user
    // clicked.
    SetCtrlFocus(e.m_nRow, e.m_nCol, 2);
  }
  return 1;
}

// Takes the row before the column, the reverse of how m_aColumns is indexed. Positions outside the
// grid, blank rows and rows without a window are ignored, and the remembered focus position then
// stays as it was.
void CParameterInOutDlg_Base::SetCtrlFocus(int row, int col, int mode) {
  if (col < 0 || col >= m_aColumns.GetSize() || row < 0 || row >= m_aColumns[col].GetSize()) return;
  ParamRow r = m_aColumns[col][row];
  const int kind = r->m_nCtrlType;
  MY_ASSERT(IsKnownKind(kind), u"CParameterInOutDlg: an unknown row kind");
  if (kind == PCT_BLANK || !r->m_pDataWnd) return;
  r->m_pDataWnd->SetFocus();
  m_nFocusRow = row;
  m_nFocusCol = col;
  if (IsEditKind(kind) && mode != 2) {
    auto* e = static_cast<CEdit*>(r->m_pDataWnd);
    // Mode 0 selects the text, up to 1000 characters, so that typing replaces it; mode 1 puts the
    // caret at the start with nothing selected.
    if (mode == 0) e->SetSel(1000, 0);
    else e->SetSel(0, 0);
  }
}

int CParameterInOutDlg_Base::GetCurRowColCtrlType(int row, int col) {
  ParamRow r = m_aColumns[col][row];
  // More than a lookup: it also moves the keyboard focus to that row's control. There is no range
  // check, so the position must be inside the grid.
  if (r->m_pDataWnd) r->m_pDataWnd->SetFocus();
  return r->m_nCtrlType;
}

// Compares the focus window with the rows' controls. On null, col and row are left unchanged. The
// test of f keeps a missing focus from matching a control whose handle is null.
CWnd* CParameterInOutDlg_Base::GetCurFocusCtrl(int& col, int& row) {
  const HWND f = GetFocus();
  for (int c = 0; c < m_aColumns.GetSize(); ++c)
    for (int r = 0; r < m_aColumns[c].GetSize(); ++r)
      if (CWnd* w = m_aColumns[c][r]->m_pDataWnd; w && w->m_hWnd == f && f) {
        col = c;
        row = r;
        return w;
      }
  return nullptr;
}

// The keyboard works in two states. While m_bCtrlEditing is 0, arrows move through the grid; Space
// on an edit or drop-down row sets it to 1, and keys then belong to that control until Tab or
// Enter ends the editing. The row's callback is told first in either state, even for keys that are
// consumed here.
int CParameterInOutDlg_Base::ProcessKeyDown(MSG* msg) {
  if (const int i = EntryOfWindow(msg->hwnd); i >= 0 && m_aInterface[i].m_pInterface)
    m_aInterface[i].m_pInterface->OnKeyDown(m_aInterface[i].m_nUserID, unsigned(msg->wParam),
                                            unsigned(msg->lParam & 0xFFFFFFFF), m_hWnd);
  const int nCols = m_aColumns.GetSize();
  const UINT key = UINT(msg->wParam);
  const auto rowsIn = [&](int c) { return m_aColumns[c].GetSize(); };
  if (key == VK_TAB) {
    // While editing, Tab only ends the editing and selects the row's text again; the focus stays.
    if (m_bCtrlEditing) {
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 0);
      m_bCtrlEditing = 0;
      return 1;
    }
    // Keeps the position in step with the move the base class makes for the same Tab. With columns
    // of 3 and 2 rows, the last row of column 0 leads to the top of column 1, and the last row
    // there back to the top of column 0.
    if (++m_nFocusRow >= rowsIn(m_nFocusCol)) {
      m_nFocusRow = 0;
      if (++m_nFocusCol >= nCols) m_nFocusCol = 0;
    }
    return CMyDlgBase::PreTranslateMessage(msg);
  }
  if (key == VK_RETURN || key == 0x401) {
    if (m_bCtrlEditing) {
      const int kind = GetCurRowColCtrlType(m_nFocusRow, m_nFocusCol);
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 0);
      m_bCtrlEditing = 0;
      // An open drop-down list still needs the key to take the selected item, so it is passed on;
      // for the other kinds it ends here.
      if (kind == PCT_DROPDOWN_LIST) return CMyDlgBase::PreTranslateMessage(msg);
      return 1;
    }
    // The values must be in the variables before the base class sees the key, which may close the
    // dialog.
    SaveInputDataFromDisp();
    return CMyDlgBase::PreTranslateMessage(msg);
  }
  if (key == VK_SPACE) {
    const int kind = GetCurRowColCtrlType(m_nFocusRow, m_nFocusCol);
    CWnd* ctrl = m_aColumns[m_nFocusCol][m_nFocusRow]->m_pDataWnd;
    if (kind == PCT_DROPDOWN_LIST && ctrl) {
      // Space opens the list, and a second Space closes it by sending the control an Enter.
      if (m_bCtrlEditing) {
        m_bCtrlEditing = 0;
        ctrl->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
      } else {
        m_bCtrlEditing = 1;
        ctrl->SendMessage(CB_SHOWDROPDOWN, 1, 0);
      }
      return CMyDlgBase::PreTranslateMessage(msg);
    }
    // The first Space only starts the editing and is swallowed, so no blank is typed into the
    // text. Later ones reach the edit through the base class.
    if (IsEditKind(kind) && !m_bCtrlEditing) {
      m_bCtrlEditing = 1;
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 1);
      return 1;
    }
    return CMyDlgBase::PreTranslateMessage(msg);
  }
  // The four arrow codes are consecutive: left, up, right, down. While editing they go to the
  // control, where they move the caret or the selection.
  if (!m_bCtrlEditing && key >= VK_LEFT && key <= VK_DOWN) {
    if (key == VK_LEFT && m_nFocusCol > 0) {
      --m_nFocusCol;
      // The neighbouring column may be shorter: from row 4 into a column of 2 rows the focus lands
      // on row 1.
      m_nFocusRow = std::min(m_nFocusRow, rowsIn(m_nFocusCol) - 1);
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 0);
    } else if (key == VK_UP && m_nFocusRow > 0) {
      --m_nFocusRow;
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 0);
    } else if (key == VK_RIGHT && m_nFocusCol < nCols - 1) {
      ++m_nFocusCol;
      m_nFocusRow = std::min(m_nFocusRow, rowsIn(m_nFocusCol) - 1);
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 0);
    } else if (key == VK_DOWN && m_nFocusRow < rowsIn(m_nFocusCol) - 1) {
      ++m_nFocusRow;
      SetCtrlFocus(m_nFocusRow, m_nFocusCol, 0);
    }
    MY_ASSERT(m_nFocusRow >= 0 && m_nFocusRow < rowsIn(m_nFocusCol), u"CParameterInOutDlg: the focus left the grid");
    // An arrow at the edge of the grid moves nothing but is still consumed, so the dialog's own
    // arrow handling never runs beside this one.
    return 1;
  }
  return CMyDlgBase::PreTranslateMessage(msg);
}

int CParameterInOutDlg_Base::ProcessWheel(MSG* msg, int) {
  int r;
  // The wheel goes to the control with the focus, even when the pointer is elsewhere. For a
  // drop-down list that would change the selection unseen, so the message is swallowed unless the
  // pointer is over the box.
  if (GetCtrlTypeFromCWndCtrlID(::GetDlgCtrlID(msg->hwnd)) == PCT_DROPDOWN_LIST) {
    CRect wr;
    ::GetWindowRect(msg->hwnd, &wr);
    const POINT p = msg->pt;
    const bool inside = p.x >= wr.left && p.x < wr.right && p.y >= wr.top && p.y < wr.bottom;
    r = inside ? DefaultPreTranslate(msg) : 1;
  } else {
    r = DefaultPreTranslate(msg);
  }
  const int id = GetCtrlID(-1, msg);
  POINT p;
  SIZE sz;
  MouseArgs(msg, p, sz);
  const int flags = int(LOWORD(msg->wParam));
  // The high word is signed: 0xFF88 is -120, one notch towards the user.
  const int delta = int(short(HIWORD(msg->wParam)));
  const int i = id - kFirstCallbackCtrlID;
  if (id >= kFirstCallbackCtrlID && i < m_aInterface.GetSize()) {
    if (m_aInterface[i].m_pInterface)
      m_aInterface[i].m_pInterface->OnMouseWheel(m_aInterface[i].m_nUserID, p, sz, flags, delta, m_hWnd);
  } else if (id == 0 && m_pDlgInterface) {
    m_pDlgInterface->OnMouseWheel(0, p, sz, flags, delta, m_hWnd);
  }
  return r;
}

// The single entry for input: a nonzero result means that the message is finished. Mouse messages
// first get their default handling and are reported afterwards, so a callback finds the control as
// the click has left it.
int CParameterInOutDlg_Base::C_OnRecvPreTranslateMessage(MSG* msg) {
  switch (msg->message) {
    case WM_KEYDOWN:
      if (m_bCtrlsConstructed) return ProcessKeyDown(msg);
      return CMyDlgBase::PreTranslateMessage(msg);
    case WM_KEYUP:
      if (const int i = EntryOfWindow(msg->hwnd); i >= 0 && m_aInterface[i].m_pInterface)
        m_aInterface[i].m_pInterface->OnKeyUp(m_aInterface[i].m_nUserID, unsigned(msg->wParam),
                                              unsigned(msg->lParam & 0xFFFFFFFF), m_hWnd);
      return CMyDlgBase::PreTranslateMessage(msg);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int r = DefaultPreTranslate(msg);
      const int reported = CheckAndProcessLButtonDownEvent(msg, msg->message == WM_LBUTTONDBLCLK, -1,
                                                           msg->message == WM_RBUTTONDOWN);
      // A reported press counts as finished; otherwise the result of the default handling stands.
      return reported ? 1 : r;
    }
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
    case WM_RBUTTONUP: {
      // The rows are taken before the OK button's click closes the dialog.
      // A release off the button (or the pointer leaving it) clicks nothing:
      // the dialog stays, and a Cancel after it must find the variables as
      // they were.
      if (msg->message == WM_LBUTTONUP && ::GetDlgCtrlID(msg->hwnd) == IDOK && ::GetParent(msg->hwnd) == m_hWnd &&
          ReleaseInsideItsWindow(msg))
        SaveInputDataFromDisp();
      const int r = DefaultPreTranslate(msg);
      // Only WM_RBUTTONUP ends a right press. The pointer leaving the window counts as a left
      // release.
      const int reported = CheckAndProcessButtonUpEvent(msg, -1, msg->message == WM_RBUTTONUP);
      return reported ? 1 : r;
    }
    case WM_MOUSEMOVE: {
      const int r = DefaultPreTranslate(msg);
      if (const int i = EntryOfWindow(msg->hwnd); i >= 0 && m_aInterface[i].m_pInterface) {
        POINT p;
        SIZE sz;
        MouseArgs(msg, p, sz);
        m_aInterface[i].m_pInterface->OnMouseMove(m_aInterface[i].m_nUserID, p, sz,
                                                  unsigned(msg->wParam & 0xFFFFFFFF), m_hWnd);
      }
      // A move is reported but never consumed, so the default result is returned either way.
      return r;
    }
    case WM_PARAMDLG_CLICK_CTRL:
      // A click made by the program: lParam is the row's index in the callback table. Press and
      // release run back to back, so the callback sees the same pair as for a real click, and the
      // focus moves to the row.
      CheckAndProcessLButtonDownEvent(msg, 0, int(msg->lParam), 0);
      CheckAndProcessButtonUpEvent(msg, -1, 0);
      return 1;
    case WM_PARAMDLG_RELOAD:
      LoadAndDispInputData();
      return CMyDlgBase::PreTranslateMessage(msg);
    case WM_MOUSEWHEEL:
      return ProcessWheel(msg, 0);
    case WM_PARAMDLG_CLOSE:
      // Handled here and not in a window procedure, so the dialog closes only through a message
      // loop that calls PreTranslateMessage.
      ProcessClose(int(msg->wParam));
      return 1;
    default:
      return CMyDlgBase::PreTranslateMessage(msg);
  }
}

// ---- CParameterInOutDlg ----

CParameterInOutDlg::CParameterInOutDlg() = default;
CParameterInOutDlg::CParameterInOutDlg(CString fontName) : CParameterInOutDlg_Base(fontName) {}

void CParameterInOutDlg::CloseAndWaitForWindow() {
  // Asks the dialog to close as a cancel, then polls every millisecond until the window is gone.
  // Both the handle and IsWindow are tested, as the window may go before the handle is cleared.
  if (m_hWnd && IsWindow(m_hWnd)) CloseWindow(0);
  while (m_hWnd && IsWindow(m_hWnd)) My_Sleep(1);
}

// The wait belongs in this destructor and not in the base: once it has ended, the overrides below
// no longer apply, and a window still running would call the base versions.
CParameterInOutDlg::~CParameterInOutDlg() { CloseAndWaitForWindow(); }

BOOL CParameterInOutDlg::PreTranslateMessage(MSG* msg) { return C_OnRecvPreTranslateMessage(msg); }

// The numeric and text kinds of LoadRow write through here, which lets CParameterActiveInOutDlg
// override one method to follow what is shown.
void CParameterInOutDlg::SetCtrlText(ParamRow row, CString& text) {
  MY_ASSERT(row->m_pDataWnd != nullptr, u"CParameterInOutDlg: the row has no control");
  row->m_pDataWnd->SetWindowText(text);
}

void CParameterInOutDlg::SetCtrlBoolData(ParamRow row, bool value) {
  MY_ASSERT(row->m_pDataWnd != nullptr, u"CParameterInOutDlg: the row has no control");
  static_cast<CButton*>(row->m_pDataWnd)->SetCheck(value ? 1 : 0);
}

void CParameterInOutDlg::SetCtrlComboSelect(ParamRow row, DropdownList_Data_Struct* data, int index) {
  auto* cb = dynamic_cast<CComboBox*>(row->m_pDataWnd);
  MY_ASSERT(cb != nullptr, u"CParameterInOutDlg: the row has no drop-down list");
  // Deletes from the end, so the indices still to come stay valid.
  for (int i = cb->GetCount() - 1; i >= 0; --i) cb->SendMessage(CB_DELETESTRING, WPARAM(i));
  if (data->m_pStrItems != 0) {
    for (int i = 0; i < data->m_pStrItems->GetSize(); ++i) cb->AddString((*data->m_pStrItems)[i]);
  } else if (data->m_pStrWItems != 0) {
    for (int i = 0; i < data->m_pStrWItems->GetSize(); ++i) cb->AddString((*data->m_pStrWItems)[i].GetBuffer());
  }
  // Comes after the refill, because emptying the box loses its selection and the index refers to
  // the new items. -1 selects nothing.
  cb->SetCurSel(index);
}

void CParameterInOutDlg::SetCtrlListBoxSelect(ParamRow row, DropdownList_Data_Struct* data, int index) {
  auto* lb = dynamic_cast<CMyListBox*>(row->m_pDataWnd);
  MY_ASSERT(lb != nullptr, u"CParameterInOutDlg: the row has no list box");
  if (data->m_pStrItems != 0) {
    lb->UpdateStringListBox(*data->m_pStrItems);
  } else {
    // The list box takes CString items, so the other string type is copied over first. If neither
    // array is set, an empty list goes in and old items do not stay behind.
    CMyArray<CString> items;
    if (data->m_pStrWItems != 0)
      for (int i = 0; i < data->m_pStrWItems->GetSize(); ++i) items.Add(FromMyString((*data->m_pStrWItems)[i]));
    lb->UpdateStringListBox(items);
  }
  lb->SetCurSel(index);
}

void CParameterInOutDlg::UpdateCtrlListBoxSelect(ParamRow row, DropdownList_Data_Struct*, int index) {
  auto* lb = dynamic_cast<CMyListBox*>(row->m_pDataWnd);
  MY_ASSERT(lb != nullptr, u"CParameterInOutDlg: the row has no list box");
  // Leaves the items alone, so the index must fit those already in the box.
  lb->SetCurSel(index);
}

int CParameterInOutDlg::GetIntIndexDataFromListBoxCtrl(ParamRow row) {
  auto* lb = dynamic_cast<CListBox*>(row->m_pDataWnd);
  MY_ASSERT(lb != nullptr, u"CParameterInOutDlg: the row has no list box");
  return lb->GetCurSel();
}

int CParameterInOutDlg::GetIntIndexDataFromComboBoxCtrl(ParamRow row) {
  auto* cb = dynamic_cast<CComboBox*>(row->m_pDataWnd);
  MY_ASSERT(cb != nullptr, u"CParameterInOutDlg: the row has no drop-down list");
  return cb->GetCurSel();
}

bool CParameterInOutDlg::GetBoolDataFromEditCtrl(ParamRow row) {
  MY_ASSERT(row->m_pDataWnd != nullptr, u"CParameterInOutDlg: the row has no control");
  // Any state other than 0 counts as checked, including the third state a check box can have.
  return static_cast<CButton*>(row->m_pDataWnd)->GetCheck() != 0;
}

void CParameterInOutDlg::GetStringDataFromEditCtrl(ParamRow row, CString& text) {
  MY_ASSERT(row->m_pDataWnd != nullptr, u"CParameterInOutDlg: the row has no control");
  text = CString(row->m_pDataWnd->GetWindowText());
}

int CParameterInOutDlg::GetIntDataFromEditCtrl(ParamRow row) {
  auto* e = dynamic_cast<CEditModified*>(row->m_pDataWnd);
  MY_ASSERT(e != nullptr, u"CParameterInOutDlg: the row has no checked edit");
  // Runs before the text is read, so a change the check makes to the text is included in the
  // value.
  e->CheckInput();
  // Text that does not start with a number gives 0, and reading stops at the first character that
  // does not belong to it: "12a" gives 12.
  return _wtoi(CString(e->GetWindowText()));
}

double CParameterInOutDlg::GetDoubleDataFromEditCtrl(ParamRow row) {
  auto* e = dynamic_cast<CEditModified*>(row->m_pDataWnd);
  MY_ASSERT(e != nullptr, u"CParameterInOutDlg: the row has no checked edit");
  e->CheckInput();
  // The parser takes narrow text, hence the conversion to UTF-8.
  return zrcrt::atof(CString(e->GetWindowText()).ToUtf8().c_str());
}

void CParameterInOutDlg::UpdateCtrlDisp(CParameterInOutDrawBoardDcView* view, int) {
  // A missing view is skipped here, while a live text row without its control asserts in the next
  // method.
  if (view) view->UpdateWndDisp(1);
}

void CParameterInOutDlg::UpDataCtrlWindowText(CStatic* wnd, int, CString& text) {
  MY_ASSERT(wnd != nullptr, u"CParameterInOutDlg: a live text row without a static control");
  wnd->SetWindowText(text);
}
