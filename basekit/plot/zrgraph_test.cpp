/*
 * Exercises CZRGraph and CZRScatterStyle without a window, by drawing into a device context whose
 * calls land in a RecordingSink. A test sets data and axis ranges, then either reads the computed
 * points directly or calls draw() and looks up the recorded calls by name. The expected numbers
 * follow from the 1000 by 500 plotting area and the axis ranges, so changing the fixture's size
 * shifts them. Recorded arguments are addressed by position, which ties the tests to the argument
 * order of the drawing calls.
 */
#include "basekit/plot/zrgraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "basekit/plot/zraxisrect.h"
#include "basekit/plot/zrplot_testutil.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
// With the default start, each value equals its index, so an expected index can be read directly
// as a key.
std::vector<double> Iota(int n, double start = 0) {
  std::vector<double> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), start);
  return v;
}

// A plotting area (0, 0)–(1000, 500): bottom key axis, left value axis.
struct GraphFixture {
  GraphFixture() : rect(true), dc(1000, 500) {
    rect.setOuterRect(CRect(0, 0, 1000, 500));
    key = rect.axis(CZRAxis::BottomAxis);
    value = rect.axis(CZRAxis::LeftAxis);
    graph = std::make_unique<CZRGraph>(key, value);
    dc.SetSink(&sink);
  }
  // Declared first and therefore destroyed last: the graph holds pointers to axes obtained from
  // this rect.
  CZRAxisRect rect;
  CZRAxis* key;
  CZRAxis* value;
  std::unique_ptr<CZRGraph> graph;
  CDrawBoardDc dc;
  RecordingSink sink;
};
}  // namespace

// Covers a range ending between keys, one ending exactly on keys, and one on either side of the
// data. Between keys the neighbour outside is included: 2.5 gives index 2 and 6.5 gives index 7.
// Left of the data, index 0 is still reported with count 1.
TEST(CZRGraph, VisibleBoundsOnSortedKeys) {
  GraphFixture f;
  f.graph->setData(Iota(10), Iota(10));
  EXPECT_TRUE(f.graph->dataSorted());
  struct Case { double lo, up; int lower, upper, count; } cases[] = {
      {2.5, 6.5, 2, 7, 6}, {2, 6, 2, 6, 5}, {-5, -1, 0, 0, 1}, {12, 20, 10, 9, 0}};
  for (const Case& c : cases) {
    f.key->setRange(c.lo, c.up);
    int lower, upper, count;
    f.graph->getVisibleDataBounds(lower, upper, count);
    EXPECT_EQ(lower, c.lower) << c.lo;
    EXPECT_EQ(upper, c.upper) << c.lo;
    EXPECT_EQ(count, c.count) << c.lo;
  }
  f.graph->draw(&f.dc);  // range (12, 20): nothing drawn
  EXPECT_TRUE(f.sink.calls.empty());
  // Two keys against one value break the equal count rule, and the failed assertion arrives as an
  // exception.
  EXPECT_THROW(f.graph->setData({1, 2}, {1}), CMy_Assert_Exception);
}

// The repeated key 2 is enough to make the data unsorted. No range search is done then, and the
// points keep the order in which they were given.
TEST(CZRGraph, UnsortedDataDrawsEveryPointInOrder) {
  GraphFixture f;
  f.graph->setData({1, 2, 2, 3}, {0, 1, 2, 3});
  EXPECT_FALSE(f.graph->dataSorted());
  f.key->setRange(0, 4);
  std::vector<CZRData> line;
  f.graph->getLinePlotData(&line, nullptr);
  ASSERT_EQ(line.size(), 4u);
  // Range 0 to 4 across 1000 pixels puts key 2 at 500, which shows that line points come back in
  // pixels.
  EXPECT_DOUBLE_EQ(line[2].key, 500);
  f.graph->draw(&f.dc);
  ASSERT_EQ(f.sink.Of("DrawContinueLine").size(), 1u);
  // Argument 0 is the number of points and argument 2 the pen colour, here the default pen of a
  // plottable that is not selected.
  EXPECT_EQ(f.sink.Of("DrawContinueLine")[0].args[0], 4);
  EXPECT_EQ(f.sink.Of("DrawContinueLine")[0].args[2], 0x002DFF);
}

