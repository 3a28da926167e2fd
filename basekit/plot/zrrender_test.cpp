// Draws an axis rectangle with its axes, grids and a curve in the engine's
// order and checks pixels of the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/plot/zraxisrect.h"
#include "basekit/plot/zrgraph.h"
#include "testsupport/scratchdir.h"

TEST(PlotRendering, CurveFrameAndBackgroundPixels) {
  CDrawBoardDc dc(500, 400);
  CZRAxisRect rect(true);
  rect.setBoxSides(15);
  rect.setOuterRect(CRect(0, 0, 500, 400));
  CZRAxis* key = rect.axis(CZRAxis::BottomAxis);
  CZRAxis* value = rect.axis(CZRAxis::LeftAxis);
  key->grid()->setVisible(1);
  value->grid()->setVisible(1);
  CZRGraph graph(key, value);
  graph.setPen(CZRPen(0x0000FF, 2, 0));
  std::vector<double> keys, values;
  for (int i = 0; i <= 200; ++i) {
    keys.push_back(-5 + i * 0.1);
    values.push_back(5);
  }
  graph.setData(keys, values);
  key->setRange(0, 10);
  value->setRange(5 - 1e-6 * 1e6, 5 + 1e-6 * 1e6);
  for (CZRAxis* a : {key, value}) a->setupTickVectors();
  rect.update();
  for (CZRAxis* a : {key, value}) a->setupTickVectors();

  dc.PainBackGround(0);
  rect.draw(&dc);
  key->grid()->draw(&dc);
  value->grid()->draw(&dc);
  const int state = dc.saveDrawDC();
  const __int64 clip = dc.setClipRect(rect.rect());
  graph.draw(&dc);
  dc.restoreDrawDC(state);
  dc.ReleaseClipRect(clip);
  key->draw(&dc);
  value->draw(&dc);
  const zrtest::ScratchDir scratch("zr_plot");
  const std::string png = zrtest::PicturePath(scratch, "plot_render.png");
  ASSERT_EQ(dc.SaveToPng(png), 1);

  const CRect in = rect.rect();
  ULONG c = 0;
  const int midY = roundToInt(value->coordToPixel(5));
  ASSERT_EQ(dc.GetPixel(in.CenterPoint().x + 3, midY, c), 1);
  EXPECT_EQ(c & 0xFFFFFF, 0x0000FFu);
  ASSERT_EQ(dc.GetPixel(0, 0, c), 1);
  EXPECT_EQ(c & 0xFFFFFF, 0u);
  ASSERT_EQ(dc.GetPixel(499, 0, c), 1);
  EXPECT_EQ(c & 0xFFFFFF, 0u);
  // The curve stays inside the plotting area although its keys run from −5 to 15.
  for (int x = 0; x < 500; ++x)
    for (int y = 0; y < 400; ++y)
      if (!in.PtInRect(CPoint(x, y)) && dc.GetPixel(x, y, c) && (c & 0xFFFFFF) == 0x0000FF)
        ADD_FAILURE() << "curve pixel outside at " << x << ", " << y;
  // A frame pixel of the top edge where no grid line crosses.
  bool frame = false;
  for (int x = in.left + 1; x < in.right && !frame; ++x)
    if (dc.GetPixel(x, in.top, c) && (c & 0xFFFFFF) == 0x35EA64) frame = true;
  EXPECT_TRUE(frame);
}
