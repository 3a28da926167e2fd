// The debug dumps of C_MathTool_OnController: a message box, a plot window
// and an HP-GL pen path file. No controller, no argument changed.
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/plot/zrplot.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

// Builds the whole text first and shows it in one box. An empty list gives just the title and a
// count of 0.
void C_MathTool_OnController::Disp_Points(const WCHAR* title, const PointList& points, int step) {
    CString text = title;
    text.AppendFormat(u"\n数量 %d", points.GetSize());
    for (int i = 0; i < points.GetSize(); ++i) {
        const CMyArray<double>& p = points[i];
        text.AppendFormat(u"\nP %d [ %d ] = ( ", i, p.GetSize());
        for (int k = 0; k < p.GetSize(); ++k) {
            text += CParameterInOutDlg_Base::FormatDouble(p[k], 16);
            text += u", ";
        }
        text += u")";
        // Only the value 1 adds the differences, and the first point has no predecessor. From (1,
        // 2.5) to (4, 6.5) the addition is the length 5.00000000 and the vector (3, 4). Neighbours
        // of different size fail the assertion in Get_Vector_Sub before any box appears.
        if (step == 1 && i >= 1) {
            const CMyArray<double> d = Get_Vector_Sub(p, points[i - 1]);
            text.AppendFormat(u" , + %.8f ( ", Get_Vector_Length(d));
            for (int k = 0; k < d.GetSize(); ++k) {
                text += CParameterInOutDlg_Base::FormatDouble(d[k], 16);
                text += u", ";
            }
            text += u")";
        }
    }
    AfxMessageBox(text, MB_OK);
}

void C_MathTool_OnController::Disp_Points_Plot(const WCHAR* title, const PointList& points) {
    CMyArray<double> x, y;
    const CMyArray<double>& first = points[0];  // an empty list: the container's report
    // The first point decides the layout: a single point is drawn as its values over their index,
    // one-value points as a series over the point number, and everything else as the second value
    // over the first.
    if (points.GetSize() == 1) {
        for (int k = 0; k < first.GetSize(); ++k) {
            x.Add(k);
            y.Add(first[k]);
        }
    } else if (first.GetSize() == 1) {
        for (int j = 0; j < points.GetSize(); ++j) {
            x.Add(j);
            y.Add(points[j][0]);
        }
    } else {
        for (int j = 0; j < points.GetSize(); ++j) {
            x.Add(points[j][0]);
            y.Add(points[j][1]);
        }
    }
    CZRPlot plot;
    plot.SetWindowMode(1);
    plot.Plot(CString(title), x, y, 0, 500, 400, CZRGraph::SolidLine, CString());
}

int C_MathTool_OnController::Export_PLT(const WCHAR* fileName, const PointList& points, int iX, int iY,
                                        int append) {
    const CMyStringW path = CMyFileCopy::GetAbsPath(CMyStringW(fileName));
    // An unopened file makes the first write fail: the result is then 0.
    CMsgFileLog file(path, append != 0);
    // The result of each write is carried in ok, so the first failure ends the loop and no later
    // point is written.
    bool ok = file.LogMsg(AFormat("SP%d;\r\n", 1).c_str()) != 0;
    for (int i = 0; ok && i < points.GetSize(); ++i) {
        const CMyArray<double>& p = points[i];
        // The pen travels raised to the first point and draws to the others. iX and iY choose the
        // coordinates, so swapping them swaps the axes of the drawing.
        ok = file.LogMsg(AFormat(i == 0 ? "PU%f,%f;\r\n" : "PD%f,%f;\r\n", p[iX], p[iY]).c_str()) != 0;
    }
    if (ok && points.GetSize() == 0) (void)points[0];  // at least one point: the container's report
    file.CloseFileLog();
    return ok ? 1 : 0;
}
