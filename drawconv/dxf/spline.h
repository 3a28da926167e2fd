// CSpline<N>: a curve of uniform cubic B-spline segments, each kept in power
// form S(u) = a0 + a1 u + a2 u^2 + a3 u^3 for its local parameter u in [0, 1].
// The curve parameter t runs from 0 to the segment count; segment i covers
// [i, i + 1]. Consecutive segments join with equal position, first and second
// derivative; the curve does not pass through its control points.
#pragma once

#include <cmath>

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/matrix/pointnd.h"
#include "basekit/hooks/vcdumpmessage.h"

template <int N>
class CSpline {
public:
    using Segment = CPointND<CMyVector<N>, 4>;  // a0 .. a3

    // One segment from every four consecutive points (point count - 3
    // segments). Requires at least 4 points.
    void Set_Control_Points(const CMyArray<CMyPoint<N>>& p) {
        const int count = p.GetSize();
        MY_ASSERT(count >= 4);
        m_Segments.SetArraySize(count - 3);
        for (int i = 0; i + 3 < count; ++i) {
            const CPointND<double, N>& p0 = p[i];
            const CPointND<double, N>& p1 = p[i + 1];
            const CPointND<double, N>& p2 = p[i + 2];
            const CPointND<double, N>& p3 = p[i + 3];
            Segment& s = m_Segments[i];
            s[0] = (p0 + p1 * 4.0 + p2) / 6.0;
            s[1] = (p2 - p0) / 2.0;
            s[2] = (p0 - p1 * 2.0 + p2) / 2.0;
            s[3] = (p0 * -1.0 + p1 * 3.0 - p2 * 3.0 + p3) / 6.0;
        }
    }

    int GetSegmentCount() const { return m_Segments.GetSize(); }
    const Segment& GetSegment(int i) const { return m_Segments[i]; }

    // The point at curve parameter t; requires 0 <= t <= segment count. At
    // the segment count it is the end of the last segment.
    CMyPoint<N> Get_Liner_Pos(double t) const {
        const int count = m_Segments.GetSize();
        MY_ASSERT(count > 0 && t >= 0 && t <= count);
        int i = static_cast<int>(std::floor(t));
        if (i == count) i = count - 1;
        const double u = t - i;
        const Segment& s = m_Segments[i];
        return ((s[3] * u + s[2]) * u + s[1]) * u + s[0];
    }

    // Replaces out's content with n + 1 samples per segment, from the start
    // of each segment on, and the curve's end point.
    CMyArray<CMyPoint<N>>& GetSamplePoints(CMyArray<CMyPoint<N>>& out, int n) const {
        const int m = n + 1;
        const int count = m_Segments.GetSize();
        MY_ASSERT(m > 0 && count > 0);
        out.SetArraySize(0);
        for (int c = 0; c < count * m; ++c) out.Add(Get_Liner_Pos(static_cast<double>(c) / m));
        out.Add(Get_Liner_Pos(count));
        return out;
    }

private:
    CMyArray<Segment> m_Segments;
};

// A DXF spline's curve: the control points (at least 2) with the first and
// the last doubled, then 11 samples per segment and the end point,
// 11 (k - 1) + 1 points for k control points. Degree, knots, weights and fit
// points are not used.
void FlattenSplineControlPoints(const CMyArray<CMyPoint<2>>& control, CMyArray<CMyPoint<2>>& out);

// A bulged polyline segment from v0 to v1 with bulge b: the 11 points of the
// arc whose included angle is 4 atan(b) (counter-clockwise for b > 0), first
// v0 and last v1. Returns 1; 0 when the arc is not defined (equal vertices, a
// bulge of 0 or too small to place the arc, a value that is not finite), and
// out is then the straight segment v0, v1.
int FlattenBulgeSegment(const CMyPoint<2>& v0, const CMyPoint<2>& v1, double bulge, CMyArray<CMyPoint<2>>& out);
