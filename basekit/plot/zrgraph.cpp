/*
 * Turns key and value pairs into curves, arrows and markers on the drawing board. setData stores
 * the points and notes whether their keys ascend; if so, drawing is limited by binary search to
 * the visible points and their neighbours. draw collects line points, already in pixels, and
 * marker points, still in axis coordinates, then thins the line points and passes them to the
 * routine of the line style. Markers come last and are converted to pixels one at a time, their
 * shapes drawn by CZRScatterStyle.
 */
#include "basekit/plot/zrgraph.h"

#include <algorithm>
#include <cmath>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {
// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(double v) { return int(std::floor(v + 0.5)); }
constexpr double kFarPixel = 1073741824.0;  // 2^30

// The last font height measured on this thread with its average character
// size; per thread so that plots drawing on several threads never share it.
struct MarkerFontCache {
  // -1 marks an empty cache, so the first request for a real height takes a measurement.
  int height = -1;
  CSize size;
};
thread_local MarkerFontCache t_markerFont;
}  // namespace

CZRScatterStyle::CZRScatterStyle() { m_dDpiScale = CFontMetrics(12).dpiScale(); }

// A height of zero or less is ignored and the old one stays. The scale is derived from the font
// height, so both must change together.
void CZRScatterStyle::setFontHeight(int h) {
  if (h <= 0 || h == m_nFontHeight) return;
  m_nFontHeight = h;
  m_dDpiScale = CFontMetrics(h).dpiScale();
}

// An estimate, not a measurement of the string: the number of UTF-16 units times the average
// character width. Three characters at an average of 7 by 14 give 21 by 14, and a character
// outside the basic plane counts twice.
CSize CZRScatterStyle::textSize(int fontHeight, const std::string& s) const {
  if (t_markerFont.height != fontHeight) {
    CFontMetrics metrics(fontHeight);
    t_markerFont.size = metrics.GetTextAvgSize(fontHeight);
    // The height is stored last, so if measuring throws, the cache still describes the old height.
    t_markerFont.height = fontHeight;
  }
  const int chars = int(Utf8ToUtf16(s).size());
  return CSize(chars * t_markerFont.size.cx, t_markerFont.size.cy);
}

void CZRScatterStyle::drawText(CDrawBoardDc* dc, double x, double y, const std::string& s) const {
  // The converted string is a temporary that lives until the end of this statement, so its pointer
  // is valid only during the call.
  dc->Text(float(RoundHalfUp(x)), float(RoundHalfUp(y)), float(m_dDpiScale * m_nFontHeight), Utf8ToUtf16(s).c_str(),
           m_cPen.color(), 0xFFFFFFFF);
}

void CZRScatterStyle::drawShape(CDrawBoardDc* dc, double x, double y, bool selected) const {
  // A centre 2^30 pixels or more away (NaN included) lies off every surface,
  // and its int pixels, the marker's size added, would leave the int range.
  if (!(std::fabs(x) < kFarPixel && std::fabs(y) < kFarPixel)) return;
  // Half the marker size in scaled pixels. Rings use values cut to whole pixels, squares and cross
  // lines the exact ones: with size 7 and scale 1, d is 3.5 and D is 3.
  const double d = m_dSize / 2 * m_dDpiScale;
  const int ix = int(x), iy = int(y), D = int(d);
  const int w = m_cPen.width(), st = m_cPen.style();
  const unsigned c = m_cPen.color();
  auto ring = [&](int r, bool fill) {
    dc->DrawEllipse(float(ix - r), float(iy - r), float(ix + r), float(iy + r), fill, w, c, st);
  };
  switch (int(m_eShape)) {
    case ShapeSquare:
      dc->DrawRect(float(x - d), float(y - d), float(x + d), float(y + d), false, w, c, st);
      break;
    case ShapeCrossCircle:
      ring(D, false);
      dc->DrawSectionLine(float(x), float(y - d), float(x), float(y + d), 0, c, st);
      dc->DrawSectionLine(float(x - d), float(y), float(x + d), float(y), 0, c, st);
      break;
    case ShapeRingDot:
      // The filled disc is drawn before the outer ring, so the ring is not painted over.
      ring(int(d * 0.866), true);
      ring(D, false);
      if (selected) drawSelectionCorners(dc, x, y);
      break;
    case ShapeRingSquare: {
      CMyArray<float> xs, ys;
      // The fifth point repeats the first, which closes the square, since it is drawn as an open
      // polyline.
      for (double v : {x - d, x + d, x + d, x - d, x - d}) xs.Add(float(v));
      for (double v : {y - d, y - d, y + d, y + d, y - d}) ys.Add(float(v));
      dc->DrawContinueLine(xs, ys, w, c, st);
      break;
    }
    case ShapeRingText: {
      ring(D, false);
      CSize size = textSize(m_nFontHeight, m_strText);
      const CPoint off = textOffset(size);
      drawText(dc, ix + off.x, iy + off.y, m_strText);
      if (selected) drawSelectionCorners(dc, x, y);
      break;
    }
    default:
      break;
  }
}

