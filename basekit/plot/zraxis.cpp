/*
 * Maps values to pixels for one axis of a plot rectangle, makes its ticks and labels, measures the
 * margin they need and draws them together with the grid lines. setupTickVectors fills the tick
 * vectors and the index bounds of the visible ticks; margin, axis and grid drawing read them, so
 * it has to run again after the range or scale changes. Setters that affect the size merely mark
 * the cached margin as stale. The rectangle is asked for anew at each conversion, and an axis
 * without one works on an empty rectangle.
 */
#include "basekit/plot/zraxis.h"

#include <cmath>
#include <cstdint>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/plot/zraxisrect.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(double v) { return int(std::floor(v + 0.5)); }

// Average character width and character height of the text font at one
// height. Each drawing thread keeps its own last value, so plots drawn on
// different threads never read a half-written entry.
struct FontSizeCache {
  // Starts at -1 so that the first real height is measured rather than taken from the empty entry.
  int height = -1;
  CSize size;
};
CSize CachedAvgSize(FontSizeCache& cache, int height) {
  if (cache.height != height) {
    CFontMetrics metrics(height);
    cache.size = metrics.GetTextAvgSize(height);
    cache.height = height;
  }
  return cache.size;
}
// Each cache holds a single height. One shared entry would be measured again whenever tick labels
// and axis label of different heights took turns.
thread_local FontSizeCache t_maxLabelCache;
thread_local FontSizeCache t_labelDataCache;
thread_local FontSizeCache t_axisLabelCache;
}  // namespace

CZRAxis::CZRAxis(CZRAxisRect* axisRect, AxisType type)
    : m_eAxisType(type),
      m_pAxisRect(axisRect),
      m_eOrientation(type == TopAxis || type == BottomAxis ? Horizontal : Vertical),
      m_dScaleLogBaseLogInv(1.0 / std::log(10.0)) {
  m_bAntialiased = false;
  switch (type) {
    case LeftAxis: m_nTickLabelPadding = 5; m_nLabelPadding = 10; break;
    case RightAxis: m_nTickLabelPadding = 7; m_nLabelPadding = 12; break;
    case TopAxis: m_nTickLabelPadding = 3; m_nLabelPadding = 6; break;
    case BottomAxis: m_nTickLabelPadding = 3; m_nLabelPadding = 3; break;
  }
  // The axis owns its grid and deletes it in the destructor; the grid starts hidden.
  m_pGrid = new CZRGrid(this);
  m_pGrid->setVisible(0);
}

CZRAxis::~CZRAxis() {
  delete m_pGrid;
  m_pGrid = nullptr;
}

void CZRAxis::setVisible(int v) {
  // Compared before the base class is told of the new value. A hidden axis has a margin of 0, so a
  // change makes the cached one stale.
  if (v != m_nVisible) m_bCachedMarginValid = false;
  CZRLayerable::setVisible(v);
}

void CZRAxis::setAutoTickCount(int n) {
  // Asserted before the store, so a rejected count does not replace the old one.
  if (n != m_nAutoTickCount) MY_ASSERT(n >= 1);
  SetInvalidating(m_nAutoTickCount, n);
}

void CZRAxis::setTickStep(double step) {
  if (step != m_dTickStep) {  // a NaN always differs
    m_dTickStep = step;
    m_bCachedMarginValid = false;
  }
}

void CZRAxis::setScaleType(ScaleType type) {
  if (type == m_eScaleType) return;
  m_eScaleType = type;
  // Logarithmic mapping divides the bounds and takes logarithms, so the range must not touch or
  // cross zero.
  if (type == LogScale) m_cRange = m_cRange.sanitizedForLogScale();
  m_bCachedMarginValid = false;
}

void CZRAxis::setScaleLogBase(double base) {
  // A base of 1 would have logarithm 0, and the tick loops, which multiply or divide by the base,
  // would never advance.
  MY_ASSERT(base > 1);
  m_dScaleLogBase = base;
  // Kept as an inverse so that baseLog needs one multiplication: for base 2, ln 8 × 1 / ln 2 gives
  // 3.
  m_dScaleLogBaseLogInv = 1.0 / std::log(base);
  m_bCachedMarginValid = false;
}

