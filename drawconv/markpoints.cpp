#include "drawconv/markpoints.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "basekit/matrix/computergraphicfunctions.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/my2dfiletranslate.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Marks of a reduced curve: straight strokes have two points, circles many.
constexpr double kMarkTolerance = 0.1;
constexpr int kCirclePoints = 8;
// Mark coordinates beyond this size are refused: the squared lengths of the
// reduction and the crossing products must stay finite (a reduction whose
// line direction overflows has no direction and would stop on its check).
constexpr double kMaxCoordinate = 1e150;

bool IsPlaceable(const PlanePoints& points) {
    for (int i = 0; i < points.GetSize(); ++i)
        for (int c = 0; c < 2; ++c)
            if (!(std::fabs(points[i].m_Val[c]) <= kMaxCoordinate)) return false;  // also NaN
    return true;
}

// Moves the curves that `take` accepts out of the drawing, in order, and
// appends what `mark` makes of each to the marks.
template <typename Take, typename Mark>
void TakeCurves(Drawing2D& drawing, CMyArray<CMyPoint<2>>& marks, Take take, Mark mark) {
    Drawing2D rest;
    for (int i = 0; i < drawing.GetSize(); ++i) {
        if (take(drawing[i]))
            marks.Add(mark(drawing[i]));
        else
            rest.Add(drawing[i]);
    }
    drawing = rest;
}

bool HoldsPoint(const CMyArray<CMyPoint<2>>& marks, const CMyPoint<2>& p) {
    for (int i = 0; i < marks.GetSize(); ++i)
        if (IsSamePoint(marks[i], p)) return true;
    return false;
}

}  // namespace

int GetMarkPoint_Single(Drawing2D& drawing, CMyArray<CMyPoint<2>>& marks) {
    TakeCurves(
        drawing, marks, [](const IC_My2DFileTranslate::t2DCurve& c) { return c.cPoints.GetSize() == 1; },
        [](const IC_My2DFileTranslate::t2DCurve& c) { return c.cPoints[0]; });
    return 1;
}

int GetMarkPoint_Circle(Drawing2D& drawing, CMyArray<CMyPoint<2>>& marks) {
    TakeCurves(
        drawing, marks,
        [](const IC_My2DFileTranslate::t2DCurve& c) { return c.cPoints.GetSize() >= kCirclePoints; },
        [](const IC_My2DFileTranslate::t2DCurve& c) {
            C_Area<2> r;
            GetCurveArea(c, r);
            return CMyPoint<2>((r.lower.m_Val[0] + r.upper.m_Val[0]) / 2, (r.lower.m_Val[1] + r.upper.m_Val[1]) / 2);
        });
    return 1;
}

int C_My2DFileTranslate::GetMarkPoint(CMyArray<t2DCurve> drawing, int craft, CMyArray<CMyPoint<2>>& marks) {
    marks.SetArraySize(0);
    Drawing2D work;
    for (int i = 0; i < drawing.GetSize(); ++i) {
        if (drawing[i].iCraft != craft) continue;
        // A mark that is not a number or lies beyond any drawing's range
        // cannot be found; the drawing is refused rather than searched.
        if (!IsPlaceable(drawing[i].cPoints)) return 0;
        work.Add(drawing[i]);
    }
    MY_ASSERT(SimplifyDrawing(work, kMarkTolerance) == 1);
    MY_ASSERT(GetMarkPoint_Single(work, marks) == 1);
    MY_ASSERT(GetMarkPoint_Circle(work, marks) == 1);
    MY_ASSERT(GetMarkPoint_CrossLine(work, marks) == 1);
    return 1;
}

int C_My2DFileTranslate::GetMarkPoint_CrossLine(const CMyArray<t2DCurve>& drawing, CMyArray<CMyPoint<2>>& marks) {
    Drawing2D pieces;
    for (int i = 0; i < drawing.GetSize(); ++i) {
        Drawing2D parts;
        BreakCurveAngle(drawing[i], parts);
        pieces.Append(parts);
    }
    if (pieces.GetSize() < 2) return 1;
    for (int j = 0; j < pieces.GetSize(); ++j) {
        const PlanePoints& a = pieces[j].cPoints;
        if (a.GetSize() < 2) continue;
        for (int k = j + 1; k < pieces.GetSize(); ++k) {
            const PlanePoints& b = pieces[k].cPoints;
            if (b.GetSize() < 2) continue;
            // Only the first segment of each piece takes part. The crossing is
            // asked for only when the segments cross, so the lines are never
            // parallel there.
            if (CComputerGraphicFunctions::beTowSegmentLineCross(a[0], a[1], b[0], b[1]) != 1) continue;
            const CMyPoint<2> p = CComputerGraphicFunctions::Get2StraigtLineCrossPoint2D(a[0], a[1], b[0], b[1]);
            if (!HoldsPoint(marks, p)) marks.Add(p);
        }
    }
    return 1;
}

int C_My2DFileTranslate::GetMap_Zoom_Rotate_Translation(const CMyArray<CMyPoint<2>>& src,
                                                         const CMyArray<CMyPoint<2>>& dst, double& zoom,
                                                         double& angle, CMyVector<2>& translation) {
    MY_ASSERT(src.GetSize() == 2 && dst.GetSize() == 2);
    const CMyVector<2> vs = src[1] - src[0];
    const CMyVector<2> vd = dst[1] - dst[0];
    const double ls = vs.GetLength();
    const double ld = vd.GetLength();
    MY_ASSERT(ls > DBL_EPSILON && ld > DBL_EPSILON);  // also refuses NaN

    const double z = ld / ls;
    // The cosine and the sine of the turn from the unit vectors, so that
    // short mark vectors keep their angle; rounding can put the cosine just
    // outside [-1, 1].
    const CMyVector<2> us = vs * (1.0 / ls);
    const CMyVector<2> ud = vd * (1.0 / ld);
    const double c = std::clamp(Dot(ud, us), -1.0, 1.0);
    const CMyVector<3> from(us.m_Val[0], us.m_Val[1], 0);
    const double sine = from.CrossProduct(CMyVector<3>(ud.m_Val[0], ud.m_Val[1], 0))[2];
    double a = std::acos(c);
    if (a > DBL_EPSILON) {
        if (std::fabs(sine) <= DBL_EPSILON)
            a = c < 0 ? kPi : 0.0;  // no turn direction: parallel or opposite marks
        else if (sine < 0)
            a = -a;  // clockwise
    }

    Drawing2D work(1);
    work[0].cPoints = src;
    MY_ASSERT(ZoomDrawing(work, CMyPoint<2>(0, 0), z) == 1);
    MY_ASSERT(RotateDrawing(work, CMyPoint<2>(0, 0), a) == 1);
    const CMyVector<2> t = dst[0] - work[0].cPoints[0];
    MY_ASSERT(TranslateDrawing(work, t) == 1);
    const CMyPoint<2>& mapped = work[0].cPoints[1];
    if (!IsSamePoint(dst[1], mapped)) {
        // The mark distances disagree: the first marks coincide, the second
        // differ by the traced distance.
        MY_TRACE1("( %f , %f ) - (%f , %f ) = %e\n", dst[1].m_Val[0], dst[1].m_Val[1], mapped.m_Val[0],
                  mapped.m_Val[1], (dst[1] - mapped).GetLength());
    }
    zoom = z;
    angle = a;
    translation = t;
    return 1;
}
