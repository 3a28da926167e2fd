/*
 * Checks CDrawBoardDc by drawing small pictures and reading them back pixel by pixel. Pixel reads
 * one point and PixelsNot gathers the points that differ from a background colour, so comparing
 * that set with an expected one catches stray pixels as well as missing ones. PlainDc stands in
 * for a window's device context on the receiving end of a blit. Calls that break a precondition
 * are expected to raise CMy_Assert_Exception. Cases build their own canvases; what they touch
 * outside them is PNG files under /tmp and the icon registration.
 */
#include "basekit/dialogs/drawboarddc.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "basekit/buffers/buffer.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiservices.h"
#include "platform/ui/uitest_sanitizers.h"

namespace {

// Red sits in the lowest byte because colours are 0x00BBGGRR, the reverse of the usual RGB
// notation.
constexpr unsigned kWhite = 0x00FFFFFF;
constexpr unsigned kRed = 0x000000FF;
constexpr unsigned kGreen = 0x0000FF00;
constexpr unsigned kBlack = 0;

// A failed read is reported with its coordinates but does not stop the test. The start value has a
// non-zero top byte, so if GetPixel leaves it untouched it matches none of the 0x00BBGGRR colours
// used here.
ULONG Pixel(CDrawBoardDc& dc, int x, int y) {
  ULONG c = 0xDEADBEEF;
  EXPECT_EQ(dc.GetPixel(x, y, c), 1) << x << "," << y;
  return c;
}

// Pixels that differ from the given colour, as "x,y".
std::set<std::pair<int, int>> PixelsNot(CDrawBoardDc& dc, unsigned colour) {
  // Reads the size anew on each step of the loops, so it fits a canvas of any size, but nothing
  // may resize the canvas meanwhile.
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < dc.GetBackDrawDcHeight(); ++y)
    for (int x = 0; x < dc.GetBackDrawDcWidth(); ++x)
      if (Pixel(dc, x, y) != colour) out.insert({x, y});
  return out;
}

// The process id keeps test runs that go on at the same time apart, and the name keeps cases
// within one run apart. The caller removes the file.
std::string TempPng(const char* name) {
  return "/tmp/zr_canvas_" + std::to_string(getpid()) + "_" + name + ".png";
}

CMyArray<float> Floats(std::initializer_list<float> v) {
  CMyArray<float> a;
  for (float f : v) a.Add(f);
  return a;
}

// A window-like device context: identity transform, filled with one colour.
struct PlainDc {
  CDC dc;
  PlainDc(int w, int h, unsigned colour) {
    // The reference from CreateSurface is given up as soon as the surface is attached. The fill
    // below already draws on it, so the device context has to hold a reference of its own by then.
    cairo_surface_t* s = CDC::CreateSurface(w, h);
    dc.AttachSurface(s);
    cairo_surface_destroy(s);
    CRect all(0, 0, w, h);
    dc.FillSolidRect(&all, colour);
  }
  // Counterpart of PixelsNot for a bare device context, whose GetPixel returns the colour itself
  // instead of a success flag. Both yield the same set type, so results from the two kinds of
  // target can be compared directly.
  std::set<std::pair<int, int>> Not(unsigned colour) const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < dc.GetHeight(); ++y)
      for (int x = 0; x < dc.GetWidth(); ++x)
        if (dc.GetPixel(x, y) != colour) out.insert({x, y});
    return out;
  }
};

}  // namespace

TEST(DrawBoardDc, BackgroundBytesPixelAndPngAgree) {
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(kRed);
  CBuffer bits;
  dc.GetBitmapBits(bits);
  ASSERT_EQ(bits.GetLogicalBufferSize(), 4 * 10 * 10);
  const unsigned char* b = bits.GetBuffer();
  // With bytes in the order B, G, R, X, the colour 0x000000FF puts its 0xFF into byte 2 and leaves
  // the others 0.
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[2], 0xFF);
  EXPECT_EQ(b[3], 0x00);
  EXPECT_EQ(Pixel(dc, 0, 0), kRed);
  EXPECT_EQ(Pixel(dc, 9, 9), kRed);

  const std::string path = TempPng("bg");
  ASSERT_EQ(dc.SaveToPng(path), 1);
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // Cairo keeps a pixel as a native 32-bit number with red in bits 16 to 23, so red is 0xFF0000
  // here but 0x0000FF on the canvas. The value is copied out before the surface, which owns the
  // data, is destroyed; the mask below drops the top byte, which is no colour.
  const uint32_t p0 = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(png));
  EXPECT_EQ(p0 & 0xFFFFFF, 0xFF0000u);  // RGB(255,0,0)
  cairo_surface_destroy(png);
  std::remove(path.c_str());
}

