/*
 * Checks CZRItemPosition against a plotting area whose scale gives round numbers, so each expected
 * pixel can be worked out by hand. The tests go through the position types, switch between them,
 * and cover the cases in which an axis or the plotting area is not set. Failed assertions are
 * expected as CMy_Assert_Exception. The last test drives the axes to extreme scales, where the
 * computed pixels no longer fit an int.
 */
#include "basekit/plot/zritem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"

namespace {
// Plotting area x 50 … 450, y 100 … 300; bottom axis 0 … 10, left axis 0 … 4.
struct PosFixture {
  // 400 pixels for 10 keys make 40 per unit, and 200 pixels for 4 values make 50 per unit. Pixel y
  // grows downwards, so value 0 lies at y 300.
  PosFixture() : rect(true) {
    rect.setOuterRect(CRect(50, 100, 450, 300));
    key = rect.axis(CZRAxis::BottomAxis);
    value = rect.axis(CZRAxis::LeftAxis);
    key->setRange(0, 10);
    value->setRange(0, 4);
  }
  CZRAxisRect rect;
  CZRAxis* key;
  CZRAxis* value;
};
}  // namespace

TEST(CZRItemPosition, PixelPointsByType) {
  PosFixture f;
  CZRItemPosition p;
  p.setCoords(10.5, -3.5);
  // Halves round upwards, also below zero: 10.5 gives 11 and -3.5 gives -3.
  EXPECT_EQ(p.pixelPoint(), CPoint(11, -3));

  CZRItemPosition a;
  a.setAxes(f.key, f.value);
  a.setType(CZRItemPosition::AxesPosition);
  a.setCoords(5, 2);
  // x = 50 + 5 * 40 and y = 300 - 2 * 50.
  EXPECT_EQ(a.pixelPoint(), CPoint(250, 200));
  a.setCoords(4.9975, 2);  // x 249.9
  // Rounding would give 250 here; axis positions truncate.
  EXPECT_EQ(a.pixelPoint().x, 249);

  CZRItemPosition keyOnly;  // a vertical key axis alone: y from the key, x = value
  keyOnly.setAxes(f.value, nullptr);
  keyOnly.setType(CZRItemPosition::AxesPosition);
  keyOnly.setCoords(1, 77);
  // Key 1 on the vertical axis gives y = 300 - 50, and 77 passes through as a pixel.
  EXPECT_EQ(keyOnly.pixelPoint(), CPoint(77, 250));

  // Pixel ↔ axes keeps the anchor.
  a.setCoords(5, 2);
  a.setType(CZRItemPosition::PixelPosition);
  EXPECT_EQ(a.key(), 250);
  EXPECT_EQ(a.value(), 200);
  a.setType(CZRItemPosition::AxesPosition);
  EXPECT_DOUBLE_EQ(a.key(), 5);

  CZRItemPosition noRect;
  noRect.setCoords(3, 4);
  noRect.setType(CZRItemPosition::RectRatioPosition);
  EXPECT_EQ(noRect.type(), CZRItemPosition::RectRatioPosition);
  // Without a plotting area the pair cannot be converted, so 3 survives as the new fraction.
  EXPECT_EQ(noRect.key(), 3);

  CZRItemPosition ratio;
  ratio.setAxisRect(&f.rect);
  ratio.setType(CZRItemPosition::RectRatioPosition);
  ratio.setCoords(0.5, 0.25);
  EXPECT_EQ(ratio.pixelPoint(), CPoint(250, 150));
  CZRAxisRect flat(false);
  // Left equals right: a width of 0 with a height of 40.
  flat.setOuterRect(CRect(10, 10, 10, 50));
  ratio.setAxisRect(&flat);
  ratio.setPixelPoint(CPoint(30, 30));
  EXPECT_EQ(ratio.key(), 0);
  // (30 - 10) / 40; the missing width affects the key alone.
  EXPECT_EQ(ratio.value(), 0.5);

  CZRItemPosition offset;
  offset.setAxisRect(&f.rect);
  offset.setType(CZRItemPosition::RectOffsetPosition);
  offset.setCoords(15, 10);
  EXPECT_EQ(offset.pixelPoint(), CPoint(65, 110));
}

