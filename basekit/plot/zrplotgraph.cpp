// CZRPlot: the stored curves turned into graphs, axes and items; range
// fitting and equal scales; probes and the show switches.
#include <cfloat>
#include <cmath>
#include <vector>

#include "basekit/plot/zritemprobe.h"
#include "basekit/plot/zritemscatter.h"
#include "basekit/plot/zritemtext.h"
#include "basekit/plot/zrplot.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {

constexpr int kFontHeight = 15;
constexpr double kAccessorySize = 10.0;

// The mouse and probe texts share this setup. dx and dy are pixel offsets from the place that
// follow selects, so their sign has to suit the anchor: plus 15 for the text at the mouse, minus
// 15 for the one at the top right.
void SetupText(CZRItemText* t, CZRAxisRect* rect, CZRAbstractItem::FollowType follow, int dx, int dy, int minW,
               int minH) {
  t->setAxisRect(rect);
  t->setAlwayFollowType(follow);
  t->setPositionCoordType(CZRItemPosition::RectOffsetPosition);
  t->setXOffsetPixel(dx);
  t->setYOffsetPixel(dy);
  t->setFontHeight(kFontHeight);
  t->setMinimumSize(CSize(minW, minH));
}

// The least and greatest finite element of a; both 0 when there is none.
void FiniteMinMax(const CMyArray<double>& a, double& lowest, double& highest) {
  bool any = false;
  lowest = highest = 0;
  for (int j = 0; j < a.GetSize(); ++j) {
    if (!std::isfinite(a[j])) continue;
    // The first finite element is taken without comparing it to the starting 0, so 5, 7 gives 5 to
    // 7 and not 0 to 7. With NaN, 3, infinity, -1 the 3 sets both ends, the -1 lowers the least,
    // and the result is -1 to 3.
    if (!any || a[j] < lowest) lowest = a[j];
    if (!any || a[j] > highest) highest = a[j];
    any = true;
  }
}

}  // namespace