void CZRAxis::setRange(double lower, double upper) {
  if (m_bMaxRangeUpperLimit || m_bMaxRangeLowerLimit) {
    // Checked before the width is taken from the bounds, since the shifts below rely on it.
    if (!CZRRange::validRange(lower, upper)) return;
    const double width = upper - lower;
    // A range wholly outside a limit is moved back with its width kept: under limits 0 to 10, a
    // request for 12 to 15 becomes 7 to 10.
    if (m_bMaxRangeUpperLimit && lower > m_cMaxRange.m_dUpper) {
      upper = m_cMaxRange.m_dUpper;
      lower = upper - width;
    }
    if (m_bMaxRangeLowerLimit && m_cMaxRange.m_dLower > upper) {
      lower = m_cMaxRange.m_dLower;
      upper = lower + width;
    }
    // What still sticks out is cut: 8 to 12 becomes 8 to 10, and 12 to 30, first moved to -8 to
    // 10, becomes 0 to 10.
    if (m_bMaxRangeLowerLimit && m_cMaxRange.m_dLower > lower) lower = m_cMaxRange.m_dLower;
    if (m_bMaxRangeUpperLimit && upper > m_cMaxRange.m_dUpper) upper = m_cMaxRange.m_dUpper;
  }
  // An unchanged range returns here and so keeps the cached margin valid.
  if (lower == m_cRange.m_dLower && upper == m_cRange.m_dUpper) return;
  // Checked again because the cuts can collapse a range: 10 to 12 under an upper limit of 10
  // becomes 10 to 10.
  if (!CZRRange::validRange(lower, upper)) return;
  CZRRange r;
  r.m_dLower = lower;
  r.m_dUpper = upper;
  m_cRange = m_eScaleType == LogScale ? r.sanitizedForLogScale() : r.sanitizedForLinScale();
  m_bCachedMarginValid = false;
}

void CZRAxis::setRange(double position, double size, AlignmentFlag alignment) {
  // The alignment tells which part of the range position names: with position 10 and size 4, 1
  // gives 10 to 14, 2 gives 6 to 10 and other values give 8 to 12.
  if (alignment == 1)
    setRange(position, position + size);
  else if (alignment == 2)
    setRange(position - size, position);
  else
    setRange(position - size / 2, position + size / 2);
}

void CZRAxis::setMaxRange(double lower, double upper) {
  if (lower == m_cMaxRange.m_dLower && upper == m_cMaxRange.m_dUpper) return;
  if (!CZRRange::validRange(lower, upper)) return;
  CZRRange r;
  r.m_dLower = lower;
  r.m_dUpper = upper;
  m_cMaxRange = m_eScaleType == LogScale ? r.sanitizedForLogScale() : r.sanitizedForLinScale();
  // Setting the current range again lets new limits act at once instead of at the next range
  // change.
  setRange(CZRRange(m_cRange));
}

void CZRAxis::scaleRange(double factor, double center) {
  const double lower = m_cRange.m_dLower, upper = m_cRange.m_dUpper;
  double nl, nu;
  if (m_eScaleType == LinearScale) {
    // The center keeps its place and a factor below 1 zooms in: 0 to 10 with factor 0.5 about 4
    // becomes 2 to 7.
    nl = (lower - center) * factor + center;
    nu = (upper - center) * factor + center;
  } else {
    // Bounds and center need the same sign, or the ratios below would be negative and their
    // fractional powers NaN.
    MY_ASSERT((upper < 0 && center < 0) || (upper > 0 && center > 0));
    // Scales the distance in logarithms: 1 to 100 with factor 0.5 about 10 becomes about 3.16 to
    // 31.6.
    nl = center * std::pow(lower / center, factor);
    nu = center * std::pow(upper / center, factor);
  }
  if (CZRRange::validRange(nl, nu)) setRange(nl, nu);
  m_bCachedMarginValid = false;
}

void CZRAxis::setScaleRatio(const CZRAxis* other, double ratio) {
  // Gives this axis ratio times the other's value units per pixel. If the other shows 10 units on
  // 100 pixels, ratio 1 and 300 pixels here give a size of 30, set about the present center.
  const double size = ratio * other->m_cRange.size() * axisRectPixelSize() / other->axisRectPixelSize();
  setRange(m_cRange.center(), size, AlignCenter);
}

