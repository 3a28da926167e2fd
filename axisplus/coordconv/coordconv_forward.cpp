// The forward conversion of the chain, its axis lock and translation, and
// the rotation helpers they share.
#include <cmath>

#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

namespace {

// v / |v|; a zero direction gives NaN components.
CPointND<double, 3> Unit(const CPointND<double, 3>& v) { return v / v.GetLength(); }

// The product treats w as a column, so in a chain of matrices the rightmost one acts first.
CPointND<double, 3> Apply(const CZR_Matx<double, 3, 3>& r, const CPointND<double, 3>& w) {
    CZR_Matx<double, 3, 1> col(w.m_Val);
    const CZR_Matx<double, 3, 1> out = r * col;
    return CPointND<double, 3>(out.m_Val[0], out.m_Val[1], out.m_Val[2]);
}

}  // namespace

// ---- geometry ----

CZR_Matx<double, 3, 3> C_CoordConv_Extend::AxisAngleRotationMatrix(CMyVector<3> k, double theta) {
    // Rodrigues' formula, r = c*I + s*[k]x + t*k*k^T. The axis k must have length 1, because
    // nothing here normalises it; the callers in this file pass Unit(v). For k = (0, 0, 1) and
    // theta = pi/2, c is 0 and s and t are 1, so (1, 0, 0) turns into (0, 1, 0): positive angles
    // are counterclockwise about k.
    const double x = k.m_Val[0], y = k.m_Val[1], z = k.m_Val[2];
    const double c = std::cos(theta), s = std::sin(theta), t = 1.0 - c;
    CZR_Matx<double, 3, 3> r;
    r(0, 0) = t * x * x + c;
    r(0, 1) = t * x * y - s * z;
    r(0, 2) = t * x * z + s * y;
    r(1, 0) = t * x * y + s * z;
    r(1, 1) = t * y * y + c;
    r(1, 2) = t * y * z - s * x;
    r(2, 0) = t * x * z - s * y;
    r(2, 1) = t * y * z + s * x;
    r(2, 2) = t * z * z + c;
    return r;
}

// Only the direction of v counts, so d is a true length: v = (0, 0, 2) with d = 3 moves p by 3,
// not 6. A negative d moves it backwards.
CMyPoint<3> C_CoordConv_Extend::MovePointAlongAxis(double d, CMyVector<3> v, CMyPoint<3> p) {
    return p + Unit(v) * d;
}

// The line runs through c along v. Taking c off first puts the line through the origin, where the
// matrix applies; adding it back restores the place, so points on the line stay put.
CMyPoint<3> C_CoordConv_Extend::RotatePointAroundLine(double theta, CMyVector<3> v, CMyPoint<3> c, CMyPoint<3> p) {
    return c + Apply(AxisAngleRotationMatrix(Unit(v), theta), p - c);
}

// Takes no centre, because a direction has no place: w only turns and keeps its length.
CMyVector<3> C_CoordConv_Extend::RotatePointAroundAxis(double theta, CMyVector<3> v, CMyVector<3> w) {
    return Apply(AxisAngleRotationMatrix(Unit(v), theta), w);
}

// ---- forward conversion ----

