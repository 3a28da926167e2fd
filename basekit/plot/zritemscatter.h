// CZRItemScatterPoint: markers at a list of positions (at most 500 drawn);
// a press picks one point and, when dragable, a drag moves it while it stays
// 0.001 from its neighbours' keys, so a curve keeps its key order.
#pragma once

#include <vector>

#include "basekit/plot/zrgraph.h"
#include "basekit/plot/zritem.h"

class CZRItemScatterPoint : public CZRAbstractItem {
 public:
  static constexpr int kMaxMarkers = 500;
  static constexpr double kNeighbourGap = 0.001;

  CZRPen pen() const { return m_cMarker.pen(); }
  void setPen(const CZRPen& p) { m_cMarker.setPen(p); }
  double size() const { return m_cMarker.size(); }
  void setSize(double s) { m_cMarker.setSize(s); }
  CZRScatterStyle::ScatterShape style() const { return m_cMarker.shape(); }
  void setStyle(CZRScatterStyle::ScatterShape s) { m_cMarker.setShape(s); }
  void setPosition(const std::vector<CZRItemPosition>& positions) {
    m_positions = positions;
    m_picked.clear();
  }
  void setPosition(int index, CZRItemPosition& position) {
    if (index >= 0 && index < int(m_positions.size())) m_positions[size_t(index)] = position;
  }
  void getPosition(std::vector<CZRItemPosition>& out) const { out = m_positions; }
  const std::vector<CZRItemPosition>& positions() const { return m_positions; }

  void draw(CDrawBoardDc* dc) override;
  void mousePressEvent(CZRMouseEvent* e) override;
  void mouseMoveEvent(CZRMouseEvent* e) override;
  void mouseReleaseEvent(CZRMouseEvent* e) override;

 protected:
  CZRPen mainPen() const { return m_cMarker.pen(); }

 private:
  CZRScatterStyle m_cMarker;
  std::vector<CZRItemPosition> m_positions;
  bool m_bDragging = false;
  std::vector<int> m_picked;
};
