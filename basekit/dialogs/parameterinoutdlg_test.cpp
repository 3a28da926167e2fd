#include "basekit/dialogs/parameterinoutdlg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "basekit/dialogs/editmodified.h"
#include "basekit/dialogs/inmodeldialogcreatethread.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uiservices.h"
#include "platform/win/crtnum.h"
#include "platform/win/msgbox.h"

namespace {

constexpr int kBound = 5000;

// Records every callback as text.
class Recorder : public CParameterInOutDlgInterface {
 public:
  std::mutex mu;
  std::vector<std::string> events;
  int closeAnswer = 1;
  std::function<void(int, CString&)> onText;

  void Note(const std::string& s) {
    std::lock_guard<std::mutex> lk(mu);
    events.push_back(s);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lk(mu);
    auto e = events;
    events.clear();
    return e;
  }
  void OnLButtonDown(int id, POINT, SIZE, unsigned, HWND) override { Note("ldown " + std::to_string(id)); }
  void OnLButtonDblClk(int id, POINT, SIZE, unsigned, HWND) override { Note("ldbl " + std::to_string(id)); }
  void OnLButtonUp(int id, POINT, SIZE, unsigned, HWND) override { Note("lup " + std::to_string(id)); }
  void OnRButtonDown(int id, POINT, SIZE, unsigned, HWND) override { Note("rdown " + std::to_string(id)); }
  void OnRButtonUp(int id, POINT, SIZE, unsigned, HWND) override { Note("rup " + std::to_string(id)); }
  void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
  void OnMouseWheel(int id, POINT, SIZE, int, int delta, HWND) override {
    Note("wheel " + std::to_string(id) + " " + std::to_string(delta));
  }
  void OnKeyDown(int id, unsigned key, unsigned, HWND) override {
    Note("kdown " + std::to_string(id) + " " + std::to_string(key));
  }
  void OnKeyUp(int id, unsigned key, unsigned, HWND) override {
    Note("kup " + std::to_string(id) + " " + std::to_string(key));
  }
  void UpdateDynamicDispStr(int id, CString& text, HWND) override {
    Note("text " + std::to_string(id));
    if (onText) onText(id, text);
  }
  void UpDateDynamicDispGraphic(int id, CDrawBoardDc& canvas, HWND) override {
    canvas.PainBackGround(0x00FF00);
    Note("graph " + std::to_string(id));
  }
  void UpDateDynamicDispScrollGraphic(int id, CDrawBoardDc&, CScrollDrawBoardDcProp& prop, int&, HWND) override {
    prop.m_rcPage = CRectF(0, 0, 1000, 1000);
    Note("scroll " + std::to_string(id));
  }
  void OnPrivateTimer(int id, HWND) override { Note("timer " + std::to_string(id)); }
  void OnParameterDlgInit(HWND) override { Note("init"); }
  int OnParameterDlgClose(int ok, HWND) override {
    Note("close " + std::to_string(ok));
    return closeAnswer;
  }
};

class TestDlg : public CParameterInOutDlg {
 public:
  using CParameterInOutDlg_Base::Set_NotDoDialogWhenCall_DoParameterDlg;
  using CParameterInOutDlg_Base::m_aColumns;
  std::atomic<int> finishPasses{0};
  void FinishBranchUpdateDynamicDispStr() override { ++finishPasses; }
  ParamRow Row(int col, int row) { return m_aColumns[col][row]; }
  HWND Ctrl(int col, int row) { return Row(col, row)->m_pDataWnd ? Row(col, row)->m_pDataWnd->m_hWnd : nullptr; }
};

struct Env {
  Env() {
    CMyDlgBase::InitClass();
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
  }
  ~Env() { SetMessageBoxCapture(false); }
};

std::vector<std::u16string> BoxTexts() {
  std::vector<std::u16string> r;
  for (auto& b : TakeCapturedMessageBoxes()) r.push_back(b.text);
  return r;
}

bool WaitFor(const std::function<bool()>& f) {
  for (int i = 0; i < kBound; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

// A modal run of dlg on a worker thread.
struct ModalRun {
  TestDlg& dlg;
  std::future<int> result;
  HWND h = nullptr;
  DWORD tid = 0;
  ModalRun(TestDlg& d, const std::u16string& title, int okCancel, CParameterInOutDlgInterface* cb, float scale = 1.0f)
      : dlg(d) {
    dlg.SetCaptionName(title.c_str());
    result = std::async(std::launch::async, [=, this] { return dlg.DoParameterDlg(0, 0, scale, okCancel, cb, nullptr, 1); });
    h = UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBound);
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(WaitFor([&] { return dlg.BeParameterDlgValidate() == 1; }));
    tid = h ? GetWindowThreadId(h) : 0;
    Idle();
  }
  void Idle() { UiWaitForThreadIdle(tid, kBound); }
  int Close() {
    if (IsWindow(h)) InjectClose(h);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    return result.get();
  }
};

UiWindowState State(HWND h) {
  UiWindowState s;
  UiGetWindowState(h, s);
  return s;
}

CRect ClientRectIn(HWND parent, HWND child) {
  const CRect p = State(parent).client, c = State(child).window;
  return CRect(c.left - p.left, c.top - p.top, c.right - p.left, c.bottom - p.top);
}

}  // namespace

TEST(ParameterDlgStatics, FormatDoubleAndListLines) {
  const struct {
    double v;
    int n;
    const char16_t* text;
  } cases[] = {{2.5, 3, u"2.5"},       {3.0, 2, u"3"},   {0.1234, 2, u"0.12"}, {-0.25, 4, u"-0.25"},
               {1234567.891, 1, u"1234567.9"}, {7.0, 0, u"7"}, {-0.001, 2, u"0"},   {0.125, 2, u"0.13"},
               {1.0 / 0.0, 2, u"1.#INF"}, {-1.0 / 0.0, 2, u"-1.#INF"}};
  for (const auto& c : cases) EXPECT_EQ(CParameterInOutDlg_Base::FormatDouble(c.v, c.n).str(), c.text) << c.v;
  EXPECT_THROW(CParameterInOutDlg_Base::FormatDouble(1, 17), CMy_Assert_Exception);
  EXPECT_THROW(CParameterInOutDlg_Base::FormatDouble(1, -1), CMy_Assert_Exception);
  EXPECT_EQ(CParameterInOutDlg_Base::ListLine_Auto(10, 8), 5);
  EXPECT_EQ(CParameterInOutDlg_Base::ListLine_Auto(50, 8), 8);
  EXPECT_EQ(CParameterInOutDlg_Base::ListLine_Auto(0, 8), 2);
  CMyDlgBase::InitClass();
  EXPECT_FLOAT_EQ(CParameterInOutDlg_Base::GetColWidthAppendSpace(), 17.0f / 12.0f);
}

TEST(ParameterDlgStatics, RuntimeNumberReaders) {
  EXPECT_EQ(_wtoi(u"42"), 42);
  EXPECT_EQ(_wtoi(u"  -7x"), -7);
  EXPECT_EQ(_wtoi(u"+3"), 3);
  EXPECT_EQ(_wtoi(u"abc"), 0);
  EXPECT_EQ(_wtoi(u"99999999999"), 2147483647);
  EXPECT_EQ(_wtoi(u"-99999999999"), -2147483647 - 1);
  EXPECT_DOUBLE_EQ(_wtof(u"3.25"), 3.25);
  EXPECT_DOUBLE_EQ(_wtof(u"1."), 1.0);
  EXPECT_DOUBLE_EQ(_wtof(u" -1.5e2z"), -150.0);
  EXPECT_DOUBLE_EQ(_wtof(u"2e"), 2.0);
  EXPECT_DOUBLE_EQ(_wtof(u"-"), 0.0);
  EXPECT_DOUBLE_EQ(zrcrt::atof(".5"), 0.5);
}

TEST(ParameterDlgLayout, SpansLinesAndWidths) {
  Env env;
  TestDlg dlg;
  dlg.Set_NotDoDialogWhenCall_DoParameterDlg();
  int a = 0, b = 0, c = 0;
  double d = 0;
  CSmartPointer<CMyArray<CString>, 0> items(1);
  int sel = 0;
  dlg.AddDataEdit(u"wide", 0, 4, a, 2, 1, nullptr);   // spans columns 0 and 1
  dlg.AddDataEdit(u"three", 0, 6, d, 2, 1, 3, nullptr);
  dlg.AddDataEdit(u"edit3", 0, 3, b, 1, 0, nullptr);
  dlg.AddListBox(u"list", 0, 3, items, sel, 3, 1, 0, nullptr);
  dlg.AddDataEdit(u"c1", 1, 3, c, 1, 0, nullptr);
  dlg.Row(0, 2)->m_nLines = 3;  // an edit three slots tall
  EXPECT_EQ(dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1), 1);
  const float gap = 17.0f / 12.0f;
  EXPECT_EQ(dlg.Row(1, 0)->m_nY, 41);  // the spanning row took slot 0 of column 1
  EXPECT_FLOAT_EQ(dlg.Row(0, 0)->m_fWidth, (6 + gap) + (3 + gap));
  EXPECT_FLOAT_EQ(dlg.Row(0, 1)->m_fWidth, 6 + gap);
  EXPECT_EQ(dlg.Row(0, 2)->m_nHeight, 41);   // an edit is one slot high
  EXPECT_EQ(dlg.Row(0, 3)->m_nY, 41 * 5);    // but the next row starts three slots lower
  EXPECT_EQ(dlg.Row(0, 3)->m_nHeight, 123);  // a list box three lines high
  EXPECT_EQ(dlg.Row(1, 0)->m_nX, int((6 + gap) * 12));
  // A second run lays out from the widths as added.
  EXPECT_EQ(dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1), 1);
  EXPECT_FLOAT_EQ(dlg.Row(0, 1)->m_fWidth, 6 + gap);
}

