/*
 * Draws a list of positions as markers and moves one of them with the mouse. A left press stores
 * the index of the first point hit, moves use that index to shift the point between its
 * neighbours, and a release drops it. The list must be in ascending key order for the limits in
 * mouseMoveEvent() to make sense.
 */
#include "basekit/plot/zritemscatter.h"

void CZRItemScatterPoint::draw(CDrawBoardDc* dc) {
  // Pointers into m_positions, valid because the list is not changed while drawing.
  std::vector<const CZRItemPosition*> visible;
  for (const CZRItemPosition& p : m_positions)
    if (p.visiableTest()) visible.push_back(&p);
  const size_t n = visible.size();
  // Thins evenly and is never 0, so the loop advances: 499 points give step 1, 500 give step 2 and
  // 250 markers, 1200 give step 3 and 400.
  const size_t step = n / kMaxMarkers + 1;
  for (size_t i = 0; i < n; i += step) {
    const CPoint p = visible[i]->pixelPoint();
    m_cMarker.drawShape(dc, p.x, p.y, visible[i]->selected());
  }
}

void CZRItemScatterPoint::mousePressEvent(CZRMouseEvent* e) {
  bool found = false;
  if (e->buttons().contains(ButtonLeft)) {
    // Reach on each side of the centre, a little more than half the marker: size 15 gives 10 px.
    const int r = int(m_cMarker.size() / 1.5);
    for (size_t i = 0; i < m_positions.size(); ++i) {
      CZRItemPosition& pos = m_positions[i];
      const CPoint p = pos.pixelPoint();
      // A clamped position may lie at the end of the int range.
      const CRect hit(PixelToInt(double(p.x) - r), PixelToInt(double(p.y) - r), PixelToInt(double(p.x) + r),
                      PixelToInt(double(p.y) + r));
      // Where markers overlap, the earliest in the list wins; the loop goes on so that the other
      // points lose their mark.
      if (!found && hit.PtInRect(e->localPos())) {
        m_bDragging = true;
        setSelected(true);
        pos.setSelected(true);
        m_picked.assign(1, int(i));
        found = true;
      } else {
        pos.setSelected(false);
      }
    }
  }
  setSelected(found);
}

void CZRItemScatterPoint::mouseMoveEvent(CZRMouseEvent* e) {
  // Selection works without the dragable flag; movement needs it as well as a picked point.
  if (!dragAble() || !m_bDragging || m_picked.empty()) return;
  const int i = m_picked[0];
  if (i < 0 || i >= int(m_positions.size())) return;
  const CZRItemPosition cur = m_positions[size_t(i)];
  CZRAxis* keyAxis = cur.keyAxis();
  CZRAxis* valueAxis = cur.valueAxis();
  if (!keyAxis || !valueAxis) return;
  const CZRRange range = keyAxis->range();
  // The first and last points have one neighbour, so the axis range's bound stands in for the
  // other.
  const double prevKey = i == 0 ? range.m_dLower : m_positions[size_t(i - 1)].key();
  const double nextKey = i == int(m_positions.size()) - 1 ? range.m_dUpper : m_positions[size_t(i + 1)].key();
  double k, v;
  if (keyAxis->orientation() == Horizontal) {
    k = keyAxis->pixelToCoord(e->x());
    v = valueAxis->pixelToCoord(e->y());
  } else {
    k = keyAxis->pixelToCoord(e->y());
    v = valueAxis->pixelToCoord(e->x());
  }
  // Between neighbours at 1 and 3, a drag to key 5 stops at 2.999 and one to 0 at 1.001. The value
  // is not limited.
  if (k > nextKey - kNeighbourGap)
    k = nextKey - kNeighbourGap;
  else if (k < prevKey + kNeighbourGap)
    k = prevKey + kNeighbourGap;
  m_positions[size_t(i)].setCoords(k, v);
}

void CZRItemScatterPoint::mouseReleaseEvent(CZRMouseEvent*) {
  m_bDragging = false;
  // Clears the item's flag; the picked point keeps its own mark.
  setSelected(false);
  m_picked.clear();
}
