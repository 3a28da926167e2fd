#include "drawconv/plt/pltcurvewalk.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

using t2DCurve = IC_My2DFileTranslate::t2DCurve;

// The arc's samples stop here even when rounding of a tiny sweep would give
// more than the 101 of a normal one.
constexpr int kMaxArcPoints = 1000;

// The craft of an element: param 0 truncated toward zero; false when it is
// not a finite number in the int range.
bool CraftOf(const SPLITED_PLT_CMD& g, int* craft) {
    const double p = g.param[0];
    if (!(p > -2147483649.0 && p < 2147483648.0)) return false;
    *craft = static_cast<int>(p);
    return true;
}

// A new curve without points at the end of curves, made in place (no copy
// of its points). The slot may hold a curve from before the array was
// emptied: its points go, their storage is used again.
t2DCurve& NewCurve(CMyArray<t2DCurve>& curves, int craft) {
    curves.IncSize();
    t2DCurve& c = curves.GetEndData();
    c.iCraft = craft;
    c.cPoints.SetArraySize(0);
    return c;
}

void AddDot(CMyArray<t2DCurve>& curves, int craft, const VECTOR& at, double scale) {
    NewCurve(curves, craft).cPoints.Add(CMyPoint<2>(at.x * scale, at.y * scale));
}

bool Apart(const VECTOR& a, const VECTOR& b) { return std::hypot(a.x - b.x, a.y - b.y) > DBL_EPSILON; }

void Fail(std::string* why, const char* what, int index) {
    if (!why) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s at element %d", what, index);
    *why = text;
}

}  // namespace

double PltCurveScale(int option) { return option == 1 ? 0.0036363636363636364 : 0.025; }

CPltCurveWalk::CPltCurveWalk(int option, CMyArray<t2DCurve>& curves) : m_Curves(curves), m_dScale(PltCurveScale(option)) {
    m_Curves.SetArraySize(0);
}

void CPltCurveWalk::Walk(const SPLITED_PLT_CMD* g) {
    const int i = m_nIndex++;
    if (!g || !m_nResult) return;
    CMyArray<t2DCurve>& curves = m_Curves;
    const double scale = m_dScale;
    VECTOR& cur = m_Cur;
    int& curCraft = m_nCurCraft;
    int& lastKind = m_nLastKind;
    std::string* why = &m_strWhy;
    int craft = 0;
    switch (g->type) {
        case 8:
            lastKind = 8;
            if (g->points.GetSize() != 1 || !CraftOf(*g, &craft)) {
                Fail(why, "malformed pen-down element", i);
                m_nResult = 0;
                break;
            }
            cur = g->points[0];
            curCraft = craft;
            break;
        case 9:
            if (lastKind == 8) AddDot(curves, curCraft, cur, scale);
            lastKind = 9;
            break;
        case 10: {
            lastKind = 10;
            const int n = g->points.GetSize();
            if (n < 1 || !CraftOf(*g, &craft)) {
                Fail(why, "malformed polyline element", i);
                m_nResult = 0;
                break;
            }
            if (Apart(cur, g->points[0])) AddDot(curves, curCraft, cur, scale);
            t2DCurve& c = NewCurve(curves, craft);
            c.cPoints.SetArraySize(n);
            const VECTOR* from = g->points.GetData();
            CMyPoint<2>* to = c.cPoints.GetData();
            for (int k = 0; k < n; ++k) to[k] = CMyPoint<2>(from[k].x * scale, from[k].y * scale);
            curCraft = craft;
            cur = g->points[n - 1];
            break;
        }
        case 25: {
            lastKind = 25;
            if (g->points.GetSize() != 1 || !CraftOf(*g, &craft)) {
                Fail(why, "malformed arc element", i);
                m_nResult = 0;
                break;
            }
            const VECTOR start = g->points[0];
            const VECTOR centre(g->param[1], g->param[2]);
            const VECTOR v = start - centre;
            const double r = v.Length();
            const double s = -g->param[3] * 2 * 3.141592653589793 / 360;
            const double step = 0.01 * s;
            // A sweep of zero (or one too small to step through, or not a
            // number) and a start on the centre draw nothing: the current
            // point is the arc's start.
            if (!(r > 0) || !(std::fabs(step) > 0) || !std::isfinite(step)) {
                cur = start;
                break;
            }
            if (Apart(cur, start)) AddDot(curves, curCraft, cur, scale);
            double theta0 = std::atan(v.x / v.y);
            if (v.y < 0) theta0 += 3.141592653589793;
            t2DCurve& c = NewCurve(curves, craft);
            const double limit = std::fabs(1.001 * s);
            for (double t = 0; std::fabs(t) < limit && c.cPoints.GetSize() < kMaxArcPoints; t += step)
                c.cPoints.Add(CMyPoint<2>(centre.x + r * std::sin(theta0 + t), centre.y + r * std::cos(theta0 + t)));
            const CMyPoint<2>& last = c.cPoints.GetEndData();
            cur = VECTOR(last.m_Val[0], last.m_Val[1]);
            for (int k = 0; k < c.cPoints.GetSize(); ++k) {
                c.cPoints[k].m_Val[0] *= scale;
                c.cPoints[k].m_Val[1] *= scale;
            }
            curCraft = craft;
            break;
        }
        default:
            break;
    }
}

int CPltCurveWalk::Finish(std::string* why) {
    if (!m_nResult) {
        if (why) *why = m_strWhy;
        return 0;
    }
    if (m_nLastKind == 8) AddDot(m_Curves, m_nCurCraft, m_Cur, m_dScale);
    m_nLastKind = 0;
    return 1;
}

int PltGroupsToCurves(const CPltCmdArray& groups, int option, CMyArray<t2DCurve>& curves, std::string* why) {
    CPltCurveWalk walk(option, curves);
    for (int i = 0; i < groups.GetSize() && walk.Good(); ++i) walk.Walk(groups.GetAt(i));
    return walk.Finish(why);
}