TEST(ParameterDlgLayout, NarrowDialogKeepsOkInside) {
  Env env;
  TestDlg dlg;
  dlg.Set_NotDoDialogWhenCall_DoParameterDlg();
  int a = 0;
  dlg.AddDataEdit(u"x", 0, 1, a, 1, 0, nullptr);
  EXPECT_EQ(dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1), 1);
  EXPECT_EQ(dlg.GetDialogWidth(), 100);
  EXPECT_EQ(dlg.GetOkRect(), CRect(0, 41 + 30 - 25, 40, 41 + 30 - 2));
  EXPECT_EQ(dlg.GetCancelRect(), CRect(50, 46, 90, 69));
}

TEST(ParameterDlgLayout, FailuresShowTheirMessages) {
  Env env;
  int a = 0;
  {
    TestDlg dlg;
    dlg.Set_NotDoDialogWhenCall_DoParameterDlg();
    dlg.AddDataEdit(u"x", 2, 3, a, 1, 0, nullptr);
    dlg.AddDataEdit(u"x", 0, 3, a, 1, 0, nullptr);
    EXPECT_THROW(dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1), CMy_Assert_Exception);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"CParameterInOutDlg 发现 第 1 列没有元素，必须保证每一列都有控件元素"});
  }
  {
    TestDlg dlg;
    dlg.Set_NotDoDialogWhenCall_DoParameterDlg();
    dlg.AddDataEdit(u"x", 0, 3, a, 1, 0, nullptr);
    dlg.AddDataEdit(u"x", 0, 3, a, 3, 0, nullptr);
    dlg.AddDataEdit(u"x", 1, 3, a, 1, 0, nullptr);
    EXPECT_THROW(dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1), CMy_Assert_Exception);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"CParameterInOutDlg 发现 第 0 列 第1 个控件右侧没有 2 列空间做横跨"});
  }
  {
    Recorder r;
    TestDlg dlg;
    dlg.AddDataEdit(u"x", 0, 3, a, 1, 7, nullptr);
    dlg.AddDataEdit(u"y", 0, 3, a, 1, 7, nullptr);  // no callback: the id may repeat
    dlg.AddDataEdit(u"z", 0, 3, a, 1, 7, &r);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_THROW(dlg.AddDataEdit(u"w", 0, 3, a, 1, 7, &r), CMy_Assert_Exception);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"发现用户定义ID冲突, ID值 7 不能被复用"});
    EXPECT_EQ(dlg.GetCtrlTypeFromCWndCtrlID(9999), -1);
    EXPECT_EQ(dlg.GetCtrlTypeFromCWndCtrlID(10000), PCT_EDIT_INT);
    EXPECT_EQ(dlg.GetCtrlTypeFromCWndCtrlID(10002), -1);
  }
}

