#include "basekit/plot/zraxis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "basekit/plot/zraxisrect.h"
#include "basekit/plot/zrplot_testutil.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
struct AxisFixture {
  explicit AxisFixture(CZRAxis::AxisType type, CRect inner = CRect(100, 50, 300, 250)) : axis(&rect, type) {
    rect.setOuterRect(inner);
  }
  CZRAxisRect rect;
  CZRAxis axis;
};
}  // namespace

TEST(CZRAxis, NewAxisAndRangeRules) {
  AxisFixture f(CZRAxis::BottomAxis);
  CZRAxis& a = f.axis;
  EXPECT_EQ(a.range().m_dLower, 0);
  EXPECT_EQ(a.range().m_dUpper, 5);
  EXPECT_EQ(a.tickLabelPadding(), 3);
  EXPECT_EQ(a.labelPadding(), 3);
  EXPECT_EQ(a.orientation(), Horizontal);
  EXPECT_TRUE(a.ticks());
  ASSERT_NE(a.grid(), nullptr);
  EXPECT_EQ(a.grid()->visible(), 0);
  a.setRange(5, 1);
  EXPECT_EQ(a.range().m_dLower, 1);
  EXPECT_EQ(a.range().m_dUpper, 5);
  a.setRange(1, 1);
  a.setRange(0, 1e-300);
  EXPECT_EQ(a.range().m_dLower, 1);

  a.setMaxRange(0, 10);
  a.setMaxRangeUpperLimit(true);
  struct Case { bool upper, lower; double lo, up, elo, eup; } cases[] = {
      {true, false, 12, 15, 7, 10}, {true, false, 8, 14, 8, 10}, {false, true, -6, -2, 0, 4}, {false, true, -3, 4, 0, 4}};
  for (const Case& c : cases) {
    a.setMaxRangeUpperLimit(c.upper);
    a.setMaxRangeLowerLimit(c.lower);
    a.setRange(c.lo, c.up);
    EXPECT_EQ(a.range().m_dLower, c.elo) << c.lo << " " << c.up;
    EXPECT_EQ(a.range().m_dUpper, c.eup) << c.lo << " " << c.up;
  }
  a.setMaxRangeLowerLimit(false);
  a.setRange(0, 5);
  a.setScaleType(CZRAxis::LogScale);
  EXPECT_DOUBLE_EQ(a.range().m_dLower, 0.001);
  EXPECT_EQ(a.range().m_dUpper, 5);
  EXPECT_THROW(a.setAutoTickCount(0), CMy_Assert_Exception);
  EXPECT_THROW(a.setScaleLogBase(1), CMy_Assert_Exception);
  EXPECT_THROW(CZRAxis::marginSideToAxisType(MarginAll), CMy_Assert_Exception);
  a.setTicklabelFontHeight(0);
  EXPECT_EQ(a.tickLabelFontHeight(), 12);
}

