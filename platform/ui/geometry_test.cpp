/*
 * Checks the rectangle arithmetic of the geometry classes against small hand-worked numbers, then
 * follows a font from its creation to a window and a device context. Several rectangle checks
 * carry one object through successive operations, so an expected value there builds on the step
 * before it.
 */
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
  // The four-value form moves each edge inward by its own amount: (4, -7, 16, 7) becomes left 4+1,
  // top -7+2, right 16-3, bottom 7-4.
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
  // The two share just the edge x = 10, which lies outside the first, so the overlap is 0 wide and
  // the earlier result in i is reset to zeros.
  EXPECT_FALSE(i.IntersectRect(CRect(0, 0, 10, 10), CRect(10, 0, 20, 10)));
  EXPECT_TRUE(i.IsRectNull());

  CRect u;
  EXPECT_TRUE(u.UnionRect(CRect(0, 0, 10, 10), CRect(5, 5, 20, 20)));
  EXPECT_EQ(u, CRect(0, 0, 20, 20));
  EXPECT_TRUE(u.UnionRect(CRect(), CRect(1, 2, 3, 4)));
  EXPECT_EQ(u, CRect(1, 2, 3, 4));
}

#include "platform/ui/cfont.h"

TEST(Geometry, FontRequestsTravelToWindowsAndDeviceContexts) {
  CFont font;
  LOGFONTW lf;
  EXPECT_EQ(font.GetLogFont(&lf), 0);
  ASSERT_TRUE(font.CreateFont(-14, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0x20, u"Sans"));
  ASSERT_EQ(font.GetLogFont(&lf), int(sizeof(LOGFONTW)));
  EXPECT_EQ(lf.lfHeight, -14);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Sans");
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, u"ZrTest", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  CFont::SetWindowFont(wnd, &font);
  EXPECT_EQ(CFont::GetWindowFont(wnd), &font);
  CDC dc;
  CFont::Select(dc, font);
  EXPECT_EQ(dc.GetFont().lfWeight, 700);
  wnd.DestroyWindow();
}
