// Whole-drawing operations: zoom, rotation, translation and matrix mapping of
// every point, bounding rectangles, selection by a rectangle, reduction of
// every curve and the split of one curve at its corners.
//
// A drawing is an array of curves (a craft number and its plane points). The
// operations change the array passed by reference in place and keep the
// crafts and the order of the curves. None keeps state or takes a lock, so
// they run on any thread. Curves without points are allowed everywhere.
#pragma once

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/matrix/matrix.h"
#include "drawconv/dxf/my2dfiletranslate_if.h"
#include "drawconv/dxf/planegeometry.h"

using Drawing2D = CMyArray<IC_My2DFileTranslate::t2DCurve>;

// Every point p becomes centre + (p - centre) * factor; returns the point count.
int ZoomPoints(PlanePoints& points, const CMyPoint<2>& centre, double factor);
// ZoomPoints on every curve; returns 1.
int ZoomDrawing(Drawing2D& drawing, const CMyPoint<2>& centre, double factor);
// Turns every point about the centre by angle (radians, counter-clockwise
// positive): x' = x cos - y sin, y' = x sin + y cos. cos and sin are taken
// once; the turned copy replaces the drawing when every point is done.
// Returns 1.
int RotateDrawing(Drawing2D& drawing, const CMyPoint<2>& centre, double angle);
// Every point p becomes p + vector.
void TranslatePoints(PlanePoints& points, const CMyVector<2>& vector);
// TranslatePoints on every curve; returns 1.
int TranslateDrawing(Drawing2D& drawing, const CMyVector<2>& vector);
// Transform(p, i, j, matrix) on every point; returns the point count.
int TransformPoints(PlanePoints& points, int i, int j, const CMatrix& matrix);
// TransformPoints(0, 1) on every curve; returns 1.
int TransformDrawing(Drawing2D& drawing, const CMatrix& matrix);

// The rectangle is reset to empty and grown by every point of the curve;
// returns the point count.
int GetCurveArea(const IC_My2DFileTranslate::t2DCurve& curve, C_Area<2>& area);
// The rectangle is reset to empty and grown by every curve's rectangle;
// returns the curve count. A drawing without points leaves it empty.
int GetDrawingArea(const Drawing2D& drawing, C_Area<2>& area);
// Lists (in order) the curves whose rectangle lies inside area (closed
// bounds); the rectangles of the others make up rest. A curve without points
// is always selected. Returns 1.
int SelectCurvesInArea(const Drawing2D& drawing, const C_Area<2>& area, CMyArray<int>& indices, C_Area<2>& rest);
// The same point by point. Returns 1.
int SelectPointsInArea(const PlanePoints& points, const C_Area<2>& area, CMyArray<int>& indices, C_Area<2>& rest);

// SimplifyLine with the tolerance on every curve; returns 1.
int SimplifyDrawing(Drawing2D& drawing, double tolerance);
// Splits the curve at its corners sharper than 1 radian (BreakAngle); each
// piece becomes a curve of pieces with the input's craft. Returns 1.
int BreakCurveAngle(const IC_My2DFileTranslate::t2DCurve& curve, Drawing2D& pieces);