CMyArray<C_CoordConv_Extend::tConv> C_CoordConv_Extend::ConvScaled(const CMyArray<double>& positions,
                                                                    double rotateFactor) const {
    const int n = m_gcConv.GetSize();
    MY_ASSERT(positions.GetSize() == n);
    MY_ASSERT(m_gfScaleK.GetSize() == n);
    // Every kind is checked before anything moves, so a report leaves no
    // half-converted result behind and needs no later check.
    for (int i = 0; i < n; ++i) {
        const int kind = m_gcConv[i].nType;
        MY_ASSERT(kind == kTranslationAxis || kind == kRotateAxis);
        for (int t = 0; t < m_gcOrgTarget.GetSize(); ++t) {
            const tConv& target = m_gcOrgTarget[t];
            if (target.nBindAxis < i) continue;
            const int tk = target.nType;
            MY_ASSERT(tk == kTargetPoint || tk == kTargetVector || tk == kTargetPointWithCoord);
        }
    }
    // The result keeps the order and count of m_gcOrgTarget, so callers can match targets by
    // index. The chain itself stays at its zero pose.
    CMyArray<tConv> targets = m_gcOrgTarget;
    // From the last axis to the first, because each axis is stored as it lies at zero and is
    // itself carried by the axes before it. With a turn about z followed by a slide along x, at a
    // quarter turn and 10, the slide gives (10, 0, 0) and the turn then (0, 10, 0). The other
    // order would leave the point at (10, 0, 0).
    for (int i = n - 1; i >= 0; --i) {
        const tConv& axis = m_gcConv[i];
        // The scale is the number of position units per unit of motion. With a scale of 360 and a
        // rotateFactor of 2*pi, position 90 becomes 0.25 and then pi/2.
        double a = positions[i] / m_gfScaleK[i];
        // The motion is built once per axis and applied to every target it
        // carries, with the same arithmetic as the geometric functions.
        if (axis.nType == kTranslationAxis) {
            const CPointND<double, 3> step = Unit(axis.cVector) * a;
            for (int t = 0; t < targets.GetSize(); ++t) {
                tConv& target = targets[t];
                if (target.nBindAxis >= i && target.nType != kTargetVector) target.cPoint = target.cPoint + step;
            }
            continue;
        }
        a = a * rotateFactor;
        const CZR_Matx<double, 3, 3> r = AxisAngleRotationMatrix(Unit(axis.cVector), a);
        for (int t = 0; t < targets.GetSize(); ++t) {
            tConv& target = targets[t];
            if (target.nBindAxis < i) continue;
            // Points turn about the axis line, directions only about its direction. A target with
            // its own frame takes both branches, and its frame vectors turn below, so point and
            // frame stay rigidly joined.
            if (target.nType != kTargetVector) target.cPoint = axis.cPoint + Apply(r, target.cPoint - axis.cPoint);
            if (target.nType != kTargetPoint) target.cVector = Apply(r, target.cVector);
            if (target.nType == kTargetPointWithCoord)
                for (int k = 0; k < target.gcCoordVector.GetSize(); ++k)
                    target.gcCoordVector[k] = Apply(r, target.gcCoordVector[k]);
        }
    }
    return targets;
}

// With a factor of 1, a rotation's position divided by its scale is in radians.
CMyArray<C_CoordConv_Extend::tConv> C_CoordConv_Extend::Conv(CMyArray<double> positions) const {
    return ConvScaled(positions, 1.0);
}

// With a factor of 2*pi, a rotation's position divided by its scale is in whole turns, so 0.25 is
// a quarter turn. Translations are the same as in Conv.
CMyArray<C_CoordConv_Extend::tConv> C_CoordConv_Extend::Conv_RotateUnitRound(CMyArray<double> positions) const {
    return ConvScaled(positions, kPi * 2);
}

