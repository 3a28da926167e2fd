/*
 * Checks rounding, flag sets, margins and element placement on plain objects, with no window or
 * drawing context. The layout test is one sequence on a single layout, so later steps start from
 * the stretch factors and limits that earlier steps left behind. Expected rectangles follow from
 * the outer rectangle, margins and size limits set just before.
 */
#include "basekit/plot/zrlayout.h"

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"

namespace {
// The smallest element that can be created, since draw is pure in the base; it also opens the
// protected maximum to the test.
class PlainElement : public CZRLayoutElement {
 public:
  void draw(CDrawBoardDc*) override {}
  void setMaximumWidth(int w) { m_maximumSize.cx = w; }
};
}  // namespace

TEST(ZRHelpers, RoundToIntAndFlags) {
  struct Case { double x; int r; } cases[] = {{2.5, 3}, {-2.5, -2}, {-2.51, -3}, {0.49, 0}, {10.5, 11},
                                              {-10.5, -10}, {-10.6, -11}, {0, 0}, {-0.5, 0}, {-1, -1}};
  for (const Case& c : cases) EXPECT_EQ(roundToInt(c.x), c.r) << c.x;
  ZRFlags<MarginSide> zero;
  EXPECT_TRUE(zero.contains(0));
  EXPECT_FALSE(zero.contains(1));
  ZRFlags<MarginSide> five(5);
  EXPECT_TRUE(five.contains(1));
  EXPECT_TRUE(five.contains(4));
  EXPECT_TRUE(five.contains(5));
  // The set is not empty, so it does not contain 0.
  EXPECT_FALSE(five.contains(0));
  EXPECT_FALSE(five.contains(2));
  EXPECT_EQ(int(five & 4), 4);
}

TEST(ZRHelpers, MarginValues) {
  CZRMargins m(1, 2, 3, 4);
  EXPECT_EQ(m.value(MarginLeft), 1);
  EXPECT_EQ(m.value(MarginRight), 3);
  EXPECT_EQ(m.value(MarginTop), 2);
  EXPECT_EQ(m.value(MarginBottom), 4);
  // 3 is left and right combined, not a single side, so reading gives 0 and writing changes
  // nothing; 255 works for writing alone.
  EXPECT_EQ(m.value(3), 0);
  EXPECT_EQ(m.value(255), 0);
  m.setValue(3, 7);
  EXPECT_EQ(m, CZRMargins(1, 2, 3, 4));
  m.setValue(255, 7);
  EXPECT_EQ(m, CZRMargins(7, 7, 7, 7));
}

TEST(CZRLayoutElement, MarginsShrinkTheInnerRect) {
  PlainElement e;
  e.setOuterRect(CRect(0, 0, 400, 300));
  e.setMargins(CZRMargins(10, 20, 30, 40));
  // Right is 400 - 30 = 370 and bottom 300 - 40 = 260.
  EXPECT_EQ(e.rect(), CRect(10, 20, 370, 260));
  // Neither the same outer rect nor the same margins recompute the inner rect.
  CZRLayoutElement& base = e;
  struct Peek : CZRLayoutElement {
    // Naming the member through the derived struct gives access to the protected field of a plain
    // base object. The odd rectangle is a marker: if it survives a setter, nothing was recomputed.
    static void Poke(CZRLayoutElement& el) { el.*(&Peek::m_rect) = CRect(1, 1, 2, 2); }
  };
  Peek::Poke(base);
  e.setOuterRect(CRect(0, 0, 400, 300));
  e.setMargins(CZRMargins(10, 20, 30, 40));
  EXPECT_EQ(e.rect(), CRect(1, 1, 2, 2));
  e.setMargins(CZRMargins(0, 0, 0, 0));
  EXPECT_EQ(e.rect(), CRect(0, 0, 400, 300));

  EXPECT_EQ(e.selectTest(CPoint(5, 5), true), -1.0);
  EXPECT_EQ(e.selectTest(CPoint(5, 5), false), 0.0);
  // The right and bottom edges lie outside.
  EXPECT_EQ(e.selectTest(CPoint(400, 5), false), -1.0);
  EXPECT_EQ(e.selectTest(CPoint(5, 300), false), -1.0);

  e.setMinimumMargins(CZRMargins(15, 15, 15, 15));
  e.update();
  EXPECT_EQ(e.margins(), CZRMargins(15, 15, 15, 15));
  EXPECT_EQ(e.rect(), CRect(15, 15, 385, 285));
}

TEST(CZRLayout, OneElementFillsSqueezesAndKeepsItsMaximum) {
  CZRLayout layout;
  EXPECT_EQ(layout.elementCount(), 0);
  EXPECT_EQ(layout.elementAt(0), nullptr);
  layout.setOuterRect(CRect(0, 0, 400, 300));
  layout.update();  // empty: only its own margins

  auto* e = new PlainElement;
  e->setMinimumSize(50, 50);
  layout.AddElement(e);
  layout.update();
  EXPECT_EQ(e->outerRect(), CRect(0, 0, 400, 300));
  std::vector<CZRLayoutElement*> out;
  layout.elements(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], e);

  // Width 30 is below the minimum of 50, so the factor becomes 50, the minimum no longer holds and
  // the element gets all 30.
  layout.setOuterRect(CRect(0, 0, 30, 300));
  layout.update();
  EXPECT_EQ(e->outerRect(), CRect(0, 0, 30, 300));
  ASSERT_EQ(layout.columnStretchFactors().size(), 1u);
  EXPECT_EQ(layout.columnStretchFactors()[0], 50.0);

  // The factor is still 50: the maximum is reached at step 200 / 50 = 4, before the even step 400
  // / 50 = 8, so the right edge is 20 + 200 = 220.
  e->setMaximumWidth(200);
  layout.setOuterRect(CRect(20, 10, 420, 310));
  layout.update();
  EXPECT_EQ(e->outerRect(), CRect(20, 10, 220, 310));

  PlainElement refused;  // stays with the caller: the layout refuses it
  EXPECT_THROW(layout.AddElement(&refused), CMy_Assert_Exception);
  EXPECT_EQ(layout.elementCount(), 1);
  EXPECT_EQ(layout.columnStretchFactors().size(), 1u);
  EXPECT_EQ(layout.rowStretchFactors().size(), 1u);
  // Deletes e; refused lives on the stack and must not be in the list here.
  layout.RemoveAllElement();
  EXPECT_EQ(layout.elementCount(), 0);
}
