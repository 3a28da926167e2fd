/*
 * Draws a cursor line at one key coordinate and lets mouse input move it. The position object
 * holds that key; its value part is working space, set to one bound of the value axis and then the
 * other so that the same object yields both ends of the line. Mouse handlers change the key or the
 * drag flag, and the next draw() reads the key back from the position. Both axes must be set
 * before drawing or mouse handling, since these paths go through the axis pointers.
 */
#include "basekit/plot/zritemprobe.h"

#include <cmath>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {
// Last measured tip-label font on this thread: probes drawn on different
// threads (modal windows on their callers' threads) never share it.
struct TipFontCache {
  // Zero matches no probe's height, because setTipLabelFontHeight() refuses values below 1, so the
  // first label on a thread is measured.
  int height = 0;
  CSize size;
  double dpiScale = 1.0;
};
// One entry per thread: probes of equal height share it, while probes of different heights replace
// each other's measurement.
thread_local TipFontCache t_tipFont;
}  // namespace

// Asks at 12, the initial tip height, so drawTipLabel() has a scale even if the thread's cache is
// already filled and getTipLabelData() measures nothing.
CZRItemProbe::CZRItemProbe() { m_dDpiScale = CFontMetrics(12).dpiScale(); }

void CZRItemProbe::setTipLabelFontHeight(int h) {
  // A height of zero or less is ignored and the old one stays in force.
  if (h <= 0 || h == m_nTipLabelFontHeight) return;
  m_nTipLabelFontHeight = h;
  m_cMarker.setFontHeight(h);
}

Orientation CZRItemProbe::orientation() const {
  MY_ASSERT(m_cPosition.keyAxis() != nullptr);
  return m_cPosition.keyAxis()->orientation();
}

void CZRItemProbe::setAxes(CZRAxis* keyAxis, CZRAxis* valueAxis) {
  m_cPosition.setAxes(keyAxis, valueAxis);
  // With this type the coordinates passed to setCoords() are key and value on the two axes, which
  // draw() relies on to find the line's ends.
  m_cPosition.setType(CZRItemPosition::AxesPosition);
}

// Limits a key to the current range of the key axis: with 0 to 10, 15 becomes 10 and -1.25 becomes
// 0. The key axis must be set.
double CZRItemProbe::ClampToKeyRange(double k) const {
  const CZRRange r = m_cPosition.keyAxis()->range();
  if (k > r.m_dUpper) k = r.m_dUpper;
  if (k < r.m_dLower) k = r.m_dLower;
  return k;
}

void CZRItemProbe::setProbePosition(const CPoint& p) {
  CZRAxis* key = m_cPosition.keyAxis();
  MY_ASSERT(key != nullptr);
  // A horizontal key axis reads the key from x, a vertical one from y; the other pixel coordinate
  // has no influence.
  const double k = key->pixelToCoord(key->orientation() == Horizontal ? p.x : p.y);
  m_cPosition.setCoords(ClampToKeyRange(k), 0);
}

std::string CZRItemProbe::TipText(double key) {
  // The magnitude picks the format, so -99.5 stays "-99.5" while 123.456 becomes "123.45600000".
  return std::fabs(key) < 100 ? AFormat("%.10g", key) : AFormat("%.8f", key);
}

void CZRItemProbe::draw(CDrawBoardDc* dc) {
  CZRAxis* valueAxis = m_cPosition.valueAxis();
  MY_ASSERT(valueAxis != nullptr);
  const double k = m_cPosition.key();
  // The upper value bound gives the marker's end of the line. Its pixel point is copied before the
  // next setCoords() call moves the same position to the lower bound.
  m_cPosition.setCoords(k, valueAxis->range().m_dUpper);
  const CPoint top = m_cPosition.pixelPoint();
  m_cPosition.setCoords(k, valueAxis->range().m_dLower);
  const CPoint bottom = m_cPosition.pixelPoint();
  // Truncated half size: a marker of 15 gives 7. The line starts that far from the marker's
  // centre, so it does not run through the marker.
  const int half = int(m_cMarker.size() / 2.0);
  const int dx = orientation() == Vertical ? half : 0;
  const int dy = orientation() == Vertical ? 0 : half;
  m_cMarker.drawShape(dc, top.x, top.y, false);
  CSize unused(0, 0);
  // The 0.0 and the size argument fill parameters that this class's placeTipLabel() does not read;
  // an override may use them.
  placeTipLabel(dc, 0.0, 3, TipText(k), unused);
  const CZRPen p = m_cMarker.pen();
  // The shift is computed in double, since a clamped pixel position near the end of the int range
  // could overflow in int arithmetic.
  dc->DrawSectionLine(float(double(top.x) - dx), float(double(top.y) + dy), float(bottom.x), float(bottom.y), p.width(), p.color(),
                      p.style());
}

