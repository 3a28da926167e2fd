// Point-list conversions of a command's working copy: arcs by centre, arcs
// through three points and space arcs become free curves (kind 1), and
// repeated consecutive points are removed.
#include <cmath>
#include <limits>

#include "axisplus/curve/curveedit2.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/math/mypoint.h"
#include "basekit/matrix/computergraphicfunctions.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcStep = kPi / 36;  // 5 degrees
constexpr int kMinArcSegments = 20;
constexpr double kCollinear = 2.220446049250313e-16;  // 2^-52
constexpr int kSpaceArcSectionPoints = 10;

}  // namespace

int CCurveEdit_2::Cal_Arc_Center2FreeCurve(C_Cmd& cmd) {
    tCmd_Data& d = cmd.m_cCmd;
    MY_ASSERT(d.m_nAttr == 2);
    MY_ASSERT(d.m_gfCenter.GetSize() == 2);
    MY_ASSERT(d.m_giArcAxis.GetSize() == 2);
    const int nCol = d.m_mPos.GetColCount();
    const int i0 = d.m_giArcAxis[0], i1 = d.m_giArcAxis[1];
    MY_ASSERT(i0 != i1 && i0 >= 0 && i0 < nCol && i1 >= 0 && i1 < nCol);
    MY_ASSERT(d.m_mPos.GetRowCount() == 2 && nCol >= 2);
    MY_ASSERT(d.m_nTurns >= 0);
    MY_ASSERT(d.m_gfSpeed.GetSize() == 2);

    const double* S = d.m_mPos(0);
    const double* E = d.m_mPos(1);
    const double c0 = d.m_gfCenter[0], c1 = d.m_gfCenter[1];
    const double a0 = std::atan2(S[i1] - c1, S[i0] - c0);
    double a1 = std::atan2(E[i1] - c1, E[i0] - c0);
    if (a1 < a0) a1 += 2 * kPi;
    if (d.m_nTurns > 0) a1 += 2 * kPi * d.m_nTurns;
    // The turn count is the caller's: a count whose points the point matrix
    // cannot hold (its rows times columns an int) is refused before anything
    // is built, rather than cut to a wrong arc.
    const double fSegments = (a1 - a0) / kArcStep;
    const int nMaxPoints = std::numeric_limits<int>::max() / nCol;
    if (!(fSegments + 1 <= nMaxPoints)) {
        CMyStringW text;
        text.Format(u"圆弧的圈数 %d 过大 , 转换后的点数超过 %d .", d.m_nTurns, nMaxPoints);
        ShowCurveMessage(text);
        return 0;
    }
    int n = static_cast<int>(fSegments);
    if (n <= kMinArcSegments) n = kMinArcSegments;
    const double da = (a1 - a0) / n;
    const double r0 = std::hypot(S[i0] - c0, S[i1] - c1);
    const double r1 = std::hypot(E[i0] - c0, E[i1] - c1);
    const double dr = (r1 - r0) / n;

    CMyMatx m;
    m.CreateMatrix(n + 1, nCol);
    m.RowAssign(0, 0, nCol - 1, S);
    for (int j = 1; j < n; ++j) {
        double* row = m(j);
        for (int k = 0; k < nCol; ++k) row[k] = S[k] + (E[k] - S[k]) / n * j;
        const double r = r0 + dr * j;
        const double a = a0 + da * j;
        row[i0] = c0 + r * std::cos(a);
        row[i1] = c1 + r * std::sin(a);
    }
    m.RowAssign(n, 0, nCol - 1, E);

    // The first speed runs every segment, then the end speed: built in one
    // pass rather than by an insertion per point.
    const double va = d.m_gfSpeed[0], ve = d.m_gfSpeed[1];
    d.m_gfSpeed.SetArraySize(n + 1);
    for (int j = 0; j < n; ++j) d.m_gfSpeed[j] = va;
    d.m_gfSpeed[n] = ve;
    d.m_mPos = m;
    d.m_nAttr = 1;
    return 1;
}