TEST(ParameterDlgRun, ConstructionIdsStylesAndRectangles) {
  Env env;
  for (float scale : {1.0f, 1.5f}) {
    Recorder r;
    TestDlg dlg;
    int v = 5, flag = 1;
    CString text(u"abc");
    dlg.AddDataEdit(u"value", 0, 8, v, 1, 1, &r);
    dlg.AddDataEditBool(u"check", 0, 8, flag, 1, 0, nullptr);
    dlg.AddBlank(0, 8, 1, 1, 0, nullptr);
    dlg.AddButton(u"press", 1, 6, 1, 2, &r, 1, 1.0f);
    dlg.AddDataDisp(u"shown", 1, 6, text, 1, 1, 0, nullptr);
    EXPECT_EQ(dlg.BeParameterDlgValidate(), 0);
    ModalRun run(dlg, u"construct", 0, nullptr, scale);
    const float s = 12 * scale / 12 * 1.0f;
    const int h = int(12 * scale);
    (void)h;
    int frames = 0;
    bool okOrCancel = false;
    for (HWND c : UiGetChildren(run.h)) {
      const UiWindowState st = State(c);
      if (st.id == 1834) {
        ++frames;
        EXPECT_EQ(st.style & BS_TYPEMASK, BS_GROUPBOX);
      }
      okOrCancel = okOrCancel || st.id == 1 || st.id == 2;
    }
    EXPECT_EQ(frames, 4);  // the blank row made none
    EXPECT_FALSE(okOrCancel);
    const UiWindowState edit = State(dlg.Ctrl(0, 0));
    EXPECT_EQ(edit.id, 10000u);
    EXPECT_EQ(edit.style & 0x00810080u, 0x00810080u);
    EXPECT_EQ(edit.text, u"5");
    const auto row = dlg.Row(0, 0);
    const int x = row->m_nX, y = row->m_nY, w = row->m_nWidth;
    EXPECT_EQ(ClientRectIn(run.h, dlg.Ctrl(0, 0)), CRect(x + int(10 * s), y + int(18 * s), x + w - int(7 * s), y + int(36 * s)));
    const CRect frame = ClientRectIn(run.h, row->m_pNameWnd->m_hWnd);
    EXPECT_EQ(frame, CRect(x + int(2 * s), y + int(1 * s), x + int(float(w) - 2 * s), y + row->m_nHeight));
    const UiWindowState check = State(dlg.Ctrl(0, 1));
    EXPECT_EQ(check.id, 5743u);
    EXPECT_EQ(check.style & 0xFFFFu, 0x0103u);
    EXPECT_EQ(check.text, u"check");
    EXPECT_EQ(State(dlg.Row(0, 1)->m_pNameWnd->m_hWnd).text, u"");
    EXPECT_EQ(dlg.Ctrl(0, 2), nullptr);
    const UiWindowState button = State(dlg.Ctrl(1, 0));
    EXPECT_EQ(button.id, 10001u);
    EXPECT_EQ(button.style & ~WS_VISIBLE, 0x40012300u);
    EXPECT_EQ(State(dlg.Row(1, 0)->m_pNameWnd->m_hWnd).text, u"");
    const UiWindowState disp = State(dlg.Ctrl(1, 1));
    EXPECT_EQ(disp.style, 0x50010100u);
    EXPECT_EQ(disp.text, u"abc");
    if (scale == 1.0f) {
      const std::string png = testing::TempDir() + "zr_paramdlg_" + std::to_string(getpid()) + ".png";
      EXPECT_TRUE(RenderWindowToPng(run.h, png));
      std::remove(png.c_str());
    }
    EXPECT_EQ(run.Close(), 0);
    EXPECT_EQ(dlg.BeParameterDlgValidate(), 1);
  }
}

