// A command's outline into axis positions, in the order of the used-axis
// parameters: directly, through the inverse kinematics of the conversion
// record, or through the rotate-axis conversion whose C axis follows the
// path direction with a timed transition into the command.
#include <cfloat>
#include <cmath>
#include <numbers>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/outline_sampling.h"
#include "axisplus/math/coord2axis.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using MT = C_MathTool_OnController;
using PointList = CMyArray<CMyArray<double>>;
// Rotary positions are counted in turns outside the solver and in radians inside it; this factor
// converts between them.
constexpr double kTwoPi = 2 * std::numbers::pi;

// Used-axis index of every command axis (appended to the used list when
// missing there).
void AddUsedAxes(CMyArray<int>& used, const CMyArray<int>& axes) {
    // Missing axes go to the end, so indexes found earlier stay valid, and the search before each
    // addition keeps an axis from entering twice.
    for (int i = 0; i < axes.GetSize(); ++i)
        if (used.Find(axes[i]) < 0) used.Add(axes[i]);
}

// i counts the units of the chain, so it fits values already passed through UserAxisPos2Unit, not
// values in user order.
bool IsRotary(const C_CoordConv_Extend& chain, int i) {
    MY_ASSERT(i >= 0 && i < chain.m_gcConv.GetSize());
    return chain.m_gcConv[i].nType == C_CoordConv_Extend::kRotateAxis;
}

// Exchanges value ic with the last one, drops the last (the rotation the
// conversion appends becomes the C column) and scales X, Y and C.
void ToUserXYC(CMyArray<double>& p, int ix, int iy, int ic, const CCurve_Edit::C_Conv_XYC& xyc) {
    // With ic = 2, scale 2 and offset 5, the row {x, y, 10, 0.25} becomes {x, y, 0.25} and then C
    // = (0.25 + 5) * 2 = 10.5. The last value must be copied before it is removed. X and Y are
    // only scaled, because their offsets already sit in the target point set by
    // Set_Rotate_Conv2Controller.
    const int last = p.GetSize() - 1;
    MY_ASSERT(ic >= 0 && ic < last && ix < last && iy < last);
    p[ic] = p[last];
    p.RemoveData(last, 1);
    p[ix] *= xyc.fScale_X;
    p[iy] *= xyc.fScale_Y;
    p[ic] = (p[ic] + xyc.fOffset_C) * xyc.fScale_C;
}

}  // namespace

