/*
 * Zooms, turns, shifts, measures, selects from, simplifies and splits drawings held as arrays of
 * curves. The drawing-wide edits run through the curves and change only their points, so crafts
 * and curve order stay. Selection leaves the drawing alone and reports positions in it, together
 * with the area of what was not selected. No state is kept between calls.
 */
#include "drawconv/drawingops.h"

#include <cmath>

// Scales each point's offset from centre, which itself stays put: with centre (1, 1) and factor 2,
// (3, 1) becomes (5, 1). A negative factor also mirrors through the centre. Returns the number of
// points.
int ZoomPoints(PlanePoints& points, const CMyPoint<2>& centre, double factor) {
    for (int i = 0; i < points.GetSize(); ++i) points[i] = centre + (points[i] - centre) * factor;
    return points.GetSize();
}

int ZoomDrawing(Drawing2D& drawing, const CMyPoint<2>& centre, double factor) {
    for (int i = 0; i < drawing.GetSize(); ++i) ZoomPoints(drawing[i].cPoints, centre, factor);
    return 1;
}

// The angle is in radians, counter-clockwise with y pointing up: a quarter turn about the origin
// takes (1, 0) to (0, 1).
int RotateDrawing(Drawing2D& drawing, const CMyPoint<2>& centre, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Drawing2D turned = drawing;
    for (int i = 0; i < turned.GetSize(); ++i) {
        PlanePoints& points = turned[i].cPoints;
        for (int k = 0; k < points.GetSize(); ++k) {
            // Both offsets are taken before the point is overwritten, as each new coordinate needs
            // both old ones.
            const double x = points[k].m_Val[0] - centre.m_Val[0];
            const double y = points[k].m_Val[1] - centre.m_Val[1];
            points[k] = CMyPoint<2>(centre.m_Val[0] + (x * c - y * s), centre.m_Val[1] + (x * s + y * c));
        }
    }
    drawing = turned;
    return 1;
}

void TranslatePoints(PlanePoints& points, const CMyVector<2>& vector) {
    for (int i = 0; i < points.GetSize(); ++i) points[i] = points[i] + vector;
}

int TranslateDrawing(Drawing2D& drawing, const CMyVector<2>& vector) {
    for (int i = 0; i < drawing.GetSize(); ++i) TranslatePoints(drawing[i].cPoints, vector);
    return 1;
}

// i and j are handed to Transform as they come; TransformDrawing uses 0 and 1. Returns the number
// of points.
int TransformPoints(PlanePoints& points, int i, int j, const CMatrix& matrix) {
    for (int k = 0; k < points.GetSize(); ++k) Transform(points[k], i, j, matrix);
    return points.GetSize();
}

int TransformDrawing(Drawing2D& drawing, const CMatrix& matrix) {
    for (int i = 0; i < drawing.GetSize(); ++i) TransformPoints(drawing[i].cPoints, 0, 1, matrix);
    return 1;
}

int GetCurveArea(const IC_My2DFileTranslate::t2DCurve& curve, C_Area<2>& area) {
    // Starts from a fresh area, so whatever the caller's object held before does not count.
    area = C_Area<2>();
    return area.AddPoints(curve.cPoints);
}

int GetDrawingArea(const Drawing2D& drawing, C_Area<2>& area) {
    area = C_Area<2>();
    for (int i = 0; i < drawing.GetSize(); ++i) {
        C_Area<2> r;
        GetCurveArea(drawing[i], r);
        area.AddArea(r);
    }
    return drawing.GetSize();
}

// A curve is selected whole or not at all, by the area of its points; the others are gathered in
// rest. The indices come out ascending. area and rest must be different objects, since rest is
// cleared before area is read.
int SelectCurvesInArea(const Drawing2D& drawing, const C_Area<2>& area, CMyArray<int>& indices, C_Area<2>& rest) {
    indices.SetArraySize(0);
    rest = C_Area<2>();
    for (int i = 0; i < drawing.GetSize(); ++i) {
        C_Area<2> r;
        r.AddPoints(drawing[i].cPoints);
        if (area.IsContain(r))
            indices.Add(i);
        else
            rest.AddArea(r);
    }
    return 1;
}

// The same split point by point, with the same rule for area and rest.
int SelectPointsInArea(const PlanePoints& points, const C_Area<2>& area, CMyArray<int>& indices, C_Area<2>& rest) {
    indices.SetArraySize(0);
    rest = C_Area<2>();
    for (int i = 0; i < points.GetSize(); ++i) {
        if (area.IsContain(points[i]))
            indices.Add(i);
        else
            rest.AddPoint(points[i]);
    }
    return 1;
}

int SimplifyDrawing(Drawing2D& drawing, double tolerance) {
    for (int i = 0; i < drawing.GetSize(); ++i) SimplifyLine(drawing[i].cPoints, tolerance);
    return 1;
}

// Each piece takes over the curve's craft. curve must not be an element of pieces, because its
// craft is still read after that array is resized.
int BreakCurveAngle(const IC_My2DFileTranslate::t2DCurve& curve, Drawing2D& pieces) {
    CMyArray<PlanePoints> parts;
    BreakAngle(curve.cPoints, parts, 1.0);
    pieces.SetArraySize(parts.GetSize());
    for (int k = 0; k < parts.GetSize(); ++k) {
        pieces[k].iCraft = curve.iCraft;
        pieces[k].cPoints = parts[k];
    }
    return 1;
}
