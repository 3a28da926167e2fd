// The position-delay section of the looping program: whole cycles through
// the controller's delay buffers, the rest of a cycle by interpolation
// between the previous and the current target. Returns the instructions it
// appended; the generator books them.
#include <cmath>
#include <limits>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Pos_Delay_v(
    int iThread, const CMyArray<int>& previousRegs, const CMyArray<int>& currentRegs, const CMyArray<int>& delayedRegs,
    CMyArray<double> delaySeconds, CMyArray<int> delayResources) {
    const int n = previousRegs.GetSize();
    MY_ASSERT(currentRegs.GetSize() == n && delayedRegs.GetSize() == n && delaySeconds.GetSize() == n &&
                  delayResources.GetSize() == n,
              u"UpdateLoop_Axis_Pos_Delay_v: the lists differ in length");
    if (n == 0) return 0;
    const double T = Get_Controller_Time_Sec_Per_Tick();
    MY_ASSERT(T > 0 && std::isfinite(T), u"UpdateLoop_Axis_Pos_Delay_v: no controller period");

    CMyArray<double> fractions(n), bypass(n);
    CMyArray<int> ticks(n);
    for (int i = 0; i < n; ++i) {
        const double d = delaySeconds[i];
        // A NaN fails the test as a negative delay does.
        MY_ASSERT(d >= 0, u"UpdateLoop_Axis_Pos_Delay_v: negative delay");
        const double cycles = d / T;
        const double whole = std::trunc(cycles);
        // A cycle count beyond the int range would become a negative count.
        MY_ASSERT(whole < static_cast<double>(std::numeric_limits<int>::max()),
                  u"UpdateLoop_Axis_Pos_Delay_v: negative delay cycle count");
        ticks[i] = static_cast<int>(whole);
        // The rest of a cycle is taken from the same quotient as the whole
        // cycles: fmod(d, T) works on the exact binary values and can give
        // almost a whole T where d / T rounds to an integer (0.03 s at 2 ms:
        // 15 whole cycles and a rest of 0.99999 cycle), a delay one cycle
        // too long.
        fractions[i] = 1.0 - (cycles - whole);
        bypass[i] = 0.0;
        if (ticks[i] == 0) {
            ticks[i] = 1;
            bypass[i] = 1.0;
        }
    }

    ZR_Controller_Stack stackS(iThread, n), stackF(iThread, n);
    const CMyArray<int> S = stackS, F = stackF;
    CAxisLinkPort& port = AxisLinkPort();
    int count = 0;
    count += X::SET_REG_VAL_BATCH(iThread, S, fractions);
    // S = the target as it was (1 - fraction) of a cycle ago.
    count += X::LERP_R_BATCH(iThread, previousRegs, currentRegs, S, S);
    for (int i = 0; i < n; ++i) {
        if (delayResources[i] == -1) continue;
        port.DELAY(iThread, S[i], delayedRegs[i], ticks[i], delayResources[i]);
        ++count;
    }
    count += X::SET_REG_VAL_BATCH(iThread, F, bypass);
    count += X::SELECT_R_BATCH(iThread, S, F, delayedRegs);
    return count;
}