TEST(CZRAxis, CoordinatesZoomAndRatio) {
  AxisFixture h(CZRAxis::BottomAxis);
  h.axis.setRange(0, 10);
  EXPECT_DOUBLE_EQ(h.axis.coordToPixel(5), 200);
  EXPECT_DOUBLE_EQ(h.axis.pixelToCoord(150), 2.5);
  h.axis.setRangeReversed(true);
  EXPECT_DOUBLE_EQ(h.axis.coordToPixel(5), 200);
  EXPECT_DOUBLE_EQ(h.axis.coordToPixel(0), 300);
  EXPECT_DOUBLE_EQ(h.axis.pixelToCoord(300), 0);
  h.axis.setRangeReversed(false);
  h.axis.scaleRange(0.5, 4);
  EXPECT_DOUBLE_EQ(h.axis.range().m_dLower, 2);
  EXPECT_DOUBLE_EQ(h.axis.range().m_dUpper, 7);

  AxisFixture v(CZRAxis::LeftAxis);
  v.axis.setScaleType(CZRAxis::LogScale);
  v.axis.setRange(1, 100);
  EXPECT_DOUBLE_EQ(v.axis.coordToPixel(10), 150);
  EXPECT_DOUBLE_EQ(v.axis.coordToPixel(0), 450);
  EXPECT_NEAR(v.axis.pixelToCoord(150), 10, 1e-12);
  v.axis.scaleRange(0.5, 10);
  EXPECT_NEAR(v.axis.range().m_dLower, std::pow(10, 0.5), 1e-12);
  EXPECT_NEAR(v.axis.range().m_dUpper, std::pow(10, 1.5), 1e-12);
  EXPECT_THROW(v.axis.scaleRange(0.5, -1), CMy_Assert_Exception);
  // Reversed: the lower end at the top, both ways of the mapping.
  AxisFixture rv(CZRAxis::LeftAxis);
  rv.axis.setScaleType(CZRAxis::LogScale);
  rv.axis.setRange(1, 100);
  rv.axis.setRangeReversed(true);
  EXPECT_DOUBLE_EQ(rv.axis.coordToPixel(1), 50);
  EXPECT_DOUBLE_EQ(rv.axis.coordToPixel(100), 250);
  EXPECT_NEAR(rv.axis.pixelToCoord(50), 1, 1e-12);
  EXPECT_NEAR(rv.axis.pixelToCoord(100), std::pow(10, 0.5), 1e-12);
  // A negative log range: 0 and positive values lie 200 pixels past its upper end.
  AxisFixture neg(CZRAxis::LeftAxis);
  neg.axis.setScaleType(CZRAxis::LogScale);
  neg.axis.setRange(-100, -1);
  EXPECT_DOUBLE_EQ(neg.axis.coordToPixel(0), -150);
  EXPECT_DOUBLE_EQ(neg.axis.coordToPixel(5), -150);
  EXPECT_DOUBLE_EQ(neg.axis.coordToPixel(-10), 150);

  // Other: 10 units over 200 pixels; this one: 400 pixels long.
  AxisFixture other(CZRAxis::BottomAxis);
  other.axis.setRange(0, 10);
  AxisFixture wide(CZRAxis::BottomAxis, CRect(0, 0, 400, 100));
  wide.axis.setRange(0, 4);
  wide.axis.axisEqualTo(&other.axis);
  EXPECT_DOUBLE_EQ(wide.axis.range().m_dLower, -8);
  EXPECT_DOUBLE_EQ(wide.axis.range().m_dUpper, 12);
}

