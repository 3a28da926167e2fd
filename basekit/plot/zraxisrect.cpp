/*
 * Keeps the axes of the four sides in m_axes, a map from side flag to an owned list whose index 0
 * lies innermost. Margin calculation first chains the offsets along one side and then reads the
 * total from the last axis. A left press records the axes with their ranges, each move recomputes
 * the ranges from that record, and a release ends the drag. The wheel needs no such state and
 * scales the current ranges directly.
 */
#include "basekit/plot/zraxisrect.h"

#include <cmath>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"

CZRAxisRect::CZRAxisRect(bool setupDefaultAxes) {
  setMinimumSize(50, 50);
  setMinimumMargins(CZRMargins(15, 15, 15, 15));
  // Indexing the map creates an empty list for each side flag. Later code looks sides up with find
  // or at, so without this step appendAxis would assert and at would throw on a side that has no
  // axes yet.
  for (int t : {1, 2, 4, 8}) m_axes[t];
  if (setupDefaultAxes) {
    appendAxis(CZRAxis::BottomAxis);
    appendAxis(CZRAxis::LeftAxis);
    appendAxis(CZRAxis::TopAxis)->setVisible(0);
    appendAxis(CZRAxis::RightAxis)->setVisible(0);
  }
}

CZRAxisRect::~CZRAxisRect() {
  // The lists hold plain owning pointers, so the axes are deleted here. The drag vectors point to
  // the same axes but own nothing.
  for (auto& side : m_axes)
    for (CZRAxis* a : side.second) delete a;
  m_axes.clear();
}

CZRAxis* CZRAxisRect::axis(CZRAxis::AxisType type, int index) const {
  auto it = m_axes.find(int(type));
  MY_ASSERT(it != m_axes.end());
  MY_ASSERT(index >= 0 && index < int(it->second.size()));
  return it->second[size_t(index)];
}

int CZRAxisRect::axisCountOf(CZRAxis::AxisType type) const {
  auto it = m_axes.find(int(type));
  return it == m_axes.end() ? 0 : int(it->second.size());
}

// The new axis goes to the end of its side's list, which makes it the outermost one. The rectangle
// keeps ownership; the returned pointer is for setting the axis up.
CZRAxis* CZRAxisRect::appendAxis(CZRAxis::AxisType type) {
  auto it = m_axes.find(int(type));
  MY_ASSERT(it != m_axes.end());
  CZRAxis* a = new CZRAxis(this, type);
  it->second.push_back(a);
  return a;
}

void CZRAxisRect::collectAxes(ZRFlags<CZRAxis::AxisType> types, std::vector<CZRAxis*>& out) const {
  out.clear();
  for (int t : {1, 2, 4, 8})
    if (int(types) & t)
      for (CZRAxis* a : m_axes.at(t)) out.push_back(a);
}

void CZRAxisRect::collectAllAxes(std::vector<CZRAxis*>& out) const {
  out.clear();
  for (int t : {8, 2, 4, 1})
    for (CZRAxis* a : m_axes.at(t)) out.push_back(a);
}

// Gives every side at least one axis and makes the first top and right axes copies of the first
// bottom and left ones, without tick labels. Existing axes are reused, so a second call adds none.
void CZRAxisRect::setupFullAxesBox() {
  auto first = [&](CZRAxis::AxisType t) { return axisCountOf(t) > 0 ? axis(t, 0) : appendAxis(t); };
  CZRAxis* bottom = first(CZRAxis::BottomAxis);
  CZRAxis* left = first(CZRAxis::LeftAxis);
  CZRAxis* top = first(CZRAxis::TopAxis);
  CZRAxis* right = first(CZRAxis::RightAxis);
  // Values are copied once, at the time of the call. A later change to the bottom or left range is
  // not carried over by this code.
  auto mirror = [](CZRAxis* to, const CZRAxis* from) {
    to->setVisible(1);
    to->setTickLabels(false);
    to->setAutoSubTicks(from->autoSubTicks());
    to->setAutoTickCount(from->autoTickCount());
    to->setAutoTickStep(from->autoTickStep());
    to->setScaleType(from->scaleType());
    to->setScaleLogBase(from->scaleLogBase());
    to->setTicks(from->ticks());
    to->setSubTickCount(from->subTickCount());
    to->setTickStep(from->tickStep());
    to->setRange(from->range());
    to->setRangeReversed(from->rangeReversed());
  };
  mirror(top, bottom);
  mirror(right, left);
}

void CZRAxisRect::update() { CZRLayoutElement::update(); }

// Offsets accumulate outwards, so the last axis's offset plus its own margin covers the whole
// side. For two axes with margins 20 and 30, a first offset of 0 and an inward tick length of 5 on
// the second, the second offset is 25 and the result 55. The offsets must be refreshed first, or
// the sum would use old positions.
int CZRAxisRect::calculateAutoMargin(MarginSide side) {
  MY_ASSERT(m_autoMargins.contains(side));
  const CZRAxis::AxisType type = CZRAxis::marginSideToAxisType(side);
  updateAxisOffsets(type);
  const std::vector<CZRAxis*>& list = m_axes.at(int(type));
  if (list.empty()) return 0;
  return list.back()->offset() + list.back()->calculateMargin();
}

// Starts at index 1: the first axis keeps its offset and the others stack outside it. An axis gets
// extra room for its inward ticks only once some axis before it is visible.
void CZRAxisRect::updateAxisOffsets(CZRAxis::AxisType type) {
  const std::vector<CZRAxis*>& list = m_axes.at(int(type));
  bool noneVisibleYet = true;
  for (size_t i = 1; i < list.size(); ++i) {
    CZRAxis* prev = list[i - 1];
    if (noneVisibleYet && prev->visible()) noneVisibleYet = false;
    const int tickIn = noneVisibleYet ? 0 : list[i]->tickLengthIn();
    list[i]->setOffset(prev->offset() + prev->calculateMargin() + tickIn);
  }
}