int CCurveEdit_2::Cal_Arc_3Point2FreeCurve(C_Cmd& cmd) {
    tCmd_Data& d = cmd.m_cCmd;
    MY_ASSERT(d.m_nAttr == 3);
    if (d.m_mPos.GetRowCount() == 3) {
        MY_ASSERT(d.m_nTurns >= 1);
        d.m_mPos.DeleteRows(2, 1);
    }
    MY_ASSERT(d.m_mPos.GetRowCount() == 2);
    MY_ASSERT(d.m_gfCenter.GetSize() == 2);
    // Such a command arrives with the plane {0, 1}; after pre-treatment has
    // moved its columns the pair names where they went. The start and end are
    // read from the same two columns in which the centre is later used, so
    // the three points always lie in one plane.
    if (d.m_giArcAxis.GetSize() == 0) {
        d.m_giArcAxis.Add(0);
        d.m_giArcAxis.Add(1);
    }
    MY_ASSERT(d.m_giArcAxis.GetSize() == 2);
    const int nCol = d.m_mPos.GetColCount();
    const int i0 = d.m_giArcAxis[0], i1 = d.m_giArcAxis[1];
    MY_ASSERT(i0 != i1 && i0 >= 0 && i0 < nCol && i1 >= 0 && i1 < nCol);

    using Pt2 = CComputerGraphicFunctions::Pt2;
    const double p0[2] = {d.m_mPos(0, i0), d.m_mPos(0, i1)};
    const double p1[2] = {d.m_gfCenter[0], d.m_gfCenter[1]};
    const double p2[2] = {d.m_mPos(1, i0), d.m_mPos(1, i1)};
    const double m01[2] = {(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2};
    const double q[2] = {p0[1] - p1[1], -(p0[0] - p1[0])};
    const double m12[2] = {(p2[0] + p1[0]) / 2, (p2[1] + p1[1]) / 2};
    const double r[2] = {p2[1] - p1[1], -(p2[0] - p1[0])};
    if (std::fabs(q[0] * r[1] - q[1] * r[0]) < kCollinear) {
        ShowCurveMessage(u"三点共线不能构成圆弧 .");
        return 0;
    }
    Pt2 a, aq, b, bq;
    a.m_Val[0] = m01[0];
    a.m_Val[1] = m01[1];
    aq.m_Val[0] = m01[0] + q[0];
    aq.m_Val[1] = m01[1] + q[1];
    b.m_Val[0] = m12[0];
    b.m_Val[1] = m12[1];
    bq.m_Val[0] = m12[0] + r[0];
    bq.m_Val[1] = m12[1] + r[1];
    const Pt2 c = CComputerGraphicFunctions::Get2StraigtLineCrossPoint2D(a, aq, b, bq);
    const double cx = c.m_Val[0], cy = c.m_Val[1];
    const double a0 = std::atan2(p0[1] - cy, p0[0] - cx);
    double am = std::atan2(p1[1] - cy, p1[0] - cx);
    double ae = std::atan2(p2[1] - cy, p2[0] - cx);
    if (am < a0) am += 2 * kPi;
    if (ae < a0) ae += 2 * kPi;
    d.m_gfCenter[0] = cx;
    d.m_gfCenter[1] = cy;
    if (!(a0 <= am && am <= ae)) {
        // Clockwise: mirror the plane so that the counter-clockwise arc of
        // the centre conversion runs clockwise in the real plane.
        const int t = d.m_giArcAxis[0];
        d.m_giArcAxis[0] = d.m_giArcAxis[1];
        d.m_giArcAxis[1] = t;
        const double v = d.m_gfCenter[0];
        d.m_gfCenter[0] = d.m_gfCenter[1];
        d.m_gfCenter[1] = v;
    }
    if (d.m_nTurns > 0) d.m_mPos.RowAssign(1, 0, nCol - 1, d.m_mPos(0));
    d.m_nAttr = 2;
    return Cal_Arc_Center2FreeCurve(cmd);
}

int CCurveEdit_2::Cal_Outline_SpaceArc3P2FreeCurve(C_Cmd& cmd) {
    tCmd_Data& d = cmd.m_cCmd;
    MY_ASSERT(d.m_mPos.GetColCount() == 3);
    const int n = d.m_mPos.GetRowCount();
    CMyArray<CMyPoint<3>> pts;
    pts.SetArraySize(n);
    for (int i = 0; i < n; ++i) pts[i] = CMyPoint<3>(d.m_mPos(i));
    CMyArray<CMyVector<3>> none;
    if (ZR_VovoziVuzodoverExtend_Client_Internal::PolyArc3D_InterSpace(pts, kSpaceArcSectionPoints, none, 1.0) != 1)
        return 0;
    const int nOut = (n - 1) * kSpaceArcSectionPoints + 1;
    MY_ASSERT(pts.GetSize() == nOut);
    MY_ASSERT(d.m_gfSpeed.GetSize() == n);
    CMyMatx m;
    m.CreateMatrix(nOut, 3);
    CMyArray<double> speed;
    speed.SetArraySize(nOut);
    for (int i = 0; i < nOut; ++i) {
        for (int k = 0; k < 3; ++k) m(i, k) = pts[i].m_Val[k];
        speed[i] = d.m_gfSpeed[i / kSpaceArcSectionPoints];
    }
    d.m_mPos = m;
    d.m_gfSpeed = speed;
    d.m_nAttr = 1;
    return 1;
}

void CCurveEdit_2::ReduceSamePoint(C_Cmd& cmd) {
    tCmd_Data& d = cmd.m_cCmd;
    if (d.m_nAttr != 0 && d.m_nAttr != 1 && d.m_nAttr != 4) return;
    const int nCol = d.m_mPos.GetColCount();
    int i = 1;
    while (i < d.m_mPos.GetRowCount()) {
        bool same = true;
        for (int k = 0; k < nCol && same; ++k) {
            const double v = d.m_mPos(i - 1, k) - d.m_mPos(i, k);
            same = (v >= -1e-6 && v <= 1e-6);
        }
        if (same) {
            d.m_mPos.DeleteRows(i, 1);
            d.m_gfSpeed.RemoveData(i - 1, 1);
        } else {
            ++i;
        }
    }
}