TEST(ParameterDlgRun, LoadAndSaveEveryKind) {
  Env env;
  TestDlg dlg;
  Recorder r;
  double d = 1.23456, dr = 50;
  int i = -4, ir = 7, flag = 256, di = 9;
  CString s(u"str"), ds(u"disp");
  CMyStringW ms(u"my"), dms(u"dmy");
  CSmartPointer<CMyArray<CString>, 0> items(1);
  items->Add(CString(u"a"));
  items->Add(CString(u"b"));
  int comboSel = 1, listSel = 0;
  dlg.AddDataEdit(u"d", 0, 6, d, 3, 1, 1, &r);
  dlg.AddDataEdit(u"i", 0, 6, i, 1, 2, &r);
  dlg.AddDataEditRange(u"dr", 0, 6, dr, 0, 100, 2, 1, 3, &r);
  dlg.AddDataEditRange(u"ir", 0, 6, ir, 0, 10, 1, 4, &r);
  dlg.AddDataEditBool(u"flag", 0, 6, flag, 1, 5, &r);
  dlg.AddDataEdit(u"s", 1, 6, s, 1, 6, &r);
  dlg.AddDataEdit(u"ms", 1, 6, ms, 1, 7, &r);
  dlg.AddDropdownList(u"combo", 1, 6, items, comboSel, 1, 8, &r);
  dlg.AddListBox(u"list", 1, 6, items, listSel, 3, 1, 9, &r);
  dlg.AddDataDisp(u"ds", 2, 6, ds, 1, 1, 10, &r);
  dlg.AddDataDisp(u"dms", 2, 6, dms, 1, 1, 11, &r);
  dlg.AddDataDisp(u"di", 2, 6, di, 1, 12, &r);
  dlg.AddDataDisp(u"dd", 2, 6, d, 2, 1, 13, &r);
  ModalRun run(dlg, u"load save", 1, nullptr);
  const std::vector<std::pair<int, std::u16string>> shown = {
      {1, u"1.235"}, {2, u"-4"}, {3, u"50"}, {4, u"7"}, {6, u"str"}, {7, u"my"},
      {10, u"disp"}, {11, u"dmy"}, {12, u"9"}, {13, u"1.23"}};
  for (const auto& [id, text] : shown) {
    CString t;
    dlg.GetCtrlWindowText(id, t);
    EXPECT_EQ(t.str(), text) << id;
  }
  HWND check = dlg.Ctrl(0, 4), combo = dlg.Ctrl(1, 2), list = dlg.Ctrl(1, 3);
  EXPECT_EQ(State(check).check, 0);  // 256: the lowest byte is 0
  EXPECT_EQ(State(combo).curSel, 1);
  EXPECT_EQ(State(list).items.size(), 2u);
  // Items appended and removed in the shared array show at the next load.
  items->Add(CString(u"c"));
  dlg.PostLoadAndDispInputData();
  run.Idle();
  EXPECT_EQ(State(combo).items, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  // Edit in the controls, then save through the dialog's thread.
  struct Edit {
    TestDlg* dlg;
    HWND check, list;
  } e{&dlg, check, list};
  UiRunOnOwner(run.h, [](void* p) {
    auto* e = static_cast<Edit*>(p);
    e->dlg->SetCtrlWindowText(1, u"3.25");
    e->dlg->SetCtrlWindowText(2, u"42");
    e->dlg->SetCtrlWindowText(6, u"new");
    e->dlg->SetCtrlWindowText(7, u"wide");
    SendMessageW(e->check, BM_SETCHECK, 1, 0);
    SendMessageW(e->list, LB_SETCURSEL, WPARAM(-1), 0);
    e->dlg->SaveInputDataFromDisp();
  }, &e);
  EXPECT_DOUBLE_EQ(d, 3.25);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(s.str(), u"new");
  EXPECT_EQ(std::u16string(ms.GetBuffer()), u"wide");
  EXPECT_EQ(flag, 257);
  EXPECT_EQ(listSel, -1);
  EXPECT_EQ(comboSel, 1);
  // A list keeps its items when only its selection is reloaded.
  listSel = 1;
  items->SetArraySize(1);
  UiRunOnOwner(run.h, [](void* p) { static_cast<TestDlg*>(p)->LoadAndUpdateCtrlSelection(9); }, &dlg);
  EXPECT_EQ(State(list).items.size(), 3u);
  EXPECT_EQ(State(list).curSel, 1);
  EXPECT_EQ(run.Close(), 0);
}

TEST(ParameterDlgRun, KeyboardNavigation) {
  Env env;
  TestDlg dlg;
  Recorder r;
  int v[6] = {1, 2, 3, 4, 5, 6};
  dlg.AddDataEdit(u"a", 0, 5, v[0], 1, 1, &r);
  dlg.AddDataEdit(u"b", 0, 5, v[1], 1, 2, &r);
  dlg.AddDataEdit(u"c", 0, 5, v[2], 1, 3, &r);
  dlg.AddDataEdit(u"d", 1, 5, v[3], 1, 4, &r);
  ModalRun run(dlg, u"keys", 1, nullptr);
  auto focus = [&] { return std::make_pair(dlg.GetFocusRow(), dlg.GetFocusCol()); };
  EXPECT_EQ(focus(), std::make_pair(0, 0));
  EXPECT_EQ(GetFocus(), dlg.Ctrl(0, 0));
  InjectKey(VK_UP);
  InjectKey(VK_LEFT);
  run.Idle();
  EXPECT_EQ(focus(), std::make_pair(0, 0));
  InjectKey(VK_DOWN);
  InjectKey(VK_DOWN);
  run.Idle();
  EXPECT_EQ(focus(), std::make_pair(2, 0));
  InjectKey(VK_RIGHT);  // into a one-row column
  run.Idle();
  EXPECT_EQ(focus(), std::make_pair(0, 1));
  EXPECT_EQ(GetFocus(), dlg.Ctrl(1, 0));
  r.Take();
  InjectKey(VK_TAB);  // past the end: wraps and passes the key on
  run.Idle();
  EXPECT_EQ(focus(), std::make_pair(0, 0));
  EXPECT_EQ(r.Take().front(), "kdown 4 9");
  // Space, typing, Enter: edit mode, nothing saved.
  InjectKey(VK_LEFT);
  InjectKey(VK_UP);
  run.Idle();
  InjectKey(VK_SPACE, u' ');
  run.Idle();
  EXPECT_EQ(dlg.GetCtrlEditing(), 1);
  InjectKey(VK_DELETE);
  InjectText(u"9");
  InjectKey(VK_RETURN);
  run.Idle();
  EXPECT_EQ(dlg.GetCtrlEditing(), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_TRUE(IsWindow(run.h));
  // Enter outside edit mode saves every row, then closes with OK.
  const std::u16string typed = State(dlg.Ctrl(0, 0)).text;
  InjectKey(VK_RETURN);
  EXPECT_EQ(run.result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.result.get(), 1);
  EXPECT_EQ(v[0], _wtoi(CString(typed)));
  EXPECT_NE(v[0], 1);
}

TEST(ParameterDlgRun, MouseReportsGoToThePressedRow) {
  Env env;
  TestDlg dlg;
  Recorder r;
  int v = 0;
  CSmartPointer<CMyArray<CString>, 0> items(1);
  items->Add(CString(u"one"));
  items->Add(CString(u"two"));
  int sel = 0;
  dlg.AddButton(u"btn", 0, 6, 1, 11, &r, 1, 1.0f);
  dlg.AddDataEdit(u"e", 0, 6, v, 1, 12, &r);
  dlg.AddListBox(u"list", 1, 8, items, sel, 4, 1, 13, &r);
  ModalRun run(dlg, u"mouse", 1, nullptr);
  const HWND button = dlg.Ctrl(0, 0);
  const CRect br = State(button).window;
  InjectMouse(UiMouse::Click, POINT{br.left + 3, br.top + 3});
  run.Idle();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"ldown 11", "lup 11"}));
  EXPECT_EQ(GetFocus(), button);
  // Press, drag out, release elsewhere.
  InjectMouse(UiMouse::Down, POINT{br.left + 3, br.top + 3});
  const CRect er = State(dlg.Ctrl(0, 1)).window;
  InjectMouse(UiMouse::Up, POINT{er.left + 3, er.top + 3});
  run.Idle();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"ldown 11", "lup 11"}));
  // A pressed button that the pointer leaves reports a release.
  InjectMouse(UiMouse::Move, POINT{br.left + 3, br.top + 3});
  InjectMouse(UiMouse::Down, POINT{br.left + 3, br.top + 3});
  run.Idle();  // the button has asked for the leave report
  InjectMouse(UiMouse::Move, POINT{er.left + 3, er.top + 3});
  run.Idle();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"ldown 11", "lup 11"}));
  // A right click on a list item selects it first; on empty space it keeps the selection.
  const CRect lr = State(dlg.Ctrl(1, 0)).client;
  InjectMouse(UiMouse::RightClick, POINT{lr.left + 3, lr.top + 16 + 3});
  run.Idle();
  EXPECT_EQ(State(dlg.Ctrl(1, 0)).curSel, 1);
  InjectMouse(UiMouse::RightClick, POINT{lr.left + 3, lr.bottom - 3});
  run.Idle();
  EXPECT_EQ(State(dlg.Ctrl(1, 0)).curSel, 1);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"rdown 13", "rup 13", "rdown 13", "rup 13"}));
  EXPECT_EQ(run.Close(), 0);
}

