// The limit sections of the looping program: soft limits over all bound
// axes at once, and the limit switches that hold an axis at its position.
// Both return the instructions they appended; the generator books them.
#include <cmath>
#include <limits>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

// A limit at its default (an infinity) or not a number becomes the finite
// extreme of its side, so the controller compares with finite values only.
CMyArray<double> FiniteLimits(CMyArray<double> limits, bool bLow) {
    constexpr double kMax = std::numeric_limits<double>::max();
    for (int i = 0; i < limits.GetSize(); ++i) {
        const double v = limits[i];
        if (bLow && !(v > -kMax)) limits[i] = -kMax;
        if (!bLow && !(v < kMax)) limits[i] = kMax;
    }
    return limits;
}

// Adds to counterReg the number of active inputs of the list: an input
// counts when it reads 0, or 1 when it is marked inverted. An input that is
// not mapped would stop the thread at GET_INPUT_IO (a controller error, and
// with it the whole loop and every safety function in it), so each input is
// read only once the controller reports it mapped; an unmapped one does not
// count. R is a scratch register. The count of instructions appended.
int CountActiveInputs(int iThread, const CMyArray<ZR_VovoziVuzodoverExtend_Client_Internal::tLimit_Prop>& list,
                      int counterReg, int R) {
    CAxisLinkPort& port = AxisLinkPort();
    int count = 0;
    for (int k = 0; k < list.GetSize(); ++k) {
        port.CHECK_BE_IOIN_MAP(iThread, list[k].nInput, R);
        ++count;
        ZR_Controller_Jmp mapped;
        count += mapped.IF_EQUAL(iThread, R, 1.0);
        port.GET_INPUT_IO(iThread, list[k].nInput, R);
        ++count;
        if (list[k].bInverted != 1) {
            port.NOT(iThread, R, R);
            ++count;
        }
        port.ADD_R_R(iThread, counterReg, R, counterReg);
        ++count;
        count += mapped.END_IF();
    }
    return count;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Soft_Limit_v(
    int iThread, const CMyArray<int>& previousRegs, const CMyArray<int>& inputRegs, const CMyArray<int>& outputRegs,
    CMyArray<double> lowLimits, CMyArray<double> highLimits, const CMyArray<int>& lowStateRegs,
    const CMyArray<int>& highStateRegs) {
    const int n = previousRegs.GetSize();
    MY_ASSERT(inputRegs.GetSize() == n && outputRegs.GetSize() == n && lowLimits.GetSize() == n &&
                  highLimits.GetSize() == n && lowStateRegs.GetSize() == n && highStateRegs.GetSize() == n,
              u"UpdateLoop_Soft_Limit_v: the lists differ in length");
    if (n == 0) return 0;
    lowLimits = FiniteLimits(lowLimits, true);
    highLimits = FiniteLimits(highLimits, false);

    ZR_Controller_Stack stackT(iThread, n), stackV(iThread, n);
    const CMyArray<int> T = stackT, V = stackV;
    const CMyArray<int>&A = previousRegs, &B = inputRegs, &O = outputRegs;
    int count = 0;
    // Falling (B <= A): O = min(max(low, B), A).
    count += X::CMPLE_R_R_BATCH(iThread, B, A, T);
    count += X::SET_REG_VAL_BATCH(iThread, V, lowLimits);
    count += X::MAX_R_R_BATCH(iThread, V, B, V);
    count += X::MIN_R_R_BATCH(iThread, V, A, V);
    count += X::SELECT_R_BATCH(iThread, V, T, O);
    // Rising: O = max(min(high, B), A).
    count += X::CMPE_R_ZERO_BATCH(iThread, T, T);
    count += X::SET_REG_VAL_BATCH(iThread, V, highLimits);
    count += X::MIN_R_R_BATCH(iThread, V, B, V);
    count += X::MAX_R_R_BATCH(iThread, V, A, V);
    count += X::SELECT_R_BATCH(iThread, V, T, O);
    // The states describe the previous value.
    count += X::SET_REG_VAL_BATCH(iThread, V, lowLimits);
    count += X::CMPLE_R_R_BATCH(iThread, A, V, lowStateRegs);
    count += X::SET_REG_VAL_BATCH(iThread, V, highLimits);
    count += X::CMPL_R_R_BATCH(iThread, A, V, V);
    count += X::CMPE_R_ZERO_BATCH(iThread, V, highStateRegs);
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Sensor_Limit_v(int iThread,
                                                                         const CMyArray<int>& axisIndexList,
                                                                         const CMyArray<tAxis_Prop>& axisRecords,
                                                                         const CMyArray<int>& outputRegs) {
    const int n = axisIndexList.GetSize();
    MY_ASSERT(outputRegs.GetSize() == n, u"UpdateLoop_Sensor_Limit_v: one output register per axis");
    for (int i = 0; i < n; ++i)
        MY_ASSERT(axisIndexList[i] >= 0 && axisIndexList[i] < axisRecords.GetSize(),
                  u"UpdateLoop_Sensor_Limit_v: an axis without a record");
    if (n == 0) return 0;

    ZR_Controller_Stack stackN(iThread, n), stackP(iThread, n), stackE(iThread, n), stackR(iThread, 1);
    const CMyArray<int> N = stackN, P = stackP, E = stackE;
    const int R = stackR;
    int count = 0;
    count += X::SET_REG_VAL_C_BATCH(iThread, N, 0.0);
    count += X::SET_REG_VAL_C_BATCH(iThread, P, 0.0);
    count += X::SET_REG_VAL_C_BATCH(iThread, E, 0.0);
    CMyArray<int> pos, delayed, negCounters, posCounters;
    for (int i = 0; i < n; ++i) {
        const tAxis_Prop& a = axisRecords[axisIndexList[i]];
        count += CountActiveInputs(iThread, a.gcNegLimit, N[i], R);
        count += CountActiveInputs(iThread, a.gcPosLimit, P[i], R);
        count += CountActiveInputs(iThread, a.gcStopInput, E[i], R);
        pos.Add(a.nReg_Pos);
        delayed.Add(a.nReg_DelayedTarget);
        negCounters.Add(a.nReg_SensorCntNeg);
        posCounters.Add(a.nReg_SensorCntPos);
    }
    count += X::COPY_R_BATCH(iThread, N, negCounters);
    count += X::COPY_R_BATCH(iThread, P, posCounters);

    ZR_Controller_Stack stackW(iThread, n);
    const CMyArray<int> W = stackW;
    const CMyArray<int>& O = outputRegs;
    count += X::COPY_R_BATCH(iThread, delayed, O);
    // Not above the position, with an active negative switch: hold.
    count += X::CMPLE_R_R_BATCH(iThread, delayed, pos, W);
    count += X::SELECT_R_BATCH(iThread, negCounters, W, W);
    count += X::SELECT_R_BATCH(iThread, pos, W, O);
    // Not below the position, with an active positive switch: hold.
    count += X::CMPLE_R_R_BATCH(iThread, pos, delayed, W);
    count += X::SELECT_R_BATCH(iThread, posCounters, W, W);
    count += X::SELECT_R_BATCH(iThread, pos, W, O);
    // An active stop input holds the axis whichever way its target lies.
    count += X::SELECT_R_BATCH(iThread, pos, E, O);
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Stop_Input_v(int iThread,
                                                                           const CMyArray<tAxis_Prop>& axisRecords) {
    CAxisLinkPort& port = AxisLinkPort();
    int count = 0;
    for (int a = 0; a < axisRecords.GetSize(); ++a) {
        const tAxis_Prop& rec = axisRecords[a];
        if (rec.gcStopInput.GetSize() == 0) continue;
        ZR_Controller_Stack stack(iThread, 2);
        const int sum = stack[0], R = stack[1];
        port.SET_REG_VAL(iThread, sum, 0.0);
        ++count;
        count += CountActiveInputs(iThread, rec.gcStopInput, sum, R);
        // Stopped in every pass while the input stays active, so a move
        // issued meanwhile does not run on.
        ZR_Controller_Jmp active;
        count += active.IF_NOT_EQUAL(iThread, sum, 0.0);
        port.CONDITION_NEG_JMP(iThread, rec.nReg_Mapped, 1.0, 4);
        port.CHECK_BE_AXIS_RUN(iThread, a, R);
        port.CONDITION_JMP(iThread, R, 0.0, 2);
        port.STOP_S(iThread, a);
        count += 4;
        count += active.END_IF();
    }
    return count;
}
