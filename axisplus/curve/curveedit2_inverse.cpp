// Inverse kinematics of commands: user-space outlines into axis positions
// and axis-space outlines, with the identity or the curve's one conversion.
#include <string>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "basekit/containers/mypool.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// Parameter records of the outline inverse, reused across commands. The
// function-local static is created once even when two threads make the
// first call together.
CMyPoolSimple<C_CoordConv_2::tInv_Outline2AxisPos2_Param>& InvParamPool() {
    static CMyPoolSimple<C_CoordConv_2::tInv_Outline2AxisPos2_Param> pool;
    return pool;
}

C_CoordConv_2::tTarget TargetOfRow(const CMyMatx& m, int r) {
    C_CoordConv_2::tTarget t;
    t.Vector.Add(CMyVector<3>(m(r, 0), m(r, 1), m(r, 2)));
    t.Point.Add(CMyPoint<3>(m(r, 3), m(r, 4), m(r, 5)));
    return t;
}

// The outline through the axis rows at the given line times, saved from a
// slot emptied first: a pooled object's slot may still hold another run's
// speed plan, and the saved form would carry it.
void SaveAxisOutline(CMyMatx& rows, CMyArray<double> times, CBuffer& out) {
    CPooledController held;
    CCurveEdit_2::ClearOutLineSlot(held.Get(), 0);
    CCurveEdit_2::GetOutLineParameterFromPointsAndSectionTimes(held.Get(), 0, rows, times);
    SaveOutLineSlotToBuffer(held.Get(), 0, out);
}

}  // namespace

void CCurveEdit_2::ShowInvFailure(int nCmd, const CMyStringW& msg) {
    if (msg.GetLength() == 0) return;
    msg.Trace2Output();
    if (g_bCurveQuiet.load(std::memory_order_relaxed) == 1) return;
    const int p = msg.Find(u'第');
    if (p < 0) {
        msg.Trace2Output();
        msg.Message_Box(MB_OK);
        return;
    }
    MY_ASSERT(p >= 1);
    MY_ASSERT(p + 2 <= msg.GetLength());
    double number = 0.0;
    CMyStringW::ToDouble(msg.GetBuffer() + p + 2, number);
    const int open = msg.Find(u'[', p);
    MY_ASSERT(open >= 1);
    const int close = msg.Find(u']', open);
    MY_ASSERT(close >= 1);
    CMyStringW text(u"指令 [ ");
    text << std::to_string(nCmd).c_str() << u" ] [ " << number << u" ] 坐标不可到达 , 值为\n"
         << msg.Mid(open, close - open + 1);
    text.Message_Box(MB_OK);
}

void CCurveEdit_2::ReduceCloseCoordPoint(C_Cmd& cmd) {
    MY_ASSERT(cmd.m_gfLineTime.GetSize() == cmd.m_mOutline.GetRowCount());
    int i = 1;
    while (i < cmd.m_gfLineTime.GetSize()) {
        if (cmd.m_gfLineTime[i - 1] == cmd.m_gfLineTime[i]) {
            cmd.m_gfLineTime.RemoveData(i, 1);
            cmd.m_mOutline.DeleteRows(i, 1);
            for (int k = 0; k < cmd.m_giPointOffset.GetSize(); ++k)
                if (cmd.m_giPointOffset[k] >= i) cmd.m_giPointOffset[k] -= 1;
        } else {
            ++i;
        }
    }
}

