/*
 * Checks the range rules with tables of bounds, and the font and text classes against a real
 * canvas. Screen-dependent tests count on a default screen of 96 DPI, where the scale is 1.0; one
 * test swaps in a 120 DPI screen and must put the old one back. Drawing is checked by reading
 * single pixels, with the top byte masked off so that only the colour counts.
 */
#include "basekit/plot/zrvalues.h"

#include <gtest/gtest.h>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiservices.h"
#include "platform/ui/uitest_sanitizers.h"

TEST(ZRRange, ValidityAndNormalising) {
  struct Case { double lo, up; bool valid; } cases[] = {
      {5, 1, true}, {1, 1, false}, {0, 1e-300, false}, {-1e251, 0, false}, {0, 1e250, false}, {0, NAN, false},
      {0, 1e-280, false}, {0, 2e-280, true}};  // the smallest width is refused, the next ones pass
  for (const Case& c : cases) EXPECT_EQ(CZRRange::validRange(c.lo, c.up), c.valid) << c.lo << " " << c.up;
  CZRRange r(5, 1);
  EXPECT_EQ(r.m_dLower, 1);
  EXPECT_EQ(r.m_dUpper, 5);
  // Only the constructor sorts. Bounds written straight into the fields stay reversed, also
  // through a copy, until normalize() runs.
  CZRRange raw;
  raw.m_dLower = 5;
  raw.m_dUpper = 1;
  CZRRange copy = raw;
  EXPECT_EQ(copy.m_dLower, 5);
  copy.normalize();
  EXPECT_EQ(copy.m_dLower, 1);
}

TEST(ZRRange, SanitizedForLogScale) {
  // The last row is reversed on purpose: (5, 0) is sorted to (0, 5) first and then gets the lower
  // bound min(0.001, 0.005) = 0.001.
  struct Case { double lo, up, elo, eup; } cases[] = {
      {0, 5, 0.001, 5}, {0, 0.5, 0.0005, 0.5}, {-5, 0, -5, -0.001}, {-10, 5, -10, -0.001},
      {-5, 10, 0.001, 10}, {-5, 5, 0.001, 5}, {3, 7, 3, 7}, {0, 0, 0, 0}, {5, 0, 0.001, 5}};
  for (const Case& c : cases) {
    // Filled through the fields, because the constructor would sort the bounds before the call
    // under test sees them.
    CZRRange r;
    r.m_dLower = c.lo;
    r.m_dUpper = c.up;
    CZRRange s = r.sanitizedForLogScale();
    EXPECT_DOUBLE_EQ(s.m_dLower, c.elo) << c.lo << " " << c.up;
    EXPECT_DOUBLE_EQ(s.m_dUpper, c.eup) << c.lo << " " << c.up;
  }
}

TEST(ZRRange, ExpandAndMeasures) {
  CZRRange r(0, 5);
  CZRRange e = r.expanded(CZRRange(2, 8));
  EXPECT_EQ(r.m_dUpper, 5);
  EXPECT_EQ(e.m_dLower, 0);
  EXPECT_EQ(e.m_dUpper, 8);
  // Expanding by NaN must leave the range at (0, 5).
  CZRRange nan;
  nan.m_dLower = NAN;
  nan.m_dUpper = NAN;
  r.expand(nan);
  EXPECT_EQ(r.m_dLower, 0);
  EXPECT_EQ(r.m_dUpper, 5);
  EXPECT_EQ(r.size(), 5);
  EXPECT_EQ(r.center(), 2.5);
  EXPECT_TRUE(r.contains(5));
  EXPECT_FALSE(r.contains(5.0001));
}

TEST(CFontMetrics, DpiScaleFollowsTheScreen) {
  CFontMetrics m96(12);
  EXPECT_EQ(m96.dpiScale(), 1.0);
  EXPECT_EQ(m96.pixelHeight(), 12);
  CSize s = m96.GetTextAvgSize(12);
  EXPECT_GT(s.cx, 0);
  EXPECT_GE(s.cy, 12);
  CFixedUiScreen screen(CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1080), 120);
  // The screen is a local object, so the previous one has to be restored before this test returns.
  IUiScreen* old = SetUiScreen(&screen);
  {
    // 120 / 96 gives 1.25, and 12 × 1.25 is 15 pixels.
    CFontMetrics m120(12);
    EXPECT_EQ(m120.dpiScale(), 1.25);
    EXPECT_EQ(m120.pixelHeight(), 15);
    CZRText text;
    EXPECT_EQ(text.m_dDpiScale, 1.25);
  }
  SetUiScreen(old);
  // Height 0 gives a pixel height of 0, which the constructor's assertion refuses.
  EXPECT_THROW(CFontMetrics(0), CMy_Assert_Exception);
}

TEST(CZRText, DefaultsSettersAndMeasuring) {
  CZRText t;
  EXPECT_EQ(t.m_nFontHeight, 12);
  EXPECT_EQ(t.m_cBorderPen.color(), 0xEE91EEu);
  EXPECT_EQ(t.m_cBorderPen.width(), 1);
  EXPECT_EQ(t.m_cTextPen.color(), 0xFFFFFFu);
  t.setFontHeight(0);
  EXPECT_EQ(t.m_nFontHeight, 12);
  t.setFontHeight(15);
  EXPECT_EQ(t.m_nFontHeight, 15);
  t.setMinimumSize(CSize(40, 30));
  // One negative side rejects the whole size, so 40 × 30 stays.
  t.setMinimumSize(CSize(-1, 10));
  EXPECT_EQ(t.m_cMinimumSize, CSize(40, 30));

  CDrawBoardDc dc(200, 100);
  t.setAutoSize(false);
  EXPECT_EQ(t.textSize(&dc, "a very long text that is wider than forty pixels"), CSize(40, 30));
  t.setAutoSize(true);
  float w = 0, h = 0;
  // Measured at 15 because the text's height is now 15 and the scale is 1.0.
  dc.GetTextArea(15, u"a very long text", w, h);
  CSize s = t.textSize(&dc, "a very long text");
  EXPECT_EQ(s.cx, std::max(40, int(w)));
  EXPECT_EQ(s.cy, std::max(30, int(h)));
}

TEST(CZRText, BoxedTextFillsFramesAndWrites) {
  CDrawBoardDc dc(100, 60);
  dc.PainBackGround(0x123456);
  CZRText t;
  t.setBackgroundPen(CZRPen(0x0000FF, 0, 0));
  t.drawBoxedText(&dc, 10, 10, "W", CSize(60, 30));
  ULONG c = 0;
  ASSERT_EQ(dc.GetPixel(10, 10, c), 1);
  EXPECT_EQ(c & 0xFFFFFF, 0xEE91EEu);  // frame
  // The box covers x 10 to 70 and y 10 to 40; this point lies inside it, away from the frame and
  // to the right of the short text.
  ASSERT_EQ(dc.GetPixel(60, 35, c), 1);
  EXPECT_EQ(c & 0xFFFFFF, 0x0000FFu);  // background inside
  ASSERT_EQ(dc.GetPixel(90, 50, c), 1);
  EXPECT_EQ(c & 0xFFFFFF, 0x123456u);  // outside untouched
  bool white = false;
  // Looks for one pixel of the full text colour inside the frame, since the exact shape of the
  // glyph depends on the font.
  for (int y = 11; y < 39 && !white; ++y)
    for (int x = 11; x < 40 && !white; ++x)
      if (dc.GetPixel(x, y, c) && (c & 0xFFFFFF) == 0xFFFFFF) white = true;
  EXPECT_TRUE(white);
}