TEST(ParameterDlgRun, WheelAndClose) {
  Env env;
  TestDlg dlg;
  Recorder rows, whole;
  CSmartPointer<CMyArray<CString>, 0> items(1);
  items->Add(CString(u"one"));
  items->Add(CString(u"two"));
  int sel = 0, v = 3;
  dlg.AddDropdownList(u"combo", 0, 8, items, sel, 1, 21, &rows);
  dlg.AddDataEdit(u"v", 0, 8, v, 1, 22, &rows);
  whole.closeAnswer = 0;
  ModalRun run(dlg, u"wheel", 1, &whole);
  EXPECT_EQ(whole.Take(), std::vector<std::string>{"init"});
  const HWND combo = dlg.Ctrl(0, 0);
  UiRunOnOwner(combo, [](void* h) { SetFocus(static_cast<HWND>(h)); }, combo);
  // Over the focused drop-down with the pointer elsewhere (the dialog's background): swallowed.
  const CRect dc = State(run.h).client;
  InjectMouseAt(combo, UiMouse::Wheel, POINT{dc.right - 2 - State(combo).client.left, dc.bottom - 2 - State(combo).client.top}, 0, -WHEEL_DELTA);
  run.Idle();
  EXPECT_EQ(State(combo).curSel, 0);
  EXPECT_EQ(whole.Take(), std::vector<std::string>{"wheel 0 -120"});
  // Outside every window: the desktop has id 0, nothing fails.
  InjectMouseAt(combo, UiMouse::Wheel, POINT{5000, 5000}, 0, WHEEL_DELTA);
  run.Idle();
  EXPECT_TRUE(IsWindow(run.h));
  // A close the callback refuses after OK saved the variables.
  UiRunOnOwner(run.h, [](void* p) { static_cast<TestDlg*>(p)->SetCtrlWindowText(22, u"8"); }, &dlg);
  EXPECT_EQ(State(GetDlgItem(run.h, IDOK)).text, u"确定");
  EXPECT_EQ(State(GetDlgItem(run.h, IDCANCEL)).text, u"取消");
  EXPECT_EQ(ClientRectIn(run.h, GetDlgItem(run.h, IDOK)), dlg.GetOkRect());
  const CRect ok = State(GetDlgItem(run.h, IDOK)).window;
  InjectMouse(UiMouse::Click, POINT{ok.left + 2, ok.top + 2});
  run.Idle();
  EXPECT_EQ(v, 8);
  EXPECT_TRUE(IsWindow(run.h));
  whole.closeAnswer = 1;
  InjectMouse(UiMouse::Click, POINT{ok.left + 2, ok.top + 2});
  EXPECT_EQ(run.result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.result.get(), 1);
}

