/*
 * Checks the plotter's value-to-pixel arithmetic, its drawing order and its handling of extreme
 * numbers. Results are observed in two ways: by reading pixels back from the buffer, and through a
 * recording sink that keeps the draw calls with their arguments. Positions that depend on the font
 * are computed from the measured character width, so the expectations hold for other font metrics
 * too.
 */
#include "basekit/plot/xyploter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "basekit/plot/zrplot_testutil.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

CMyArray<double> Values(std::initializer_list<double> v) {
  CMyArray<double> a;
  for (double x : v) a.Add(x);
  return a;
}

struct Transform {
  double x, y;
  int px, py;
};

}  // namespace

TEST(CXYPloter, TransformAndPlotRegion) {
  CXYPloter p;
  p.SetDrawArea(10, 20, 300, 150, 1);
  p.SetDiapArea(-5, 10, 0, 2);
  int left = 0, width = 0;
  p.GetPlotLeftAndWidth(left, width);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(width, 300);
  // With 30 pixels per x unit and 75 per y unit, (0, 1) gives 10 + 150 = 160 and 170 - 75 = 95.
  // For 1.99 the 149.25 pixels are cut to 149, which gives 21.
  const Transform table[] = {{0, 1, 160, 95}, {-5, 0, 10, 170}, {5, 2, 310, 20}, {-4.99, 1.99, 10, 21},
                             {-4.98, 1, 10, 95}, {-5.02, 1, 10, 95}};  // 0.6 and -0.6 pixels: truncated toward 0
  for (const Transform& t : table) {
    int px = 0, py = 0;
    p.TranslateToDrawPoint(10, 20, 300, 150, t.x, t.y, px, py);
    EXPECT_EQ(px, t.px) << t.x;
    EXPECT_EQ(py, t.py) << t.y;
  }
  CMyArray<double> ticks = Values({0, 1});
  p.SetYAxisTicks(ticks, 0, 4);
  p.GetPlotLeftAndWidth(left, width);
  const int w = int(p.GetTextAvgWidth(15));
  EXPECT_GT(w, 0);
  EXPECT_EQ(left, 10 + 4 * w + 5);
  EXPECT_EQ(width, 300 - 4 * w - 5);
}

