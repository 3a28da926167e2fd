#include "basekit/dialogs/paramwidgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/cfont.h"

namespace {

struct Parent {
  CWnd wnd;
  Parent() { wnd.CreateEx(0, u"ZrHost", u"", WS_POPUP | WS_VISIBLE, CRect(100, 100, 600, 500), nullptr, 0); }
};

// Logs the list operations that reach the list box.
class LoggingListBox : public CMyListBox {
 public:
  std::vector<std::string> log;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == LB_ADDSTRING) log.push_back("add");
    if (m == LB_INSERTSTRING) log.push_back("insert " + std::to_string(w));
    if (m == LB_DELETESTRING) log.push_back("delete " + std::to_string(w));
    return CMyListBox::WindowProc(m, w, l);
  }
};

CMyArray<CString> Strings(std::initializer_list<const char16_t*> items) {
  CMyArray<CString> a;
  for (auto* s : items) a.Add(CString(s));
  return a;
}

// A list box that keeps its horizontal extent, in a 12-pixel font.
bool MakeMeasuringList(CMyListBox& lb, Parent& p, CFont& font) {
  if (!lb.Create(WS_CHILD | WS_VISIBLE | WS_HSCROLL, CRect(0, 0, 100, 100), &p.wnd, 3)) return false;
  LOGFONTW lf;
  lf.lfHeight = 12;
  font.CreateFontIndirect(&lf);
  CFont::SetWindowFont(lb, &font);
  return true;
}

int Extent(const CWnd& w) { return int(SendMessageW(w.m_hWnd, LB_GETHORIZONTALEXTENT, 0, 0)); }

class CountingView : public CMyScrollViewWnd {
 public:
  int passes = 0;
  CRectF lastVisible{0, 0, 0, 0};

 protected:
  void OnScrollViewDraw(CDrawBoardDc&, CRectF visible) override {
    ++passes;
    lastVisible = visible;
  }
};

// A dialog stand-in for the scroll graph view.
class FakeDlg : public IParameterInOutDlg {
 public:
  int calls = 0;
  bool alwaysAsk = false;
  CRectF page{0, 0, 1000, 1000};
  void OnDynamicGraphGetDc(int, CDrawBoardDc&) override { ++calls; }
  void OnDynamicScrollGraphGetDc(int, CDrawBoardDc&, CScrollDrawBoardDcProp& prop, int& changed) override {
    ++calls;
    prop.m_rcPage = page;
    if (alwaysAsk) changed = 1;
  }
};

}  // namespace

TEST(MyListBox, UpdateTouchesOnlyWhatDiffers) {
  Parent p;
  LoggingListBox lb;
  CFont font;
  ASSERT_TRUE(MakeMeasuringList(lb, p, font));
  const auto five = Strings({u"a", u"bb", u"a much longer text", u"d", u"e"});
  lb.UpdateStringListBox(five);
  EXPECT_EQ(lb.log.size(), 5u);
  const int wide = Extent(lb);
  const int avgChar = wide - lb.GetWidestText();
  EXPECT_GT(avgChar, 0);
  lb.log.clear();
  lb.UpdateStringListBox(five);
  EXPECT_TRUE(lb.log.empty());
  lb.UpdateStringListBox(Strings({u"a", u"x"}));
  EXPECT_EQ(lb.log, (std::vector<std::string>{"delete 4", "delete 3", "delete 2", "delete 1", "insert 1"}));
  // The extent follows the widest remaining string plus one average character.
  EXPECT_LT(Extent(lb), wide);
  EXPECT_EQ(Extent(lb), lb.GetWidestText() + avgChar);
  lb.UpdateStringListBox(CMyArray<CString>());
  EXPECT_EQ(Extent(lb), 0);
  // Without WS_HSCROLL the extent never changes.
  CMyListBox plain;
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &p.wnd, 4));
  plain.UpdateStringListBox(five);
  plain.AddString(u"another long string for the list");
  EXPECT_EQ(Extent(plain), 0);
}

