// Sorted arrays kept in controller registers, worked on entirely by
// controller programs: elements are addressed through registers that hold
// register numbers (SET_REG_VAL_EX copies between the registers two pointer
// registers name).
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

// dst := the element the pointer register names (dst first holds its own number).
void ReadElement(CAxisLinkPort& port, int t, int nPtrReg, int nDstReg) {
    port.SET_REG_VAL(t, nDstReg, nDstReg);
    port.SET_REG_VAL_EX(t, t, nPtrReg, t, nDstReg);
}

// The element the pointer register names := the value of nValueReg, through
// the temporary nTmpReg.
void WriteElement(CAxisLinkPort& port, int t, int nValueReg, int nPtrReg, int nTmpReg) {
    port.SET_REG_VAL(t, nTmpReg, nValueReg);
    port.SET_REG_VAL_EX(t, t, nTmpReg, t, nPtrReg);
}

}  // namespace

void ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_INIT(int t, int B, int nCapacity) {
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_REG_VAL(t, B, nCapacity);
    port.SET_REG_VAL(t, B + 1, 0);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_MOVE(int t, int nSrcPtr, int nDstPtr, int nCountReg, int T) {
    CAxisLinkPort& port = AxisLinkPort();
    const int T0 = T, T1 = T + 1, T2 = T + 2, T3 = T + 3;
    port.CMPH_R_R(t, nSrcPtr, nDstPtr, T0);
    ZR_Controller_Jmp up;
    up.IF_EQUAL(t, T0, 1);
    // Source above the target: ascending from the first register.
    port.SET_REG_VAL_R(t, nCountReg, t, T0);
    port.SET_REG_VAL_R(t, nSrcPtr, t, T1);
    port.SET_REG_VAL_R(t, nDstPtr, t, T2);
    port.SET_REG_VAL(t, T3, 1);
    up.ELSE();
    // Otherwise descending from the last register, so an overlapping
    // target never overwrites a register still to be copied.
    port.ADD_R_C(t, nCountReg, T0, -1);
    port.ADD_R_R(t, nSrcPtr, T0, T1);
    port.ADD_R_R(t, nDstPtr, T0, T2);
    port.SET_REG_VAL_R(t, nCountReg, t, T0);
    port.SET_REG_VAL(t, T3, -1);
    up.END_IF();
    SetBackJmpInsSize_Ex(t, 20);
    ZR_Controller_Jmp loop;
    loop.WHILE(t);
    ZR_Controller_Jmp done;
    done.IF_EQUAL(t, T0, 0);
    loop.BREAK();
    done.END_IF();
    port.SET_REG_VAL_EX(t, t, T1, t, T2);
    port.ADD_R_C(t, T0, T0, -1);
    port.ADD_R_R(t, T1, T3, T1);
    port.ADD_R_R(t, T2, T3, T2);
    loop.END_WHILE();
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_INSERT_SORT(int t, int B, int v, int T) {
    CAxisLinkPort& port = AxisLinkPort();
    const int T0 = T, T1 = T + 1, T2 = T + 2, T3 = T + 3, T4 = T + 4;
    const int count = B + 1, first = B + 2;
    ZR_Controller_Jmp empty;
    empty.IF_EQUAL(t, count, 0);
    port.SET_REG_VAL_R(t, v, t, first);
    port.SET_REG_VAL(t, count, 1);
    empty.ELSE();
    port.CMPH_R_R(t, first, v, T3);
    ZR_Controller_Jmp smallest;
    smallest.IF_EQUAL(t, T3, 1);
    // A new smallest element: everything moves up by one.
    port.SET_REG_VAL(t, T1, first);
    port.SET_REG_VAL(t, T2, first + 1);
    ARRAY_MOVE(t, T1, T2, count, T4);
    port.SET_REG_VAL_R(t, v, t, first);
    port.ADD_R_C(t, count, count, 1);
    smallest.ELSE();
    port.SET_REG_VAL(t, T0, first);
    port.ADD_R_C(t, count, T2, B + 1);  // the last element's register
    ReadElement(port, t, T2, T3);
    port.CMPLE_R_R(t, T3, v, T3);
    ZR_Controller_Jmp append;
    append.IF_EQUAL(t, T3, 1);
    port.ADD_R_C(t, T2, T2, 1);
    WriteElement(port, t, v, T2, T4);
    port.ADD_R_C(t, count, count, 1);
    append.ELSE();
    // Bisection: element[T0] <= value < element[T2] until they are neighbours.
    SetBackJmpInsSize_Ex(t, 40);
    ZR_Controller_Jmp search;
    search.WHILE(t);
    port.ADD_R_R(t, T0, T2, T1);
    port.SET_REG_VAL(t, T3, 2);
    port.DIV_R_R(t, T1, T3, T1);
    port.FLOOR_R(t, T1, T1);
    port.CMPE_R_R(t, T0, T1, T3);
    ZR_Controller_Jmp met;
    met.IF_EQUAL(t, T3, 1);
    search.BREAK();
    met.END_IF();
    ReadElement(port, t, T1, T4);
    port.CMPH_R_R(t, T4, v, T3);
    ZR_Controller_Jmp above;
    above.IF_EQUAL(t, T3, 1);
    port.SET_REG_VAL_R(t, T1, t, T2);
    above.ELSE();
    port.SET_REG_VAL_R(t, T1, t, T0);
    above.END_IF();
    search.END_WHILE();
    port.ADD_R_C(t, T1, T1, 1);        // the insert address, behind equal elements
    port.ADD_R_C(t, T1, T2, 1);
    port.ADD_R_C(t, T1, T3, -first);   // the insert index
    port.SUB_R_R(t, count, T3, T3);    // the elements from there on
    ARRAY_MOVE(t, T1, T2, T3, T4);
    WriteElement(port, t, v, T1, T4);
    port.ADD_R_C(t, count, count, 1);
    append.END_IF();
    smallest.END_IF();
    empty.END_IF();
    port.CMPLE_R_R(t, count, B, T0);
    X::CONTROLLER_ASSERT(t, T0, u"ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_INSERT_SORT", __LINE__);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_REMOVE(int t, int B, int nIndexReg, int nCountReg, int T) {
    CAxisLinkPort& port = AxisLinkPort();
    const int T0 = T, T1 = T + 1, T2 = T + 2;
    port.CMPHE_R_C(t, nIndexReg, T0, 0);
    X::CONTROLLER_ASSERT(t, T0, u"ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_REMOVE", __LINE__);
    port.ADD_R_C(t, nIndexReg, T1, B + 2);  // the first removed element
    port.ADD_R_R(t, T1, nCountReg, T0);     // the first element kept behind them
    port.ADD_R_C(t, B + 1, T2, B + 1);      // the last element
    port.SUB_R_R(t, T2, T1, T2);
    ARRAY_MOVE(t, T0, T1, T2, T + 3);
    port.SUB_R_R(t, B + 1, nCountReg, B + 1);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ARRAY_SelfTest() {
    const int t = 0, B = 2, V = 20, T = 30;
    double values[6] = {10, 11, 12, 13, 14, 15};
    MY_ASSERT(AxisLinkPort().WriteControlerRegVal(t, 10, 15, values) == 1, u"ARRAY_SelfTest: the presets failed");
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(t);
    ARRAY_INIT(t, B, 10);
    // The integers from their registers first: the array reaches register
    // 10 only with its seventh element.
    for (int reg : {12, 13, 14, 11}) ARRAY_INSERT_SORT(t, B, reg, T);
    for (double v : {12.3, 12.2, 12.5}) {
        port.SET_REG_VAL(t, V, v);
        ARRAY_INSERT_SORT(t, B, V, T);
    }
    port.SET_REG_VAL(t, V, 1);
    port.SET_REG_VAL(t, V + 1, 1);
    ARRAY_REMOVE(t, B, V, V + 1, T);
    return X::WaitForAllInsFinish(t) == 1 ? 1 : 0;
}