TEST(ParameterDlgRun, TimersOnTheTestClock) {
  Env env;
  UiUseTestClock(true);
  {
    TestDlg dlg;
    Recorder r;
    int n = 0;
    r.onText = [&](int id, CString& t) {
      if (id == 31) t.Format(u"%d", ++n);
    };
    dlg.AddDataDynamicDisp(u"slow", 0, 6, 1, &r, 50, 31, 1, 1.0f);
    dlg.AddDataDynamicDisp(u"fast", 0, 6, 1, &r, 0, 32, 1, 1.0f);
    ModalRun run(dlg, u"timers", 1, nullptr);
    struct Both {
      TestDlg* dlg;
      Recorder* r;
    } both{&dlg, &r};
    UiRunOnOwner(run.h, [](void* p) {
      auto* b = static_cast<Both*>(p);
      b->dlg->SetLocalTimer(5, 30, b->r);
    }, &both);
    r.Take();
    AdvanceTestClock(10);
    auto e = r.Take();
    EXPECT_EQ(std::count(e.begin(), e.end(), "text 31"), 1);
    EXPECT_EQ(std::count(e.begin(), e.end(), "text 32"), 1);
    EXPECT_EQ(State(dlg.Ctrl(0, 0)).text, u"1");
    EXPECT_EQ(std::count(e.begin(), e.end(), "timer 5"), 0);
    AdvanceTestClock(40);
    e = r.Take();
    EXPECT_EQ(std::count(e.begin(), e.end(), "text 31"), 0);
    EXPECT_EQ(std::count(e.begin(), e.end(), "text 32"), 4);
    EXPECT_EQ(std::count(e.begin(), e.end(), "timer 5"), 1);  // one period after it was set
    AdvanceTestClock(10);
    e = r.Take();
    EXPECT_EQ(std::count(e.begin(), e.end(), "text 31"), 1);
    EXPECT_GE(dlg.finishPasses.load(), 6);
    EXPECT_EQ(run.Close(), 0);
  }
  UiUseTestClock(false);
}

TEST(ParameterDlgRun, DestructorClosesAModelessWindow) {
  Env env;
  auto* dlg = new TestDlg;
  Recorder r;
  int v = 1;
  dlg->AddDataEdit(u"v", 0, 6, v, 1, 1, &r);
  dlg->SetCaptionName(u"modeless");
  EXPECT_EQ(dlg->DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 0), 0);
  const HWND h = dlg->m_hWnd;
  ASSERT_TRUE(IsWindow(h));
  EXPECT_TRUE(WaitFor([&] { return dlg->BeParameterDlgValidate() == 1; }));
  // A reload asked from another thread runs on the dialog's thread.
  v = 5;
  dlg->PostLoadAndDispInputData();
  int id = 0;
  CMyDlgBase::m_cInModelDlgThread().GetCurrentRunThreadID(id);
  UiWaitForThreadIdle(DWORD(id), kBound);
  EXPECT_EQ(UiGetWindowText(dlg->Ctrl(0, 0)), u"5");
  delete dlg;
  EXPECT_FALSE(IsWindow(h));
}

TEST(ParameterDlgRun, OperationsByUserId) {
  Env env;
  TestDlg dlg;
  Recorder r;
  int v = 1, w = 2;
  dlg.AddDataEdit(u"v", 0, 6, v, 1, 41, &r);
  dlg.AddDataEdit(u"w", 0, 6, w, 1, 42, nullptr);
  ModalRun run(dlg, u"by id", 1, nullptr);
  struct Probe {
    TestDlg* dlg;
    int width = 0, height = 0, wasDisabled = -1;
    POINT p{3, 4};
    RECT rc{1, 2, 3, 4};
    POINT unknown{5, 6};
  } probe{&dlg};
  UiRunOnOwner(run.h, [](void* a) {
    auto* p = static_cast<Probe*>(a);
    p->dlg->GetCtrlSize(41, p->width, p->height);
    p->dlg->EnableWindow(41, 0);
    p->wasDisabled = p->dlg->EnableWindow(41, 1);
    p->dlg->ClientToScreen(41, &p->p);
    p->dlg->ClientToScreen(41, &p->rc);
    p->dlg->ClientToScreen(99, &p->unknown);  // an unknown id leaves the point alone
  }, &probe);
  const CRect edit = State(dlg.Ctrl(0, 0)).client;
  const CRect window = State(dlg.Ctrl(0, 0)).window;
  EXPECT_EQ(probe.width, window.Width());
  EXPECT_EQ(probe.height, window.Height());
  EXPECT_NE(probe.wasDisabled, 0);
  EXPECT_EQ(probe.p.x, edit.left + 3);
  EXPECT_EQ(probe.p.y, edit.top + 4);
  EXPECT_EQ(probe.rc.right, edit.left + 3);
  EXPECT_EQ(probe.unknown.x, 5);
  // Rows without a callback cannot be reached by their id; key releases are reported.
  EXPECT_THROW(dlg.GetCtrlSize(42, probe.width, probe.height), CMy_Assert_Exception);
  r.Take();
  InjectKey(u'A', u'a');
  run.Idle();
  const auto e = r.Take();
  EXPECT_NE(std::find(e.begin(), e.end(), "kdown 41 65"), e.end());
  EXPECT_NE(std::find(e.begin(), e.end(), "kup 41 65"), e.end());
  EXPECT_EQ(run.Close(), 0);
}

TEST(ParameterDlgRun, CancelWithAnInvalidEditSavesNothing) {
  Env env;
  TestDlg dlg;
  int v = 3;
  dlg.AddDataEdit(u"v", 0, 6, v, 1, 0, nullptr);
  ModalRun run(dlg, u"invalid cancel", 1, nullptr);
  EXPECT_EQ(GetFocus(), dlg.Ctrl(0, 0));
  SetWindowTextW(dlg.Ctrl(0, 0), u"abc");
  EXPECT_EQ(run.Close(), 0);
  EXPECT_EQ(v, 3);
}

