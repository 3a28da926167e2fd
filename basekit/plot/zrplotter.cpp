/*
 * Holds the plot's axis rectangle, graphs and items and turns them into a picture on its own
 * canvas. Callers change the content and then call replot, which wipes the background and runs
 * draw over ticks, layout, grids, graphs, axes and items. Items and plottables handed in are owned
 * here and deleted on removal, reset or destruction, so pointers kept elsewhere end there. A mouse
 * press stores the element it hit, and the following moves and the release use that pointer until
 * the release clears it.
 */
#include "basekit/plot/zrplotter.h"

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "basekit/plot/zritemprobe.h"
#include "basekit/hooks/vcdumpmessage.h"

// The rectangle is made first because drawing needs it, and the viewport gives the back buffer a
// size before the first replot. During construction replot reaches this class's own draw, not an
// override in a derived class.
CMutilCurveXYPloter::CMutilCurveXYPloter(bool bSetupDefaultAxes) {
  InitDefaultAxisRect(bSetupDefaultAxes);
  setViewport(CRect(0, 0, 100, 30));
  replot();
}

CMutilCurveXYPloter::~CMutilCurveXYPloter() { RemoveAllResource(); }

// The new rectangle starts without axes, so graphs added afterwards by axis type bring the first
// ones. Viewport and back pen are kept, while settings made on the old rectangle, such as drag and
// zoom directions, are not carried over.
void CMutilCurveXYPloter::ResetPloter() {
  RemoveAllResource();
  InitDefaultAxisRect(false);
  replot();
}

void CMutilCurveXYPloter::InitDefaultAxisRect(bool setupDefaultAxes) {
  auto* r = new CZRAxisRect(setupDefaultAxes);
  // The right margin is left at the rectangle's own minimum; the other three are set to 25.
  CZRMargins m = r->minimumMargins();
  m.setLeft(25);
  m.setTop(25);
  m.setBottom(25);
  r->setMinimumMargins(m);
  AddElement(r);
  m_pDefaultAxisRect = r;
}

void CMutilCurveXYPloter::RemoveAllResource() {
  // Cleared first so that no later mouse event reaches an element that is gone.
  m_pPressedElement = nullptr;
  RemoveAllElement();
  RemoveAllPlottable();
  clearItems();
  // These pointers refer to objects already deleted through the plottable list, so the list is
  // just emptied.
  m_cGraphList.clear();
}

void CMutilCurveXYPloter::RemoveAllPlottable() {
  for (CZRAbstractPlottable* p : m_cPlottableList) delete p;
  m_cPlottableList.clear();
}

// The position of r is kept for viewport() alone; drawing coordinates start at 0. A viewport of
// 10, 20, 310, 220 gives an outer rectangle of 0, 0, 300, 200. A zero size passes the assert, a
// negative one does not. Nothing is redrawn here.
bool CMutilCurveXYPloter::setViewport(const CRect& r) {
  MY_ASSERT(r.Width() >= 0 && r.Height() >= 0);
  m_cViewport = r;
  setOuterRect(CRect(0, 0, r.Width(), r.Height()));
  SetBackDrawSize(r.Width(), r.Height());
  return true;
}

ZRFlags<Orientation> CMutilCurveXYPloter::rangeDrag(int index) const {
  MY_ASSERT(index == 0 && m_pDefaultAxisRect != nullptr);
  return m_pDefaultAxisRect->rangeDrag();
}

ZRFlags<Orientation> CMutilCurveXYPloter::rangeZoom(int index) const {
  MY_ASSERT(index == 0 && m_pDefaultAxisRect != nullptr);
  return m_pDefaultAxisRect->rangeZoom();
}

// Unlike the getters, which assert on an index other than 0, this also reaches further axis
// rectangles and ignores an index outside them.
void CMutilCurveXYPloter::setRangeDrag(ZRFlags<Orientation> o, int index) {
  if (index == 0 && m_pDefaultAxisRect)
    m_pDefaultAxisRect->setRangeDrag(o);
  else if (index >= 0 && index < AxisRectCount())
    axisRect(index)->setRangeDrag(o);
}

void CMutilCurveXYPloter::setRangeZoom(ZRFlags<Orientation> o, int index) {
  if (index == 0 && m_pDefaultAxisRect)
    m_pDefaultAxisRect->setRangeZoom(o);
  else if (index >= 0 && index < AxisRectCount())
    axisRect(index)->setRangeZoom(o);
}

void CMutilCurveXYPloter::setupFullAxesBox(int index) { axisRect(index)->setupFullAxesBox(); }

void CMutilCurveXYPloter::setupFullBox(ZRFlags<CZRAxisRect::BoxType> sides, int index) {
  if (index >= 0 && index < AxisRectCount()) axisRect(index)->setBoxSides(sides);
}

bool CMutilCurveXYPloter::addPlottable(CZRAbstractPlottable* p) {
  // A second entry would be deleted twice in RemoveAllPlottable. False means that p is already
  // owned here.
  if (std::find(m_cPlottableList.begin(), m_cPlottableList.end(), p) != m_cPlottableList.end()) return false;
  m_cPlottableList.push_back(p);
  // The type must be exactly CZRGraph, not a class derived from it. draw walks this second list.
  if (typeid(*p) == typeid(CZRGraph)) m_cGraphList.push_back(static_cast<CZRGraph*>(p));
  return true;
}

