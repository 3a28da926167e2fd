// Single-pose conversions of the convertor-form chain: forward, inverse
// and the probe of the axes. Each borrows one controller object from the
// pool and reloads chain, target (and range) before it computes.
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

namespace {

// Centre and unit normal of the circle through three points (the normal by
// the right-hand rule from a to b to c). Collinear points give NaN.
void CircleThrough(const CMyPoint<3>& a, const CMyPoint<3>& b, const CMyPoint<3>& c, CMyPoint<3>& centre,
                   CMyVector<3>& normal) {
    // Example: a (1, 0, 0), b (0, 1, 0), c (-1, 0, 0) give u (-1, 1, 0), v (-2, 0, 0), w (0, 0, 2)
    // and ww 4. Then t is (-8, 0, 0), the centre a + t / 8 is the origin and the normal is (0, 0,
    // 1).
    const CMyVector<3> u = b - a;
    const CMyVector<3> v = c - a;
    const CMyVector<3> w = u.CrossProduct(v);
    const double ww = w.DotProduct(w);
    // centre = a + ((|u|^2 v - |v|^2 u) x w) / (2 |w|^2)
    const CMyVector<3> t = (v * u.DotProduct(u) - u * v.DotProduct(v)).CrossProduct(w);
    centre = a + t / (2.0 * ww);
    normal = w / std::sqrt(ww);
}

}  // namespace

// Turns the positions into radians, runs them through the borrowed controller as a single point
// and unpacks the flat output. A given pTarget replaces OrgTarget as input only; the shape of the
// result still follows OrgTarget.
C_CoordConv_2::tTarget C_CoordConv_2::Conv_RotateUnitRound(CMyArray<double> positions,
                                                            const tTarget* pTarget) const {
    const CMyArray<double> q = Unit2Arc(positions);
    CPooledController borrowed;
    const int n = bRotateAxis.GetSize();
    // Without axes the target comes back as it is, before the number of positions is checked.
    if (n == 0) return pTarget != nullptr ? *pTarget : OrgTarget;
    DEZUvavevUzavurodu& c = borrowed.Get();
    MY_ASSERT(q.GetSize() == n);
    AddBuffer2Controller(c);
    AddTarget2Controller(c, pTarget != nullptr ? *pTarget : OrgTarget);
    CMyArray<double> input = q;
    c.SetPositionPoints(kSourceOutLineSlot, input.GetData(), input.GetSize(), 1);
    c.ForwardTransform(m_iConversionSlot, kSourceOutLineSlot, kTargetOutLineSlot);
    double* data = nullptr;
    int nDem = 0, nPoint = 0;
    c.GetPositionPoints(kTargetOutLineSlot, data, nDem, nPoint);
    MY_ASSERT(nPoint == 1);
    tTarget result = OrgTarget;
    // Three numbers for each vector and point. With one vector and one point that is 6 values: 0
    // to 2 are the vector, 3 to 5 the point.
    MY_ASSERT(nDem == 3 * (result.Vector.GetSize() + result.Point.GetSize()));
    // Runs on through both loops, since the points follow directly after the vectors.
    int k = 0;
    for (int i = 0; i < result.Vector.GetSize(); ++i, k += 3) result.Vector[i] = CMyVector<3>(data[k], data[k + 1], data[k + 2]);
    for (int i = 0; i < result.Point.GetSize(); ++i, k += 3) result.Point[i] = CMyPoint<3>(data[k], data[k + 1], data[k + 2]);
    return result;
}

