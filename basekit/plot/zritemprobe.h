// CZRItemProbe: a cursor line across the plotting area at one key-axis
// coordinate, with a marker at its upper end and the coordinate as a tip
// label at its lower end; dragged along the key axis within its range.
#pragma once

#include <string>

#include "basekit/plot/zrgraph.h"
#include "basekit/plot/zritem.h"

// The axes are held as pointers inside the position and must outlive their use by the probe. The
// drawing and label steps are virtual, so a subclass can replace one and keep the rest.
class CZRItemProbe : public CZRAbstractItem {
 public:
  // Selects the area that starts a drag: a square around the marker, or a strip along the whole
  // line as wide as the marker's reach on both sides.
  enum ProbeMouseDragType { DragAtMarker = 0, DragAlongLine = 1 };

  CZRItemProbe();

  // The marker's pen also colours the line and the tip text; there is no separate line pen.
  CZRPen pen() const { return m_cMarker.pen(); }
  void setPen(const CZRPen& p) { m_cMarker.setPen(p); }
  const CZRPen& backgroundPen() const { return m_cBackgroundPen; }
  void setBackgroundPen(const CZRPen& p) { m_cBackgroundPen = p; }
  double size() const { return m_cMarker.size(); }
  void setSize(double s) { m_cMarker.setSize(s); }
  CZRScatterStyle::ScatterShape style() const { return m_cMarker.shape(); }
  void setStyle(CZRScatterStyle::ScatterShape s) { m_cMarker.setShape(s); }
  // The overload without text leaves an earlier marker text in place.
  void setStyle(CZRScatterStyle::ScatterShape s, const std::string& text) {
    m_cMarker.setShape(s);
    m_cMarker.setText(text);
  }
  const CZRScatterStyle& markerStyle() const { return m_cMarker; }
  int getTipLabelFontHeight() const { return m_nTipLabelFontHeight; }
  void setTipLabelFontHeight(int h);
  ProbeMouseDragType getProbeMouseDragType() const { return m_eDragType; }
  void setProbeMouseDragType(ProbeMouseDragType t) { m_eDragType = t; }
  double key() const { return m_cPosition.key(); }
  Orientation orientation() const;
  void setAxes(CZRAxis* keyAxis, CZRAxis* valueAxis);
  // Stores the key unclamped, unlike the pixel overload; a key outside the range stays there until
  // a mouse move or wheel event corrects it.
  void setProbePosition(double key) { m_cPosition.setCoords(key, 0); }
  void setProbePosition(const CPoint& p);
  bool dragging() const { return m_bDragging; }
  // "%.10g" below 100 in magnitude, else "%.8f".
  static std::string TipText(double key);

  void draw(CDrawBoardDc* dc) override;
  void mousePressEvent(CZRMouseEvent* e) override;
  void mouseMoveEvent(CZRMouseEvent* e) override;
  void mouseReleaseEvent(CZRMouseEvent* e) override;
  void wheelEvent(CZRWheelEvent* e) override;

 protected:
  // Called by draw(); it measures with getTipLabelData(), shifts by getTickLabelDrawOffset(), then
  // draws the background and the text.
  virtual void placeTipLabel(CDrawBoardDc* dc, double position, int distance, const std::string& text, CSize& size);
  virtual void drawTipLabel(CDrawBoardDc* dc, double x, double y, const std::string& text);
  virtual void drawBackground(CDrawBoardDc* dc, double x, double y, CSize size);
  virtual CSize getTipLabelData(int fontHeight, const std::string& text);
  // Added to the anchor point: a label 35 wide moves 17 left, which centres it under a horizontal
  // key axis.
  virtual CPoint getTickLabelDrawOffset(CSize& size) { return CPoint(-size.cx / 2, 0); }

 private:
  double ClampToKeyRange(double k) const;

  CZRScatterStyle m_cMarker;
  // Just the key lasts between calls; drawing, presses and moves overwrite the value part.
  CZRItemPosition m_cPosition;
  bool m_bDragging = false;
  int m_nTipLabelFontHeight = 12;
  // Its colour alone is used, as the fill behind the tip label.
  CZRPen m_cBackgroundPen{0, 0, 0};
  double m_dDpiScale = 1.0;
  ProbeMouseDragType m_eDragType = DragAtMarker;
};