// Brings the graphs into line with the stored curves. Graphs that exist are reused, added curves
// get new ones, and fewer curves than graphs means a rebuild from nothing. After that everything
// is hidden, the data is loaded and the wanted parts are shown again, so calling it repeatedly is
// fine. The three asserts demand one value array, line style and legend name per key array.
int CZRPlot::InitGraph() {
  MY_ASSERT(m_cValueDatas.GetSize() == m_cKeyDatas.GetSize());
  MY_ASSERT(m_cLineStyles.GetSize() == m_cKeyDatas.GetSize());
  MY_ASSERT(m_cLegendNames.GetSize() == m_cKeyDatas.GetSize());
  const int n = m_cKeyDatas.GetSize();
  int m = m_cGraphOperaters.GetSize();
  // The range is fitted on the first build or when dynamic adjustment is on. Otherwise the user's
  // present zoom is kept.
  const bool fit = m == 0 || m_bDynamicAdjustRange;
  ZR_GraphRange keyRange, valueRange;
  // Curve 0's range has to be read here, because the reset below destroys the axes that hold it.
  if (!fit) GetGraphRange(keyRange, valueRange, 0);
  if (n < m) {
    // The reset deletes the graphs and items that the operaters point to, so the operaters are
    // dropped right after it. With m back at 0 the loops below build all n curves: going from 5
    // curves to 3 creates 3 new graphs and keeps none of the old.
    ResetPloter();
    m_cGraphOperaters.FreeData();
    m = 0;
  }
  // The array grows completely before the loops below take references to its elements.
  for (int j = m; j < n; ++j) m_cGraphOperaters.Add(GraphOperater());
  setupFullBox(ZRFlags<CZRAxisRect::BoxType>(15), 0);
  CZRAxisRect* rect0 = axisRect(0);

  for (int j = m; j < n; ++j) {
    GraphOperater& g = m_cGraphOperaters[j];
    // This overload appends a new pair of axes for the graph, so curves do not share axis objects.
    // They line up because the same range is later written to each pair.
    g.pGraph = addGraph(CZRAxis::BottomAxis, CZRAxis::LeftAxis);
    g.pKeyAxis = g.pGraph->keyAxis();
    g.pValueAxis = g.pGraph->valueAxis();

    auto* scatter = new CZRItemScatterPoint();
    scatter->setStyle(CZRScatterStyle::ShapeSquare);
    scatter->setSize(kAccessorySize);
    scatter->setVisible(1);

    auto* mouseText = new CZRItemText();
    mouseText->setAxes(g.pKeyAxis, g.pValueAxis);
    SetupText(mouseText, rect0, CZRAbstractItem::FollowMouse, 15, 10, 50, 20);
    mouseText->setAutoShowInfoType(CZRItemText::AutoTextAxes);

    auto* probeText = new CZRItemText();
    SetupText(probeText, rect0, CZRAbstractItem::FollowTopRight, -15, 10, 200, 90);
    probeText->setTextAlignments(ZRFlags<AlignmentFlag>(AlignLeft));

    auto* legend = new CZRItemLegendText();
    legend->setAxisRect(rect0);
    legend->setAlwayFollowType(CZRAbstractItem::FollowTopLeft);
    legend->setPositionCoordType(CZRItemPosition::RectOffsetPosition);
    legend->setXOffsetPixel(15);
    legend->setYOffsetPixel(10);
    legend->setFontHeight(kFontHeight);
    legend->setMinimumSize(CSize(50, 15));
    legend->setLegendText(std::vector<std::string>(m_cLegendNames.GetData(),
                                                   m_cLegendNames.GetData() + m_cLegendNames.GetSize()));

    // addItem hands the four items to the plotter, which deletes them. The pointers kept in g are
    // borrowed and die with ResetPloter.
    addItem(scatter);
    addItem(mouseText);
    addItem(probeText);
    addItem(legend);
    g.pScatterPoint = scatter;
    g.pMousePointText = mouseText;
    g.pProbesText = probeText;
    g.pLegendText = legend;
  }

  std::vector<CZRPen> legendPens;
  for (int k = 0; k < n; ++k) {
    GraphOperater& g = m_cGraphOperaters[k];
    CZRPen pen = g.pGraph->pen();
    // Colours repeat once the table is used up: curve kCurveColorCount gets the colour of curve 0
    // again.
    pen.setColor(kCurveColors[k % kCurveColorCount]);
    pen.setWidth(2);
    g.pGraph->setPen(pen);
    legendPens.push_back(pen);
    if (g.pScatterPoint) {
      // The old points are dropped here; the positions for the new data are filled in further
      // down.
      g.pScatterPoint->setPosition(std::vector<CZRItemPosition>());
      g.pScatterPoint->setPen(pen);
    }
    // The legend already has its own copy of the pen at width 2, so thinning it here affects just
    // the probes.
    pen.setWidth(1);
    for (int i = 0; i < g.cValueProbes.GetSize(); ++i) g.cValueProbes[i]->setPen(pen);
    for (int i = 0; i < g.cKeyProbes.GetSize(); ++i) g.cKeyProbes[i]->setPen(pen);
  }

  std::vector<std::vector<double>> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    MY_ASSERT(m_cKeyDatas[k].GetSize() == m_cValueDatas[k].GetSize());
    const int c = m_cKeyDatas[k].GetSize();
    // The graph takes std::vector, so the stored arrays are copied. The assert above matters
    // because c is the key count and is also used to read the values.
    keys[size_t(k)].assign(m_cKeyDatas[k].GetData(), m_cKeyDatas[k].GetData() + c);
    values[size_t(k)].assign(m_cValueDatas[k].GetData(), m_cValueDatas[k].GetData() + c);
  }

  // Hiding everything first means a switch that was turned off, or an item shown by an earlier
  // call, needs no separate undo below.
  for (int k = 0; k < m_cGraphOperaters.GetSize(); ++k) {
    GraphOperater& g = m_cGraphOperaters[k];
    g.pGraph->setVisible(0);
    for (CZRAxis* a : {g.pKeyAxis, g.pValueAxis}) {
      a->setVisible(0);
      a->grid()->setFixGrid(false);
      a->grid()->setVisible(0);
    }
    if (g.pScatterPoint) g.pScatterPoint->setVisible(0);
    for (int i = 0; i < g.cValueProbes.GetSize(); ++i) g.cValueProbes[i]->setVisible(0);
    for (int i = 0; i < g.cKeyProbes.GetSize(); ++i) g.cKeyProbes[i]->setVisible(0);
    if (g.pMousePointText) g.pMousePointText->setVisible(0);
    if (g.pProbesText) g.pProbesText->setVisible(0);
    if (g.pLegendText) g.pLegendText->setVisible(0);
  }

  for (int i = 0; i < n; ++i) {
    GraphOperater& g = m_cGraphOperaters[i];
    g.pGraph->setVisible(1);
    g.pGraph->setData(keys[size_t(i)], values[size_t(i)]);
    g.pGraph->setLineStyle(m_cLineStyles[i]);
    g.pGraph->setLineStyleAccessorySize(kAccessorySize);
    for (CZRAxis* a : {g.pKeyAxis, g.pValueAxis}) {
      a->grid()->setFixGrid(true);
      a->grid()->setVisible(0);
      a->setTicklabelFontHeight(kFontHeight);
    }
    if (g.pScatterPoint) {
      std::vector<CZRItemPosition> positions(keys[size_t(i)].size());
      for (size_t p = 0; p < positions.size(); ++p) {
        positions[p].setType(CZRItemPosition::AxesPosition);
        positions[p].setAxes(g.pKeyAxis, g.pValueAxis);
        // Points are given in axis coordinates and not in pixels, tied to this curve's own axes,
        // so they belong to the range that is set at the end.
        positions[p].setCoords(keys[size_t(i)][p], values[size_t(i)][p]);
      }
      g.pScatterPoint->setPosition(positions);
      if (m_bShowScatterPoint) g.pScatterPoint->setVisible(1);
    }
  }

  // Curve 0 stands for the whole plot: its axes, grids, probes and texts are the ones shown. The
  // other curves' axes stay hidden, and since they carry the same range, curve 0's scale can be
  // read for all of them.
  if (n > 0) {
    GraphOperater& g = m_cGraphOperaters[0];
    for (CZRAxis* a : {g.pKeyAxis, g.pValueAxis}) {
      a->setVisible(1);
      a->grid()->setVisible(1);
    }
    // Just the first probe of each list follows the mouse; AddProbe applies the same rule.
    if (g.cValueProbes.GetSize() > 0) g.cValueProbes[0]->setAlwayFollowType(CZRAbstractItem::FollowMouse);
    if (g.cKeyProbes.GetSize() > 0) g.cKeyProbes[0]->setAlwayFollowType(CZRAbstractItem::FollowMouse);
    for (int i = 0; i < g.cValueProbes.GetSize(); ++i) g.cValueProbes[i]->setVisible(1);
    for (int i = 0; i < g.cKeyProbes.GetSize(); ++i) g.cKeyProbes[i]->setVisible(1);
    if (g.pMousePointText && m_bShowMousePointCoords) g.pMousePointText->setVisible(1);
    if (g.pProbesText && m_bShowProbeCoords) g.pProbesText->setVisible(1);
    if (g.pLegendText) {
      if (m_bShowLegendTexts) g.pLegendText->setVisible(1);
      // The names are set again because the legend item may have been made by an earlier call with
      // other names. Names and pens must match in number, one pen having been collected per curve.
      g.pLegendText->setLegendText(std::vector<std::string>(m_cLegendNames.GetData(),
                                                            m_cLegendNames.GetData() + m_cLegendNames.GetSize()));
      g.pLegendText->setLegendTextPen(legendPens);
      MY_ASSERT(g.pLegendText->legendText().size() == g.pLegendText->legendTextPen().size());
    }
  }

  // The range comes last, when new graphs and their axes exist. The saved range of curve 0 is
  // written to all curves, including ones just added.
  if (fit)
    AxisRangeFix();
  else
    SetAxisRange(keyRange, valueRange);
  return 1;
}

