// The plot window, headless: Plot and its overloads, the window on the shared
// dialog thread and modal, ranges, probes, the menu, input, pixels of the
// back buffer, and plotting while the window's thread handles input.
#include "basekit/plot/zrplot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "basekit/dialogs/inmodeldialogcreatethread.h"
#include "basekit/plot/zritemprobe.h"
#include "basekit/plot/zritemscatter.h"
#include "basekit/plot/zritemtext.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/winuser.h"
#include "platform/win/msgbox.h"

namespace {

// Drives plot windows with injected input and compares stored curves, axis ranges, items and
// pixels with results worked out by hand. Modeless windows handle their messages on the shared
// dialog thread, so a test waits until that thread is idle before it reads what an input has done.
// Curves, graph records and the back buffer are read under the wrap lock, because the window's
// thread uses them too. Probe and menu calls go through OnWindowThread, so they run where the real
// handlers would. The waits are bounded by kBound milliseconds, so a window that never appears
// becomes a test failure.
constexpr int kBound = 5000;
const CZRPlot::StyleArray kNoStyles;
const CZRPlot::NameArray kNoNames;

// id starts at 0, so 0 comes back if the call fills in nothing.
DWORD SharedTid() {
  int id = 0;
  CMyDlgBase::m_cInModelDlgThread().GetCurrentRunThreadID(id);
  return DWORD(id);
}

// False means the time ran out. This watches the shared dialog thread only; a modal window runs on
// its caller's thread, so the modal tests synchronise in other ways.
bool SharedIdle() { return UiWaitForThreadIdle(SharedTid(), kBound); }

// Opens the protected probe and menu handlers, and the right-button position they work from, to
// the tests.
class TestPlot : public CZRPlot {
 public:
  // Called here, while the CZRPlot part is still whole, so a message that arrives during the call
  // still finds its overrides and members.
  ~TestPlot() override { OnReleaseSubClass(); }
  using CZRPlot::AddProbe;
  using CZRPlot::DelProbe;
  using CZRPlot::m_cRButtonDownPos;
  using CZRPlot::OnCreateMenu;
  using CZRPlot::OnSelectMenuItem;
  using CZRPlot::SetProbesTextInfo;
  // Runs fn on the window's thread.
  void OnWindowThread(std::function<void()> fn) {
    // Carries the function through the plain function pointer and void pointer that UiRunOnOwner
    // takes. The object lives in this stack frame, and callers capture locals by reference, so the
    // code relies on UiRunOnOwner returning only after Run has finished.
    struct Call {
      std::function<void()> fn;
      static void Run(void* p) { static_cast<Call*>(p)->fn(); }
    } call{std::move(fn)};
    // A fatal assertion needs a void function, and it leaves only this helper: the calling test
    // records the failure and goes on.
    ASSERT_TRUE(UiRunOnOwner(m_hWnd, &Call::Run, &call));
  }
  // Wheel messages carry screen coordinates, unlike the other mouse messages, so wheel tests
  // convert their client point first.
  CPoint ClientToScreenPoint(CPoint p) {
    ClientToScreen(&p);
    return p;
  }
};

CMyArray<double> Values(std::initializer_list<double> v) {
  CMyArray<double> a;
  for (double x : v) a.Add(x);
  return a;
}

// Both ends are included, so n points make n − 1 steps: Ramp(-3, 3, 5) gives -3, -1.5, 0, 1.5, 3.
// n must be at least 2, since n = 1 divides zero by zero.
CMyArray<double> Ramp(double from, double to, int n) {
  CMyArray<double> a;
  for (int i = 0; i < n; ++i) a.Add(from + (to - from) * i / (n - 1));
  return a;
}

// A std::vector lets EXPECT_EQ compare by content and print both sides on a mismatch.
std::vector<double> ToVector(const CMyArray<double>& a) { return std::vector<double>(a.GetData(), a.GetData() + a.GetSize()); }

// Captures message boxes for the lifetime of the object, so an error text can be read by the test.
// The record is emptied at both ends to keep the boxes of one test out of the next.
class MessageBoxes {
 public:
  MessageBoxes() {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
  }
  ~MessageBoxes() {
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
  }
  // Takes the records out as it reads them, so a second call returns only boxes shown since the
  // first.
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) out.push_back(r.text);
    return out;
  }
};

// One curve with keys 0 … 10 and values all 5, in a 500 × 400 window.
void PlotFlat(CZRPlot& p, int append = 0) {
  // Equal values leave the fit without a span of its own. The range becomes 5 ± 1e-6, which puts
  // the curve at mid-height, where the pixel test looks for it.
  CMyArray<double> keys = Ramp(0, 10, 11), values;
  for (int i = 0; i < 11; ++i) values.Add(5);
  p.Plot(CString(u"flat"), keys, values, append, 500, 400, CZRGraph::SolidLine, CString(u""));
}

