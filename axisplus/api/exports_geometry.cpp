// Exports of the geometry and motion-math family: turns between tool
// vectors, 3-D arcs with run-in and run-out, arcs and splines through point
// lists, tool vectors along a path, circle fits, the space remap, the
// distance to a velocity and the ring fold. They compute only; those that
// use the engine's geometry services open its call scope around that call.
#include <climits>
#include <cmath>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_spline.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/math/circlefit/circlefit.h"
#include "axisplus/math/mypoint.h"
#include "axisplus/math/orvik.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using Point = CMyPoint<3>;
using Vector = CMyVector<3>;

CMyArray<Point> ReadPoints(const double* p, int n) {
    CMyArray<Point> list;
    list.SetArraySize(n);
    for (int i = 0; i < n; ++i) list[i] = Point(p + 3 * i);
    return list;
}

CMyArray<Vector> ReadVectors(const double* p, int n) {
    CMyArray<Vector> list;
    list.SetArraySize(n);
    for (int i = 0; i < n; ++i) list[i] = Vector(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    return list;
}

template <typename T>
void WriteTriples(const CMyArray<T>& list, double* out) {
    for (int i = 0; i < list.GetSize(); ++i)
        for (int k = 0; k < 3; ++k) out[3 * i + k] = list[i].m_Val[k];
}

void WriteTriple(const double* v, double* out) {
    for (int k = 0; k < 3; ++k) out[k] = v[k];
}

// v turned by angle about the unit axis k, right-hand rule.
Vector Turned(const Vector& v, const Vector& k, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double along = k.DotProduct(v) * (1.0 - c);
    Vector r;
    r.m_Val[0] = v.m_Val[0] * c + (k.m_Val[1] * v.m_Val[2] - k.m_Val[2] * v.m_Val[1]) * s + k.m_Val[0] * along;
    r.m_Val[1] = v.m_Val[1] * c + (k.m_Val[2] * v.m_Val[0] - k.m_Val[0] * v.m_Val[2]) * s + k.m_Val[1] * along;
    r.m_Val[2] = v.m_Val[2] * c + (k.m_Val[0] * v.m_Val[1] - k.m_Val[1] * v.m_Val[0]) * s + k.m_Val[2] * along;
    return r;
}

// 1 when some point lies off the line through point 0 and the point
// farthest from it (by more than 1e-9 of that distance): the points span a
// plane and have a circle.
bool SpanAPlane(const CMyArray<Point>& points) {
    int far = 0;
    double span = 0;
    for (int i = 1; i < points.GetSize(); ++i) {
        const double d = Vector(points[i] - points[0]).GetLength();
        if (d > span) span = d, far = i;
    }
    if (!(span > 0)) return false;
    const Vector dir(Vector(points[far] - points[0]) * (1.0 / span));
    for (int i = 1; i < points.GetSize(); ++i) {
        const Vector r(points[i] - points[0]);
        if (Vector(r.CrossProduct(dir)).GetLength() > 1e-9 * span) return true;
    }
    return false;
}

}  // namespace

int ZR_Controler_Extend::Angle3D_InterSpace(const double* pfStartVector, const double* pfEndVector,
                                            const double* pfAxisVector, int nCount, double* pfOutVectors) {
    MY_ASSERT(pfStartVector != nullptr && pfEndVector != nullptr && pfAxisVector != nullptr &&
                  pfOutVectors != nullptr,
              "Angle3D_InterSpace: a vector pointer is null");
    MY_ASSERT(nCount >= 2, "Angle3D_InterSpace: nCount must be at least 2");
    const CMyArray<Vector> divided = Vector::Angle_Divider(ReadVectors(pfAxisVector, 1)[0],
                                                           ReadVectors(pfStartVector, 1)[0],
                                                           ReadVectors(pfEndVector, 1)[0], nCount);
    MY_ASSERT(divided.GetSize() == nCount);
    WriteTriples(divided, pfOutVectors);
    return 1;
}

