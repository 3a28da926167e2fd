/*
 * Does the range arithmetic of plots and measures and draws their text at the screen's DPI.
 * CFontMetrics turns a nominal height into a DPI scale and a whole pixel height. CZRText takes
 * only the scale from it, keeps it, and multiplies its own height by it both to measure and to
 * draw, so the two use one size.
 */
#include "basekit/plot/zrvalues.h"

#include <cmath>
#include <memory>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiservices.h"
#include "platform/win/textconv.h"

CZRRange::CZRRange(double lower, double upper) : m_dLower(lower), m_dUpper(upper) { normalize(); }

void CZRRange::normalize() {
  if (m_dLower > m_dUpper) std::swap(m_dLower, m_dUpper);
}

// Sorting comes first, so lo <= up holds in each branch. The bound farther from 0 keeps its side
// and a tie keeps the positive one: (-10, 5) becomes (-10, -0.001) and (-5, 5) becomes (0.001, 5).
// (0, 0) matches no branch and stays as it is.
CZRRange CZRRange::sanitizedForLogScale() const {
  const double factor = 0.001;
  CZRRange r = sanitizedForLinScale();
  double& lo = r.m_dLower;
  double& up = r.m_dUpper;
  if (lo == 0.0 && up != 0.0) {
    lo = std::min(factor, up * factor);
  } else if (lo != 0.0 && up == 0.0) {
    up = std::max(-factor, lo * factor);
  } else if (lo < 0 && up > 0) {
    if (-lo > up)
      up = std::max(-factor, lo * factor);
    else
      lo = std::min(factor, up * factor);
  }
  return r;
}

CZRRange CZRRange::sanitizedForLinScale() const {
  CZRRange r = *this;
  r.normalize();
  return r;
}

// The comparisons are strict and false for NaN, so a NaN bound is refused.
bool CZRRange::validRange(double lower, double upper) {
  const double width = std::fabs(lower - upper);
  return lower > -maxRange && upper < maxRange && width > minRange && width < maxRange;
}

// A NaN bound in other fails both comparisons and changes nothing.
void CZRRange::expand(const CZRRange& other) {
  if (m_dLower > other.m_dLower) m_dLower = other.m_dLower;
  if (other.m_dUpper > m_dUpper) m_dUpper = other.m_dUpper;
}

CZRRange CZRRange::expanded(const CZRRange& other) const {
  CZRRange r = *this;
  r.expand(other);
  return r;
}

CZRText::CZRText() { m_dDpiScale = CFontMetrics(12).dpiScale(); }

void CZRText::setFontHeight(int h) {
  // The DPI is read again only when the height really changes.
  if (h <= 0 || h == m_nFontHeight) return;
  m_nFontHeight = h;
  m_dDpiScale = CFontMetrics(h).dpiScale();
}

void CZRText::setMinimumSize(const CSize& s) {
  if (s.cx >= 0 && s.cy >= 0) m_cMinimumSize = s;
}

CSize CZRText::textSize(CDrawBoardDc* dc, const std::string& s) {
  CSize size = m_cMinimumSize;
  if (m_bAutoSize) {
    float w = 0, h = 0;
    // The area comes back as floats; the casts below drop the fraction.
    dc->GetTextArea(float(m_dDpiScale * m_nFontHeight), Utf8ToUtf16(s).c_str(), w, h);
    size.cx = std::max<int>(size.cx, int(w));
    size.cy = std::max<int>(size.cy, int(h));
  }
  return size;
}

void CZRText::drawBoxedText(CDrawBoardDc* dc, double x, double y, const std::string& s, const CSize& box) {
  dc->PainRect(float(x), float(y), float(x + box.cx), float(y + box.cy), m_cBackgroundPen.color());
  dc->DrawRect(float(x), float(y), float(x + box.cx), float(y + box.cy), false, m_cBorderPen.width(),
               m_cBorderPen.color(), m_cBorderPen.style());
  drawPlainText(dc, x, y, s);
}

void CZRText::drawPlainText(CDrawBoardDc* dc, double x, double y, const std::string& s) {
  dc->Text(float(x), float(y), float(m_dDpiScale * m_nFontHeight), Utf8ToUtf16(s).c_str(), m_cTextPen.color(),
           0xFFFFFFFF);
}

namespace {
// A small canvas per thread for measuring the text font.
CDrawBoardDc& MeasureCanvas() {
  thread_local std::unique_ptr<CDrawBoardDc> dc;
  if (!dc) dc = std::make_unique<CDrawBoardDc>(1, 1);
  return *dc;
}
}  // namespace

CFontMetrics::CFontMetrics(const int& height) {
  MakeFont(height);
  MY_ASSERT(m_nPixelHeight > 0 && m_nPixelHeight < 100000);
}

void CFontMetrics::MakeFont(int height) {
  int dpi = GetUiScreen()->GetDpi();
  // A screen that reports no usable DPI counts as unscaled.
  if (dpi <= 0) dpi = 96;
  m_dDpiScale = dpi / 96.0;
  // Rounds to the nearest pixel: 13 at 120 DPI is 16.25 and gives 16.
  m_nPixelHeight = int(std::floor(m_dDpiScale * height + 0.5));
  m_nFontHeight = height;
}

CSize CFontMetrics::GetTextAvgSize(int height) {
  // Another height rebuilds this object, so pixelHeight() and dpiScale() answer for the new height
  // afterwards.
  if (height != m_nFontHeight) MakeFont(height);
  MY_ASSERT(m_nPixelHeight > 0 && m_nPixelHeight < 100000);
  CDrawBoardDc& dc = MeasureCanvas();
  const float avg = dc.GetTextAvgWidth(float(m_nPixelHeight));
  float w = 0, h = 0;
  dc.GetTextArea(float(m_nPixelHeight), u"X", w, h);
  return CSize(int(avg), int(h));
}