CRect CZRAxis::InnerRect() const { return m_pAxisRect ? m_pAxisRect->rect() : CRect(); }

int CZRAxis::axisRectPixelSize() const {
  const CRect r = InnerRect();
  return m_eOrientation == Horizontal ? r.Width() : r.Height();
}

CZRAxis::AxisType CZRAxis::marginSideToAxisType(MarginSide side) {
  switch (side) {
    case MarginLeft: return LeftAxis;
    case MarginRight: return RightAxis;
    case MarginTop: return TopAxis;
    case MarginBottom: return BottomAxis;
    default: break;
  }
  MY_ASSERT(false);
  return LeftAxis;
}

double CZRAxis::baseLog(double v) const { return std::log(v) * m_dScaleLogBaseLogInv; }
double CZRAxis::basePow(double e) const { return std::pow(m_dScaleLogBase, e); }

double CZRAxis::coordToPixel(double v) const {
  const CRect r = InnerRect();
  const double L = r.left, R = r.right, T = r.top, B = r.bottom, W = r.Width(), H = r.Height();
  const double lower = m_cRange.m_dLower, upper = m_cRange.m_dUpper, size = upper - lower;
  const bool horizontal = m_eOrientation == Horizontal;
  const bool rev = m_bRangeReversed;
  if (m_eScaleType == LinearScale) {
    // With left 10, width 300 and range 0 to 10, the value 2.5 lands at 85, or at 235 when
    // reversed. Values outside the range are not clamped and land outside the rectangle.
    if (horizontal) return rev ? L + (upper - v) / size * W : L + (v - lower) / size * W;
    return rev ? B - (upper - v) / size * H : B - (v - lower) / size * H;
  }
  // Zero and values of the opposite sign have no place on a logarithmic axis. They are put 200
  // pixels outside the rectangle, beyond the end where they would lie; reversing the range swaps
  // that end.
  if (v >= 0 && upper < 0) {
    if (horizontal) return rev ? L - 200 : R + 200;
    return rev ? B + 200 : T - 200;
  }
  if (v <= 0 && upper > 0) {
    if (horizontal) return rev ? R + 200 : L - 200;
    return rev ? T - 200 : B + 200;
  }
  // Working with quotients serves negative ranges too, as both signs cancel. On 1 to 1000 the
  // value 10 lies at 1/3 of the length; on -100 to -1 the value -10 lies at -1 / -2, the middle.
  const double span = baseLog(upper / lower);
  const double part = rev ? baseLog(upper / v) : baseLog(v / lower);
  return horizontal ? L + part / span * W : B - part / span * H;
}

double CZRAxis::pixelToCoord(double p) const {
  const CRect r = InnerRect();
  const double L = r.left, B = r.bottom, W = r.Width(), H = r.Height();
  const double lower = m_cRange.m_dLower, upper = m_cRange.m_dUpper, size = upper - lower;
  const bool horizontal = m_eOrientation == Horizontal;
  const bool rev = m_bRangeReversed;
  // The fraction of the way from the left or bottom edge; the rest inverts coordToPixel. On a
  // logarithmic range of 1 to 1000, a third of the way gives 1000^(1/3) = 10.
  const double f = horizontal ? (p - L) / W : (B - p) / H;
  if (m_eScaleType == LinearScale) return rev ? upper - f * size : lower + f * size;
  return rev ? upper * std::pow(upper / lower, -f) : lower * std::pow(upper / lower, f);
}

// Finds the first and last tick inside the range, both inclusive, in a vector that must be
// ascending. Ticks 0, 1, 2, 3 with range 0.5 to 2.5 give 1 and 2. An empty result has high below
// low, as with ticks 0 and 10 around a range of 3 to 5, which give low 1 and high 0.
void CZRAxis::visibleTickBounds(int& low, int& high) const {
  const int n = int(m_cTickVector.size());
  low = 0;
  high = -1;
  bool lowFound = false, highFound = false;
  for (int i = 0; i < n; ++i)
    if (m_cTickVector[i] >= m_cRange.m_dLower) {
      low = i;
      lowFound = true;
      break;
    }
  for (int i = n - 1; i >= 0; --i)
    if (m_cRange.m_dUpper >= m_cTickVector[i]) {
      high = i;
      highFound = true;
      break;
    }
  // All ticks lie below the range: low goes one past high so that loops over the bounds do
  // nothing. The next line does the same when all lie above.
  if (!lowFound && highFound) low = high + 1;
  if (lowFound && !highFound) high = low - 1;
}