CZRGraph* CMutilCurveXYPloter::graph(int index) const {
  MY_ASSERT(index >= 0 && index < int(m_cGraphList.size()));
  return m_cGraphList[size_t(index)];
}

CZRGraph* CMutilCurveXYPloter::addGraph(CZRAxis* keyAxis, CZRAxis* valueAxis) {
  MY_ASSERT(keyAxis != nullptr);
  MY_ASSERT(valueAxis != nullptr);
  auto* g = new CZRGraph(keyAxis, valueAxis);
  if (!addPlottable(g)) {
    delete g;
    return nullptr;
  }
  g->setName(u"Graph");
  return g;
}

CZRGraph* CMutilCurveXYPloter::addGraph(CZRAxis::AxisType keyType, CZRAxis::AxisType valueType) {
  // A new axis is appended on each call, even if the rectangle already has one of that type.
  CZRAxis* key = m_pDefaultAxisRect->appendAxis(keyType);
  CZRAxis* value = m_pDefaultAxisRect->appendAxis(valueType);
  return addGraph(key, value);
}

bool CMutilCurveXYPloter::addItem(CZRAbstractItem* it) {
  // An item listed twice would be deleted twice by clearItems. The list order is also the drawing
  // order, so later items lie on top.
  MY_ASSERT(std::find(m_cItemList.begin(), m_cItemList.end(), it) == m_cItemList.end());
  m_cItemList.push_back(it);
  return true;
}

bool CMutilCurveXYPloter::removeItem(CZRAbstractItem* it) {
  auto pos = std::find(m_cItemList.begin(), m_cItemList.end(), it);
  MY_ASSERT(pos != m_cItemList.end());
  m_cItemList.erase(pos);
  delete it;
  return true;
}

bool CMutilCurveXYPloter::removeItem(int index) {
  MY_ASSERT(index >= 0 && index < int(m_cItemList.size()));
  return removeItem(m_cItemList[size_t(index)]);
}

int CMutilCurveXYPloter::clearItems() {
  const int n = int(m_cItemList.size());
  for (CZRAbstractItem* it : m_cItemList) delete it;
  m_cItemList.clear();
  return n;
}

CZRAbstractItem* CMutilCurveXYPloter::item(int index) const {
  MY_ASSERT(index >= 0 && index < int(m_cItemList.size()));
  return m_cItemList[size_t(index)];
}

// Collects the elements that are exactly CZRAxisRect, in layout order. Indexes passed to axisRect
// count these and not the layout's elements in general.
void CMutilCurveXYPloter::AxisRects(std::vector<CZRAxisRect*>& out) const {
  out.clear();
  for (int i = 0; i < elementCount(); ++i) {
    CZRLayoutElement* e = elementAt(i);
    if (e && typeid(*e) == typeid(CZRAxisRect)) out.push_back(static_cast<CZRAxisRect*>(e));
  }
}

int CMutilCurveXYPloter::AxisRectCount() const {
  std::vector<CZRAxisRect*> rects;
  AxisRects(rects);
  return int(rects.size());
}

CZRAxisRect* CMutilCurveXYPloter::axisRect(int index) const {
  std::vector<CZRAxisRect*> rects;
  AxisRects(rects);
  MY_ASSERT(index >= 0 && index < int(rects.size()));
  return rects[size_t(index)];
}

// Walks down the layout, at each level into the first child that is visible and hit, and stops
// when none is. If no child is hit at all the result is the plotter itself, which the mouse
// handlers test for.
CZRLayoutElement* CMutilCurveXYPloter::layoutElementAt(const CPoint& pos) const {
  const CZRLayoutElement* current = this;
  std::vector<CZRLayoutElement*> children;
  while (true) {
    current->elements(children);
    const CZRLayoutElement* next = nullptr;
    for (CZRLayoutElement* c : children)
      if (c && c->realVisibility() && c->selectTest(pos, false) >= 0) {
        next = c;
        break;
      }
    if (!next) break;
    current = next;
  }
  return const_cast<CZRLayoutElement*>(current);
}

void CMutilCurveXYPloter::replot() {
  // An item may ask for a replot while it is being drawn; without this test that would recurse
  // without end.
  if (m_bReplotting) return;
  m_bReplotting = true;
  // Cleared on every way out: a draw that raised the report must not stop
  // every later replot.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{m_bReplotting};
  PainBackGround(m_cBackPen.color());
  draw(this);
}

void CMutilCurveXYPloter::drawBackground(CDrawBoardDc* dc) { MY_ASSERT(dc != nullptr); }

