// Forward and inverse kinematics of the curve editor's inverse-kinematics
// configuration, in user positions, single and batched, and the transfer
// of a tool-fixed point and vector between two poses.
#include <cmath>
#include <limits>

#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Marks a result that was not computed. NaN is unequal even to itself, so test for it with
// std::isnan, not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void SetNaN(CMyPoint<3>& p) {
    for (int c = 0; c < 3; ++c) p.m_Val[c] = kNaN;
}

// InsertRows at index nRow adds the row at the end and raises nRow, so nRow - 1 then names the new
// row. values must hold nCol numbers.
void AppendRow(CMyMatx& m, const double* values) {
    m.InsertRows(m.nRow, 1);
    m.RowAssign(m.nRow - 1, 0, m.nCol - 1, values);
}

void AppendTriple(CMyStringW& text, const double* v) {
    text << u"(" << v[0] << u"," << v[1] << u"," << v[2] << u")";
}

const char16_t kNoForward[] = u"调用 Axis2Coord 前请先配置 Set_Inv_Param";
const char16_t kNoInverse[] = u"调用 Coord2Axis 前请先配置 Set_Inv_Param";

}  // namespace

// Record 0 alone answers the query. Without one the vectors are emptied and the point becomes NaN,
// so values from an earlier call cannot pass for a result.
int CCurve_Edit::Axis2Coord(CMyArray<double> gfPos, CMyArray<CMyVector<3>>& gcVector, CMyPoint<3>& cPoint, int) {
    if (m_gcInv_Conv.GetSize() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(kNoForward));
        gcVector.SetArraySize(0);
        SetNaN(cPoint);
        return 0;
    }
    return m_gcInv_Conv[0].Axis2Coord(gfPos, gcVector, cPoint);
}

// Converts each row of cPos as one pose through Axis2Coord. The vectors of the poses lie one after
// another: with two per pose, pose 1 owns rows 2 and 3, the layout Coord2Axis_2 reads back.
int CCurve_Edit::Axis2Coord_2(CMyMatx& cPos, CMyMatx& cVector, CMyMatx& cPoint) {
    if (m_gcInv_Conv.GetSize() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(kNoForward));
        cVector.CreateMatrix(0, 0);
        cPoint.CreateMatrix(cPos.nRow, 3);
        cPoint.SetAll(kNaN);
        return 0;
    }
    const C_Conv& rec = m_gcInv_Conv[0];
    MY_ASSERT(cPos.nCol == rec.gfPhy_Ratio.GetSize());
    MY_ASSERT(cPos.nCol == rec.gfPhy_Offset.GetSize());
    // Rows gather in local matrices, so neither output changes before the last pose has been read.
    CMyMatx vectors, points;
    vectors.CreateMatrix(0, 3);
    points.CreateMatrix(0, 3);
    for (int i = 0; i < cPos.nRow; ++i) {
        CMyArray<double> pose;
        for (int j = 0; j < cPos.nCol; ++j) pose.Add(cPos(i, j));
        CMyArray<CMyVector<3>> v;
        CMyPoint<3> p(0, 0, 0);
        MY_ASSERT(Axis2Coord(pose, v, p, 0) == 1);
        for (int k = 0; k < v.GetSize(); ++k) AppendRow(vectors, v[k].m_Val);
        AppendRow(points, p.m_Val);
    }
    cVector = vectors;
    cPoint = points;
    return 1;
}

// Without a record gfPos keeps what the caller had in it, unlike the outputs of Axis2Coord, which
// are overwritten.
int CCurve_Edit::Coord2Axis(CMyArray<double> gfInitPos, CMyArray<CMyVector<3>> gcVector, CMyPoint<3>& cPoint,
                            CMyArray<double>& gfPos, int) {
    if (m_gcInv_Conv.GetSize() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(kNoInverse));
        return 0;
    }
    // The record empties the output when the chain finds no solution.
    return m_gcInv_Conv[0].Coord2Axis(gfInitPos, gcVector, cPoint, gfPos);
}

int CCurve_Edit::Coord2Axis_2(CMyArray<double> gfInitPos, CMyMatx& cVector, CMyMatx& cPoint, CMyMatx& cPos) {
    if (m_gcInv_Conv.GetSize() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(kNoInverse));
        return 0;
    }
    const int n = gfInitPos.GetSize();
    const int m = cPoint.nRow;
    // No point row means no pose to solve (and no per-pose vector count).
    if (m == 0) {
        cPos.CreateMatrix(0, n);
        return 1;
    }
    // Whole division gives the vectors per pose: 6 vector rows for 3 points make k = 2, so pose 1
    // reads rows 2 and 3. Without vector rows k is 0 and each pose is solved from its point alone.
    const int k = cVector.nRow / m;
    cPos.CreateMatrix(m, n);
    // After a failure the rows already solved keep their values, while the failing row and those
    // behind it stay NaN.
    cPos.SetAll(kNaN);
    CMyArray<double> seed = gfInitPos;
    for (int i = 0; i < m; ++i) {
        CMyArray<CMyVector<3>> vectors;
        for (int r = i * k; r < i * k + k; ++r) vectors.Add(CMyVector<3>(cVector(r, 0), cVector(r, 1), cVector(r, 2)));
        CMyPoint<3> point(cPoint(i, 0), cPoint(i, 1), cPoint(i, 2));
        CMyArray<double> result;
        if (Coord2Axis(seed, vectors, point, result, 0) != 1) {
            CMyStringW text(u"计算第 [");
            text << i << u"] 点反解失败 ." << u"\nVector=";
            for (int v = 0; v < vectors.GetSize(); ++v) AppendTriple(text, vectors[v].m_Val);
            text << u"\nPoint=";
            AppendTriple(text, point.m_Val);
            CurveEdit_ShowMessageBox(text);
            return 0;
        }
        MY_ASSERT(result.GetSize() == n);
        if (n > 0) cPos.RowAssign(i, 0, n - 1, result.GetData());
        // The solution of one pose is the start position of the next, so the order of the rows
        // matters to the solver.
        seed = result;
    }
    return 1;
}

int CCurve_Edit::TargetTransfer(CMyArray<double> gfPos1, CMyArray<double> gfPos2, CMyPoint<3>& cPoint,
                                CMyVector<3>& cVector) {
    if (m_gcInv_Conv.GetSize() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(kNoForward));
        SetNaN(cPoint);
        return 0;
    }
    const C_Conv& rec = m_gcInv_Conv[0];
    const CMyArray<double> from = rec.UserAxisPos2Unit(gfPos1, 1);
    const CMyArray<double> to = rec.UserAxisPos2Unit(gfPos2, 1);
    CMyPoint<3> tip;
    // The tip must be formed before cPoint is overwritten below. Point (1,2,3) with vector (0,0,1)
    // gives tip (1,2,4); both ends are transferred and then subtracted, so a shift common to both
    // cancels out of the vector.
    for (int c = 0; c < 3; ++c) tip.m_Val[c] = cPoint.m_Val[c] + cVector.m_Val[c];
    rec.cConv.TargetTransfer(from, to, cPoint);
    rec.cConv.TargetTransfer(from, to, tip);
    for (int c = 0; c < 3; ++c) cVector.m_Val[c] = tip.m_Val[c] - cPoint.m_Val[c];
    return 1;
}
