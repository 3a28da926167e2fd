// The device context at the edges of its coordinates and sizes.
#include "platform/ui/cdc.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace {

void Attach(CDC& dc, int w, int h) {
  cairo_surface_t* s = CDC::CreateSurface(w, h);
  dc.AttachSurface(s);
  cairo_surface_destroy(s);
}

std::set<std::pair<int, int>> PixelsOf(const CDC& dc, COLORREF c) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < dc.GetHeight(); ++y)
    for (int x = 0; x < dc.GetWidth(); ++x)
      if (dc.GetPixel(x, y) == c) out.insert({x, y});
  return out;
}

// The plain integer stepper (end point left out), walked over every step.
std::set<std::pair<int, int>> Stepped(int x0, int y0, int x1, int y1, int w, int h) {
  std::set<std::pair<int, int>> out;
  long long x = x0, y = y0;
  const long long dx = std::llabs(1LL * x1 - x0), dy = -std::llabs(1LL * y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long long err = dx + dy;
  while (x != x1 || y != y1) {
    if (x >= 0 && y >= 0 && x < w && y < h) out.insert({int(x), int(y)});
    const long long e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  return out;
}

}  // namespace

// One-pixel lines reaching far outside the surface paint the pixels the
// stepper gives inside it, taking only the steps over the surface (a line
// across the int range once took billions of steps); end points beyond the
// int range after the transform stay on their side instead of wrapping.
TEST(CdcEdges, FarReachingLinesPaintWhatTheStepperGivesOnTheSurface) {
  constexpr COLORREF kPen = RGB(255, 0, 0);
  auto draw = [&](int x0, int y0, int x1, int y1) {
    CDC dc;
    Attach(dc, 31, 23);
    dc.SetPen(UiPen{PS_SOLID, 0, kPen});
    dc.MoveTo(x0, y0);
    EXPECT_TRUE(dc.LineTo(x1, y1));
    return PixelsOf(dc, kPen);
  };
  // Across the int range, where the pixels are plain to see.
  std::set<std::pair<int, int>> level, diagonal, anti;
  for (int i = 0; i < 31; ++i) level.insert({i, 5});
  for (int i = 0; i < 23; ++i) diagonal.insert({i, i});
  for (int i = 0; i < 20; ++i) anti.insert({i, 19 - i});
  EXPECT_EQ(draw(-2000000000, 5, 2000000000, 5), level);
  EXPECT_EQ(draw(INT_MIN, INT_MIN, INT_MAX, INT_MAX), diagonal);
  EXPECT_EQ(draw(INT_MAX, INT_MIN + 20, INT_MIN + 20, INT_MAX), anti);
  // Far enough that the stepper can walk them: every slope and direction.
  struct Line {
    int x0, y0, x1, y1;
  };
  const Line lines[] = {
      {-300000, -100000, 300037, 100041},  // shallow, through the surface
      {-123457, 400011, 99991, -300007},   // steep, upwards
      {15, 200000, 16, -200000},           // nearly upright
      {300001, 7, -299999, 30},            // backwards, nearly level
      {-50, 7, 10, 7},                     // ending on the surface
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1);
    EXPECT_EQ(draw(l.x0, l.y0, l.x1, l.y1), Stepped(l.x0, l.y0, l.x1, l.y1, 31, 23));
  }
  // A dashed pen: the pattern is where a full walk puts it.
  CDC dashed;
  Attach(dashed, 40, 3);
  dashed.SetPen(UiPen{PS_DASH, 0, kPen});
  dashed.MoveTo(-1000001, 1);
  dashed.LineTo(1000000, 1);
  for (int x = 0; x < 40; ++x) {
    const bool on = (x + 1000001) % 24 < 18;  // dash 18, gap 6
    EXPECT_EQ(dashed.GetPixel(x, 1) == kPen, on) << x;
  }
  // Scaled far beyond the int range: the line still runs right along row 5.
  CDC far;
  Attach(far, 20, 10);
  far.SetGraphicsMode(GM_ADVANCED);
  const XFORM stretch{1e6f, 0, 0, 1, 0, 0};
  ASSERT_TRUE(far.SetWorldTransform(&stretch));
  far.SetPen(UiPen{PS_SOLID, 0, kPen});
  far.MoveTo(0, 5);
  far.LineTo(10000, 5);
  std::set<std::pair<int, int>> row;
  for (int x = 0; x < 20; ++x) row.insert({x, 5});
  EXPECT_EQ(PixelsOf(far, kPen), row);
}

