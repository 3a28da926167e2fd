// The outline inverse of the convertor-form chain: pose by pose, and the
// whole path at once through the convertor's outline service.
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "axisplus/math/nearlyequal.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

namespace {

// Finds the axis positions for a sequence of target poses, either one pose after another or as one
// path handed to the convertor. The path variant flattens the poses into a matrix, loads chain,
// target and range into a pooled controller, converts the outline from the source slot to the
// target slot and reads the rows back. SectionRows then turns the caller's section indices into
// row numbers of that outline. On failure strMsg is set and the result members keep their input
// values.
constexpr double kMaxVectorArcError = 0.001;
constexpr double kMaxPosDistanceError = 0.01;
constexpr int kMaskDataSlot = 0;
constexpr int kIndexDataSlot = 0;

}  // namespace

// Each solution becomes the reference position for the next pose, so the order of the targets
// matters; the first pose uses the caller's reference. The first pose without a solution ends the
// loop: its entry in `out` is empty and the later ones are not computed, though `out` already has
// its full size.
int C_CoordConv_2::Inv_Outline2AxisPos(const tTarget* pOrgTarget, tLimit limit, CMyArray<tTarget> targets,
                                       CMyArray<CMyArray<double>>& out) const {
    out.SetArraySize(targets.GetSize());
    for (int i = 0; i < targets.GetSize(); ++i) {
        if (i > 0) limit.gfRefAxisPos = out[i - 1];
        out[i] = Inv_RotateUnitRound(targets[i], limit, pOrgTarget);
        if (out[i].GetSize() == 0) return 0;
    }
    return 1;
}

int C_CoordConv_2::InvCheck_ZeroCrossing(const CMyArray<CMyVector<3>>& vectors) {
    MY_ASSERT(vectors.GetSize() >= 1);
    // The angle is 179.9 degrees, so neighbours that are closer than 0.1 degree to being opposite
    // count as a crossing.
    static const double c0 = std::cos(3.139847324337799);
    for (int i = 1; i < vectors.GetSize(); ++i) {
        const CMyVector<3>& a = vectors[i];
        const CMyVector<3>& b = vectors[i - 1];
        double lengths = std::sqrt(a.GetSquaredLength()) * std::sqrt(b.GetSquaredLength());
        // With a zero vector the quotient is 0/0, a NaN, and the comparison below is then false,
        // so such a pair passes.
        if (lengths < 2.220446049250313e-16) lengths = 0.0;
        const double cosine = a.DotProduct(b) / lengths;
        if (cosine < c0) return 0;
    }
    return 1;
}

// The cursor idx is carried from one index to the next and the rows are scanned once, which is why
// the indices must not decrease. Equal indices give the same row.
CMyArray<int> C_CoordConv_2::SectionRows(const double* times, int nPoint, const CMyArray<double>& sectionTimes,
                                         const CMyArray<int>& indices) {
    CMyArray<int> rows;
    int idx = 0;
    for (int k = 0; k < indices.GetSize(); ++k) {
        const int v = indices[k];
        if (k > 0) MY_ASSERT(v >= indices[k - 1]);
        MY_ASSERT(v >= 0 && v < sectionTimes.GetSize());
        const double t = sectionTimes[v];
        // Reset for each index, so the step back can only undo a step made in this search and idx
        // cannot drop below where the search began.
        double prev = kDblMax;
        // Stops at the first row at or after t; when that row is past t and
        // the row before fell short by at most 1e-6, that earlier row.
        while (idx < nPoint) {
            const double delta = times[idx] - t;
            if (delta >= 0) {
                // For t = 1, rows at 0, 0.9999995 and 1.5 stop at 1.5 and step back to row 1; rows
                // at 0, 0.5 and 1.5 stay at row 2.
                if (!IsNearlyEqual(delta, 0.0) && IsNearlyEqual(prev, 0.0)) --idx;
                break;
            }
            prev = delta;
            ++idx;
        }
        MY_ASSERT(idx < nPoint);
        rows.Add(idx);
    }
    return rows;
}

