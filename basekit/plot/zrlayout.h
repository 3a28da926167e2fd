// Bottom layer of the plot library: flag sets, rounding, margins, input
// events, the drawable base CZRLayerable, layout elements and the grid
// layout CZRLayout that places its (single) element in its inner rectangle.
//
// Pixels of the plot's drawing area, x to the right, y downwards; a point is
// inside a rectangle when left <= x < right and top <= y < bottom.
#pragma once

#include <list>
#include <vector>

#include "platform/ui/geometry.h"

class CDrawBoardDc;

// A set of bits kept as a plain int; E just tells the kinds of set apart by type. The implicit
// conversions both ways let enumerators, combined ints and sets stand in for one another.
template <typename E>
class ZRFlags {
 public:
  ZRFlags() = default;
  ZRFlags(int v) : m_nValue(v) {}
  ZRFlags(E v) : m_nValue(int(v)) {}
  operator int() const { return m_nValue; }
  // Every bit of f is set; f = 0 only when the set itself is 0.
  bool contains(int f) const { return f == 0 ? m_nValue == 0 : (m_nValue & f) == f; }
  // Gives a set again rather than a bool, so the common bits can be read or tested further: 5 & 4
  // gives 4.
  ZRFlags operator&(int v) const { return ZRFlags(m_nValue & v); }

 private:
  int m_nValue = 0;
};

// Halves round upwards on both sides of 0 (-10.5 gives -10).
int roundToInt(double x);

// The sides are single bits and can be combined. MarginAll has more bits than the four sides
// together, so a set of 15 contains each side but not MarginAll.
enum MarginSide { MarginLeft = 1, MarginRight = 2, MarginTop = 4, MarginBottom = 8, MarginAll = 255 };
enum MouseButton { ButtonNone = 0, ButtonLeft = 1 };
enum Orientation { Horizontal = 1, Vertical = 2 };

class CZRMargins {
 public:
  // The arguments run left, top, right, bottom, unlike the enumerators: CZRMargins(1, 2, 3, 4) has
  // 3 on the right and 2 at the top.
  CZRMargins(int left = 0, int top = 0, int right = 0, int bottom = 0)
      : m_nLeft(left), m_nTop(top), m_nRight(right), m_nBottom(bottom) {}
  virtual ~CZRMargins() = default;
  CZRMargins(const CZRMargins&) = default;
  CZRMargins& operator=(const CZRMargins&) = default;
  bool operator==(const CZRMargins& o) const {
    return m_nLeft == o.m_nLeft && m_nTop == o.m_nTop && m_nRight == o.m_nRight && m_nBottom == o.m_nBottom;
  }
  bool operator!=(const CZRMargins& o) const { return !(*this == o); }

  int left() const { return m_nLeft; }
  int top() const { return m_nTop; }
  int right() const { return m_nRight; }
  int bottom() const { return m_nBottom; }
  void setLeft(int v) { m_nLeft = v; }
  void setTop(int v) { m_nTop = v; }
  void setRight(int v) { m_nRight = v; }
  void setBottom(int v) { m_nBottom = v; }
  // One side (1, 2, 4, 8); 0 for anything else.
  int value(int side) const;
  // One side, or all four for 255; anything else changes nothing.
  void setValue(int side, int v);

 private:
  int m_nLeft, m_nTop, m_nRight, m_nBottom;
};

// One mouse action with its point in three systems: CZRPlot fills localPos from the corner of its
// plot rectangle, windowPos from the client area and screenPos from the screen. x and y read the
// first, globalX and globalY the last.
class CZRMouseEvent {
 public:
  CZRMouseEvent(CPoint localPos, CPoint windowPos, CPoint screenPos, MouseButton button, ZRFlags<MouseButton> buttons)
      : m_localPos(localPos), m_windowPos(windowPos), m_screenPos(screenPos), m_button(button), m_buttons(buttons) {}
  virtual ~CZRMouseEvent() = default;
  CZRMouseEvent(const CZRMouseEvent&) = default;
  CZRMouseEvent& operator=(const CZRMouseEvent&) = default;

