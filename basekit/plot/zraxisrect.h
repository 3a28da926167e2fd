// CZRAxisRect: the layout element the curves are plotted in. Its inner
// rectangle is the plotting area; it owns the axes of its four sides, takes
// its automatic margins from them, draws an optional frame, drags the axis
// ranges with the left button and zooms them with the wheel.
#pragma once

#include <map>
#include <vector>

#include "basekit/plot/zraxis.h"
#include "basekit/plot/zrlayout.h"

struct DragStartData {
  CZRAxis* axis = nullptr;
  CZRRange range;
};

class CZRAxisRect : public CZRLayoutElement {
 public:
  enum BoxType { BoxLeft = 1, BoxRight = 2, BoxTop = 4, BoxBottom = 8 };

  explicit CZRAxisRect(bool setupDefaultAxes = false);
  ~CZRAxisRect() override;
  CZRAxisRect(const CZRAxisRect&) = delete;
  CZRAxisRect& operator=(const CZRAxisRect&) = delete;

  // The axis at index of one side; an index out of range raises the report.
  CZRAxis* axis(CZRAxis::AxisType type, int index = 0) const;
  int axisCountOf(CZRAxis::AxisType type) const;
  CZRAxis* appendAxis(CZRAxis::AxisType type);
  // Sides in the order left, right, top, bottom.
  void collectAxes(ZRFlags<CZRAxis::AxisType> types, std::vector<CZRAxis*>& out) const;
  // Sides in the order bottom, right, top, left (the drawing order).
  void collectAllAxes(std::vector<CZRAxis*>& out) const;
  void setupFullAxesBox();

  void setBoxSides(ZRFlags<BoxType> sides) { m_boxSides = sides; }
  ZRFlags<BoxType> boxSides() const { return m_boxSides; }
  CZRPen boxPen() const { return m_cBoxPen; }
  ZRFlags<Orientation> rangeDrag() const { return m_rangeDrag; }
  void setRangeDrag(ZRFlags<Orientation> o) { m_rangeDrag = o; }
  ZRFlags<Orientation> rangeZoom() const { return m_rangeZoom; }
  void setRangeZoom(ZRFlags<Orientation> o) { m_rangeZoom = o; }
  double zoomFactor(Orientation o) const { return o == Horizontal ? m_dHorzZoomFactor : m_dVertZoomFactor; }
  void setZoomFactors(double horizontal, double vertical) {
    m_dHorzZoomFactor = horizontal;
    m_dVertZoomFactor = vertical;
  }
  void setZoomFactor(double f) { setZoomFactors(f, f); }
  bool dragging() const { return m_bDragging; }

  int left() const { return m_rect.left; }
  int top() const { return m_rect.top; }
  int right() const { return m_rect.right; }
  int bottom() const { return m_rect.bottom; }
  int width() const { return m_rect.right - m_rect.left; }
  int height() const { return m_rect.bottom - m_rect.top; }
  CPoint topLeft() const { return CPoint(m_rect.left, m_rect.top); }
  CPoint topRight() const { return CPoint(m_rect.right, m_rect.top); }
  CPoint bottomLeft() const { return CPoint(m_rect.left, m_rect.bottom); }
  CPoint bottomRight() const { return CPoint(m_rect.right, m_rect.bottom); }

  void update() override;
  void elements(std::vector<CZRLayoutElement*>& out) const override { out.clear(); }
  void draw(CDrawBoardDc* dc) override;
  void mousePressEvent(CZRMouseEvent* event) override;
  void mouseMoveEvent(CZRMouseEvent* event) override;
  void mouseReleaseEvent(CZRMouseEvent* event) override;
  void wheelEvent(CZRWheelEvent* event) override;

 protected:
  int calculateAutoMargin(MarginSide side) override;
  void drawBackground(CDrawBoardDc*) {}
  void drawBox(CDrawBoardDc* dc);
  void updateAxisOffsets(CZRAxis::AxisType type);

 private:
  void DragAxes(const std::vector<CZRAxis*>& axes, const std::vector<DragStartData>& starts, bool horizontal,
                const CPoint& pos);

  ZRFlags<Orientation> m_rangeDrag{3};
  ZRFlags<Orientation> m_rangeZoom{3};
  std::vector<CZRAxis*> m_horzDragAxes;
  std::vector<CZRAxis*> m_vertDragAxes;
  std::vector<DragStartData> m_horzDragStarts;
  std::vector<DragStartData> m_vertDragStarts;
  double m_dHorzZoomFactor = 0.85;
  double m_dVertZoomFactor = 0.85;
  CPoint m_dragStart;
  bool m_bDragging = false;
  ZRFlags<BoxType> m_boxSides{0};
  CZRPen m_cBoxPen{0x35EA64, 0, 0};
  std::map<int, std::vector<CZRAxis*>> m_axes;
};