// setRange takes a start and a length, so the upper bound is turned into a width: 2 to 10 becomes
// start 2, size 8, aligned at the lower end. An index outside the graphs is ignored.
void CZRPlot::SetGraphKeyRange(double lower, double upper, int curve) {
  CWrapGuard lock(*this);
  if (curve >= 0 && curve < m_cGraphOperaters.GetSize())
    m_cGraphOperaters[curve].pKeyAxis->setRange(lower, upper - lower, AlignLeft);
}

void CZRPlot::SetGraphValueRange(double lower, double upper, int curve) {
  CWrapGuard lock(*this);
  if (curve >= 0 && curve < m_cGraphOperaters.GetSize())
    m_cGraphOperaters[curve].pValueAxis->setRange(lower, upper - lower, AlignLeft);
}

// An index outside the graphs gives back a default ZR_GraphRange and raises no report.
CZRPlot::ZR_GraphRange CZRPlot::GetGraphKeyRange(int curve) {
  CWrapGuard lock(*this);
  ZR_GraphRange r;
  if (curve >= 0 && curve < m_cGraphOperaters.GetSize()) {
    const CZRRange a = m_cGraphOperaters[curve].pKeyAxis->range();
    r.dLower = a.m_dLower;
    r.dUpper = a.m_dUpper;
  }
  return r;
}

