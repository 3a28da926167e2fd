/*
 * Checks where text boxes land, what coordinate text they show and how legend lines are spread.
 * Placement is read from recorded drawing calls or from getTextOffset() directly, and coordinate
 * text from the item's string. Font-dependent heights are taken from the measured area rather than
 * written as fixed numbers.
 */
#include "basekit/plot/zritemtext.h"

#include <gtest/gtest.h>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/plot/zrplot_testutil.h"
#include "basekit/hooks/vcdumpmessage.h"

TEST(CZRItemText, CornerFollowingAlignmentAndCoordinateText) {
  CZRAxisRect rect(true);
  rect.setOuterRect(CRect(100, 40, 600, 300));
  CZRItemText t;
  t.setAxisRect(&rect);
  t.setPositionCoordType(CZRItemPosition::RectOffsetPosition);
  // The corner (600, 40) plus the offset (-15, 10) gives the anchor (585, 50).
  t.setAlwayFollowType(CZRAbstractItem::FollowTopRight);
  t.setTextAlignments(1);
  t.setXOffsetPixel(-15);
  t.setYOffsetPixel(10);
  t.setText("abc");
  CDrawBoardDc dc(700, 400);
  RecordingSink sink;
  dc.SetSink(&sink);
  t.draw(&dc);
  auto frame = sink.Of("DrawRect");
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].args[2], 585);  // the box ends at the anchor
  EXPECT_EQ(frame[0].args[1], 50);

  CZRTextPlacement place;
  place.setTextAlignments(32 | 128);
  // Both vertical shifts apply: 100 - 20 - 10 = 70.
  EXPECT_EQ(place.getTextOffset(CSize(40, 20), CPoint(100, 100)), CPoint(100, 70));
  place.setTextAlignments(1 | 4);
  // The odd width shows the integer halving: 41 / 2 is 20.
  EXPECT_EQ(place.getTextOffset(CSize(41, 20), CPoint(100, 100)), CPoint(100 - 41 - 20, 100));

  CZRItemText coords;
  coords.setTextPosition(1, 2);
  coords.setAutoShowInfoType(CZRItemText::AutoTextPosition);
  // Reads the stored key and value directly, so no axes are needed here.
  coords.OnAutoSetString();
  EXPECT_EQ(coords.m_strText, "1.0000, 2.0000");

  // Axis coordinates under the mouse.
  CZRItemText mouse;
  mouse.setAxisRect(&rect);
  mouse.setAxes(rect.axis(CZRAxis::BottomAxis), rect.axis(CZRAxis::LeftAxis));
  mouse.setPositionCoordType(CZRItemPosition::RectOffsetPosition);
  mouse.setAlwayFollowType(CZRAbstractItem::FollowMouse);
  mouse.setAutoShowInfoType(CZRItemText::AutoTextAxes);
  rect.axis(CZRAxis::BottomAxis)->setRange(0, 10);
  rect.axis(CZRAxis::LeftAxis)->setRange(0, 26);
  // The centre of the rectangle: 250 of 500 px on a range of 10 is 5, and 130 of 260 px on a range
  // of 26 is 13.
  CZRMouseEvent move(CPoint(350, 170), CPoint(350, 170), CPoint(350, 170), ButtonNone, 0);
  // The move has to come first, as it places the anchor whose axis coordinates the next call
  // prints.
  mouse.mouseMoveEvent(&move);
  mouse.OnAutoSetString();
  EXPECT_EQ(mouse.m_strText, "5.0000, 13.0000");
  EXPECT_FALSE(mouse.selected());
}

TEST(CZRItemLegendText, LinesEmptyLinesAndPens) {
  CZRItemLegendText legend;
  legend.setLegendText({"first", "", "third"});
  legend.setLegendTextPen({CZRPen(0x0000FF), CZRPen(0x00FF00), CZRPen(0xFF0000)});
  // A minimum height of 60 makes rows of 20 px if the font needs less; a taller font enlarges the
  // area, hence the condition further down.
  legend.setMinimumSize(CSize(10, 60));
  legend.setTextPosition(20, 30);
  CDrawBoardDc dc(300, 200);
  RecordingSink sink;
  dc.SetSink(&sink);
  const CSize area = legend.getMaxTextListArea(&dc);
  legend.draw(&dc);
  auto texts = sink.Of("Text");
  ASSERT_EQ(texts.size(), 4u);  // the box's empty text, then three lines
  EXPECT_EQ(texts[1].text, u"first");
  EXPECT_EQ(texts[2].text, u"++++++++++++++");
  // The filler takes the pen of the empty line's own index, so the pens after it do not shift.
  EXPECT_EQ(texts[2].args[3], 0x00FF00);
  EXPECT_EQ(texts[1].args[1], 30);
  EXPECT_EQ(texts[2].args[1], 30 + area.cy / 3);
  // Offsets are area.cy * i / 3, so the third line starts at two thirds of the box.
  EXPECT_EQ(texts[3].args[1], 30 + area.cy * 2 / 3);
  if (area.cy == 60) {
    EXPECT_EQ(texts[2].args[1], 50);
  }

  CZRItemLegendText empty;
  empty.setMinimumSize(CSize(50, 15));
  // With no lines there is only an empty string to measure, and the minimum size decides.
  EXPECT_EQ(empty.getMaxTextListArea(&dc), CSize(50, 15));
  CZRItemLegendText fewPens;
  fewPens.setLegendText({"a", "b"});
  fewPens.setLegendTextPen({CZRPen()});
  // Two lines with one pen fail the check at the start of drawText(), before the box is drawn.
  EXPECT_THROW(fewPens.draw(&dc), CMy_Assert_Exception);
}
