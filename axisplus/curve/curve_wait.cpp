// The wait commands of a curve: for a time, an input or an axis state.
#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Appends waits for a time, an input or an axis state to a curve as commands that hold the last
// position. Each Append form first needs Begin_Cmd to return 1, then checks its arguments, has
// Make_Wait build the record, fills in the wait's own fields and hands it to Store_Cmd. The short
// forms pass mark 0 and a null index pointer.
bool IsLevel(int v) { return v == 0 || v == 1; }
bool IsNonNegative(int v) { return v >= 0; }

const char16_t* const kNoStart = u"插入等待前需要先通过 Append_Line_Pos 指定起点 .";

}  // namespace

CCurve_Edit::C_Cmd CCurve_Edit::Make_Wait(int nAttr, int nMark) const {
    // Reads the last stored command, so the list must not be empty; callers come here only after
    // Begin_Cmd returned 1.
    const C_Cmd& last = m_gcCmd[m_gcCmd.GetSize() - 1];
    MY_ASSERT(last.gcCmd_Pos.GetSize() > 0);
    C_Cmd cmd = New_Cmd(nAttr, nMark, last.giAxis);
    // The wait's one point is the previous end point: after a line to (10, 20) it holds (10, 20),
    // so a following wait can copy it in turn.
    cmd.gcCmd_Pos.Add(last.gcCmd_Pos[last.gcCmd_Pos.GetSize() - 1]);
    cmd.gfCmd_Vel.Add(1.0);
    return cmd;
}

int CCurve_Edit::Wait_Time(double fWait_Time, int nMark, int* pIndex) {
    if (Begin_Cmd(pIndex, kNoStart) != 1) return 0;
    // A NaN or unusable time is refused like a negative one: the planner
    // cannot run a wait of no definite length.
    if (!(fWait_Time >= 0) || !CurveEdit_IsValidValue(fWait_Time)) {
        CurveEdit_ShowMessageBox(CMyStringW(u"Append_Wait_Time 等待时间不能小于 0 ."));
        return 0;
    }
    C_Cmd cmd = Make_Wait(C_Cmd::kWaitTime, nMark);
    cmd.fDelay = fWait_Time;
    return Store_Cmd(cmd, pIndex);
}

int CCurve_Edit::Append_Wait_Time(double fWait_Time, int nMark, int& nCmd_Index) {
    return Wait_Time(fWait_Time, nMark, &nCmd_Index);
}

int CCurve_Edit::Append_Wait_Time(double fWait_Time) { return Wait_Time(fWait_Time, 0, nullptr); }

int CCurve_Edit::Append_Wait_IoIn(int iIoIn, int nState, int nMark, int& nCmd_Index) {
    if (Begin_Cmd(&nCmd_Index, kNoStart) != 1) return 0;
    // A failed check throws, after a message, whereas a refused time returns 0.
    CCheckUserVar::Check("CCurve_Edit::Append_Wait_IoIn", "iIoIn", iIoIn, IsNonNegative, 1);
    CCheckUserVar::Check("CCurve_Edit::Append_Wait_IoIn", "nState", nState, IsLevel, 1);
    C_Cmd cmd = Make_Wait(C_Cmd::kWaitIoIn, nMark);
    cmd.nWaitTarget = iIoIn;
    cmd.nWaitState = nState;
    return Store_Cmd(cmd, &nCmd_Index);
}

int CCurve_Edit::Wait_Axis_State(int nAxis, int nState, int nMark, int* pIndex) {
    if (Begin_Cmd(pIndex, kNoStart) != 1) return 0;
    MY_ASSERT(nAxis >= 0);
    MY_ASSERT(IsLevel(nState));
    C_Cmd cmd = Make_Wait(C_Cmd::kWaitAxisState, nMark);
    cmd.nWaitTarget = nAxis;
    cmd.nWaitState = nState;
    return Store_Cmd(cmd, pIndex);
}

int CCurve_Edit::Append_Wait_Axis_State(int nAxis, int nState, int nMark, int& nCmd_Index) {
    return Wait_Axis_State(nAxis, nState, nMark, &nCmd_Index);
}

int CCurve_Edit::Append_Wait_Axis_State(int nAxis, int nState) { return Wait_Axis_State(nAxis, nState, 0, nullptr); }
