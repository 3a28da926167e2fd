// The parameter dialog: a form built row by row in code, each row a labelled
// control bound to one of the caller's variables, placed in numbered columns.
//
//  - CParameterInOutDlgInterface: the callbacks of rows and of the dialog.
//  - CParameterInOutDlg_Base: rows, layout, control construction, input
//    handling, timers, loads and saves (abstract).
//  - CParameterInOutDlg: the dialog callers create; moves values between
//    rows and controls.
//
// Units: font height h = int(system font height × scale); s = h / 12; a row
// slot is 41 s pixels; columns are separated by 17 s. Control ids: 10000 +
// callback index (rows with a callback), 5743 (other row controls), 1834
// (frames), 1 and 2 (OK and Cancel). Private messages: 0x768 click, 0x769
// reload, 0x76A close.
//
// Threads: everything runs on the thread that owns the window (the caller's
// for a modal run, the shared dialog thread for a modeless one), callbacks
// included; PostLoadAndDispInputData, BeParameterDlgValidate, FormatDouble
// and ListLine_Auto may be called from any thread.
//
// Running one object again lays out from the widths as added and replaces
// the previous run's row windows.
#pragma once

#include <atomic>
#include <memory>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/dialogs/paramwidgets.h"
#include "basekit/hashstore/hashopt.h"
#include "basekit/threads/loopcheckcall.h"
#include "platform/ui/cfont.h"

class CMultiLanguage_Xls;
class CEditModified;

class CParameterInOutDlgInterface {
 public:
  CParameterInOutDlgInterface() = default;
  CParameterInOutDlgInterface(const CParameterInOutDlgInterface&) = default;
  CParameterInOutDlgInterface& operator=(const CParameterInOutDlgInterface&) = default;

  virtual void OnLButtonDown(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) = 0;
  virtual void OnLButtonDblClk(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) = 0;
  virtual void OnLButtonUp(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) = 0;
  virtual void OnRButtonDown(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) = 0;
  virtual void OnRButtonUp(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) = 0;
  virtual void OnMouseMove(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) = 0;
  virtual void OnMouseWheel(int userID, POINT point, SIZE size, int flags, int delta, HWND dlg) = 0;
  virtual void OnKeyDown(int userID, unsigned key, unsigned keyData, HWND dlg) = 0;
  virtual void OnKeyUp(int userID, unsigned key, unsigned keyData, HWND dlg) = 0;
  virtual void UpdateDynamicDispStr(int userID, CString& text, HWND dlg) = 0;
  virtual void UpDateDynamicDispGraphic(int userID, CDrawBoardDc& canvas, HWND dlg) = 0;
  virtual void UpDateDynamicDispScrollGraphic(int userID, CDrawBoardDc& canvas, CScrollDrawBoardDcProp& prop,
                                              int& update, HWND dlg) = 0;
  virtual void OnPrivateTimer(int timerID, HWND dlg) = 0;
  virtual void OnParameterDlgInit(HWND dlg) = 0;
  virtual int OnParameterDlgClose(int ok, HWND dlg) = 0;
  virtual ~CParameterInOutDlgInterface() = default;
};

enum ParameterCtrlType : int {
  PCT_EDIT_DOUBLE = 0,
  PCT_EDIT_INT = 1,
  PCT_EDIT_DOUBLE_RANGE = 2,
  PCT_EDIT_INT_RANGE = 3,
  PCT_CHECK_BOOL = 4,
  PCT_EDIT_CSTRING = 5,
  PCT_DROPDOWN_LIST = 6,
  PCT_LIST_BOX = 7,
  PCT_DISP_CSTRING = 8,
  PCT_DISP_DOUBLE = 9,
  PCT_DISP_INT = 10,
  PCT_BUTTON = 11,
  PCT_DYNAMIC_STR = 12,
  PCT_DYNAMIC_GRAPH = 13,
  PCT_DYNAMIC_SCROLL_VIEW = 14,
  PCT_BLANK = 15,
  PCT_DISP_MYSTRINGW = 18,
  PCT_EDIT_MYSTRINGW = 19,
};

struct DropdownList_Data_Struct {
  CSmartPointer<CMyArray<CString>, 0> m_pStrItems;
  CSmartPointer<CMyArray<CMyStringW>, 0> m_pStrWItems;
  int* m_pnIndex = nullptr;
};

