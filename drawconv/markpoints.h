// The first two steps of the mark-point search: they take the dots and the
// small circles out of a drawing of mark curves (already reduced) and append
// their points to the mark list. The whole search and the placement solver
// are static members of C_My2DFileTranslate (markpoints.cpp).
#pragma once

#include "drawconv/drawingops.h"

// Every curve of exactly one point gives that point; those curves are
// removed from the drawing afterwards. Returns 1.
int GetMarkPoint_Single(Drawing2D& drawing, CMyArray<CMyPoint<2>>& marks);
// Every curve of 8 points or more (a circle) gives the centre of its bounding
// rectangle; those curves are removed from the drawing afterwards. Returns 1.
int GetMarkPoint_Circle(Drawing2D& drawing, CMyArray<CMyPoint<2>>& marks);