int ZR_Controler_Extend::Arc3D_InterSpace(int nPointCount, const double* pfPoints, const double* pfVectors,
                                          int nCount, double* pfOutPoints, double* pfOutVectors, double fStartLength,
                                          int nStartCount, double* pfOutStartPoints, double* pfOutStartVectors,
                                          double fEndLength, int nEndCount, double* pfOutEndPoints,
                                          double* pfOutEndVectors) {
    MY_ASSERT(pfPoints != nullptr && nPointCount >= 3, "Arc3D_InterSpace: at least three points are required");
    // The arc always holds point 0 and point 2: fewer than two output points
    // would be written beyond the caller's array.
    MY_ASSERT(nCount >= 2, "Arc3D_InterSpace: nCount must be at least 2");
    MY_ASSERT(pfOutPoints != nullptr, "Arc3D_InterSpace: pfOutPoints is null");
    MY_ASSERT(pfVectors == nullptr || pfOutVectors != nullptr, "Arc3D_InterSpace: pfOutVectors is null");
    MY_ASSERT(nStartCount <= 0 || pfOutStartPoints != nullptr, "Arc3D_InterSpace: pfOutStartPoints is null");
    MY_ASSERT(nEndCount <= 0 || pfOutEndPoints != nullptr, "Arc3D_InterSpace: pfOutEndPoints is null");
    MY_ASSERT(nStartCount <= 0 || pfOutStartVectors == nullptr || pfVectors != nullptr,
              "Arc3D_InterSpace: start vectors need pfVectors");
    MY_ASSERT(nEndCount <= 0 || pfOutEndVectors == nullptr || pfVectors != nullptr,
              "Arc3D_InterSpace: end vectors need pfVectors");
    // A length that is no number would make every extension point NaN.
    MY_ASSERT(nStartCount <= 0 || std::isfinite(fStartLength), "Arc3D_InterSpace: fStartLength is not finite");
    MY_ASSERT(nEndCount <= 0 || std::isfinite(fEndLength), "Arc3D_InterSpace: fEndLength is not finite");

    // The arc runs through points 0, 1 and 2; the circle is theirs.
    CMyArray<Point> points = ReadPoints(pfPoints, 3);
    const Orvik::tSpaceLine axis = Orvik::Get_Circle_Center_3D(points);
    const Point& C = axis.point;
    const Vector normal(axis.direction.GetNormVector());
    const Vector a(points[0] - C), b(points[2] - C);
    const CMyArray<Vector> radii = Vector::Angle_Divider(axis.direction, a, b, nCount);
    MY_ASSERT(radii.GetSize() == nCount);

    CMyArray<Vector> arcVectors;
    if (pfVectors != nullptr) {
        arcVectors.SetArraySize(nCount);
        Angle3D_InterSpace(pfVectors, pfVectors + 6, normal.m_Val, nCount,
                           reinterpret_cast<double*>(arcVectors.GetData()));
    }

    // The run-in and run-out continue the circle at equal angle steps.
    CMyArray<Point> startPoints, endPoints;
    CMyArray<Vector> startVectors, endVectors;
    if (nStartCount > 0) {
        const double step = (fStartLength / a.GetLength()) / nStartCount;
        for (int k = nStartCount; k >= 1; --k) {
            startPoints.Add(Point(C + Turned(a, normal, -k * step)));
            if (pfOutStartVectors != nullptr) startVectors.Add(Turned(ReadVectors(pfVectors, 1)[0], normal, -k * step));
        }
    }
    if (nEndCount > 0) {
        const double step = (fEndLength / b.GetLength()) / nEndCount;
        for (int k = 1; k <= nEndCount; ++k) {
            endPoints.Add(Point(C + Turned(radii[nCount - 1], normal, k * step)));
            if (pfOutEndVectors != nullptr) endVectors.Add(Turned(ReadVectors(pfVectors + 6, 1)[0], normal, k * step));
        }
    }

    // Everything that can be refused has been computed: the arc is point 0,
    // the centre plus the divided radius vectors, point 2.
    WriteTriple(points[0].m_Val, pfOutPoints);
    for (int i = 1; i <= nCount - 2; ++i)
        for (int k = 0; k < 3; ++k) pfOutPoints[3 * i + k] = C.m_Val[k] + radii[i].m_Val[k];
    WriteTriple(points[2].m_Val, pfOutPoints + 3 * (nCount - 1));
    if (pfVectors != nullptr) WriteTriples(arcVectors, pfOutVectors);
    if (nStartCount > 0) {
        WriteTriples(startPoints, pfOutStartPoints);
        if (pfOutStartVectors != nullptr) WriteTriples(startVectors, pfOutStartVectors);
    }
    if (nEndCount > 0) {
        WriteTriples(endPoints, pfOutEndPoints);
        if (pfOutEndVectors != nullptr) WriteTriples(endVectors, pfOutEndVectors);
    }
    return 1;
}

double ZR_Controler_Extend::SpaceCoord_Remap(int nRefCount, double* pfRefPoints, double* pfMeasPoints,
                                             int nPointCount, double* pfPoints) {
    MY_ASSERT(nRefCount >= 3, "SpaceCoord_Remap: at least three reference points are required");
    MY_ASSERT(nPointCount >= 0, "SpaceCoord_Remap: nPointCount is negative");
    MY_ASSERT(pfRefPoints != nullptr && pfMeasPoints != nullptr && pfPoints != nullptr,
              "SpaceCoord_Remap: a point pointer is null");
    CMyArray<Point> reference = ReadPoints(pfRefPoints, nRefCount);
    CMyArray<Point> measured = ReadPoints(pfMeasPoints, nRefCount);
    CMyArray<Point> points = ReadPoints(pfPoints, nPointCount);
    double residual = 0;
    {
        CLockImpUse scope(u"ZR_Controler_Extend::SpaceCoord_Remap");
        residual = Engine::SpaceCoord_Remap(reference, measured, points);
    }
    MY_ASSERT(points.GetSize() == nPointCount, "SpaceCoord_Remap: the point count changed");
    WriteTriples(points, pfPoints);
    return residual;
}