CZRPlot::ZR_GraphRange CZRPlot::GetGraphValueRange(int curve) {
  CWrapGuard lock(*this);
  ZR_GraphRange r;
  if (curve >= 0 && curve < m_cGraphOperaters.GetSize()) {
    const CZRRange a = m_cGraphOperaters[curve].pValueAxis->range();
    r.dLower = a.m_dLower;
    r.dUpper = a.m_dUpper;
  }
  return r;
}

void CZRPlot::GetGraphRange(ZR_GraphRange& key, ZR_GraphRange& value, int curve) {
  // The outer guard keeps the key and value reads together. Both getters take the guard again, so
  // it has to allow nested use by one thread.
  CWrapGuard lock(*this);
  key = GetGraphKeyRange(curve);
  value = GetGraphValueRange(curve);
}

void CZRPlot::SetAxisRange(ZR_GraphRange& key, ZR_GraphRange& value) {
  for (int i = 0; i < m_cGraphOperaters.GetSize(); ++i) {
    SetGraphKeyRange(key.dLower, key.dUpper, i);
    SetGraphValueRange(value.dLower, value.dUpper, i);
  }
}

// Fits all curves to one common range. The bounds start at 0 because GetMaxMinAxisValueMix leaves
// them untouched when there are no curves.
void CZRPlot::AxisRangeFix() {
  CWrapGuard lock(*this);
  double kMin = 0, kMax = 0, vMin = 0, vMax = 0;
  GetMaxMinAxisValueMix(kMin, kMax, vMin, vMax);
  // Equal bounds would give an axis of zero length. A curve that is flat at 5 gets 4.999999 to
  // 5.000001 instead.
  if (std::fabs(kMax - kMin) <= DBL_EPSILON) {
    kMax += 1e-6;
    kMin -= 1e-6;
  }
  if (std::fabs(vMax - vMin) <= DBL_EPSILON) {
    vMax += 1e-6;
    vMin -= 1e-6;
  }
  for (int i = 0; i < m_cKeyDatas.GetSize(); ++i) {
    SetGraphKeyRange(kMin, kMax, i);
    SetGraphValueRange(vMin, vMax, i);
  }
}

