#include "basekit/dialogs/selectlistboxdlg.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "basekit/persist/selectlist.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uiselect.h"
#include "platform/ui/uiselect_testhelper.h"
#include "platform/win/msgbox.h"

namespace {

constexpr int kBound = 5000;

using SelectDlgTest = UiSelectFixture<UiSelectMode::Show>;

CMyArray<CStringA> Names(std::initializer_list<const char*> l) {
  CMyArray<CStringA> a;
  for (const char* s : l) a.Add(CStringA(s));
  return a;
}

// The shown dialog with the given title, once its thread has nothing left to do.
HWND WaitDialog(const std::u16string& title) {
  HWND h = UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBound);
  if (h) UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
  return h;
}

void ClickRow(HWND dlg, int level, int row) {
  HWND list = GetDlgItem(dlg, 1000 + level);
  ASSERT_NE(list, nullptr);
  InjectMouseAt(list, UiMouse::Click, POINT{10, row * 16 + 8});
  UiWaitForThreadIdle(GetWindowThreadId(dlg), kBound);
}

void ClickButton(HWND dlg, int id) { InjectMouseAt(GetDlgItem(dlg, id), UiMouse::Click, POINT{5, 5}); }

// The path area: the first static of the dialog.
std::u16string PathText(HWND dlg) {
  for (HWND c : UiGetChildren(dlg)) {
    UiWindowState s;
    if (UiGetWindowState(c, s) && s.kind == UiKind::Static) return s.text;
  }
  return u"<none>";
}