// A blit into a turned context whose source rectangle is far larger than
// the source copies the source's part (the copy was once made at the whole
// rectangle's size, past what a surface can be, and written through null).
TEST(CdcEdges, ATurnedBlitFromAHugeSourceRectangleCopiesTheSourcesPart) {
  CDC src, dst;
  Attach(src, 10, 10);
  Attach(dst, 40, 40);
  CRect all(0, 0, 10, 10);
  src.FillSolidRect(&all, RGB(255, 0, 0));
  dst.SetGraphicsMode(GM_ADVANCED);
  // Logical (x, y) to device (30 - y, x).
  const XFORM quarter{0, 1, -1, 0, 30, 0};
  ASSERT_TRUE(dst.SetWorldTransform(&quarter));
  ASSERT_TRUE(dst.StretchBlt(0, 0, 40000, 10, &src, 0, 0, 40000, 10, SRCCOPY));
  EXPECT_EQ(dst.GetPixel(25, 5), RGB(255, 0, 0));
  EXPECT_EQ(dst.GetPixel(25, 15), RGB(0, 0, 0));  // beyond the source: nothing
  EXPECT_EQ(dst.GetPixel(10, 5), RGB(0, 0, 0));   // outside the destination rectangle
}

// Word-wrapped text in a rectangle wider than the layout's int width (the
// canvas's thousandths reach it at about 2100 units) stays on one line; the
// width once wrapped round to a few pixels and broke at every word.
TEST(CdcEdges, WordWrapInARectangleWiderThanTheLayoutCanHold) {
  CDC dc;
  Attach(dc, 200, 200);
  dc.SetGraphicsMode(GM_ADVANCED);
  const XFORM milli{0.001f, 0, 0, 0.001f, 0, 0};
  ASSERT_TRUE(dc.SetWorldTransform(&milli));
  LOGFONTW lf;
  lf.lfHeight = 16000;
  dc.SelectFont(lf);
  CRect narrow(0, 0, 100000, 1000000);
  const int oneLine = dc.DrawText(u"ab cd ef", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
  ASSERT_GT(oneLine, 0);
  for (int width : {3000000, 4194305, 2000000000}) {
    CRect r(0, 0, width, 1000000);
    EXPECT_EQ(dc.DrawText(u"ab cd ef", -1, &r, DT_WORDBREAK | DT_CALCRECT), oneLine) << width;
  }
}

// Shapes reaching the ends of the int range are filled where they lie: the
// sums and widths of their corners once wrapped round (an ellipse across the
// range came out 1296 pixels wide, a rectangle to the last column empty).
TEST(CdcEdges, ShapesReachingTheEndsOfTheIntRangeAreFilledWhereTheyLie) {
  constexpr COLORREF kBrush = RGB(0, 0, 255);
  CDC dc;
  Attach(dc, 1000, 20);
  dc.SetPen(UiPen{PS_NULL, 0, 0});
  dc.SetBrush(UiBrush{false, kBrush});
  ASSERT_TRUE(dc.Ellipse(-2147483000, 0, 2147483000, 20));
  EXPECT_EQ(dc.GetPixel(900, 10), kBrush);
  EXPECT_EQ(dc.GetPixel(10, 10), kBrush);

  CDC rect;
  Attach(rect, 30, 10);
  rect.SetGraphicsMode(GM_ADVANCED);
  rect.SetPen(UiPen{PS_NULL, 0, 0});
  rect.SetBrush(UiBrush{false, kBrush});
  ASSERT_TRUE(rect.Rectangle(5, 2, INT_MAX, 6));
  EXPECT_EQ(rect.GetPixel(29, 4), kBrush);
  EXPECT_EQ(rect.GetPixel(5, 6), kBrush);  // the advanced mode includes both corners
  EXPECT_NE(rect.GetPixel(4, 4), kBrush);
}

// A blit within one surface (a picture scrolled by copying it onto itself)
// reads the source as it was before the copy, whichever way the rectangles
// overlap; rows and pixels were once overwritten before they were read.
TEST(CdcEdges, ABlitWithinOneSurfaceReadsTheSourceAsItWas) {
  auto pattern = [](int x, int y) { return RGB(x * 20, y * 20, 0); };
  struct Move {
    int dx, dy;
    bool combine;
  };
  for (const Move& mv : {Move{0, 2, false}, Move{0, -2, false}, Move{3, 0, false}, Move{-3, 1, false},
                         Move{2, 2, true}, Move{-1, 3, true}}) {
    SCOPED_TRACE(testing::Message() << mv.dx << "," << mv.dy << (mv.combine ? " combined" : ""));
    CDC dc;
    Attach(dc, 12, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) dc.SetPixel(x, y, pattern(x, y));
    // The whole picture moved by (dx, dy): copied whole rows at a time, or
    // combined (SRCPAINT) pixel by pixel.
    if (mv.combine)
      ASSERT_TRUE(dc.StretchBlt(mv.dx, mv.dy, 12, 10, &dc, 0, 0, 12, 10, SRCPAINT));
    else
      ASSERT_TRUE(dc.BitBlt(mv.dx, mv.dy, 12, 10, &dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const int sx = x - mv.dx, sy = y - mv.dy;
        const bool moved = sx >= 0 && sy >= 0 && sx < 12 && sy < 10;
        COLORREF want = pattern(x, y);
        if (moved) want = mv.combine ? (pattern(sx, sy) | pattern(x, y)) : pattern(sx, sy);
        ASSERT_EQ(dc.GetPixel(x, y), want) << x << "," << y;
      }
  }
}

// Text in a rectangle wider or taller than the int range (a canvas's
// thousandths held at the range's ends) is laid out in it: the width and
// height once wrapped round to -1, and an edit control's text left out
// every line as not fitting.
TEST(CdcEdges, TextInARectangleSpanningTheIntRangeIsLaidOutInIt) {
  CDC dc;
  Attach(dc, 100, 40);
  dc.SetGraphicsMode(GM_ADVANCED);
  const XFORM milli{0.001f, 0, 0, 0.001f, 10, 10};
  ASSERT_TRUE(dc.SetWorldTransform(&milli));
  LOGFONTW lf;
  lf.lfHeight = 16000;
  dc.SelectFont(lf);
  CRect room(0, 0, 1000000, 1000000);
  const int oneLine = dc.DrawText(u"ab cd", -1, &room, DT_WORDBREAK | DT_EDITCONTROL);
  ASSERT_GT(oneLine, 0);
  CRect all(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(dc.DrawText(u"ab cd", -1, &all, DT_WORDBREAK | DT_EDITCONTROL), oneLine);
}

// A face name that fills its array without a zero is read within the array
// (it was read on past the record to whatever zero followed).
TEST(CdcEdges, AFaceNameWithoutItsZeroIsReadWithinItsArray) {
  CDC dc;
  Attach(dc, 40, 20);
  LOGFONTW lf;
  lf.lfHeight = 16;
  for (auto& c : lf.lfFaceName) c = u'S';
  dc.SelectFont(lf);
  TEXTMETRICW tm{};
  ASSERT_TRUE(dc.GetTextMetrics(&tm));
  EXPECT_GT(tm.tmHeight, 0);
  CRect r(0, 0, 40, 20);
  EXPECT_GT(dc.DrawText(u"ab", -1, &r, DT_CALCRECT), 0);
}

// Measuring text in a rectangle whose left or top edge lies near the end of
// the int range holds the measured right and bottom edges at the range's end
// (they once wrapped round to far before the left and top).
TEST(CdcEdges, MeasuredTextNearTheEndOfTheIntRangeIsHeldToTheRange) {
  CDC dc;
  Attach(dc, 40, 20);
  CRect plain(0, 0, 0, 0);
  ASSERT_GT(dc.DrawText(u"abc", -1, &plain, DT_CALCRECT), 0);
  ASSERT_GT(plain.right, 3);
  ASSERT_GT(plain.bottom, 3);
  CRect r(INT_MAX - 3, INT_MAX - 3, INT_MAX - 3, INT_MAX - 3);
  EXPECT_EQ(dc.DrawText(u"abc", -1, &r, DT_CALCRECT), plain.bottom);
  EXPECT_EQ(r, CRect(INT_MAX - 3, INT_MAX - 3, INT_MAX, INT_MAX));
}

// Fonts taller than the font engine's int units hold (about two million
// pixels) are measured and drawn at the largest size it holds: their sizes
// once wrapped round to negative metrics and text heights, and the most
// negative height (negated out of the int range) gave a 19-pixel font.
TEST(CdcEdges, FontsTallerThanTheFontEngineHoldsAreHeldAtItsLargestSize) {
#if defined(__SANITIZE_ADDRESS__)
  // Past 65535 pixels freetype refuses the size and cairo never frees what it
  // made for the font; the leak checker would report that at exit.
  GTEST_SKIP() << "fonts past 65535 pixels leak inside cairo";
#endif
  auto measure = [](LONG height) {
    CDC dc;
    Attach(dc, 40, 20);
    LOGFONTW lf;
    lf.lfHeight = height;
    dc.SelectFont(lf);
    TEXTMETRICW tm{};
    EXPECT_TRUE(dc.GetTextMetrics(&tm));
    CRect r(0, 0, 0, 0);
    const int h = dc.DrawText(u"a", -1, &r, DT_CALCRECT);
    return std::vector<int>{tm.tmHeight, tm.tmAscent, h, r.right, r.bottom};
  };
  const std::vector<int> million = measure(-1000000);
  ASSERT_GT(million[0], 1000000);
  const std::vector<int> largest = measure(-INT_MAX);
  for (LONG height : {-3000000, INT_MIN, 3000000, INT_MAX}) {
    SCOPED_TRACE(height);
    const std::vector<int> m = measure(height);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_GE(m[i], million[i]) << i;
    if (height < 0) EXPECT_EQ(m, largest);
  }
}

// A stretched blit whose source or destination rectangle spans more device
// pixels than an int holds (a scaled transform over the int range) copies
// by the true spans; they once wrapped round and the blit did nothing.
TEST(CdcEdges, BlitsOverRectanglesSpanningMoreThanTheIntRange) {
  auto shade = [](int x) { return RGB(x * 20 + 10, 0, 0); };
  const XFORM twice{2, 0, 0, 1, 0, 0};
  // The source: device x from INT_MIN + 2 to INT_MAX - 1, its pixel 0 at
  // the middle of 20 destination pixels.
  {
    CDC src, dst;
    Attach(src, 10, 1);
    Attach(dst, 20, 1);
    for (int x = 0; x < 10; ++x) src.SetPixel(x, 0, shade(x));
    src.SetGraphicsMode(GM_ADVANCED);
    ASSERT_TRUE(src.SetWorldTransform(&twice));
    ASSERT_TRUE(dst.StretchBlt(0, 0, 20, 1, &src, -(1 << 30) + 1, 0, INT_MAX - 1, 1, SRCCOPY));
    EXPECT_EQ(dst.GetPixel(9, 0), RGB(0, 0, 0));
    EXPECT_EQ(dst.GetPixel(10, 0), shade(0));
    EXPECT_EQ(dst.GetPixel(11, 0), RGB(0, 0, 0));
  }
  // The destination likewise: its first pixels read the source's middle.
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "copy");
    CDC src, dst;
    Attach(src, 10, 1);
    Attach(dst, 4, 1);
    for (int x = 0; x < 10; ++x) src.SetPixel(x, 0, shade(x));
    dst.SetGraphicsMode(GM_ADVANCED);
    ASSERT_TRUE(dst.SetWorldTransform(&twice));
    const int x = -(1 << 30) + 1, w = INT_MAX - 1;
    if (alpha)
      ASSERT_TRUE(dst.AlphaBlend(x, 0, w, 1, &src, 0, 0, 10, 1, 255));
    else
      ASSERT_TRUE(dst.StretchBlt(x, 0, w, 1, &src, 0, 0, 10, 1, SRCCOPY));
    EXPECT_EQ(dst.GetPixel(0, 0), shade(5));
    EXPECT_EQ(dst.GetPixel(3, 0), shade(5));
  }
  // A 1:1 copy from a source placed at the start of the int range lies far
  // outside the destination: nothing is copied.
  {
    CDC src, dst;
    Attach(src, 10, 1);
    Attach(dst, 40, 1);
    for (int x = 0; x < 10; ++x) src.SetPixel(x, 0, shade(x));
    ASSERT_TRUE(dst.BitBlt(10, 0, 20, 1, &src, INT_MIN + 5, 0, SRCCOPY));
    for (int x = 0; x < 40; ++x) EXPECT_EQ(dst.GetPixel(x, 0), RGB(0, 0, 0)) << x;
  }
}

// A listed file name whose bytes are not UTF-8 carries them as U+DC80..U+DCFF;
// drawn, each shows as U+FFFD: pango is given valid UTF-8 (it warns about
// any other text and is left to guess) and lays it out as the replaced text.
TEST(CdcEdges, AFileNameWithBytesThatAreNotUtf8IsDrawnWithReplacements) {
  // pango logs through the structured writer, which is set once a process.
  static int warnings = 0;
  static const bool counting = [] {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
          if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) ++warnings;
          return g_log_writer_default(level, fields, n, data);
        },
        nullptr, nullptr);
    return true;
  }();
  ASSERT_TRUE(counting);
  warnings = 0;
  CDC dc;
  Attach(dc, 200, 20);
  CRect escaped(0, 0, 0, 0), replaced(0, 0, 0, 0);
  EXPECT_GT(dc.DrawText(u"ab\xDCB2\xDCE2" u"cd.dxf", -1, &escaped, DT_CALCRECT | DT_SINGLELINE), 0);
  EXPECT_GT(dc.DrawText(u"ab\uFFFD\uFFFDcd.dxf", -1, &replaced, DT_CALCRECT | DT_SINGLELINE), 0);
  EXPECT_EQ(escaped, replaced);
  EXPECT_EQ(warnings, 0);
}

// SaveDC's states come back by number, or counted back from the last one
// with a negative number; a number outside the saved ones is refused.
TEST(CdcEdges, RestoreDcTakesTheSavedStateItNames) {
  CDC dc;
  Attach(dc, 4, 4);
  dc.SetBkMode(OPAQUE);
  ASSERT_EQ(dc.SaveDC(), 1);
  dc.SetBkMode(TRANSPARENT);
  ASSERT_EQ(dc.SaveDC(), 2);
  dc.SetBkMode(OPAQUE);
  EXPECT_FALSE(dc.RestoreDC(3));
  EXPECT_FALSE(dc.RestoreDC(-3));
  EXPECT_TRUE(dc.RestoreDC(-1));  // the last one saved
  EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
  EXPECT_TRUE(dc.RestoreDC(-1));  // now the first
  EXPECT_EQ(dc.GetBkMode(), OPAQUE);
  EXPECT_FALSE(dc.RestoreDC(1));
}
