// The planner's outline stage: every command's outline in tool space, runs
// of single free-curve points planned as one free curve and split back into
// their commands, the cut into speed groups, the rotate-axis trimming and
// the conversion of every outline into axis positions (level 2).
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;

// The members the planning computes; a new run starts from none of them,
// so planning the same commands again gives the same result.
void ResetPlan(C_Cmd& c) {
    // The flag must be cleared because Cal_Curve_Outline reads it while counting commands; one
    // left set would restart the count at the wrong command.
    c.bBreakout = 0;
    c.giSection_End.SetArraySize(0);
    c.gcOutline_Pos.SetArraySize(0);
    c.gcOutline_Dir.SetArraySize(0);
    c.gfOutline_Time.SetArraySize(0);
    c.gfOutline_Curvature.SetArraySize(0);
    c.gcAxis_Pos.SetArraySize(0);
    c.gcAxis_Transit.SetArraySize(0);
    c.gfTransit_Time.SetArraySize(0);
}

}  // namespace

// Closes the open run at command c. The positions gathered in cRun are planned as one curve, the
// result is dealt out to the commands listed in gnMembers, and both collections are emptied for
// the next run.
void CCurve_Edit::Flush_FreeCurve_Run(C_Cmd& c, C_Cmd& cRun, CMyArray<int>& gnMembers) {
    MY_ASSERT(gnMembers.GetSize() > 0);
    MY_ASSERT(c.gcCmd_Pos.GetSize() >= 1 && c.gfSection_Vel.GetSize() >= 1);
    // A closing command reduced to one position adds no section: the run
    // closes at the member before it and the command is planned by itself.
    const bool bJoins = c.gcCmd_Pos.GetSize() >= 2;
    if (bJoins) {
        cRun.gcCmd_Pos.Add(c.gcCmd_Pos.GetEndData());
        cRun.gfSection_Vel.Add(c.gfSection_Vel.GetEndData());
        // The index comes from pointer distance, so c must be an element of m_gcCmd itself and not
        // a copy.
        gnMembers.Add(static_cast<int>(&c - m_gcCmd.GetData()));
    }
    CMyArray<double>& v = cRun.gfSection_Vel;
    // The last section takes the velocity of the one before it: 50, 50, 20 is planned as 50, 50,
    // 50. Only the run's copy changes; the closing command keeps its own values.
    if (v.GetSize() > 1 && v[v.GetSize() - 1] != v[v.GetSize() - 2]) v[v.GetSize() - 1] = v[v.GetSize() - 2];

    Cal_Outline_FreeCurve(cRun, m_nFreeCurve_IncPointCount);
    const int nPos = cRun.gcCmd_Pos.GetSize();
    MY_ASSERT(nPos == cRun.giSection_End.GetSize() + 1);
    // One section lies between two neighbouring positions and belongs to one member, so 4
    // positions need 3 section ends and 3 members.
    MY_ASSERT(gnMembers.GetSize() == nPos - 1);
    for (int i = 0; i + 1 < nPos; ++i) {
        C_Cmd& t = m_gcCmd[gnMembers[i]];
        // Neighbouring members share their boundary point. With section ends 4 and 9, member 0
        // takes points 0 to 4 and member 1 takes points 4 to 9.
        const int s = i == 0 ? 0 : cRun.giSection_End[i - 1];
        const int e = cRun.giSection_End[i];
        MY_ASSERT(s >= 0 && s <= e && e < cRun.gcOutline_Pos.GetSize());
        const int m = e - s + 1;
        t.gcOutline_Pos.SetArraySize(0);
        t.gcOutline_Dir.SetArraySize(0);
        t.giSection_End.SetArraySize(0);
        t.gfOutline_Time.SetArraySize(0);
        for (int k = 0; k < m; ++k) {
            t.gcOutline_Pos.Add(cRun.gcOutline_Pos[s + k]);
            // The run's directions go with its points, so the rotate-axis
            // trimming and conversion find a direction at every member.
            t.gcOutline_Dir.Add(cRun.gcOutline_Dir[s + k]);
            // Times are counted from the member's own first point, so each member starts at 0.
            t.gfOutline_Time.Add(cRun.gfOutline_Time[s + k] - cRun.gfOutline_Time[s]);
            if (k > 0) t.giSection_End.Add(k);
        }
        // The two velocities are spread over the m - 1 sections just made. With m = 5 the result
        // is first, first, first, second, which matches the four section ends.
        MY_ASSERT(t.gfSection_Vel.GetSize() == 2);
        if (m >= 3) {
            const double first = t.gfSection_Vel[0], second = t.gfSection_Vel[1];
            t.gfSection_Vel.SetArraySize(0);
            for (int k = 0; k < m - 2; ++k) t.gfSection_Vel.Add(first);
            t.gfSection_Vel.Add(second);
        } else {
            t.gfSection_Vel.SetArraySize(m - 1);
        }
        t.gcAxis_Pos.SetArraySize(0);
    }
    gnMembers.SetArraySize(0);
    cRun.gcCmd_Pos.SetArraySize(0);
    cRun.gfSection_Vel.SetArraySize(0);
    if (!bJoins) Cal_Outline_FreeCurve(c, 0);
}