// Returns 1 on success and 0 on a refusal. Unusable settings are shown in a box and leave strError
// alone, while a solver failure is handed back in strError for the caller to report. start holds
// the position the curve stands at, in used-axis order; it may be empty. A rotate-axis record
// takes precedence over an inverse record.
int CCurve_Edit::Append_Coord_Conv(C_Cmd& cmd, const CMyArray<double>& start, CMyStringW& strError) {
    CMyArray<int>& used = m_cUsing_Param.giAxis;

    if (m_gcConv_XYC.GetSize() == 0 && m_gcInv_Conv.GetSize() == 0) {
        AddUsedAxes(used, cmd.giAxis);
        const int nUsed = used.GetSize();
        cmd.gcAxis_Pos.SetArraySize(0);
        for (int p = 0; p < cmd.gcOutline_Pos.GetSize(); ++p) {
            const CMyArray<double>& pt = cmd.gcOutline_Pos[p];
            MY_ASSERT(pt.GetSize() <= cmd.giAxis.GetSize());
            CMyArray<double> row;
            row.SetArraySize(nUsed);
            // Used axes that this command does not name stay at 0. With used axes {0, 1, 2},
            // command axes {2, 0} and point {7, 8}, the row is {8, 0, 7}.
            row.Fill(0.0);
            for (int k = 0; k < pt.GetSize(); ++k) {
                const int u = used.Find(cmd.giAxis[k]);
                MY_ASSERT(u >= 0);
                row[u] = pt[k];
            }
            cmd.gcAxis_Pos.Add(row);
        }
    } else if (m_gcConv_XYC.GetSize() == 0) {
        const C_Conv& conv = m_gcInv_Conv[0];
        if (conv.nConfig != 1 && conv.nConfig != 2) {
            CMyStringW text;
            text.Format(u"反解配置的构型 nType = %d 不受支持 , 只能是 1 或 2 .", conv.nConfig);
            CurveEdit_ShowMessageBox(text);
            return 0;
        }
        MY_ASSERT(conv.giVirtual_Axis.GetSize() == 6);
        // giCoord tells the solver which outline column holds each of the six virtual axes, since
        // a command may list them in another order.
        CMyArray<int> giCoord;
        for (int l = 0; l < 6; ++l) {
            const int k = cmd.giAxis.Find(conv.giVirtual_Axis[l]);
            if (k < 0) {
                CMyStringW text;
                text.Format(u"通过 Set_Inv_Param 设置的 giVirtual_Axis[%d] = %d 不在轨迹指令中 .", l,
                            conv.giVirtual_Axis[l]);
                CurveEdit_ShowMessageBox(text);
                return 0;
            }
            giCoord.Add(k);
        }
        const CMyArray<int>& phys = conv.giPhysical_Axis;
        AddUsedAxes(used, phys);
        // Without a start position the solver begins from user position 0 on every physical axis.
        CMyArray<double> init;
        init.SetArraySize(phys.GetSize());
        init.Fill(0.0);
        if (start.GetSize() > 0) {
            for (int n = 0; n < phys.GetSize(); ++n) {
                const int i = used.Find(phys[n]);
                MY_ASSERT(i >= 0 && i < start.GetSize());
                init[n] = start[i];
            }
        }
        // The conversion to units must come first: it also brings the values into chain order,
        // which IsRotary relies on. Only then are turns made radians, so 0.25 becomes about 1.571.
        init = conv.UserAxisPos2Unit(init, 1);
        for (int i = 0; i < init.GetSize(); ++i)
            if (IsRotary(conv.cConv, i)) init[i] *= kTwoPi;

        PointList out;
        {
            // The inner block limits how long the controller is borrowed; the rows in out are kept
            // beyond it.
            CPooledController solver;
            Set_Inv_Conv2Controller(solver.Get(), conv);
            C_Coord2Axis c2a;
            const WCHAR* err =
                c2a.Outline2AxisPos(solver.Get(), cmd.gcOutline_Pos, cmd.giSection_End, giCoord, init, out, 0);
            if (err != nullptr) {
                // The text lives in the borrowed object: copied before it goes back.
                strError = err;
                return 0;
            }
        }
        MY_ASSERT(out.GetSize() == cmd.gcOutline_Pos.GetSize());
        MY_ASSERT(out.GetSize() > 0 && out[0].GetSize() == phys.GetSize());
        const int nUsed = used.GetSize();
        cmd.gcAxis_Pos.SetArraySize(0);
        for (int p = 0; p < out.GetSize(); ++p) {
            CMyArray<double> unit = out[p];
            // The way back runs in reverse: radians to turns while the values are still in chain
            // order, then units to user values in the order of phys.
            for (int i = 0; i < unit.GetSize(); ++i)
                if (IsRotary(conv.cConv, i)) unit[i] /= kTwoPi;
            const CMyArray<double> user = conv.UnitAxisPos2User(unit, 1);
            CMyArray<double> row;
            row.SetArraySize(nUsed);
            row.Fill(0.0);
            for (int n = 0; n < user.GetSize(); ++n) {
                const int u = used.Find(phys[n]);
                MY_ASSERT(u >= 0);
                row[u] = user[n];
            }
            cmd.gcAxis_Pos.Add(row);
        }
        MY_ASSERT(cmd.giAxis.GetSize() == 6);
        MY_ASSERT(conv.cConv.m_gcConv.GetSize() == used.GetSize());
    } else {
        const C_Conv_XYC& xyc = m_gcConv_XYC[0];
        MY_ASSERT(m_cUsing_Param.Check_Valid() == 1);
        const int ix = used.Find(xyc.iBindAxis_X);
        const int iy = used.Find(xyc.iBindAxis_Y);
        const int ic = used.Find(xyc.iBindAxis_C);
        // Each index is tied to its own message, and the loop below stops at the first axis that
        // is missing from the used list.
        const struct {
            int index;
            const char16_t* format;
            int id;
        } bindings[3] = {
            {ix, u"通过 Set_Rotate_Axis 设置的 iBindAxis_X = %d 没有在 Set_Curve_Param 中设置相关参数 , 或者没有设置这个轴的位置 .",
             xyc.iBindAxis_X},
            {iy, u"通过 Set_Rotate_Axis 设置的 iBindAxis_Y = %d 没有在 Set_Curve_Param 中设置相关参数 , 或者没有设置这个轴的位置 .",
             xyc.iBindAxis_Y},
            {ic, u"通过 Set_Rotate_Axis 设置的 iBindAxis_C = %d 没有在 Set_Curve_Param 中设置相关参数 , 或者没有设置这个轴的位置 .",
             xyc.iBindAxis_C},
        };
        for (const auto& b : bindings) {
            if (b.index >= 0) continue;
            CMyStringW text;
            text.Format(b.format, b.id);
            CurveEdit_ShowMessageBox(text);
            return 0;
        }

        MY_ASSERT(cmd.gcOutline_Dir.GetSize() >= 1);
        const CMyArray<double>& d0 = cmd.gcOutline_Dir[0];
        const CMyArray<double>& d1 = cmd.gcOutline_Dir.GetEndData();
        MY_ASSERT(d0.GetSize() > ix && d0.GetSize() > iy && d1.GetSize() > ix && d1.GetSize() > iy);
        // Angles are in turns, with 0 along +x and 0.25 along +y.
        double fStartDir = std::atan2(d0[iy], d0[ix]) / std::numbers::pi / 2;
        double fEndDir = std::atan2(d1[iy], d1[ix]) / std::numbers::pi / 2;
        // A direction with almost no part in the X/Y plane has no meaningful angle. {0.05, 0, 1}
        // stays below 0.1 and passes a null pointer, so the C axis is not turned towards noise.
        double* pStartDir = std::fabs(d0[iy]) + std::fabs(d0[ix]) > 0.1 ? &fStartDir : nullptr;
        double* pEndDir = std::fabs(d1[iy]) + std::fabs(d1[ix]) > 0.1 ? &fEndDir : nullptr;

        // Only this mode works on a calculation controller of its own.
        CPooledController held;
        DEZUvavevUzavurodu& ctl = held.Get();
        Set_Rotate_Conv2Controller(ctl);
        C_Coord2Axis c2a;
        if (start.GetSize() > 0) {
            MY_ASSERT(ic < start.GetSize());
            // This undoes the C formula in ToUserXYC: with scale 2 and offset 5, a start at 10
            // gives 10 / 2 - 5 = 0 turns.
            const double fStartC = start[ic] / xyc.fScale_C - xyc.fOffset_C;
            c2a.Conv(ctl, -9, -9, cmd.gcOutline_Pos, cmd.gcAxis_Pos, cmd.giSection_End, &cmd.gcAxis_Transit, ix, iy,
                     fStartC, pStartDir, pEndDir);
        } else {
            // With nowhere to come from, the rotation starts at 0 and no directions are passed.
            c2a.Conv(ctl, -9, -9, cmd.gcOutline_Pos, cmd.gcAxis_Pos, cmd.giSection_End, &cmd.gcAxis_Transit, ix, iy,
                     0.0, nullptr, nullptr);
        }
        for (int p = 0; p < cmd.gcAxis_Pos.GetSize(); ++p) ToUserXYC(cmd.gcAxis_Pos[p], ix, iy, ic, xyc);

        PointList& T = cmd.gcAxis_Transit;
        const int nT = T.GetSize();
        cmd.gfTransit_Time.SetArraySize(0);
        if (nT > 0) {
            // The turn has to be measured before the loop below converts T, while its last column
            // is still the bare rotation in turns. Times run evenly at one unit per radian: a
            // quarter turn over 5 rows ends at pi/2 in steps of pi/8. A single row gets 0, which
            // avoids dividing by zero.
            const double W = std::fabs(T[0].GetEndData() - T[nT - 1].GetEndData()) * kTwoPi;
            for (int j = 0; j < nT; ++j) cmd.gfTransit_Time.Add(nT > 1 ? W * j / (nT - 1) : 0.0);
        }
        for (int j = 0; j < nT; ++j) ToUserXYC(T[j], ix, iy, ic, xyc);

        // The conversion can add outline points, so directions and times are sampled again from
        // the outline as it now stands; otherwise their counts would no longer match the axis
        // rows. A command with one point keeps what it had.
        if (cmd.gcOutline_Pos.GetSize() > 1) {
            const int d = cmd.gcOutline_Pos[0].GetSize();
            MY_ASSERT(m_gbOutline_CombVel.GetSize() == d);
            CMyArray<double> flat;
            MT::Conv_2d_1d(cmd.gcOutline_Pos, flat);
            ctl.SetPositionPoints(0, flat.GetData(), d, cmd.gcOutline_Pos.GetSize());
            ctl.GetOutLineParameterFromPoints(0, m_gbOutline_CombVel.GetData(), 0);
            const COutlineSampling o = SampleOutlineSlot(ctl, 0, 0, 0.0, -1, d);
            CMyArray<double> dirs;
            // The sampling returns pointers, so the values are copied into the command while the
            // controller is still held.
            dirs.SetArraySize(d * o.nCount);
            for (int i = 0; i < d * o.nCount; ++i) dirs[i] = o.pDir[i];
            MT::Conv_1d_2d(dirs, d, o.nCount, cmd.gcOutline_Dir);
            cmd.gfOutline_Time.SetArraySize(o.nCount);
            for (int i = 0; i < o.nCount; ++i) cmd.gfOutline_Time[i] = o.pTime[i];
            if (start.GetSize() > 0 && nT > 0) {
                const double gap = MT::Get_Vector_Length(MT::Get_Vector_Sub(start, T[0]));
                // The limit is 2^-13, about 0.00012: a gap of 0.00001 passes and 0.001 does not.
                // The negated comparison also catches a gap that is not a number.
                if (!(gap <= std::sqrt(std::sqrt(DBL_EPSILON)))) {
                    PointList shown;
                    shown.Add(start);
                    shown.Append(T);
                    MT::Disp_Points(u"cCmd.gcAxis_Transit", shown, 1);
                    MY_ASSERT(false);
                }
                // The small remaining gap is closed, so this command begins exactly where the
                // previous one ended.
                T[0] = start;
            }
        }
    }

    if (Appending_Using_Param() != 1) return 0;
    // Whichever mode ran, each axis row needs its outline time. The direct and inverse modes leave
    // the times as they came in and therefore must keep the number of points.
    MY_ASSERT(cmd.gfOutline_Time.GetSize() == cmd.gcAxis_Pos.GetSize());
    return 1;
}

