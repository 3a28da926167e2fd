// Import of the curve editor's commands, conversions and triggers into the
// planner's records, with the checks the planning stages rely on.
#include <cmath>
#include <string>

#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/math/nearlyequal.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

void FillDescription(const CCurve_Edit::C_Cmd& src, const CCurve_Edit::C_Param& param, CCurveEdit_2::tCmd_Data& d) {
    d.m_nAttr = src.nAttr;
    const int nRow = src.gcCmd_Pos.GetSize();
    const int nCol = src.giAxis.GetSize();
    d.m_mPos.CreateMatrix(nRow, nCol);
    for (int j = 0; j < nRow; ++j) {
        MY_ASSERT(src.gcCmd_Pos[j].GetSize() == nCol);
        if (nCol > 0) d.m_mPos.RowAssign(j, 0, nCol - 1, src.gcCmd_Pos[j].GetData());
    }
    d.m_giAxis = src.giAxis;
    d.m_giCombineVel = param.gbCombVel;
    d.m_gfSpeed = src.gfCmd_Vel;
    d.m_cSpeedParam.giAxis = param.giAxis;
    d.m_cSpeedParam.gfAxis_Vel = param.gfAxis_Vel;
    d.m_cSpeedParam.gfAxis_Acc = param.gfAxis_Acc;
    d.m_cSpeedParam.gfAxis_Jerk = param.gfAxis_Jerk;
    d.m_gfCenter = src.gfArc_Center;
    d.m_giArcAxis = src.giArc_Axis;
    d.m_nTurns = src.nRound;
    d.m_fDelay = src.fDelay;
    d.m_nWaitTarget = src.nWaitTarget;
    d.m_nWaitState = src.nWaitState;
}

