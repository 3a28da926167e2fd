/*
 * Works out where layout elements sit: an outer rectangle less margins gives the inner one, and a
 * layout passes its inner rectangle on as the outer rectangle of its element. A pass starts in
 * update, which settles the layout's own margins, gathers the size limits, divides width and
 * height by stretch factors, places the element and then updates it in turn. The rectangle and
 * margin setters recompute the inner rectangle at once, but the element of a layout keeps its old
 * place until that layout is updated again.
 */
#include "basekit/plot/zrlayout.h"

#include <algorithm>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"

int roundToInt(double x) {
  if (x >= 0) return int(std::trunc(x + 0.5));
  // trunc cuts towards 0, so a negative x is first shifted by a whole number below it to make the
  // rounded part positive. For -2.5, below is -3 and the rest 0.5 + 0.5 gives 1, so the result is
  // -2; for -2.51 the rest is 0.99, cut to 0, and the result is -3.
  const double below = std::trunc(x - 1);
  return int(below) + int(std::trunc(x - below + 0.5));
}

int CZRMargins::value(int side) const {
  switch (side) {
    case MarginLeft: return m_nLeft;
    case MarginRight: return m_nRight;
    case MarginTop: return m_nTop;
    case MarginBottom: return m_nBottom;
    default: return 0;
  }
}

void CZRMargins::setValue(int side, int v) {
  switch (side) {
    case MarginLeft: m_nLeft = v; break;
    case MarginRight: m_nRight = v; break;
    case MarginTop: m_nTop = v; break;
    case MarginBottom: m_nBottom = v; break;
    case MarginAll: m_nLeft = m_nTop = m_nRight = m_nBottom = v; break;
    default: break;
  }
}

double CZRLayerable::selectTest(const CPoint&, bool) const { return -1.0; }

double CZRLayoutElement::selectTest(const CPoint& pos, bool onlySelectable) const {
  // An element does not count as selectable. Otherwise the outer rectangle is tested, so a point
  // in the margins hits as well.
  if (onlySelectable) return -1.0;
  return m_outerRect.PtInRect(pos) ? 0.0 : -1.0;
}

void CZRLayoutElement::RecomputeInnerRect() {
  // Nothing is clamped: an outer width of 20 with margins of 15 on both sides gives a width of
  // -10, which updateLayout rejects in a layout.
  m_rect = CRect(m_outerRect.left + m_margins.left(), m_outerRect.top + m_margins.top(),
                 m_outerRect.right - m_margins.right(), m_outerRect.bottom - m_margins.bottom());
}

void CZRLayoutElement::setOuterRect(const CRect& r) {
  if (CRect(r) == m_outerRect) return;
  m_outerRect = r;
  RecomputeInnerRect();
}

void CZRLayoutElement::setMargins(const CZRMargins& m) {
  if (m == m_margins) return;
  m_margins = m;
  RecomputeInnerRect();
}

void CZRLayoutElement::setMinimumMargins(const CZRMargins& m) {
  // The margins in force stay as they are; the new minimum is applied by the next update.
  if (m != m_minimumMargins) m_minimumMargins = m;
}

int CZRLayoutElement::calculateAutoMargin(MarginSide side) {
  // The current margin is a lower bound too, so an automatic margin grows but does not shrink: at
  // margin 15, lowering the minimum to 5 still gives 15.
  return std::max(m_margins.value(side), m_minimumMargins.value(side));
}

void CZRLayoutElement::update() {
  if (int(m_autoMargins) == 0) return;
  CZRMargins m = m_margins;
  for (MarginSide side : {MarginLeft, MarginRight, MarginTop, MarginBottom}) {
    if (!m_autoMargins.contains(side)) continue;
    m.setValue(side, calculateAutoMargin(side));
    // calculateAutoMargin is virtual, so the minimum is enforced again on whatever an override
    // returns.
    if (m.value(side) < m_minimumMargins.value(side)) m.setValue(side, m_minimumMargins.value(side));
  }
  // Set once after the loop, so the inner rectangle is recomputed at most once, and not at all
  // when no side changed.
  setMargins(m);
}

