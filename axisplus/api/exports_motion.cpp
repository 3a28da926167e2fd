// Exports of single-axis motion: jog, incremental and endless moves, moves
// on a circular axis along the shortest way, the two homing programs and the
// position folded into a ring range. Each one queues its instructions on the
// given controller thread and returns; the programs run later on the thread.
#include <cmath>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/containers/mystringw.h"

namespace {

// The endless move's distance; SGO_INCREASE_LIMIT clamps it to ±1e9.
constexpr double kInfiniteDistance = 1e20;

}  // namespace

void ZR_Controler_Extend::JOG_GO(int iThread, int nAxisID, double fStep, double fLimitPos) {
    ZR_Extend_Work::JOG_GO(iThread, nAxisID, fStep, fLimitPos);
}

void ZR_Controler_Extend::JOG_STEP(int iThread, int nAxisID, double fStep, double fLimitPos) {
    ZR_Extend_Work::JOG_STEP(iThread, nAxisID, fStep, fLimitPos);
}

void ZR_Controler_Extend::JOG_STOP(int iThread, int nAxisID) { ZR_Extend_Work::JOG_STOP(iThread, nAxisID); }

void ZR_Controler_Extend::SGO_INFINITE(int iThread, int nAxisID, int nInfinite_Dir) {
    CCheckUserVar::Check("ZR_Controler_Extend::SGO_INFINITE", "nInfinite_Dir", nInfinite_Dir, ArgRuleDirection(), 1);
    SGO_INCREASE(iThread, nAxisID, kInfiniteDistance * nInfinite_Dir);
}

void ZR_Controler_Extend::SGO_INCREASE(int iThread, int nAxisID, double fDistance) {
    SGO_INCREASE_LIMIT(iThread, nAxisID, fDistance, fDistance > 0 ? 1e9 : -1e9);
}

void ZR_Controler_Extend::SGO_INCREASE_R(int iThread, int nAxisID, int nDistanceReg) {
    SGO_INCREASE_LIMIT_R(iThread, nAxisID, nDistanceReg, -1);
}

// A range of 0 or below would divide by zero and fold by a non-positive
// range on the controller, sending the axis to a meaningless target: after
// the box nothing is emitted. A NaN range is not refused here.
void ZR_Controler_Extend::SGO_CIRCULAR(int iThread, int nAxisID, double fTargetPos, double fRange, int bRelative) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SGO_CIRCULAR", g_fInterfaceTimeThreshold);
    ZR_Controller_Stack s(iThread, 3);
    if (fRange <= 0) {
        CMyStringW(u"Error : fRange <= 0").Message_Box(0);
        return;
    }
    const int R0 = s[0], R1 = s[1], R2 = s[2];
    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns section(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    port.SET_REG_VAL(iThread, R0, fTargetPos);
    port.SET_REG_VAL(iThread, R1, fRange);
    port.SET_REG_VAL(iThread, R2, static_cast<double>(bRelative));
    SGO_CIRCULAR_R(iThread, nAxisID, R0, R1, R2);
}

void ZR_Controler_Extend::SGO_CIRCULAR_R(int iThread, int nAxisID, int nTargetPosReg, int nRangeReg, int nRelativeReg) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SGO_CIRCULAR_R", g_fInterfaceTimeThreshold);
    ZR_Controller_Stack s(iThread, 3);
    const int S0 = s[0], S1 = s[1], S2 = s[2];
    CAxisLinkPort& port = AxisLinkPort();
    port.GET_OUTPUT_POS(iThread, nAxisID, S0);
    port.SET_REG_VAL(iThread, S1, 2.0);
    port.DIV_R_R(iThread, nRangeReg, S1, S2);
    port.SUB_R_R(iThread, S0, S2, S1);
    port.ADD_R_R(iThread, S0, S2, S2);
    port.CONDITION_NEG_JMP(iThread, nRelativeReg, 1.0, 2);
    port.ADD_R_R(iThread, S0, nTargetPosReg, nTargetPosReg);
    ZR_Controller_Extend_Cmd::CAL_RING_RANGE_R(iThread, nTargetPosReg, S1, S2, S0);
    port.SGO_R(iThread, nAxisID, S0);
}

void ZR_Controler_Extend::AXIS_SEEKORIGIN(int iThread, int nAxisID, double fVel, int nOriginIoID, int nOriginDir,
                                          double fMaxPos, double fMinPos, double fOffset, double fSlowRatio) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::AXIS_SEEKORIGIN", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::AXIS_SEEKORIGIN");
    g_pZRExtendEngine.load()->AXIS_SEEKORIGIN(iThread, nAxisID, fVel, nOriginIoID, nOriginDir, fMaxPos, fMinPos,
                                              fOffset, fSlowRatio);
}

void ZR_Controler_Extend::AXIS_SEEKORIGIN_Z(int iThread, int nAxisID, double fVel, int nOriginIoID, int nOriginDir,
                                            double fMaxPos, double fMinPos, double fOffset, double fSlowRatio,
                                            int nNegLimitIoID, int nNegLimitLevel, int nPosLimitIoID,
                                            int nPosLimitLevel, int nZ_CanID, int nZ_Channel, double fZ_Range) {
    ZR_Controller_Extend_Cmd::tSeek_Origin o;
    o.strName = u"";
    o.iThread = iThread;
    o.iAxis = nAxisID;
    o.fVel = fVel;
    o.nOriginIoID = nOriginIoID;
    o.nOriginLevel = nOriginDir;
    o.fFarTargetA = fMaxPos;
    o.fFarTargetB = fMinPos;
    o.fOffset = fOffset;
    o.fSlowRatio = fSlowRatio;
    o.nFirstLimitIoID = nNegLimitIoID;
    o.nFirstLimitLevel = nNegLimitLevel;
    o.nSecondLimitIoID = nPosLimitIoID;
    o.nSecondLimitLevel = nPosLimitLevel;
    o.nZ_CanID = nZ_CanID;
    o.nZ_Channel = nZ_Channel;
    o.fZ_Dir = fZ_Range;
    ZR_Controller_Extend_Cmd::AXIS_SEEKORIGIN(o);
}

int ZR_Controler_Extend::Get_Cur_Output_Circular_Pos(int nAxisID, double fLow, double fHigh, double* pfPos) {
    MY_ASSERT(pfPos != nullptr, u"ZR_Controler_Extend::Get_Cur_Output_Circular_Pos: pfPos is null");
    if (Get_Cur_Axis_Pos(nAxisID, pfPos) != 1) return 0;
    // A range that holds no position (empty, reversed, or a bound that is no
    // finite number) would fold to NaN or outside it: the position stays as read.
    if (!(std::isfinite(fLow) && std::isfinite(fHigh) && fHigh > fLow)) return 0;
    *pfPos = ZR_VovoziVuzodoverExtend_Client_Internal::Cal_Ring_Range(*pfPos, fLow, fHigh);
    return 1;
}