TEST(CZRGraph, ThinningKeepsTheEnvelope) {
  // Group size is n / 3000 + 1 and each group yields two points. 2999 gives size 1 and stays
  // untouched; 3000 gives 1500 groups of 2; 5999 gives 3000 groups, the last with a single point
  // that still yields two; 9000 gives 2250 groups of 4.
  struct Case { int n; size_t drawn; } cases[] = {{2999, 2999}, {3000, 3000}, {5999, 6000}, {9000, 4500}};
  for (const Case& c : cases) {
    std::vector<CZRData> pts;
    for (int i = 0; i < c.n; ++i) pts.push_back(CZRData{double(i), double(i % 7)});
    CZRGraph::ThinLinePoints(pts);
    EXPECT_EQ(pts.size(), c.drawn) << c.n;
    if (c.n >= 3000) {
      EXPECT_EQ(pts[0].value, 0);
      // The values run 0, 1, 2, 3 and so on, so a group of 2 has the maximum 1 and a group of 4
      // the maximum 3.
      EXPECT_EQ(pts[1].value, c.n == 3000 ? 1 : (c.n == 9000 ? 3 : 1));  // max of the first group
    }
  }
  GraphFixture f;
  f.graph->setData(Iota(9000), Iota(9000));
  f.key->setRange(0, 8999);
  f.graph->draw(&f.dc);
  // The same thinning must take effect through draw(): all 9000 points are visible, yet 4500 reach
  // the device.
  EXPECT_EQ(f.sink.Of("DrawContinueLine")[0].args[0], 4500);
}

// A marker shape is set on purpose, so an empty record proves that the line style suppresses the
// markers as well.
TEST(CZRGraph, StylesWithoutDrawingDrawNoMarkers) {
  for (int style : {0, 2, 3, 4, 5}) {
    GraphFixture f;
    CZRScatterStyle s;
    s.setShape(CZRScatterStyle::ShapeSquare);
    f.graph->setScatterStyle(s);
    f.graph->setLineStyle(CZRGraph::LineStyle(style));
    f.graph->setData(Iota(5), Iota(5));
    f.graph->draw(&f.dc);
    EXPECT_TRUE(f.sink.calls.empty()) << style;
  }
}

// Dashes must not jump to other pairs while the view scrolls, so pairs are counted from data index
// 0 and not from the first visible point. Visible 3 to 8 is widened to 2 to 9 because 3 is the end
// of pair 2-3 and 8 the start of pair 8-9.
TEST(CZRGraph, DashPairsFallOnEvenIndexes) {
  GraphFixture f;
  f.graph->setLineStyle(CZRGraph::DashLine);
  CZRScatterStyle s;
  s.setShape(CZRScatterStyle::ShapeSquare);
  f.graph->setScatterStyle(s);
  f.graph->setData(Iota(12), Iota(12));
  f.key->setRange(3.5, 7.5);  // visible indexes 3 … 8
  std::vector<CZRData> line, markers;
  f.graph->getDashPlotData(&line, &markers);
  ASSERT_EQ(line.size(), 8u);  // data 2 … 9
  EXPECT_DOUBLE_EQ(f.key->pixelToCoord(line.front().key), 2);
  EXPECT_DOUBLE_EQ(f.key->pixelToCoord(line.back().key), 9);
  ASSERT_EQ(markers.size(), 6u);
  // Markers are not widened with the line and keep data coordinates: 3 and 8 are keys, not pixels.
  EXPECT_EQ(markers.front().key, 3);
  EXPECT_EQ(markers.back().key, 8);
  f.graph->draw(&f.dc);
  auto dash = f.sink.Of("DrawDashLine");
  ASSERT_EQ(dash.size(), 1u);
  EXPECT_EQ(dash[0].args[0], 8);
  // Points per piece: 8 points in pieces of 2 make four dashes.
  EXPECT_EQ(dash[0].args[4], 2);
  EXPECT_EQ(f.sink.Of("DrawRect").size(), 6u);

  f.key->setRange(3.5, 11);  // visible 3 … 11 of 12: no extension past the end
  line.clear();
  f.graph->getDashPlotData(&line, nullptr);
  // Index 11 already closes the pair 10-11, so only the lower end is widened: 2 to 11 is 10
  // points.
  EXPECT_EQ(line.size(), 10u);

  GraphFixture u;
  u.graph->setLineStyle(CZRGraph::DashLine);
  u.graph->setData({0, 1, 0.5, 3, 2}, Iota(5));
  line.clear();
  u.graph->getDashPlotData(&line, nullptr);
  EXPECT_EQ(line.size(), 5u);  // 0→1, 2→3; point 4 unpaired
}

