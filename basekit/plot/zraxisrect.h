// CZRAxisRect: the rectangle of the plot that holds the axes; its inner
// rectangle is the plotting area the axes map onto.
#pragma once

#include "basekit/plot/zrlayout.h"

class CZRAxisRect : public CZRLayoutElement {
 public:
  CZRAxisRect() = default;
  void draw(CDrawBoardDc*) override {}
};