void CZRAxis::setupTickVectors() {
  // On this early return the vectors and bounds keep their former contents.
  if (!(m_bTicks || m_bTickLabels) || m_cRange.size() <= 0) return;
  if (m_bAutoTicks) generateAutoTicks();
  visibleTickBounds(m_nLowTick, m_nHighTick);
  const int n = int(m_cTickVector.size());
  if (n == 0) {
    m_cSubTickVector.clear();
  } else {
    // Sized for the most subticks there can be, then shortened to the number really stored.
    m_cSubTickVector.assign(size_t(std::max(0, (n - 1) * m_nSubTickCount)), 0.0);
    size_t count = 0;
    if (m_nSubTickCount > 0) {
      // Takes in one tick beyond each visible end, so the partly visible intervals at the borders
      // get subticks too. Ticks 0 to 3 with range 0.5 to 2.5 use all three intervals.
      const int first = m_nLowTick > 0 ? m_nLowTick - 1 : m_nLowTick;
      const int last = m_nHighTick < n - 1 ? m_nHighTick + 1 : m_nHighTick;
      bool stop = false;
      for (int i = first + 1; i <= last && !stop; ++i) {
        // Four subticks between 0 and 1 give a step of 0.2, and so 0.2, 0.4, 0.6 and 0.8.
        const double step = (m_cTickVector[i] - m_cTickVector[i - 1]) / (m_nSubTickCount + 1);
        for (int j = 1; j <= m_nSubTickCount; ++j) {
          const double x = m_cTickVector[i - 1] + j * step;
          if (x < m_cRange.m_dLower) continue;
          // Ticks ascend, so the first subtick above the range ends the outer loop as well.
          if (x > m_cRange.m_dUpper) {
            stop = true;
            break;
          }
          if (count < m_cSubTickVector.size()) m_cSubTickVector[count++] = x;
        }
      }
    }
    m_cSubTickVector.resize(count);
  }
  if (m_bAutoTickLabels) {
    m_cTickVectorLabels.resize(n);
    // Texts are written just for visible ticks; entries outside the bounds keep what they held.
    if (m_eTickLabelType == NumberLabel)
      for (int k = m_nLowTick; k <= m_nHighTick; ++k) m_cTickVectorLabels[k] = WFormat(u"%g", m_cTickVector[k]);
  } else if (int(m_cTickVectorLabels.size()) < n) {
    // Fills missing caller-set labels with empty texts, which placeTickLabel skips; surplus labels
    // are left alone.
    m_cTickVectorLabels.resize(n);
  }
}

