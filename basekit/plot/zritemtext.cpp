/*
 * Places text boxes about an anchor and draws them. Both items first move the anchor if they
 * follow a corner, then convert it to pixels, add the pixel offset, measure the box and shift it
 * by the alignment. The single text may rewrite its string from the anchor's coordinates before
 * measuring; the legend draws one empty box and puts its lines over it.
 */
#include "basekit/plot/zritemtext.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

// Each bit shifts the box on its own, so bits add up: 32 and 128 together with a height of 20 move
// it up 20 + 10. With none of them set, the anchor is the top-left corner.
CPoint CZRTextPlacement::getTextOffset(const CSize& size, CPoint anchor) const {
  if (int(m_alignments) & 1) anchor.x -= size.cx;
  if (int(m_alignments) & 32) anchor.y -= size.cy;
  if (int(m_alignments) & 128) anchor.y -= size.cy / 2;
  if (int(m_alignments) & 4) anchor.x -= size.cx / 2;
  return anchor;
}

void CZRTextPlacement::followCorner(CZRAbstractItem::FollowType type) {
  // Without an axis rectangle, a corner type puts the anchor at (0, 0).
  const CZRAxisRect* r = m_cPosition.axisRect();
  CPoint p(0, 0);
  switch (type) {
    case CZRAbstractItem::FollowTopLeft: if (r) p = r->topLeft(); break;
    case CZRAbstractItem::FollowTopRight: if (r) p = r->topRight(); break;
    case CZRAbstractItem::FollowBottomLeft: if (r) p = r->bottomLeft(); break;
    case CZRAbstractItem::FollowBottomRight: if (r) p = r->bottomRight(); break;
    // Other follow types leave before the position is written, so a fixed or mouse-driven anchor
    // survives a redraw.
    default: return;
  }
  m_cPosition.setPixelPoint(p);
}

void CZRTextPlacement::followMouse(CZRAbstractItem::FollowType type, CPoint point) {
  if (type == CZRAbstractItem::FollowMouse) m_cPosition.setPixelPoint(point);
}

void CZRItemText::OnAutoSetString() {
  double x = 0, y = 0;
  if (m_eAutoShow == AutoTextPosition) {
    x = m_cPosition.key();
    y = m_cPosition.value();
  } else if (m_eAutoShow == AutoTextAxes) {
    // When no axis coordinates can be had, the previous text stays.
    if (!m_cPosition.getAxesCoords(x, y)) return;
  } else {
    return;
  }
  setText(AFormat("%.4f, %.4f", x, y));
}

void CZRItemText::draw(CDrawBoardDc* dc) {
  // The order matters: the string is built from the moved anchor, and drawText() measures the
  // finished string.
  followDrawboardCorner();
  OnAutoSetString();
  drawText(dc);
}

void CZRItemText::drawText(CDrawBoardDc* dc) {
  // The offset is added to a copy in pixels, so repeated draws do not make the anchor drift.
  const CPoint anchor = m_cPosition.pixelPoint() + CPoint(m_cOffset.cx, m_cOffset.cy);
  const CSize size = textSize(dc);
  const CPoint corner = getTextOffset(size, anchor);
  drawBoxedText(dc, corner.x, corner.y, m_strText, size);
}

CSize CZRItemLegendText::getMaxTextListArea(CDrawBoardDc* dc) {
  std::string all;
  for (size_t i = 0; i < m_legendTexts.size(); ++i) {
    if (i > 0) all += "\r\n";
    // An empty line is measured as the same filler that drawText() prints for it, so the box fits
    // what is drawn.
    all += m_legendTexts[i].empty() ? std::string(kEmptyLine) : m_legendTexts[i];
  }
  return textSize(dc, all);
}

void CZRItemLegendText::draw(CDrawBoardDc* dc) {
  followDrawboardCorner();
  drawText(dc);
}

void CZRItemLegendText::drawText(CDrawBoardDc* dc) {
  // Each line takes the pen of its own index; surplus pens are ignored.
  MY_ASSERT(m_legendPens.size() >= m_legendTexts.size());
  const CPoint anchor = m_cPosition.pixelPoint() + CPoint(m_cOffset.cx, m_cOffset.cy);
  const CSize area = getMaxTextListArea(dc);
  const CPoint corner = getTextOffset(area, anchor);
  drawBoxedText(dc, corner.x, corner.y, std::string(), area);
  const int n = int(m_legendTexts.size());
  for (int i = 0; i < n; ++i) {
    // Multiplying before dividing spreads the remainder: height 50 with 3 lines gives offsets 0,
    // 16 and 33. With no lines the loop does not run, so n is never a zero divisor.
    const int top = corner.y + area.cy * i / n;
    const std::string& line = m_legendTexts[size_t(i)];
    // Must precede the line's drawing, and the last line's pen stays set on the item afterwards.
    setTextPen(m_legendPens[size_t(i)]);
    drawPlainText(dc, corner.x, top, line.empty() ? std::string(kEmptyLine) : line);
  }
}
