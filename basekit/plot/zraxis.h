// CZRAxis: one axis of an axis rectangle (range, linear or logarithmic scale,
// automatic ticks, sub ticks and "%g" labels, margin, drawing) and CZRGrid,
// the grid lines it owns.
#pragma once

#include <string>
#include <vector>

#include "basekit/plot/zrlayout.h"
#include "basekit/plot/zrvalues.h"
#include "platform/win/wintypes.h"

// Maps values to pixels along one side of a rectangle, chooses tick positions and draws the line,
// ticks, labels and grid there. Setters only store state; setupTickVectors then rebuilds the
// ticks, sub ticks, labels and visible index bounds, and drawing works from those results. The
// grid holds no ticks of its own and reads its parent axis, so after a range or tick change
// setupTickVectors has to run before either is drawn. Many setters also drop the cached margin
// when their value really changes.
class CZRAxisRect;
class CZRGrid;

// AlignCenter is a combination, AlignVCenter | AlignHCenter (128 + 4 = 132); the other values are
// single bits.
enum AlignmentFlag { AlignLeft = 1, AlignRight = 2, AlignHCenter = 4, AlignTop = 32, AlignBottom = 64,
                     AlignVCenter = 128, AlignCenter = 132 };

class CZRAxis : public CZRLayerable {
 public:
  enum AxisType { LeftAxis = 1, RightAxis = 2, TopAxis = 4, BottomAxis = 8 };
  enum ScaleType { LinearScale = 0, LogScale = 1 };
  enum LabelType { NumberLabel = 0, DateTimeLabel = 1 };

  CZRAxis(CZRAxisRect* axisRect, AxisType type);
  ~CZRAxis() override;
  // A memberwise copy would leave two axes holding the same raw m_pGrid, which belongs to one of
  // them.
  CZRAxis(const CZRAxis&) = delete;
  CZRAxis& operator=(const CZRAxis&) = delete;

  void setVisible(int v) override;
  void draw(CDrawBoardDc* dc) override;

  AxisType axisType() const { return m_eAxisType; }
  CZRAxisRect* axisRect() const { return m_pAxisRect; }
  Orientation orientation() const { return m_eOrientation; }
  int offset() const { return m_nOffset; }
  CZRRange range() const { return m_cRange; }
  CZRRange maxRange() const { return m_cMaxRange; }
  bool rangeReversed() const { return m_bRangeReversed; }
  ScaleType scaleType() const { return m_eScaleType; }
  double scaleLogBase() const { return m_dScaleLogBase; }
  bool maxRangeUpperLimit() const { return m_bMaxRangeUpperLimit; }
  bool maxRangeLowerLimit() const { return m_bMaxRangeLowerLimit; }
  bool scaleAble() const { return m_bScaleAble; }
  bool rangeAble() const { return m_bRangeAble; }
  bool ticks() const { return m_bTicks; }
  bool tickLabels() const { return m_bTickLabels; }
  bool autoTicks() const { return m_bAutoTicks; }
  bool autoTickLabels() const { return m_bAutoTickLabels; }
  bool autoTickStep() const { return m_bAutoTickStep; }
  bool autoSubTicks() const { return m_bAutoSubTicks; }
  int autoTickCount() const { return m_nAutoTickCount; }
  double tickStep() const { return m_dTickStep; }
  int subTickCount() const { return m_nSubTickCount; }
  int tickLabelPadding() const { return m_nTickLabelPadding; }
  int labelPadding() const { return m_nLabelPadding; }
  LabelType tickLabelType() const { return m_eTickLabelType; }
  int tickLabelFontHeight() const { return m_nTickLabelFontHeight; }
  int labelFontHeight() const { return m_nLabelFontHeight; }
  int tickLengthIn() const { return m_nTickLengthIn; }
  int tickLengthOut() const { return m_nTickLengthOut; }
  int subTickLengthIn() const { return m_nSubTickLengthIn; }
  int subTickLengthOut() const { return m_nSubTickLengthOut; }
  CZRGrid* grid() const { return m_pGrid; }
  // Can reach past the range: 0 to 5 with step 0.8 ends at 5.6. Use lowTick() to highTick() for
  // the visible part. A kept reference sees its contents change at the next rebuild.
  const std::vector<double>& tickVector() const { return m_cTickVector; }
  const std::vector<std::u16string>& tickVectorLabels() const { return m_cTickVectorLabels; }
  const std::vector<double>& subTickVector() const { return m_cSubTickVector; }
  // Inclusive indices into tickVector(). When no tick is visible, low is high + 1, so a loop from
  // low to high runs zero times.
  int lowTick() const { return m_nLowTick; }
  int highTick() const { return m_nHighTick; }

