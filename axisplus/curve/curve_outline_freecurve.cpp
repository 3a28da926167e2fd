// Outlines of point-list commands (lines, free curves, rewritten arcs) and
// of one-point commands (waits), on a calculation controller borrowed from
// the process-wide pool for the call.
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/outline_sampling.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using MT = C_MathTool_OnController;

constexpr double kToolVectorLength = 0.01;

// The tool vector of every point (values at the three positions) becomes
// 0.01 long. A vector that already has that length stays as it is, so a
// second planning run of the same commands leaves the points unchanged.
void ScaleToolVector(CCurve_Edit::C_Cmd& cmd, const int (&at)[3]) {
    for (int p = 0; p < cmd.gcCmd_Pos.GetSize(); ++p) {
        CMyArray<double>& pt = cmd.gcCmd_Pos[p];
        double v[3];
        for (int k = 0; k < 3; ++k) {
            MY_ASSERT(at[k] < pt.GetSize());
            v[k] = pt[at[k]];
        }
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        MY_ASSERT(len > 0.0 && std::isfinite(len));
        if (std::fabs(len - kToolVectorLength) <= 1e-15) continue;
        for (int k = 0; k < 3; ++k) pt[at[k]] = v[k] / len * kToolVectorLength;
    }
}

double Distance2(const CMyArray<double>& a, const CMyArray<double>& b) {
    double s = 0;
    for (int k = 0; k < a.GetSize(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// After the close-point reduction left its reserve mask in data slot 0:
// every section end becomes an index into the reduced points. A removed end
// point goes to the kept point it lies close to, the one before or the one
// after it: the reduction may keep the end of a short last section and drop
// the point before it, and that section end then stands at the end point,
// not at the command's previous point.
void MapSectionEnds(DEZUvavevUzavurodu& ctl, const CMyArray<CMyArray<double>>& points, CMyArray<int>& ends) {
    double* pMask = nullptr;
    int rows = 0, cols = 0;
    ctl.GetDataList(0, pMask, rows, cols);
    const int n = points.GetSize();
    MY_ASSERT(pMask != nullptr && rows * cols == n);
    CMyArray<int> reduced;  // index among the kept points, -1 for a removed point
    reduced.SetArraySize(n);
    int kept = 0;
    for (int i = 0; i < n; ++i) reduced[i] = pMask[i] != 0 ? kept++ : -1;
    MY_ASSERT(kept >= 1);
    for (int k = 0; k < ends.GetSize(); ++k) {
        const int e = ends[k];
        MY_ASSERT(e >= 0 && e < n);
        if (reduced[e] >= 0) {
            ends[k] = reduced[e];
            continue;
        }
        int before = e - 1, after = e + 1;
        while (before >= 0 && reduced[before] < 0) --before;
        while (after < n && reduced[after] < 0) ++after;
        const bool bAfter = before < 0 || (after < n && Distance2(points[after], points[e]) <
                                                            Distance2(points[before], points[e]));
        ends[k] = bAfter ? reduced[after] : reduced[before];
    }
}

}  // namespace

void CCurve_Edit::Cal_Outline_FreeCurve(C_Cmd& cmd, int nInc) {
    if (m_gcInv_Conv.GetSize() > 0) {
        const CMyArray<int>& vir = m_gcInv_Conv[0].giVirtual_Axis;
        MY_ASSERT(vir.GetSize() >= 3);
        int at[3];
        for (int k = 0; k < 3; ++k) {
            at[k] = cmd.giAxis.Find(vir[k]);
            if (at[k] < 0) {
                CMyStringW text;
                text.Format(u"反解配置中的虚拟轴号 %d 不在轨迹指令中 , 缺失反解信息导致反解无效 .", vir[k]);
                CurveEdit_ShowMessageBox(text);
                MY_ASSERT(false);
            }
        }
        ScaleToolVector(cmd, at);
    }

    const int n = cmd.gcCmd_Pos.GetSize();
    if (n == 1) {
        cmd.giSection_End.SetArraySize(1);
        cmd.giSection_End[0] = 0;
        cmd.gfOutline_Time.SetArraySize(1);
        cmd.gfOutline_Time[0] = 0.0;
        cmd.gcOutline_Pos = cmd.gcCmd_Pos;
        cmd.gcOutline_Dir.SetArraySize(0);
        cmd.gcAxis_Pos.SetArraySize(0);
        return;
    }
    MY_ASSERT(n >= 2);
    const int dim = cmd.gcCmd_Pos[0].GetSize();
    cmd.giSection_End.SetArraySize(n - 1);
    for (int k = 0; k < n - 1; ++k) cmd.giSection_End[k] = k + 1;

    // Given back to the pool on every way out, a report included.
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    MY_ASSERT(m_gbOutline_CombVel.GetSize() == dim);
    int* flags = m_gbOutline_CombVel.GetData();

    CMyArray<double> flat;
    MT::Conv_2d_1d(cmd.gcCmd_Pos, flat);
    ctl.SetPositionPoints(0, flat.GetData(), dim, n);
    ctl.ReduceClosePoint(0, 1, 0, flags);
    MapSectionEnds(ctl, cmd.gcCmd_Pos, cmd.giSection_End);
    ctl.GetOutLineParameterFromPoints(1, flags, 0);

    CMyArray<double>& s = cmd.gfSection_Vel;
    const int m = s.GetSize();
    bool bTransition = false;
    if (m >= 2 && s[m - 2] != s[m - 1] && s[m - 1] != 0.0) {
        const COutlineSampling o = SampleOutlineSlot(ctl, 1, 0, 0.01, 0, dim);
        const double tEnd = o.pTime[o.nCount - 1];
        if ((tEnd - o.pTime[o.nCount - 2]) / 2 > 0.01) {
            double* pPoints = nullptr;
            int nDem = 0, nCount = 0;
            ctl.GetPositionPoints(1, pPoints, nDem, nCount);
            MY_ASSERT(pPoints != nullptr && nDem == dim && nCount >= 2);
            CMyArray<double> points;
            points.SetArraySize(nDem * nCount);
            for (int i = 0; i < nDem * nCount; ++i) points[i] = pPoints[i];
            CMyArray<double> q;
            q.SetArraySize(dim);
            int qDem = dim;
            ctl.GetPositionFromLineTime(1, tEnd - 0.01, q.GetData(), qDem);
            MY_ASSERT(qDem == dim);
            for (int k = 0; k < dim; ++k) points.InsertData(q[k], (nCount - 1) * dim + k);
            cmd.giSection_End.Add(cmd.giSection_End[cmd.giSection_End.GetSize() - 1] + 1);
            MY_ASSERT(points.GetSize() == (nCount + 1) * dim);
            ctl.SetPositionPoints(1, points.GetData(), dim, nCount + 1);
            ctl.GetOutLineParameterFromPoints(1, flags, 0);
            bTransition = true;
        }
    }
    if (!bTransition && m >= 1) s.RemoveData(m - 1, 1);

    const COutlineSampling o = SampleOutlineSlot(ctl, 1, nInc, 0.01, 0, dim);
    cmd.gfOutline_Time.SetArraySize(o.nCount);
    for (int i = 0; i < o.nCount; ++i) cmd.gfOutline_Time[i] = o.pTime[i];
    cmd.gcOutline_Pos.SetArraySize(o.nCount);
    cmd.gcOutline_Dir.SetArraySize(o.nCount);
    for (int i = 0; i < o.nCount; ++i) {
        cmd.gcOutline_Pos[i].SetArraySize(dim);
        cmd.gcOutline_Dir[i].SetArraySize(dim);
        for (int k = 0; k < dim; ++k) {
            cmd.gcOutline_Pos[i][k] = o.pPos[i * dim + k];
            cmd.gcOutline_Dir[i][k] = o.pDir[i * dim + k];
        }
    }
    cmd.gcAxis_Pos.SetArraySize(0);

    double* pList = nullptr;
    int rows = 0, cols = 0;
    ctl.GetDataList(0, pList, rows, cols);
    MY_ASSERT(rows == 1 && pList != nullptr);
    for (int k = 0; k < cmd.giSection_End.GetSize(); ++k) {
        int& e = cmd.giSection_End[k];
        MY_ASSERT(e >= -1 && e <= cols - 1);
        // The index list counts the outline points from 1.
        if (e != -1) e = static_cast<int>(pList[e]) - 1;
        MY_ASSERT(e >= -1 && e < o.nCount);
    }
}

void CCurve_Edit::Cal_Outline_SinglePoint(C_Cmd& cmd, const CMyArray<double>& dir) {
    MY_ASSERT(cmd.gcCmd_Pos.GetSize() == 1);
    if (dir.GetSize() > 0) {
        MY_ASSERT(dir.GetSize() == cmd.gcCmd_Pos[0].GetSize());
        cmd.gcOutline_Dir.SetArraySize(0);
        cmd.gcOutline_Dir.Add(dir);
    }
    cmd.gcOutline_Pos = cmd.gcCmd_Pos;
    cmd.giSection_End.SetArraySize(1);
    cmd.giSection_End[0] = 0;
    cmd.gfOutline_Time.SetArraySize(1);
    cmd.gfOutline_Time[0] = 0.0;
}