void CZRPlot::AxisEqual() {
  CWrapGuard lock(*this);
  const int n = std::min(m_cKeyDatas.GetSize(), m_cGraphOperaters.GetSize());
  for (int i = 0; i < n; ++i) {
    GraphOperater& g = m_cGraphOperaters[i];
    // The axis with more pixels is the one adjusted, with the shorter as its reference. With a key
    // axis of 600 pixels and a value axis of 400 the key axis changes; on a tie it is the key axis
    // too.
    if (g.pValueAxis->axisRectPixelSize() > g.pKeyAxis->axisRectPixelSize())
      g.pValueAxis->axisEqualTo(g.pKeyAxis);
    else
      g.pKeyAxis->axisEqualTo(g.pValueAxis);
  }
}

void CZRPlot::ShowScatterPoint(int show) {
  CWrapGuard lock(*this);
  const int n = std::min(m_cKeyDatas.GetSize(), m_cGraphOperaters.GetSize());
  for (int i = 0; i < n; ++i)
    if (m_cGraphOperaters[i].pScatterPoint) m_cGraphOperaters[i].pScatterPoint->setVisible(show ? 1 : 0);
  // The flag is stored even when there are no graphs yet, and InitGraph reads it when it shows the
  // points again.
  m_bShowScatterPoint = show;
}

void CZRPlot::ShowMousePointCoords(int show) {
  CWrapGuard lock(*this);
  // The text of curve 0 is the one InitGraph shows, so it is the one switched. The flag changes
  // together with the item; without graphs the call leaves both as they are.
  if (m_cGraphOperaters.GetSize() > 0 && m_cGraphOperaters[0].pMousePointText) {
    m_cGraphOperaters[0].pMousePointText->setVisible(show ? 1 : 0);
    m_bShowMousePointCoords = show;
  }
}

void CZRPlot::ShowProbeCoords(int show) {
  CWrapGuard lock(*this);
  if (m_cGraphOperaters.GetSize() > 0 && m_cGraphOperaters[0].pProbesText) {
    m_cGraphOperaters[0].pProbesText->setVisible(show ? 1 : 0);
    m_bShowProbeCoords = show;
  }
}

void CZRPlot::ShowLegendTexts(int show) {
  CWrapGuard lock(*this);
  if (m_cGraphOperaters.GetSize() > 0 && m_cGraphOperaters[0].pLegendText) {
    m_cGraphOperaters[0].pLegendText->setVisible(show ? 1 : 0);
    m_bShowLegendTexts = show;
  }
}

int CZRPlot::AddProbe(int curve, int key) {
  if (curve < 0 || curve >= m_cGraphOperaters.GetSize()) return 1;
  GraphOperater& g = m_cGraphOperaters[curve];
  auto* probe = new CZRItemProbe();
  CPoint screen, plot;
  TranslateWindowPos2ScreenPosAndPlotPos(m_cRButtonDownPos, screen, plot);
  if (key)
    probe->setAxes(g.pKeyAxis, g.pValueAxis);
  else
    probe->setAxes(g.pValueAxis, g.pKeyAxis);
  probe->setProbePosition(plot);
  probe->setTipLabelFontHeight(kFontHeight);
  probe->setSize(15.0);
  probe->setProbeMouseDragType(CZRItemProbe::DragAlongLine);
  CMyArray<CZRItemProbe*>& list = key ? g.cKeyProbes : g.cValueProbes;
  // The label is made before the probe joins the list, so the first is "1" and the one added after
  // two others is "3".
  const std::string label = AFormat("%d", list.GetSize() + 1);
  list.Add(probe);
  if (list.GetSize() == 1) probe->setAlwayFollowType(CZRAbstractItem::FollowMouse);
  probe->setVisible(1);
  probe->setStyle(CZRScatterStyle::ShapeRingText, label);
  addItem(probe);
  CZRPen pen = g.pGraph->pen();
  pen.setWidth(1);
  probe->setPen(pen);
  return 1;
}

