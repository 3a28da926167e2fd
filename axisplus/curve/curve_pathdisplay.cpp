// The plot of the planned tool path of a curve written in space coordinates.
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/curve/curve_edit.h"
#include "basekit/plot/zrplot.h"
#include "basekit/hooks/vcdumpmessage.h"

int CCurve_Edit::DispXY_Series(int nAxis_X, int nAxis_Y, double fVector_Len, CMyArray<CMyArray<double>>& gcX,
                               CMyArray<CMyArray<double>>& gcY, CMyArray<int>& gcType) {
    gcX.SetArraySize(0);
    gcY.SetArraySize(0);
    gcType.SetArraySize(0);
    if (m_gcInv_Conv.GetSize() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(u"不支持非空间坐标 ."));
        return 0;
    }
    const C_Conv& rec = m_gcInv_Conv[0];
    MY_ASSERT(rec.giVirtual_Axis.GetSize() == 6);
    // Only tool-point components are drawn; a negative one would read before
    // the sampled points in the stroke series.
    MY_ASSERT(nAxis_X >= 0 && nAxis_X <= 2);
    MY_ASSERT(nAxis_Y >= 0 && nAxis_Y <= 2);
    DEZUvavevUzavurodu controller;
    int gbCombVel[6] = {0, 0, 0, 1, 1, 1};
    for (int c = 0; c < m_gcCmd.GetSize(); ++c) {
        const C_Cmd& cmd = m_gcCmd[c];
        const int m = cmd.gcCmd_Pos.GetSize();
        if (m <= 1) continue;
        int index[6];
        for (int k = 0; k < 6; ++k) {
            index[k] = cmd.giAxis.Find(rec.giVirtual_Axis[k]);
            MY_ASSERT(index[k] >= 0);
        }
        CMyArray<double> pos;
        for (int i = 0; i < m; ++i) {
            MY_ASSERT(cmd.gcCmd_Pos[i].GetSize() == cmd.giAxis.GetSize());
            for (int k = 0; k < 6; ++k) pos.Add(cmd.gcCmd_Pos[i][index[k]]);
        }
        controller.SetPositionPoints(0, pos.GetData(), 6, m);
        controller.GetOutLineParameterFromPoints(0, gbCombVel, 0);
        double* dir = nullptr;
        double* pts = nullptr;
        double* times = nullptr;
        int dem = 0, count = 0;
        controller.GetOutLineInformation(0, 4, 0.001, dir, pts, times, dem, count, -1);
        MY_ASSERT(dem == 6);
        const int ix = nAxis_X + 3, iy = nAxis_Y + 3;
        CMyArray<double> x, y;
        for (int s = 0; s < count; ++s) {
            x.Add(pts[s * 6 + ix]);
            y.Add(pts[s * 6 + iy]);
        }
        gcX.Add(x);
        gcY.Add(y);
        gcType.Add(CZRGraph::SolidLine);
        if (fVector_Len == 0) continue;
        CMyArray<double> sx, sy;
        for (int s = 0; s < count; ++s) {
            const double px = pts[s * 6 + ix], py = pts[s * 6 + iy];
            double vx = pts[s * 6 + nAxis_X], vy = pts[s * 6 + nAxis_Y];
            const double len2 = vx * vx + vy * vy;
            if (!(std::fabs(len2) <= 1e-6)) {
                const double f = fVector_Len / std::sqrt(len2);
                vx *= f;
                vy *= f;
            }
            sx.Add(px);
            sy.Add(py);
            sx.Add(px - vx);
            sy.Add(py - vy);
        }
        gcX.Add(sx);
        gcY.Add(sy);
        gcType.Add(CZRGraph::DashLine);
    }
    return 1;
}

int CCurve_Edit::DispXY(int nAxis_X, int nAxis_Y, double fVector_Len) {
    CMyArray<CMyArray<double>> gcX, gcY;
    CMyArray<int> types;
    if (DispXY_Series(nAxis_X, nAxis_Y, fVector_Len, gcX, gcY, types) != 1) return 0;
    CZRPlot::StyleArray styles;
    for (int i = 0; i < types.GetSize(); ++i) styles.Add(static_cast<CZRGraph::LineStyle>(types[i]));
    CZRPlot plot;
    plot.SetWindowMode(1);
    plot.AxisEqual();
    plot.Plot(gcX, gcY, 0, 500, 400, styles, CZRPlot::NameArray());
    return 1;
}