TEST(DrawBoardDc, BitmapBitsRoundTripAndWrongCountAsserts) {
  CDrawBoardDc dc(3, 2);
  std::vector<unsigned char> bytes(4 * 3 * 2);
  // Every fourth byte is the unused X byte and stays 0. The others are all different, from 0 up to
  // 22 × 7 = 154, so swapped channels, pixels or rows would show in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % 4 == 3) ? 0 : (unsigned char)(i * 7);
  EXPECT_EQ(dc.SetBitmapBits(ULONG(bytes.size()), bytes.data()), bytes.size());
  CBuffer out;
  dc.GetBitmapBits(out);
  ASSERT_EQ(out.GetLogicalBufferSize(), int(bytes.size()));
  EXPECT_EQ(0, memcmp(out.GetBuffer(), bytes.data(), bytes.size()));
  // A 3 × 2 canvas needs exactly 24 bytes; 23 is refused.
  EXPECT_THROW(dc.SetBitmapBits(ULONG(bytes.size() - 1), bytes.data()), CMy_Assert_Exception);
}

TEST(DrawBoardDc, PainRectIncludesBothCorners) {
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(kWhite);
  dc.PainRect(2, 2, 5, 5, kGreen);
  // Corners 2 and 5 are both painted, which gives 4 × 4 = 16 pixels where an exclusive far edge
  // would give 9.
  std::set<std::pair<int, int>> expected;
  for (int y = 2; y <= 5; ++y)
    for (int x = 2; x <= 5; ++x) expected.insert({x, y});
  EXPECT_EQ(PixelsNot(dc, kWhite), expected);
  for (auto [x, y] : expected) EXPECT_EQ(Pixel(dc, x, y), kGreen);
}

TEST(DrawBoardDc, OutlineRectAndSectionLineEndPoint) {
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(kWhite);
  dc.DrawRect(1, 1, 4, 3, 0, kBlack, PS_SOLID);  // closed polyline: every corner painted
  std::set<std::pair<int, int>> expected;
  for (int x = 1; x <= 4; ++x) expected.insert({x, 1}), expected.insert({x, 3});
  expected.insert({1, 2});
  expected.insert({4, 2});
  EXPECT_EQ(PixelsNot(dc, kWhite), expected);

  CDrawBoardDc line(10, 10);
  line.PainBackGround(kWhite);
  line.DrawSectionLine(0, 5, 6, 5, 0, kRed, PS_SOLID);  // the end point is not painted
  EXPECT_EQ(Pixel(line, 5, 5), kRed);
  EXPECT_EQ(Pixel(line, 6, 5), kWhite);
}

TEST(DrawBoardDc, DashLineBreaksBetweenGroups) {
  CDrawBoardDc dc(64, 10);
  dc.PainBackGround(kWhite);
  CMyArray<float> xs, ys;
  // Seven points at x = 0, 10 to 60. In groups of three they form the runs 0 to 20 and 30 to 50,
  // and the last point is left alone. The gaps therefore lie between 20 and 30 and between 50 and
  // 60, where 25 and 55 are probed.
  for (int i = 0; i <= 6; ++i) xs.Add(10.0f * i), ys.Add(5.0f);
  dc.DrawDashLine(xs, ys, 0, kBlack, PS_SOLID, 3);
  EXPECT_EQ(Pixel(dc, 15, 5), kBlack);
  EXPECT_EQ(Pixel(dc, 45, 5), kBlack);
  EXPECT_EQ(Pixel(dc, 25, 5), kWhite);
  EXPECT_EQ(Pixel(dc, 55, 5), kWhite);

  // Group 1 and too few points draw nothing; unequal counts assert.
  CDrawBoardDc none(64, 10);
  none.PainBackGround(kWhite);
  none.DrawDashLine(xs, ys, 0, kBlack, PS_SOLID, 1);
  none.DrawContinueLine(Floats({1}), Floats({1}), 0, kBlack, PS_SOLID);
  none.DrawDashLine(xs, ys, 0, kBlack, PS_SOLID, 0);
  EXPECT_TRUE(PixelsNot(none, kWhite).empty());
  EXPECT_THROW(none.DrawContinueLine(Floats({1, 2}), Floats({1}), 0, kBlack, PS_SOLID), CMy_Assert_Exception);
  EXPECT_THROW(none.DrawDashLine(Floats({1, 2}), Floats({1}), 0, kBlack, PS_SOLID, 2), CMy_Assert_Exception);
}