// The output holds one entry per axis first, then one per kTargetPoint target in their stored
// order; vector and framed targets get none. With 3 axes, the first point target is therefore at
// index 3. Rotation positions are in radians, as the work goes through Conv.
void C_CoordConv_Extend::Conv_WithCoord(CMyArray<double> positions, CMyArray<CMyPoint<3>>& points,
                                        CMyArray<CMyArray<CMyVector<3>>>& frames) const {
    const int n = m_gcConv.GetSize();
    MY_ASSERT(positions.GetSize() == n);
    // Filled locally and handed over at the end, so the caller's arrays do not change while the
    // conversions run.
    CMyArray<CMyPoint<3>> outPoints;
    CMyArray<CMyArray<CMyVector<3>>> outFrames;
    outPoints.SetArraySize(n);
    outFrames.SetArraySize(n);
    // The point and the three unit vectors, bound to one axis, through the
    // axes of chain (positions pos); the point and frame moved.
    auto frameOf = [](const C_CoordConv_Extend& chain, const CMyArray<double>& pos, int bind, CMyPoint<3> p,
                      CMyPoint<3>& point, CMyArray<CMyVector<3>>& frame) {
        C_CoordConv_Extend temp = chain;
        temp.m_gcOrgTarget.SetArraySize(0);
        tConv e;
        e.nBindAxis = bind;
        e.nType = kTargetPoint;
        e.cPoint = p;
        temp.m_gcOrgTarget.Add(e);
        e.nType = kTargetVector;
        // Conv does not read the point of a vector target; NaN makes it plain that there is none.
        e.cPoint = CMyPoint<3>(kNaN, kNaN, kNaN);
        const CMyVector<3> units[3] = {CMyVector<3>(1, 0, 0), CMyVector<3>(0, 1, 0), CMyVector<3>(0, 0, 1)};
        for (const CMyVector<3>& u : units) {
            e.cVector = u;
            temp.m_gcOrgTarget.Add(e);
        }
        // Conv keeps the target order, so entry 0 is the point and entries 1 to 3 are the moved x,
        // y and z directions.
        const CMyArray<tConv> moved = temp.Conv(pos);
        point = moved[0].cPoint;
        frame.SetArraySize(3);
        for (int k = 0; k < 3; ++k) frame[k] = moved[1 + k].cVector;
    };
    // The pose of axis i depends on axes 0 to i only, its own motion included. Cutting the chain
    // there also means cutting the positions, because Conv demands exactly one per axis.
    for (int i = 0; i < n; ++i) {
        C_CoordConv_Extend temp;
        m_gcConv.GetSubArray(0, i + 1, temp.m_gcConv);
        // The count is clipped so that a short scale array is not read past its end; the size
        // check in ConvScaled then meets the mismatch.
        m_gfScaleK.GetSubArray(0, i + 1 <= m_gfScaleK.GetSize() ? i + 1 : m_gfScaleK.GetSize(), temp.m_gfScaleK);
        CMyArray<double> pos;
        positions.GetSubArray(0, i + 1, pos);
        frameOf(temp, pos, i, m_gcConv[i].cPoint, outPoints[i], outFrames[i]);
    }
    // Point targets can use the whole chain, since nBindAxis already keeps later axes from moving
    // them.
    C_CoordConv_Extend axesOnly;
    axesOnly.m_gcConv = m_gcConv;
    axesOnly.m_gfScaleK = m_gfScaleK;
    for (int t = 0; t < m_gcOrgTarget.GetSize(); ++t) {
        const tConv& target = m_gcOrgTarget[t];
        if (target.nType != kTargetPoint) continue;
        CMyPoint<3> point;
        CMyArray<CMyVector<3>> frame;
        frameOf(axesOnly, positions, target.nBindAxis, target.cPoint, point, frame);
        outPoints.Add(point);
        outFrames.Add(frame);
    }
    points = outPoints;
    frames = outFrames;
}

// Radians to turns for rotation axes; translation values pass through. The scales play no part:
// {2*pi, 5} for a turn and a slide gives {1, 5}.
CMyArray<double> C_CoordConv_Extend::Arc2Unit(CMyArray<double> values) const {
    MY_ASSERT(values.GetSize() == m_gcConv.GetSize());
    for (int i = 0; i < values.GetSize(); ++i)
        if (m_gcConv[i].nType == kRotateAxis) values[i] = values[i] / kTwoPi;
    return values;
}

// The inverse of Arc2Unit, turns to radians, with the same one-value-per-axis rule.
CMyArray<double> C_CoordConv_Extend::Unit2Arc(CMyArray<double> values) const {
    MY_ASSERT(values.GetSize() == m_gcConv.GetSize());
    for (int i = 0; i < values.GetSize(); ++i)
        if (m_gcConv[i].nType == kRotateAxis) values[i] = values[i] * kTwoPi;
    return values;
}

// Shifts the whole setup, so every converted point shifts by offset as well. Directions need no
// change, and a translation axis is nothing but a direction. All kinds are checked first, so an
// unknown one is met before any point has moved.
void C_CoordConv_Extend::TranslateAllConv(CMyVector<3> offset) {
    for (int i = 0; i < m_gcConv.GetSize(); ++i) {
        const int kind = m_gcConv[i].nType;
        MY_ASSERT(kind == kTranslationAxis || kind == kRotateAxis);
    }
    for (int t = 0; t < m_gcOrgTarget.GetSize(); ++t) {
        const int kind = m_gcOrgTarget[t].nType;
        MY_ASSERT(kind == kTargetPoint || kind == kTargetVector || kind == kTargetPointWithCoord);
    }
    for (int i = 0; i < m_gcConv.GetSize(); ++i)
        if (m_gcConv[i].nType == kRotateAxis) m_gcConv[i].cPoint = m_gcConv[i].cPoint + offset;
    for (int t = 0; t < m_gcOrgTarget.GetSize(); ++t)
        if (m_gcOrgTarget[t].nType != kTargetVector) m_gcOrgTarget[t].cPoint = m_gcOrgTarget[t].cPoint + offset;
}

