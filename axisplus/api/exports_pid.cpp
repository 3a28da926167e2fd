// The data-input PID loop: a forever-looping program on one controller
// thread that reads a data input each period, forms the measured value and
// moves the driven axis to the PID-style output. The application steers it
// through the command register (1 stop, 2 start, 3 restart the sums).
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/calinterfacetime.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The local registers of the loop.
enum : int {
    // Registers 0 to 5 are the ones handed to the caller, 6 to 9 hold the loop's own state, and 10
    // to 14 are rewritten before they are read in a pass, so they need no zeroing.
    kP = 0, kI = 1, kD = 2, kSet = 3, kBase = 4, kCmd = 5, kRun = 6, kMeasured = 7, kSum = 8, kDiff = 9,
    kT0 = 10, kT1 = 11, kT2 = 12, kT3 = 13, kOut = 14,
};

int RaiseBackJumpWindow(int iThread) {
    // The engine pointer is loaded inside the scope, since Stop_Buffer_Sync waits for a call that
    // holds one.
    CLockImpUse scope(u"ZR_Controler_Extend::SetBackJmpInsSize_Ex");
    return g_pZRExtendEngine.load()->SetBackJmpInsSize_Ex(iThread, 100);
}

}  // namespace

int ZR_Controler_Extend::PID_DATAIN_TO_AXIS(int iThread, int nRefAxisID, double fRefFactor, int nDataInID,
                                            double fDataScale, int nAxisID, int nPeriodTick, int& nRegP, int& nRegI,
                                            int& nRegD, int& nRegSetPoint, int& nRegBasePos, int& nRegCmd) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::PID_DATAIN_TO_AXIS", g_fInterfaceTimeThreshold);
    // Must come before the register write: thread -1 addresses the application's global registers,
    // and zeroing 0 to 9 there would wipe them.
    MY_ASSERT(iThread >= 0, u"PID_DATAIN_TO_AXIS: iThread < 0");
    MY_ASSERT(nPeriodTick >= 1, u"PID_DATAIN_TO_AXIS: nPeriodTick < 1");
    // Written before the two requests that can fail, so the caller has the register numbers even
    // when the return is 0.
    nRegP = kP;
    nRegI = kI;
    nRegD = kD;
    nRegSetPoint = kSet;
    nRegBasePos = kBase;
    nRegCmd = kCmd;
    CAxisLinkPort& port = AxisLinkPort();
    double zeros[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Clears what an earlier program left. A leftover nonzero kRun would make the new loop drive
    // the axis before any start command.
    if (port.WriteControlerRegVal(iThread, 0, 9, zeros) != 1) return 0;
    if (RaiseBackJumpWindow(iThread) != 1) return 0;

    // Held until the return, so it spans the whole program from USE_LOCAL_REG to END_WHILE.
    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns atomic(iThread);
    port.USE_LOCAL_REG(iThread);
    ZR_Controller_Jmp loop;
    loop.WHILE(iThread);
    port.TILLTIME(iThread, nPeriodTick);
    // The measured value: the newest sample of the data input, scaled.
    if (nDataInID < 0) {
        // Reset in each pass, because the reference term below is added onto kMeasured and would
        // otherwise pile up.
        port.SET_REG_VAL(iThread, kMeasured, 0.0);
    } else {
        port.GET_DATA_INPUT(iThread, nDataInID, kMeasured, kT0);
        {
            // kT0 is 0 when no sample was waiting. The pass then ends here, so with a data input a
            // command is taken only in a period that brought a sample.
            ZR_Controller_Jmp none;
            none.IF_EQUAL(iThread, kT0, 0.0);
            loop.CONTINUE();
            none.END_IF();
        }
        // Reads on while samples arrive: the last one read stays.
        port.GET_DATA_INPUT(iThread, nDataInID, kMeasured, kT0);
        port.CONDITION_JMP(iThread, kT0, 1.0, -1);
        port.SET_REG_VAL(iThread, kT0, fDataScale);
        port.MUL_R_R(iThread, kMeasured, kT0, kMeasured);
    }
    if (nRefAxisID >= 0) {
        port.GET_OUTPUT_POS(iThread, nRefAxisID, kT0);
        port.SET_REG_VAL(iThread, kT1, fRefFactor);
        port.MUL_R_R(iThread, kT0, kT1, kT0);
        port.ADD_R_R(iThread, kMeasured, kT0, kMeasured);
    }
    {
        ZR_Controller_Jmp stop;
        stop.IF_EQUAL(iThread, kCmd, 1.0);
        port.SET_REG_VAL(iThread, kRun, 0.0);
        stop.END_IF();
    }
    {
        ZR_Controller_Jmp start;
        // Start takes the present measured value as set point, so the first error is 0, and the
        // axis's present position as base. ADD_R_C with 0 serves as a register copy.
        start.IF_EQUAL(iThread, kCmd, 2.0);
        port.SET_REG_VAL(iThread, kRun, 1.0);
        port.ADD_R_C(iThread, kMeasured, kSet, 0.0);
        port.GET_OUTPUT_POS(iThread, nAxisID, kBase);
        port.SET_REG_VAL(iThread, kSum, 0.0);
        port.ADD_R_C(iThread, kMeasured, kDiff, 0.0);
        start.END_IF();
    }
    {
        ZR_Controller_Jmp restart;
        // Unlike start, this keeps the set point and the base.
        restart.IF_EQUAL(iThread, kCmd, 3.0);
        port.SET_REG_VAL(iThread, kRun, 1.0);
        port.SET_REG_VAL(iThread, kSum, 0.0);
        port.SET_REG_VAL(iThread, kDiff, 0.0);
        restart.END_IF();
    }
    // Cleared before the idle test, so a command acts once and the application sees it taken even
    // while the loop is stopped.
    port.SET_REG_VAL(iThread, kCmd, 0.0);
    {
        ZR_Controller_Jmp idle;
        idle.IF_EQUAL(iThread, kRun, 0.0);
        loop.CONTINUE();
        idle.END_IF();
    }
    // With P 0.5, I 0.25, D 1.5, base 0 and a start at measured 6, the first output is 6 * 1.5 =
    // 9. A measured 8 then gives error 2, sum 0.5, kDiff 4 and output 1 + 0.5 + 6 = 7.5.
    port.SUB_R_R(iThread, kMeasured, kSet, kT0);
    port.MUL_R_R(iThread, kT0, kP, kT1);
    port.MUL_R_R(iThread, kT0, kI, kT2);
    port.ADD_R_R(iThread, kSum, kT2, kSum);
    port.SUB_R_R(iThread, kDiff, kT0, kDiff);
    port.MUL_R_R(iThread, kDiff, kD, kT3);
    port.ADD_R_R(iThread, kT1, kSum, kOut);
    port.ADD_R_R(iThread, kOut, kT3, kOut);
    port.ADD_R_R(iThread, kOut, kBase, kOut);
    port.SGO_R(iThread, nAxisID, kOut);
    loop.END_WHILE();
    return 1;
}