TEST(DrawBoardDc, StyledPenLeavesGaps) {
  CDrawBoardDc dc(64, 4);
  dc.PainBackGround(kWhite);
  dc.DrawSectionLine(0, 1, 60, 1, 0, kBlack, PS_DOT);  // 3 on, 3 off
  // Twelve pixels cover two full periods of the pattern: 0 to 2 and 6 to 8 are black, 3 to 5 and 9
  // to 11 stay white.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(Pixel(dc, x, 1), (x % 6) < 3 ? kBlack : kWhite) << x;
}

TEST(DrawBoardDc, InvertRectTwiceRestores) {
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(0x00123456);
  dc.InvertRect(0, 0, 10, 10);
  // Each channel becomes 255 minus itself: 0x12 gives 0xED, 0x34 gives 0xCB and 0x56 gives 0xA9.
  EXPECT_EQ(Pixel(dc, 3, 3), 0x00EDCBA9u);
  dc.InvertRect(0, 0, 10, 10);
  EXPECT_TRUE(PixelsNot(dc, 0x00123456).empty());
  EXPECT_THROW(dc.InvertRect(5, 0, 4, 10), CMy_Assert_Exception);
}

TEST(DrawBoardDc, Blits) {
  // Colour key: only the drawn square lands on the target.
  CDrawBoardDc src(10, 10);
  // The background is the same colour as the key passed to the blits below, so these pixels are
  // left out and the target's green shows through.
  src.PainBackGround(0x00FF00FF);
  src.PainRect(3, 3, 4, 4, kRed);
  PlainDc dst(10, 10, kGreen);
  src.BitBlt2TargetDc(&dst.dc, 0, 0, 0x00FF00FF);
  EXPECT_EQ(dst.Not(kGreen), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}, {3, 4}, {4, 4}}));
  EXPECT_EQ(dst.dc.GetPixel(4, 4), kRed);

  // The same through the canvas overload.
  CDrawBoardDc dst2(10, 10);
  dst2.PainBackGround(kGreen);
  src.BitBlt2TargetDc(dst2, 0, 0, 0x00FF00FF);
  EXPECT_EQ(PixelsNot(dst2, kGreen), dst.Not(kGreen));

  // Stretch 2×2 → 4×4 gives 2×2 blocks.
  CDrawBoardDc four(2, 2);
  const unsigned colours[4] = {kRed, kGreen, 0x00FF0000, 0x0000FFFF};
  // Equal corners paint exactly one pixel, because both corners are included. The colours are
  // stored row by row, at index y × 2 + x.
  four.PainRect(0, 0, 0, 0, colours[0]);
  four.PainRect(1, 0, 1, 0, colours[1]);
  four.PainRect(0, 1, 0, 1, colours[2]);
  four.PainRect(1, 1, 1, 1, colours[3]);
  PlainDc big(4, 4, kBlack);
  four.StretchBlt2TargetDc(&big.dc, 0, 0, 4, 4, 0xFFFFFFFF);
  // Halving the target position finds the source pixel: (3, 1) comes from (1, 0), index 1, and (1,
  // 2) from (0, 1), index 2. The target starts black, which is none of the four colours, so an
  // unpainted pixel fails too.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(big.dc.GetPixel(x, y), colours[(y / 2) * 2 + x / 2]) << x << "," << y;
  CDrawBoardDc big2(4, 4);
  four.StretchBlt2TargetDc(big2, 0, 0, 4, 4, 0xFFFFFFFF);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(big2, x, y), big.dc.GetPixel(x, y));

  // Alpha 128 of white over black.
  CDrawBoardDc white(4, 4);
  white.PainBackGround(kWhite);
  PlainDc black(4, 4, kBlack);
  white.AlphaBlend2TargetDc(&black.dc, 0, 0, 4, 4, 128);
  const ULONG c = black.dc.GetPixel(2, 2);
  for (int shift : {0, 8, 16}) {
    const unsigned v = (c >> shift) & 0xFF;
    // Dividing by 255 gives 255 × 128 / 255 = 128, while dividing by 256 gives 127.5, so either
    // neighbour is accepted.
    EXPECT_TRUE(v == 127 || v == 128) << v;
  }
}