TEST(CXYPloter, DrawsBackgroundTicksLabelsThenOnePolyline) {
  CXYPloter p;
  p.SetDrawArea(0, 0, 200, 100, 1);
  EXPECT_EQ(p.GetBackDrawDcWidth(), 200);
  EXPECT_EQ(p.GetBackDrawDcHeight(), 100);
  p.SetDiapArea(0, 10, 0, 1);
  p.SetCurvePen(1, 0x0000FF);
  // The last point lies at twice the x extent, so it maps to pixel 400 beyond the buffer and shows
  // that such points are still passed on.
  CMyArray<double> x = Values({0, 5, 10, 20}), y = Values({0, 0.5, 1, 1});
  p.SetData(x, y);
  p.Draw();
  ULONG c = 0;
  p.GetPixel(199, 99, c);
  EXPECT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
  // (5, 0.5) lies at (100, 50) on the line from (0, 100) to (100, 50).
  p.GetPixel(50, 75, c);
  EXPECT_EQ(c & 0xFFFFFF, 0x0000FFu);  // COLORREF

  CMyArray<double> yt = Values({12.5, 0.5}), xt = Values({2.5});
  p.SetYAxisTicks(yt, 0x00FF00, 4);
  p.SetXAxisTicks(xt, 0xFF0000, 3, 15);
  p.SetDiapArea(0, 10, 0, 20);
  RecordingSink sink;
  p.SetSink(&sink);
  p.Draw();
  // The sink is declared after the plotter and destroyed before it, so it is detached to leave no
  // pointer to a dead object.
  p.SetSink(nullptr);
  int left = 0, width = 0;
  p.GetPlotLeftAndWidth(left, width);
  const int height = 100 - 15;
  ASSERT_GE(sink.calls.size(), 8u);
  EXPECT_EQ(sink.calls[0].op, "PainBackGround");
  EXPECT_EQ(sink.calls[0].args[0], double(0xFFFFFF));
  const std::vector<DrawCall> lines = sink.Of("DrawSectionLine");
  // The y base line, its two ticks, the x base line and one x tick.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].args, (std::vector<double>{double(left), 0, double(left), double(height), 1, 0x00FF00, 0}));
  int px = 0, py = 0;
  p.TranslateToDrawPoint(left, 0, width, height, 0, 12.5, px, py);
  EXPECT_EQ(lines[1].args, (std::vector<double>{double(left), double(py), double(left + width), double(py), 1,
                                                0x00FF00, 1}));
  EXPECT_EQ(lines[3].args[6], 0);  // x base line solid
  EXPECT_EQ(lines[4].args[6], 1);  // x tick dashed
  const std::vector<DrawCall> texts = sink.Of("Text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, u"12.5");
  // The label sits 15 / 2 = 7 pixels above its tick line.
  EXPECT_EQ(texts[0].args, (std::vector<double>{0, double(py - 7), 15, 0x00FF00, double(0xFFFFFFFFu)}));
  EXPECT_EQ(texts[1].text, u"0.50");
  EXPECT_EQ(texts[2].text, u"2.5");
  p.TranslateToDrawPoint(left, 0, width, height, 2.5, 0, px, py);
  EXPECT_EQ(texts[2].args[0], px);
  EXPECT_EQ(texts[2].args[1], height);
  EXPECT_EQ(sink.calls.back().op, "DrawContinueLine");
  // Four points, pen width 1, the curve colour and style 0.
  EXPECT_EQ(sink.calls.back().args, (std::vector<double>{4, 1, 0x0000FF, 0}));

  p.SetDrawArea(0, 0, 50, 40, 0);
  EXPECT_EQ(p.GetBackDrawDcWidth(), 200);
}

TEST(CXYPloter, ZeroExtentsAndNonFinitePoints) {
  CXYPloter p;
  p.SetDiapArea(0, 0, 5, 5);
  EXPECT_EQ(p.XExtent(), 1.0);
  EXPECT_EQ(p.YExtent(), 1.0);
  EXPECT_THROW(p.SetDispAreaY(5, 5), CMy_Assert_Exception);
  // The assertion fires after the members were written, so the rejected values remain.
  EXPECT_EQ(p.YOrg(), 5);
  EXPECT_EQ(p.YExtent(), 0);
  EXPECT_THROW(p.SetDispAreaX(3, 0), CMy_Assert_Exception);
  // Also replaces the zero extents left behind by the two failed calls.
  p.SetDiapArea(0, 1e-300, 0, 1);
  p.SetDrawArea(0, 0, 100, 100, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  CMyArray<double> x = Values({nan, 1e10, -inf, 0}), y = Values({0, nan, inf, -1e308});
  CMyArray<double> shortY = Values({0, 1, 2});
  // The throw comes before anything is copied, so the full arrays can be set next.
  EXPECT_THROW(p.SetData(x, shortY), CMy_Assert_Exception) << "fewer y than x values";
  p.SetData(x, y);
  p.Draw();  // clean under the undefined-behaviour sanitizer
  int px = 0, py = 0;
  // 1e10 × (100 / 1e-300) overflows to infinity, which is clamped to the largest int.
  p.TranslateToDrawPoint(0, 0, 100, 100, 1e10, 0, px, py);
  EXPECT_EQ(px, std::numeric_limits<int>::max());
  // NaN becomes 0, while -1e308 × 100 overflows to minus infinity and, subtracted from the bottom
  // edge, ends at the largest int.
  p.TranslateToDrawPoint(0, 0, 100, 100, nan, -1e308, px, py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, std::numeric_limits<int>::max());
}