void CMutilCurveXYPloter::draw(CDrawBoardDc* dc) {
  MY_ASSERT(dc != nullptr);
  std::vector<CZRAxisRect*> rects;
  AxisRects(rects);
  std::vector<CZRAxis*> axes;
  for (CZRAxisRect* r : rects) {
    r->collectAllAxes(axes);
    for (CZRAxis* a : axes)
      if (a->realVisibility()) a->setupTickVectors();
  }
  update();
  drawBackground(dc);
  // Without elements there is no default rectangle to take the clip from, so drawing ends here.
  if (elementCount() == 0) return;
  for (CZRAxisRect* r : rects)
    if (r) r->draw(dc);
  for (CZRAxisRect* r : rects) {
    r->collectAllAxes(axes);
    for (CZRAxis* a : axes)
      if (a->visible() && a->tickLabels() && a->grid()->visible()) a->grid()->draw(dc);
  }
  // Read after update(), so that the clip matches the layout of this drawing.
  const CRect inner = m_pDefaultAxisRect->rect();
  for (CZRGraph* g : m_cGraphList) {
    if (!g->visible()) continue;
    const int state = dc->saveDrawDC();
    const __int64 clip = dc->setClipRect(inner);
    try {
      g->draw(dc);
    } catch (...) {
      dc->restoreDrawDC(state);  // leave no clip behind for the next drawing
      dc->ReleaseClipRect(clip);
      throw;
    }
    const int restored = dc->restoreDrawDC(state);
    dc->ReleaseClipRect(clip);
    // Checked after the clip is released, so a failing assert leaves no clip behind.
    MY_ASSERT(restored != 0);
  }
  for (CZRAxisRect* r : rects) {
    r->collectAllAxes(axes);
    for (CZRAxis* a : axes)
      if (a->visible()) a->draw(dc);
  }
  const CRect outer = m_pDefaultAxisRect->outerRect();
  for (CZRAbstractItem* it : m_cItemList) {
    const int state = dc->saveDrawDC();
    CRect clipRect = inner;
    if (typeid(*it) == typeid(CZRItemProbe)) {
      // A probe may reach out of the inner rectangle in one direction, into the margins. A
      // horizontal one gets the outer top and bottom, any other the outer left and right.
      if (static_cast<CZRItemProbe*>(it)->orientation() == Horizontal)
        clipRect = CRect(inner.left, outer.top, inner.right, outer.bottom);
      else
        clipRect = CRect(outer.left, inner.top, outer.right, inner.bottom);
    }
    const __int64 clip = dc->setClipRect(clipRect);
    try {
      if (it->visible()) it->draw(dc);
    } catch (...) {
      dc->restoreDrawDC(state);
      dc->ReleaseClipRect(clip);
      throw;
    }
    const int restored = dc->restoreDrawDC(state);
    dc->ReleaseClipRect(clip);
    MY_ASSERT(restored != 0);
  }
}

void CMutilCurveXYPloter::mousePressEvent(CZRMouseEvent* e) {
  m_cMousePressPos = e->localPos();
  CZRLayoutElement* el = layoutElementAt(m_cMousePressPos);
  m_pPressedElement = el;
  // A press on bare canvas finds the plotter itself. Forwarding it would call this same method
  // again without end.
  if (el == static_cast<CZRLayoutElement*>(this)) {
    m_pPressedElement = nullptr;
    return;
  }
  for (CZRAbstractItem* it : m_cItemList) {
    it->mousePressEvent(e);
    // The first item that becomes selected takes the press, and the element does not see it.
    // m_pPressedElement stays set all the same, because the release is passed to the items just
    // when it is not null.
    if (it->selected()) return;
  }
  el->mousePressEvent(e);
}

void CMutilCurveXYPloter::mouseMoveEvent(CZRMouseEvent* e) {
  bool anySelected = false;
  for (CZRAbstractItem* it : m_cItemList) {
    it->mouseMoveEvent(e);
    if (it->selected()) anySelected = true;
  }
  // Items see each move, with or without a press. The element gets it if it was pressed and no
  // item is selected, so dragging an item does not also drag the axes.
  if (!anySelected && m_pPressedElement) m_pPressedElement->mouseMoveEvent(e);
}

void CMutilCurveXYPloter::mouseReleaseEvent(CZRMouseEvent* e) {
  const CPoint d = e->localPos() - m_cMousePressPos;
  // The two distances are added: 2 and 2 make 4, a click; 3 and 2 make 5, a drag.
  const bool click = std::abs(d.x) + std::abs(d.y) < 5;
  if (m_pPressedElement) {
    bool anySelected = false;
    for (CZRAbstractItem* it : m_cItemList) {
      it->mouseReleaseEvent(e);
      if (it->selected()) anySelected = true;
    }
    if (!anySelected) m_pPressedElement->mouseReleaseEvent(e);
    m_pPressedElement = nullptr;
  }
  if (click) replot();
}

void CMutilCurveXYPloter::wheelEvent(CZRWheelEvent* e) {
  CZRLayoutElement* el = layoutElementAt(e->localPos());
  if (!el) return;
  // The plotter itself is left out for the same reason as in the press. The items get the wheel
  // event whether or not they are selected.
  if (el != static_cast<CZRLayoutElement*>(this)) el->wheelEvent(e);
  for (CZRAbstractItem* it : m_cItemList) it->wheelEvent(e);
}