void CZRAxisRect::draw(CDrawBoardDc* dc) {
  drawBackground(dc);
  drawBox(dc);
}

void CZRAxisRect::drawBox(CDrawBoardDc* dc) {
  const CZRPen& p = m_cBoxPen;
  const float l = float(left()), t = float(top()), r = float(right()), b = float(bottom());
  if (m_boxSides.contains(BoxLeft)) dc->DrawSectionLine(l, t, l, b, p.width(), p.color(), p.style());
  if (m_boxSides.contains(BoxTop)) dc->DrawSectionLine(l, t, r, t, p.width(), p.color(), p.style());
  if (m_boxSides.contains(BoxRight)) dc->DrawSectionLine(r, t, r, b, p.width(), p.color(), p.style());
  if (m_boxSides.contains(BoxBottom)) dc->DrawSectionLine(l, b, r, b, p.width(), p.color(), p.style());
}

// The press point and ranges stay fixed for the whole drag, and each move is measured against
// them. Axes are recorded even for a press outside the rectangle, but m_bDragging then isn't set
// here.
void CZRAxisRect::mousePressEvent(CZRMouseEvent* event) {
  m_dragStart = event->localPos();
  if (!event->buttons().contains(ButtonLeft)) return;
  if (m_rect.PtInRect(m_dragStart)) m_bDragging = true;
  // Both vectors are filled in the same order, which DragAxes relies on when it pairs them by
  // index.
  auto record = [&](int types, std::vector<CZRAxis*>& axes, std::vector<DragStartData>& starts) {
    collectAxes(types, axes);
    starts.clear();
    for (CZRAxis* a : axes) starts.push_back(DragStartData{a, a->range()});
  };
  record(CZRAxis::TopAxis | CZRAxis::BottomAxis, m_horzDragAxes, m_horzDragStarts);
  record(CZRAxis::LeftAxis | CZRAxis::RightAxis, m_vertDragAxes, m_vertDragStarts);
}

void CZRAxisRect::DragAxes(const std::vector<CZRAxis*>& axes, const std::vector<DragStartData>& starts,
                           bool horizontal, const CPoint& pos) {
  for (size_t i = 0; i < axes.size() && i < starts.size(); ++i) {
    CZRAxis* a = axes[i];
    const DragStartData& s = starts[i];
    MY_ASSERT(s.axis == a);
    MY_ASSERT(a->scaleType() != CZRAxis::LogScale);
    if (a->scaleType() != CZRAxis::LinearScale) continue;
    // Both pixels are converted with the current range, which earlier moves may have shifted; on a
    // linear axis that shift cancels in the subtraction. With 0 to 10 over 400 pixels, a drag from
    // x 200 to 300 gives 5 - 7.5 = -2.5, so the range becomes -2.5 to 7.5.
    double diff = horizontal ? a->pixelToCoord(m_dragStart.x) - a->pixelToCoord(pos.x)
                             : a->pixelToCoord(m_dragStart.y) - a->pixelToCoord(pos.y);
    if (a->maxRangeUpperLimit() || a->maxRangeLowerLimit()) {
      const CZRRange max = a->maxRange();
      // The shift is trimmed, not the range end, so both ends move equally and the range keeps its
      // width. A start range of 0 to 10 with lower limit 0 and a shift of -2.5 gets a shift of 0.
      if (diff > 0 && a->maxRangeUpperLimit() && s.range.m_dUpper + diff > max.m_dUpper)
        diff = max.m_dUpper - s.range.m_dUpper;
      else if (diff < 0 && a->maxRangeLowerLimit() && max.m_dLower > s.range.m_dLower + diff)
        diff = max.m_dLower - s.range.m_dLower;
    }
    if (a->rangeAble()) a->setRange(s.range.m_dLower + diff, s.range.m_dUpper + diff);
  }
}

void CZRAxisRect::mouseMoveEvent(CZRMouseEvent* event) {
  if (!m_bDragging) return;
  if (m_rangeDrag.contains(Horizontal)) DragAxes(m_horzDragAxes, m_horzDragStarts, true, event->localPos());
  if (m_rangeDrag.contains(Vertical)) DragAxes(m_vertDragAxes, m_vertDragStarts, false, event->localPos());
}

void CZRAxisRect::mouseReleaseEvent(CZRMouseEvent*) { m_bDragging = false; }

void CZRAxisRect::wheelEvent(CZRWheelEvent* event) {
  if (int(m_rangeZoom) == 0) return;
  // A delta of 120 counts as one step, and fractions work too. With the factor 0.85, a delta of
  // 240 scales the range by 0.7225 and -120 widens it by 1 / 0.85, about 1.18. The value under the
  // mouse is passed as the fixed point.
  const double steps = event->delta() / 120.0;
  std::vector<CZRAxis*> axes;
  if (m_rangeZoom.contains(Horizontal)) {
    const double factor = std::pow(m_dHorzZoomFactor, steps);
    collectAxes(CZRAxis::TopAxis | CZRAxis::BottomAxis, axes);
    for (CZRAxis* a : axes)
      if (a->scaleAble()) a->scaleRange(factor, a->pixelToCoord(event->x()));
  }
  if (m_rangeZoom.contains(Vertical)) {
    const double factor = std::pow(m_dVertZoomFactor, steps);
    collectAxes(CZRAxis::LeftAxis | CZRAxis::RightAxis, axes);
    for (CZRAxis* a : axes)
      if (a->scaleAble()) a->scaleRange(factor, a->pixelToCoord(event->y()));
  }
}