// The back buffer's pixel as a colour value 0x00BBGGRR.
ULONG BufferPixel(CZRPlot& p, int x, int y) {
  // Stays 0, which reads as black, if GetPixel writes nothing.
  ULONG c = 0;
  p.WrapLock();
  p.GetPixel(x, y, c);
  p.WrapUnlock();
  // The top byte is no part of the colour and would spoil comparisons with 0x00BBGGRR constants.
  return c & 0xFFFFFF;
}

}  // namespace

TEST(PlotWindow, CountErrorsShowTheirTextsAndStoreNothing) {
  MessageBoxes boxes;
  TestPlot p;
  CZRPlot::DataArrays k2, v3, k10, v9;
  for (int i = 0; i < 2; ++i) k2.Add(Values({1, 2}));
  for (int i = 0; i < 3; ++i) v3.Add(Values({1, 2}));
  // Two key arrays against three value arrays: the number of curves is compared first, and its
  // text names both counts.
  EXPECT_EQ(p.Plot(k2, v3, 0, 500, 400, kNoStyles, kNoNames), 0);
  // Curve 0 matches with 3 points on each side, so the error text has to name index 1, where 10
  // keys meet 9 values.
  k10.Add(Ramp(0, 1, 3));
  k10.Add(Ramp(0, 1, 10));
  v9.Add(Ramp(0, 1, 3));
  v9.Add(Ramp(0, 1, 9));
  EXPECT_EQ(p.Plot(k10, v9, 0, 500, 400, kNoStyles, kNoNames), 0);
  const std::vector<std::u16string> texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], u"x维度2 != y维度3");
  EXPECT_EQ(texts[1], u"x[1]数量10 != y[1]数量9");
  EXPECT_EQ(p.KeyDatas().GetSize(), 0);
  EXPECT_EQ(p.BeImageWindowCreate(), 0);
  EXPECT_EQ(p.GetSafeHwnd(), nullptr);
}

TEST(PlotWindow, FirstModelessPlotOpensCentredASecondRetitles) {
  TestPlot p;
  CMyArray<double> keys = Values({1, 2, 3}), values = Values({4, 5, 6});
  EXPECT_EQ(p.Plot(CString(u"first"), keys, values, 0, 500, 400, CZRGraph::SolidLine, CString(u"a")), 0);
  ASSERT_EQ(p.BeImageWindowCreate(), 1);
  int sw = 0, sh = 0;
  CMyDlgBase::GetValidScreenResolution(sw, sh);
  UiWindowState s;
  ASSERT_TRUE(UiGetWindowState(p.GetSafeHwnd(), s));
  EXPECT_EQ(s.ownerThread, SharedTid());
  EXPECT_EQ(s.client.Width(), 500);
  EXPECT_EQ(s.client.Height(), 400);
  // The place follows from the client size: on a screen 1920 wide, left would be (1920 − 500) / 2
  // = 710.
  EXPECT_EQ(s.window.left, (sw - 500) / 2);
  EXPECT_EQ(s.window.top, (sh - 400) / 2);
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.text, u"first");
  EXPECT_EQ(p.PlotRect(), CRect(0, 0, 500, 400));

  // A non-zero append keeps curve "a" and adds this one as curve 1. The result 1 tells that the
  // window was already open.
  EXPECT_EQ(p.Plot(CString(u"second"), keys, values, 1, 500, 400, CZRGraph::SolidLine, CString(u"b")), 1);
  ASSERT_TRUE(UiGetWindowState(p.GetSafeHwnd(), s));
  EXPECT_EQ(s.text, u"second");
  p.WrapLock();
  EXPECT_EQ(p.GraphOperaters().GetSize(), 2);
  EXPECT_EQ(p.LegendNames()[1], "b");
  p.WrapUnlock();
}