int CCurveEdit_2::Cal_Inv_Cmd(int nCmd, C_Cmd& cmd, CMyArray<double> startPos, CMyArray<C_Conv>& convs) {
    if (convs.GetSize() == 0) {
        cmd.m_giIndexPoint = cmd.m_giPointOffset;
        cmd.m_cAxisSpeedParam = cmd.m_cCmd.m_cSpeedParam;
        cmd.m_mAxisPos = cmd.m_mOutline;
        if (cmd.m_gfLineTime.GetSize() > 0 && cmd.m_gfLineTime.GetEndData() > 0) {
            SaveAxisOutline(cmd.m_mAxisPos, cmd.m_gfLineTime, cmd.m_cOutline);
        } else {
            cmd.m_cOutline = CBuffer();
        }
        return 1;
    }
    if (convs.GetSize() != 1) {
        // This planner solves through one conversion only; a curve with more
        // is refused as an answer to the user, never as an end of the process.
        CMyStringW text;
        text.Format(u"第二曲线规划只支持 1 个逆解变换 , 当前有 %d 个 .", convs.GetSize());
        ShowCurveMessage(text);
        return 0;
    }
    const C_Conv& conv = convs[0];
    MY_ASSERT(cmd.m_gfLineTime.GetSize() >= 1);
    if (cmd.m_gfLineTime.GetEndData() == 0.0) {
        MY_ASSERT(cmd.m_mOutline.GetRowCount() == 1);
        MY_ASSERT(cmd.m_mOutline.GetColCount() == 6);
        const C_CoordConv_2::tTarget target = TargetOfRow(cmd.m_mOutline, 0);
        C_CoordConv_2::tLimit limit;
        limit.gfRefAxisPos = startPos;
        const CMyArray<double> pos = conv.m_cConv.Inv_RotateUnitRound(target, limit, 1);
        cmd.m_giIndexPoint = cmd.m_giPointOffset;
        cmd.m_cAxisSpeedParam = cmd.m_cCmd.m_cSpeedParam.GetSubAxis(conv.m_giPhyAxis);
        cmd.m_mAxisPos.CreateMatrix(1, pos.GetSize());
        for (int i = 0; i < pos.GetSize(); ++i) cmd.m_mAxisPos(0, i) = pos[i];
        cmd.m_cOutline = CBuffer();
        return pos.GetSize() == 0 ? 0 : 1;
    }
    cmd.m_cAxisSpeedParam = cmd.m_cCmd.m_cSpeedParam.GetSubAxis(conv.m_giPhyAxis);
    cmd.m_giIndexPoint = cmd.m_giPointOffset;
    // Given back to the pool on every way out, a report included.
    CMyPoolSimple_pTarget<C_CoordConv_2::tInv_Outline2AxisPos2_Param> held(InvParamPool(), 0);
    C_CoordConv_2::tInv_Outline2AxisPos2_Param& param = *held.GetTarget();
    param = C_CoordConv_2::tInv_Outline2AxisPos2_Param();
    param.cLimit.gfRefAxisPos = startPos;
    MY_ASSERT(cmd.m_mOutline.GetColCount() == 6);
    for (int r = 0; r < cmd.m_mOutline.GetRowCount(); ++r) param.gcTarget.Add(TargetOfRow(cmd.m_mOutline, r));
    param.gfSectionTime = cmd.m_gfLineTime;
    param.gnSectionIndex = cmd.m_giPointOffset;
    // The axis positions only: the outline is saved here, from an emptied slot.
    if (conv.m_cConv.Inv_Outline2AxisPos2(param, 0) != 1) {
        ShowInvFailure(nCmd, param.strMsg);
        return 0;
    }
    cmd.m_giIndexPoint = param.gnSectionIndex;
    cmd.m_mAxisPos = param.cAxisPos;
    SaveAxisOutline(cmd.m_mAxisPos, param.gfSectionTime, cmd.m_cOutline);
    return 1;
}

int CCurveEdit_2::Cal_Inv(const C_Cmd* prev, C_Cmd& cmd, int nCmd) {
    ReduceCloseCoordPoint(cmd);
    CMyArray<double> startPos;
    if (prev != nullptr && prev->m_mAxisPos.GetRowCount() > 0) {
        const int last = prev->m_mAxisPos.GetRowCount() - 1;
        for (int c = 0; c < prev->m_mAxisPos.GetColCount(); ++c) startPos.Add(prev->m_mAxisPos(last, c));
    }
    if (Cal_Inv_Cmd(nCmd, cmd, startPos, m_gcConv) != 1) return 0;
    MY_ASSERT(cmd.m_nState == STATE_OUTLINE);
    cmd.m_nState = STATE_INV;
    if (prev != nullptr) {
        CheckJoinByAxis(prev->m_cAxisSpeedParam.giAxis, prev->m_mAxisPos, cmd.m_cAxisSpeedParam.giAxis,
                        cmd.m_mAxisPos, "axis positions");
    }
    return 1;
}