TEST(ParameterDlgLayout, AutomaticListHeight) {
  Env env;
  TestDlg dlg;
  dlg.Set_NotDoDialogWhenCall_DoParameterDlg();
  CSmartPointer<CMyArray<CMyStringW>, 0> items(1);
  for (int i = 0; i < 10; ++i) items->Add(CMyStringW(u"item"));
  int sel = 0;
  dlg.AddListBox(u"list", 0, 5, items, sel, -8, 1, 0, nullptr);
  EXPECT_EQ(dlg.DoParameterDlg(1, 0, 1.0f, 0, nullptr, nullptr, 1), 1);
  EXPECT_EQ(dlg.Row(0, 0)->m_nLines, 5);
  EXPECT_EQ(dlg.Row(0, 0)->m_nHeight, 5 * 41);
}

// The owner interfaces of a window's buttons and live texts: abstract, and an
// owner deleted through them is destroyed whole.
TEST(ParameterDlgOwnerInterfaces, DispatchToTheOwnerAndDestroyItWhole) {
  static_assert(std::is_abstract_v<CParameterDlgButtonBase> && std::has_virtual_destructor_v<CParameterDlgButtonBase>);
  static_assert(std::is_abstract_v<CParameterDlgDynamicDispBase> &&
                std::has_virtual_destructor_v<CParameterDlgDynamicDispBase>);
  struct Owner : CParameterDlgButtonBase, CParameterDlgDynamicDispBase {
    explicit Owner(std::vector<std::string>& log) : m_log(log) {}
    ~Owner() override { m_log.push_back("gone"); }
    void GetButtonText(int userID, CString& text) override { text = userID == 1 ? CString(u"开始") : CString(u"停止"); }
    void OnButtonClick(int userID, HWND) override { m_log.push_back("click " + std::to_string(userID)); }
    void UpdateDynamicDispStr(int userID, CString& text, HWND) override {
      text = CString(u"count ") + CString(std::to_string(++m_nCount * userID).c_str());
    }
    std::vector<std::string>& m_log;
    int m_nCount = 0;
  };
  std::vector<std::string> log;
  auto* owner = new Owner(log);
  CParameterDlgButtonBase* button = owner;
  CString text;
  button->GetButtonText(2, text);
  EXPECT_EQ(text.ToUtf8(), "停止");
  button->OnButtonClick(2, nullptr);
  CParameterDlgDynamicDispBase* live = owner;
  live->UpdateDynamicDispStr(3, text, nullptr);
  live->UpdateDynamicDispStr(3, text, nullptr);
  EXPECT_EQ(text.ToUtf8(), "count 6");
  delete button;
  EXPECT_EQ(log, (std::vector<std::string>{"click 2", "gone"}));
}

