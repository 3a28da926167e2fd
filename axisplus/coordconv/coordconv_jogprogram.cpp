// The controller program that lets the axes follow a jog outline while an
// operator moves the jog axis.
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Added to the axis count to give the back-jump size set for runThread: 3 axes give 103.
constexpr int kBackJumpReserve = 100;

}  // namespace

// Returns the number of instructions appended, 13 plus one per axis (16 for three axes), or 0 for
// a record without outline data, before the port or a register is touched. The count is kept by
// hand, so a new append needs its own step in it.
int C_CoordConv_Extend::JogOutline2Controller(int insThread, int runThread, const tJogParam& jog, CMyArray<int> axes,
                                              int jogAxis, int outlineSlot) {
    if (jog.gcOutLineData.GetSize() == 0) return 0;
    const int n = axes.GetSize();
    MY_ASSERT(n >= 1);
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack regs(runThread);
    const int r0 = regs[0], r1 = regs[1];
    CMyArray<int> pos;
    // The outline instruction gets just the first and last of these registers, so they are taken
    // at consecutive stack indices, one per axis in the order of axes.
    for (int i = 0; i < n; ++i) pos.Add(regs[2 + i]);

    // A curve loading its own outline into the same slot waits until the
    // instruction below has taken this one.
    COutlineSlotHold slotHold(outlineSlot);
    CMyArray<char> data = jog.gcOutLineData;
    port.LoadOutLineSlotDataFromBuffer(data.GetData(), outlineSlot);
    port.SetBackJmpInsSize(runThread, static_cast<unsigned int>(n + kBackJumpReserve));

    int count = 0;
    {
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns atom(insThread);
        ZR_Controller_Jmp loop;
        port.BEGIN_COPY_INS(insThread, runThread);
        port.USE_LOCAL_REG(insThread);
        port.GET_OUTPUT_POS(insThread, jogAxis, r0);
        port.ADD_R_C(insThread, r0, r0, -jog.fLen_Start);
        count += 4;
        count += loop.WHILE(insThread);
        port.GET_OUTPUT_POS(insThread, jogAxis, r1);
        port.SUB_R_R(insThread, r1, r0, r1);
        port.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(insThread, outlineSlot, r1, pos[0], pos[n - 1]);
        // The instruction above is the last one that names the slot, so other loaders need not
        // wait for the rest of the loop.
        slotHold.Release();
        count += 3;
        for (int i = 0; i < n; ++i) port.RAPID_GO_R(insThread, axes[i], pos[i]);
        port.TILLTIME(insThread, 1);
        count += n + 1;
        count += loop.END_WHILE();
        port.END_COPY_INS(insThread);
        port.TILLTIME(insThread, 1);
        count += 2;
    }
    return count;
}