struct CParameter_Ctrl_Setup_Struct {
  int m_nCtrlType = 0;
  CString m_strName;
  int m_nRowInCol = 0;
  int m_nCol = 0;
  int m_nX = 0, m_nY = 0;
  float m_fWidth = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nLines = 1;
  CWnd* m_pDataWnd = nullptr;
  CWnd* m_pNameWnd = nullptr;
  void* m_pData = nullptr;
  int m_nUserID = 0;
  int m_nDecimal = 0;
  double m_dMin = 0, m_dMax = 0;
  int m_nColSpan = 1;
  int m_nInterfaceIndex = -1;
  int m_nDynamicDispIndex = -1;
  float m_fFontScale = 1.0f;
  CSmartPointer<CFont, 0> m_pFont;
  // The width as added (a second run lays out from it again).
  float m_fAddedWidth = 0;
  // A text edit that shows dots for what is typed (AddPasswordEdit).
  int m_bPassword = 0;
};
typedef CSmartPointer<CParameter_Ctrl_Setup_Struct, 0> ParamRow;

struct Normal_Controler_Interface_Struct {
  int m_nCol = 0;
  int m_nRow = 0;
  int m_nIndex = 0;
  int m_nUserID = 0;
  CParameterInOutDlgInterface* m_pInterface = nullptr;
};

struct Dynamic_Disp_Struct {
  int m_nType = 0;
  CParameterInOutDlgInterface* m_pInterface = nullptr;
  int m_nCol = 0;
  int m_nRow = 0;
  int m_nPeriod = 0;
  int m_nCount = 0;
  int m_nUserID = 0;
};

// A number a row is bound to, written by one thread while another shows it
// (a worker's numbers on a posted refresh, an active dialog's rows on its own
// thread): each side reads or writes the number whole. Relaxed: a refresh
// shows some recent value, not an ordered set of them.
template <class T>
void StoreBoundValue(T& bound, T value) {
  std::atomic_ref<T>(bound).store(value, std::memory_order_relaxed);
}
template <class T>
T LoadBoundValue(T& bound) {
  return std::atomic_ref<T>(bound).load(std::memory_order_relaxed);
}

class CParameterInOutDlg_Base : public CMyDlgBase, public ICLoopCheckCountAndCallEvent, public IParameterInOutDlg {
 public:
  static constexpr UINT WM_PARAMDLG_CLICK_CTRL = 0x768;
  static constexpr UINT WM_PARAMDLG_RELOAD = 0x769;
  static constexpr UINT WM_PARAMDLG_CLOSE = 0x76A;
  static constexpr int kNoCallbackCtrlID = 5743;
  static constexpr int kFrameCtrlID = 1834;
  static constexpr int kFirstCallbackCtrlID = 10000;

  CParameterInOutDlg_Base();
  explicit CParameterInOutDlg_Base(CString fontName);
  ~CParameterInOutDlg_Base() noexcept override;

  void SetCaptionName(const WCHAR* caption) { m_strCaption = caption; }
  void SetLanguage(const WCHAR* path);