// Takes the point index and the coordinates out of the conversion's error text and shows them with
// the command index. The text must have something before 第, then a number, then a bracketed part;
// an empty text shows nothing.
void CCurve_Edit::pShowErr(int iCmd, const CMyStringW& strError) {
    if (CurveEdit_TestMode.load() == 1) return;
    if (strError.GetLength() == 0) return;
    const int a = strError.Find(u"第");
    MY_ASSERT(a > 0);
    double fPointIndex = 0;
    // a + 2 skips 第 and the character after it: in "x第 3 点 [1,2]" a is 1 and reading starts at the
    // 3. The cut below keeps both brackets, giving "[1,2]".
    strError.ToDouble(a + 2, fPointIndex);
    const int b = strError.Find(u'[', a);
    MY_ASSERT(b > 0);
    const int c = strError.Find(u']', b);
    MY_ASSERT(c > 0);
    const CMyStringW strCoord = strError.Mid(b, c - b + 1);
    CMyStringW strMsg(u"指令 [ ");
    strMsg << iCmd << u" ] [ " << fPointIndex << u" ] 坐标不可到达 , 值为\n" << strCoord;
    strMsg.Message_Box(0);
}

// Returns at once when level 2 is already reached. The level is raised only at the very end, so
// after a failed conversion the next call plans again from ResetPlan.
int CCurve_Edit::Cal_Curve_Outline() {
    if (m_nState >= 2) return 1;
    if (Sort_Axis() != 1) return 0;
    if (m_nCurve_OutlineSlot < 0) {
        if (CurveEdit_TestMode.load() != 1)
            CurveEdit_ShowMessageBox(CMyStringW(u"请先调用 Set_Curve_Param 设置曲线参数 ."));
        return 0;
    }
    const int n = m_gcCmd.GetSize();
    if (n == 0) return 0;
    MY_ASSERT(m_gcCmd[0].nAttr == C_Cmd::kLine, u"Append 的第一个对象应该是 LinePos , 请检查");
    for (int j = 0; j < n; ++j) ResetPlan(m_gcCmd[j]);

    C_Cmd cRun;
    CMyArray<int> gnMembers;  // commands that gave the open run a section, in order
    int nFreeCurve_Offset = -1;
    int nRunCount = 0;
    // Read once, so one limit holds for the whole pass even if another thread changes the value.
    const int nBreakout = g_nFreeCurvePoint_Breakout_Count.load();
    for (int j = 0; j < n; ++j) {
        C_Cmd& cmd = m_gcCmd[j];
        MY_ASSERT(cmd.gfSection_Vel.GetSize() > 0);
        // A free-curve point may stay one only if a line or another free-curve point follows.
        // Otherwise it becomes a line, which closes the open run below; this is why no run is left
        // open after the loop.
        if (cmd.nAttr == C_Cmd::kFreeCurvePos) {
            if (j == n - 1) {
                cmd.nAttr = C_Cmd::kLine;
            } else if (m_gcCmd[j + 1].nAttr == C_Cmd::kFreeCurvePos) {
                // The first member brings two positions and each later one adds one. With a limit
                // of 3 the run holds 4 positions after three members, so the fourth point becomes
                // a line and closes it, provided another free-curve point follows.
                if (cRun.gcCmd_Pos.GetSize() > nBreakout) {
                    cmd.nAttr = C_Cmd::kLine;
                    cmd.bBreakout = 1;
                } else if (cmd.gfSection_Vel.GetEndData() < 1e-9) {
                    cmd.nAttr = C_Cmd::kLine;
                }
            } else if (m_gcCmd[j + 1].nAttr != C_Cmd::kLine) {
                cmd.nAttr = C_Cmd::kLine;
            }
        }
        // Has to come after the changes above, so that points just turned into lines count as
        // lines. With a limit of 3, four commands without a stop bring the count to 4 and the next
        // line breaks out.
        if (nRunCount > nBreakout && cmd.nAttr == C_Cmd::kLine) cmd.bBreakout = 1;
        if (cmd.gfSection_Vel.GetEndData() == 0.0 || cmd.bBreakout == 1)
            nRunCount = 0;
        else
            ++nRunCount;

        switch (cmd.nAttr) {
            case C_Cmd::kLine:
            case C_Cmd::kFreeCurve:
                if (nFreeCurve_Offset >= 0) {
                    // Set after the counting above, so closing a run does not by itself restart
                    // nRunCount.
                    cmd.bBreakout = 1;
                    Flush_FreeCurve_Run(cmd, cRun, gnMembers);
                    nFreeCurve_Offset = -1;
                } else {
                    Cal_Outline_FreeCurve(cmd, 0);
                }
                break;
            case C_Cmd::kArcCenter:
                Cal_Outline_Arc_Center2FreeCurve(cmd);
                Cal_Outline_FreeCurve(cmd, 0);
                break;
            case C_Cmd::kArc3Pos:
                Cal_Outline_Arc_3Point2Center(cmd);
                Cal_Outline_Arc_Center2FreeCurve(cmd);
                Cal_Outline_FreeCurve(cmd, 0);
                break;
            case C_Cmd::kFreeCurvePos:
                // Only the first member gives its start position; a later one adds just its end,
                // as its start is the end of the member before. Its outline stays empty until
                // Flush_FreeCurve_Run fills it.
                if (cmd.gcCmd_Pos.GetSize() == 2) {
                    if (nFreeCurve_Offset < 0) {
                        nFreeCurve_Offset = j;
                        cRun.gcCmd_Pos.Add(cmd.gcCmd_Pos[0]);
                        cRun.giAxis = cmd.giAxis;
                    }
                    cRun.gcCmd_Pos.Add(cmd.gcCmd_Pos[1]);
                    cRun.gfSection_Vel.Add(cmd.gfSection_Vel[0]);
                    gnMembers.Add(j);
                } else {
                    Cal_Outline_FreeCurve(cmd, 0);
                }
                break;
            case C_Cmd::kSpaceArc:
                Cal_Outline_SpaceArc_3Point2FreeCurve(cmd);
                Cal_Outline_FreeCurve(cmd, 0);
                break;
            case C_Cmd::kWaitTime:
            case C_Cmd::kWaitIoIn:
            case C_Cmd::kWaitAxisState: {
                CMyArray<double> dir;
                // The previous outline is already complete: a free-curve point followed by a wait
                // was turned into a line, which closed its run. The direction stays empty for a
                // first command or when the previous one has none.
                if (j > 0 && m_gcCmd[j - 1].gcOutline_Dir.GetSize() > 0) dir = m_gcCmd[j - 1].gcOutline_Dir.GetEndData();
                Cal_Outline_SinglePoint(cmd, dir);
                break;
            }
            default:
                MY_ASSERT(false);
        }
        // Free-curve points are left out because a member waiting in the run has no section ends
        // yet.
        if (cmd.nAttr != C_Cmd::kFreeCurvePos) MY_ASSERT(cmd.gfSection_Vel.GetSize() == cmd.giSection_End.GetSize());
    }
    MY_ASSERT(nFreeCurve_Offset == -1);
    Split_Group();
    if (m_gcConv_XYC.GetSize() > 0) {
        Trim_Outline();
        Join_Outline_Direction();
    }

    CMyStringW strError;
    for (int k = 0; k < n; ++k) {
        // Each conversion starts from the last axis position of the command before it, so the
        // commands must be converted in order. The start stays empty if that command produced no
        // axis position.
        CMyArray<double> start;
        if (k == 0) {
            start = m_gcInv_Conv.GetSize() > 0 ? m_gcInv_Conv[0].cConv.m_gfInit_Pos : m_gcCmd[0].gcCmd_Pos[0];
        } else if (m_gcCmd[k - 1].gcAxis_Pos.GetSize() > 0) {
            start = m_gcCmd[k - 1].gcAxis_Pos.GetEndData();
        }
        if (Append_Coord_Conv(m_gcCmd[k], start, strError) != 1) {
            pShowErr(k, strError);
            return 0;
        }
    }
    // Runs backwards so that a filled command can fill the one before it: if 3 and 4 are empty and
    // 5 is not, 4 takes its position from 5 and then 3 from 4. Empty commands at the very end have
    // no source and stay empty.
    for (int idx = n - 2; idx >= 0; --idx) {
        C_Cmd& c = m_gcCmd[idx];
        const C_Cmd& next = m_gcCmd[idx + 1];
        if (c.gcAxis_Pos.GetSize() > 0 || next.gcAxis_Pos.GetSize() == 0) continue;
        MY_ASSERT(c.gcCmd_Pos.GetSize() == 1);
        MY_ASSERT(next.gcCmd_Pos.GetSize() >= 1);
        MY_ASSERT(c.gcCmd_Pos[0] == next.gcCmd_Pos[0]);
        c.gcAxis_Pos.Add(next.gcAxis_Transit.GetSize() > 0 ? next.gcAxis_Transit[0] : next.gcAxis_Pos[0]);
    }
    Set_State(2);
    return 1;
}
