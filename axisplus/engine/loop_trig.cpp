// The position-trigger section of the looping program: fires the triggers of
// one axis that the axis passed in the last cycle, each at the moment within
// the cycle at which it crossed its position.
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/hooks/vcdumpmessage.h"

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Trig(int iThread, const tAxis_Prop& axis) {
    const CMyArray<tAxis_Trig>& list = axis.gcTrig;
    if (list.GetSize() == 0) return 0;
    const double tick_ms = Get_Controller_Time_Sec_Per_Tick() * 1000.0;
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread, 2);
    const int s0 = s[0], s1 = s[1];
    const int prev = axis.nReg_PrevPos, pos = axis.nReg_Pos;
    int count = 0;
    for (int i = 0; i < list.GetSize(); ++i) {
        const tAxis_Trig& trig = list[i];
        MY_ASSERT(trig.nMode == 0 || trig.nMode == 1, u"UpdateLoop_Axis_Trig: trigger mode must be 0 or 1");
        MY_ASSERT(trig.nAction >= 0 && trig.nAction <= 2, u"UpdateLoop_Axis_Trig: trigger action must be 0, 1 or 2");
        const int at = trig.nReg_NextPos;
        // A trigger whose position does not move away in the direction of
        // travel would pass the test again at once and hold the scan thread
        // in this pass for ever: it fires once per pass instead.
        const bool advances = trig.nMode == 0 ? trig.fIncrement > 0 : trig.fIncrement < 0;
        ZR_Controller_Jmp loop;
        count += loop.WHILE(iThread);
        if (trig.nReg_Remain >= 0) {
            ZR_Controller_Jmp done;
            count += done.IF_EQUAL(iThread, trig.nReg_Remain, 0.0);
            count += loop.BREAK();
            count += done.END_IF();
        }
        if (trig.nMode == 0) {
            port.CMPL_R_R(iThread, prev, at, s0);
            port.CMPHE_R_R(iThread, pos, at, s1);
        } else {
            port.CMPH_R_R(iThread, prev, at, s0);
            port.CMPLE_R_R(iThread, pos, at, s1);
        }
        port.ADD_R_R(iThread, s0, s1, s0);
        count += 3;
        {
            ZR_Controller_Jmp crossed;
            count += crossed.IF_NOT_EQUAL(iThread, s0, 2.0);
            count += loop.BREAK();
            count += crossed.END_IF();
        }
        // The fraction of the cycle's travel at which the position was
        // passed, as milliseconds after the previous position was taken.
        port.SUB_R_R(iThread, prev, pos, s0);
        port.SUB_R_R(iThread, prev, at, s1);
        port.DIV_R_R(iThread, s1, s0, s0);
        port.SET_REG_VAL(iThread, s1, tick_ms);
        port.MUL_R_R(iThread, s0, s1, s0);
        port.SET_REG_VAL(iThread, s1, static_cast<double>(trig.nAction));
        count += 6;
        // The timed changes book their own instructions; the count returned
        // is the rest (the toggle's NOT is booked by nobody else), so the
        // booked total is what was appended.
        if (trig.nAction == 2) {
            DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO_R(iThread, trig.nTarget, s0);
            ++count;
        } else {
            DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, trig.nTarget, s0, s1);
        }
        port.ADD_R_C(iThread, at, at, trig.fIncrement);
        ++count;
        if (trig.nReg_Remain >= 0) {
            port.ADD_R_C(iThread, trig.nReg_Remain, trig.nReg_Remain, -1.0);
            ++count;
        }
        port.ADD_R_C(iThread, axis.nReg_TrigCounter, axis.nReg_TrigCounter, 1.0);
        ++count;
        if (!advances) count += loop.BREAK();
        count += loop.END_WHILE();
    }
    return count;
}