// Marks a selected marker with four corner brackets instead of a full frame. For size 8, h and r
// are 5 and L is 3, so each 10-pixel side shows 3 pixels at either end and a gap of 4.
void CZRScatterStyle::drawSelectionCorners(CDrawBoardDc* dc, double x, double y) const {
  const double h = m_dSize / 2 + 1;
  const int r = int(h), ix = int(x), iy = int(y), L = int(h * 0.6);
  const float l = float(ix - r), t = float(iy - r), rr = float(ix + r), b = float(iy + r);
  const int w = m_cPen.width(), st = m_cPen.style();
  const unsigned c = m_cPen.color();
  // One segment per row, two for each corner, going clockwise from the top left.
  const float segs[8][4] = {{l, t, l + L, t}, {rr - L, t, rr, t}, {rr, t, rr, t + L}, {rr, b - L, rr, b},
                            {rr, b, rr - L, b}, {l + L, b, l, b}, {l, b, l, b - L}, {l, t + L, l, t}};
  for (const auto& s : segs) dc->DrawSectionLine(s[0], s[1], s[2], s[3], w, c, st);
}

CZRGraph::CZRGraph(CZRAxis* keyAxis, CZRAxis* valueAxis) : CZRAbstractPlottable(keyAxis, valueAxis) {
  m_dDpiScale = CFontMetrics(10).dpiScale();
  setLineStyle(SolidLine);
}

// Keys must ascend strictly: 1, 2, 2 counts as unsorted, and so does a NaN among two or more keys,
// because the comparison is negated. No points or a single point counts as sorted.
bool CZRGraph::TestDataIsSorted(const std::vector<double>& keys, int count) {
  for (int i = 1; i < count; ++i)
    if (!(keys[i] > keys[i - 1])) return false;
  return true;
}

// Replaces all earlier data. m_bDataSorted must always describe the current m_cData, because
// DrawnBounds trusts it to choose the binary search; code that changes the points has to renew the
// flag. The shorter length is used should execution go on after the report.
void CZRGraph::setData(const std::vector<double>& keys, const std::vector<double>& values) {
  m_dataMap.clear();
  m_cData.clear();
  MY_ASSERT(keys.size() == values.size());
  const int n = int(std::min(keys.size(), values.size()));
  m_bDataSorted = TestDataIsSorted(keys, n);
  m_cData.reserve(size_t(n));
  for (int i = 0; i < n; ++i) m_cData.push_back(CZRData{keys[i], values[i]});
}

// Narrows to two neighbouring indices around x. It needs at least one point and an x between the
// first and last keys; a single point gives lo = hi = 0. For keys 1, 3, 5, 7 and x = 5 the result
// is lo 1 and hi 2: an exact match ends up at hi, except a match with the first key, which stays
// at lo.
void CZRGraph::Bisect(double x, int& lo, int& hi) const {
  lo = 0;
  hi = int(m_cData.size()) - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (x > m_cData[size_t(mid)].key) lo = mid; else hi = mid;
  }
}

// Gives the point at x or, failing that, the last one before it, so that the segment entering the
// view from outside is drawn too. For keys 1, 3, 5, 7, x = 4 gives 1 and x = 5 gives 2. An x past
// the last key gives n, which marks an empty view.
int CZRGraph::lowerBound(double x) const {
  const int n = int(m_cData.size());
  if (n == 0 || x < m_cData[0].key) return 0;
  if (x > m_cData[size_t(n - 1)].key) return n;
  int lo, hi;
  Bisect(x, lo, hi);
  if (m_cData[size_t(hi)].key == x) return hi;
  return hi > 0 ? hi - 1 : hi;
}