TEST(ParameterDlgRun, AnOkPressReleasedOffTheButtonSavesNothing) {
  // Only a release that clicks OK takes the rows: one dragged off the
  // button leaves the dialog open, and a Cancel then keeps the variables.
  Env env;
  TestDlg dlg;
  int v = 3;
  CString s(u"old");
  dlg.AddDataEdit(u"v", 0, 6, v, 1, 1, nullptr);
  dlg.AddDataEdit(u"s", 0, 6, s, 1, 2, nullptr);
  ModalRun run(dlg, u"ok released off", 1, nullptr);
  struct Edit {
    HWND v, s;
  } e{dlg.Ctrl(0, 0), dlg.Ctrl(0, 1)};
  UiRunOnOwner(run.h, [](void* p) {
    auto* e = static_cast<Edit*>(p);
    SetWindowTextW(e->v, u"8");
    SetWindowTextW(e->s, u"new");
  }, &e);
  const HWND ok = GetDlgItem(run.h, IDOK);
  InjectMouseAt(ok, UiMouse::Down, POINT{2, 2});
  InjectMouseAt(ok, UiMouse::Up, POINT{-40, -40});
  run.Idle();
  EXPECT_TRUE(IsWindow(run.h));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(s.str(), u"old");
  EXPECT_EQ(run.Close(), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(s.str(), u"old");
}

TEST(ParameterDlgRun, EnterWithABadEntryShowsItsMessageAndKeepsTheValue) {
  // The user types a text that is no number of the row's kind into the
  // focused edit and presses Enter: the save refuses the text with its
  // message, the edit shows the value again and the variable keeps it.
  struct Case {
    int row;
    const char16_t* typed;
  };
  const Case cases[] = {{0, u"12x"}, {1, u"2.5x"}, {2, u"11"}};
  for (const Case& c : cases) {
    Env env;
    TestDlg dlg;
    int v = 3, ranged = 5;
    double d = 1.5;
    dlg.AddDataEdit(u"v", 0, 6, v, 1, 1, nullptr);
    dlg.AddDataEdit(u"d", 0, 6, d, 2, 1, 2, nullptr);
    dlg.AddDataEditRange(u"r", 0, 6, ranged, 0, 10, 1, 3, nullptr);
    ModalRun run(dlg, u"bad entry", 1, nullptr);
    struct Typing {
      HWND edit;
      const char16_t* text;
    } t{dlg.Ctrl(0, c.row), c.typed};
    UiRunOnOwner(run.h, [](void* p) {
      auto* t = static_cast<Typing*>(p);
      SetFocus(t->edit);
      SetWindowTextW(t->edit, t->text);
    }, &t);
    BoxTexts();
    InjectKey(VK_RETURN);
    ASSERT_EQ(run.result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    EXPECT_EQ(run.result.get(), 1);
    EXPECT_EQ(BoxTexts().size(), 1u) << c.row;
    EXPECT_EQ(v, 3);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(ranged, 5);
  }
}

TEST(ParameterDlgRun, ACheckRowShowsItsVariablesLowestByte) {
  Env env;
  TestDlg dlg;
  int flags[3] = {0x100, 0x102, 1};
  for (int i = 0; i < 3; ++i) dlg.AddDataEditBool(u"flag", 0, 6, flags[i], 1, i + 1, nullptr);
  ModalRun run(dlg, u"check bytes", 1, nullptr);
  EXPECT_EQ(State(dlg.Ctrl(0, 0)).check, 0);
  EXPECT_EQ(State(dlg.Ctrl(0, 1)).check, 1);
  EXPECT_EQ(State(dlg.Ctrl(0, 2)).check, 1);
  EXPECT_EQ(run.Close(), 0);
}

TEST(ParameterDlgRun, ClickRequestsAndWheelsReachOnlyTheirTargets) {
  Env env;
  TestDlg dlg;
  Recorder rows, whole;
  int v = 0;
  dlg.AddButton(u"btn", 0, 6, 1, 11, &rows, 1, 1.0f);
  dlg.AddDataEdit(u"e", 0, 6, v, 1, 12, &rows);
  ModalRun run(dlg, u"targets", 1, &whole);
  whole.Take();
  // A click request names a callback entry: the last one, then one past it.
  PostMessageW(run.h, CParameterInOutDlg_Base::WM_PARAMDLG_CLICK_CTRL, 0, 1);
  run.Idle();
  EXPECT_EQ(rows.Take(), (std::vector<std::string>{"ldown 12", "lup 12"}));
  // The release gives the row's control the focus (the press never reached it).
  EXPECT_EQ(GetFocus(), dlg.Ctrl(0, 1));
  EXPECT_EQ(dlg.GetFocusRow(), 1);
  PostMessageW(run.h, CParameterInOutDlg_Base::WM_PARAMDLG_CLICK_CTRL, 0, 2);
  run.Idle();
  EXPECT_TRUE(IsWindow(run.h));
  EXPECT_EQ(rows.Take(), std::vector<std::string>{});
  // A wheel over the OK button (a child without a row) reaches nobody; over
  // the dialog itself it reaches the dialog-wide callback as user id 0.
  const CRect ok = State(GetDlgItem(run.h, IDOK)).window;
  InjectMouse(UiMouse::Wheel, POINT{ok.left + 2, ok.top + 2}, 0, WHEEL_DELTA);
  run.Idle();
  EXPECT_EQ(whole.Take(), std::vector<std::string>{});
  const CRect client = State(run.h).client;
  InjectMouse(UiMouse::Wheel, POINT{client.left + 2, client.bottom - 2}, 0, WHEEL_DELTA);
  run.Idle();
  EXPECT_EQ(whole.Take(), std::vector<std::string>{"wheel 0 120"});
  EXPECT_EQ(rows.Take(), std::vector<std::string>{});
  EXPECT_EQ(run.Close(), 0);
}

TEST(ParameterDlgRun, AReleaseReportsOnlyItsOwnPressAndARightPressOffTheItemsKeepsTheRow) {
  Env env;
  TestDlg dlg;
  Recorder r;
  CSmartPointer<CMyArray<CString>, 0> items(1);
  for (const char16_t* t : {u"one", u"two", u"three"}) items->Add(CString(t));
  int sel = 0;
  dlg.AddListBox(u"list", 0, 8, items, sel, 6, 1, 21, &r);
  ModalRun run(dlg, u"press and release", 1, nullptr);
  const HWND list = dlg.Ctrl(0, 0);
  const CRect lr = State(list).client;
  InjectMouse(UiMouse::Click, POINT{lr.left + 3, lr.top + 3});
  run.Idle();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"ldown 21", "lup 21"}));
  // A second release without a press of its own reports nothing.
  InjectMouse(UiMouse::Up, POINT{lr.left + 3, lr.top + 3});
  run.Idle();
  EXPECT_EQ(r.Take(), std::vector<std::string>{});
  // A right press below the last item: no item is under the pointer, the
  // selected row stays.
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  InjectMouse(UiMouse::RightClick, POINT{lr.left + 3, lr.bottom - 3});
  run.Idle();
  EXPECT_EQ(State(list).curSel, 0);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"rdown 21", "rup 21"}));
  EXPECT_EQ(run.Close(), 0);
}

TEST(ParameterDlgRun, TabInEditModeEndsEditingInPlace) {
  Env env;
  TestDlg dlg;
  int v[2] = {1, 2};
  dlg.AddDataEdit(u"a", 0, 5, v[0], 1, 0, nullptr);
  dlg.AddDataEdit(u"b", 0, 5, v[1], 1, 0, nullptr);
  ModalRun run(dlg, u"tab editing", 1, nullptr);
  // The keys go straight to the dialog's key handling on its thread.
  struct Key {
    TestDlg* dlg;
    UINT key;
  };
  auto press = [&](UINT key) {
    Key k{&dlg, key};
    UiRunOnOwner(run.h, [](void* p) {
      auto* k = static_cast<Key*>(p);
      MSG m{k->dlg->Ctrl(0, 0), WM_KEYDOWN, k->key, 0, 0, {0, 0}, 0, 0};
      k->dlg->PreTranslateMessage(&m);
    }, &k);
  };
  press(VK_SPACE);
  ASSERT_EQ(dlg.GetCtrlEditing(), 1);
  press(VK_TAB);
  EXPECT_EQ(dlg.GetCtrlEditing(), 0);
  EXPECT_EQ(dlg.GetFocusRow(), 0);
  EXPECT_EQ(GetFocus(), dlg.Ctrl(0, 0));
  EXPECT_EQ(run.Close(), 0);
}
