/*
 * Checks the axis rectangle through its public interface, with events built by hand and drawing
 * calls captured by a recording sink. RectFixture supplies round pixel-to-value ratios, 40 pixels
 * per unit across and 50 per unit upwards, so that expected ranges can be worked out by hand. Each
 * drag or wheel case builds a new fixture, because the events change the axis ranges.
 */
#include "basekit/plot/zraxisrect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "basekit/plot/zrplot_testutil.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
// The one point serves as all three positions of the event. Any nonzero buttons value names the
// left button as the one that caused it.
CZRMouseEvent Mouse(int x, int y, int buttons) {
  return CZRMouseEvent(CPoint(x, y), CPoint(x, y), CPoint(x, y), buttons ? ButtonLeft : ButtonNone, buttons);
}

// A rectangle whose plotting area is (0, 0)–(400, 300) with default axes,
// the bottom one over 0 … 10 and the left one over 0 … 6.
struct RectFixture {
  RectFixture() : rect(true) {
    rect.setOuterRect(CRect(0, 0, 400, 300));
    bottom = rect.axis(CZRAxis::BottomAxis);
    left = rect.axis(CZRAxis::LeftAxis);
    bottom->setRange(0, 10);
    left->setRange(0, 6);
  }
  // Runs a whole gesture: the move still carries the left button, the release carries none.
  void Drag(int x0, int y0, int x1, int y1) {
    CZRMouseEvent press = Mouse(x0, y0, 1), move = Mouse(x1, y1, 1), release = Mouse(x1, y1, 0);
    rect.mousePressEvent(&press);
    rect.mouseMoveEvent(&move);
    rect.mouseReleaseEvent(&release);
  }
  CZRAxisRect rect;
  CZRAxis* bottom;
  CZRAxis* left;
};
}  // namespace

TEST(CZRAxisRect, DefaultAxesSizesAndFullBox) {
  CZRAxisRect r(true);
  EXPECT_EQ(r.axis(CZRAxis::BottomAxis)->visible(), 1);
  EXPECT_EQ(r.axis(CZRAxis::LeftAxis)->visible(), 1);
  EXPECT_EQ(r.axis(CZRAxis::TopAxis)->visible(), 0);
  EXPECT_EQ(r.axis(CZRAxis::RightAxis)->visible(), 0);
  EXPECT_EQ(r.minimumSize(), CSize(50, 50));
  EXPECT_EQ(r.minimumMargins(), CZRMargins(15, 15, 15, 15));
  EXPECT_EQ(int(r.boxSides()), 0);
  EXPECT_THROW(r.axis(CZRAxis::BottomAxis, 1), CMy_Assert_Exception);
  std::vector<CZRAxis*> all;
  r.collectAllAxes(all);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->axisType(), CZRAxis::BottomAxis);
  EXPECT_EQ(all[1]->axisType(), CZRAxis::RightAxis);
  EXPECT_EQ(all[3]->axisType(), CZRAxis::LeftAxis);

  CZRAxisRect bare(false);
  EXPECT_EQ(bare.axisCountOf(CZRAxis::TopAxis), 0);
  // Only the bottom axis exists before the call, so the other three must be created, and the top
  // one must take over the range 2 to 9.
  bare.appendAxis(CZRAxis::BottomAxis)->setRange(2, 9);
  bare.setupFullAxesBox();
  for (int t : {1, 2, 4, 8}) EXPECT_EQ(bare.axisCountOf(CZRAxis::AxisType(t)), 1);
  CZRAxis* top = bare.axis(CZRAxis::TopAxis);
  EXPECT_EQ(top->visible(), 1);
  EXPECT_FALSE(top->tickLabels());
  EXPECT_EQ(top->range().m_dLower, 2);
  EXPECT_EQ(top->range().m_dUpper, 9);
}

TEST(CZRAxisRect, MarginsComeFromTheAxes) {
  CZRAxisRect r(true);
  r.setOuterRect(CRect(0, 0, 400, 300));
  r.axis(CZRAxis::BottomAxis)->setupTickVectors();
  r.axis(CZRAxis::LeftAxis)->setupTickVectors();
  r.update();
  const int bottom = r.axis(CZRAxis::BottomAxis)->calculateMargin();
  // The minimum margin of 15 set by the constructor is a floor: the axis's own margin counts only
  // when it is larger.
  EXPECT_EQ(r.margins().bottom(), std::max(15, bottom));
  EXPECT_EQ(r.margins().top(), 15);   // hidden top axis: the minimum margin
  EXPECT_EQ(r.margins().right(), 15);
  EXPECT_EQ(r.rect().bottom, 300 - r.margins().bottom());
}

