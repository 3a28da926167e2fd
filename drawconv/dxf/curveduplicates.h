// Removal of repeated curves from a drawing: a curve is removed when it is
// the same (IC_My2DFileTranslate::t2DCurve::IsSame, the earlier curve's values
// deciding) as an earlier curve that was kept; the kept curves keep their
// order. The result is that of comparing every pair in order, in one pass:
// earlier kept curves are found through an index on craft, point count and
// the cell of their first point.
#pragma once

#include "drawconv/dxf/my2dfiletranslate_if.h"

void RemoveDuplicateCurves(CMyArray<IC_My2DFileTranslate::t2DCurve>& curves);