// The counterpart for the right end: the point at x or the first one after it, so x = 4 in keys 1,
// 3, 5, 7 gives 2. Past the last key it gives the last index, not n.
int CZRGraph::upperBound(double x) const {
  const int n = int(m_cData.size());
  if (n == 0 || x < m_cData[0].key) return 0;
  if (x > m_cData[size_t(n - 1)].key) return n - 1;
  int lo, hi;
  Bisect(x, lo, hi);
  if (m_cData[size_t(lo)].key == x) return lo;
  return lo < n - 1 ? lo + 1 : lo;
}

// The bounds are inclusive and assume sorted keys. For keys 1, 3, 5, 7 and the range 4 to 6 they
// are 1 and 3, count 3. A range past the last key gives lower n and upper n - 1, so the count is
// 0; a range before the first key still yields point 0.
void CZRGraph::getVisibleDataBounds(int& lower, int& upper, int& count) const {
  MY_ASSERT(m_pKeyAxis != nullptr);
  if (m_cData.empty()) {
    lower = upper = -1;
    count = 0;
    return;
  }
  const CZRRange r = m_pKeyAxis->range();
  lower = lowerBound(r.m_dLower);
  upper = upperBound(r.m_dUpper);
  count = upper - lower + 1;
}

// The result reuses CZRData for a pixel position: key holds x and value holds y, whichever way the
// key axis runs. A vertical key axis therefore swaps the two.
CZRData CZRGraph::PixelOf(const CZRData& d) const {
  const double k = m_pKeyAxis->coordToPixel(d.key), v = m_pValueAxis->coordToPixel(d.value);
  return m_pKeyAxis->orientation() == Vertical ? CZRData{v, k} : CZRData{k, v};
}

void CZRGraph::getPoltData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const {
  switch (m_eLineStyle) {
    case SolidLine:
    case LineArrowLine: getLinePlotData(linePoints, markerPoints); break;
    case DashLine: getDashPlotData(linePoints, markerPoints); break;
    case DashArrowLine: getDashArrowPlotData(linePoints, markerPoints); break;
    default: break;
  }
}

// Chooses the inclusive index range to draw. Unsorted data can't be searched, so all of it is
// taken. On false the bounds must not be used as indices, since lower may be n or -1.
bool CZRGraph::DrawnBounds(int& lower, int& upper, int& count) const {
  MY_ASSERT(m_pKeyAxis && m_pValueAxis);
  const int n = int(m_cData.size());
  lower = 0;
  upper = n - 1;
  count = n;
  if (m_bDataSorted) getVisibleDataBounds(lower, upper, count);
  if (count <= 0) return false;
  MY_ASSERT(lower >= 0 && upper < n);
  return true;
}

// Line points are converted to pixels here, while markers stay in axis coordinates until
// drawScatterPlot converts them. With nothing to draw, both vectors are left as they came.
void CZRGraph::getLinePlotData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const {
  MY_ASSERT(linePoints != nullptr);
  int lower, upper, count;
  if (!DrawnBounds(lower, upper, count)) return;
  linePoints->reserve(size_t(count) + 2);
  linePoints->resize(size_t(count));
  if (markerPoints) markerPoints->resize(size_t(count));
  for (int j = lower; j <= upper; ++j) {
    if (markerPoints) (*markerPoints)[size_t(j - lower)] = m_cData[size_t(j)];
    (*linePoints)[size_t(j - lower)] = PixelOf(m_cData[size_t(j)]);
  }
}

