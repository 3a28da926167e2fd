// Value types of the plot library: ranges, pens, boxed text and font metrics.
//
// Ranges bound axes and data windows, pens describe every line drawn, and
// CZRText draws a text plainly or in a filled, framed box. CFontMetrics
// measures the canvas's own text font, so measured and drawn text agree.
#pragma once

#include <string>

#include "platform/ui/geometry.h"

class CDrawBoardDc;

class CZRRange {
 public:
  static constexpr double minRange = 1e-280;
  static constexpr double maxRange = 1e250;

  double m_dLower = 0;
  double m_dUpper = 0;

  CZRRange() = default;
  CZRRange(double lower, double upper);
  virtual ~CZRRange() = default;
  CZRRange(const CZRRange&) = default;
  CZRRange& operator=(const CZRRange&) = default;

  void normalize();
  // A normalised copy with a zero or sign-changing bound moved 0.001 of the
  // other bound (at most 0.001) away from 0 on the side that stays.
  CZRRange sanitizedForLogScale() const;
  CZRRange sanitizedForLinScale() const;
  bool contains(double v) const { return m_dLower <= v && v <= m_dUpper; }
  // Only the width and the magnitudes are tested, not the order.
  static bool validRange(double lower, double upper);
  static bool validRange(const CZRRange& r) { return validRange(r.m_dLower, r.m_dUpper); }
  void expand(const CZRRange& other);
  CZRRange expanded(const CZRRange& other) const;
  double size() const { return m_dUpper - m_dLower; }
  double center() const { return (m_dUpper + m_dLower) * 0.5; }
};

class CZRPen {
 public:
  CZRPen(unsigned int color = 0, int width = 0, int style = 0) : m_nColor(color), m_nWidth(width), m_nStyle(style) {}
  virtual ~CZRPen() = default;
  CZRPen(const CZRPen&) = default;
  CZRPen& operator=(const CZRPen&) = default;

  void setColor(unsigned int c) { m_nColor = c; }
  void setWidth(int w) { m_nWidth = w; }
  void setStyle(int s) { m_nStyle = s; }
  unsigned int color() const { return m_nColor; }
  int width() const { return m_nWidth; }
  int style() const { return m_nStyle; }

 private:
  unsigned int m_nColor;
  int m_nWidth;
  int m_nStyle;
};

class CZRText {
 public:
  int m_nFontHeight = 12;
  double m_dDpiScale = 1.0;
  CZRPen m_cTextPen{0xFFFFFF, 0, 0};
  CZRPen m_cBorderPen{0xEE91EE, 1, 0};
  CZRPen m_cBackgroundPen{0x000000, 0, 0};
  CSize m_cMinimumSize{0, 0};
  std::string m_strText;  // UTF-8
  bool m_bAutoSize = true;

  CZRText();
  virtual ~CZRText() = default;
  CZRText(const CZRText&) = default;
  CZRText& operator=(const CZRText&) = default;

  // Ignored unless h > 0 and differs from the held height.
  void setFontHeight(int h);
  void setTextPen(const CZRPen& p) { m_cTextPen = p; }
  void setBorderPen(const CZRPen& p) { m_cBorderPen = p; }
  void setBackgroundPen(const CZRPen& p) { m_cBackgroundPen = p; }
  // Ignored when either side is negative.
  void setMinimumSize(const CSize& s);
  void setText(const std::string& s) { m_strText = s; }
  const std::string& text() const { return m_strText; }
  void setAutoSize(bool on) { m_bAutoSize = on; }

  // The minimum size, grown to the measured text when auto size is on.
  CSize textSize(CDrawBoardDc* dc, const std::string& s);
  CSize textSize(CDrawBoardDc* dc) { return textSize(dc, m_strText); }

  // Background, frame, then the text with its top-left corner at (x, y).
  virtual void drawBoxedText(CDrawBoardDc* dc, double x, double y, const std::string& s, const CSize& box);
  virtual void drawPlainText(CDrawBoardDc* dc, double x, double y, const std::string& s);
};

// The canvas's text font at one height. The DPI scale is the screen's
// horizontal DPI / 96; the font's pixel height is floor(scale × height + 0.5).
class CFontMetrics {
 public:
  explicit CFontMetrics(const int& height);
  virtual ~CFontMetrics() = default;
  CFontMetrics(const CFontMetrics&) = delete;
  CFontMetrics& operator=(const CFontMetrics&) = delete;

  // (average character width, cell height) of the font for height.
  CSize GetTextAvgSize(int height);
  double dpiScale() const { return m_dDpiScale; }
  int pixelHeight() const { return m_nPixelHeight; }

 private:
  void MakeFont(int height);

  int m_nFontHeight = 0;
  int m_nPixelHeight = 0;
  double m_dDpiScale = 1.0;
};