  void setRangeReversed(bool v) { SetInvalidating(m_bRangeReversed, v); }
  void setAutoTicks(bool v) { SetInvalidating(m_bAutoTicks, v); }
  void setAutoTickCount(int n);
  void setAutoTickLabels(bool v) { SetInvalidating(m_bAutoTickLabels, v); }
  void setAutoTickStep(bool v) { SetInvalidating(m_bAutoTickStep, v); }
  void setAutoSubTicks(bool v) { SetInvalidating(m_bAutoSubTicks, v); }
  void setTicks(bool v) { SetInvalidating(m_bTicks, v); }
  void setTickLabels(bool v) { SetInvalidating(m_bTickLabels, v); }
  void setTickLabelPadding(int v) { SetInvalidating(m_nTickLabelPadding, v); }
  void setTickLabelType(LabelType v) { SetInvalidating(m_eTickLabelType, v); }
  // A height of zero or less is ignored and the former height stays.
  void setTicklabelFontHeight(int h) { if (h > 0) SetInvalidating(m_nTickLabelFontHeight, h); }
  void setLabelPadding(int v) { SetInvalidating(m_nLabelPadding, v); }
  void setLabelFontHeight(int h) { if (h > 0) SetInvalidating(m_nLabelFontHeight, h); }
  // With the automatic step on, setupTickVectors overwrites this value. With it off, the value
  // stays stored even if unusable: 0, NaN, or 0.5 over 0 to 200 on 200 pixels (401 ticks) makes
  // the rebuild use the automatic step instead.
  void setTickStep(double step);
  void setSubTickCount(int n) { m_nSubTickCount = n; }
  void setOffset(int v) { m_nOffset = v; }
  void setMaxRangeUpperLimit(bool v) { m_bMaxRangeUpperLimit = v; }
  void setMaxRangeLowerLimit(bool v) { m_bMaxRangeLowerLimit = v; }
  void setScaleable(bool v) { m_bScaleAble = v; }
  void setRangeable(bool v) { m_bRangeAble = v; }
  // A log range cannot touch zero, so switching may move an end: 0 to 5 becomes 0.001 to 5.
  void setScaleType(ScaleType type);
  void setScaleLogBase(double base);
  void setRange(const CZRRange& r) { setRange(r.m_dLower, r.m_dUpper); }
  // Swapped ends are put in order; an empty or vanishingly small range is rejected and the old one
  // kept. An active limit shifts a range lying wholly beyond it, keeping its size (12 to 15 with
  // maximum 10 gives 7 to 10), but cuts one that straddles it (8 to 14 gives 8 to 10).
  void setRange(double lower, double upper);
  void setRange(double position, double size, AlignmentFlag alignment);
  void setMaxRange(const CZRRange& r) { setMaxRange(r.m_dLower, r.m_dUpper); }
  void setMaxRange(double lower, double upper);
  // Test and caller access to the label texts when automatic labels are off.
  std::vector<std::u16string>& tickVectorLabelsRef() { return m_cTickVectorLabels; }
  // Leaves the visible bounds and sub ticks untouched until setupTickVectors runs, which keeps
  // these ticks only if automatic ticks are off.
  void setTickVector(const std::vector<double>& ticks) { m_cTickVector = ticks; }