// Finds axis positions that bring the reference target to the wanted one. Returns them in axis
// units, or an empty array when there is no solution, so callers must check the size.
CMyArray<double> C_CoordConv_2::Inv_RotateUnitRound(const tTarget& target, tLimit limit,
                                                    const tTarget* pOrgTarget) const {
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    const tTarget& reference = pOrgTarget != nullptr ? *pOrgTarget : OrgTarget;
    const int n = bRotateAxis.GetSize();
    MY_ASSERT(n >= 1);
    // The wanted target needs as many vectors and points as the reference, because the two are
    // matched by position in the flat row.
    MY_ASSERT(target.BeSameSize(reference) == 1);
    AddBuffer2Controller(c);
    AddTarget2Controller(c, reference);

    CMyArray<double> row;
    // Vectors before points, the same order in which the forward conversion reads its output.
    for (int i = 0; i < target.Vector.GetSize(); ++i) Append3(row, target.Vector[i]);
    for (int i = 0; i < target.Point.GetSize(); ++i) Append3(row, target.Point[i]);
    AddLimit2Controller(c, limit);
    CMyArray<double> start = Unit2Arc(limit.gfRefAxisPos);
    // The starting position is optional; an empty reference is passed on as null.
    double* pStart = start.GetSize() > 0 ? start.GetData() : nullptr;
    c.SetPositionPoints(kSourceOutLineSlot, row.GetData(), row.GetSize(), 1);

    WCHAR* text = nullptr;
    if (c.ConvertSpaceCoordinatesToAxisPos(m_iConversionSlot, kSourceOutLineSlot, kTargetOutLineSlot, pStart, &text,
                                           0) == 1) {
        double* data = nullptr;
        int nDem = 0, nPoint = 0;
        c.GetPositionPoints(kTargetOutLineSlot, data, nDem, nPoint);
        MY_ASSERT(nDem == n);
        MY_ASSERT(nPoint == 1);
        CMyArray<double> solution;
        solution.SetData(data, n);
        // The controller solves in radians, so the copied solution is converted back before it is
        // returned.
        Arc2Unit(solution);
        return solution;
    }
    // Once more without a range, to tell "no solution" from "no solution
    // within the range".
    AddLimit2Controller(c, tLimit());
    // Only the return code matters here and the unlimited solution is discarded. With a range of
    // -1 to 1 and a target that needs 5, the first call fails, this one succeeds and the box names
    // the range as the cause.
    if (c.ConvertSpaceCoordinatesToAxisPos(m_iConversionSlot, kSourceOutLineSlot, kTargetOutLineSlot, pStart, &text,
                                           0) == 1)
        CMyStringW(u"输入的位置受限于输入轴限位 , 无解").Message_Box(0);
    return CMyArray<double>();
}

// Measures the axes by moving one at a time and watching the first tool point. Only the axis part
// of pLinerConv is written; its target fields stay as the caller left them.
int C_CoordConv_2::GetConvAxisProp(CMyArray<int>* pKinds, tLinerConv* pLinerConv) const {
    if (pKinds != nullptr) *pKinds = bRotateAxis;
    if (pLinerConv == nullptr) return 1;
    const int n = bRotateAxis.GetSize();
    MY_ASSERT(OrgTarget.Point.GetSize() > 0);
    CMyArray<double> zeros;
    zeros.SetArraySize(n);
    zeros.Fill(0.0);
    // The tool point with all axes at zero, the reference for each probe below.
    const CMyPoint<3> base = Conv_RotateUnitRound(zeros, nullptr).Point[0];
    tLinerConv& out = *pLinerConv;
    out.gnBeRotate = bRotateAxis;
    out.gcAxisVector.SetArraySize(n);
    out.gcRotatePoint.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        CMyArray<double> p = zeros;
        if (bRotateAxis[i] == 1) {
            // Positions are in turns, so the probes are a quarter and a half turn. Passing base,
            // quarter and half in this order makes the normal follow the positive sense of
            // rotation. The tool point must lie off the axis, or the three points coincide and
            // define no circle.
            p[i] = 0.25;
            const CMyPoint<3> quarter = Conv_RotateUnitRound(p, nullptr).Point[0];
            p[i] = 0.5;
            const CMyPoint<3> half = Conv_RotateUnitRound(p, nullptr).Point[0];
            CircleThrough(base, quarter, half, out.gcRotatePoint[i], out.gcAxisVector[i]);
        } else {
            p[i] = 1.0;
            const CMyPoint<3> moved = Conv_RotateUnitRound(p, nullptr).Point[0];
            // Not normalised: the length is the travel for one axis unit.
            out.gcAxisVector[i] = moved - base;
            out.gcRotatePoint[i] = CMyPoint<3>(kNaN, kNaN, kNaN);
        }
    }
    out.gfScaleK.SetArraySize(n);
    // The scale is already contained in the measured vectors, so the factors are one; any other
    // value would apply it twice.
    out.gfScaleK.Fill(1.0);
    return 1;
}
