#include "platform/ui/geometry.h"

#include <gtest/gtest.h>

TEST(Geometry, RectSizeAndContainmentExcludeRightAndBottom) {
  CRect r(10, 20, 110, 220);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 200);
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 120));
  EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
  EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));
  EXPECT_FALSE(r.PtInRect(CPoint(10, 220)));
  EXPECT_TRUE(CRect(5, 5, 5, 9).IsRectEmpty());
  EXPECT_TRUE(CRect().IsRectNull());
}

TEST(Geometry, RectOperations) {
  CRect r(0, 0, 10, 10);
  r.OffsetRect(5, -5);
  EXPECT_EQ(r, CRect(5, -5, 15, 5));
  r.InflateRect(1, 2);
  EXPECT_EQ(r, CRect(4, -7, 16, 7));
  r.DeflateRect(1, 2, 3, 4);
  EXPECT_EQ(r, CRect(5, -5, 13, 3));
  r.MoveToXY(0, 0);
  EXPECT_EQ(r, CRect(0, 0, 8, 8));

  CRect n(10, 10, 0, 0);
  n.NormalizeRect();
  EXPECT_EQ(n, CRect(0, 0, 10, 10));

  CRect i;
  EXPECT_TRUE(i.IntersectRect(CRect(0, 0, 10, 10), CRect(5, 5, 20, 20)));
  EXPECT_EQ(i, CRect(5, 5, 10, 10));
  EXPECT_FALSE(i.IntersectRect(CRect(0, 0, 10, 10), CRect(10, 0, 20, 10)));
  EXPECT_TRUE(i.IsRectNull());

  CRect u;
  EXPECT_TRUE(u.UnionRect(CRect(0, 0, 10, 10), CRect(5, 5, 20, 20)));
  EXPECT_EQ(u, CRect(0, 0, 20, 20));
  EXPECT_TRUE(u.UnionRect(CRect(), CRect(1, 2, 3, 4)));
  EXPECT_EQ(u, CRect(1, 2, 3, 4));
}
