// CXYPloter: one polyline of (x, y) points drawn straight onto the canvas
// inside a drawing area, with optional dashed y tick lines and labels on the
// left and x tick lines and labels at the bottom. No axis objects, layout or
// events; nothing is clipped.
//
// Plot region: with y ticks its left edge moves right by the label
// characters × the truncated average character width + 5; with x ticks its
// height loses the x label font height. A point maps to
//   x = left + trunc((x − x origin) × width / x extent),
//   y = top + height − trunc((y − y origin) × height / y extent);
// a value that is not finite or lies beyond the int range is clamped first.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/dialogs/drawboarddc.h"

class CXYPloter : public CDrawBoardDc {
 public:
  CXYPloter() = default;
  ~CXYPloter() = default;
  CXYPloter(const CXYPloter&) = delete;
  CXYPloter& operator=(const CXYPloter&) = delete;

  // Stores the area; resize non-zero makes the back buffer width × height.
  void SetDrawArea(int left, int top, int width, int height, int resize);
  void SetCurvePen(int width, int colour) {
    m_nCurveWidth = width;
    m_nCurveColor = colour;
  }
  void SetBackColor(int colour) { m_nBackColor = colour; }
  // Copies both arrays; y needs at least as many points as x.
  void SetData(CMyArray<double>& x, CMyArray<double>& y);
  // A zero x or y extent becomes 1.
  void SetDiapArea(double xOrg, double xExtent, double yLower, double yUpper);
  // A zero extent raises the assertion report (after the members were written).
  void SetDispAreaX(double xOrg, double xExtent);
  void SetDispAreaY(double yLower, double yUpper);
  void SetYAxisTicks(CMyArray<double>& ticks, int colour, int labelChars);
  void SetXAxisTicks(CMyArray<double>& ticks, int colour, int labelChars, int fontHeight);
  void GetPlotLeftAndWidth(int& left, int& width);
  void TranslateToDrawPoint(int left, int top, int width, int height, double x, double y, int& px, int& py);
  void Draw();

  double XOrg() const { return m_dXOrg; }
  double XExtent() const { return m_dXExtent; }
  double YOrg() const { return m_dYOrg; }
  double YExtent() const { return m_dYExtent; }

 private:
  int m_nBackColor = 0xFFFFFF;
  int m_nCurveColor = 0;
  int m_nCurveWidth = 1;
  CMyArray<double> m_cXDatas;
  CMyArray<double> m_cYDatas;
  double m_dXOrg = 0.0;
  double m_dXExtent = 1.0;
  double m_dYOrg = 0.0;
  double m_dYExtent = 1.0;
  int m_nYAxisTickColor = 0;
  int m_nYAxisTickChars = 4;
  int m_nYAxisTickFontHeight = 15;
  CMyArray<double> m_cYAxisTicks;
  int m_nXAxisTickColor = 0;
  int m_nXAxisTickChars = 4;
  int m_nXAxisTickFontHeight = 15;
  CMyArray<double> m_cXAxisTicks;
  int m_nAreaLeft = 0, m_nAreaTop = 0, m_nAreaWidth = 0, m_nAreaHeight = 0;
};