  CPoint localPos() const { return m_localPos; }
  CPoint windowPos() const { return m_windowPos; }
  CPoint screenPos() const { return m_screenPos; }
  MouseButton button() const { return m_button; }
  ZRFlags<MouseButton> buttons() const { return m_buttons; }
  int x() const { return m_localPos.x; }
  int y() const { return m_localPos.y; }
  int globalX() const { return m_screenPos.x; }
  int globalY() const { return m_screenPos.y; }

 private:
  CPoint m_localPos, m_windowPos, m_screenPos;
  MouseButton m_button;
  ZRFlags<MouseButton> m_buttons;
};

class CZRWheelEvent {
 public:
  CZRWheelEvent(CPoint localPos, CPoint screenPos, int delta, ZRFlags<MouseButton> buttons)
      : m_localPos(localPos), m_screenPos(screenPos), m_nDelta(delta), m_buttons(buttons) {}
  virtual ~CZRWheelEvent() = default;
  CZRWheelEvent(const CZRWheelEvent&) = default;
  CZRWheelEvent& operator=(const CZRWheelEvent&) = default;

  CPoint localPos() const { return m_localPos; }
  CPoint screenPos() const { return m_screenPos; }
  // Signed travel as Windows reports it, 120 for one notch; negative when the wheel turns towards
  // the user.
  int delta() const { return m_nDelta; }
  int x() const { return m_localPos.x; }
  int y() const { return m_localPos.y; }
  int globalX() const { return m_screenPos.x; }
  int globalY() const { return m_screenPos.y; }

 private:
  CPoint m_localPos, m_screenPos;
  int m_nDelta;
  ZRFlags<MouseButton> m_buttons;
};

// Abstract because of draw. The visibility is an int, not a bool, and is stored as given.
class CZRLayerable {
 public:
  CZRLayerable() = default;
  virtual ~CZRLayerable() = default;
  CZRLayerable(const CZRLayerable&) = default;
  CZRLayerable& operator=(const CZRLayerable&) = default;

  virtual void setVisible(int v) { m_nVisible = v; }
  // 0 or more for a hit, negative for none.
  virtual double selectTest(const CPoint& pos, bool onlySelectable) const;
  virtual void draw(CDrawBoardDc* dc) = 0;

  int visible() const { return m_nVisible; }
  // Same as visible: no parent is consulted here.
  int realVisibility() const { return m_nVisible; }
  bool antialiased() const { return m_bAntialiased; }
  void setAntialiased(bool on) { m_bAntialiased = on; }

 protected:
  int m_nVisible = 1;
  bool m_bAntialiased = false;
};

// Keeps m_rect equal to m_outerRect less m_margins. The setters look after this; a derived class
// that writes these protected fields itself has to call RecomputeInnerRect.
class CZRLayoutElement : public CZRLayerable {
 public:
  // Doubles as the mark for no maximum: getMaximumRowColSizes asks for the hint when a maximum is
  // this large.
  static constexpr int kMaxSize = 16777215;

  CZRLayoutElement() = default;
  CZRLayoutElement(const CZRLayoutElement&) = default;
  CZRLayoutElement& operator=(const CZRLayoutElement&) = default;

  double selectTest(const CPoint& pos, bool onlySelectable) const override;
  // Recomputes the automatic margins.
  virtual void update();
  // Without an override the hints repeat the fields, so an unset minimum stays 0 and an unset
  // maximum stays kMaxSize.
  virtual CSize minimumSizeHint() { return m_minimumSize; }
  virtual CSize maximumSizeHint() { return m_maximumSize; }
  // A plain element has no children; out is emptied so that a reused vector holds no stale
  // pointers.
  virtual void elements(std::vector<CZRLayoutElement*>& out) const { out.clear(); }

 protected:
  // Override point for elements whose margin depends on their content; update raises the result to
  // the minimum margin.
  virtual int calculateAutoMargin(MarginSide side);