  // Rows (see the row kinds).
  void AddBlank(int col, float width, int lines, int colSpan, int userID, CParameterInOutDlgInterface* cb);
  void AddDataEdit(const WCHAR* label, int col, float width, int& value, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDataEdit(const WCHAR* label, int col, float width, double& value, int decimals, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  // A text edit whose characters show as dots (a password); its text is the
  // typed text.
  void AddPasswordEdit(const WCHAR* label, int col, float width, CString& value, int colSpan, int userID,
                       CParameterInOutDlgInterface* cb);
  void AddPasswordEdit(const WCHAR* label, int col, float width, CMyStringW& value, int colSpan, int userID,
                       CParameterInOutDlgInterface* cb);
  void AddDataEdit(const WCHAR* label, int col, float width, CString& value, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDataEdit(const WCHAR* label, int col, float width, CMyStringW& value, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDataEditRange(const WCHAR* label, int col, float width, int& value, double min, double max, int colSpan,
                        int userID, CParameterInOutDlgInterface* cb);
  void AddDataEditRange(const WCHAR* label, int col, float width, double& value, double min, double max,
                        int decimals, int colSpan, int userID, CParameterInOutDlgInterface* cb);
  void AddDataEditBool(const WCHAR* label, int col, float width, int& flag, int colSpan, int userID,
                       CParameterInOutDlgInterface* cb);
  void AddDataDispBool(const WCHAR* label, int col, float width, int& flag, int colSpan);
  void AddDataDisp(const WCHAR* label, int col, float width, CString& value, int lines, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDataDisp(const WCHAR* label, int col, float width, CMyStringW& value, int lines, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDataDisp(const WCHAR* label, int col, float width, int& value, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDataDisp(const WCHAR* label, int col, float width, double& value, int decimals, int colSpan, int userID,
                   CParameterInOutDlgInterface* cb);
  void AddDropdownList(const WCHAR* label, int col, float width, CSmartPointer<CMyArray<CString>, 0> items,
                       int& index, int colSpan, int userID, CParameterInOutDlgInterface* cb);
  void AddDropdownList(const WCHAR* label, int col, float width, CSmartPointer<CMyArray<CMyStringW>, 0> items,
                       int& index, int colSpan, int userID, CParameterInOutDlgInterface* cb);
  void AddListBox(const WCHAR* label, int col, float width, CSmartPointer<CMyArray<CString>, 0> items, int& index,
                  int lines, int colSpan, int userID, CParameterInOutDlgInterface* cb);
  void AddListBox(const WCHAR* label, int col, float width, CSmartPointer<CMyArray<CMyStringW>, 0> items,
                  int& index, int lines, int colSpan, int userID, CParameterInOutDlgInterface* cb);
  void AddButton(const WCHAR* label, int col, float width, int lines, int userID, CParameterInOutDlgInterface* cb,
                 int colSpan, float fontScale);
  void AddDataDynamicDisp(const WCHAR* label, int col, float width, int lines, CParameterInOutDlgInterface* cb,
                          int periodMs, int userID, int colSpan, float fontScale);
  void AddGraphDynamicDisp(const WCHAR* label, int col, float width, int lines, CParameterInOutDlgInterface* cb,
                           int periodMs, int userID, int colSpan);
  void AddScrollViewDynamicDisp(const WCHAR* label, int col, float width, int lines,
                                CParameterInOutDlgInterface* cb, int periodMs, int userID, int colSpan);

  // The running dialog.
  void LoadAndDispInputData();
  void LoadAndDispInputData(int userID);
  void LoadAndUpdateCtrlSelection(int userID);
  void PostLoadAndDispInputData();
  void SaveInputDataFromDisp();
  void SaveInputDataFromDisp(int userID);
  virtual void SetCtrlWindowText(int userID, CString text);
  virtual void GetCtrlWindowText(int userID, CString& text);
  int EnableWindow(int userID, int enable);
  void GetCtrlSize(int userID, int& width, int& height);
  void SetLocalTimer(int timerID, int periodMs, CParameterInOutDlgInterface* cb);
  void DeleteLocalTimer(int timerID);
  int BeParameterDlgValidate() const { return m_bDlgValid.load(); }
  void ClientToScreen(int userID, POINT* p);
  void ClientToScreen(int userID, RECT* r);
  void ScreenToClient(int userID, POINT* p);
  void ScreenToClient(int userID, RECT* r);

  int DoParameterDlg(int overlapped, int topMost, float fontScale, int okCancel, CParameterInOutDlgInterface* cb,
                     HWND parent, int modal);

  static CString FormatDouble(double value, int decimals);
  static int ListLine_Auto(int count, int max);
  static int GetTotalScreenControlHeight(float fontScale);
  static float GetTotalScreenControlWidth(float fontScale);
  static float GetColWidthAppendSpace();
  static void GetFontHeightAndFontSizeAdjustScale(int& height, float& scale, float factor);
  static float GetAppendSpace(float scale, int fontHeight) { return 17 * scale / fontHeight; }

  // Read-only views for callers and tests.
  const CMyArray<CMyArray<ParamRow>>& GetRows() const { return m_aColumns; }
  const CMyArray<float>& GetColWidths() const { return m_aColWidth; }
  CRect GetOkRect() const { return m_rcOK; }
  CRect GetCancelRect() const { return m_rcCancel; }
  int GetDialogWidth() const { return m_nDlgWidth; }
  int GetDialogHeight() const { return m_nDlgHeight; }
  int GetFocusRow() const { return m_nFocusRow; }
  int GetFocusCol() const { return m_nFocusCol; }
  int GetCtrlEditing() const { return m_bCtrlEditing; }
  int GetCtrlTypeFromCWndCtrlID(int id) const;
  int GetNormal_Controler_Interface_Index_From_UserID(int userID);

  // IParameterInOutDlg.
  void OnDynamicGraphGetDc(int dynIndex, CDrawBoardDc& canvas) override;
  void OnDynamicScrollGraphGetDc(int dynIndex, CDrawBoardDc& canvas, CScrollDrawBoardDcProp& prop,
                                 int& update) override;
  // ICLoopCheckCountAndCallEvent.
  void OnCycleTriger(int timerID, void* data) override;

  // Per control type (implemented by CParameterInOutDlg).
  virtual void SetCtrlListBoxSelect(ParamRow row, DropdownList_Data_Struct* data, int index) = 0;
  virtual void SetCtrlComboSelect(ParamRow row, DropdownList_Data_Struct* data, int index) = 0;
  virtual void SetCtrlBoolData(ParamRow row, bool value) = 0;
  virtual void SetCtrlText(ParamRow row, CString& text) = 0;
  virtual void UpdateCtrlListBoxSelect(ParamRow row, DropdownList_Data_Struct* data, int index) = 0;
  virtual int GetIntIndexDataFromListBoxCtrl(ParamRow row) = 0;
  virtual int GetIntIndexDataFromComboBoxCtrl(ParamRow row) = 0;
  virtual bool GetBoolDataFromEditCtrl(ParamRow row) = 0;
  virtual void GetStringDataFromEditCtrl(ParamRow row, CString& text) = 0;
  virtual int GetIntDataFromEditCtrl(ParamRow row) = 0;
  virtual double GetDoubleDataFromEditCtrl(ParamRow row) = 0;
  virtual void FinishBranchUpdateDynamicDispStr() {}
  virtual void UpdateCtrlDisp(CParameterInOutDrawBoardDcView* view, int userID) = 0;
  virtual void UpDataCtrlWindowText(CStatic* wnd, int userID, CString& text) = 0;

  BOOL PreTranslateMessage(MSG* msg) override;
  int C_OnRecvPreTranslateMessage(MSG* msg);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR id) override;
  void ProcessTimerMsg(UINT_PTR id);
  void Set_NotDoDialogWhenCall_DoParameterDlg() { m_bNotDoDialog = 1; }
  void _AddButton(CString text, int col, float width, int lines, int userID, int colSpan,
                  CParameterInOutDlgInterface* cb, float fontScale);
  ParamRow FindRowByUserID(int userID, bool needCtrl);
  void SetCtrlFocus(int row, int col, int mode);
  int GetCurRowColCtrlType(int row, int col);
  CWnd* GetCurFocusCtrl(int& col, int& row);
  void DelteAllCtrlWnd();

 protected:
  void OnMyDlgBaseInit() override;
  void LoadRow(ParamRow row);
  void SaveRow(ParamRow row);

 private:
  void InternalInit();
  ParamRow NewRow(int kind, const WCHAR* label, int col, float width, void* data, int colSpan, int userID,
                  CParameterInOutDlgInterface* cb, int lines = 1);
  void AppendDynamic(int type, CParameterInOutDlgInterface* cb, int periodMs, int userID);
  void AddEventInterface(CParameterInOutDlgInterface* cb, int col, int userID, ParamRow row);
  void PreProcessDoParameterDlg1(int& nCols, CMyArray<int>& colBottom);
  void OnMyDlgBaseInit_Step1();
  void ConstructCtrl();
  void ConstructRow(ParamRow row);
  CWnd* CreateGroupBox(const CString& caption, int x, int y, int w, int h, CWnd*& frame);
  int GetConstructCtrlID(const ParamRow& row) const;
  void LoadSelectionRow(ParamRow row);
  void DeleteRowWindows(CParameter_Ctrl_Setup_Struct& row);
  int GetCtrlID(int index, MSG* msg);
  void ConvertRect(int userID, RECT* r, bool toScreen);
  int EntryOfWindow(HWND h) const;
  int CheckAndProcessLButtonDownEvent(MSG* msg, int dblClick, int index, int right);
  int ProcessButtonDownEvent(int index, int dblClick, MSG* msg, int right);
  int CheckAndProcessButtonUpEvent(MSG* msg, int index, int right);
  int ProcessButtonUPEvent(int index, MSG* msg, int right);
  int ProcessKeyDown(MSG* msg);
  int ProcessWheel(MSG* msg, int r);
  void ProcessClose(int ok);
  void MouseArgs(MSG* msg, POINT& point, SIZE& size) const;
  int DefaultPreTranslate(MSG* msg) { return CDialog::PreTranslateMessage(msg); }

 protected:
  CHashOpt m_UserIDHash;
  CMyArray<Normal_Controler_Interface_Struct> m_aInterface;
  CMyArray<CMyArray<ParamRow>> m_aColumns;
  CMyArray<Dynamic_Disp_Struct> m_aDynamicDisp;
  CString m_strCaption;
  CMyArray<float> m_aColWidth;
  int m_nFocusRow = 0, m_nFocusCol = 0;
  CRect m_rcOK, m_rcCancel;
  CButton m_btnOK, m_btnCancel;
  int m_bCtrlEditing = 0;
  std::atomic<int> m_bCtrlsConstructed{0};
  int m_nCurDynamicDisp = 0;
  CStatic* m_pCurDynamicStatic = nullptr;
  int m_bUpdateDynamicText = 0;
  CFont m_Font;
  int m_nFontHeight = 12;
  float m_fScale = 1;
  CString m_strFontName;
  int m_nInterfaceCount = 0;
  float m_fFontSizeScale = 1;
  int m_bTopMost = 0;
  int m_bOkCancel = 0;
  int m_nLastLDownCtrl = -1, m_nLastRDownCtrl = -1;
  HWND m_hLastLDownWnd = nullptr, m_hLastRDownWnd = nullptr;
  CLoopCheckCountAndCall m_LoopCall;
  CParameterInOutDlgInterface* m_pDlgInterface = nullptr;
  int m_bNotDoDialog = 0;
  std::unique_ptr<CMultiLanguage_Xls> m_Language;
  std::atomic<int> m_bDlgValid{0};
  int m_nDlgWidth = 0, m_nDlgHeight = 0;
};

class CParameterInOutDlg : public CParameterInOutDlg_Base {
 public:
  CParameterInOutDlg();
  explicit CParameterInOutDlg(CString fontName);
  // Closes a window that still exists with 0 and waits until it is gone.
  ~CParameterInOutDlg() override;

  BOOL PreTranslateMessage(MSG* msg) override;

  void SetCtrlListBoxSelect(ParamRow row, DropdownList_Data_Struct* data, int index) override;
  void SetCtrlComboSelect(ParamRow row, DropdownList_Data_Struct* data, int index) override;
  void SetCtrlBoolData(ParamRow row, bool value) override;
  void SetCtrlText(ParamRow row, CString& text) override;
  void UpdateCtrlListBoxSelect(ParamRow row, DropdownList_Data_Struct* data, int index) override;
  int GetIntIndexDataFromListBoxCtrl(ParamRow row) override;
  int GetIntIndexDataFromComboBoxCtrl(ParamRow row) override;
  bool GetBoolDataFromEditCtrl(ParamRow row) override;
  void GetStringDataFromEditCtrl(ParamRow row, CString& text) override;
  int GetIntDataFromEditCtrl(ParamRow row) override;
  double GetDoubleDataFromEditCtrl(ParamRow row) override;
  void UpdateCtrlDisp(CParameterInOutDrawBoardDcView* view, int userID) override;
  void UpDataCtrlWindowText(CStatic* wnd, int userID, CString& text) override;

 protected:
  // Closes an open window and waits for it (every destructor of this family calls it first).
  void CloseAndWaitForWindow();
};

// What a button of a parameter window asks of its owner: its text when the
// window is built and the action when it is pressed. An owner with several
// buttons tells them apart by the user id given when the button was added.
class CParameterDlgButtonBase {
 public:
  virtual ~CParameterDlgButtonBase() = default;
  virtual void GetButtonText(int userID, CString& text) = 0;
  virtual void OnButtonClick(int userID, HWND dlg) = 0;
};

// What a live text of a parameter window asks of its owner: the text to show
// now, asked on every refresh of the window.
class CParameterDlgDynamicDispBase {
 public:
  virtual ~CParameterDlgDynamicDispBase() = default;
  virtual void UpdateDynamicDispStr(int userID, CString& text, HWND dlg) = 0;
};
