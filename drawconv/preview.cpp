// The preview of a drawing on the drawing canvas, and the picture display
// that this platform does not offer.

#include <algorithm>
#include <cfloat>
#include <string>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/my2dfiletranslate.h"

namespace {

constexpr unsigned kWhite = 0xffffff;
constexpr unsigned kBlack = 0;
// The dot circles' radius and the curve numbers' height, in pixels.
constexpr double kDotPixels = 3;
constexpr double kNumberPixels = 12;

// The decimal text of a curve number (craft + 2, which no craft overflows).
std::u16string NumberText(int craft) {
    const std::string digits = std::to_string(static_cast<long long>(craft) + 2);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

int C_My2DFileTranslate::Draw2DC(const CMyArray<t2DCurve>& drawing, CDrawBoardDc& dc, CMyArray<CMyPoint<2>> marks,
                                 int showNumbers, int showPoints, double scale) {
    const int width = dc.GetBackDrawDcWidth();
    const int height = dc.GetBackDrawDcHeight();
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    for (int i = 0; i < drawing.GetSize(); ++i) {
        const CMyArray<CMyPoint<2>>& points = drawing[i].cPoints;
        for (int k = 0; k < points.GetSize(); ++k) {
            minX = std::min(minX, points[k].m_Val[0]);
            minY = std::min(minY, points[k].m_Val[1]);
            maxX = std::max(maxX, points[k].m_Val[0]);
            maxY = std::max(maxY, points[k].m_Val[1]);
        }
    }
    // A drawing without points is fitted like a point at the origin, so the
    // canvas keeps a finite, invertible view.
    if (minX > maxX) minX = minY = maxX = maxY = 0;
    // Pixels per drawing unit; the "+ 1" keeps a drawing of no extent drawable.
    const double sx = width / (maxX - minX + 1);
    const double sy = height / (maxY - minY + 1);
    double s = sy > sx ? sx : sy;
    const double r = kDotPixels / s;  // always from the fitted scale
    if (scale != 0) s = scale;
    dc.SetDispAreaFromOrgPointAndScale(float(minX), float(-height / s - minY), float(s), float(s));
    dc.SetRotateDegAndScale(0, 1, -1);  // y upwards
    MY_ASSERT(marks.GetSize() == 0);
    dc.PainBackGround(kWhite);

    for (int i = 0; i < drawing.GetSize(); ++i) {
        const CMyArray<CMyPoint<2>>& points = drawing[i].cPoints;
        CMyArray<float> xs;
        CMyArray<float> ys;
        for (int k = 0; k < points.GetSize(); ++k) {
            xs.Add(float(points[k].m_Val[0]));
            ys.Add(float(points[k].m_Val[1]));
        }
        if (showPoints == 1)
            for (int k = 0; k < xs.GetSize(); ++k)
                dc.DrawEllipse(float(xs[k] - r), float(ys[k] - r), float(xs[k] + r), float(ys[k] + r), false, 0, kBlack,
                               0);
        dc.DrawContinueLine(xs, ys, 0, kBlack, 0);
        if (showNumbers == 1 && xs.GetSize() > 0) {
            // Text is written along the axes: with y upwards it would stand
            // on its head, so the number is written with y downwards, where
            // the first point is (x, -y), and the view is turned back.
            const std::u16string number = NumberText(drawing[i].iCraft);
            dc.SetRotateDegAndScale(0, 1, 1);
            dc.Text(xs[0], -ys[0], float(kNumberPixels / s), number.c_str(), kBlack, 0xFFFFFFFF);
            dc.SetRotateDegAndScale(0, 1, -1);
        }
    }
    return 1;
}

int C_My2DFileTranslate::ShowPic(const CMyArray<t2DCurve>& /*drawing*/, CMyStringW /*title*/) {
    MY_ASSERT(false, u"C_My2DFileTranslate::ShowPic: there is no picture display; preview with Draw2DC");
    return 0;
}