  // Each end moves to factor times its distance from center: 0 to 10 with 0.5 around 4 gives 2 to
  // 7. On a log scale the distance is a ratio, so center must have the sign of the range, or it
  // asserts.
  void scaleRange(double factor, double center);
  // Keeps this axis's centre and resizes its range to match units per pixel. If other shows 10
  // units on 200 pixels, a 400 pixel axis at 0 to 4 with ratio 1 gets 20 units around 2: -8 to 12.
  void setScaleRatio(const CZRAxis* other, double ratio);
  void axisEqualTo(const CZRAxis* other) { setScaleRatio(other, 1); }
  void rescale(bool) {}
  int axisRectPixelSize() const;
  // Vertical axes grow upwards, against the pixel direction, unless reversed. On a log scale, a
  // value with no logarithm in the range's sign lands 200 pixels outside, on the side where zero
  // lies.
  double coordToPixel(double value) const;
  double pixelToCoord(double pixel) const;
  static AxisType marginSideToAxisType(MarginSide side);
  double baseLog(double v) const;
  double basePow(double e) const;
  void visibleTickBounds(int& low, int& high) const;

  // Does nothing when both ticks and tick labels are off, so the vectors keep their old contents.
  virtual void setupTickVectors();
  virtual int calculateMargin();

 protected:
  // The raw step is the range size divided by m_nAutoTickCount, cut down to a round mantissa: 100
  // / 6 = 16.7 gives 15. On a log scale ticks are powers of the base, negative for a negative
  // range.
  virtual void generateAutoTicks();
  // Picks a count that splits the step into round parts: 0.8 gets 3 (parts of 0.2), 15 gets 2
  // (parts of 5). The mantissa needs a tolerance, as 0.3 may come out just below 3.
  virtual int calculateAutoSubTickCount(double tickStep) const;
  virtual void placeTickLabel(CDrawBoardDc* dc, double position, int distanceToAxis, const std::u16string& text,
                              CSize& tickLabelsSize);
  virtual void drawTickLabel(CDrawBoardDc* dc, double x, double y, const std::u16string& text);
  virtual CSize getTickLabelData(int fontHeight, const std::u16string& text);
  virtual CPoint getTickLabelDrawOffset(CSize& labelSize);
  virtual void getMaxTickLabelSize(const int& fontHeight, const std::u16string& text, CSize* maxSize) const;

 private:
  // T is deduced from both arguments, so the value must have exactly the field's type.
  template <typename T>
  void SetInvalidating(T& field, T v) {
    if (field != v) m_bCachedMarginValid = false;
    field = v;
  }
  CRect InnerRect() const;

  AxisType m_eAxisType;
  CZRAxisRect* m_pAxisRect;
  int m_nOffset = 0;
  int m_nPadding = 5;
  Orientation m_eOrientation;
  CZRPen m_cBasePen{0x00FFFF, 0, 0};
  double m_dDpiScale = 1.0;
  // A new bottom axis reports 3 for this and for the tick label padding, so these zeros do not
  // survive construction.
  int m_nLabelPadding = 0;
  std::u16string m_strLabel;
  int m_nLabelFontHeight = 12;
  int m_nTickLabelPadding = 0;
  bool m_bTickLabels = true;
  bool m_bAutoTickLabels = true;
  LabelType m_eTickLabelType = NumberLabel;
  int m_nTickLabelFontHeight = 12;
  unsigned int m_nTickLabelColor = 0xFFFFFF;
  bool m_bTicks = true;
  double m_dTickStep = 1.0;
  int m_nSubTickCount = 4;
  int m_nAutoTickCount = 6;
  bool m_bAutoTicks = true;
  bool m_bAutoTickStep = true;
  bool m_bAutoSubTicks = true;
  int m_nTickLengthIn = 5;
  int m_nTickLengthOut = 0;
  int m_nSubTickLengthIn = 2;
  int m_nSubTickLengthOut = 0;
  CZRPen m_cTickPen{0xFFFF00, 0, 0};
  CZRPen m_cSubTickPen{0xFF00FF, 0, 0};
  CZRRange m_cRange{0, 5};
  CZRRange m_cMaxRange{0, 5};
  bool m_bRangeReversed = false;
  ScaleType m_eScaleType = LinearScale;
  double m_dScaleLogBase = 10;
  // Has no initializer, so the constructor must set it before it is read.
  double m_dScaleLogBaseLogInv;
  bool m_bMaxRangeUpperLimit = false;
  bool m_bMaxRangeLowerLimit = false;
  bool m_bScaleAble = true;
  bool m_bRangeAble = true;
  int m_nLowTick = 0;
  // Together with m_nLowTick = 0 this means nothing is visible before the first setup.
  int m_nHighTick = -1;
  std::vector<double> m_cTickVector;
  std::vector<std::u16string> m_cTickVectorLabels;
  std::vector<double> m_cSubTickVector;
  bool m_bCachedMarginValid = false;
  int m_nCachedMargin = 0;
  CZRGrid* m_pGrid = nullptr;
};

