// Text items: CZRItemText, one boxed text that can show its anchor's
// coordinates and follow the mouse or a corner of the plotting area, and
// CZRItemLegendText, a box of lines each in its own colour.
#pragma once

#include <string>
#include <vector>

#include "basekit/plot/zritem.h"
#include "basekit/plot/zrvalues.h"

// Placement of a text box about its anchor, shared by both text items.
class CZRTextPlacement {
 public:
  void setXOffsetPixel(int v) { m_cOffset.cx = v; }
  void setYOffsetPixel(int v) { m_cOffset.cy = v; }
  const CSize& OffsetPixel() const { return m_cOffset; }
  void setTextAlignments(ZRFlags<AlignmentFlag> a) { m_alignments = a; }
  ZRFlags<AlignmentFlag> textAlignments() const { return m_alignments; }
  void setTextPosition(double key, double value) { m_cPosition.setCoords(key, value); }
  void setPositionCoordType(CZRItemPosition::PositionType t) { m_cPosition.setType(t); }
  CZRItemPosition::PositionType positionCoordType() const { return m_cPosition.type(); }
  void setAxes(CZRAxis* keyAxis, CZRAxis* valueAxis) { m_cPosition.setAxes(keyAxis, valueAxis); }
  void setAxisRect(CZRAxisRect* r) { m_cPosition.setAxisRect(r); }
  const CZRItemPosition& position() const { return m_cPosition; }
  // The top-left corner of a box of size placed at anchor by the alignments.
  CPoint getTextOffset(const CSize& size, CPoint anchor) const;

 protected:
  void followCorner(CZRAbstractItem::FollowType type);
  void followMouse(CZRAbstractItem::FollowType type, CPoint point);

  CZRItemPosition m_cPosition;
  ZRFlags<AlignmentFlag> m_alignments{0};
  CSize m_cOffset{0, 0};
};

class CZRItemText : public CZRAbstractItem, public CZRText, public CZRTextPlacement {
 public:
  enum AutoShowStringInfoType { AutoTextNone = 0, AutoTextPosition = 1, AutoTextAxes = 2 };

  void setAutoShowInfoType(AutoShowStringInfoType t) { m_eAutoShow = t; }
  AutoShowStringInfoType autoShowInfoType() const { return m_eAutoShow; }
  void OnAutoSetString();
  void OnMouseEvent(CPoint point) { followMouse(m_eFollowType, point); }

  void draw(CDrawBoardDc* dc) override;
  void mouseMoveEvent(CZRMouseEvent* e) override { OnMouseEvent(e->localPos()); }
  void wheelEvent(CZRWheelEvent* e) override { OnMouseEvent(e->localPos()); }

 protected:
  void followDrawboardCorner() { followCorner(m_eFollowType); }
  virtual void drawText(CDrawBoardDc* dc);

 private:
  AutoShowStringInfoType m_eAutoShow = AutoTextNone;
};

class CZRItemLegendText : public CZRAbstractItem, public CZRText, public CZRTextPlacement {
 public:
  static constexpr const char* kEmptyLine = "++++++++++++++";

  void setLegendText(const std::vector<std::string>& lines) { m_legendTexts = lines; }
  const std::vector<std::string>& legendText() const { return m_legendTexts; }
  void setLegendTextPen(const std::vector<CZRPen>& pens) { m_legendPens = pens; }
  std::vector<CZRPen> legendTextPen() const { return m_legendPens; }
  void OnMouseEvent(CPoint point) { followMouse(m_eFollowType, point); }

  void draw(CDrawBoardDc* dc) override;
  void mouseMoveEvent(CZRMouseEvent* e) override { OnMouseEvent(e->localPos()); }
  void wheelEvent(CZRWheelEvent* e) override { OnMouseEvent(e->localPos()); }
  CSize getMaxTextListArea(CDrawBoardDc* dc);

 protected:
  void followDrawboardCorner() { followCorner(m_eFollowType); }
  virtual void drawText(CDrawBoardDc* dc);

 private:
  std::vector<std::string> m_legendTexts;
  std::vector<CZRPen> m_legendPens;
};