TEST(DrawBoardDc, RasterOperations) {
  struct Case {
    int rop;
    unsigned expected;  // source 0x000F0F0F over destination 0x00FF00F0
  };
  // Between them the two colours contain all four pairings of a source bit with a destination bit,
  // so no two different bitwise operations can give the same result. For SRCERASE, source AND NOT
  // destination, 0x0F0F0F & 0x00FF0F is 0x000F0F.
  const Case cases[] = {
      {SRCCOPY, 0x000F0F0F},    {SRCPAINT, 0x00FF0FFF},   {SRCAND, 0x000F0000},    {SRCINVERT, 0x00F00FFF},
      {SRCERASE, 0x00000F0F},   {NOTSRCCOPY, 0x00F0F0F0}, {NOTSRCERASE, 0x0000F000}, {MERGEPAINT, 0x00FFF0F0},
      {DSTINVERT, 0x0000FF0F},  {BLACKNESS, 0x00000000},  {WHITENESS, 0x00FFFFFF},
  };
  CDrawBoardDc src(2, 2);
  src.PainBackGround(0x000F0F0F);
  for (const Case& c : cases) {
    // A fresh destination for each case, since the blit overwrites the one it gets.
    PlainDc dst(2, 2, 0x00FF00F0);
    src.BitBlt2TargetDcWithBltType(&dst.dc, 0, 0, c.rop);
    EXPECT_EQ(dst.dc.GetPixel(1, 1), c.expected) << std::hex << c.rop;
  }
  PlainDc dst(2, 2, 0);
  EXPECT_THROW(src.BitBlt2TargetDcWithBltType(&dst.dc, 0, 0, 0x00F00021 /* PATCOPY */), CMy_Assert_Exception);
  // The source's transform is back in force after the refused blit.
  float px, py;
  src.GetDrawBoardXYFromLogicalXY(1, 1, px, py);
  EXPECT_FLOAT_EQ(px, 1);
}

TEST(DrawBoardDc, Sizing) {
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(kRed);
  // Set before the resize, so that the getters below prove the display area survives a new back
  // buffer.
  dc.SetDispAreaFromOrgPointAndScale(1, 2, 3, 4);
  dc.SetBackDrawSize(20, 20);
  EXPECT_EQ(dc.GetBackDrawDcWidth(), 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Pixel(dc, x, y), (x < 10 && y < 10) ? kRed : kBlack) << x << "," << y;
  EXPECT_EQ(dc.GetDispScaleX(), 3);
  EXPECT_EQ(dc.GetDispScaleY(), 4);
  EXPECT_EQ(dc.GetDispOrgPoint()[0], 1);
  EXPECT_EQ(dc.GetDispOrgPoint()[1], 2);

  // Zero becomes 1 in both directions, and the one remaining pixel is still the red top left
  // corner of the old picture.
  dc.SetBackDrawSize(0, 0);
  EXPECT_EQ(dc.GetBackDrawDcWidth(), 1);
  EXPECT_EQ(dc.GetBackDrawDcHeight(), 1);

  CDrawBoardDc copy(dc);
  EXPECT_EQ(copy.GetBackDrawDcWidth(), 1);
  EXPECT_EQ(Pixel(copy, 0, 0), kRed);

  dc.LockBackDrawSize();
  EXPECT_THROW(dc.SetBackDrawSize(5, 5), CMy_Assert_Exception);
  dc.UnLockBackDrawSize();
  dc.SetBackDrawSize(5, 5);
  EXPECT_EQ(dc.GetBackDrawDcWidth(), 5);

  CDrawBoardDc assigned;
  // Both canvases are 1 × 1 already, so this covers the path that copies the picture without a
  // resize.
  assigned = copy;
  EXPECT_EQ(assigned.GetBackDrawDcWidth(), 1);
  EXPECT_EQ(Pixel(assigned, 0, 0), kRed);
}

