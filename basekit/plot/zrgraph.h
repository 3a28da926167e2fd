// Graphs: CZRScatterStyle (the marker at a point), CZRAbstractPlottable and
// CZRGraph, a curve of (key, value) points with its line styles. Dense data
// is thinned to its min/max envelope, at most 6000 points per line.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/plot/zraxis.h"
#include "basekit/plot/zrlayout.h"
#include "basekit/plot/zrvalues.h"

// A value type that can be copied freely. CZRGraph keeps its own copy, so changing a style after
// setScatterStyle() leaves the graph's markers as they were.
class CZRScatterStyle {
 public:
  enum ScatterShape { ShapeNone = 0, ShapeSquare = 6, ShapeCrossCircle = 14, ShapeRingDot = 15, ShapeRingSquare = 16,
                      ShapeRingText = 17 };

  CZRScatterStyle();
  virtual ~CZRScatterStyle() = default;
  CZRScatterStyle(const CZRScatterStyle&) = default;
  CZRScatterStyle& operator=(const CZRScatterStyle&) = default;

  void setSize(double s) { m_dSize = s; }
  double size() const { return m_dSize; }
  void setShape(ScatterShape s) { m_eShape = s; }
  ScatterShape shape() const { return m_eShape; }
  bool isNone() const { return m_eShape == ShapeNone; }
  void setPen(const CZRPen& p) { m_cPen = p; }
  CZRPen pen() const { return m_cPen; }
  // Stores the pen exactly as setPen() does; the device context is ignored and may be null.
  void applyPen(CDrawBoardDc*, const CZRPen& p) { m_cPen = p; }
  void setText(const std::string& s) { m_strText = s; }
  const std::string& text() const { return m_strText; }
  void setFontHeight(int h);
  int fontHeight() const { return m_nFontHeight; }

  // (x, y) is the centre of the marker. ShapeNone draws nothing, not even the corners that
  // selected = true adds to other shapes.
  void drawShape(CDrawBoardDc* dc, double x, double y, bool selected) const;
  virtual void drawText(CDrawBoardDc* dc, double x, double y, const std::string& s) const;
  virtual CSize textSize(int fontHeight, const std::string& s) const;
  // Shift from the marker's centre to the top left corner of the text, so that the text sits
  // centred. The division truncates: a 15 by 12 text gives (-7, -6).
  virtual CPoint textOffset(CSize& size) const { return CPoint(-size.cx / 2, -size.cy / 2); }
  void drawSelectionCorners(CDrawBoardDc* dc, double x, double y) const;

 private:
  double m_dSize = 10.0;
  ScatterShape m_eShape = ShapeNone;
  CZRPen m_cPen{0xC800FF, 0, 0};
  std::string m_strText;  // UTF-8
  int m_nFontHeight = 12;
  double m_dDpiScale = 1.0;
};

// Carries data coordinates or pixels, depending on who filled it: data() holds the former, while
// getLinePlotData() writes line points whose key is already a pixel. Check which one a vector
// holds before mapping it through an axis.
struct CZRData {
  double key = 0;
  double value = 0;
};

// Keeps the axes as raw pointers and does not delete them, so they must outlive their use here.
// Copying is disabled; a plottable is handed around by pointer or reference.
class CZRAbstractPlottable : public CZRLayerable {
 public:
  CZRAbstractPlottable(CZRAxis* keyAxis, CZRAxis* valueAxis) : m_pKeyAxis(keyAxis), m_pValueAxis(valueAxis) {}
  CZRAbstractPlottable(const CZRAbstractPlottable&) = delete;
  CZRAbstractPlottable& operator=(const CZRAbstractPlottable&) = delete;

  std::u16string name() const { return m_strName; }
  void setName(const std::u16string& n) { m_strName = n; }
  CZRAxis* keyAxis() const { return m_pKeyAxis; }
  CZRAxis* valueAxis() const { return m_pValueAxis; }
  void setKeyAxis(CZRAxis* a) { m_pKeyAxis = a; }
  void setValueAxis(CZRAxis* a) { m_pValueAxis = a; }
  CZRPen pen() const { return m_cPen; }
  CZRPen selectPen() const { return m_cSelectPen; }
  void setPen(const CZRPen& p) { m_cPen = p; }
  void setSelectPen(const CZRPen& p) { m_cSelectPen = p; }

 protected:
  // Derived classes should take their pen from here instead of m_cPen, otherwise the selected
  // state has no effect on the colour.
  CZRPen mainPen() const { return m_bSelected ? m_cSelectPen : m_cPen; }

  std::u16string m_strName;
  CZRAxis* m_pKeyAxis;
  CZRAxis* m_pValueAxis;
  bool m_bSelected = false;
  CZRPen m_cPen{0x002DFF, 0, 0};
  CZRPen m_cSelectPen{0x0037FF, 0, 0};
};

