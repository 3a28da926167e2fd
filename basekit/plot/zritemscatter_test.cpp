/*
 * Checks marker thinning, picking and the limits on dragging. The fixture maps keys at 50 px per
 * unit and values at 50 px per unit, and its helper turns coordinates into mouse events, so tests
 * can state positions in axis terms. A drag is played as press, moves and release on the handlers
 * directly.
 */
#include "basekit/plot/zritemscatter.h"

#include <gtest/gtest.h>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/plot/zrplot_testutil.h"

namespace {
// Plotting area (0, 0)–(400, 300): key axis bottom 0 … 8, value axis left 0 … 6.
struct ScatterFixture {
  ScatterFixture() : rect(true) {
    rect.setOuterRect(CRect(0, 0, 400, 300));
    key = rect.axis(CZRAxis::BottomAxis);
    value = rect.axis(CZRAxis::LeftAxis);
    key->setRange(0, 8);
    value->setRange(0, 6);
    // A square marker is recorded as one DrawRect call, which lets the first test count markers.
    item.setStyle(CZRScatterStyle::ShapeSquare);
  }
  // Gives all points value 3, mid-height, and replaces the whole list, which also drops any picked
  // index.
  void SetKeys(const std::vector<double>& keys) {
    std::vector<CZRItemPosition> pos;
    for (double k : keys) {
      CZRItemPosition p;
      p.setAxes(key, value);
      p.setType(CZRItemPosition::AxesPosition);
      p.setCoords(k, 3);
      pos.push_back(p);
    }
    item.setPosition(pos);
  }
  // Pixels are truncated to int, so a coordinate read back may be off by up to a pixel.
  CZRMouseEvent At(double k, double v, int buttons) const {
    const CPoint p(int(key->coordToPixel(k)), int(value->coordToPixel(v)));
    return CZRMouseEvent(p, p, p, buttons ? ButtonLeft : ButtonNone, buttons);
  }
  CZRAxisRect rect;
  CZRAxis* key;
  CZRAxis* value;
  CZRItemScatterPoint item;
};
}  // namespace

TEST(CZRItemScatterPoint, AtMostFiveHundredMarkers) {
  // 500 is the first count that is thinned: 500 / 500 + 1 is step 2, hence 250 markers, while 499
  // still draws them all.
  struct Case { int n; size_t markers; } cases[] = {{499, 499}, {500, 250}, {1200, 400}};
  for (const Case& c : cases) {
    ScatterFixture f;
    std::vector<double> keys;
    // Keys run from 0 to just below 8, so all of these lie inside the range.
    for (int i = 0; i < c.n; ++i) keys.push_back(8.0 * i / c.n);
    keys.push_back(9);  // outside the range: neither drawn nor counted
    f.SetKeys(keys);
    CDrawBoardDc dc(400, 300);
    RecordingSink sink;
    dc.SetSink(&sink);
    f.item.draw(&dc);
    EXPECT_EQ(sink.Of("DrawRect").size(), c.markers) << c.n;
  }
}

TEST(CZRItemScatterPoint, DraggedPointKeepsItsNeighbours) {
  ScatterFixture f;
  // Needed for the moves below; the last test leaves it out and expects the point to stay.
  f.item.setDragable(true);
  f.SetKeys({1, 2, 3});
  CZRMouseEvent press = f.At(2, 3, 1);
  f.item.mousePressEvent(&press);
  ASSERT_TRUE(f.item.selected());
  EXPECT_TRUE(f.item.positions()[1].selected());
  EXPECT_FALSE(f.item.positions()[0].selected());
  CZRMouseEvent to5 = f.At(5, 4.5, 1);
  f.item.mouseMoveEvent(&to5);
  // The neighbour at 3 holds the point at 3 - 0.001.
  EXPECT_DOUBLE_EQ(f.item.positions()[1].key(), 2.999);
  // The tolerance is one pixel of the value axis, 6 / 300 = 0.02.
  EXPECT_NEAR(f.item.positions()[1].value(), 4.5, 0.02);
  CZRMouseEvent to0 = f.At(0, 1, 1);
  f.item.mouseMoveEvent(&to0);
  // The limit is taken from the neighbours, not from where the drag began, so the same drag can
  // run back to 1 + 0.001.
  EXPECT_DOUBLE_EQ(f.item.positions()[1].key(), 1.001);
  CZRMouseEvent release = f.At(0, 1, 0);
  f.item.mouseReleaseEvent(&release);
  EXPECT_FALSE(f.item.selected());

  // The first point below the lower bound.
  CZRMouseEvent first = f.At(1, 3, 1);
  f.item.mousePressEvent(&first);
  // Pixel -50 is key -1; with no earlier point the range's lower bound 0 sets the limit, giving
  // 0.001.
  CZRMouseEvent below(CPoint(-50, 100), CPoint(-50, 100), CPoint(-50, 100), ButtonLeft, 1);
  f.item.mouseMoveEvent(&below);
  EXPECT_DOUBLE_EQ(f.item.positions()[0].key(), 0.001);
}

TEST(CZRItemScatterPoint, NotDragableMarksButDoesNotMove) {
  ScatterFixture f;
  f.SetKeys({1, 2, 3});
  CZRMouseEvent press = f.At(2, 3, 1);
  f.item.mousePressEvent(&press);
  EXPECT_TRUE(f.item.selected());
  CZRMouseEvent move = f.At(2.5, 5, 1);
  f.item.mouseMoveEvent(&move);
  // Key and value are compared exactly, because the position must not have been written at all.
  EXPECT_EQ(f.item.positions()[1].key(), 2);
  EXPECT_EQ(f.item.positions()[1].value(), 3);
  // Far from the three points, so this press clears both the item's flag and the mark on point 1.
  CZRMouseEvent miss = f.At(6, 1, 1);
  f.item.mousePressEvent(&miss);
  EXPECT_FALSE(f.item.selected());
  EXPECT_FALSE(f.item.positions()[1].selected());
}
