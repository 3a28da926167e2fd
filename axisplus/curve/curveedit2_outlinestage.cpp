// The outline stage's joint of consecutive commands: every command's start
// length along the curve.
#include <cmath>
#include <string>

#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/math/nearlyequal.h"
#include "basekit/hooks/vcdumpmessage.h"

// Commands must be joined in order, since the predecessor's start length has to be set already.
// Lengths 2.5 and 4 put the third command at 6.5.
int CCurveEdit_2::Connect_LineLen(const C_Cmd* prev, C_Cmd& cmd) {
    // A NaN length fails this comparison too, as it does for the predecessor below.
    MY_ASSERT(cmd.m_fLineLen >= 0);
    if (prev == nullptr) {
        cmd.m_fStartLen = 0.0;
        return 1;
    }
    // The predecessor's end must be the command's start.
    CheckJoinByAxis(prev->m_cCmd.m_giAxis, prev->m_mOutline, cmd.m_cCmd.m_giAxis, cmd.m_mOutline, "outlines");
    MY_ASSERT(prev->m_fStartLen >= 0 && prev->m_fLineLen >= 0);
    cmd.m_fStartLen = prev->m_fStartLen + prev->m_fLineLen;
    return 1;
}

// Compares the last row of prevRows with the first row of rows. Axes found only in the later
// command are not compared: axes 0,1 ending at (3, 4) join axes 1,0,5 starting at (4, 3, 9).
void CCurveEdit_2::CheckJoinByAxis(const CMyArray<int>& prevAxes, const CMyMatx& prevRows, const CMyArray<int>& axes,
                                   const CMyMatx& rows, const char* what) {
    // Columns are paired by axis id: pre-treatment gives a command every
    // axis of its predecessor but may order them differently.
    MY_ASSERT(prevRows.GetRowCount() >= 1 && rows.GetRowCount() >= 1);
    MY_ASSERT(axes.GetSize() == rows.GetColCount());
    MY_ASSERT(prevAxes.GetSize() == prevRows.GetColCount());
    const int last = prevRows.GetRowCount() - 1;
    for (int i = 0; i < prevAxes.GetSize(); ++i) {
        const int k = axes.Find(prevAxes[i]);
        MY_ASSERT(k >= 0, CString(("axis " + std::to_string(prevAxes[i]) + " of the predecessor is missing").c_str()));
        // The tolerance grows with the value: 5e-4 apart passes at 1000, while 3e-6 apart fails at
        // 0.5.
        MY_ASSERT(IsNearlyEqual(prevRows(last, i), rows(0, k)) == 1,
                  CString(("axis " + std::to_string(prevAxes[i]) + ": " + what + " do not join").c_str()));
    }
}

// Outlines a command that needs no neighbours. Arcs are first turned into points inside cmd; d is
// a reference, so the lines after the switch read the converted points. Kind 4 ends in the default
// case, as it is fitted together with its run.
int CCurveEdit_2::Cal_Outline_SinglePoint(C_Cmd& cmd) {
    tCmd_Data& d = cmd.m_cCmd;
    switch (d.m_nAttr) {
        case 0:
        case 1:
        case 10:
        case 11:
        case 12:
            break;
        // An arc that cannot be turned into points (collinear points) is an
        // answer to the user: its message was shown, the 0 travels on.
        case 2:
            if (Cal_Arc_Center2FreeCurve(cmd) != 1) return 0;
            break;
        case 3:
            if (Cal_Arc_3Point2FreeCurve(cmd) != 1) return 0;
            break;
        case 5:
            if (Cal_Outline_SpaceArc3P2FreeCurve(cmd) != 1) return 0;
            break;
        default:
            MY_ASSERT(false, CString(("command kind " + std::to_string(d.m_nAttr) + " has no single outline").c_str()));
    }
    // The fit takes its input points from m_mOutline and replaces them with samples, while
    // d.m_mPos stays as the point list.
    cmd.m_mOutline = d.m_mPos;
    const int n = d.m_mPos.GetRowCount();
    cmd.m_giPointOffset.SetArraySize(n);
    for (int i = 0; i < n; ++i) cmd.m_giPointOffset[i] = i;
    Cal_Outline_FreeCurve(cmd);
    MY_ASSERT(cmd.m_mOutline.GetRowCount() == cmd.m_gfLineTime.GetSize());
    MY_ASSERT(cmd.m_giPointOffset.GetSize() == d.m_gfSpeed.GetSize());
    return 1;
}