void CZRAxis::generateAutoTicks() {
  const double lower = m_cRange.m_dLower, upper = m_cRange.m_dUpper;
  if (m_eScaleType == LinearScale) {
    const auto automaticStep = [this] {
      // The small addend keeps the quotient just below an exact one: 10 over 5 gives 1.999...,
      // which is cut to 1.5, not 2.
      double step = m_cRange.size() / (m_nAutoTickCount + 1e-10);
      const double magnitude = std::pow(10.0, std::floor(std::log(step) / std::log(10.0)));
      const double mantissa = step / magnitude;
      // The mantissa is rounded down, to a multiple of 0.5 below 5 and to a multiple of 2 from
      // there on. With 5 ticks wanted, a size of 7 gives 1.4 and step 1, and a size of 37 gives
      // 7.4 and step 6.
      if (mantissa < 5)
        step = std::trunc(mantissa * 2) / 2 * magnitude;
      else
        step = std::trunc(mantissa / 2) * 2 * magnitude;
      return step;
    };
    if (m_bAutoTickStep) m_dTickStep = automaticStep();
    double step = m_dTickStep;
    if (!m_bAutoTickStep) {
      // A manual step finer than one tick per pixel of the axis (two more for
      // the ticks just outside the range) cannot be drawn, and a zero, NaN or
      // tiny step would ask for more ticks than memory holds: such a range is
      // ticked with the automatic step, and the manual step stays stored.
      const CRect r = InnerRect();
      const double pixels = std::max(0, m_eOrientation == Horizontal ? r.Width() : r.Height());
      const double count = std::ceil(upper / step) - std::floor(lower / step) + 1;
      const double numberLimit = 9e18;  // tick numbers are counted in 64 bits
      // The comparisons are negated so that NaN, for which they are false, also leads to the
      // automatic step.
      if (!(count <= pixels + 2) || !(std::fabs(lower / step) < numberLimit && std::fabs(upper / step) < numberLimit))
        step = automaticStep();
    }
    if (m_bAutoSubTicks) m_nSubTickCount = calculateAutoSubTickCount(step);
    // Rounding outward adds the ticks just outside the range that the border subticks need: 0.5 to
    // 2.5 with step 1 runs from 0 to 3.
    const int64_t first = int64_t(std::floor(lower / step));
    const int64_t last = int64_t(std::ceil(upper / step));
    const int64_t count = std::max<int64_t>(0, last - first + 1);
    m_cTickVector.resize(size_t(count));
    // Multiplying instead of adding the step up keeps rounding errors from growing along the axis.
    for (int64_t i = 0; i < count; ++i) m_cTickVector[size_t(i)] = double(first + i) * step;
    return;
  }
  // Logarithmic ticks are powers of the base; tick step and automatic subtick count play no part
  // here.
  m_cTickVector.clear();
  if (lower > 0 && upper > 0) {
    // Starts at the power at or below the lower bound and ends at the first one reaching the
    // upper: 5 to 500 with base 10 gives 1, 10, 100, 1000.
    double t = basePow(std::trunc(std::floor(baseLog(lower))));
    m_cTickVector.push_back(t);
    while (upper > t && t > 0) {
      t *= m_dScaleLogBase;
      m_cTickVector.push_back(t);
    }
  } else if (lower < 0 && upper < 0) {
    // Mirrored for negative ranges and still ascending: -500 to -5 gives -1000, -100, -10, -1. The
    // test against 0 ends the loop should the division underflow.
    double t = -basePow(std::trunc(std::ceil(baseLog(-lower))));
    m_cTickVector.push_back(t);
    while (upper > t && t < 0) {
      t /= m_dScaleLogBase;
      m_cTickVector.push_back(t);
    }
  } else {
    MY_ASSERT(false);
  }
}

int CZRAxis::calculateAutoSubTickCount(double tickStep) const {
  int result = m_nSubTickCount;
  const double mantissa = tickStep / std::pow(10.0, std::floor(std::log(tickStep) / std::log(10.0)));
  int ip = int(mantissa);
  const double f = mantissa - ip;
  // Logarithm and power leave small errors, so a mantissa within 0.01 of a whole number counts as
  // whole. Step 2 then gets 3 subticks, 0.5 apart, and step 2.5 gets 4 from the table for halves.
  if (f < 0.01 || 1 - f < 0.01) {
    if (1 - f < 0.01) ++ip;
    static const int whole[] = {0, 4, 3, 2, 3, 4, 2, 6, 3, 2};
    if (ip >= 1 && ip <= 9) result = whole[ip];
  } else if (std::fabs(f - 0.5) < 0.01) {
    static const int half[] = {0, 2, 4, 4, 2, 4, 4, 2, 4, 4};
    if (ip >= 1 && ip <= 9) result = half[ip];
  }
  // Other mantissas, such as 1.3, or one rounded up to 10, keep the present count.
  return result;
}