TEST(DrawBoardDc, Transforms) {
  CDrawBoardDc dc(100, 100);
  float px, py;
  dc.GetDrawBoardXYFromLogicalXY(10, 5, px, py);
  EXPECT_FLOAT_EQ(px, 10);
  EXPECT_FLOAT_EQ(py, 5);
  // The origin is subtracted before scaling: (10, 5) gives ((10 − 5) × 2, (5 − 0) × 2) = (10, 10).
  dc.SetDispAreaFromOrgPointAndScale(5, 0, 2, 2);
  dc.GetDrawBoardXYFromLogicalXY(10, 5, px, py);
  EXPECT_FLOAT_EQ(px, 10);
  EXPECT_FLOAT_EQ(py, 10);
  dc.GetDrawBoardXYFromLogicalXY(5, 0, px, py);
  EXPECT_FLOAT_EQ(px, 0);
  EXPECT_FLOAT_EQ(py, 0);

  // The drawing follows: logical (6, 1) is pixel (2, 2) at scale 2.
  dc.PainBackGround(kWhite);
  dc.PainRect(6, 1, 6, 1, kRed);
  EXPECT_EQ(Pixel(dc, 2, 2), kRed);

  CDrawBoardDc rot(10, 10);
  // At 90 degrees θ is −π/2 and the X axis becomes (0, −1), so one logical unit to the right moves
  // one pixel up. Comparing with the image of the origin keeps any translation out of the check.
  rot.SetRotateDegAndScale(90, 1, 1);
  float ox, oy, ex, ey;
  rot.GetDrawBoardXYFromLogicalXY(0, 0, ox, oy);
  rot.GetDrawBoardXYFromLogicalXY(1, 0, ex, ey);
  EXPECT_NEAR(ex - ox, 0, 1e-5);
  EXPECT_NEAR(ey - oy, -1, 1e-5);

  // Inverse round trip over random non-singular transforms.
  std::mt19937 gen(5489);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int i = 0; i < 1000; ++i) {
    CDrawBoardDc t(4, 4);
    float a = u(gen), b = u(gen), c = u(gen), d = u(gen);
    // Nearly singular matrices are skipped, since inverting them in float would magnify rounding
    // errors beyond the tolerance of 1e-3.
    if (std::fabs(a * d - b * c) < 0.1f) continue;
    t.SetXYDirVector(a, b, c, d);
    t.SetXYCoordinateBasis(u(gen), u(gen));
    // The scales lie between 0.5 and 3.5 and so are never near zero, which keeps the combined
    // transform invertible. The order in which these arguments are drawn is up to the compiler,
    // but the round trip must hold for any values.
    t.SetDispAreaFromOrgPointAndScale(u(gen), u(gen), 0.5f + std::fabs(u(gen)), 0.5f + std::fabs(u(gen)));
    const float lx = u(gen), ly = u(gen);
    float qx, qy, rx, ry;
    t.GetDrawBoardXYFromLogicalXY(lx, ly, qx, qy);
    t.GetLogicalXYFromDrawBoardXY(qx, qy, rx, ry);
    ASSERT_NEAR(rx, lx, 1e-3) << i;
    ASSERT_NEAR(ry, ly, 1e-3) << i;
  }
  CDrawBoardDc singular(4, 4);
  // Both axes point the same way, so the determinant is 1 × 1 − 1 × 1 = 0 and there is no inverse.
  singular.SetXYDirVector(1, 1, 1, 1);
  EXPECT_THROW(singular.GetLogicalXYFromDrawBoardXY(1, 1, px, py), CMy_Assert_Exception);

  // This canvas still has origin (5, 0) and scale 2, so the way back is 4 / 2 + 5 = 7 and 6 / 2 +
  // 0 = 3.
  CPointND<float, 2> v = dc.GetVirtualBoardPtFromDrawBoardPt(CPointND<float, 2>(4.0f, 6.0f));
  EXPECT_FLOAT_EQ(v[0], 7);
  EXPECT_FLOAT_EQ(v[1], 3);
}