TEST(MyScrollView, ScrollZoomAndDrag) {
  Parent p;
  CountingView v;
  ASSERT_TRUE(v.CreateChildWnd(0, 0, 200, 100, &p.wnd, 9));
  // A page smaller than the window keeps the origin at its left and top.
  v.SetAllPageArea(CRectF(10, 20, 60, 70));
  v.SendMessage(WM_HSCROLL, SB_LINEDOWN);
  v.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(v.GetViewDispOrgPt()[0], 10.f);
  EXPECT_EQ(v.GetViewDispOrgPt()[1], 20.f);
  // Line steps past the right end stop at page.right - clientWidth / scale.
  v.SetAllPageArea(CRectF(0, 0, 1000, 1000));
  for (int i = 0; i < 100; ++i) v.SendMessage(WM_HSCROLL, SB_LINEDOWN);
  EXPECT_FLOAT_EQ(v.GetViewDispOrgPt()[0], 800.f);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(v.m_hWnd, SB_HORZ, &si);
  EXPECT_EQ(si.nPos, 800);
  // Zooming in and out about one point returns the scale and keeps the page point.
  v.SetDisplayArea(CPointND<float, 2>(300.f, 300.f), 1.f);
  POINT at{50, 40};
  v.ClientToScreen(&at);
  const auto before = v.GetPageXYFromDispXY(CPointND<float, 2>(50.f, 40.f));
  v.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WORD(short(WHEEL_DELTA))), MakePointLParam(at.x, at.y));
  EXPECT_FLOAT_EQ(v.GetViewDispScaleX(), 1.25f);
  v.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WORD(short(-WHEEL_DELTA))), MakePointLParam(at.x, at.y));
  EXPECT_NEAR(v.GetViewDispScaleX(), 1.f, 1e-6);
  const auto after = v.GetPageXYFromDispXY(CPointND<float, 2>(50.f, 40.f));
  EXPECT_NEAR(after[0], before[0], 1e-3);
  EXPECT_NEAR(after[1], before[1], 1e-3);
  // Control and Shift together: nothing but the default handling.
  const auto org = v.GetViewDispOrgPt();
  v.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL | MK_SHIFT, WORD(short(WHEEL_DELTA))), MakePointLParam(at.x, at.y));
  EXPECT_EQ(v.GetViewDispOrgPt()[0], org[0]);
  EXPECT_EQ(v.GetViewDispScaleX(), 1.f);
  // At scale 2 a page step moves by the client width in page units.
  v.SetDisplayArea(CPointND<float, 2>(0.f, 0.f), 2.f);
  v.SendMessage(WM_HSCROLL, SB_PAGEDOWN);
  EXPECT_FLOAT_EQ(v.GetViewDispOrgPt()[0], 200.f);
  // A drag of 10 px right at scale 2 moves the origin by -5, only when enabled.
  v.SendMessage(WM_MOUSEMOVE, 0, MakePointLParam(50, 50));
  v.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MakePointLParam(50, 50));
  v.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, MakePointLParam(60, 50));
  EXPECT_FLOAT_EQ(v.GetViewDispOrgPt()[0], 200.f);
  v.EnableRButtonDrag(1);
  v.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, MakePointLParam(70, 50));
  EXPECT_FLOAT_EQ(v.GetViewDispOrgPt()[0], 195.f);
  v.SendMessage(WM_RBUTTONUP, 0, MakePointLParam(70, 50));
  v.SendMessage(WM_MOUSEMOVE, 0, MakePointLParam(90, 50));
  EXPECT_FLOAT_EQ(v.GetViewDispOrgPt()[0], 195.f);
  // A paint after a resize redraws first.
  const int passes = v.passes;
  v.MoveWindow(0, 0, 300, 120, FALSE);
  v.SendMessage(WM_PAINT);
  EXPECT_GT(v.passes, passes);
  EXPECT_EQ(v.GetCanvas().GetBackDrawDcWidth(), 300);
}

TEST(ScrollGraphView, OnePassPerUpdateAndACap) {
  Parent p;
  FakeDlg dlg;
  CParameterInOutScrollDrawBoardDcView v;
  v.SetParameterDlg(&dlg, 0);
  ASSERT_TRUE(v.CreateChildWnd(0, 0, 200, 100, &p.wnd, 9));
  v.UpdateWndDisp(1);  // the first update sets the page: one more pass
  EXPECT_EQ(dlg.calls, 2);
  dlg.calls = 0;
  v.UpdateWndDisp(1);
  EXPECT_EQ(dlg.calls, 1);
  dlg.calls = 0;
  dlg.page = CRectF(0, 0, 2000, 1000);
  v.UpdateWndDisp(1);
  EXPECT_EQ(dlg.calls, 2);
  // A callback that asks on every call stops at the cap.
  dlg.calls = 0;
  dlg.alwaysAsk = true;
  v.UpdateWndDisp(1);
  EXPECT_EQ(dlg.calls, CMyChildWnd::kMaxDrawPasses);
}

TEST(MyListBox, TheExtentFollowsAddsAndDeletesOfTheWidestText) {
  Parent p;
  CMyListBox lb;
  CFont font;
  ASSERT_TRUE(MakeMeasuringList(lb, p, font));
  lb.AddString(u"short");
  const int narrow = Extent(lb);
  EXPECT_GT(narrow, 0);
  lb.InsertString(0, u"a much longer text");
  const int wide = Extent(lb);
  EXPECT_GT(wide, narrow);
  // Deleting a narrower text keeps the extent; deleting the widest one
  // measures the rest again.
  lb.AddString(u"x");
  lb.DeleteString(2);
  EXPECT_EQ(Extent(lb), wide);
  lb.DeleteString(0);
  EXPECT_EQ(Extent(lb), narrow);
}