int CZRAxis::calculateMargin() {
  if (m_bCachedMarginValid) return m_nCachedMargin;
  int margin = 0;
  if (m_nVisible) {
    int low = 0, high = -1;
    visibleTickBounds(low, high);
    // Only the part of the ticks pointing outward takes room; negative lengths count as 0.
    if (m_bTicks) margin += std::max(0, std::max(m_nTickLengthOut, m_nSubTickLengthOut));
    if (m_bTickLabels) {
      CSize size(0, 0);
      for (int i = low; i <= high && i < int(m_cTickVectorLabels.size()); ++i)
        getMaxTickLabelSize(m_nTickLabelFontHeight, m_cTickVectorLabels[i], &size);
      // Labels of a horizontal axis cost their height, those of a vertical one their width.
      // Outward ticks of 5, labels 28 wide and a padding of 5 make 38 before axis label and outer
      // padding.
      margin += m_eOrientation == Horizontal ? size.cy : size.cx;
      margin += m_nTickLabelPadding;
    }
    // drawTickLabel multiplies its font height by this scale, which is refreshed here and not
    // while drawing, so the margin has to be calculated first.
    m_dDpiScale = CFontMetrics(m_nTickLabelFontHeight).dpiScale();
    if (!m_strLabel.empty()) margin += m_nLabelPadding + CachedAvgSize(t_axisLabelCache, m_nLabelFontHeight).cy;
    margin += m_nPadding;
  }
  m_nCachedMargin = margin;
  m_bCachedMarginValid = true;
  return margin;
}

void CZRAxis::getMaxTickLabelSize(const int& fontHeight, const std::u16string& text, CSize* maxSize) const {
  const CSize avg = CachedAvgSize(t_maxLabelCache, fontHeight);
  // Allows one character and 2 pixels more than the drawn text: 4 characters of 7 × 15 reserve 35
  // × 17. Width and height grow separately, so callers start from a zero size.
  const int cx = int(text.size() + 1) * avg.cx, cy = avg.cy + 2;
  maxSize->cx = std::max<int>(maxSize->cx, cx);
  maxSize->cy = std::max<int>(maxSize->cy, cy);
}

CSize CZRAxis::getTickLabelData(int fontHeight, const std::u16string& text) {
  const CSize avg = CachedAvgSize(t_labelDataCache, fontHeight);
  return CSize(int(text.size()) * avg.cx, avg.cy);
}

CPoint CZRAxis::getTickLabelDrawOffset(CSize& s) {
  // Moves from the anchor to the text's top left corner so that the label lies outward of the
  // anchor and centred on the tick: a 28 × 15 label on the left axis is moved by (-28, -7).
  switch (m_eAxisType) {
    case LeftAxis: return CPoint(-s.cx, -s.cy / 2);
    case RightAxis: return CPoint(0, -s.cy / 2);
    case TopAxis: return CPoint(-s.cx / 2, -s.cy);
    case BottomAxis: return CPoint(-s.cx / 2, 0);
  }
  return CPoint(0, 0);
}

void CZRAxis::placeTickLabel(CDrawBoardDc* dc, double position, int distance, const std::u16string& text,
                             CSize& tickLabelsSize) {
  if (text.empty()) return;
  const CRect r = InnerRect();
  const int p = int(position);
  CPoint anchor(0, 0);
  switch (m_eAxisType) {
    case LeftAxis: anchor = CPoint(r.left - distance - m_nOffset, p); break;
    case RightAxis: anchor = CPoint(r.right + distance + m_nOffset, p); break;
    case TopAxis: anchor = CPoint(p, r.top - distance - m_nOffset); break;
    case BottomAxis: anchor = CPoint(p, r.bottom + distance + m_nOffset); break;
  }
  CSize size = getTickLabelData(m_nTickLabelFontHeight, text);
  const CPoint point = anchor + getTickLabelDrawOffset(size);
  drawTickLabel(dc, point.x, point.y, text);
  tickLabelsSize.cx = std::max<int>(tickLabelsSize.cx, size.cx);
  tickLabelsSize.cy = std::max<int>(tickLabelsSize.cy, size.cy);
}

void CZRAxis::drawTickLabel(CDrawBoardDc* dc, double x, double y, const std::u16string& text) {
  dc->Text(float(RoundHalfUp(x)), float(RoundHalfUp(y)), float(m_dDpiScale * m_nTickLabelFontHeight), text.c_str(),
           m_nTickLabelColor, 0xFFFFFFFF);
}