// Some members of `param` change meaning across a successful call: gfSectionTime goes in with one
// time per pose and comes back with one per outline row, and gnSectionIndex goes in pointing at
// poses and comes back pointing at rows.
int C_CoordConv_2::Inv_Outline2AxisPos2(tInv_Outline2AxisPos2_Param& param) const {
    // The pointer stays in `param` after the call and is valid only as long as this object lives.
    if (param.pOrgTarget == nullptr) param.pOrgTarget = const_cast<tTarget*>(&OrgTarget);
    const tTarget reference = *param.pOrgTarget;
    const int m = param.gcTarget.GetSize();
    MY_ASSERT(m >= 1);
    const int cols = param.gcTarget[0].Get_Data_Count();
    CMyArray<double> matrix;
    bool singleVectors = true;
    CMyArray<CMyVector<3>> directions;
    for (int i = 0; i < m; ++i) {
        const tTarget& pose = param.gcTarget[i];
        MY_ASSERT(pose.BeSameSize(reference) == 1);
        for (int j = 0; j < pose.Vector.GetSize(); ++j) Append3(matrix, pose.Vector[j]);
        for (int j = 0; j < pose.Point.GetSize(); ++j) Append3(matrix, pose.Point[j]);
        if (pose.Vector.GetSize() == 1)
            directions.Add(pose.Vector[0]);
        else
            singleVectors = false;
    }
    const bool withTimes = param.gfSectionTime.GetSize() > 0;
    if (withTimes) MY_ASSERT(param.gfSectionTime.GetSize() == m);
    if (!withTimes) MY_ASSERT(param.gnSectionIndex.GetSize() == 0);
    if (singleVectors && InvCheck_ZeroCrossing(directions) != 1) {
        param.strMsg = u"输入的向量序列穿过零向量";
        return 0;
    }

    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    const int n = bRotateAxis.GetSize();
    MY_ASSERT(n >= 1);
    AddBuffer2Controller(c);
    AddTarget2Controller(c, reference);
    AddLimit2Controller(c, param.cLimit);
    CMyArray<double> start = Unit2Arc(param.cLimit.gfRefAxisPos);
    // An empty reference position reaches the convertor as a null start.
    double* pStart = start.GetSize() > 0 ? start.GetData() : nullptr;
    CMyArray<int> mask = reference.Get_PointMask();

    c.SetPositionPoints(kSourceOutLineSlot, matrix.GetData(), cols, m);
    if (withTimes) {
        CMyArray<double> times = param.gfSectionTime;
        c.GetOutLineParameterFromPointsAndSectionTimes(kSourceOutLineSlot, times.GetData());
    } else {
        // Close points are dropped only when there are no section times, since those times pair
        // with the rows one to one. The target slot is mere scratch space here; the conversion
        // below writes its result there.
        c.CopyPositionPointsToOtherOutLineSlot(kSourceOutLineSlot, kTargetOutLineSlot);
        c.ReduceClosePoint(kTargetOutLineSlot, kSourceOutLineSlot, kMaskDataSlot, mask.GetData());
        c.GetOutLineParameterFromPoints(kSourceOutLineSlot, mask.GetData(), 0);
    }

    WCHAR* text = nullptr;
    if (c.ConvertSpaceCoordinatesOutLineToAxisOutLine(m_iConversionSlot, kSourceOutLineSlot, kTargetOutLineSlot,
                                                      pStart, kMaxVectorArcError, kMaxPosDistanceError, &text,
                                                      1) == 1) {
        double* directionsOut = nullptr;
        double* points = nullptr;
        double* lineTimes = nullptr;
        int nDem = 0, nPoint = 0;
        c.GetOutLineInformation(kTargetOutLineSlot, 0, 0.0, directionsOut, points, lineTimes, nDem, nPoint,
                                kIndexDataSlot);
        MY_ASSERT(points != nullptr);
        MY_ASSERT(nDem == n);
        // The indices are computed before any result member is written, so a
        // section time beyond the outline leaves the caller's members intact.
        const CMyArray<int> rows = SectionRows(lineTimes, nPoint, param.gfSectionTime, param.gnSectionIndex);
        CMyMatx axisPos;
        axisPos.CreateMatrix(nPoint, nDem);
        for (int l = 0; l < nPoint; ++l) {
            CMyArray<double> row;
            row.SetData(points + static_cast<size_t>(l) * nDem, nDem);
            Arc2Unit(row);
            for (int j = 0; j < nDem; ++j) axisPos(l, j) = row[j];
        }
        CMyArray<double> times;
        times.SetData(lineTimes, nPoint);
        CBuffer outline;
        SaveOutLineSlotToBuffer(c, kTargetOutLineSlot, outline);
        param.cAxisPos = axisPos;
        param.gnSectionIndex = rows;
        param.gfSectionTime = times;
        param.cOutLineBuffer = outline;
        return 1;
    }

    // The second run, with the range lifted, only finds the reason for the failure: if it
    // succeeds, the limits were to blame, otherwise the convertor's text from this run is passed
    // on. Its outline is not used and the call still returns 0.
    AddLimit2Controller(c, tLimit());
    WCHAR* freeText = nullptr;
    if (c.ConvertSpaceCoordinatesOutLineToAxisOutLine(m_iConversionSlot, kSourceOutLineSlot, kTargetOutLineSlot,
                                                      pStart, kMaxVectorArcError, kMaxPosDistanceError, &freeText,
                                                      1) == 1)
        param.strMsg = u"输入的位置受限于输入轴限位 , 无解";
    else
        param.strMsg = freeText != nullptr ? freeText : u"";
    return 0;
}