TEST(CZRGraph, ArrowHeadsAndStartSquare) {
  GraphFixture f;
  std::vector<CZRData> pts = {{0, 0}, {10, 0}, {10, 0}, {20, 5}};
  CMyArray<float> x, y;
  f.graph->GetDashArrowPLotData<float>(&pts, 10, 15, x, y, 1);
  ASSERT_EQ(x.GetSize(), 6);  // heads for 0→1 and 2→3; the equal pair has none
  // The tip is at (10, 0) and the wings lie 10 back at 15 degrees: 10 - 10 cos 15° = 0.341 and 10
  // sin 15° = 2.588, once on each side of the shaft.
  EXPECT_NEAR(x[0], 0.341, 1e-3);
  EXPECT_NEAR(y[0], -2.588, 1e-3);
  EXPECT_EQ(x[1], 10);
  EXPECT_NEAR(x[2], 0.341, 1e-3);
  EXPECT_NEAR(y[2], 2.588, 1e-3);

  f.graph->setLineStyle(CZRGraph::LineArrowLine);
  f.graph->setData({1, 2, 3}, {1, 2, 1});
  f.graph->draw(&f.dc);
  auto lines = f.sink.Of("DrawContinueLine");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].args[0], 3);
  EXPECT_EQ(lines[1].args[0], 5);  // the square around the first point
  auto heads = f.sink.Of("DrawDashLine");
  ASSERT_EQ(heads.size(), 1u);
  // Two segments give two heads of three vertices, hence 6 points in pieces of 3.
  EXPECT_EQ(heads[0].args[0], 6);
  EXPECT_EQ(heads[0].args[4], 3);
}

TEST(CZRGraph, VerticalKeyAxisPutsTheValueOnX) {
  GraphFixture f;
  // The fixture's axes are passed in swapped, so f.value serves as key axis and f.key as value
  // axis.
  CZRGraph g(f.value, f.key);  // key axis vertical
  CZRScatterStyle s;
  s.setShape(CZRScatterStyle::ShapeSquare);
  g.setScatterStyle(s);
  g.setLineStyle(CZRGraph::NoLine);
  f.value->setRange(0, 10);
  f.key->setRange(0, 10);
  // Replaces NoLine, under which no marker would be drawn either.
  g.setLineStyle(CZRGraph::SolidLine);
  g.setData({2}, {8});
  g.draw(&f.dc);
  auto rects = f.sink.Of("DrawRect");
  ASSERT_EQ(rects.size(), 1u);
  // The middle of the recorded square is the marker's centre: value 8 decides x, key 2 decides y.
  EXPECT_NEAR((rects[0].args[0] + rects[0].args[2]) / 2, f.key->coordToPixel(8), 1e-3);
  EXPECT_NEAR((rects[0].args[1] + rects[0].args[3]) / 2, f.value->coordToPixel(2), 1e-3);
}

