/*
 * Tests the plotter through its public calls, with a small item that counts draws and presses and
 * a RecordingSink that logs the canvas calls. They cover the lists and their asserts, the path of
 * mouse events, the order and clips of a drawing, and recovery after a draw that throws. Items
 * made with new are handed to the plotter, which deletes them, so the tests do not free them.
 */
#include "basekit/plot/zrplotter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "basekit/plot/zritemprobe.h"
#include "basekit/plot/zrplot_testutil.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
// An item that records its events and can fail once while drawing.
class ProbeItem : public CZRAbstractItem {
 public:
  void draw(CDrawBoardDc* dc) override {
    // Counted before anything can throw, so a failed draw counts as well.
    ++draws;
    if (replotFrom) replotFrom->replot();
    if (failOnce) {
      // Cleared before the throw, so the next draw gets through and sets the pixel that the test
      // reads back.
      failOnce = false;
      throw CMy_Assert_Exception();
    }
    dc->PainRect(100, 50, 101, 51, 0x123456);
  }
  void mousePressEvent(CZRMouseEvent*) override { ++presses; }
  int draws = 0, presses = 0;
  bool failOnce = false;
  CMutilCurveXYPloter* replotFrom = nullptr;
};

CZRMouseEvent Mouse(int x, int y, int buttons) {
  return CZRMouseEvent(CPoint(x, y), CPoint(x, y), CPoint(x, y), buttons ? ButtonLeft : ButtonNone, buttons);
}
}  // namespace

TEST(CMutilCurveXYPloter, ViewportListsAndPreconditions) {
  CMutilCurveXYPloter p;
  EXPECT_TRUE(p.setViewport(CRect(10, 20, 310, 220)));
  EXPECT_EQ(p.viewport(), CRect(10, 20, 310, 220));
  EXPECT_EQ(p.outerRect(), CRect(0, 0, 300, 200));
  EXPECT_EQ(p.GetBackDrawDcWidth(), 300);
  EXPECT_EQ(p.GetBackDrawDcHeight(), 200);
  EXPECT_THROW(p.setViewport(CRect(0, 0, -1, 5)), CMy_Assert_Exception);

  CZRAxisRect* r = p.defaultAxisRect();
  // The third value is the right margin, which the plotter leaves at the rectangle's own minimum
  // of 15.
  EXPECT_EQ(r->minimumMargins(), CZRMargins(25, 25, 15, 25));
  for (int i = 0; i < 3; ++i) ASSERT_NE(p.addGraph(CZRAxis::BottomAxis, CZRAxis::LeftAxis), nullptr);
  // One axis comes from the default setup and three from the added graphs.
  EXPECT_EQ(r->axisCountOf(CZRAxis::BottomAxis), 4);
  EXPECT_EQ(r->axisCountOf(CZRAxis::LeftAxis), 4);
  EXPECT_EQ(p.graph(0)->name(), u"Graph");
  EXPECT_FALSE(p.addPlottable(p.graph(0)));
  EXPECT_EQ(p.graphCount(), 3);
  EXPECT_EQ(p.plottableCount(), 3);
  EXPECT_THROW(p.addGraph(nullptr, r->axis(CZRAxis::LeftAxis)), CMy_Assert_Exception);
  EXPECT_EQ(p.item(), nullptr);
  EXPECT_THROW(p.rangeDrag(1), CMy_Assert_Exception);
  EXPECT_EQ(int(p.rangeDrag(0)), 3);
  auto* it = new ProbeItem;
  p.addItem(it);
  // The assert fires before the item is stored again, so a single removal below empties the list.
  EXPECT_THROW(p.addItem(it), CMy_Assert_Exception);
  EXPECT_EQ(p.item(), it);
  // This deletes the item, so it must not be used afterwards.
  EXPECT_TRUE(p.removeItem(0));
  EXPECT_EQ(p.itemCount(), 0);
  p.ResetPloter();
  EXPECT_EQ(p.graphCount(), 0);
  // The rectangle is asked for again because the reset made a new one; r belongs to the old.
  EXPECT_EQ(p.defaultAxisRect()->axisCountOf(CZRAxis::BottomAxis), 0);
}

TEST(CMutilCurveXYPloter, PressReleaseAndClicks) {
  CMutilCurveXYPloter p;
  p.setViewport(CRect(0, 0, 400, 300));
  p.replot();
  auto* it = new ProbeItem;
  p.addItem(it);
  CZRAxis* bottom = p.defaultAxisRect()->axis(CZRAxis::BottomAxis);
  bottom->setRange(0, 10);
  // Outside every element: nothing sees the press.
  CZRMouseEvent outside = Mouse(500, 500, 1);
  p.mousePressEvent(&outside);
  EXPECT_EQ(it->presses, 0);
  EXPECT_FALSE(p.defaultAxisRect()->dragging());
  // Inside: the item first, then the rectangle.
  CZRMouseEvent inside = Mouse(200, 150, 1);
  p.mousePressEvent(&inside);
  EXPECT_EQ(it->presses, 1);
  // The item does not become selected, so the press goes on to the rectangle and starts a drag.
  EXPECT_TRUE(p.defaultAxisRect()->dragging());

  RecordingSink sink;
  p.SetSink(&sink);
  CZRMouseEvent near = Mouse(203, 151, 0);  // Manhattan 4: a click
  p.mouseReleaseEvent(&near);
  // A replot paints the background once, so the number of these calls is the number of replots.
  EXPECT_EQ(sink.Of("PainBackGround").size(), 1u);
  sink.calls.clear();
  p.mousePressEvent(&inside);
  CZRMouseEvent far = Mouse(204, 151, 0);  // Manhattan 5: a drag
  p.mouseReleaseEvent(&far);
  EXPECT_TRUE(sink.Of("PainBackGround").empty());
  // The sink is destroyed before the plotter, so it is detached first.
  p.SetSink(nullptr);
}

