// CCurve_Edit::Export: the commands of an editor as the segments and waits of
// a curve file, the curve parameters as its one speed record.
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_format.h"
#include "basekit/hooks/vcdumpmessage.h"

// Walks the commands in order and gathers points in S until a command ends the segment. Lines and
// the three list kinds end it behind their points; arcs and waits also end the one before them.
// Arcs are converted in place, so an export changes the editor. An unsupported command raises the
// report and leaves the entries closed so far in format.
int CCurve_Edit::Export(CCurve_Format& format) {
    using Point = CCurve_Format::CCurve_Point;
    using Segment = CCurve_Format::CCurve_SmoothCurve;

    // Both lists are replaced and msg is set at the end. Other members, such as nExport and
    // ex_var, keep what the caller put there.
    format.curve_list.SetArraySize(0);
    CCurve_Format::CSpeedParam speed;
    speed.axis_id = m_cUser_Param.giAxis;
    speed.axis_vel = m_cUser_Param.gfAxis_Vel;
    speed.axis_acc = m_cUser_Param.gfAxis_Acc;
    speed.axis_jerk = m_cUser_Param.gfAxis_Jerk;
    format.speed_list.SetArraySize(0);
    format.speed_list.Add(speed);

    // One record is enough to switch to split positions; its content is not read here.
    const int bSplit = m_gcInv_Conv.GetSize() > 0 ? 1 : 0;
    Point P;
    Segment S;
    int nUser = 1;
    int nPoint = 0;

    // With a conversion record a position is (vector, point), three each.
    auto takePosition = [&](const CMyArray<double>& pos) {
        if (bSplit) {
            MY_ASSERT(pos.GetSize() == 6, "Export: a position of a curve with a conversion record holds six values");
            pos.GetSubArray(0, 3, P.vector);
            pos.GetSubArray(3, 3, P.point);
        } else {
            // P is reused for every point, so the vector is emptied explicitly.
            P.vector.SetArraySize(0);
            P.point = pos;
        }
    };
    // Both numbers count points alone, user_index from 1 and point_index from 0; waits take none.
    auto addPoint = [&]() {
        P.user_index = nUser++;
        P.speed_index = 0;
        P.point_index = nPoint++;
        S.smooth_curve.Add(P);
    };
    auto closeSegment = [&]() {
        // Adds the points, or the wait if one is set, and otherwise nothing, so repeated calls
        // leave no empty entries.
        if (S.smooth_curve.GetSize() > 0) {
            MY_ASSERT(S.nWaitItem == CCurve_Format::kSegment, "Export: a wait entry holds points");
            format.curve_list.Add(S);
            S.smooth_curve.SetArraySize(0);
        } else if (S.nWaitItem >= 0) {
            format.curve_list.Add(S);
            S.nWaitItem = CCurve_Format::kSegment;
        }
    };
    // Position 0 of a list command is where the curve stands (the end of the
    // command before it, already exported); its own positions follow, and
    // the speed list gives position k the speeds k - 2 (or 0) and k - 1.
    auto addList = [&](const C_Cmd& cmd) {
        const CMyArray<double>& v = cmd.gfCmd_Vel;
        for (int k = 1; k < cmd.gcCmd_Pos.GetSize(); ++k) {
            takePosition(cmd.gcCmd_Pos[k]);
            const int i = k - 1;
            // Speeds 10, 20, 30 give the pairs (10, 10), (10, 20) and (20, 30).
            P.line_vel = v[i > 0 ? i - 1 : 0];
            P.end_vel = v[i];
            addPoint();
        }
        closeSegment();
    };

    for (int c = 0; c < m_gcCmd.GetSize(); ++c) {
        C_Cmd& cmd = m_gcCmd[c];
        switch (cmd.nAttr) {
            case C_Cmd::kLine:
            case C_Cmd::kFreeCurvePos:
                MY_ASSERT(cmd.gcCmd_Pos.GetSize() > 0 && cmd.gfCmd_Vel.GetSize() > 0);
                takePosition(cmd.gcCmd_Pos.GetEndData());
                P.line_vel = cmd.gfCmd_Vel[0];
                P.end_vel = cmd.gfCmd_Vel.GetEndData();
                addPoint();
                // A line becomes the last point of an open run of free-curve points, or a
                // one-point segment by itself.
                if (cmd.nAttr == C_Cmd::kLine) closeSegment();
                break;
            case C_Cmd::kFreeCurve:
                // Nothing is closed first, so the list joins an open segment.
                addList(cmd);
                break;
            case C_Cmd::kArcCenter:
                closeSegment();
                Cal_Outline_Arc_Center2FreeCurve(cmd);
                addList(cmd);
                break;
            case C_Cmd::kArc3Pos:
                closeSegment();
                // Order matters: the second conversion starts from the centre form the first one
                // produces.
                Cal_Outline_Arc_3Point2Center(cmd);
                Cal_Outline_Arc_Center2FreeCurve(cmd);
                addList(cmd);
                break;
            case C_Cmd::kSpaceArc:
                closeSegment();
                Cal_Outline_SpaceArc_3Point2FreeCurve(cmd);
                addList(cmd);
                break;
            case C_Cmd::kWaitTime:
                closeSegment();
                // Points are flushed before this is set, as closeSegment asserts that a wait holds
                // none.
                S.nWaitItem = CCurve_Format::kWaitTime;
                S.fWaitVal = cmd.fDelay;
                closeSegment();
                break;
            case C_Cmd::kWaitAxisState:
                closeSegment();
                S.nWaitItem = CCurve_Format::kWaitAxisState;
                S.nWaitTarget = cmd.nWaitTarget;
                S.fWaitVal = cmd.nWaitState;
                closeSegment();
                break;
            default:
                MY_ASSERT(false, "Export: a command of this kind has no place in a curve file");
        }
    }
    // Free-curve points at the end of the list are still open here and would otherwise be lost.
    closeSegment();
    format.msg = u"从 CCurve_Edit 导出到本格式";
    return 1;
}
