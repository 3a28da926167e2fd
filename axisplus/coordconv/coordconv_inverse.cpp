// The inverse conversion of one pose through a controller object's
// convertor, in turns.
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorcalls.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

// Splits by kind and keeps the order within a kind, but loses how points and vectors were
// interleaved, so point-first and vector-first lists end up the same. Both outputs are emptied
// first. An entry of another kind, such as kTargetPointWithCoord, fails the assertion.
int C_CoordConv_Extend::GetOrgTargetPointVector(CMyArray<tConv> targets, CMyArray<tConv>& points,
                                                CMyArray<tConv>& vectors) {
    points.SetArraySize(0);
    vectors.SetArraySize(0);
    for (int t = 0; t < targets.GetSize(); ++t) {
        const int kind = targets[t].nType;
        MY_ASSERT(kind == kTargetPoint || kind == kTargetVector);
        if (kind == kTargetPoint)
            points.Add(targets[t]);
        else
            vectors.Add(targets[t]);
    }
    return 1;
}

WCHAR* C_CoordConv_Extend::Inv3_RotateUnitRound(DEZUvavevUzavurodu& controller, CMyArray<tConv> targets,
                                                CMyArray<double> initPos, CMyArray<double>& solution) const {
    CObjectConvertorCalls calls(controller);
    return Inv3_RotateUnitRound(calls, targets, initPos, solution);
}

WCHAR* C_CoordConv_Extend::Inv1_RotateUnitRound(DEZUvavevUzavurodu& controller, CMyArray<CMyVector<3>> vectors,
                                                CMyArray<CMyPoint<3>> points, CMyArray<double> initPos,
                                                CMyArray<double>& solution) const {
    CObjectConvertorCalls calls(controller);
    return Inv1_RotateUnitRound(calls, vectors, points, initPos, solution);
}

// Turns the mixed entries into the two plain lists that Inv1 takes. The counts are not compared
// with the chain here; Inv1 does that.
WCHAR* C_CoordConv_Extend::Inv3_RotateUnitRound(CConvertorCalls& calls, CMyArray<tConv> targets,
                                                CMyArray<double> initPos, CMyArray<double>& solution) const {
    CMyArray<tConv> pointEntries, vectorEntries;
    // The split itself is the argument of the assertion, so MY_ASSERT has to evaluate it in every
    // build or both lists stay empty.
    MY_ASSERT(GetOrgTargetPointVector(targets, pointEntries, vectorEntries) == 1);
    CMyArray<CMyVector<3>> vectors;
    CMyArray<CMyPoint<3>> points;
    for (int i = 0; i < vectorEntries.GetSize(); ++i) vectors.Add(vectorEntries[i].cVector);
    for (int i = 0; i < pointEntries.GetSize(); ++i) points.Add(pointEntries[i].cPoint);
    return Inv1_RotateUnitRound(calls, vectors, points, initPos, solution);
}

WCHAR* C_CoordConv_Extend::Inv1_RotateUnitRound(CConvertorCalls& calls, CMyArray<CMyVector<3>> vectors,
                                                CMyArray<CMyPoint<3>> points, CMyArray<double> initPos,
                                                CMyArray<double>& solution) const {
    const int n = m_gcConv.GetSize();
    // An empty start list means a start at zero on every axis.
    if (initPos.GetSize() == 0) {
        initPos.SetArraySize(n);
        initPos.Fill(0.0);
    }
    // From here on the start values are in radians, and the 1e9 range check below applies to
    // those: 2e8 turns are about 1.26e9 and fail, 1e8 turns are about 6.3e8 and pass. A NaN fails
    // too, since both comparisons are false.
    initPos = Unit2Arc(initPos);
    CMyArray<tConv> targetPoints, targetVectors;
    // The chain's own targets go through the same split, so a chain with a target that is neither
    // a plain point nor a plain vector is refused here.
    MY_ASSERT(GetOrgTargetPointVector(m_gcOrgTarget, targetPoints, targetVectors) == 1);
    MY_ASSERT(points.GetSize() == targetPoints.GetSize());
    MY_ASSERT(vectors.GetSize() == targetVectors.GetSize());
    // The start values are checked before the convertor is touched.
    for (int i = 0; i < n; ++i) MY_ASSERT(initPos[i] >= -1e9 && initPos[i] <= 1e9);

    // The limits are read, not consumed: the chain stays as it is, and an
    // upload gets both lists or neither.
    MY_ASSERT(Add2Controller(calls, m_gfMin_Pos, m_gfMax_Pos) == 1);

    CMyArray<double> row;
    // Vectors come before points in the row, whatever order the caller used. Dividing by the
    // length means the caller's vector length has no influence: (0, 0, 5) is uploaded as (0, 0,
    // 1).
    for (int i = 0; i < vectors.GetSize(); ++i) Append3(row, vectors[i] / vectors[i].GetLength());
    for (int j = 0; j < points.GetSize(); ++j) Append3(row, points[j]);
    // The count checks above make this equal to the row's size: one point and one vector give 6
    // values.
    const int width = 3 * m_gcOrgTarget.GetSize();
    calls.SetPositionPoints(kSourceOutLineSlot, row.GetData(), width, 1);

    WCHAR* text = nullptr;
    if (calls.ConvertSpaceCoordinatesToAxisPos(kConvertorSlot, kSourceOutLineSlot, kTargetOutLineSlot,
                                               initPos.GetData(), &text, 0) == 1) {
        double* values = nullptr;
        int dim = 0, count = 0;
        calls.GetPositionPoints(kTargetOutLineSlot, values, dim, count);
        // The solution must be a single row with one value per axis before it is read as such.
        MY_ASSERT(dim == n);
        MY_ASSERT(count == 1);
        CMyArray<double> found;
        found.SetData(values, n);
        // This is the one place that writes the caller's solution, so a failed conversion leaves
        // the earlier values in it.
        solution = Arc2Unit(found);
        return nullptr;
    }

    // Once more without limits, to tell "no solution" from "no solution
    // within the limits".
    WCHAR* limitedText = text;
    // The empty lists replace the limits in the conversion slot, not in the chain's members. The
    // slot stays without limits afterwards; the next call uploads the chain's limits again. The
    // target row in the source outline slot is reused as it is.
    MY_ASSERT(Add2Controller(calls, CMyArray<double>(), CMyArray<double>()) == 1);
    WCHAR* freeText = nullptr;
    // Failing without limits as well means the limits were not the cause, so the text of this
    // second try is returned and no box is shown.
    if (calls.ConvertSpaceCoordinatesToAxisPos(kConvertorSlot, kSourceOutLineSlot, kTargetOutLineSlot,
                                               initPos.GetData(), &freeText, 0) != 1)
        return freeText;
    // A successful conversion writes no text, so the first one is still the
    // convertor's current message.
    CMyStringW(u"输入的位置受限于输入轴限位 , 无解").Message_Box(0);
    // The second try succeeded, yet the call still counts as failed: the solution found outside
    // the limits is not fetched, and the caller gets the text of the first try.
    return limitedText;
}
