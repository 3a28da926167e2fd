/*
 * Checks the probe's text format, mouse handling and drawing calls on a real axis rectangle. The
 * fixture gives 40 px per key unit and 50 px per value unit, so expected keys and pixels follow by
 * simple division. Mouse tests feed events straight to the handlers, and the drawing test records
 * calls through a sink.
 */
#include "basekit/plot/zritemprobe.h"

#include <gtest/gtest.h>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/plot/zrplot_testutil.h"

namespace {
// Plotting area (0, 0)–(400, 300): key axis bottom 0 … 10, value axis left 0 … 6.
struct ProbeFixture {
  ProbeFixture() : rect(true) {
    rect.setOuterRect(CRect(0, 0, 400, 300));
    rect.axis(CZRAxis::BottomAxis)->setRange(0, 10);
    rect.axis(CZRAxis::LeftAxis)->setRange(0, 6);
    probe.setAxes(rect.axis(CZRAxis::BottomAxis), rect.axis(CZRAxis::LeftAxis));
    probe.setSize(15);
    probe.setProbePosition(5);  // x 200, marker at (200, 0)
  }
  // Returns the selected flag, which a hit sets and a miss leaves alone, so it tells a hit from a
  // miss only while the probe is not yet selected.
  bool Press(int x, int y) {
    CZRMouseEvent e(CPoint(x, y), CPoint(x, y), CPoint(x, y), ButtonLeft, ButtonLeft);
    probe.mousePressEvent(&e);
    return probe.selected();
  }
  void Move(int x, int y) {
    CZRMouseEvent e(CPoint(x, y), CPoint(x, y), CPoint(x, y), ButtonLeft, ButtonLeft);
    probe.mouseMoveEvent(&e);
  }
  CZRAxisRect rect;
  CZRItemProbe probe;
};
}  // namespace

TEST(CZRItemProbe, TipTextAndFontHeight) {
  EXPECT_EQ(CZRItemProbe::TipText(5), "5");
  EXPECT_EQ(CZRItemProbe::TipText(-99.5), "-99.5");
  EXPECT_EQ(CZRItemProbe::TipText(123.456), "123.45600000");
  CZRItemProbe p;
  // Both values are refused, so the default of 12 must survive.
  p.setTipLabelFontHeight(0);
  p.setTipLabelFontHeight(-3);
  EXPECT_EQ(p.getTipLabelFontHeight(), 12);
  p.setTipLabelFontHeight(15);
  EXPECT_EQ(p.getTipLabelFontHeight(), 15);
  // The marker's own font has to follow the tip label's height.
  EXPECT_EQ(p.markerStyle().fontHeight(), 15);
}

TEST(CZRItemProbe, GrabbingDraggingAndClamping) {
  {
    ProbeFixture f;
    // The reach equals the marker size of 15, so 20 px misses and 10 px hits.
    EXPECT_FALSE(f.Press(200, 20));  // 20 px away on the line
    EXPECT_TRUE(f.Press(210, 0));    // 10 px from the marker
    // Pixel 600 would be key 15 at 40 px per unit.
    f.Move(600, 100);                // past the key range: stays on the bound
    EXPECT_EQ(f.probe.key(), 10);
    CZRMouseEvent up(CPoint(0, 0), CPoint(0, 0), CPoint(0, 0), ButtonLeft, 0);
    f.probe.mouseReleaseEvent(&up);
    EXPECT_FALSE(f.probe.selected());
    // Were the drag still active, x 100 would give key 2.5.
    f.Move(100, 100);  // no longer dragging
    EXPECT_EQ(f.probe.key(), 10);
  }
  {
    ProbeFixture f;
    f.probe.setProbeMouseDragType(CZRItemProbe::DragAlongLine);
    // The strip runs from x 185 to 215 over the full height, so a press 150 px below the marker
    // counts, which marker mode would refuse.
    EXPECT_TRUE(f.Press(210, 150));
  }
  {
    ProbeFixture f;
    f.probe.setAlwayFollowType(CZRAbstractItem::FollowMouse);
    // Right on the marker, yet refused because the probe follows the mouse; the move below still
    // sets the key to 100 / 40 = 2.5.
    EXPECT_FALSE(f.Press(200, 0));
    f.Move(100, 50);
    EXPECT_DOUBLE_EQ(f.probe.key(), 2.5);
  }
  ProbeFixture f;
  // Pixel -50 is key -1.25, clamped to the lower bound.
  f.probe.setProbePosition(CPoint(-50, 0));
  EXPECT_EQ(f.probe.key(), 0);
  f.probe.setProbePosition(8);
  // Narrowing the range does not move the probe; the key stays 8 until the wheel event arrives.
  f.rect.axis(CZRAxis::BottomAxis)->setRange(0, 4);
  CZRWheelEvent w(CPoint(0, 0), CPoint(0, 0), 120, 0);
  f.probe.wheelEvent(&w);
  EXPECT_EQ(f.probe.key(), 4);
}

TEST(CZRItemProbe, DrawsMarkerLabelAndLine) {
  ProbeFixture f;
  f.probe.setStyle(CZRScatterStyle::ShapeRingText, "1");
  f.probe.setPen(CZRPen(0x00FF00, 1, 0));
  CDrawBoardDc dc(400, 320);
  RecordingSink sink;
  dc.SetSink(&sink);
  f.probe.draw(&dc);
  auto texts = sink.Of("Text");
  ASSERT_EQ(texts.size(), 2u);  // the marker's number, then the tip label
  EXPECT_EQ(texts[0].text, u"1");
  EXPECT_EQ(texts[1].text, u"5");
  EXPECT_EQ(texts[1].args[1], 303);  // 3 px below the lower end
  auto lines = sink.Of("DrawSectionLine");
  ASSERT_EQ(lines.size(), 1u);
  // The line starts at y 7, half of marker size 15 truncated, and ends at the lower edge, 300.
  EXPECT_EQ(lines[0].args, (std::vector<double>{200, 7, 200, 300, 1, 0x00FF00, 0}));
  EXPECT_EQ(sink.Of("PainRect").size(), 1u);
}