CZRLayoutElement* CZRLayout::elementAt(int index) const {
  if (index < 0 || index >= elementCount()) return nullptr;
  auto it = m_elements.begin();
  std::advance(it, index);
  return *it;
}

void CZRLayout::elements(std::vector<CZRLayoutElement*>& out) const {
  out.clear();
  const int n = elementCount();
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(elementAt(i));
}

void CZRLayout::AddElement(CZRLayoutElement* element) {
  // Checked before anything is stored, so a refused element leaves the layout unchanged and stays
  // with the caller.
  MY_ASSERT(m_elements.empty());
  m_elements.push_back(element);
  m_columnStretch.push_back(1.0);
  m_rowStretch.push_back(1.0);
}

void CZRLayout::RemoveAllElement() {
  for (CZRLayoutElement* e : m_elements) delete e;
  m_elements.clear();
  m_columnStretch.clear();
  m_rowStretch.clear();
}

void CZRLayout::update() {
  // The order matters: updateLayout divides the inner rectangle, so the margins come first, and
  // the element needs its new outer rectangle before its own update.
  CZRLayoutElement::update();
  updateLayout();
  for (int i = 0; i < elementCount(); ++i)
    if (CZRLayoutElement* e = elementAt(i)) e->update();
}

void CZRLayout::getMinimumRowColSizes(std::vector<int>& minColumnWidths, std::vector<int>& minRowHeights) const {
  minColumnWidths.assign(columnCount(), 0);
  minRowHeights.assign(rowCount(), 0);
  for (int i = 0; i < rowCount(); ++i)
    for (int j = 0; j < columnCount(); ++j) {
      CZRLayoutElement* e = elementAt(i * columnCount() + j);
      if (!e) continue;
      const CSize hint = e->minimumSizeHint();
      const CSize min = e->minimumSize();
      // A minimum above 0 replaces the hint even when it is smaller: minimum 50 with hint 80 gives
      // 50. The column takes the largest need among its elements.
      minColumnWidths[j] = std::max<int>(minColumnWidths[j], min.cx > 0 ? min.cx : hint.cx);
      minRowHeights[i] = std::max<int>(minRowHeights[i], min.cy > 0 ? min.cy : hint.cy);
    }
}

void CZRLayout::getMaximumRowColSizes(std::vector<int>& maxColumnWidths, std::vector<int>& maxRowHeights) const {
  maxColumnWidths.assign(columnCount(), kMaxSize);
  maxRowHeights.assign(rowCount(), kMaxSize);
  for (int i = 0; i < rowCount(); ++i)
    for (int j = 0; j < columnCount(); ++j) {
      CZRLayoutElement* e = elementAt(i * columnCount() + j);
      if (!e) continue;
      const CSize hint = e->maximumSizeHint();
      const CSize max = e->maximumSize();
      // A maximum of kMaxSize counts as unset and gives way to the hint; the tightest limit in the
      // column wins.
      maxColumnWidths[j] = std::min<int>(maxColumnWidths[j], max.cx <= kMaxSize - 1 ? max.cx : hint.cx);
      maxRowHeights[i] = std::min<int>(maxRowHeights[i], max.cy <= kMaxSize - 1 ? max.cy : hint.cy);
    }
}

void CZRLayout::updateLayout() {
  MY_ASSERT(m_rect.Width() >= 0 && m_rect.Height() >= 0);
  std::vector<int> minCols, minRows, maxCols, maxRows, widths, heights;
  getMinimumRowColSizes(minCols, minRows);
  getMaximumRowColSizes(maxCols, maxRows);
  getSectionSizes(maxCols, minCols, m_columnStretch, m_rect.Width(), widths);
  getSectionSizes(maxRows, minRows, m_rowStretch, m_rect.Height(), heights);
  int top = m_rect.top;
  for (int i = 0; i < rowCount(); ++i) {
    int left = m_rect.left;
    for (int j = 0; j < columnCount(); ++j) {
      if (CZRLayoutElement* e = elementAt(i * columnCount() + j))
        e->setOuterRect(CRect(left, top, left + widths[j], top + heights[i]));
      left += widths[j];
    }
    top += heights[i];
  }
}