TEST(DrawBoardDc, TransformStack) {
  CDrawBoardDc dc(10, 10);
  dc.SetXYCoordinateBasis(3, 4);
  float px, py;
  // Push leaves the device transform as it was. The setter that follows forces the rebuild, and
  // the result stays (4, 5) because the saved (3, 4) is still applied on top of the identity.
  dc.PushXYTranslation();
  dc.SetXYCoordinateBasis(0, 0);  // a rebuild with the identity base: nothing changes
  dc.GetDrawBoardXYFromLogicalXY(1, 1, px, py);
  EXPECT_FLOAT_EQ(px, 4);
  EXPECT_FLOAT_EQ(py, 5);
  // The new offset and the saved one add up: 1 + 1 + 3 = 5.
  dc.SetXYCoordinateBasis(1, 0);  // composed after the saved level
  dc.GetDrawBoardXYFromLogicalXY(1, 1, px, py);
  EXPECT_FLOAT_EQ(px, 5);
  // The top of the stack is now the offset (1, 0), giving (2, 1); the (3, 4) beneath it has no
  // effect until this level is popped.
  dc.PushXYTranslation();  // two levels: only the upper one applies
  dc.SetXYCoordinateBasis(0, 0);
  dc.GetDrawBoardXYFromLogicalXY(1, 1, px, py);
  EXPECT_FLOAT_EQ(px, 2);
  EXPECT_FLOAT_EQ(py, 1);
  // No setter follows, so the value read next relies on Pop rebuilding the device transform
  // itself.
  dc.PopXYTranslation();
  dc.GetDrawBoardXYFromLogicalXY(1, 1, px, py);
  EXPECT_FLOAT_EQ(px, 5);
  dc.PopXYTranslation();
  dc.GetDrawBoardXYFromLogicalXY(1, 1, px, py);
  EXPECT_FLOAT_EQ(px, 4);
  EXPECT_FLOAT_EQ(py, 5);
  EXPECT_THROW(dc.PopXYTranslation(), CMy_Assert_Exception);
}

TEST(DrawBoardDc, TextBackgroundAndMeasures) {
  CDrawBoardDc dc(60, 30);
  dc.PainBackGround(kWhite);
  dc.Text(2, 2, 14, u"Ab", kBlack, 0xFFFFFFFF);
  std::set<std::pair<int, int>> changed = PixelsNot(dc, kWhite);
  EXPECT_FALSE(changed.empty());
  // Exact black is demanded, so glyph edges blended with the background would fail here.
  for (auto [x, y] : changed) ASSERT_EQ(Pixel(dc, x, y), kBlack);  // glyph pixels only

  float w1, h1, w2, h2;
  dc.GetTextArea(14, u"ab", w1, h1);
  dc.GetTextArea(14, u"ab\nab", w2, h2);
  EXPECT_GT(w1, 0);
  // The width of several lines is that of the widest one, while the height grows with the number
  // of lines.
  EXPECT_NEAR(w2, w1, 0.01);
  EXPECT_NEAR(h2, 2 * h1, 1);

  CDrawBoardDc opaque(60, 30);
  opaque.PainBackGround(kWhite);
  opaque.Text(2, 2, 14, u"ab", kBlack, kGreen);
  // The measured rectangle holds only text and background pixels; outside it nothing changed.
  const int right = 2 + int(std::ceil(w1)), bottom = 2 + int(std::ceil(h1));
  int green = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const ULONG c = Pixel(opaque, x, y);
      const bool inside = x >= 2 && x < right && y >= 2 && y < bottom;
      if (!inside) ASSERT_EQ(c, kWhite) << x << "," << y;
      else ASSERT_TRUE(c == kGreen || c == kBlack) << x << "," << y;
      green += c == kGreen;
    }
  // The loop alone would accept a rectangle that is entirely black. Demanding more than half of it
  // in green shows that the background was really filled behind thin glyphs.
  EXPECT_GT(green, (right - 2) * (bottom - 2) / 2);

  const float avg = dc.GetTextAvgWidth(12);
  EXPECT_GT(avg, 3);
  EXPECT_LT(avg, 12);
}