void CZRItemProbe::placeTipLabel(CDrawBoardDc* dc, double, int distance, const std::string& text, CSize&) {
  if (text.empty()) return;
  // Sets the lower end again, so the label's place does not depend on where the caller left the
  // position.
  m_cPosition.setCoords(m_cPosition.key(), m_cPosition.valueAxis()->range().m_dLower);
  CPoint anchor = m_cPosition.pixelPoint();
  if (orientation() == Horizontal)
    anchor.y += distance;
  else
    anchor.x -= distance;
  CSize labelSize = getTipLabelData(m_nTipLabelFontHeight, text);
  const CPoint corner = anchor + getTickLabelDrawOffset(labelSize);
  // The background goes first; drawn later it would cover the text.
  drawBackground(dc, corner.x, corner.y, labelSize);
  drawTipLabel(dc, corner.x, corner.y, text);
}

void CZRItemProbe::drawTipLabel(CDrawBoardDc* dc, double x, double y, const std::string& text) {
  // The converted string is a temporary that lives until the end of this statement, so its pointer
  // is valid during the call.
  dc->Text(float(roundToInt(x)), float(roundToInt(y)), float(m_nTipLabelFontHeight * m_dDpiScale),
           Utf8ToUtf16(text).c_str(), m_cMarker.pen().color(), 0xFFFFFFFF);
}

void CZRItemProbe::drawBackground(CDrawBoardDc* dc, double x, double y, CSize size) {
  dc->PainRect(float(x), float(y), float(x + size.cx), float(y + size.cy), m_cBackgroundPen.color());
}

// Estimates the label's size from the average character width instead of measuring the text: 5
// UTF-16 units at an average of 7 by 15 give 35 by 15.
CSize CZRItemProbe::getTipLabelData(int fontHeight, const std::string& text) {
  if (fontHeight != t_tipFont.height) {
    CFontMetrics metrics(fontHeight);
    t_tipFont.size = metrics.GetTextAvgSize(fontHeight);
    t_tipFont.dpiScale = metrics.dpiScale();
    t_tipFont.height = fontHeight;
    m_dDpiScale = t_tipFont.dpiScale;
  }
  return CSize(int(Utf8ToUtf16(text).size()) * t_tipFont.size.cx, t_tipFont.size.cy);
}

void CZRItemProbe::mousePressEvent(CZRMouseEvent* e) {
  if (!e->buttons().contains(ButtonLeft)) return;
  const double k = m_cPosition.key();
  const CZRRange vr = m_cPosition.valueAxis()->range();
  m_cPosition.setCoords(k, vr.m_dUpper);
  const CPoint top = m_cPosition.pixelPoint();
  // The whole marker size is the reach on each side, twice what the marker covers: size 15 at
  // (200, 0) can be grabbed from x 185 to about 215.
  const int s = int(m_cMarker.size());
  CRect r(top.x, top.y, top.x, top.y);
  if (m_eDragType == DragAlongLine) {
    m_cPosition.setCoords(k, vr.m_dLower);
    const CPoint bottom = m_cPosition.pixelPoint();
    // Pixels may sit at the ends of the int range (clamped positions): the
    // box is formed in double and clamped again.
    if (orientation() == Vertical)
      r = CRect(bottom.x, PixelToInt(double(bottom.y) - s), top.x, PixelToInt(double(top.y) + s));
    else
      r = CRect(PixelToInt(double(top.x) - s), top.y, PixelToInt(double(bottom.x) + s), bottom.y);
  } else {
    r = CRect(PixelToInt(double(top.x) - s), PixelToInt(double(top.y) - s), PixelToInt(double(top.x) + s),
              PixelToInt(double(top.y) + s));
  }
  // A probe that follows the mouse or a corner cannot be grabbed; a press outside the box changes
  // neither flag.
  if (r.PtInRect(e->localPos()) && m_eFollowType == FollowNone) {
    m_bDragging = true;
    setSelected(true);
  }
}

void CZRItemProbe::mouseMoveEvent(CZRMouseEvent* e) {
  double k = m_cPosition.key();
  if (m_bDragging || m_eFollowType == FollowMouse) {
    CZRAxis* key = m_cPosition.keyAxis();
    k = key->pixelToCoord(key->orientation() == Horizontal ? e->x() : e->y());
  }
  // Runs even without a drag, so any mouse move also brings a key left outside by a range change
  // back to the nearest bound.
  m_cPosition.setCoords(ClampToKeyRange(k), 0);
}

void CZRItemProbe::mouseReleaseEvent(CZRMouseEvent*) {
  m_bDragging = false;
  setSelected(false);
}

void CZRItemProbe::wheelEvent(CZRWheelEvent*) {
  // The key range may have changed since the key was set; a key of 8 with a range of 0 to 4
  // becomes 4. A key inside the range leaves the position untouched.
  const CZRRange r = m_cPosition.keyAxis()->range();
  if (m_cPosition.key() > r.m_dUpper) m_cPosition.setCoords(r.m_dUpper, 0);
  if (m_cPosition.key() < r.m_dLower) m_cPosition.setCoords(r.m_dLower, 0);
}