TEST(CZRAxis, AutomaticTicksAndLabels) {
  AxisFixture f(CZRAxis::BottomAxis);
  CZRAxis& a = f.axis;
  a.setupTickVectors();
  EXPECT_DOUBLE_EQ(a.tickStep(), 0.8);
  ASSERT_EQ(a.tickVector().size(), 8u);
  EXPECT_DOUBLE_EQ(a.tickVector().back(), 5.6);
  EXPECT_EQ(a.subTickCount(), 3);
  EXPECT_EQ(a.lowTick(), 0);
  EXPECT_EQ(a.highTick(), 6);
  EXPECT_EQ(a.tickVectorLabels()[0], u"0");
  EXPECT_EQ(a.tickVectorLabels()[1], u"0.8");
  EXPECT_EQ(a.tickVectorLabels()[2], u"1.6");
  EXPECT_GE(a.subTickVector().size(), 6u * 3);  // three in each visible interval (5.0 only if it rounds below 5)
  for (double v : a.subTickVector()) EXPECT_TRUE(v >= 0 && v <= 5) << v;

  a.setRange(0, 100);
  a.setupTickVectors();
  EXPECT_DOUBLE_EQ(a.tickStep(), 15);
  EXPECT_EQ(a.subTickCount(), 2);
  EXPECT_DOUBLE_EQ(a.tickVector().back(), 105);
  a.setRange(0, 10.8);  // a raw step of 1.8: its mantissa halves are cut, not rounded
  a.setupTickVectors();
  EXPECT_DOUBLE_EQ(a.tickStep(), 1.5);

  // Sub ticks at both ends of the range count, in the intervals beyond the
  // first and the last visible tick; a step of 0.3 (2.9999… in its mantissa)
  // gets the sub tick count of 3.
  {
    AxisFixture s(CZRAxis::BottomAxis);
    CZRAxis& b = s.axis;
    b.setAutoTickStep(false);
    b.setAutoSubTicks(false);
    b.setTickStep(0.5);
    b.setSubTickCount(1);
    b.setRange(0.25, 0.75);
    b.setupTickVectors();
    EXPECT_EQ(b.tickVector(), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(b.subTickVector(), (std::vector<double>{0.25, 0.75}));
    b.setAutoSubTicks(true);
    b.setTickStep(0.3);
    b.setRange(0, 3);
    b.setupTickVectors();
    EXPECT_EQ(b.subTickCount(), 2);
  }

  a.setScaleType(CZRAxis::LogScale);
  a.setRange(1, 1000);
  a.setupTickVectors();
  EXPECT_EQ(a.tickVector(), (std::vector<double>{1, 10, 100, 1000}));
  a.setRange(-1000, -1);
  a.setupTickVectors();
  EXPECT_EQ(a.tickVector(), (std::vector<double>{-1000, -100, -10, -1}));

  // A range below every tick: nothing visible, no label drawn.
  a.setScaleType(CZRAxis::LinearScale);
  a.setAutoTicks(false);
  a.setRange(0, 1);
  a.setTickVector({2, 3, 4});
  a.setupTickVectors();
  EXPECT_EQ(a.lowTick(), a.highTick() + 1);
  CDrawBoardDc dc(400, 300);
  RecordingSink sink;
  dc.SetSink(&sink);
  a.draw(&dc);
  EXPECT_TRUE(sink.Of("Text").empty());

  // A range above every tick: nothing visible either.
  a.setRange(5, 6);
  a.setupTickVectors();
  EXPECT_EQ(a.lowTick(), a.highTick() + 1);
  sink.calls.clear();
  a.draw(&dc);
  EXPECT_TRUE(sink.Of("Text").empty());

  // Both hidden: the vectors stay as they are.
  a.setTicks(false);
  a.setTickLabels(false);
  a.setTickVector({7});
  a.setupTickVectors();
  EXPECT_EQ(a.tickVector(), (std::vector<double>{7}));
}

// A manual step that would give more ticks than the axis has pixels (or that
// gives no usable count at all) is drawn with the automatic step instead; the
// manual step stays stored for a later, narrower range.
TEST(CZRAxis, ManualTickStepTooFineForTheAxisFallsBackToTheAutomaticStep) {
  for (CZRAxis::AxisType type : {CZRAxis::BottomAxis, CZRAxis::LeftAxis}) {
    AxisFixture f(type);
    CZRAxis& a = f.axis;
    const CRect inner = f.rect.rect();
    const int pixels = a.orientation() == Horizontal ? inner.Width() : inner.Height();
    ASSERT_GT(pixels, 10);
    struct Case { double lo, up, step; } cases[] = {
        {0, 1e9, 1e-9}, {-1e249, 1e249, 1}, {0, 10, 1e-300}, {0, 10, 0}, {0, 10, std::nan("")},
        {0, double(pixels), 0.5}, {0.5, pixels + 1.5, 1}};  // the last: three ticks more than pixels
    for (const Case& c : cases) {
      CZRAxis automatic(&f.rect, type);
      automatic.setRange(c.lo, c.up);
      automatic.setupTickVectors();
      a.setAutoTickStep(false);
      a.setRange(c.lo, c.up);
      a.setTickStep(c.step);
      a.setupTickVectors();
      EXPECT_EQ(a.tickVector(), automatic.tickVector()) << c.lo << " " << c.up << " " << c.step;
      EXPECT_EQ(a.subTickCount(), automatic.subTickCount()) << c.step;
      EXPECT_EQ(a.lowTick(), automatic.lowTick()) << c.step;
      EXPECT_EQ(a.highTick(), automatic.highTick()) << c.step;
      if (!std::isnan(c.step)) {
        EXPECT_EQ(a.tickStep(), c.step);
      }
    }
    // One tick per pixel is drawn as asked.
    a.setRange(0, pixels);
    a.setTickStep(1);
    a.setupTickVectors();
    ASSERT_EQ(a.tickVector().size(), size_t(pixels) + 1);
    EXPECT_EQ(a.tickVector().back(), pixels);
    a.setRange(0.5, pixels + 0.5);
    a.setupTickVectors();
    EXPECT_EQ(a.tickVector().size(), size_t(pixels) + 2);
  }
}
TEST(CZRAxis, MarginOfVisibleAndHiddenAxes) {
  AxisFixture f(CZRAxis::BottomAxis);
  f.axis.setupTickVectors();
  const CSize avg = CFontMetrics(12).GetTextAvgSize(12);
  EXPECT_EQ(f.axis.calculateMargin(), (avg.cy + 2) + 3 + 5);
  f.axis.setVisible(0);
  EXPECT_EQ(f.axis.calculateMargin(), 0);
}

TEST(CZRAxis, DrawsLineTicksAndLabelsBelowABottomAxis) {
  AxisFixture f(CZRAxis::BottomAxis);
  f.axis.setRange(0, 10);
  f.axis.setupTickVectors();
  CDrawBoardDc dc(400, 300);
  RecordingSink sink;
  dc.SetSink(&sink);
  f.axis.draw(&dc);
  auto lines = sink.Of("DrawSectionLine");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].args, (std::vector<double>{100, 250, 300, 250, 0, 0x00FFFF, 0}));
  // The first tick at x = 100 points into the rectangle (upwards) by 5.
  EXPECT_EQ(lines[1].args, (std::vector<double>{100, 250, 100, 245, 0, 0xFFFF00, 0}));
  auto texts = sink.Of("Text");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].text, u"0");
  EXPECT_EQ(texts[0].args[1], 250 + 3);  // below the axis by the tick label padding
}