// Builds slot 0 as two translations, X and Y, followed by a rotation about the z axis through the
// origin.
void CCurve_Edit::Set_Rotate_Conv2Controller(DEZUvavevUzavurodu& ctl) {
    MY_ASSERT(m_gcConv_XYC.GetSize() >= 1);
    const C_Conv_XYC& xyc = m_gcConv_XYC[0];
    ctl.BeginSetSpaceCoordinatesConversion(0);
    double fTransDir1[3] = {1, 0, 0};
    double fTransDir2[3] = {0, 1, 0};
    ctl.AddTranslationConversionAxis(0, fTransDir1, 0);
    ctl.AddTranslationConversionAxis(0, fTransDir2, 0);
    double fRotatePoint3[3] = {0, 0, 0};
    double fRotateVector3[3] = {0, 0, 1};
    ctl.AddRotateConversionAxis(0, fRotatePoint3, fRotateVector3, 0);
    // The X and Y offsets enter negated as the target point, so offsets of 3 and -4 give {-3, 4,
    // 0}.
    double fTargetPoint[3] = {-xyc.fOffset_X, -xyc.fOffset_Y, 0};
    ctl.AddOrgTargetPoint(0, 2, fTargetPoint, 0, -1, 1);
    // The target vector points along +x, the direction for which the path angle is 0 turns.
    double fTargetVector[3] = {1, 0, 0};
    ctl.AddOrgTargetVector(0, 2, fTargetVector, 0, -1, 1);
}

void CCurve_Edit::Set_Inv_Conv2Controller(DEZUvavevUzavurodu& ctl, const C_Conv& conv) {
    // Limits take the same conversion as positions, so they arrive in chain order. With ratio 2
    // and offset 5, a user limit of 2 becomes (2 - 5) / 2 = -1.5.
    const CMyArray<double> gfMin_Pos = conv.UserAxisPos2Unit(conv.gfPhy_LimitMin, 1);
    const CMyArray<double> gfMax_Pos = conv.UserAxisPos2Unit(conv.gfPhy_LimitMax, 1);
    conv.cConv.Add2Controller(ctl, gfMin_Pos, gfMax_Pos);
}