void CZRAxis::draw(CDrawBoardDc* dc) {
  const CRect r = InnerRect();
  CPoint origin(0, 0);
  switch (m_eAxisType) {
    case LeftAxis: origin = CPoint(r.left - m_nOffset, r.bottom); break;
    case RightAxis: origin = CPoint(r.right + m_nOffset, r.bottom); break;
    case TopAxis: origin = CPoint(r.left, r.top - m_nOffset); break;
    case BottomAxis: origin = CPoint(r.left, r.bottom + m_nOffset); break;
  }
  // Right and top axes are shifted one pixel outward; base line and ticks share the shift and so
  // stay joined.
  const int xc = m_eAxisType == RightAxis ? 1 : 0;
  const int yc = m_eAxisType == TopAxis ? -1 : 0;
  CPoint start = origin + CPoint(xc, yc);
  CPoint end = m_eOrientation == Horizontal ? origin + CPoint(r.Width() + xc, yc) : origin + CPoint(xc, yc - r.Height());
  if (m_bRangeReversed) std::swap(start, end);
  dc->DrawSectionLine(float(start.x), float(start.y), float(end.x), float(end.y), m_cBasePen.width(),
                      m_cBasePen.color(), m_cBasePen.style());
  // Sign that turns "in" toward the rectangle on each side. A left axis at x = 50 with in 5 and
  // out 2 draws from 48 to 55; a bottom axis at y = 170 draws from 172 to 165.
  const int d = (m_eAxisType == BottomAxis || m_eAxisType == RightAxis) ? -1 : 1;
  auto tick = [&](double value, int in, int out, const CZRPen& pen) {
    const double t = coordToPixel(value);
    if (m_eOrientation == Horizontal) {
      const int x = RoundHalfUp(t + xc);
      dc->DrawSectionLine(float(x), float(RoundHalfUp(origin.y - out * d + yc)), float(x),
                          float(RoundHalfUp(origin.y + in * d + yc)), pen.width(), pen.color(), pen.style());
    } else {
      const int y = RoundHalfUp(t + yc);
      dc->DrawSectionLine(float(RoundHalfUp(origin.x - out * d + xc)), float(y),
                          float(RoundHalfUp(origin.x + in * d + xc)), float(y), pen.width(), pen.color(), pen.style());
    }
  };
  const int n = int(m_cTickVector.size());
  if (m_bTicks) {
    // The bounds date from the last setup, so they are also held within the present vector size.
    for (int i = std::max(0, m_nLowTick); i <= m_nHighTick && i < n; ++i)
      tick(m_cTickVector[i], m_nTickLengthIn, m_nTickLengthOut, m_cTickPen);
    if (m_nSubTickCount > 0)
      for (double v : m_cSubTickVector) tick(v, m_nSubTickLengthIn, m_nSubTickLengthOut, m_cSubTickPen);
  }
  if (m_bTickLabels) {
    // Labels begin beyond the longer of the two outward tick lengths, the same sum that
    // calculateMargin reserves.
    const int distance = std::max(0, std::max(m_nTickLengthOut, m_nSubTickLengthOut)) + m_nTickLabelPadding;
    CSize size(0, 0);
    for (int i = std::max(0, m_nLowTick); i <= m_nHighTick && i < n && i < int(m_cTickVectorLabels.size()); ++i)
      placeTickLabel(dc, coordToPixel(m_cTickVector[i]), distance, m_cTickVectorLabels[i], size);
  }
}

// Grid.

bool CZRGrid::UseFixed() const { return m_bFixGrid && m_pParentAxis->scaleType() == CZRAxis::LinearScale; }

void CZRGrid::Line(CDrawBoardDc* dc, double t, const CZRPen& pen) const {
  const CRect r = m_pParentAxis->axisRect() ? m_pParentAxis->axisRect()->rect() : CRect();
  if (m_pParentAxis->orientation() == Horizontal)
    dc->DrawSectionLine(float(t), float(r.bottom), float(t), float(r.top), pen.width(), pen.color(), pen.style());
  else
    dc->DrawSectionLine(float(r.left), float(t), float(r.right), float(t), pen.width(), pen.color(), pen.style());
}

void CZRGrid::draw(CDrawBoardDc* dc) {
  MY_ASSERT(m_pParentAxis != nullptr);
  // Drawn first so that the main lines lie on top where they cross.
  if (m_bSubGridVisible) drawSubGridLines(dc);
  drawGridLines(dc);
}