TEST(DrawBoardDc, WrappedTextDropsPartlyVisibleLine) {
  float w, h;
  CDrawBoardDc probe(10, 10);
  probe.GetTextArea(12, u"word", w, h);
  // Room for one and a half lines: the second line must not appear.
  CDrawBoardDc dc(200, 60);
  dc.PainBackGround(kWhite);
  // One and a half word widths hold a single word, so the text breaks after each one. The second
  // line would need a height of 2 h but has only 1.5 h.
  dc.TextWithAutoLineWrap(0, 0, w * 1.5f, h * 1.5f, 12, u"word word word", kBlack, 0xFFFFFFFF);
  int below = 0, above = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      if (Pixel(dc, x, y) == kWhite) continue;
      (y >= int(h) ? below : above)++;
    }
  EXPECT_GT(above, 0);
  EXPECT_EQ(below, 0);
  // With room for two lines the second appears.
  CDrawBoardDc two(200, 60);
  two.PainBackGround(kWhite);
  two.TextWithAutoLineWrap(0, 0, w * 1.5f, h * 2.2f, 12, u"word word word", kBlack, 0xFFFFFFFF);
  int second = 0;
  // Starts one row further down than the check above, so that a first line whose height is not a
  // whole number cannot be counted as the second.
  for (int y = int(h) + 1; y < 60; ++y)
    for (int x = 0; x < 200; ++x) second += Pixel(two, x, y) != kWhite;
  EXPECT_GT(second, 0);
}

TEST(DrawBoardDc, ClipAndSavedStates) {
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(kWhite);
  // Saved before the clip is set, so restoring this state removes the clip as well. The clip
  // handle is released only after that, when the device context no longer uses it.
  const int state = dc.saveDrawDC();
  EXPECT_GT(state, 0);
  const __int64 clip = dc.setClipRect(CRect(0, 0, 5, 10));
  dc.PainRect(0, 0, 9, 9, kRed);
  EXPECT_NE(dc.restoreDrawDC(state), 0);
  dc.ReleaseClipRect(clip);
  EXPECT_EQ(Pixel(dc, 4, 4), kRed);
  // The right edge of the clip is exclusive: columns 0 to 4 are painted and column 5 is not.
  EXPECT_EQ(Pixel(dc, 5, 4), kWhite);
  dc.PainRect(0, 0, 9, 9, kGreen);  // the clip is gone
  EXPECT_EQ(Pixel(dc, 9, 9), kGreen);
  // The first restore used the state up, so restoring it again reports failure with 0.
  EXPECT_EQ(dc.restoreDrawDC(state), 0);
  ULONG c;
  // Calls GetPixel directly because the Pixel helper expects success. Column 10 is the first one
  // outside a canvas 10 wide.
  EXPECT_EQ(dc.GetPixel(10, 0, c), 0);
}

TEST(DrawBoardDc, ShapesOnAPicture) {
  // One picture of everything the canvas draws, kept for review.
  CDrawBoardDc dc(200, 120);
  dc.PainBackGround(kWhite);
  dc.DrawRect(5, 5, 60, 40, true, 0, 0x00FFCC00, PS_SOLID);
  dc.DrawRect(70, 5, 120, 40, false, 3, kRed, PS_SOLID);
  dc.DrawEllipse(130, 5, 190, 40, true, 0, kGreen, PS_SOLID);
  dc.DrawEllipse(130, 50, 190, 85, false, 2, 0x00FF0000, PS_SOLID);
  CMyArray<CPointND<float, 2>> tri;
  tri.Add(CPointND<float, 2>(10.0f, 110.0f));
  tri.Add(CPointND<float, 2>(40.0f, 60.0f));
  tri.Add(CPointND<float, 2>(70.0f, 110.0f));
  dc.PolyGon(tri, 0x00808000);
  for (int s = 0; s <= 4; ++s) dc.DrawSectionLine(80, 50 + 6.0f * s, 125, 50 + 6.0f * s, 0, kBlack, s);
  dc.Text(80, 85, 14, u"Canvas 画布", kBlack, 0xFFFFFFFF);
  EXPECT_EQ(Pixel(dc, 30, 20), 0x00FFCC00u);
  EXPECT_EQ(Pixel(dc, 160, 22), kGreen);
  EXPECT_EQ(Pixel(dc, 40, 100), 0x00808000u);
  // With the variable set, the picture goes to that path and stays there; otherwise a temporary
  // file is written and removed, so that only the saving is tested.
  const char* keep = getenv("ZR_CANVAS_PICTURE");
  const std::string path = keep ? keep : TempPng("shapes");
  EXPECT_EQ(dc.SaveToPng(path), 1);
  if (!keep) std::remove(path.c_str());
}