TEST(CZRGrid, TickGridZeroLineFixedGridAndSubGrid) {
  AxisFixture f(CZRAxis::BottomAxis);
  CZRAxis& a = f.axis;
  CZRGrid& g = *a.grid();
  g.setZeroLinePen(CZRPen(0x0000FF, 0, 0));
  CDrawBoardDc dc(400, 300);
  RecordingSink sink;
  dc.SetSink(&sink);
  auto zeroLines = [&] {
    int n = 0;
    for (const DrawCall& c : sink.Of("DrawSectionLine"))
      if (c.args[5] == 0x0000FF) ++n;
    return n;
  };
  a.setAutoTicks(false);
  a.setRange(-5, 5);
  a.setTickVector({-6, -4, -2, 0, 2, 4, 6});
  a.setupTickVectors();
  g.draw(&dc);
  EXPECT_EQ(zeroLines(), 1);
  EXPECT_EQ(sink.Of("DrawSectionLine").size(), 5u);
  EXPECT_DOUBLE_EQ(sink.Of("DrawSectionLine")[0].args[0], 200);  // the zero line comes first
  sink.calls.clear();
  a.setTickVector({-6, -4, -2, 0});
  a.setupTickVectors();
  g.draw(&dc);
  EXPECT_EQ(zeroLines(), 1);

  sink.calls.clear();
  a.setRange(0, 5);
  a.setTickVector({0, 1, 2});
  a.setupTickVectors();
  g.draw(&dc);
  EXPECT_EQ(zeroLines(), 0);
  EXPECT_EQ(sink.Of("DrawSectionLine").size(), 3u);

  // Fixed grid on (0.3, 5.3) with step 0.8.
  sink.calls.clear();
  g.setFixGrid(true);
  a.setRange(0.3, 5.3);
  a.setTickVector({0, 0.8, 1.6});
  g.draw(&dc);
  std::vector<double> xs;
  for (const DrawCall& c : sink.Of("DrawSectionLine")) xs.push_back(a.pixelToCoord(c.args[0]));
  ASSERT_EQ(xs.size(), 6u);
  const double want[] = {1.1, 1.9, 2.7, 3.5, 4.3, 5.1};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(xs[i], want[i], 1e-4);

  // Fewer than two ticks: one line at the centre.
  sink.calls.clear();
  a.setTickVector({1});
  g.draw(&dc);
  ASSERT_EQ(sink.Of("DrawSectionLine").size(), 1u);
  EXPECT_NEAR(a.pixelToCoord(sink.Of("DrawSectionLine")[0].args[0]), 2.8, 1e-4);

  // Fixed sub grid: every 0.2 from the lower end except every fourth position.
  sink.calls.clear();
  a.setRange(0, 1.9);
  a.setAutoTicks(true);
  a.setAutoTickStep(false);
  a.setAutoSubTicks(false);
  a.setTickStep(0.8);
  a.setSubTickCount(3);
  a.setupTickVectors();
  g.setSubGridVisible(true);
  g.draw(&dc);
  std::vector<double> sub;
  for (const DrawCall& c : sink.Of("DrawSectionLine"))
    if (c.args[5] == 0xDCDCDC) sub.push_back(a.pixelToCoord(c.args[0]));
  const std::vector<double> wantSub = {0.2, 0.4, 0.6, 1.0, 1.2, 1.4, 1.8};
  ASSERT_EQ(sub.size(), wantSub.size());
  for (size_t i = 0; i < sub.size(); ++i) EXPECT_NEAR(sub[i], wantSub[i], 1e-4);
  // A sub grid position on the upper end is not drawn: it is the frame.
  sink.calls.clear();
  a.setRange(0, 1.0);
  a.setupTickVectors();
  g.draw(&dc);
  sub.clear();
  for (const DrawCall& c : sink.Of("DrawSectionLine"))
    if (c.args[5] == 0xDCDCDC) sub.push_back(a.pixelToCoord(c.args[0]));
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_NEAR(sub.back(), 0.6, 1e-4);

  // A log axis ignores the fixed grid: lines stand on the ticks.
  sink.calls.clear();
  g.setSubGridVisible(false);
  a.setScaleType(CZRAxis::LogScale);
  a.setRange(1, 1000);
  a.setupTickVectors();
  g.draw(&dc);
  EXPECT_EQ(sink.Of("DrawSectionLine").size(), 4u);
}
