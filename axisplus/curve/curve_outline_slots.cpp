// One speed group's axis outline, command by command, in the outline slots
// of a borrowed calculation controller: slot 0 holds the group so far, slot 1
// the outline just loaded, slot 2 is the scratch target of a combination.
#include <limits>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Slot 0 := slot 0 followed by slot 1 (through slot 2).
void AppendSlot1(DEZUvavevUzavurodu& ctl) {
    ctl.CombineOutLine(0, 1, 2);
    ctl.CopyOutLineParameterToOtherOutLineSlot(2, 0);
}

// Points of one row list into slot 1, parametrised at the given line times.
void LoadSlot1(DEZUvavevUzavurodu& ctl, const CMyArray<CMyArray<double>>& rows, const CMyArray<double>& times,
               int nDem) {
    MY_ASSERT(rows[0].GetSize() == nDem);
    MY_ASSERT(times.GetSize() == rows.GetSize());
    CMyArray<double> flat;
    C_MathTool_OnController::Conv_2d_1d(rows, flat);
    ctl.SetPositionPoints(1, flat.GetData(), nDem, rows.GetSize());
    ctl.GetOutLineParameterFromPointsAndSectionTimes(1, const_cast<double*>(times.GetData()));
}

}  // namespace

void CCurve_Edit::Set_Axis_Outline2Controller(DEZUvavevUzavurodu& ctl, tSpeed_Data& group, C_Cmd& cmd,
                                              double fStart_LineTime, int& bHasOutline) {
    (void)group;
    const C_Param cParam = m_cUsing_Param;
    MY_ASSERT(cParam.Check_Valid() == 1);
    const int nDem = cParam.giAxis.GetSize();
    const int n = cmd.gcAxis_Pos.GetSize();
    MY_ASSERT(n >= 1);
    if (n > 1) {
        if (cmd.gcAxis_Transit.GetSize() > 1) {
            MY_ASSERT(cmd.gcAxis_Transit[0].GetSize() == nDem);
            MY_ASSERT(cmd.gfTransit_Time.GetSize() == cmd.gcAxis_Transit.GetSize());
            // A transition of no rotation adds nothing. Its times are all 0,
            // and the math pack refuses to fit points over no line time, so
            // it is not loaded at all.
            const double eps = std::numeric_limits<double>::epsilon();
            if (cmd.gfTransit_Time.GetEndData() > eps) LoadSlot1(ctl, cmd.gcAxis_Transit, cmd.gfTransit_Time, nDem);
            if (cmd.gfTransit_Time.GetEndData() > eps && ctl.GetOutLineAllLineTime(1) > eps) {
                if (bHasOutline == 1) {
                    MY_ASSERT(ctl.BeOutLineParameterAvalidate(0) == 1);
                    MY_ASSERT(ctl.GetOutLineDemCount(0) == nDem);
                    AppendSlot1(ctl);
                } else {
                    ctl.CopyOutLineParameterToOtherOutLineSlot(1, 0);
                }
                bHasOutline = 1;
            }
        }
        MY_ASSERT(cmd.gcAxis_Pos[0].GetSize() == nDem);
        MY_ASSERT(cmd.gfOutline_Time.GetSize() == n);
        if (bHasOutline == 1) {
            MY_ASSERT(ctl.GetOutLineAllLineTime(0) > 0);
            MY_ASSERT(ctl.GetOutLineDemCount(0) == nDem);
            // A command of no line time adds nothing to the group (and, like
            // a transition of none, cannot be fitted).
            if (cmd.gfOutline_Time.GetEndData() > 0) {
                LoadSlot1(ctl, cmd.gcAxis_Pos, cmd.gfOutline_Time, nDem);
                AppendSlot1(ctl);
            }
        } else {
            LoadSlot1(ctl, cmd.gcAxis_Pos, cmd.gfOutline_Time, nDem);
            ctl.CopyOutLineParameterToOtherOutLineSlot(1, 0);
        }
        bHasOutline = 1;
    }
    if (bHasOutline == 1) {
        MY_ASSERT(ctl.BeOutLineParameterAvalidate(0) == 1);
        cmd.fEnd_LineTime = fStart_LineTime + ctl.GetOutLineAllLineTime(0);
        MY_ASSERT(cmd.giSection_End.GetSize() > 0);
        MY_ASSERT(ctl.GetOutLinePointCount(0) == cmd.giSection_End.GetEndData() + 1);
    } else {
        // The group so far holds one-point commands only.
        cmd.fEnd_LineTime = fStart_LineTime;
    }
}
