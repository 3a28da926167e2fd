// The move commands of a curve: lines, free-curve points, arcs, free curves
// and space arcs, each with its start row and its mark trigger.
#include <cmath>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Both arc builders pass this text to Begin_Cmd, which shows it when the curve holds no command to
// start from.
const char16_t* const kArcNoStart = u"插入圆弧前需要先通过 Append_Line_Pos 指定起点 .";

double Distance2(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// The comparison is exact, with no tolerance: rows (15, 7) and (15, 7.0000001) differ. Rows of
// different length are never the same.
bool SameRow(const CMyArray<double>& a, const CMyArray<double>& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (int i = 0; i < a.GetSize(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

// Gives the row a new command starts from, in the axis order of gnAxis_ID. An axis the last
// command has continues from that command's last row, and an axis it lacks takes its value from
// `first`. With the last row (10, 20) on axes [0, 1], the axes [2, 0] and first = (7, 15) give (7,
// 10). The curve must already hold a command, because the last one is read without a check.
CMyArray<double> CCurve_Edit::Build_Start_Row(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& first) const {
    const C_Cmd& last = m_gcCmd[m_gcCmd.GetSize() - 1];
    MY_ASSERT(last.gcCmd_Pos.GetSize() > 0);
    const CMyArray<double>& lastRow = last.gcCmd_Pos[last.gcCmd_Pos.GetSize() - 1];
    MY_ASSERT(lastRow.GetSize() == last.giAxis.GetSize());
    CMyArray<double> row;
    for (int j = 0; j < gnAxis_ID.GetSize(); ++j) {
        const int k = last.giAxis.Find(gnAxis_ID[j]);
        // `first` may be shorter than the axis list, even empty, as long as the previous command
        // supplies the axes it does not cover.
        MY_ASSERT(k >= 0 || j < first.GetSize());
        row.Add(k >= 0 ? lastRow[k] : first[j]);
    }
    return row;
}

// Runs after the parameter checks and before a command is built. Passing emptyText makes a start
// point compulsory, while nullptr lets the command open an empty curve, so the result is then 1.
int CCurve_Edit::Begin_Cmd(int* pIndex, const char16_t* emptyText) {
    Begin_Append();
    Set_State(1);
    // This is the position the command will get once stored. It is written before the refusal
    // below, so a caller sees an index even when 0 is returned. Begin_Append has to run first,
    // since it can change the count.
    if (pIndex != nullptr) *pIndex = Get_Cmd_Count();
    if (emptyText != nullptr && Get_Cmd_Count() == 0) {
        CurveEdit_ShowMessageBox(CMyStringW(emptyText));
        return 0;
    }
    return 1;
}

CCurve_Edit::C_Cmd CCurve_Edit::New_Cmd(int nAttr, int nMark, const CMyArray<int>& gnAxis_ID) {
    C_Cmd cmd;
    cmd.nMark = nMark;
    cmd.nAttr = nAttr;
    cmd.giAxis = gnAxis_ID;
    return cmd;
}

// Last step of the builders that append moves. A null pIndex does more than skip the index: the
// command then gets no mark trigger either.
int CCurve_Edit::Store_Cmd(C_Cmd& cmd, const int* pIndex) {
    // The section parameters belong to one command: they move into this one and the member is
    // reset for the next. A builder that refuses earlier never gets here, so they stay pending for
    // the following command.
    cmd.cAxis_Param = m_cSection_Param;
    m_cSection_Param = C_Param();
    m_gcCmd.Add(cmd);
    // The command has just been added, so count - 1 is its own index, the same number Begin_Cmd
    // gave the caller.
    if (pIndex != nullptr) MY_ASSERT(Append_Mark_Trig(Get_Cmd_Count() - 1, cmd.nMark) == 1);
    return 1;
}

// Ties the mark to a command through its index, so nIndex must refer to the command list as it
// stands now. The trigger fields not set here keep their defaults.
int CCurve_Edit::Append_Mark_Trig(int nIndex, int nMark) {
    CTrig_Info t;
    t.nRef_Point = nIndex;
    t.nAttr = CTrig_Info::kUserMark;
    t.nValue = nMark;
    m_gcTrig.Add(t);
    return 1;
}

// Shared by lines and free-curve points. The result has two rows, start and target, or only the
// target when the curve is empty or already stands there.
int CCurve_Edit::Append_Point_Cmd(int nAttr, const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos,
                                  double fVel, double fEnd_Vel, int nMark, int* pIndex) {
    // The check comes before Begin_Cmd, so a refusal here leaves the caller's index unwritten and
    // does not set the state.
    if (Check_Param1(gnAxis_ID, gfPos, fVel, fEnd_Vel) != 1) return 0;
    Begin_Cmd(pIndex, nullptr);
    C_Cmd cmd = New_Cmd(nAttr, nMark, gnAxis_ID);
    bool bSingle = true;
    if (Get_Cmd_Count() > 0) {
        CMyArray<double> start = Build_Start_Row(gnAxis_ID, gfPos);
        if (!SameRow(start, gfPos)) {
            cmd.gcCmd_Pos.Add(start);
            bSingle = false;
        }
    }
    cmd.gcCmd_Pos.Add(gfPos);
    cmd.gfCmd_Vel.Add(fVel);
    // There is one speed for each row. Two rows take fVel and fEnd_Vel, while a single row takes
    // fVel alone and fEnd_Vel is not stored.
    if (!bSingle) cmd.gfCmd_Vel.Add(fEnd_Vel);
    return Store_Cmd(cmd, pIndex);
}

int CCurve_Edit::Append_Line_Pos(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                                 double fEnd_Vel, int nMark, int& nCmd_Index) {
    return Append_Point_Cmd(C_Cmd::kLine, gnAxis_ID, gfPos, fVel, fEnd_Vel, nMark, &nCmd_Index);
}

// Without an index the command is stored with mark 0 and adds no trigger, though it still takes up
// an index in the curve.
int CCurve_Edit::Append_Line_Pos_Ex(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                                    double fEnd_Vel) {
    return Append_Point_Cmd(C_Cmd::kLine, gnAxis_ID, gfPos, fVel, fEnd_Vel, 0, nullptr);
}

int CCurve_Edit::Append_FreeCurve_Pos(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                                      double fEnd_Vel, int nMark, int& nCmd_Index) {
    return Append_Point_Cmd(C_Cmd::kFreeCurvePos, gnAxis_ID, gfPos, fVel, fEnd_Vel, nMark, &nCmd_Index);
}

int CCurve_Edit::Append_FreeCurve_Pos_Ex(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                                         double fEnd_Vel) {
    return Append_Point_Cmd(C_Cmd::kFreeCurvePos, gnAxis_ID, gfPos, fVel, fEnd_Vel, 0, nullptr);
}

// The first two entries of gnAxis_ID form the arc plane, and gfCenter is given in that order.
// Further axes move along from their start value to their target. Broken arguments raise an
// assertion, while geometry that gives no arc shows a message and returns 0.
int CCurve_Edit::Append_Arc_Center(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfCenter,
                                   const CMyArray<double>& gfPos, int nDir, int nRound, double fVel, double fEnd_Vel,
                                   int nMark, int& nCmd_Index) {
    MY_ASSERT(gnAxis_ID.GetSize() >= 2);
    if (Check_Param1(gnAxis_ID, gfPos, fVel, fEnd_Vel) != 1) return 0;
    MY_ASSERT(gfCenter.GetSize() == 2);
    MY_ASSERT(CurveEdit_IsValidValue(gfCenter[0]) && CurveEdit_IsValidValue(gfCenter[1]));
    MY_ASSERT(nDir == 0 || nDir == 1);
    MY_ASSERT(nRound >= 0);
    if (Begin_Cmd(&nCmd_Index, kArcNoStart) != 1) return 0;
    C_Cmd cmd = New_Cmd(C_Cmd::kArcCenter, nMark, gnAxis_ID);
    // A further axis that the previous command lacks starts at its own target and so stands still
    // during the arc.
    const CMyArray<double> start = Build_Start_Row(gnAxis_ID, gfPos);
    cmd.gcCmd_Pos.Add(start);
    cmd.gcCmd_Pos.Add(gfPos);
    cmd.gfCmd_Vel.Add(fVel);
    cmd.gfCmd_Vel.Add(fEnd_Vel);
    // These are columns of the command's rows, not axis IDs: axes [4, 7] also give 0 and 1.
    cmd.giArc_Axis.Add(0);
    cmd.giArc_Axis.Add(1);
    cmd.gfArc_Center = gfCenter;
    cmd.nRound = nRound;
    // Swapping the two plane axes mirrors the plane, which reverses the sense of rotation. The
    // centre has to be swapped with them: centre (10, 25) becomes (25, 10) on columns [1, 0]. The
    // position rows keep the caller's order.
    if (nDir == 1) {
        cmd.giArc_Axis[0] = 1;
        cmd.giArc_Axis[1] = 0;
        cmd.gfArc_Center[0] = gfCenter[1];
        cmd.gfArc_Center[1] = gfCenter[0];
    }
    // Coinciding ends are accepted when nRound is at least 1, which asks for a full circle. The
    // distances here and below use the caller's unswapped order, so they do not depend on nDir.
    if (Distance2(gfPos[0], gfPos[1], start[0], start[1]) < 1e-9 && nRound == 0) {
        CurveEdit_ShowMessageBox(
            CMyStringW(u"圆弧指令的首尾点重合 , 如果需要输出整圆 , 请设置 nRound = 1"));
        return 0;
    }
    // A centre on the start point would mean a radius of zero, so this also applies to full
    // circles.
    if (Distance2(start[0], start[1], gfCenter[0], gfCenter[1]) < 1e-9) {
        CurveEdit_ShowMessageBox(CMyStringW(u"圆弧指令的起点与圆心重合 , 请检查"));
        return 0;
    }
    if (Distance2(gfPos[0], gfPos[1], gfCenter[0], gfCenter[1]) < 1e-9) {
        CurveEdit_ShowMessageBox(CMyStringW(u"圆弧指令的终点与圆心重合 , 请检查"));
        return 0;
    }
    return Store_Cmd(cmd, &nCmd_Index);
}

// Here gfArc_Center carries the point the arc passes through and nRound carries nFull_Circle, so a
// reader of the command must look at nAttr before using either.
int CCurve_Edit::Append_Arc_3Pos(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfMid_Pos,
                                 CMyArray<double>& gfPos, int nFull_Circle, double fVel, double fEnd_Vel, int nMark,
                                 int& nCmd_Index) {
    if (Check_Param1(gnAxis_ID, gfPos, fVel, fEnd_Vel) != 1) return 0;
    MY_ASSERT(gnAxis_ID.GetSize() >= 2);
    MY_ASSERT(gfMid_Pos.GetSize() == 2);
    MY_ASSERT(CurveEdit_IsValidValue(gfMid_Pos[0]) && CurveEdit_IsValidValue(gfMid_Pos[1]));
    if (Begin_Cmd(&nCmd_Index, kArcNoStart) != 1) return 0;
    // `last` and `lastRow` refer into m_gcCmd. They may be used only until Store_Cmd adds to that
    // array, which is why `start` is copied out before.
    const C_Cmd& last = m_gcCmd[m_gcCmd.GetSize() - 1];
    MY_ASSERT(last.gcCmd_Pos.GetSize() > 0);
    const CMyArray<double>& lastRow = last.gcCmd_Pos[last.gcCmd_Pos.GetSize() - 1];
    const int k0 = last.giAxis.Find(gnAxis_ID[0]);
    const int k1 = last.giAxis.Find(gnAxis_ID[1]);
    MY_ASSERT(k0 >= 0 && k1 >= 0);
    const double sx = lastRow[k0] - gfMid_Pos[0], sy = lastRow[k1] - gfMid_Pos[1];
    const double ex = gfPos[0] - gfMid_Pos[0], ey = gfPos[1] - gfMid_Pos[1];
    // The cross product of the vectors from the middle point to both ends is zero when the three
    // points lie on a line. Start (10, 20), middle (20, 30) and end (30, 20) give (-10)(-10) -
    // (-10)(10) = 200, while middle (20, 20) gives 0. Two coinciding points also give 0, so a full
    // circle needs an end that differs from the start.
    if (std::fabs(sx * ey - sy * ex) < 2.220446049250313e-16) {
        CurveEdit_ShowMessageBox(CMyStringW(u"三点共线不能构成圆弧 ."));
        return 0;
    }
    C_Cmd cmd = New_Cmd(C_Cmd::kArc3Pos, nMark, gnAxis_ID);
    cmd.gfCmd_Vel.Add(fVel);
    cmd.gfCmd_Vel.Add(fEnd_Vel);
    cmd.giArc_Axis.Add(0);
    cmd.giArc_Axis.Add(1);
    cmd.gfArc_Center = gfMid_Pos;
    cmd.nRound = nFull_Circle;
    // The planner needs a start value for every axis: an axis the previous
    // command lacks has none, so the arc is refused after naming each one.
    CMyArray<double> start;
    bool bMissing = false;
    for (int j = 0; j < gnAxis_ID.GetSize(); ++j) {
        const int k = last.giAxis.Find(gnAxis_ID[j]);
        if (k >= 0) {
            start.Add(lastRow[k]);
            continue;
        }
        CMyStringW text;
        text.Format(u"Append_Arc_3Pos 的 第 %d 轴 [ %d ] 没有前序指令设置起点位置 .", j, gnAxis_ID[j]);
        CurveEdit_ShowMessageBox(text);
        bMissing = true;
    }
    if (bMissing) return 0;
    cmd.gcCmd_Pos.Add(start);
    cmd.gcCmd_Pos.Add(gfPos);
    // A full circle runs through the end point and back, so the start is added once more as a
    // third row. The curve then stands at the start again, and the next command continues from
    // there.
    if (nFull_Circle > 0) cmd.gcCmd_Pos.Add(start);
    return Store_Cmd(cmd, &nCmd_Index);
}

// Changes both lists in place when it drops a repeated first point. The two public callers take
// their lists by value, so their own callers see no change.
int CCurve_Edit::Append_List_Cmd(int nAttr, CMyArray<int>& gnAxis_ID, CMyArray<CMyArray<double>>& gcPos_List,
                                 CMyArray<double>& gfVel_List, double fEnd_Vel, int nMark, int& nCmd_Index) {
    if (Check_Param2(gnAxis_ID, gcPos_List, gfVel_List, fEnd_Vel) != 1) return 0;
    if (Begin_Cmd(&nCmd_Index, u"插入前需要先通过 Append_Line_Pos 指定起点 .") != 1) return 0;
    C_Cmd cmd = New_Cmd(nAttr, nMark, gnAxis_ID);
    // An empty list is a command that stays where the curve stands; it then
    // needs every axis in the previous command.
    const CMyArray<double> first = gcPos_List.GetSize() > 0 ? gcPos_List[0] : CMyArray<double>();
    const CMyArray<double> start = Build_Start_Row(gnAxis_ID, first);
    // Unlike SameRow this comparison has a tolerance. The point and its speed must go together, or
    // the remaining speeds would shift against their points.
    if (gcPos_List.GetSize() > 0 && C_MathTool_OnController::Get_Vector_Equal(start, first) == 1) {
        gcPos_List.RemoveData(0, 1);
        gfVel_List.RemoveData(0, 1);
    }
    // The start row in front and the end speed behind keep rows and speeds equal in number: points
    // (11, 21), (12, 20) with speeds 2, 3 and end speed 0.5 give three rows and the speeds 2, 3,
    // 0.5.
    cmd.gcCmd_Pos.Add(start);
    cmd.gcCmd_Pos.Append(gcPos_List);
    cmd.gfCmd_Vel = gfVel_List;
    cmd.gfCmd_Vel.Add(fEnd_Vel);
    return Store_Cmd(cmd, &nCmd_Index);
}

int CCurve_Edit::Append_Free_Curve(CMyArray<int> gnAxis_ID, CMyArray<CMyArray<double>> gcPos_List,
                                   CMyArray<double> gfVel_List, double fEnd_Vel, int nMark, int& nCmd_Index) {
    return Append_List_Cmd(C_Cmd::kFreeCurve, gnAxis_ID, gcPos_List, gfVel_List, fEnd_Vel, nMark, nCmd_Index);
}

int CCurve_Edit::Append_SpaceArc_Pos(CMyArray<int> gnAxis_ID, CMyArray<CMyArray<double>> gcPos_List,
                                     CMyArray<double> gfVel_List, double fEnd_Vel, int nMark, int& nCmd_Index) {
    return Append_List_Cmd(C_Cmd::kSpaceArc, gnAxis_ID, gcPos_List, gfVel_List, fEnd_Vel, nMark, nCmd_Index);
}