void CZRGrid::drawGridLines(CDrawBoardDc* dc) const {
  MY_ASSERT(m_pParentAxis != nullptr);
  // Fixed lines advance by a constant value step, so a logarithmic axis falls back to lines at its
  // ticks.
  if (UseFixed())
    drawFixedGridLines(dc);
  else
    drawStickWithLabelGridLines(dc);
}

void CZRGrid::drawSubGridLines(CDrawBoardDc* dc) const {
  MY_ASSERT(m_pParentAxis != nullptr);
  if (UseFixed())
    drawFixedSubGridLines(dc);
  else
    drawStickWithLabelSubGridLines(dc);
}

void CZRGrid::drawStickWithLabelGridLines(CDrawBoardDc* dc) const {
  MY_ASSERT(m_pParentAxis != nullptr);
  const CZRAxis& a = *m_pParentAxis;
  const CZRRange range = a.range();
  const std::vector<double>& ticks = a.tickVector();
  const int low = std::max(0, a.lowTick());
  const int high = std::min(a.highTick(), int(ticks.size()) - 1);
  int zero = -1;
  if (range.m_dLower < 0 && 0 < range.m_dUpper) {
    // A tick within a millionth of the range size counts as zero, 2e-6 for -1 to 1, so a rounding
    // error does not lose the zero line. Zero exactly on a border gets the ordinary pen.
    const double eps = range.size() * 1e-6;
    for (int i = low; i <= high; ++i)
      if (std::fabs(ticks[i]) < eps) {
        zero = i;
        Line(dc, a.coordToPixel(ticks[i]), m_cZeroLinePen);
        break;
      }
  }
  for (int i = low; i <= high; ++i)
    if (i != zero) Line(dc, a.coordToPixel(ticks[i]), m_cPen);
}

void CZRGrid::drawStickWithLabelSubGridLines(CDrawBoardDc* dc) const {
  MY_ASSERT(m_pParentAxis != nullptr);
  for (double v : m_pParentAxis->subTickVector()) Line(dc, m_pParentAxis->coordToPixel(v), m_cSubGridPen);
}

void CZRGrid::drawFixedGridLines(CDrawBoardDc* dc) const {
  MY_ASSERT(m_pParentAxis != nullptr);
  const CZRAxis& a = *m_pParentAxis;
  const CZRRange range = a.range();
  const std::vector<double>& ticks = a.tickVector();
  // With fewer than two ticks this draws a single line in the middle of the range.
  double step = range.size() / 2;
  if (ticks.size() > 1) step = ticks[1] - ticks[0];
  if (!(step > 0)) return;  // a step that never advances would never end
  double v = range.m_dLower;
  while (true) {
    // Lines count from the lower bound, not from multiples of the step: range 0.5 to 2.5 with step
    // 1 gives a line at 1.5, and the borders get none.
    v += step;
    if (!(range.m_dLower < v && v < range.m_dUpper)) break;
    Line(dc, a.coordToPixel(v), m_cPen);
  }
}

void CZRGrid::drawFixedSubGridLines(CDrawBoardDc* dc) const {
  MY_ASSERT(m_pParentAxis != nullptr);
  const CZRAxis& a = *m_pParentAxis;
  const CZRRange range = a.range();
  const std::vector<double>& ticks = a.tickVector();
  const int c = a.subTickCount();
  double s = 0;
  // Ticks 1 apart with 4 subticks give 0.2. With fewer than two ticks or subticks s stays 0 and
  // nothing is drawn.
  if (a.subTickVector().size() > 1 && ticks.size() > 1 && c > 0) s = (ticks[1] - ticks[0]) / (c + 1);
  if (!(s > 0)) return;
  const int64_t n = int64_t(std::trunc(range.size() / s)) + 1;
  double v = range.m_dLower;
  for (int64_t i = 1; i <= n - 1; ++i) {
    v += s;
    // Every (c + 1)th position belongs to a main grid line: with 4 subticks, i = 5 and 10 are left
    // out.
    if (i % (c + 1) == 0) continue;
    if (!(range.m_dLower < v && v < range.m_dUpper)) break;
    Line(dc, a.coordToPixel(v), m_cSubGridPen);
  }
}