TEST_F(SelectDlgTest, PickSecondNameThenOk) {
  CSelectListBoxDlg dlg;
  CMyArray<CStringA> names = Names({"A", "B", "C"});
  CStringA chosen("unchanged");
  int index = -7;
  auto run = std::async(std::launch::async, [&] { return dlg.SelectFromList(u"Pick", names, chosen, &index); });
  HWND h = WaitDialog(u"Pick");
  ASSERT_NE(h, nullptr);
  // Layout: one column of 400 in a client area 400 × 600; list box id 1000, style and client edge.
  UiWindowState st, ls;
  ASSERT_TRUE(UiGetWindowState(h, st));
  EXPECT_EQ(st.client.Width(), 400);
  EXPECT_EQ(st.client.Height(), 600);
  ASSERT_TRUE(UiGetWindowState(GetDlgItem(h, 1000), ls));
  EXPECT_EQ(ls.style, 0x50A10001u);
  EXPECT_TRUE(ls.exStyle & WS_EX_CLIENTEDGE);
  EXPECT_EQ(ls.items, (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(ls.window.top - st.client.top, 160);  // 4 path rows and 4 prompt rows of 20
  ClickRow(h, 0, 1);
  EXPECT_EQ(PathText(h), u"B");
  ClickButton(h, IDOK);
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.get(), 1);
  EXPECT_EQ(std::string(chosen.GetString()), "B");
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

TEST_F(SelectDlgTest, OkWithoutPickShowsMessageAndCancelGivesZero) {
  for (int button : {IDOK, IDCANCEL}) {
    CSelectListBoxDlg dlg;
    CMyArray<CStringA> names = Names({"A", "B"});
    CStringA chosen("unchanged");
    int index = -7;
    auto run = std::async(std::launch::async, [&] { return dlg.SelectFromList(u"Pick", names, chosen, &index); });
    HWND h = WaitDialog(u"Pick");
    ASSERT_NE(h, nullptr);
    ClickButton(h, button);
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    EXPECT_EQ(run.get(), button == IDOK ? -1 : 0);
    EXPECT_EQ(std::string(chosen.GetString()), "unchanged");
    EXPECT_EQ(index, -7);
    auto boxes = TakeCapturedMessageBoxes();
    if (button == IDOK) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, u"没有选择有效的索引,请重新选择!!!!");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(SelectDlgTest, ColumnStretchesButNeverShrinksBelowItsWidth) {
  struct Case {
    int client, listWidth;
  } cases[] = {{800, 797}, {300, 397}};
  for (const auto& c : cases) {
    CSelectListBoxDlg dlg;
    CMyArray<CStringA> names = Names({"A"});
    CStringA chosen;
    auto run = std::async(std::launch::async, [&] { return dlg.SelectFromList(u"Wide", names, chosen, nullptr); });
    HWND h = WaitDialog(u"Wide");
    ASSERT_NE(h, nullptr);
    dlg.SetWindowClientSize(c.client, 600);
    UiWaitForThreadIdle(GetWindowThreadId(h), kBound);
    UiWindowState ls, ok;
    ASSERT_TRUE(UiGetWindowState(GetDlgItem(h, 1000), ls));
    ASSERT_TRUE(UiGetWindowState(GetDlgItem(h, IDCANCEL), ok));
    EXPECT_EQ(ls.window.Width(), c.listWidth) << c.client;
    EXPECT_EQ(ok.window.right - ls.window.left, c.listWidth) << c.client;  // Cancel ends at the column's right
    ClickButton(h, IDCANCEL);
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
  }
}

// Three levels: level 0 "P", "Q"; level n+1 holds "<chosen>1", "<chosen>2".
class ThreeLevelDlg : public CMutiListBoxSelectDlg<std::u16string> {
 public:
  ~ThreeLevelDlg() override { OnReleaseSubClass(); }
  void OnGetFirstListData(CMyArray<CString>& texts, CMyArray<std::u16string>& rows) override {
    for (const char16_t* s : {u"P", u"Q"}) texts.Add(CString(s)), rows.Add(s);
  }
  void OnGetNextListData(int, const std::u16string& chosen, CMyArray<CString>& texts,
                         CMyArray<std::u16string>& rows) override {
    for (const char16_t* n : {u"1", u"2"}) texts.Add(CString(chosen + n)), rows.Add(chosen + n);
  }
};

TEST_F(SelectDlgTest, LevelsFillFromThePickAndThePathJoinsThem) {
  ThreeLevelDlg dlg;
  CMyArray<int> widths;
  for (int i = 0; i < 3; ++i) widths.Add(150);
  std::u16string result = u"none";
  int level = -9;
  auto run = std::async(std::launch::async,
                        [&] { return dlg.DoSelect(u"Levels", 300, widths, result, &level, 1, 0, nullptr); });
  HWND h = WaitDialog(u"Levels");
  ASSERT_NE(h, nullptr);
  auto items = [&](int lv) {
    UiWindowState s;
    UiGetWindowState(GetDlgItem(h, 1000 + lv), s);
    return s.items;
  };
  ClickRow(h, 0, 0);
  EXPECT_EQ(items(1), (std::vector<std::u16string>{u"P1", u"P2"}));
  ClickRow(h, 1, 1);
  EXPECT_EQ(PathText(h), u"P -> P2");
  EXPECT_EQ(items(2), (std::vector<std::u16string>{u"P21", u"P22"}));
  // A new pick in level 0 refills level 1 and empties level 2.
  ClickRow(h, 0, 1);
  EXPECT_EQ(items(1), (std::vector<std::u16string>{u"Q1", u"Q2"}));
  EXPECT_TRUE(items(2).empty());
  EXPECT_EQ(PathText(h), u"Q");
  ClickRow(h, 1, 0);
  EXPECT_EQ(PathText(h), u"Q -> Q1");
  ClickButton(h, IDOK);
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(run.get(), 1);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(result, u"Q1");

  // A second run starts with an empty path: OK at once leaves the result.
  result = u"none";
  auto again = std::async(std::launch::async,
                          [&] { return dlg.DoSelect(u"Levels", 300, widths, result, &level, 1, 0, nullptr); });
  h = WaitDialog(u"Levels");
  ASSERT_NE(h, nullptr);
  ClickButton(h, IDOK);
  ASSERT_EQ(again.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(again.get(), 1);
  EXPECT_EQ(level, -1);
  EXPECT_EQ(result, u"none");
}

TEST_F(SelectDlgTest, UnattendedTakesScriptedAnswersOnceThenCancels) {
  SetUiSelectMode(UiSelectMode::Unattended);
  CMyArray<CStringA> names = Names({"A", "B", "C"});
  PushUiSelectAnswer(UiSelectAnswer::MakeIndex(2));
  PushUiSelectAnswer(UiSelectAnswer::MakeOkWithoutChoice());
  PushUiSelectAnswer(UiSelectAnswer::MakeIndex(3));  // outside the list: as OK without a choice
  CStringA chosen;
  int index = -1;
  CSelectListBoxDlg dlg;
  EXPECT_EQ(dlg.SelectFromList(u"T", names, chosen, &index), 1);
  EXPECT_EQ(std::string(chosen.GetString()), "C");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(dlg.SelectFromList(u"T", names, chosen, &index), -1);
  EXPECT_EQ(dlg.SelectFromList(u"T", names, chosen, &index), -1);
  EXPECT_EQ(dlg.SelectFromList(u"T", names, chosen, &index), 0);
  EXPECT_EQ(TakeCapturedMessageBoxes().size(), 2u);
  const auto q = TakeUiQuestions();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].kind, UiQuestionKind::SelectFromList);
  EXPECT_EQ(q[0].title, u"T");
}

TEST_F(SelectDlgTest, PersistenceHookAsksThroughTheDialog) {
  SetUiSelectMode(UiSelectMode::Unattended);
  PushUiSelectAnswer(UiSelectAnswer::MakeIndex(1));
  CMyArray<CMyStringW> list;
  list.Add(CMyStringW(u"甲"));
  list.Add(CMyStringW(u"乙"));
  CStringA chosen;
  int index = -1;
  EXPECT_EQ(ZrSelectFromList(CMyStringW(u"which"), list, chosen, index), 1);
  EXPECT_EQ(std::string(chosen.GetString()), "乙");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ZrSelectFromList(CMyStringW(u"which"), list, chosen, index), 0);  // script used up: Cancel at once
}

TEST_F(SelectDlgTest, UnattendedAnswersThatNameNoRowChooseNothing) {
  // Each answer that names no row of the list: a path (the answer of a
  // chooser) cancels; an index outside the list, at either end, is OK
  // without a choice. Neither touches the caller's variables.
  SetUiSelectMode(UiSelectMode::Unattended);
  struct Case {
    UiSelectAnswer answer;
    int result;
    size_t boxes;
  };
  const Case cases[] = {
      {UiSelectAnswer::MakePath(u"/tmp/x"), 0, 0},
      {UiSelectAnswer::MakeIndex(-1), -1, 1},
      {UiSelectAnswer::MakeIndex(3), -1, 1},
  };
  for (const Case& c : cases) {
    CMyArray<CStringA> names = Names({"A", "B", "C"});
    PushUiSelectAnswer(c.answer);
    CStringA chosen("unchanged");
    int index = -7;
    CSelectListBoxDlg dlg;
    EXPECT_EQ(dlg.SelectFromList(u"T", names, chosen, &index), c.result) << c.answer.index;
    EXPECT_EQ(std::string(chosen.GetString()), "unchanged");
    EXPECT_EQ(index, -7);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), c.boxes) << c.answer.index;
  }
}

}  // namespace
