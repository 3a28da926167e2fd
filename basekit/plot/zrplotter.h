// CMutilCurveXYPloter: the plot engine. It is the canvas that receives all
// drawing and the root layout holding one axis rectangle; it owns the
// graphs and items, draws everything into the back buffer in a fixed order
// (frame, grids, clipped graphs, axes, items) and dispatches mouse input to
// the items first and then to the element under the pointer. It has no lock:
// its owner serialises its use.
#pragma once

#include <vector>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/plot/zraxisrect.h"
#include "basekit/plot/zrgraph.h"
#include "basekit/plot/zritem.h"
#include "basekit/plot/zrlayout.h"

class CMutilCurveXYPloter : public CDrawBoardDc, public CZRLayout {
 public:
  explicit CMutilCurveXYPloter(bool bSetupDefaultAxes = true);
  ~CMutilCurveXYPloter() override;
  CMutilCurveXYPloter(const CMutilCurveXYPloter&) = delete;
  CMutilCurveXYPloter& operator=(const CMutilCurveXYPloter&) = delete;

  void ResetPloter();
  bool setViewport(const CRect& r);
  CRect viewport() const { return m_cViewport; }
  void setBackPen(const CZRPen& p) { m_cBackPen = p; }
  CZRPen backPen() const { return m_cBackPen; }

  ZRFlags<Orientation> rangeDrag(int index = 0) const;
  ZRFlags<Orientation> rangeZoom(int index = 0) const;
  void setRangeDrag(ZRFlags<Orientation> o, int index = 0);
  void setRangeZoom(ZRFlags<Orientation> o, int index = 0);
  void setupFullAxesBox(int index = 0);
  void setupFullBox(ZRFlags<CZRAxisRect::BoxType> sides, int index = 0);

  bool addPlottable(CZRAbstractPlottable* p);
  CZRGraph* graph(int index) const;
  int graphCount() const { return int(m_cGraphList.size()); }
  int plottableCount() const { return int(m_cPlottableList.size()); }
  CZRGraph* addGraph(CZRAxis* keyAxis, CZRAxis* valueAxis);
  CZRGraph* addGraph(CZRAxis::AxisType keyType, CZRAxis::AxisType valueType);

  bool addItem(CZRAbstractItem* item);
  bool removeItem(CZRAbstractItem* item);
  bool removeItem(int index);
  int clearItems();
  CZRAbstractItem* item(int index) const;
  CZRAbstractItem* item() const { return m_cItemList.empty() ? nullptr : m_cItemList.back(); }
  int itemCount() const { return int(m_cItemList.size()); }

  void AxisRects(std::vector<CZRAxisRect*>& out) const;
  int AxisRectCount() const;
  CZRAxisRect* axisRect(int index) const;
  CZRAxisRect* defaultAxisRect() const { return m_pDefaultAxisRect; }
  CZRLayoutElement* layoutElementAt(const CPoint& pos) const;

  // Redraws the back buffer; a replot from inside the drawing does nothing.
  void replot();
  bool replotting() const { return m_bReplotting; }

  void mousePressEvent(CZRMouseEvent* e) override;
  void mouseMoveEvent(CZRMouseEvent* e) override;
  void mouseReleaseEvent(CZRMouseEvent* e) override;
  void mouseDoubleClickEvent(CZRMouseEvent*) override {}
  void wheelEvent(CZRWheelEvent* e) override;

 protected:
  void draw(CDrawBoardDc* dc) override;
  void drawBackground(CDrawBoardDc* dc);
  void InitDefaultAxisRect(bool setupDefaultAxes);
  void RemoveAllResource();
  void RemoveAllPlottable();

 private:
  CZRPen m_cBackPen{0, 0, 0};
  CRect m_cViewport;
  CZRAxisRect* m_pDefaultAxisRect = nullptr;
  std::vector<CZRAbstractPlottable*> m_cPlottableList;
  std::vector<CZRGraph*> m_cGraphList;
  std::vector<CZRAbstractItem*> m_cItemList;
  bool m_bReplotting = false;
  CPoint m_cMousePressPos;
  CZRLayoutElement* m_pPressedElement = nullptr;
};