TEST(CZRAxisRect, DragMovesRangesFromThePress) {
  {
    RectFixture f;
    // 100 of 400 pixels is a quarter of the range, so the bottom axis moves by 2.5 against the
    // drag. The y positions are equal, which leaves the left axis alone.
    f.Drag(200, 150, 300, 150);
    EXPECT_DOUBLE_EQ(f.bottom->range().m_dLower, -2.5);
    EXPECT_DOUBLE_EQ(f.bottom->range().m_dUpper, 7.5);
    EXPECT_DOUBLE_EQ(f.left->range().m_dLower, 0);
  }
  {
    RectFixture f;
    // The range already touches its lower limit, so the shift of -2.5 is trimmed to 0.
    f.bottom->setMaxRange(0, 10);
    f.bottom->setMaxRangeLowerLimit(true);
    f.Drag(200, 150, 300, 150);
    EXPECT_DOUBLE_EQ(f.bottom->range().m_dLower, 0);
    EXPECT_DOUBLE_EQ(f.bottom->range().m_dUpper, 10);
  }
  {
    RectFixture f;
    f.rect.setRangeDrag(Vertical);
    // Moving up 50 of 300 pixels is one unit of the left axis, from 3 to 4, so its range drops by
    // 1. The horizontal movement must have no effect, since only vertical dragging is enabled.
    f.Drag(200, 150, 300, 100);
    EXPECT_DOUBLE_EQ(f.bottom->range().m_dLower, 0);
    EXPECT_DOUBLE_EQ(f.left->range().m_dLower, -1);
  }
  {
    RectFixture f;
    f.rect.setMargins(CZRMargins(50, 0, 0, 0));
    // The plotting area now starts at x 50. The press at 20 records the ranges but starts no drag,
    // so the move is ignored.
    f.Drag(20, 150, 300, 150);  // a press left of the plotting area
    EXPECT_DOUBLE_EQ(f.bottom->range().m_dLower, 0);
    EXPECT_FALSE(f.rect.dragging());
  }
}

TEST(CZRAxisRect, WheelZoomsAboutTheMouse) {
  // The factors are powers of the default 0.85: two steps in, half a step in and one step out.
  struct Case { int delta; double factor; } cases[] = {{240, 0.7225}, {60, std::sqrt(0.85)}, {-120, 1 / 0.85}};
  for (const Case& c : cases) {
    RectFixture f;
    CZRWheelEvent w(CPoint(100, 150), CPoint(100, 150), c.delta, 0);  // x 100 is the value 2.5
    f.rect.wheelEvent(&w);
    EXPECT_NEAR(f.bottom->range().size(), 10 * c.factor, 1e-12) << c.delta;
    EXPECT_NEAR(f.bottom->pixelToCoord(100), 2.5, 1e-12) << c.delta;
    EXPECT_NEAR(f.left->range().size(), 6 * c.factor, 1e-12) << c.delta;
  }
  RectFixture f;
  // With no orientation enabled the handler returns before it touches an axis.
  f.rect.setRangeZoom(0);
  CZRWheelEvent w(CPoint(100, 150), CPoint(100, 150), 120, 0);
  f.rect.wheelEvent(&w);
  EXPECT_EQ(f.bottom->range().size(), 10);
}

TEST(CZRAxisRect, FrameSides) {
  CZRAxisRect r(false);
  r.setOuterRect(CRect(10, 20, 110, 220));
  CDrawBoardDc dc(200, 300);
  RecordingSink sink;
  dc.SetSink(&sink);
  r.draw(&dc);
  EXPECT_TRUE(sink.calls.empty());
  // 15 is the sum of the four side flags 1, 2, 4 and 8.
  r.setBoxSides(15);
  r.draw(&dc);
  auto lines = sink.Of("DrawSectionLine");
  ASSERT_EQ(lines.size(), 4u);
  // The recorded values are the two end points, then pen width, colour and style. Sides are drawn
  // left, top, right, bottom, so the last call is the bottom edge.
  EXPECT_EQ(lines[0].args, (std::vector<double>{10, 20, 10, 220, 0, 0x35EA64, 0}));
  EXPECT_EQ(lines[3].args, (std::vector<double>{10, 220, 110, 220, 0, 0x35EA64, 0}));
}