int ZR_Controler_Extend::PolyArc3D_InterSpace(int nPointCount, const double* pfPoints, int nCount,
                                              double* pfOutPoints) {
    MY_ASSERT(nPointCount >= 3, "PolyArc3D_InterSpace: at least three points are required");
    MY_ASSERT(pfPoints != nullptr && pfOutPoints != nullptr, "PolyArc3D_InterSpace: a point pointer is null");
    MY_ASSERT(nCount >= 0, "PolyArc3D_InterSpace: nCount is negative");
    // The output holds 1 + (nPointCount - 1) * max(nCount, 1) points; a count
    // of them that an int cannot hold would overflow the engine's counts.
    MY_ASSERT(1 + static_cast<long long>(nPointCount - 1) * (nCount > 0 ? nCount : 1) <= INT_MAX,
              "PolyArc3D_InterSpace: nCount gives more output points than an int counts");
    CMyArray<Point> points = ReadPoints(pfPoints, nPointCount);
    CMyArray<Vector> unused;
    if (Engine::PolyArc3D_InterSpace(points, nCount, unused, 1.0) != 1) return 0;
    WriteTriples(points, pfOutPoints);
    return 1;
}

int ZR_Controler_Extend::Spline3D_Interpolation(int nPointCount, const double* pfPoints, int nInsertCount,
                                                double* pfOutPoints, int& nOutCount, int* pnOutIndex,
                                                double* pfOutVectors) {
    return SplineInterpolationExport(u"ZR_Controler_Extend::Spline3D_Interpolation", nPointCount, pfPoints,
                                     nInsertCount, pfOutPoints, nOutCount, pnOutIndex, pfOutVectors, nullptr,
                                     nullptr, nullptr);
}

int ZR_Controler_Extend::Vector3D_Interpolation(int nPointCount, const double* pfPoints, double* pfVectors) {
    MY_ASSERT(pfPoints != nullptr && pfVectors != nullptr, "Vector3D_Interpolation: a pointer is null");
    MY_ASSERT(nPointCount >= 0, "Vector3D_Interpolation: nPointCount is negative");
    CMyArray<Point> points = ReadPoints(pfPoints, nPointCount);
    CMyArray<Vector> vectors = ReadVectors(pfVectors, nPointCount);
    int result = 0;
    {
        CLockImpUse scope(u"ZR_Controler_Extend::Vector3D_Interpolation");
        result = Engine::Vector3D_Interpolation(points, vectors);
    }
    // A refused list (a zero first or last vector, with its box) is reported
    // as 0; the caller's vectors are unchanged then.
    if (result != 1) return 0;
    MY_ASSERT(vectors.GetSize() == nPointCount);
    WriteTriples(vectors, pfVectors);
    return 1;
}

int ZR_Controler_Extend::PolyArc3D_FitCircle(int nPointCount, double* pfPoints, double* pfCenter, double* pfNormal) {
    MY_ASSERT(nPointCount >= 1 && pfPoints != nullptr, "PolyArc3D_FitCircle: no points");
    CMyArray<Point> points = ReadPoints(pfPoints, nPointCount);
    // The fit would return some far-away circle for points on one line (or
    // fewer than three distinct points) and call it a success.
    MY_ASSERT(SpanAPlane(points), "PolyArc3D_FitCircle: the points lie on one line");
    Point centre;
    Vector normal;
    CCal_CircleFromPoints fit;
    MY_ASSERT(fit.Cal(points, 500, centre, normal) == 1, "PolyArc3D_FitCircle: the circle fit failed");
    // The normal about which the points run in the positive sense.
    double turn = 0;
    for (int i = 1; i < nPointCount; ++i)
        turn += Vector::Get_Vector_Angle(normal, Vector(points[i - 1] - centre), Vector(points[i] - centre));
    if (turn < 0) normal = Vector(normal * -1.0);
    if (pfCenter != nullptr) WriteTriple(centre.m_Val, pfCenter);
    if (pfNormal != nullptr) WriteTriple(normal.m_Val, pfNormal);
    return 1;
}

double ZR_Controler_Extend::Axis_SgoPos2MaxVel(double fMaxVel, double fAcc, double fJerk, double* pfTime) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Axis_SgoPos2MaxVel", g_fInterfaceTimeThreshold);
    return ZR_Controller_Extend_Cmd::Axis_SpeedEnvelope2Distance(fMaxVel, fAcc, fJerk, pfTime);
}

double ZR_Controler_Extend::Cal_Ring_Range(double fVal, double fLow, double fHigh) {
    return Engine::Cal_Ring_Range(fVal, fLow, fHigh);
}