void CZRLayout::getSectionSizes(const std::vector<int>& maxSizes, std::vector<int>& minSizes,
                                std::vector<double>& stretchFactors, int totalSize, std::vector<int>& sectionSizes) {
  sectionSizes.clear();
  MY_ASSERT(maxSizes.size() == minSizes.size() && minSizes.size() == stretchFactors.size());
  const int n = int(stretchFactors.size());
  if (n == 0) return;
  std::vector<double> size(n, 0.0);
  long long minSum = 0;
  for (int v : minSizes) minSum += v;
  // With too little room the minima become the stretch factors and stop being limits, so the
  // sections shrink in proportion to them: total 30 and minimum 50 give a step of 30 / 50 = 0.6
  // and a size of 0.6 * 50 = 30.
  if (totalSize < minSum) {
    for (int i = 0; i < n; ++i) {
      stretchFactors[i] = minSizes[i];
      minSizes[i] = 0;
    }
  }
  std::vector<int> fixed;
  std::vector<int> unfinished;
  for (int i = 0; i < n; ++i) unfinished.push_back(i);
  double freeRoom = totalSize;
  int outer = 0;
  while (!unfinished.empty() && outer < 2 * n) {
    ++outer;
    int inner = 0;
    while (!unfinished.empty() && inner < 2 * n) {
      ++inner;
      double smallestStep = 1e12;
      int smallest = -1;
      double factorSum = 0;
      for (int s : unfinished) {
        // A step is the common multiplier of the stretch factors; this one brings section s
        // exactly to its maximum.
        const double step = (maxSizes[s] - size[s]) / stretchFactors[s];
        if (step < smallestStep) {
          smallestStep = step;
          smallest = s;
        }
        factorSum += stretchFactors[s];
      }
      const double evenStep = freeRoom / factorSum;
      // Some section reaches its maximum before the room is used up, so all advance by that
      // smaller step and the full one drops out. With maximum 200, factor 1 and 400 to fill, the
      // steps are 200 and 400, and the size stops at 200.
      if (evenStep > smallestStep) {
        for (int s : unfinished) {
          size[s] += smallestStep * stretchFactors[s];
          freeRoom -= smallestStep * stretchFactors[s];
        }
        std::erase(unfinished, smallest);
      } else {
        for (int s : unfinished) size[s] += evenStep * stretchFactors[s];
        unfinished.clear();
      }
    }
    MY_ASSERT(inner < 2 * n || unfinished.empty());
    bool fixedNow = false;
    for (int i = 0; i < n; ++i) {
      if (std::find(fixed.begin(), fixed.end(), i) != fixed.end()) continue;
      // Checked after growing, so a minimum wins over a smaller maximum.
      if (minSizes[i] > size[i]) {
        size[i] = minSizes[i];
        fixed.push_back(i);
        fixedNow = true;
      }
    }
    // Pinned sections keep their minimum and the others start again from 0 in what is left. With
    // total 300, equal factors and minima 200 and 0, both first get 150; the first is pinned at
    // 200 and the second regrows to 100.
    if (fixedNow) {
      freeRoom = totalSize;
      for (int f : fixed) freeRoom -= size[f];
      for (int i = 0; i < n; ++i)
        if (std::find(fixed.begin(), fixed.end(), i) == fixed.end()) {
          unfinished.push_back(i);
          size[i] = 0;
        }
    }
  }
  MY_ASSERT(outer < 2 * n || unfinished.empty());
  // Sections are rounded one by one, so their sum can miss the total: three equal shares of 100
  // become 33 each, 99 together.
  for (double v : size) sectionSizes.push_back(roundToInt(v));
}
