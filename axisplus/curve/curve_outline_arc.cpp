// Arcs are planned as free curves: each arc command is rewritten for good
// into a list of points along the arc with one speed per section.
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/math/mypoint.h"
#include "basekit/matrix/computergraphicfunctions.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMinArcSections = 20;
// The most sections a command's lists can count: its points and speeds are
// arrays of int size, one more entry than the sections.
constexpr double kMaxArcSections = std::numeric_limits<int>::max() - 1;
constexpr int kSpaceArcSectionPoints = 10;

using Pt2 = CComputerGraphicFunctions::Pt2;

double AngleAbout(const Pt2& p, const Pt2& c) { return std::atan2(p[1] - c[1], p[0] - c[0]); }

}  // namespace

void CCurve_Edit::Cal_Outline_Arc_Center2FreeCurve(C_Cmd& cmd) {
    MY_ASSERT(cmd.gfArc_Center.GetSize() == 2);
    MY_ASSERT(cmd.giArc_Axis.GetSize() == 2);
    const int nPoint = cmd.gcCmd_Pos.GetSize();
    MY_ASSERT(nPoint >= 1);
    const int dim = cmd.gcCmd_Pos[0].GetSize();
    MY_ASSERT(dim >= 2);
    if (nPoint == 1) {
        MY_ASSERT(cmd.nRound >= 1);
    } else {
        MY_ASSERT(nPoint == 2);
        MY_ASSERT(cmd.gcCmd_Pos[1].GetSize() == dim);
    }
    const int a = cmd.giArc_Axis[0], b = cmd.giArc_Axis[1];
    MY_ASSERT(a != b);
    MY_ASSERT(a >= 0 && a < dim && b >= 0 && b < dim);
    MY_ASSERT(cmd.nRound >= 0);

    const CMyArray<double> P0 = cmd.gcCmd_Pos[0];
    const CMyArray<double> Pe = cmd.gcCmd_Pos[nPoint - 1];
    const Pt2 S(P0[a], P0[b]), E(Pe[a], Pe[b]);
    const Pt2 C(cmd.gfArc_Center[0], cmd.gfArc_Center[1]);
    const double ts = AngleAbout(S, C);
    double te = AngleAbout(E, C);
    if (ts > te) te += 2 * kPi;
    if (cmd.nRound > 0) te += 2 * kPi * cmd.nRound;

    // One section per 5 degrees; the small allowance keeps whole multiples
    // (a quarter, a half, a full turn) from losing a section to rounding.
    // The turn count comes from the caller: a count whose sections the
    // command's lists cannot count (the int range) is refused before anything
    // is built, rather than cut to a wrong arc.
    const double fSections = (te - ts) / (kPi / 36) + 1e-9;
    MY_ASSERT(fSections <= kMaxArcSections, u"arc of more sections than a curve command can hold (nRound too large)");
    int n = static_cast<int>(fSections);
    if (n <= kMinArcSections) n = kMinArcSections;
    const double dt = (te - ts) / n;
    const double rs = std::hypot(S[0] - C[0], S[1] - C[1]);
    const double re = std::hypot(E[0] - C[0], E[1] - C[1]);
    const double dr = (re - rs) / n;

    MY_ASSERT(cmd.gfCmd_Vel.GetSize() >= 1);
    const double v0 = cmd.gfCmd_Vel[0];
    CMyArray<CMyArray<double>> points;
    points.Add(P0);
    for (int j = 1; j < n; ++j) {
        CMyArray<double> p;
        p.SetArraySize(dim);
        for (int k = 0; k < dim; ++k) p[k] = P0[k] + j * ((Pe[k] - P0[k]) / n);
        const double r = rs + j * dr, t = ts + j * dt;
        p[a] = C[0] + r * std::cos(t);
        p[b] = C[1] + r * std::sin(t);
        points.Add(p);
    }
    points.Add(Pe);
    // The first speed runs every section: v0 once per new inner point (and
    // once more for a one-point circle) in front of the speeds after it,
    // built in one pass rather than by an insertion per point.
    const int nInsert = (n - 1) + (nPoint == 1 ? 1 : 0);
    CMyArray<double> vel;
    for (int j = 0; j <= nInsert; ++j) vel.Add(v0);
    vel.Append(cmd.gfCmd_Vel.GetData() + 1, cmd.gfCmd_Vel.GetSize() - 1);
    cmd.gfCmd_Vel = vel;
    MY_ASSERT(points.GetSize() == n + 1);
    cmd.gcCmd_Pos = points;
    cmd.gfSection_Vel = cmd.gfCmd_Vel;
    cmd.nAttr = C_Cmd::kFreeCurve;
}