class CZRGraph : public CZRAbstractPlottable {
 public:
  // The style decides about the markers too: with NoLine, the three step styles and ImpulseLine,
  // draw() puts out neither lines nor markers, even when a scatter shape is set.
  enum LineStyle { NoLine = 0, SolidLine = 1, StepLeftLine = 2, StepRightLine = 3, StepCenterLine = 4,
                   ImpulseLine = 5, DashLine = 6, DashArrowLine = 7, LineArrowLine = 8 };
  // Upper limit for the number of groups when thinning. With n / 3000 + 1 points per group, 5999
  // points form 3000 groups of at most 2, and 9000 points form 2250 groups of 4. Two points are
  // kept per group, which gives the limit of 6000.
  static constexpr int kThinningGroups = 3000;

  CZRGraph(CZRAxis* keyAxis, CZRAxis* valueAxis);

  // Requires equal counts.
  void setData(const std::vector<double>& keys, const std::vector<double>& values);
  // A map has room for one entry per key, so points that share a key can only be told apart in
  // data(). The pointer refers to a member and is valid as long as the graph lives.
  const std::map<double, CZRData>* dataMap() const { return &m_dataMap; }
  const std::vector<CZRData>& data() const { return m_cData; }
  bool dataSorted() const { return m_bDataSorted; }
  void setLineStyle(LineStyle s) { m_eLineStyle = s; }
  LineStyle lineStyle() const { return m_eLineStyle; }
  void setLineStyleAccessorySize(double s) { m_dLineStyleAccessorySize = s; }
  double LineStyleAccessorySize() const { return m_dLineStyleAccessorySize; }
  void setDashArrowAngle(double a) { m_dDashArrowAngle = a; }
  double DashArrowAngle() const { return m_dDashArrowAngle; }
  void setScatterStyle(const CZRScatterStyle& s) { m_cScatterStyle = s; }
  CZRScatterStyle scatterStyle() const { return m_cScatterStyle; }

  void draw(CDrawBoardDc* dc) override;
  // Indexes are inclusive and count is upper - lower + 1. A range that ends between two keys takes
  // in the next point outside, so that the line runs up to the edge: keys 0 to 9 with range 2.5 to
  // 6.5 give 2, 7 and 6. A range beyond the last key gives 10, 9 and 0.
  void getVisibleDataBounds(int& lower, int& upper, int& count) const;
  int lowerBound(double key) const;
  int upperBound(double key) const;
  static bool TestDataIsSorted(const std::vector<double>& keys, int count);

 protected:
  // Does nothing here; a derived class can override it to fill the area of the curve.
  virtual void drawFill(CDrawBoardDc*, std::vector<CZRData>*) {}
  virtual void drawScatterPlot(CDrawBoardDc* dc, std::vector<CZRData>* markerPoints) const;
  virtual void drawLinePlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const;
  virtual void drawImpulsePlot(CDrawBoardDc*, std::vector<CZRData>*) const {}
  virtual void drawDashPlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const;
  virtual void drawDashArrowPlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const;
  virtual void drawLineArrowPlot(CDrawBoardDc* dc, std::vector<CZRData>* linePoints) const;

 public:
  void getPoltData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const;
  void getLinePlotData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const;
  // Dashes and dash arrows pair the points in the same way (0 with 1, 2 with 3), so both share one
  // implementation.
  void getDashPlotData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const {
    getDashArrowPlotData(linePoints, markerPoints);
  }
  void getDashArrowPlotData(std::vector<CZRData>* linePoints, std::vector<CZRData>* markerPoints) const;
  // Appends three vertices per arrow head: wing, tip, wing. The angle is in degrees between the
  // shaft and a wing. Two equal points have no direction and get no head, so the output can be
  // shorter than the number of segments suggests.
  template <typename T>
  void GetDashArrowPLotData(const std::vector<CZRData>* points, double arrowLength, double arrowAngle, CMyArray<T>& x,
                            CMyArray<T>& y, int group) const;
  // Min/max envelope of groups of n / 3000 + 1 points.
  static void ThinLinePoints(std::vector<CZRData>& points);

 private:
  CZRData PixelOf(const CZRData& d) const;
  // The data indexes to draw: the visible ones of sorted data, else all; false for none.
  bool DrawnBounds(int& lower, int& upper, int& count) const;
  // Bisects the sorted keys for x between index 0 and n − 1: on return hi − lo <= 1.
  void Bisect(double x, int& lo, int& hi) const;

  std::map<double, CZRData> m_dataMap;
  // True only for strictly ascending keys: 1, 2, 2, 3 counts as unsorted. Bisection over the keys
  // relies on this flag.
  bool m_bDataSorted = false;
  std::vector<CZRData> m_cData;
  LineStyle m_eLineStyle = SolidLine;
  double m_dLineStyleAccessorySize = 10.0;
  double m_dDashArrowAngle = 15.0;
  double m_dDpiScale = 1.0;
  CZRScatterStyle m_cScatterStyle;
};