// Freezes the axes flagged 1 at their positions and removes them, working their motion into the
// later axes and the targets. With unit scales, the shorter chain at the remaining positions gives
// the same targets as the full one. Both arrays are indexed by the original axes; the positions of
// unflagged axes are not used. Rotation positions are in turns.
C_CoordConv_Extend C_CoordConv_Extend::LockAxis_RotateRoundUnit(CMyArray<int> lockFlags,
                                                               CMyArray<double> positions) const {
    const int n = m_gcConv.GetSize();
    MY_ASSERT(lockFlags.GetSize() == n);
    MY_ASSERT(positions.GetSize() == n);
    C_CoordConv_Extend result = *this;
    // Going backwards, a removal shifts only axes already dealt with, so i still fits lockFlags
    // and positions.
    for (int i = n - 1; i >= 0; --i) {
        const int flag = lockFlags[i];
        MY_ASSERT(flag == 0 || flag == 1);
        if (flag == 0) continue;
        const tConv axis = result.m_gcConv[i];
        MY_ASSERT(axis.nType == kTranslationAxis || axis.nType == kRotateAxis);
        MY_ASSERT(i < result.m_gfScaleK.GetSize());
        // Only the targets this axis carries (bound at or after it) take its
        // motion and move one index down; a target bound before it is carried
        // by earlier axes only and keeps its pose and its index.
        if (axis.nType == kRotateAxis) {
            const double theta = positions[i] * kPi * 2;
            for (int j = i + 1; j < result.m_gcConv.GetSize(); ++j)
                MY_ASSERT(result.m_gcConv[j].nType == kTranslationAxis || result.m_gcConv[j].nType == kRotateAxis);
            // The target loop below turns either a point or a vector, so a framed target carried
            // by this axis is not accepted. One bound to an earlier axis does no harm.
            for (int t = 0; t < result.m_gcOrgTarget.GetSize(); ++t)
                if (result.m_gcOrgTarget[t].nBindAxis >= i)
                    MY_ASSERT(result.m_gcOrgTarget[t].nType == kTargetPoint ||
                              result.m_gcOrgTarget[t].nType == kTargetVector);
            // Later axes ride on the locked one, so their lines must be laid where it would have
            // put them. Locking a quarter turn about z makes a following slide along x a slide
            // along y.
            for (int j = i + 1; j < result.m_gcConv.GetSize(); ++j) {
                tConv& later = result.m_gcConv[j];
                if (later.nType == kRotateAxis)
                    later.cPoint = RotatePointAroundLine(theta, axis.cVector, axis.cPoint, later.cPoint);
                later.cVector = RotatePointAroundAxis(theta, axis.cVector, later.cVector);
            }
            for (int t = 0; t < result.m_gcOrgTarget.GetSize(); ++t) {
                tConv& target = result.m_gcOrgTarget[t];
                if (target.nBindAxis < i) continue;
                if (target.nType == kTargetPoint)
                    target.cPoint = RotatePointAroundLine(theta, axis.cVector, axis.cPoint, target.cPoint);
                else
                    target.cVector = RotatePointAroundAxis(theta, axis.cVector, target.cVector);
                // One axis fewer stands before the bound one. A target bound to axis i itself
                // passes to i - 1; for i = 0 that is -1, which no axis carries, so Conv leaves it
                // where it is.
                target.nBindAxis -= 1;
            }
        } else {
            const double d = positions[i];
            // A slide shifts the lines of later rotations but turns nothing, so every direction
            // stays as it is.
            for (int j = i + 1; j < result.m_gcConv.GetSize(); ++j) {
                tConv& later = result.m_gcConv[j];
                if (later.nType == kRotateAxis) later.cPoint = MovePointAlongAxis(d, axis.cVector, later.cPoint);
            }
            for (int t = 0; t < result.m_gcOrgTarget.GetSize(); ++t) {
                tConv& target = result.m_gcOrgTarget[t];
                if (target.nBindAxis < i) continue;
                // A point target of either kind moves with the translation;
                // vectors do not.
                if (target.nType == kTargetPoint || target.nType == kTargetPointWithCoord)
                    target.cPoint = MovePointAlongAxis(d, axis.cVector, target.cPoint);
                target.nBindAxis -= 1;
            }
        }
        // Axes and scales are parallel arrays and must lose the same index. The limits are emptied
        // instead, which happens only if at least one axis is locked.
        result.m_gcConv.RemoveData(i, 1);
        result.m_gfScaleK.RemoveData(i, 1);
        result.m_gfMin_Pos.SetArraySize(0);
        result.m_gfMax_Pos.SetArraySize(0);
    }
    return result;
}