TEST(PlotWindow, OverloadsBuildKeysValuesStylesAndNames) {
  TestPlot p;
  const double flat[] = {1, 2, 3, 4, 5, 6};
  CZRPlot::StyleArray oneStyle;
  oneStyle.Add(CZRGraph::NoLine);
  // Set before the plot because the default fills in for missing styles: oneStyle covers curve 0
  // only, so curve 1 gets StepLeftLine.
  p.SetDefaultLineStyle(CZRGraph::StepLeftLine);
  // The array is interleaved. With c = 2, curve 0 takes elements 0, 2, 4 (values 1, 3, 5) and
  // curve 1 takes elements 1, 3, 5 (values 2, 4, 6).
  p.Plot(flat, 2, 3, 0, 500, 400, oneStyle, kNoNames);
  p.WrapLock();
  ASSERT_EQ(p.ValueDatas().GetSize(), 2);
  EXPECT_EQ(ToVector(p.ValueDatas()[0]), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(ToVector(p.ValueDatas()[1]), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(ToVector(p.KeyDatas()[1]), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(p.LineStyles()[0], CZRGraph::NoLine);
  EXPECT_EQ(p.LineStyles()[1], CZRGraph::StepLeftLine);
  EXPECT_EQ(p.LegendNames()[0], "");
  EXPECT_EQ(p.LegendNames()[1], "");
  EXPECT_EQ(p.GraphOperaters()[1].pGraph->lineStyle(), CZRGraph::StepLeftLine);
  p.WrapUnlock();

  // Keys are (i + 1) · 0.5, so the first is 0.5 and not 0. Append 0 drops the two curves of the
  // call above.
  p.Plot(Values({7, 8, 9, 10}), 0.5, 0, 500, 400, CZRGraph::SolidLine, CString(u"曲线"));
  p.WrapLock();
  ASSERT_EQ(p.KeyDatas().GetSize(), 1);
  EXPECT_EQ(ToVector(p.KeyDatas()[0]), (std::vector<double>{0.5, 1, 1.5, 2}));
  // The name goes in as UTF-16 and is stored in a std::string, so its bytes must match the
  // encoding of this literal.
  EXPECT_EQ(p.LegendNames()[0], "曲线");
  p.WrapUnlock();

  CZRPlot::DataArrays three;
  for (int i = 0; i < 3; ++i) three.Add(Values({1, 2}));
  p.Plot(three, 0, 500, 400, oneStyle, kNoNames);
  p.WrapLock();
  EXPECT_EQ(ToVector(p.KeyDatas()[2]), (std::vector<double>{1, 2}));
  EXPECT_EQ(p.LineStyles()[2], CZRGraph::StepLeftLine);
  p.WrapUnlock();
}

TEST(PlotWindow, RangesFitKeepAndRefit) {
  TestPlot p;
  PlotFlat(p);
  CZRPlot::ZR_GraphRange k = p.GetGraphKeyRange(0), v = p.GetGraphValueRange(0);
  EXPECT_DOUBLE_EQ(k.dLower, 0);
  EXPECT_DOUBLE_EQ(k.dUpper, 10);
  // All values are 5, so the fit moves each limit by 1e-6 to give the axis a length.
  EXPECT_DOUBLE_EQ(v.dLower, 5 - 1e-6);
  EXPECT_DOUBLE_EQ(v.dUpper, 5 + 1e-6);
  // Curve 3 does not exist, and an unknown index yields (0, 0).
  EXPECT_EQ(p.GetGraphKeyRange(3).dUpper, 0);

  // A wheel turn over the plotting area zooms both axes.
  const CPoint centre = p.ClientToScreenPoint(CPoint(250, 200));
  InjectMouse(UiMouse::Wheel, centre, 0, 120);
  ASSERT_TRUE(SharedIdle());
  const CZRPlot::ZR_GraphRange zoomed = p.GetGraphKeyRange(0);
  // One notch (120) scales the span by 0.85, from 10 to 8.5; the limit of 8.6 leaves a little
  // room.
  EXPECT_LT(zoomed.dUpper - zoomed.dLower, 10 * 0.86);

  CMyArray<double> keys = Ramp(0, 20, 5), values = Ramp(-3, 3, 5);
  p.Plot(keys, values, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  // With dynamic adjustment off, new data for the same number of curves keeps the zoomed range,
  // although the keys now reach 20.
  EXPECT_DOUBLE_EQ(p.GetGraphKeyRange(0).dLower, zoomed.dLower);
  EXPECT_DOUBLE_EQ(p.GetGraphKeyRange(0).dUpper, zoomed.dUpper);

  // Any non-zero argument is stored as 1. The next plot passes the same data again, so the changed
  // ranges come from this switch alone.
  p.SetDynamicAdjustRange(7);
  EXPECT_EQ(p.BeDynamicAdjustRange(), 1);
  p.Plot(keys, values, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  EXPECT_DOUBLE_EQ(p.GetGraphKeyRange(0).dUpper, 20);
  EXPECT_DOUBLE_EQ(p.GetGraphValueRange(0).dLower, -3);
  p.SetDynamicAdjustRange(0);

  // Fewer curves: everything is rebuilt, curve 0's ranges go on every curve.
  CZRPlot::DataArrays k3, v3;
  for (int i = 0; i < 3; ++i) {
    k3.Add(Ramp(0, 1, 2));
    v3.Add(Ramp(0, 1, 2));
  }
  p.Plot(k3, v3, 0, 500, 400, kNoStyles, kNoNames);
  // These ranges differ from the data's 0 … 1, so finding them after the rebuild shows that they
  // were carried over and not fitted anew.
  p.SetGraphKeyRange(-1, 1, 0);
  p.SetGraphValueRange(-2, 2, 0);
  // The menu command reads the last right-button position, so it is set by hand in place of a real
  // click. Item 2 adds a key probe, which the rebuild below must drop.
  p.m_cRButtonDownPos = CPoint(200, 200);
  p.OnWindowThread([&] { p.OnSelectMenuItem(0, 2); });
  p.Plot(k3[0], v3[0], 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  p.WrapLock();
  ASSERT_EQ(p.GraphOperaters().GetSize(), 1);
  EXPECT_EQ(p.GraphOperaters()[0].cKeyProbes.GetSize(), 0);
  // Counts the engine's own graphs: the rebuild has to remove the old ones there as well as from
  // the records.
  EXPECT_EQ(p.graphCount(), 1);
  p.WrapUnlock();
  EXPECT_DOUBLE_EQ(p.GetGraphKeyRange(0).dLower, -1);
  EXPECT_DOUBLE_EQ(p.GetGraphValueRange(0).dUpper, 2);
}

TEST(PlotWindow, CurveColoursAndShowSwitchesBeforeTheFirstCurve) {
  TestPlot p;
  // Without a curve, the legend and mouse-text switches have no effect and stay 0. The scatter
  // switch is remembered and applied to the curves created later.
  p.ShowLegendTexts(1);
  p.ShowMousePointCoords(1);
  p.ShowScatterPoint(1);
  EXPECT_EQ(p.ShowLegendTextsState(), 0);
  EXPECT_EQ(p.ShowMousePointCoordsState(), 0);
  EXPECT_EQ(p.ShowScatterPointState(), 1);
  CZRPlot::DataArrays k, v;
  // One curve more than the 13 colours, so curve 13 wraps round to entry 13 mod 13 = 0 and is red
  // like curve 0.
  for (int i = 0; i < 14; ++i) {
    k.Add(Values({0, 1}));
    v.Add(Values({i * 1.0, i + 1.0}));
  }
  p.Plot(k, v, 0, 500, 400, kNoStyles, kNoNames);
  p.WrapLock();
  const CMyArray<CZRPlot::GraphOperater>& g = p.GraphOperaters();
  EXPECT_EQ(g[0].pGraph->pen().color(), 0x0000FFu);
  EXPECT_EQ(g[1].pGraph->pen().color(), 0x1EFF1Eu);
  EXPECT_EQ(g[13].pGraph->pen().color(), 0x0000FFu);
  EXPECT_EQ(g[13].pGraph->pen().width(), 2);
  EXPECT_EQ(g[0].pLegendText->visible(), 0);
  EXPECT_EQ(g[0].pMousePointText->visible(), 0);
  EXPECT_EQ(g[5].pScatterPoint->visible(), 1);
  EXPECT_EQ(g[5].pScatterPoint->positions().size(), 2u);
  EXPECT_EQ(g[0].pKeyAxis->visible(), 1);
  EXPECT_EQ(g[1].pKeyAxis->visible(), 0);
  EXPECT_EQ(g[0].pKeyAxis->tickLabelFontHeight(), 15);
  // Curve 0's legend item lists the names of all 14 curves.
  EXPECT_EQ(g[0].pLegendText->legendText().size(), 14u);
  p.WrapUnlock();
  p.ShowLegendTexts(1);
  EXPECT_EQ(p.ShowLegendTextsState(), 1);
  p.WrapLock();
  EXPECT_EQ(p.GraphOperaters()[0].pLegendText->visible(), 1);
  p.WrapUnlock();
}

TEST(PlotWindow, ProbesAreLabelledInOrderAndListedInTheProbeText) {
  TestPlot p;
  PlotFlat(p);
  p.OnWindowThread([&] {
    p.m_cRButtonDownPos = CPoint(100, 100);
    // The second argument picks the axis: 1 adds a key probe, 0 a value probe.
    p.AddProbe(0, 1);
    p.AddProbe(0, 1);
    p.AddProbe(0, 0);
  });
  p.WrapLock();
  const CZRPlot::GraphOperater& g = p.GraphOperaters()[0];
  ASSERT_EQ(g.cKeyProbes.GetSize(), 2);
  EXPECT_EQ(g.cKeyProbes[0]->markerStyle().text(), "1");
  EXPECT_EQ(g.cKeyProbes[1]->markerStyle().text(), "2");
  // Only the first key probe follows the mouse; the second stays where it is.
  EXPECT_EQ(g.cKeyProbes[0]->alwayFollowMouse(), CZRAbstractItem::FollowMouse);
  EXPECT_EQ(g.cKeyProbes[1]->alwayFollowMouse(), CZRAbstractItem::FollowNone);
  EXPECT_EQ(g.cKeyProbes[1]->pen().width(), 1);
  EXPECT_EQ(g.cKeyProbes[1]->pen().color(), 0x0000FFu);
  EXPECT_EQ(g.cValueProbes[0]->orientation(), Vertical);
  p.WrapUnlock();

  p.OnWindowThread([&] {
    // Positions set directly do not refresh the text, so SetProbesTextInfo is called once all
    // three are in place.
    p.GraphOperaters()[0].cKeyProbes[0]->setProbePosition(3.0);
    p.GraphOperaters()[0].cKeyProbes[1]->setProbePosition(5.0);
    p.GraphOperaters()[0].cValueProbes[0]->setProbePosition(4.5);
    p.SetProbesTextInfo();
  });
  p.WrapLock();
  // The difference line takes the earlier probe minus the later one, 3 − 5 = −2. The single value
  // probe has no partner and so no such line.
  EXPECT_EQ(p.GraphOperaters()[0].pProbesText->text(),
            " Key 1: 3\r\n Key 2: 5\r\n Key（2 --> 1）: -2\r\n Value 1: 4.5\r\n");
  p.WrapUnlock();

  p.OnWindowThread([&] {
    EXPECT_EQ(p.DelProbe(0, 1), 1);
    // Curve 5 does not exist, so nothing is deleted and the result is 0, the same as for the empty
    // value list two lines on.
    EXPECT_EQ(p.DelProbe(5, 1), 0);
    EXPECT_EQ(p.DelProbe(0, 0), 1);
    EXPECT_EQ(p.DelProbe(0, 0), 0);
    p.AddProbe(0, 1);
  });
  p.WrapLock();
  // One key probe was left after the delete, so the new one is labelled 2 again; labels follow the
  // number present, not a running counter.
  EXPECT_EQ(p.GraphOperaters()[0].cKeyProbes[1]->markerStyle().text(), "2");
  p.WrapUnlock();
}

TEST(PlotWindow, RightClickOpensTheMenuWithItsItems) {
  TestPlot p;
  {
    CMyPopUpMenuPage page;
    p.OnCreateMenu(0, page);
    std::vector<int> ids;
    for (int i = 0; i < page.GetItemCount(); ++i) ids.push_back(page.GetItem(i).m_nItemID);
    // Without a curve the menu leaves out the probe items 2 and 3, which appear below once a curve
    // is plotted.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 6, 7, 8}));
    EXPECT_EQ(page.GetItem(0).m_strText, CString(u"显示点"));
    // GetItem takes a position, not an id: position 4 holds id 8 here.
    EXPECT_EQ(page.GetItem(4).m_strText, CString(u"显示曲线说明"));
  }
  PlotFlat(p);
  p.ShowScatterPoint(1);
  {
    CMyPopUpMenuPage page;
    p.OnCreateMenu(0, page);
    std::vector<int> ids;
    for (int i = 0; i < page.GetItemCount(); ++i) ids.push_back(page.GetItem(i).m_nItemID);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 6, 7, 8}));
    // The scatter points are now shown, so item 0 offers to hide them.
    EXPECT_EQ(page.GetItem(0).m_strText, CString(u"隐藏点"));
    EXPECT_EQ(page.GetItem(3).m_strText, CString(u"添加Value探针"));
  }

  const HWND plot = p.GetSafeHwnd();
  // The menu page's handle is not known beforehand, so it is recognised as a visible window
  // without text that is not the plot window.
  const auto isPage = [plot](const UiWindowState& s) { return s.hwnd != plot && s.visible && s.text.empty(); };
  // Press and release at different points: no menu.
  InjectMouseAt(plot, UiMouse::RightDown, POINT{100, 100});
  InjectMouseAt(plot, UiMouse::RightUp, POINT{120, 100});
  // Waiting first gives the zero count its meaning: the release has been handled and opened
  // nothing.
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(p.GetShownPageCount(), 0);
  InjectMouseAt(plot, UiMouse::RightClick, POINT{100, 100});
  const HWND page = UiWaitForWindow(isPage, kBound);
  ASSERT_NE(page, nullptr);
  // The page is created visible near its place (the dialog template holds
  // dialog units) and then moved to the exact pixel on the same thread: its
  // place is final once that thread is idle.
  ASSERT_TRUE(SharedIdle());
  UiWindowState s;
  ASSERT_TRUE(UiGetWindowState(page, s));
  const CPoint at = p.ClientToScreenPoint(CPoint(100, 100));
  // The page opens 10 pixels to the right of and below the click, measured on the screen.
  EXPECT_EQ(s.window.left, at.x + 10);
  EXPECT_EQ(s.window.top, at.y + 10);
  EXPECT_EQ(p.m_cRButtonDownPos, CPoint(100, 100));
  InjectActivate(plot);
  ASSERT_TRUE(SharedIdle());
}

TEST(PlotWindow, ControlWheelZoomsOnlyTheKeyAxis) {
  TestPlot p;
  PlotFlat(p);
  const CPoint centre = p.ClientToScreenPoint(CPoint(250, 200));
  // Adding Shift to Control must make no difference: the value range stays untouched in both
  // rounds.
  for (WPARAM keys : {WPARAM(MK_CONTROL), WPARAM(MK_CONTROL | MK_SHIFT)}) {
    // Brings the key span back to 10; without it, the second round would end at 8.5 · 0.85 =
    // 7.225.
    p.AxisRangeFix();
    const CZRPlot::ZR_GraphRange v0 = p.GetGraphValueRange(0);
    InjectMouse(UiMouse::Wheel, centre, keys, 120);
    ASSERT_TRUE(SharedIdle());
    const CZRPlot::ZR_GraphRange k = p.GetGraphKeyRange(0), v = p.GetGraphValueRange(0);
    EXPECT_NEAR(k.dUpper - k.dLower, 10 * 0.85, 1e-9);
    EXPECT_EQ(v.dLower, v0.dLower);
    EXPECT_EQ(v.dUpper, v0.dUpper);
  }
  InjectMouse(UiMouse::Wheel, centre, MK_SHIFT, 120);
  ASSERT_TRUE(SharedIdle());
  // Shift without Control leaves the key span at the 8.5 of the last round.
  EXPECT_NEAR(p.GetGraphKeyRange(0).dUpper - p.GetGraphKeyRange(0).dLower, 10 * 0.85, 1e-9);
  // A left double click fits the ranges again.
  InjectMouseAt(p.GetSafeHwnd(), UiMouse::DoubleClick, POINT{250, 200});
  ASSERT_TRUE(SharedIdle());
  EXPECT_DOUBLE_EQ(p.GetGraphKeyRange(0).dUpper, 10);
}

TEST(PlotWindow, AClosedWindowOpensAgainWithTheStoredCurves) {
  TestPlot p;
  PlotFlat(p);
  const HWND first = p.GetSafeHwnd();
  InjectClose(first);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(p.BeImageWindowCreate(), 0);
  EXPECT_FALSE(::IsWindow(first));
  CZRPlot::DataArrays none;
  // Empty arrays pass the count check as 0 = 0, and append 1 adds nothing to the stored curve, so
  // the call only opens the window again. Append 0 would replace the curve.
  EXPECT_EQ(p.Plot(none, none, 1, 300, 200, kNoStyles, kNoNames), 0);
  EXPECT_EQ(p.BeImageWindowCreate(), 1);
  UiWindowState s;
  ASSERT_TRUE(UiGetWindowState(p.GetSafeHwnd(), s));
  EXPECT_EQ(s.client.Width(), 300);
  p.WrapLock();
  ASSERT_EQ(p.GraphOperaters().GetSize(), 1);
  EXPECT_EQ(p.GraphOperaters()[0].pGraph->data().size(), 11u);
  p.WrapUnlock();
}

TEST(PlotWindow, ModalPlotReturnsTheEndCodeAfterTheClose) {
  TestPlot p;
  p.SetWindowMode(1);
  // A modal Plot returns only after the window closes, so it needs a thread of its own.
  // std::launch::async forces one; a deferred call would not start before get().
  std::future<int> r = std::async(std::launch::async, [&] {
    CMyArray<double> k = Values({1, 2}), v = Values({1, 2});
    return p.Plot(CString(u"modal"), k, v, 0, 300, 200, CZRGraph::SolidLine, CString(u""));
  });
  const HWND h = UiWaitForWindow([](const UiWindowState& s) { return s.text == u"modal" && s.visible; }, kBound);
  ASSERT_NE(h, nullptr);
  // The window is visible and the result still pending, which shows that Plot is blocked in the
  // dialog.
  EXPECT_EQ(r.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The modal window's input runs on the caller's thread without the wrap lock.
  InjectMouseAt(h, UiMouse::DoubleClick, POINT{150, 100});
  // The argument becomes the dialog's end code, which Plot returns.
  p.CloseWindow(1);
  ASSERT_EQ(r.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
  EXPECT_EQ(r.get(), 1);
  EXPECT_EQ(p.BeImageWindowCreate(), 0);
}

TEST(PlotWindow, BackBufferPixelsOfACurve) {
  TestPlot p;
  PlotFlat(p);
  ASSERT_TRUE(SharedIdle());
  p.WrapLock();
  const CRect in = p.axisRect(0)->rect();
  p.WrapUnlock();
  const int midY = (in.top + in.bottom) / 2;
  int red = 0;
  for (int x = in.left + 1; x < in.right - 1; ++x) red += BufferPixel(p, x, midY) == 0x0000FF;
  // Half the width is enough, so other things drawn over the line do not fail the test.
  EXPECT_GT(red, in.Width() / 2);
  EXPECT_EQ(BufferPixel(p, 0, 0), 0u);
  EXPECT_EQ(BufferPixel(p, 499, 399), 0u);
  EXPECT_EQ(BufferPixel(p, 0, 399), 0u);
  // The frame colour (100, 234, 53) on the top and right edges.
  int frameTop = 0, frameRight = 0;
  // In 0x00BBGGRR order, 53 = 0x35, 234 = 0xEA and 100 = 0x64 give 0x35EA64.
  for (int x = in.left; x < in.right; ++x) frameTop += BufferPixel(p, x, in.top) == 0x35EA64;
  // The right edge may fall on column right − 1 or right, so either one counts, once for each row.
  for (int y = in.top; y < in.bottom; ++y) frameRight += BufferPixel(p, in.right - 1, y) == 0x35EA64 ||
                                                        BufferPixel(p, in.right, y) == 0x35EA64;
  EXPECT_GT(frameTop, in.Width() / 2);
  EXPECT_GT(frameRight, in.Height() / 2);

  // Keys −5 … 15 on the fitted range 0 … 10: nothing red outside the inner rectangle.
  CMyArray<double> keys = Ramp(-5, 15, 201), values;
  for (int i = 0; i < 201; ++i) values.Add(5);
  p.Plot(keys, values, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  // A quarter of the keys now lies on each side of the axis range, so the line has to be clipped
  // at both edges.
  p.SetGraphKeyRange(0, 10, 0);
  InjectMouseAt(p.GetSafeHwnd(), UiMouse::Move, POINT{1, 1});
  ASSERT_TRUE(SharedIdle());
  int outside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 500; ++x)
      if (!(x >= in.left && x <= in.right && y >= in.top && y <= in.bottom)) outside += BufferPixel(p, x, y) == 0x0000FF;
  EXPECT_EQ(outside, 0);
  // The window's picture carries the back buffer.
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(UiCopyWindowPicture(p.GetSafeHwnd(), pixels, w, h));
  ASSERT_EQ(w, 500);
  // The picture holds red in the high byte, 0xFF0000, where the back buffer has 0x0000FF. The
  // index uses a row length of 500, which the check on w makes sure of.
  EXPECT_EQ(pixels[size_t(midY) * 500 + size_t(in.left + in.Width() / 2)] & 0xFFFFFF, 0xFF0000u);
}

TEST(PlotWindow, PlotsWhileTheWindowThreadHandlesInput) {
  TestPlot p;
  PlotFlat(p);
  const HWND h = p.GetSafeHwnd();
  std::atomic<bool> done{false};
  // Sends input from a second thread while the main thread plots, so that the window's handlers
  // and Plot compete for the wrap lock.
  std::thread input([&] {
    for (int i = 0; !done; ++i) {
      InjectMouseAt(h, UiMouse::DoubleClick, POINT{200 + i % 50, 200});
      PostMessageW(h, WM_RBUTTONDBLCLK, 0, MAKELPARAM(200, 150));
      InjectMouseAt(h, UiMouse::Move, POINT{100 + i % 200, 120}, MK_LBUTTON);
      // Goes through the ids 0 to 8, so menu commands also add items while Plot rebuilds the
      // graphs.
      p.OnWindowThread([&p, i] { p.OnSelectMenuItem(0, i % 9); });
      ::SetWindowPos(h, nullptr, 0, 0, 400 + i % 200, 300 + i % 100, SWP_NOMOVE | SWP_NOZORDER);
      // Keeps posted messages from piling up faster than the window's thread can handle them.
      UiWaitForThreadIdle(SharedTid(), kBound);
    }
  });
  for (int i = 0; i < 1000; ++i) {
    CZRPlot::DataArrays k, v;
    // Even rounds replace and odd rounds append, so the curve count rises and falls: 1 + 2 = 3,
    // then 3 + 1 = 4, then 2 + 3 = 5, and again from the start.
    const int curves = 1 + i % 3;
    for (int c = 0; c < curves; ++c) {
      k.Add(Ramp(0, 10 + i % 7, 20 + i % 40));
      v.Add(Ramp(-1, 1 + c, 20 + i % 40));
    }
    ASSERT_EQ(p.Plot(k, v, i % 2, 500, 400, kNoStyles, kNoNames), 1);
    if (i % 100 == 0) p.AxisEqual();
  }
  done = true;
  // The input thread uses p and h, so it must end before the test leaves this scope.
  input.join();
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(p.BeImageWindowCreate(), 1);
}

TEST(PlotWindow, TwoModalWindowsDrawOnTheirOwnThreads) {
  auto run = [](const char16_t* title) {
    TestPlot p;
    p.SetWindowMode(1);
    // Plot blocks the thread it is called on, so a helper has to send the input and close the
    // window.
    std::thread closer([&] {
      const HWND h = UiWaitForWindow([title](const UiWindowState& s) { return s.text == title && s.visible; }, kBound);
      if (!h) return;
      for (int i = 0; i < 20; ++i) InjectMouseAt(h, UiMouse::Wheel, POINT{150, 100}, 0, 120);
      InjectMouseAt(h, UiMouse::DoubleClick, POINT{150, 100});
      p.CloseWindow(0);
    });
    CMyArray<double> k = Ramp(0, 1, 1000), v = Ramp(0, 5, 1000);
    const int r = p.Plot(CString(title), k, v, 0, 300, 200, CZRGraph::SolidLine, CString(u""));
    // The helper holds p and title by reference, so it is joined before p is destroyed.
    closer.join();
    return r;
  };
  std::future<int> a = std::async(std::launch::async, run, u"modal a");
  std::future<int> b = std::async(std::launch::async, run, u"modal b");
  EXPECT_EQ(a.get(), 0);
  EXPECT_EQ(b.get(), 0);
}

TEST(PlotWindow, PressAfterDeepZoomAndZeroWidthAreaStayDefined) {
  TestPlot p;
  CMyArray<double> keys = Ramp(0, 1e6, 1000000), values;
  values.SetArraySize(keys.GetSize());
  for (int i = 0; i < keys.GetSize(); ++i) values[i] = std::sin(i * 1e-3);
  p.ShowScatterPoint(1);
  p.Plot(keys, values, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  // At most 500 pixels cover 1e-6 key units, up to 5·10^8 pixels a unit. The first and last
  // points, 5·10^5 units away, then lie up to 2.5·10^14 pixels off, far beyond a 32-bit int.
  p.SetGraphKeyRange(500000, 500000 + 1e-6, 0);
  const HWND h = p.GetSafeHwnd();
  InjectMouseAt(h, UiMouse::Click, POINT{250, 200});
  ASSERT_TRUE(SharedIdle());
  ::SetWindowPos(h, nullptr, 0, 0, 0, 300, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(SharedIdle());
  // The client area now has width 0, so x = 0 is used for the probe, the press and the drag, where
  // a pixel distance has no width to be scaled by.
  p.m_cRButtonDownPos = CPoint(0, 10);
  p.OnWindowThread([&] { p.OnSelectMenuItem(0, 2); });
  InjectMouseAt(h, UiMouse::Click, POINT{0, 10});
  InjectMouseAt(h, UiMouse::Move, POINT{0, 20}, MK_LBUTTON);
  ASSERT_TRUE(SharedIdle());
  EXPECT_EQ(p.BeImageWindowCreate(), 1);
}

TEST(PlotWindow, RangesFitTheFiniteValuesWhereverNaNOrInfinitySit) {
  // A gap (NaN) or an overflow (infinity) in the data: the axes fit the
  // finite values. A leading NaN or any infinity left both axes unfitted.
  const double nan = std::nan(""), inf = INFINITY;
  // Keys and values are judged separately: in the fourth case point 0 has the key -inf, yet its
  // value 1 still sets the lower value limit.
  struct Case {
    std::vector<double> keys, values;
    double kLower, kUpper, vLower, vUpper;
  } cases[] = {
      {{0, 1, 2, 3}, {nan, 4, -2, 6}, 0, 3, -2, 6},
      {{nan, 1, 2, 3}, {5, 4, -2, 6}, 1, 3, -2, 6},
      {{0, 1, 2, 3}, {1, inf, -2, 6}, 0, 3, -2, 6},
      {{-inf, 1, 2, 3}, {1, 4, -inf, 6}, 1, 3, 1, 6},
      {{0, 1, 2, 3}, {1, 4, -2, nan}, 0, 3, -2, 4},
  };
  for (const Case& c : cases) {
    // A new plot for each case, because an open window would keep the ranges of the case before.
    TestPlot p;
    CMyArray<double> keys, values;
    for (double v : c.keys) keys.Add(v);
    for (double v : c.values) values.Add(v);
    p.Plot(CString(u"gaps"), keys, values, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
    const CZRPlot::ZR_GraphRange k = p.GetGraphKeyRange(0), v = p.GetGraphValueRange(0);
    // The streamed first element helps tell which case failed.
    EXPECT_DOUBLE_EQ(k.dLower, c.kLower) << c.keys[0];
    EXPECT_DOUBLE_EQ(k.dUpper, c.kUpper) << c.keys[0];
    EXPECT_DOUBLE_EQ(v.dLower, c.vLower) << c.values[0];
    EXPECT_DOUBLE_EQ(v.dUpper, c.vUpper) << c.values[0];
  }
  // A curve without one finite value fits like an empty curve.
  TestPlot p;
  p.Plot(CString(u"none"), Values({nan, nan}), Values({inf, nan}), 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  // With nothing finite to fit, the range is 0 ± 1e-6 on both axes.
  EXPECT_DOUBLE_EQ(p.GetGraphKeyRange(0).dLower, -1e-6);
  EXPECT_DOUBLE_EQ(p.GetGraphValueRange(0).dUpper, 1e-6);
}