TEST(CZRGraph, MarkersOfValuesFarOffTheSurfaceAreLeftOut) {
  // Unsorted keys: every point is drawn, the far ones as well.
  for (auto shape : {CZRScatterStyle::ShapeCrossCircle, CZRScatterStyle::ShapeRingText}) {
    GraphFixture f;
    CZRScatterStyle s;
    s.setShape(shape);
    s.setText("P");
    f.graph->setScatterStyle(s);
    f.key->setRange(0, 10);
    f.value->setRange(0, 10);
    // Only the first and last points have usable values. The huge, NaN and infinite ones between
    // them must be skipped without stopping the loop, or the marker at key 6 would be lost.
    f.graph->setData({2, 1, 3, 4, 5, 6}, {5, 1e300, NAN, -HUGE_VAL, 1e12, 6});
    f.graph->draw(&f.dc);
    const auto rings = f.sink.Of("DrawEllipse");
    ASSERT_EQ(rings.size(), 2u) << shape;
    // Keys 2 and 6 of range 0 to 10 lie at x 200 and 600; the ring's left edge is its radius of 5
    // further left.
    EXPECT_NEAR(rings[0].args[0], 200 - 5, 1) << shape;
    EXPECT_NEAR(rings[1].args[0], 600 - 5, 1) << shape;
    EXPECT_EQ(f.sink.Of("Text").size(), shape == CZRScatterStyle::ShapeRingText ? 2u : 0u) << shape;
  }
}

TEST(CZRScatterStyle, ShapesAtNinetySixDpi) {
  CDrawBoardDc dc(300, 200);
  RecordingSink sink;
  dc.SetSink(&sink);
  CZRScatterStyle s;
  EXPECT_TRUE(s.isNone());
  s.drawShape(&dc, 100, 50, true);
  EXPECT_TRUE(sink.calls.empty());
  s.setShape(CZRScatterStyle::ShapeSquare);
  s.drawShape(&dc, 100.4, 50.6, false);
  auto r = sink.Of("DrawRect");
  ASSERT_EQ(r.size(), 1u);
  // The square keeps fractions of a pixel: 100.4 - 5 = 95.4.
  EXPECT_NEAR(r[0].args[0], 95.4, 1e-4);
  EXPECT_NEAR(r[0].args[1], 45.6, 1e-4);
  EXPECT_NEAR(r[0].args[2], 105.4, 1e-4);
  EXPECT_NEAR(r[0].args[3], 55.6, 1e-4);
  sink.calls.clear();
  s.setShape(CZRScatterStyle::ShapeCrossCircle);
  s.drawShape(&dc, 100.7, 50.2, false);
  auto e = sink.Of("DrawEllipse");
  ASSERT_EQ(e.size(), 1u);
  // Rings are placed on whole pixels by truncation: 100.7 becomes 100 and the ring runs from 95 to
  // 105. Rounding would have given 96 to 106.
  EXPECT_EQ(std::vector<double>(e[0].args.begin(), e[0].args.begin() + 4), (std::vector<double>{95, 45, 105, 55}));
  EXPECT_EQ(sink.Of("DrawSectionLine").size(), 2u);
  sink.calls.clear();
  s.setShape(CZRScatterStyle::ShapeRingDot);
  s.drawShape(&dc, 100, 50, true);
  e = sink.Of("DrawEllipse");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].args[0], 96);  // disc radius 4
  EXPECT_EQ(e[1].args[0], 95);  // ring radius 5
  auto corners = sink.Of("DrawSectionLine");
  // Four corners with two strokes each.
  ASSERT_EQ(corners.size(), 8u);
  EXPECT_EQ(corners[0].args[0], 94);  // box of radius 6, brackets of 3
  EXPECT_EQ(corners[0].args[2], 97);
  sink.calls.clear();
  s.setShape(CZRScatterStyle::ShapeRingText);
  s.setText("P1");
  s.drawShape(&dc, 100, 50, false);
  auto t = sink.Of("Text");
  ASSERT_EQ(t.size(), 1u);
  const CSize avg = CFontMetrics(12).GetTextAvgSize(12);
  // The text width is taken as the character count times the average width, here 2 characters, and
  // half of it is subtracted to centre the text.
  EXPECT_EQ(t[0].args[0], 100 - (2 * avg.cx) / 2);
  EXPECT_EQ(t[0].args[1], 50 - avg.cy / 2);
  // A height of 0 is not accepted as a font height; the style still reports 12.
  s.setFontHeight(0);
  EXPECT_EQ(s.fontHeight(), 12);
}
