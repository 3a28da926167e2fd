// Items drawn over the curves: the base CZRAbstractItem and CZRItemPosition,
// the anchor of an item in pixels, plotting-area fractions or offsets, or
// axis coordinates, with the conversions between them.
#pragma once

#include "basekit/plot/zraxisrect.h"
#include "basekit/plot/zrlayout.h"

class CZRAbstractItem : public CZRLayerable {
 public:
  enum FollowType { FollowNone = 0, FollowMouse = 1, FollowTopLeft = 2, FollowTopRight = 3, FollowBottomLeft = 4,
                    FollowBottomRight = 5 };

  bool selectable() const { return m_bSelectable; }
  void setSelectable(bool v) { m_bSelectable = v; }
  bool selected() const { return m_bSelected; }
  void setSelected(bool v) { m_bSelected = v; }
  FollowType alwayFollowMouse() const { return m_eFollowType; }
  void setAlwayFollowType(FollowType t) { m_eFollowType = t; }
  bool forceVisiable() const { return m_bForceVisible; }
  void setForceVisible(bool v) { m_bForceVisible = v; }
  bool dragAble() const { return m_bDragable; }
  void setDragable(bool v) { m_bDragable = v; }
  bool showTipWhenSelected() const { return m_bShowTipWhenSelected; }
  void setShowTipWhenSelected(bool v) { m_bShowTipWhenSelected = v; }

  virtual void mousePressEvent(CZRMouseEvent*) {}
  virtual void mouseMoveEvent(CZRMouseEvent*) {}
  virtual void mouseReleaseEvent(CZRMouseEvent*) {}
  virtual void mouseDoubleClickEvent(CZRMouseEvent*) {}
  virtual void wheelEvent(CZRWheelEvent*) {}

 protected:
  bool m_bSelectable = true;
  bool m_bSelected = false;
  FollowType m_eFollowType = FollowNone;
  bool m_bForceVisible = true;
  bool m_bDragable = false;
  bool m_bShowTipWhenSelected = false;
};

// Converts a pixel coordinate to int, truncating toward 0; a value that is
// not finite or lies beyond the int range is clamped to that range first.
int PixelToInt(double v);

class CZRItemPosition {
 public:
  enum PositionType { PixelPosition = 0, ReservedPosition = 1, RectRatioPosition = 2, AxesPosition = 3,
                      RectOffsetPosition = 4 };

  CZRItemPosition() = default;
  virtual ~CZRItemPosition() = default;
  CZRItemPosition(const CZRItemPosition&) = default;
  CZRItemPosition& operator=(const CZRItemPosition&) = default;

  const PositionType& type() const { return m_eType; }
  // Keeps the anchor's pixel point when both types can compute it.
  void setType(PositionType t);
  void setCoords(double key, double value) {
    m_dKey = key;
    m_dValue = value;
  }
  double key() const { return m_dKey; }
  double value() const { return m_dValue; }
  void setAxes(CZRAxis* keyAxis, CZRAxis* valueAxis) {
    m_pKeyAxis = keyAxis;
    m_pValueAxis = valueAxis;
  }
  CZRAxis* keyAxis() const { return m_pKeyAxis; }
  CZRAxis* valueAxis() const { return m_pValueAxis; }
  void setAxisRect(CZRAxisRect* r) { m_pAxisRect = r; }
  CZRAxisRect* axisRect() const { return m_pAxisRect; }
  void setSelected(bool v) { m_bSelected = v; }
  bool selected() const { return m_bSelected; }

  virtual CPoint pixelPoint() const;
  void setPixelPoint(const CPoint& p);
  int getAxesCoords(double& key, double& value) const;
  bool visiableTest() const;

 private:
  PositionType m_eType = PixelPosition;
  CZRAxis* m_pKeyAxis = nullptr;
  CZRAxis* m_pValueAxis = nullptr;
  CZRAxisRect* m_pAxisRect = nullptr;
  double m_dKey = 0;
  double m_dValue = 0;
  bool m_bSelected = false;
};