TEST(CMutilCurveXYPloter, DrawingOrderAndClips) {
  CMutilCurveXYPloter p;
  p.setViewport(CRect(0, 0, 400, 300));
  p.setupFullBox(15);
  CZRAxisRect* r = p.defaultAxisRect();
  CZRAxis* bottom = r->axis(CZRAxis::BottomAxis);
  CZRAxis* left = r->axis(CZRAxis::LeftAxis);
  bottom->grid()->setVisible(1);
  left->grid()->setVisible(1);
  left->setTickLabels(false);  // its grid is not drawn
  CZRGraph* g = p.addGraph(bottom, left);
  g->setData({0, 1, 2}, {1, 2, 1});
  auto* probe = new CZRItemProbe;
  probe->setAxes(bottom, left);
  probe->setProbePosition(2.5);
  p.addItem(probe);
  RecordingSink sink;
  p.SetSink(&sink);
  p.replot();
  p.SetSink(nullptr);

  std::vector<std::string> ops;
  for (const DrawCall& c : sink.calls) ops.push_back(c.op);
  // Gives the index of the next op of that name, or ops.size() if there is none. The ASSERT_LT
  // checks must therefore come before the index is used.
  auto first = [&](const std::string& op, size_t from = 0) {
    return size_t(std::find(ops.begin() + long(from), ops.end(), op) - ops.begin());
  };
  ASSERT_EQ(ops[0], "PainBackGround");
  const CRect in = r->rect(), out = r->outerRect();
  // Frame (4 lines), then the bottom grid only, then the clipped graph.
  const size_t graphSave = first("saveDrawDC");
  ASSERT_LT(graphSave, ops.size());
  EXPECT_EQ(ops[graphSave + 1], "setClipRect");
  EXPECT_EQ(sink.calls[graphSave + 1].args, (std::vector<double>{double(in.left), double(in.top), double(in.right),
                                                                  double(in.bottom)}));
  EXPECT_EQ(ops[graphSave + 2], "DrawContinueLine");
  EXPECT_EQ(ops[graphSave + 3], "restoreDrawDC");
  int gridLines = 0;
  // Entry 0 is the background and 1 to 4 are the frame, so the grid can start at 5. The size test
  // guards the read of the colour in args[5].
  for (size_t i = 5; i < graphSave; ++i)
    if (sink.calls[i].args.size() > 6 && sink.calls[i].args[5] == 0xC8C8C8) ++gridLines;
  // Both end ticks count: ticks 0 to 4 would make 5 lines.
  EXPECT_EQ(gridLines, int(bottom->highTick() - bottom->lowTick() + 1));
  // Axes after the graph, the probe last, clipped across its direction to the outer rectangle.
  const size_t itemSave = first("saveDrawDC", graphSave + 1);
  ASSERT_LT(itemSave, ops.size());
  // The graph's save, clip, line and restore fill the entries up to graphSave + 3, so the later
  // start leaves room for the axes' calls.
  EXPECT_GT(itemSave, graphSave + 4);
  // This probe is horizontal: left and right come from the inner rectangle, top and bottom from
  // the outer one.
  EXPECT_EQ(sink.calls[itemSave + 1].args, (std::vector<double>{double(in.left), double(out.top), double(in.right),
                                                                 double(out.bottom)}));
}

TEST(CMutilCurveXYPloter, FailedDrawDoesNotStopLaterReplots) {
  CMutilCurveXYPloter p;
  p.setViewport(CRect(0, 0, 200, 100));
  auto* it = new ProbeItem;
  it->failOnce = true;
  p.addItem(it);
  EXPECT_THROW(p.replot(), CMy_Assert_Exception);
  EXPECT_FALSE(p.replotting());
  p.replot();
  // One draw failed and one succeeded.
  EXPECT_EQ(it->draws, 2);
  ULONG c = 0;
  ASSERT_EQ(p.GetPixel(100, 50, c), 1);
  // The mask drops the top byte, so just the colour is compared.
  EXPECT_EQ(c & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(p.GetPixel(0, 0, c), 1);  // the failed drawing left no clip behind
  // A replot from inside the drawing is a no-op.
  it->replotFrom = &p;
  p.replot();
  // The count rises by one, from 2 to 3: the inner replot returned before it reached the item.
  EXPECT_EQ(it->draws, 3);
}