// 0 after the message when a limit of entry i is not above 0 (a NaN is not);
// the text is the one the speed-parameter check gives for that limit.
int CheckLimitsAboveZero(const CCurveEdit_2::C_SpeedParam& sp) {
    const int n = sp.giAxis.GetSize();
    MY_ASSERT(sp.gfAxis_Vel.GetSize() >= n && sp.gfAxis_Acc.GetSize() >= n && sp.gfAxis_Jerk.GetSize() >= n);
    for (int i = 0; i < n; ++i) {
        const WCHAR* format = nullptr;
        if (!(sp.gfAxis_Vel[i] > 0))
            format = u"gfAxis_Vel[%d] 值异常 .";
        else if (!(sp.gfAxis_Acc[i] > 0))
            format = u"gfAxis_Acc[%d] 值异常 .";
        else if (!(sp.gfAxis_Jerk[i] > 0))
            format = u"gfAxis_Jerk[%d] 值异常 .";
        if (format) {
            CMyStringW text;
            text.Format(format, i);
            CCurveEdit_2::ShowCurveMessage(text);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int CCurveEdit_2::Import(CCurve_Edit& edit) {
    const int nOld = m_gcCmd.GetSize();
    const int nNew = edit.m_gcCmd.GetSize();
    MY_ASSERT(nOld <= nNew);

    // The program generator has no action for a track-length trigger; the
    // curve is refused before anything of the records changes.
    for (int i = 0; i < edit.m_gcTrig.GetSize(); ++i) {
        if (edit.m_gcTrig[i].nAttr != 7) continue;
        CMyStringW text(u"触发点[");
        text << i << u"] 的类型 7 ( 轨迹长度触发 ) 不支持第二曲线规划 .";
        ShowCurveMessage(text);
        return 0;
    }

    // The new commands are read in place rather than copied out first, and
    // the list grows once. A slot beyond the size may still hold an element
    // from before a shrink, so every new record starts from a fresh one.
    m_gcCmd.ExpandMem(nNew);
    for (int i = nOld; i < nNew; ++i) {
        m_gcCmd.IncSize();
        C_Cmd& c = m_gcCmd.GetEndData();
        c = C_Cmd();
        FillDescription(edit.m_gcCmd[i], edit.m_cUser_Param, c.m_cOrg);
        c.m_nState = STATE_NONE;
    }

    // A free-curve point is outlined together with the points that follow
    // it, so the trailing run of them is planned again with the new commands,
    // and every speed group that reaches that run is cut.
    if (nOld < nNew) {
        int k = 0;
        for (int i = nOld - 1; i >= 0; --i) {
            if (m_gcCmd[i].m_cOrg.m_nAttr != 4) {
                k = i;
                break;
            }
            m_gcCmd[i].m_nState = STATE_NONE;
        }
        for (int g = 0; g < m_gcSpeedGroup.GetSize(); ++g) {
            if (m_gcSpeedGroup[g].m_nEndCmd >= k) {
                m_gcSpeedGroup.SetArraySize(g);
                break;
            }
        }
    }

    m_gcTrig.SetArraySize(0);
    for (int i = 0; i < edit.m_gcTrig.GetSize(); ++i) {
        const CCurve_Edit::CTrig_Info& s = edit.m_gcTrig[i];
        if (s.nAttr == 8) continue;
        CTrig_Info t;
        t.m_nState = 0;
        t.m_nGroup = -2;
        t.m_nRefPoint = s.nRef_Point;
        t.m_fPosOffset = s.fPos_Offset;
        t.m_fTimeOffset = s.fTime_Offset;
        t.m_nAttr = s.nAttr;
        t.m_nTarget = s.nTarget;
        t.m_nVal = s.nValue;
        t.m_fVal = s.fValue;
        t.m_gfSpeed = s.gfSpeed;
        m_gcTrig.Add(t);
    }

    const int nConv = edit.m_gcInv_Conv.GetSize();
    m_gcConv.SetArraySize(nConv);
    for (int k = 0; k < nConv; ++k) {
        const CCurve_Edit::C_Conv& s = edit.m_gcInv_Conv[k];
        MY_ASSERT(s.cConv_Org.m_gcConv.GetSize() > 0);
        // Built from a fresh record: the conversion chain is added to what the
        // target holds, and the entry may hold the previous import's chain.
        m_gcConv[k] = C_Conv();
        s.To_CoordConv_2User(m_gcConv[k].m_cConv);
        m_gcConv[k].m_giVirAxis = s.giVirtual_Axis;
        m_gcConv[k].m_giPhyAxis = s.giPhysical_Axis;
    }

    m_iThreadID = edit.m_nTrajectory_Thread;
    m_iTrigThreadID = edit.m_nTrig_Thread;
    m_iOutLineSlot = edit.m_nCurve_OutlineSlot;

    const int bNoCombineFlags = edit.m_cUser_Param.gbCombVel.GetSize() == 0;
    for (int n = 0; n < m_gcCmd.GetSize(); ++n) {
        tCmd_Data& d = m_gcCmd[n].m_cOrg;
        const int nCol = d.m_mPos.GetColCount();
        const int nRow = d.m_mPos.GetRowCount();
        if (bNoCombineFlags) {
            d.m_giCombineVel.SetArraySize(nCol);
            d.m_giCombineVel.Fill(1);
        }
        MY_ASSERT(d.m_giAxis.GetSize() <= d.m_giCombineVel.GetSize());
        if (m_gcConv.GetSize() > 0) {
            const C_Conv& conv = m_gcConv.GetEndData();
            MY_ASSERT(d.m_cSpeedParam.giAxis.GetSize() >= conv.m_giPhyAxis.GetSize());
            // With a conversion the first three columns are the tool
            // direction; a command without them cannot be converted.
            MY_ASSERT(nCol >= 3);
            for (int r = 0; r < nRow; ++r) {
                const double* p = d.m_mPos(r);
                MY_ASSERT(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) >= 1e-9);
            }
        } else if (d.m_cSpeedParam.giAxis.GetSize() == 0) {
            // Shown whatever the quiet flag says: the application must learn
            // that it never set the curve's speed parameters.
            CMyStringW(u"检查到输入轴速度数量为 0 , 是否正确调用 Curve_Set_Param ?").Message_Box(MB_OK);
            return 0;
        }
        if (!CheckLimitsAboveZero(d.m_cSpeedParam)) return 0;
        if (n > 0 && nRow > 0) {
            // Each column is joined to the predecessor's column of the same
            // axis: the two commands need not hold their axes in the same
            // order or number, and nothing beyond the predecessor's row is
            // read. Axes the predecessor does not drive have no joint.
            const tCmd_Data& p = m_gcCmd[n - 1].m_cOrg;
            const int pRow = p.m_mPos.GetRowCount();
            if (pRow > 0) {
                for (int i = 0; i < nCol && i < d.m_giAxis.GetSize(); ++i) {
                    const int j = p.m_giAxis.Find(d.m_giAxis[i]);
                    if (j < 0 || j >= p.m_mPos.GetColCount()) continue;
                    MY_ASSERT(IsNearlyEqual(p.m_mPos(pRow - 1, j), d.m_mPos(0, i)),
                              CString(("command " + std::to_string(n) + " does not start where command " +
                                       std::to_string(n - 1) + " ends, axis " + std::to_string(d.m_giAxis[i]))
                                          .c_str()));
                }
            }
        }
    }
    return 1;
}