int CZRPlot::DelProbe(int curve, int key) {
  if (curve < 0 || curve >= m_cGraphOperaters.GetSize()) return 0;
  CMyArray<CZRItemProbe*>& list = key ? m_cGraphOperaters[curve].cKeyProbes : m_cGraphOperaters[curve].cValueProbes;
  if (list.GetSize() == 0) return 0;
  // removeItem finds the probe by its address and deletes it, so it must run before the list
  // forgets the pointer. Taking the last probe keeps the remaining labels running from 1 without
  // gaps.
  removeItem(list[list.GetSize() - 1]);
  list.DelEndData();
  return 1;
}

// Builds the text anew from curve 0's probes, so a deleted probe leaves no line behind. Probes on
// other curves are not listed.
void CZRPlot::SetProbesTextInfo() {
  if (m_cGraphOperaters.GetSize() == 0) return;
  GraphOperater& g = m_cGraphOperaters[0];
  std::string text;
  const int nk = g.cKeyProbes.GetSize(), nv = g.cValueProbes.GetSize();
  for (int i = 0; i < nk; ++i) text += AFormat(" Key %d: %g\r\n", i + 1, g.cKeyProbes[i]->key());
  // The difference is the first probe minus the second: keys 3 and 1.5 give 1.5. Further probes
  // get a line of their own but no difference.
  if (nk >= 2) text += AFormat(" Key（2 --> 1）: %g\r\n", g.cKeyProbes[0]->key() - g.cKeyProbes[1]->key());
  for (int j = 0; j < nv; ++j) text += AFormat(" Value %d: %g\r\n", j + 1, g.cValueProbes[j]->key());
  if (nv >= 2) text += AFormat(" Value（2 --> 1）: %g\r\n", g.cValueProbes[0]->key() - g.cValueProbes[1]->key());
  if (g.pProbesText) g.pProbesText->setText(text);
}

int CZRPlot::GetMaxMinAxisValue(CMyArray<double>& keyMin, CMyArray<double>& keyMax, CMyArray<double>& valueMin,
                                CMyArray<double>& valueMax) {
  MY_ASSERT(m_cValueDatas.GetSize() == m_cKeyDatas.GetSize());
  const int n = m_cKeyDatas.GetSize();
  // The outputs are sized to one slot per curve before the loop writes to them by index.
  for (CMyArray<double>* a : {&keyMin, &keyMax, &valueMin, &valueMax}) a->SetArraySize(n);
  for (int i = 0; i < n; ++i) {
    const CMyArray<double>& k = m_cKeyDatas[i];
    const CMyArray<double>& v = m_cValueDatas[i];
    MY_ASSERT(k.GetSize() == v.GetSize());
    // Only finite values count: a NaN (a gap) or an infinity gives no range
    // an axis takes, and a NaN as the first value was never replaced, so
    // either left the axes unfitted. Keys and values count on their own; a
    // curve without a finite key (value) gives 0 for both, as an empty one.
    FiniteMinMax(k, keyMin[i], keyMax[i]);
    FiniteMinMax(v, valueMin[i], valueMax[i]);
  }
  return 1;
}

// Merges the ranges of the single curves into one. Keys from 1 to 4 and from -2 to 3 give -2 to 4.
// Without curves it returns 0 and writes nothing, so the caller must have set the outputs
// beforehand.
int CZRPlot::GetMaxMinAxisValueMix(double& keyMin, double& keyMax, double& valueMin, double& valueMax) {
  CMyArray<double> kl, kh, vl, vh;
  GetMaxMinAxisValue(kl, kh, vl, vh);
  if (kl.GetSize() == 0) return 0;
  keyMin = kl[0];
  keyMax = kh[0];
  valueMin = vl[0];
  valueMax = vh[0];
  for (int i = 1; i < kl.GetSize(); ++i) {
    keyMin = std::min(keyMin, kl[i]);
    keyMax = std::max(keyMax, kh[i]);
    valueMin = std::min(valueMin, vl[i]);
    valueMax = std::max(valueMax, vh[i]);
  }
  return 1;
}