// Finds the section starting at nIndex and returns 1 once all its commands are ready, otherwise 0
// with var filled as far as the search came. With 80 points and a closing line, index 10 gives
// commands 4 to 65, of which 10 to 59 are computed, and 1 + 62 points.
int CCurveEdit_2::FastCheckIndex_CalOutline_FreeCurvePoint(int nLast, int nIndex, tFreeCurve_ConnectVar& var) const {
    // Stands before the range check because CalOutline may ask for the index just past the last
    // command.
    if (nLast < nIndex) return 0;
    const int n = m_gcCmd.GetSize();
    MY_ASSERT(nIndex >= 0 && nIndex < n);
    const int reach = CurveEdit_Option.m_nFreePointReach;
    const int runMax = CurveEdit_Option.m_nFreePointRunMax;
    auto isPoint = [&](int k) { return m_gcCmd[k].m_cCmd.m_nAttr == 4; };
    auto ready = [&](int k) { return m_gcCmd[k].m_nState >= STATE_PRETREAT; };
    auto rows = [&](int k) { return m_gcCmd[k].m_cCmd.m_mPos.GetRowCount(); };
    var.m_nFirstCmd = var.m_nLastCalCmd = var.m_nLastCmd = nIndex;
    if (!isPoint(nIndex)) {
        var.m_nPointCount = rows(nIndex);
        return 1;
    }
    // Counts the very first point; each command then adds its rows less one, as neighbours share a
    // point.
    var.m_nPointCount = 1;
    for (int k = 1; k < reach && nIndex - k >= 0; ++k) {
        const int b = nIndex - k;
        if (!isPoint(b)) break;
        if (!ready(b)) return 0;
        var.m_nFirstCmd = b;
        var.m_nPointCount += rows(b) - 1;
    }
    for (int j = 0; j < runMax; ++j) {
        const int k = nIndex + j;
        // The end of the list ends the section, but a listed command beyond nLast or not ready
        // holds it back.
        if (k >= n) break;
        if (k > nLast || !ready(k)) return 0;
        var.m_nLastCalCmd = var.m_nLastCmd = k;
        var.m_nPointCount += rows(k) - 1;
        if (isPoint(k)) continue;
        MY_ASSERT(m_gcCmd[k].m_cCmd.m_nAttr == 0, CString("a run of free-curve points closes with a line"));
        break;
    }
    // A run closed by a line needs no look-ahead; one cut off at runMax does.
    if (isPoint(var.m_nLastCalCmd)) {
        for (int k = 1; k < reach; ++k) {
            const int h = var.m_nLastCalCmd + k;
            if (h >= n) break;
            if (h > nLast || !ready(h)) return 0;
            var.m_nLastCmd = h;
            var.m_nPointCount += rows(h) - 1;
            if (!isPoint(h)) break;
        }
    }
    // Fewer than two look-ahead commands are computed with this section rather than left as a tiny
    // one. Their points are already counted.
    if (var.m_nLastCmd - var.m_nLastCalCmd < 2) var.m_nLastCalCmd = var.m_nLastCmd;
    return 1;
}

// Outlines up to two sections and moves nNext past them. While a section is open it returns 1 with
// nNext unchanged; 0 comes from an arc that could not be converted. For 81 commands the first
// section computes 0 to 49, the second 50 to 80, and nNext becomes 81.
int CCurveEdit_2::CalOutline(CMyArray<C_Cmd>& cmds, int nLast, int& nNext) {
    MY_ASSERT(&cmds == &m_gcCmd);
    MY_ASSERT(nNext <= nLast && nLast < cmds.GetSize());
    tFreeCurve_ConnectVar var;
    if (FastCheckIndex_CalOutline_FreeCurvePoint(nLast, nNext, var) == 0) {
        // The open section waits for the newest command to be followed.
        MY_ASSERT(var.m_nLastCmd == nLast);
        return 1;
    }
    MY_ASSERT(var.m_nLastCmd <= nLast);
    if (nNext == nLast) {
        C_Cmd& cmd = cmds[nNext];
        MY_ASSERT(var.m_nLastCalCmd == var.m_nLastCmd && cmd.m_cCmd.m_nAttr != 4);
        if (CurveEdit_Option.m_bStrictState == 1) MY_ASSERT(cmd.m_nState == STATE_PRETREAT);
        // Without the strict check, a command already outlined is passed over and nNext still
        // advances.
        if (cmd.m_nState < STATE_OUTLINE) {
            if (Cal_Outline_SinglePoint(cmd) != 1) return 0;
            cmd.m_nState = STATE_OUTLINE;
        }
    } else {
        MY_ASSERT(Cal_Outline_FreeCurvePoint(nNext, var) == 1);
    }
    nNext = var.m_nLastCalCmd + 1;
    // Takes the rest of a long run if it is complete. A 0 here is no failure: the next call
    // resumes at nNext.
    if (FastCheckIndex_CalOutline_FreeCurvePoint(nLast, nNext, var) == 1) {
        MY_ASSERT(var.m_nLastCalCmd == var.m_nLastCmd);
        MY_ASSERT(Cal_Outline_FreeCurvePoint(nNext, var) == 1);
        nNext = var.m_nLastCalCmd + 1;
    }
    return 1;
}