void CCurve_Edit::Cal_Outline_Arc_3Point2Center(C_Cmd& cmd) {
    if (cmd.gcCmd_Pos.GetSize() == 3) {
        MY_ASSERT(cmd.nRound >= 1);
        MY_ASSERT(cmd.gcCmd_Pos[2] == cmd.gcCmd_Pos[0]);
        cmd.gcCmd_Pos.RemoveData(2, 1);
    }
    MY_ASSERT(cmd.gcCmd_Pos.GetSize() == 2);
    MY_ASSERT(cmd.giArc_Axis.GetSize() == 2);
    MY_ASSERT(cmd.gfArc_Center.GetSize() == 2);
    const int a = cmd.giArc_Axis[0], b = cmd.giArc_Axis[1];
    const CMyArray<double>& P0 = cmd.gcCmd_Pos[0];
    const CMyArray<double>& P1 = cmd.gcCmd_Pos[1];
    MY_ASSERT(a >= 0 && b >= 0 && a < P0.GetSize() && b < P0.GetSize() && a < P1.GetSize() && b < P1.GetSize());
    const Pt2 S(P0[a], P0[b]), E(P1[a], P1[b]);
    const Pt2 M(cmd.gfArc_Center[0], cmd.gfArc_Center[1]);

    const Pt2 base1((S[0] + M[0]) / 2, (S[1] + M[1]) / 2);
    const Pt2 u1(S[1] - M[1], -(S[0] - M[0]));
    const Pt2 base2((E[0] + M[0]) / 2, (E[1] + M[1]) / 2);
    const Pt2 u2(E[1] - M[1], -(E[0] - M[0]));
    if (std::fabs(u1[0] * u2[1] - u1[1] * u2[0]) < DBL_EPSILON) {
        CurveEdit_ShowMessageBox(CMyStringW(u"三点共线不能构成圆弧 ."));
        MY_ASSERT(false);
    }
    const Pt2 C = CComputerGraphicFunctions::Get2StraigtLineCrossPoint2D(
        base1, Pt2(base1[0] + u1[0], base1[1] + u1[1]), base2, Pt2(base2[0] + u2[0], base2[1] + u2[1]));

    const double ts = AngleAbout(S, C);
    double tm = AngleAbout(M, C), te = AngleAbout(E, C);
    if (ts > tm) tm += 2 * kPi;
    if (ts > te) te += 2 * kPi;
    cmd.gfArc_Center[0] = C[0];
    cmd.gfArc_Center[1] = C[1];
    if (!(ts <= tm && tm <= te)) {
        // The arc through M turns the other way: the pair (and with it the
        // centre's values) is exchanged.
        const int t = cmd.giArc_Axis[0];
        cmd.giArc_Axis[0] = cmd.giArc_Axis[1];
        cmd.giArc_Axis[1] = t;
        const double c = cmd.gfArc_Center[0];
        cmd.gfArc_Center[0] = cmd.gfArc_Center[1];
        cmd.gfArc_Center[1] = c;
    }
    if (cmd.nRound > 0) cmd.gcCmd_Pos[1] = CMyArray<double>(cmd.gcCmd_Pos[0]);
    cmd.nAttr = C_Cmd::kArcCenter;
}

void CCurve_Edit::Cal_Outline_SpaceArc_3Point2FreeCurve(C_Cmd& cmd) {
    const int n = cmd.gcCmd_Pos.GetSize();
    CMyArray<CMyPoint<3>> pts;
    for (int i = 0; i < n; ++i) {
        const CMyArray<double>& p = cmd.gcCmd_Pos[i];
        MY_ASSERT(p.GetSize() == 3);
        pts.Add(CMyPoint<3>(p[0], p[1], p[2]));
    }
    CMyArray<CMyVector<3>> none;
    MY_ASSERT(ZR_VovoziVuzodoverExtend_Client_Internal::PolyArc3D_InterSpace(pts, kSpaceArcSectionPoints, none, 1.0) ==
              1);
    MY_ASSERT(cmd.gfCmd_Vel.GetSize() == n);
    MY_ASSERT(pts.GetSize() == (n - 1) * kSpaceArcSectionPoints + 1);
    CMyArray<CMyArray<double>> points;
    cmd.gfSection_Vel.SetArraySize(0);
    for (int i = 0; i < pts.GetSize(); ++i) {
        CMyArray<double> p;
        p.SetArraySize(3);
        for (int k = 0; k < 3; ++k) p[k] = pts[i][k];
        points.Add(p);
        const int j = i / kSpaceArcSectionPoints;
        cmd.gfSection_Vel.Add(cmd.gfCmd_Vel[j < n - 1 ? j : n - 1]);
    }
    cmd.gcCmd_Pos = points;
    cmd.gfCmd_Vel = cmd.gfSection_Vel;
    cmd.nAttr = C_Cmd::kFreeCurve;
}