 public:
  // The handlers ignore the event by default, so a subclass overrides just those it needs.
  virtual void mousePressEvent(CZRMouseEvent*) {}
  virtual void mouseMoveEvent(CZRMouseEvent*) {}
  virtual void mouseReleaseEvent(CZRMouseEvent*) {}
  virtual void mouseDoubleClickEvent(CZRMouseEvent*) {}
  virtual void wheelEvent(CZRWheelEvent*) {}

  // These getters return copies; changing a copy has no effect on the element.
  CRect outerRect() const { return m_outerRect; }
  CRect rect() const { return m_rect; }
  CZRMargins margins() const { return m_margins; }
  CZRMargins minimumMargins() const { return m_minimumMargins; }
  ZRFlags<MarginSide> autoMargins() const { return m_autoMargins; }
  CSize minimumSize() const { return m_minimumSize; }
  CSize maximumSize() const { return m_maximumSize; }

  void setOuterRect(const CRect& r);
  void setMargins(const CZRMargins& m);
  void setMinimumMargins(const CZRMargins& m);
  // Starts no new layout; the size counts from the next update of the layout that holds the
  // element.
  void setMinimumSize(const CSize& s) { m_minimumSize = s; }
  void setMinimumSize(int cx, int cy) { m_minimumSize = CSize(cx, cy); }

 protected:
  void RecomputeInnerRect();

  CSize m_minimumSize{0, 0};
  CSize m_maximumSize{kMaxSize, kMaxSize};
  CRect m_rect;
  CRect m_outerRect;
  CZRMargins m_margins;
  CZRMargins m_minimumMargins;
  // 255 contains all four sides, so margins are automatic by default; a value of 0 makes update
  // leave them alone.
  ZRFlags<MarginSide> m_autoMargins{255};
};

// A grid of at most one element (one row, one column), sized by stretch
// factors within the element's minimum and maximum size. Owns its element;
// its owner calls RemoveAllElement before destroying it.
class CZRLayout : public CZRLayoutElement {
 public:
  CZRLayout() = default;
  // The list holds raw owning pointers, so a copy would lead to the same element being deleted
  // twice.
  CZRLayout(const CZRLayout&) = delete;
  CZRLayout& operator=(const CZRLayout&) = delete;

  void draw(CDrawBoardDc*) override {}
  void update() override;
  void elements(std::vector<CZRLayoutElement*>& out) const override;
  // Rows and columns both equal the list size, so the product is right for 0 and 1 element. Two
  // would give 4 cells for 2 entries, hence the empty layout that AddElement demands.
  virtual int elementCount() const { return rowCount() * columnCount(); }
  virtual CZRLayoutElement* elementAt(int index) const;

  int rowCount() const { return int(m_elements.size()); }
  int columnCount() const { return int(m_elements.size()); }
  // Requires an empty layout.
  void AddElement(CZRLayoutElement* element);
  // Deletes the element, so pointers obtained from elementAt or elements are invalid afterwards;
  // the layout can then take a new one.
  void RemoveAllElement();
  void getMinimumRowColSizes(std::vector<int>& minColumnWidths, std::vector<int>& minRowHeights) const;
  void getMaximumRowColSizes(std::vector<int>& maxColumnWidths, std::vector<int>& maxRowHeights) const;
  const std::vector<double>& columnStretchFactors() const { return m_columnStretch; }
  const std::vector<double>& rowStretchFactors() const { return m_rowStretch; }

 protected:
  // Needs an inner rectangle that is already settled and not negative in width or height.
  virtual void updateLayout();
  // minSizes and stretchFactors are in-out: if totalSize is below the sum of the minima, the
  // minima move into stretchFactors and become 0. updateLayout passes the member factors, so that
  // change outlasts the call.
  void getSectionSizes(const std::vector<int>& maxSizes, std::vector<int>& minSizes, std::vector<double>& stretchFactors,
                       int totalSize, std::vector<int>& sectionSizes);

 private:
  // The list and both factor vectors keep the same length; getSectionSizes asserts that sizes and
  // factors match.
  std::list<CZRLayoutElement*> m_elements;
  std::vector<double> m_columnStretch;
  std::vector<double> m_rowStretch;
  int m_nRowSpacing = 5;
  int m_nColumnSpacing = 5;
};
