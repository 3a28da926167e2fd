/*
 * Draws one curve with optional tick lines and labels straight onto the inherited canvas. The
 * setters store the area, value window, data and ticks without drawing, so Draw has to run after
 * the last change. Draw derives the plot region from the area and the label sizes, then sends each
 * tick and point through the same value-to-pixel conversion, which keeps curve and ticks aligned.
 */
#include "basekit/plot/xyploter.h"

#include <cmath>
#include <string>

#include "basekit/plot/zritem.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

// "%f" of v cut to its first chars characters, as UTF-16.
std::u16string TickLabel(double v, int chars) {
  // The text is cut, not rounded: 0.5 prints as "0.500000" and 4 characters leave "0.50". A
  // negative count keeps the whole text.
  std::string s = AFormat("%f", v);
  if (chars >= 0 && size_t(chars) < s.size()) s.resize(size_t(chars));
  return Utf8ToUtf16(s);
}

}  // namespace

void CXYPloter::SetDrawArea(int left, int top, int width, int height, int resize) {
  m_nAreaLeft = left;
  m_nAreaTop = top;
  m_nAreaWidth = width;
  m_nAreaHeight = height;
  if (resize) SetBackDrawSize(width, height);
}

void CXYPloter::SetData(CMyArray<double>& x, CMyArray<double>& y) {
  // Checked before the copies, so a failed assertion leaves the former data in place. Draw counts
  // its points by x alone and relies on y being at least as long.
  MY_ASSERT(y.GetSize() >= x.GetSize());
  m_cXDatas = x;
  m_cYDatas = y;
}

void CXYPloter::SetDiapArea(double xOrg, double xExtent, double yLower, double yUpper) {
  m_dXOrg = xOrg;
  // A zero x extent would divide the region's width by zero.
  m_dXExtent = xExtent == 0 ? 1.0 : xExtent;
  m_dYOrg = yLower;
  m_dYExtent = yUpper - yLower;
  // Equal bounds 5 and 5 thus show the window from 5 to 6.
  if (m_dYExtent == 0) m_dYExtent = 1.0;
}

void CXYPloter::SetDispAreaX(double xOrg, double xExtent) {
  m_dXOrg = xOrg;
  m_dXExtent = xExtent;
  MY_ASSERT(m_dXExtent != 0);
}

void CXYPloter::SetDispAreaY(double yLower, double yUpper) {
  m_dYOrg = yLower;
  m_dYExtent = yUpper - yLower;
  MY_ASSERT(m_dYExtent != 0);
}

void CXYPloter::SetYAxisTicks(CMyArray<double>& ticks, int colour, int labelChars) {
  m_cYAxisTicks = ticks;
  m_nYAxisTickColor = colour;
  m_nYAxisTickChars = labelChars;
}

void CXYPloter::SetXAxisTicks(CMyArray<double>& ticks, int colour, int labelChars, int fontHeight) {
  m_cXAxisTicks = ticks;
  m_nXAxisTickColor = colour;
  m_nXAxisTickChars = labelChars;
  m_nXAxisTickFontHeight = fontHeight;
}

void CXYPloter::GetPlotLeftAndWidth(int& left, int& width) {
  left = m_nAreaLeft;
  if (m_cYAxisTicks.GetSize() > 0)
    left = m_nAreaLeft + m_nYAxisTickChars * int(GetTextAvgWidth(float(m_nYAxisTickFontHeight))) + 5;
  // The right edge stays where it was and the labels take their room from the width. With area
  // left 10, width 300 and 4 characters of 7 pixels, left becomes 43 and width 267.
  width = m_nAreaWidth + m_nAreaLeft - left;
}

void CXYPloter::TranslateToDrawPoint(int left, int top, int width, int height, double x, double y, int& px,
                                     int& py) {
  // Truncated toward 0 as doubles; a value that is not finite or beyond the
  // int range is clamped instead of converted.
  px = PixelToInt(double(left) + std::trunc((x - m_dXOrg) * (double(width) / m_dXExtent)));
  // Values grow upward but pixels downward, hence the subtraction from the bottom edge: top 20,
  // height 150 and a window of 0 to 2 put y = 1 at 170 - 75 = 95.
  py = PixelToInt(double(top) + double(height) - std::trunc((y - m_dYOrg) * (double(height) / m_dYExtent)));
}

void CXYPloter::Draw() {
  int left = 0, width = 0;
  GetPlotLeftAndWidth(left, width);
  const int top = m_nAreaTop;
  const int height = m_cXAxisTicks.GetSize() > 0 ? m_nAreaHeight - m_nXAxisTickFontHeight : m_nAreaHeight;
  // Painted first, because it would cover lines and labels drawn earlier.
  PainBackGround(unsigned(m_nBackColor));
  int px = 0, py = 0;
  if (m_cYAxisTicks.GetSize() > 0) {
    const unsigned c = unsigned(m_nYAxisTickColor);
    DrawSectionLine(float(left), float(top), float(left), float(top + height), 1, c, 0);
    for (int i = 0; i < m_cYAxisTicks.GetSize(); ++i) {
      // Just py is used here; the x value 0 is a filler.
      TranslateToDrawPoint(left, top, width, height, 0, m_cYAxisTicks[i], px, py);
      DrawSectionLine(float(left), float(py), float(left + width), float(py), 1, c, 1);
      const std::u16string label = TickLabel(m_cYAxisTicks[i], m_nYAxisTickChars);
      // Moving up by half the font height centres the label on its tick line; a height of 15 gives
      // 7.
      Text(float(m_nAreaLeft), float(py - m_nYAxisTickFontHeight / 2), float(m_nYAxisTickFontHeight),
           label.c_str(), c, 0xFFFFFFFF);
    }
  }
  if (m_cXAxisTicks.GetSize() > 0) {
    const unsigned c = unsigned(m_nXAxisTickColor);
    DrawSectionLine(float(left), float(top + height), float(left + width), float(top + height), 1, c, 0);
    for (int i = 0; i < m_cXAxisTicks.GetSize(); ++i) {
      TranslateToDrawPoint(left, top, width, height, m_cXAxisTicks[i], 0, px, py);
      DrawSectionLine(float(px), float(top), float(px), float(top + height), 1, c, 1);
      const std::u16string label = TickLabel(m_cXAxisTicks[i], m_nXAxisTickChars);
      Text(float(px), float(top + height), float(m_nXAxisTickFontHeight), label.c_str(), c, 0xFFFFFFFF);
    }
  }
  const int n = m_cXDatas.GetSize();
  CMyArray<float> xs, ys;
  xs.SetArraySize(n);
  ys.SetArraySize(n);
  for (int k = 0; k < n; ++k) {
    TranslateToDrawPoint(left, top, width, height, m_cXDatas[k], m_cYDatas[k], px, py);
    xs[k] = float(px);
    ys[k] = float(py);
  }
  DrawContinueLine(xs, ys, m_nCurveWidth, unsigned(m_nCurveColor), 0);
}