class CZRGrid : public CZRLayerable {
 public:
  explicit CZRGrid(CZRAxis* parentAxis) : m_pParentAxis(parentAxis) {}
  CZRGrid(const CZRGrid&) = delete;
  CZRGrid& operator=(const CZRGrid&) = delete;

  void setSubGridVisible(bool v) { m_bSubGridVisible = v; }
  void setAntialiasedSubGrid(bool v) { m_bAntialiasedSubGrid = v; }
  void setAntialiasedZeroLine(bool v) { m_bAntialiasedZeroLine = v; }
  void setFixGrid(bool v) { m_bFixGrid = v; }
  bool subGridVisible() const { return m_bSubGridVisible; }
  bool antialiasedSubGrid() const { return m_bAntialiasedSubGrid; }
  bool antialiasedZeroLine() const { return m_bAntialiasedZeroLine; }
  bool fixGrid() const { return m_bFixGrid; }
  void setPen(const CZRPen& p) { m_cPen = p; }
  void setSubGridPen(const CZRPen& p) { m_cSubGridPen = p; }
  void setZeroLinePen(const CZRPen& p) { m_cZeroLinePen = p; }
  CZRPen pen() const { return m_cPen; }
  CZRPen subGridPen() const { return m_cSubGridPen; }
  CZRPen zeroLinePen() const { return m_cZeroLinePen; }

  // The zero line comes first, with its own pen, and only if the range extends to both sides of
  // zero. For 0 to 5 the tick at 0 gets an ordinary line.
  void draw(CDrawBoardDc* dc) override;

 protected:
  void drawGridLines(CDrawBoardDc* dc) const;
  void drawSubGridLines(CDrawBoardDc* dc) const;
  void drawStickWithLabelGridLines(CDrawBoardDc* dc) const;
  void drawStickWithLabelSubGridLines(CDrawBoardDc* dc) const;
  // Takes only the spacing from the first two ticks and counts from the lower end of the range:
  // ticks 0 and 0.8 on 0.3 to 5.3 give 1.1, 1.9 and so on to 5.1.
  void drawFixedGridLines(CDrawBoardDc* dc) const;
  // The pitch is the tick spacing over the sub tick count plus one, 0.8 / 4 = 0.2; every fourth
  // position is then skipped, since a main line belongs there.
  void drawFixedSubGridLines(CDrawBoardDc* dc) const;

 private:
  void Line(CDrawBoardDc* dc, double t, const CZRPen& pen) const;
  // A log axis does not use the fixed grid, as equal value steps would not be equally spaced on
  // it.
  bool UseFixed() const;

  bool m_bSubGridVisible = false;
  bool m_bAntialiasedSubGrid = false;
  bool m_bAntialiasedZeroLine = false;
  CZRPen m_cPen{0xC8C8C8, 0, 1};
  CZRPen m_cSubGridPen{0xDCDCDC, 0, 1};
  CZRPen m_cZeroLinePen{0xC8C8C8, 0, 1};
  bool m_bFixGrid = false;
  // Not owned; the axis must outlive its grid.
  CZRAxis* m_pParentAxis;
};