// Points belong together as (0,1), (2,3) and so on, each pair being one arrow. The range is
// widened to whole pairs so that an arrow cut by the edge of the view keeps its direction. With 10
// points and bounds 3 to 6, the points 2 to 7 are taken, three full pairs; markers still cover
// only 3 to 6.
void CZRGraph::getDashArrowPlotData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const {
  MY_ASSERT(linePoints != nullptr);
  const int n = int(m_cData.size());
  int lower, upper, count;
  if (!DrawnBounds(lower, upper, count)) return;
  int first = lower, last = upper, m = count;
  if (lower % 2 == 1) {
    first = lower - 1;
    ++m;
  }
  // An even last index with no successor stays unpaired, because there is no point to add.
  if (upper % 2 == 0 && upper < n - 1) {
    last = upper + 1;
    ++m;
  }
  linePoints->reserve(size_t(m) + 2);
  linePoints->resize(size_t(m));
  if (markerPoints) markerPoints->resize(size_t(count));
  for (int j = first; j <= last; ++j) {
    (*linePoints)[size_t(j - first)] = PixelOf(m_cData[size_t(j)]);
    if (markerPoints && j >= lower && j <= upper) (*markerPoints)[size_t(j - lower)] = m_cData[size_t(j)];
  }
}

// Replaces each run of step points by its lowest and highest value, both at the key of the run's
// first point, so peaks survive with far fewer points. A run with values 4, 9, 2 becomes 2 and 9.
// Fewer points than kThinningGroups give a step of 1 and stay unchanged.
void CZRGraph::ThinLinePoints(std::vector<CZRData>& points) {
  const size_t n = points.size();
  const size_t step = n / kThinningGroups + 1;
  if (step <= 1) return;
  std::vector<CZRData> out;
  out.reserve(2 * (n / step + 1));
  for (size_t i = 0; i < n; i += step) {
    const size_t end = std::min(i + step, n);
    double lo = points[i].value, hi = points[i].value;
    for (size_t k = i + 1; k < end; ++k) {
      lo = std::min(lo, points[k].value);
      hi = std::max(hi, points[k].value);
    }
    out.push_back(CZRData{points[i].key, lo});
    out.push_back(CZRData{points[i].key, hi});
  }
  points.swap(out);
}

// The order of calls sets the layering: fill first, then lines, then markers on top. Thinning
// affects only the line points. Nothing is drawn for an empty key range or without data.
void CZRGraph::draw(CDrawBoardDc* dc) {
  MY_ASSERT(m_pKeyAxis && m_pValueAxis);
  if (m_pKeyAxis->range().size() <= 0 || m_cData.empty()) return;
  std::vector<CZRData> linePoints;
  std::vector<CZRData> markers;
  const bool withMarkers = !m_cScatterStyle.isNone();
  getPoltData(&linePoints, withMarkers ? &markers : nullptr);
  ThinLinePoints(linePoints);
  drawFill(dc, &linePoints);
  switch (m_eLineStyle) {
    case ImpulseLine: drawImpulsePlot(dc, &linePoints); break;
    case DashArrowLine: drawDashArrowPlot(dc, &linePoints); break;
    case LineArrowLine: drawLineArrowPlot(dc, &linePoints); break;
    case DashLine: drawDashPlot(dc, &linePoints); break;
    case NoLine: break;
    default: drawLinePlot(dc, &linePoints); break;
  }
  if (withMarkers) {
    // Must come before the markers, because drawShape takes width, colour and style from the
    // scatter style's own pen.
    m_cScatterStyle.applyPen(dc, m_cPen);
    drawScatterPlot(dc, &markers);
  }
}

