/*
 * Turns spline control points and bulged segments into point lists. The spline runs through
 * CSpline; the arc is sampled on the unit circle and then carried onto its two vertices by a
 * solved transform.
 */
#include "drawconv/dxf/spline.h"

#include <cmath>

#include "drawconv/dxf/planegeometry.h"

void FlattenSplineControlPoints(const CMyArray<CMyPoint<2>>& control, CMyArray<CMyPoint<2>>& out) {
    const int k = control.GetSize();
    MY_ASSERT(k >= 2);
    CMyArray<CMyPoint<2>> padded;
    padded.Add(control[0]);
    for (int i = 0; i < k; ++i) padded.Add(control[i]);
    padded.Add(control[k - 1]);
    CSpline<2> spline;
    spline.Set_Control_Points(padded);
    spline.GetSamplePoints(out, 10);
}

int FlattenBulgeSegment(const CMyPoint<2>& v0, const CMyPoint<2>& v1, double bulge, CMyArray<CMyPoint<2>>& out) {
    out.SetArraySize(0);
    const bool finite = std::isfinite(bulge) && std::isfinite(v0.m_Val[0]) && std::isfinite(v0.m_Val[1]) &&
                        std::isfinite(v1.m_Val[0]) && std::isfinite(v1.m_Val[1]);
    if (finite && bulge != 0 && !IsSamePoint(v0, v1)) {
        const double theta = 4 * std::atan(bulge);
        CMyArray<CMyPoint<2>> src;
        CMyArray<CMyPoint<2>> dst;
        // For a bulge of 1, theta is pi: the half circle from (1, 0) to (-1, 0) is turned, scaled
        // and shifted so that these ends land on v0 and v1.
        src.Add(CMyPoint<2>(1, 0));
        src.Add(CMyPoint<2>(std::cos(theta), std::sin(theta)));
        dst.Add(v0);
        dst.Add(v1);
        CMatrix m;
        // A tiny bulge brings both source points together; the solver then fails and the straight
        // segment below is used.
        if (InvTransform(src, dst, m) == 1) {
            for (int j = 0; j <= 10; ++j) {
                CMyPoint<2> p(std::cos(j * theta / 10), std::sin(j * theta / 10));
                Transform(p, 0, 1, m);
                out.Add(p);
            }
            return 1;
        }
    }
    out.Add(v0);
    out.Add(v1);
    return 0;
}