TEST(DrawBoardDc, BlitIntoATurnedCanvas) {
  // A 2×1 source (red, green) into a target turned by 90°: x runs upwards.
  CDrawBoardDc src(2, 1);
  src.PainRect(0, 0, 0, 0, kRed);
  src.PainRect(1, 0, 1, 0, kGreen);
  CDrawBoardDc dst(10, 10);
  dst.PainBackGround(kWhite);
  dst.SetRotateDegAndScale(90, 1, 1);
  // With the turned axes, logical (x, y) lands on (4 + y, 6 − x). The red cell, x from 0 to 1,
  // covers y from 5 to 6 and so pixel (4, 5); the green one ends up above it at (4, 4).
  dst.SetXYCoordinateBasis(4, 6);
  src.BitBlt2TargetDc(dst, 0, 0, 0xFFFFFFFF);
  // Logical (0..2, 0..1) lands on pixels x 4, y 4..5: red below, green above.
  EXPECT_EQ(PixelsNot(dst, kWhite), (std::set<std::pair<int, int>>{{4, 4}, {4, 5}}));
  EXPECT_EQ(Pixel(dst, 4, 5), kRed);
  EXPECT_EQ(Pixel(dst, 4, 4), kGreen);
}

TEST(DrawBoardDc, IconFromTheIconsService) {
  // A 2×2 blue icon file, drawn stretched to 4×4.
  CDrawBoardDc pic(2, 2);
  pic.PainBackGround(0x00FF0000);
  const std::string path = TempPng("icon");
  ASSERT_EQ(pic.SaveToPng(path), 1);
  SetIconPngPath(4242, path);
  CDrawBoardDc dc(10, 10);
  dc.PainBackGround(kWhite);
  dc.DrawIcon(2, 2, 4, 4, 0x10000 | 4242);  // the low 16 bits name the icon
  std::set<std::pair<int, int>> expected;
  // DrawIcon takes a width and a height, so 4 units from 2 cover pixels 2 to 5, whereas PainRect
  // takes its far corner.
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) expected.insert({x, y});
  EXPECT_EQ(PixelsNot(dc, kWhite), expected);
  EXPECT_EQ(Pixel(dc, 3, 3), 0x00FF0000u);
  SetIconPngPath(4242, "");
  // The file is deleted only after the icon has been drawn, so the test holds whether the service
  // reads it on registration or on use.
  std::remove(path.c_str());
}

TEST(DrawBoardDc, WorkerDrawsWhileAnotherThreadBlitsAndResizes) {
  CDrawBoardDc dc(64, 64);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Each pass uses another colour and so needs another pen, which makes the worker change the
    // device context's state as well as its pixels.
    for (int i = 0; i < 10000; ++i) dc.DrawSectionLine(float(i % 64), 0, 63, float(i % 64), 0, unsigned(i), PS_SOLID);
    done = true;
  });
  PlainDc target(128, 128, 0);
  int n = 0;
  while (!done) {
    dc.BitBlt2TargetDc(&target.dc, 0, 0, 0xFFFFFFFF);
    // The width alternates between 64 and 65, so from the second pass on each call really replaces
    // the buffer the worker is drawing on. The canvas's lock has to keep the two apart; there is
    // no check of the picture, only that both threads get through.
    dc.SetBackDrawSize(64 + (n++ % 2), 64);
  }
  worker.join();
  EXPECT_GE(dc.GetBackDrawDcWidth(), 64);
}

// A one-pixel pen through the canvas's thousandths scale is drawn by the
// line stepper: dashed (dash 18, gap 6) and the end point left unpainted.
TEST(DrawBoardDc, OnePixelPenIsDrawnByTheLineStepper) {
  CDrawBoardDc dc(100, 20);
  dc.PainBackGround(0);
  // Style 1 is PS_DASH: pixels 0 to 17 are drawn, 18 to 23 are the gap and the next dash starts at
  // 24. That puts 5 and 30 on dashes and 20 in the gap.
  dc.DrawSectionLine(0, 10, 60, 10, 1, 0x0000FF, 1);
  EXPECT_EQ(Pixel(dc, 5, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixel(dc, 20, 10) & 0xFFFFFF, 0u);  // in the first gap
  EXPECT_EQ(Pixel(dc, 30, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixel(dc, 5, 9) & 0xFFFFFF, 0u);  // one pixel wide
  // A solid line on another row, to check the end point without a gap interfering: 9 is the last
  // pixel painted and 10 stays black.
  dc.DrawSectionLine(0, 15, 10, 15, 1, 0x00FF00, 0);
  EXPECT_EQ(Pixel(dc, 9, 15) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(dc, 10, 15) & 0xFFFFFF, 0u);
}