namespace {
void ToArrays(const std::vector<CZRData>& points, CMyArray<float>& x, CMyArray<float>& y) {
  x.SetArraySize(int(points.size()));
  y.SetArraySize(int(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    x[int(i)] = float(points[i].key);
    y[int(i)] = float(points[i].value);
  }
}
}  // namespace

void CZRGraph::drawLinePlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const {
  if (linePoints->size() < 2) return;  // the canvas would draw nothing
  const CZRPen p = mainPen();
  CMyArray<float> x, y;
  ToArrays(*linePoints, x, y);
  dc->DrawContinueLine(x, y, p.width(), p.color(), p.style());
}

void CZRGraph::drawDashPlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const {
  if (linePoints->size() < 2) return;
  const CZRPen p = mainPen();
  CMyArray<float> x, y;
  ToArrays(*linePoints, x, y);
  dc->DrawDashLine(x, y, p.width(), p.color(), p.style(), 2);
}

template <typename T>
void CZRGraph::GetDashArrowPLotData(const std::vector<CZRData>* points, double length, double angle, CMyArray<T>& x,
                                    CMyArray<T>& y, int group) const {
  MY_ASSERT(group >= 1);
  const int n = int(points->size());
  // Group 1 puts a head on every segment of a connected line, n - 1 in all. A larger group gets
  // one head, on its last two points, and an incomplete group at the end gets none: 5 points in
  // pairs give 2 heads.
  const int heads = group == 1 ? std::max(0, n - 1) : n / group;
  x.SetArraySize(0);
  x.ExpandMem(3 * heads);
  y.SetArraySize(0);
  y.ExpandMem(3 * heads);
  const double th = M_PI * angle / 180, c = std::cos(th), s = std::sin(th);
  for (int k = 0; k < heads; ++k) {
    const int ia = group == 1 ? k : k * group + group - 2;
    const CZRData& A = (*points)[size_t(ia)];
    const CZRData& B = (*points)[size_t(ia + 1)];
    // Coinciding points have no direction, and the zero length would turn the division below into
    // NaN. The arrays may thus hold fewer than 3 * heads points.
    if (A.key == B.key && A.value == B.value) continue;
    double dx = A.key - B.key, dy = A.value - B.value;
    const double len = std::hypot(dx, dy);
    dx = dx / len * length;
    dy = dy / len * length;
    x.Add(T(B.key + dx * c - dy * s));
    y.Add(T(B.value + dx * s + dy * c));
    x.Add(T(B.key));
    y.Add(T(B.value));
    x.Add(T(B.key + dx * c + dy * s));
    y.Add(T(B.value + dy * c - dx * s));
  }
}
// The template body is in this source file, so the float version is instantiated here for callers
// in other translation units to link against.
template void CZRGraph::GetDashArrowPLotData<float>(const std::vector<CZRData>*, double, double, CMyArray<float>&,
                                                    CMyArray<float>&, int) const;

void CZRGraph::drawDashArrowPlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const {
  const CZRPen p = mainPen();
  const double length = m_dLineStyleAccessorySize * m_dDpiScale;
  CMyArray<float> hx, hy, x, y;
  GetDashArrowPLotData<float>(linePoints, length, m_dDashArrowAngle, hx, hy, 2);
  ToArrays(*linePoints, x, y);
  dc->DrawDashLine(x, y, p.width(), p.color(), p.style(), 2);
  // Each head is three consecutive points, hence group size 3, while the shafts above go in pairs.
  dc->DrawDashLine(hx, hy, p.width(), p.color(), p.style(), 3);
}

void CZRGraph::drawLineArrowPlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const {
  const CZRPen p = mainPen();
  const double length = m_dLineStyleAccessorySize * m_dDpiScale;
  CMyArray<float> hx, hy, x, y;
  GetDashArrowPLotData<float>(linePoints, length, m_dDashArrowAngle, hx, hy, 1);
  ToArrays(*linePoints, x, y);
  dc->DrawContinueLine(x, y, p.width(), p.color(), p.style());
  // The start of the line gets a square with sides as long as the arrowheads, centred on the first
  // drawn point: a length of 8 reaches 4 pixels each way.
  if (!linePoints->empty()) {
    const double x0 = (*linePoints)[0].key, y0 = (*linePoints)[0].value, h = length / 2;
    CMyArray<float> sx, sy;
    for (double v : {x0 - h, x0 + h, x0 + h, x0 - h, x0 - h}) sx.Add(float(v));
    for (double v : {y0 - h, y0 - h, y0 + h, y0 + h, y0 - h}) sy.Add(float(v));
    dc->DrawContinueLine(sx, sy, p.width(), p.color(), p.style());
  }
  dc->DrawDashLine(hx, hy, p.width(), p.color(), p.style(), 3);
}

void CZRGraph::drawScatterPlot(CDrawBoardDc* dc, std::vector<CZRData>* markerPoints) const {
  MY_ASSERT(m_pKeyAxis && m_pValueAxis);
  for (const CZRData& d : *markerPoints) {
    // Markers arrive in axis coordinates, so this is their only conversion to pixels. They are
    // drawn as unselected, without corner brackets.
    const CZRData p = PixelOf(d);
    m_cScatterStyle.drawShape(dc, p.key, p.value, false);
  }
}