TEST(CZRItemPosition, AxisCoordsVisibilityAndRefusals) {
  PosFixture f;
  CZRItemPosition a;
  a.setAxes(f.key, f.value);
  a.setType(CZRItemPosition::AxesPosition);
  a.setCoords(10, 4);
  double k = 0, v = 0;
  EXPECT_EQ(a.getAxesCoords(k, v), 1);
  EXPECT_EQ(k, 10);
  // 10 and 4 are the upper ends of both ranges and still count as visible.
  EXPECT_TRUE(a.visiableTest());
  a.setCoords(10.01, 4);
  EXPECT_FALSE(a.visiableTest());

  // A pixel position is visible from 0 to the axes' pixel sizes (400, 200), both ends included.
  const struct { double key, value; bool visible; } pixels[] = {
      {0, 0, true}, {400, 200, true}, {400.5, 100, false}, {-0.5, 100, false}, {100, 200.5, false}, {100, -0.5, false}};
  for (const auto& c : pixels) {
    CZRItemPosition px;
    px.setAxes(f.key, f.value);
    px.setCoords(c.key, c.value);
    EXPECT_EQ(px.visiableTest(), c.visible) << c.key << " " << c.value;
  }

  CZRItemPosition bare;
  // A pixel position needs both axes to be expressed in axis coordinates.
  EXPECT_THROW(bare.getAxesCoords(k, v), CMy_Assert_Exception);
  bare.setCoords(250, 200);
  bare.setAxes(f.key, f.value);
  EXPECT_EQ(bare.getAxesCoords(k, v), 1);
  // (250 - 50) / 40 = 5, and for the value (300 - 200) / 50 = 2.
  EXPECT_DOUBLE_EQ(k, 5);
  EXPECT_DOUBLE_EQ(v, 2);

  CZRItemPosition reserved;
  // Pixel to reserved needs neither axes nor plotting area, so the carry-over is attempted and
  // setPixelPoint() hits the assertion.
  EXPECT_THROW(reserved.setType(CZRItemPosition::ReservedPosition), CMy_Assert_Exception);
  reserved.setAxes(nullptr, nullptr);
  CZRItemPosition r2;
  r2.setAxes(f.key, nullptr);  // carries nothing over (an axis is missing)
  r2.setType(CZRItemPosition::AxesPosition);
  CZRItemPosition r3;
  r3.setType(CZRItemPosition::RectRatioPosition);
  r3.setType(CZRItemPosition::ReservedPosition);  // no rect: only the type changes
  EXPECT_THROW(r3.pixelPoint(), CMy_Assert_Exception);
  EXPECT_THROW(r3.visiableTest(), CMy_Assert_Exception);
}

TEST(CZRItemPosition, FarAndNonFinitePixelsAreClamped) {
  // After a deep zoom a point far outside the range maps beyond the int range.
  PosFixture f;
  // At 400 pixels per 1e-6, key 1e6 lands about 4e14 pixels away, far above INT_MAX.
  f.key->setRange(0, 1e-6);
  CZRItemPosition a;
  a.setAxes(f.key, f.value);
  a.setType(CZRItemPosition::AxesPosition);
  a.setCoords(1e6, 2);
  EXPECT_EQ(a.pixelPoint().x, INT_MAX);
  a.setCoords(-1e6, 2);
  EXPECT_EQ(a.pixelPoint().x, INT_MIN);
  // A plotting area squeezed to zero width gives non-finite coordinates.
  f.rect.setOuterRect(CRect(50, 100, 50, 300));
  a.setPixelPoint(CPoint(60, 150));
  EXPECT_FALSE(std::isfinite(a.key()));
  const CPoint p = a.pixelPoint();
  // Which of the three comes out depends on whether the coordinate is infinite, and with which
  // sign, or NaN. What matters is that the conversion to int is defined.
  EXPECT_TRUE(p.x == INT_MAX || p.x == INT_MIN || p.x == 0);
  EXPECT_EQ(PixelToInt(NAN), 0);
  EXPECT_EQ(PixelToInt(-2.7), -2);
  EXPECT_EQ(PixelToInt(1e300), INT_MAX);
}
