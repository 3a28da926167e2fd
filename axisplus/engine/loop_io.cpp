// Sections of the looping program that serve inputs rather than the axis
// binding: data inputs drained into registers, handwheels moving their axes,
// and the instruction-buffer state of every controller thread.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_DataIn(int iThread) {
    CMyArray<tDataIn_Config> inputs;
    {
        CEngineReadLock read(m_csEngine);
        inputs = m_cConfig.gcDataIn;
    }
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread);
    const int received = s[0];
    int count = 0;
    for (int i = 0; i < inputs.GetSize(); ++i) {
        const tDataIn_Config& in = inputs[i];
        if (in.nID == -1 || in.nReg == -1) continue;  // not refreshed into a register
        MY_ASSERT(in.nCounter != -1, u"UpdateLoop_DataIn: a refreshed data input without a counter register");
        // Every value that arrived since the last pass: the register ends
        // with the newest, the counter counts them all.
        ZR_Controller_Jmp drain;
        count += drain.WHILE(iThread);
        port.GET_DATA_INPUT(iThread, in.nID, in.nReg, received);
        ++count;
        {
            ZR_Controller_Jmp none;
            count += none.IF_EQUAL(iThread, received, 0.0);
            count += drain.BREAK();
            count += none.END_IF();
        }
        port.ADD_R_C(iThread, in.nCounter, in.nCounter, 1.0);
        ++count;
        count += drain.END_WHILE();
    }
    if (count > 0) Sign_Thread_Ins(iThread, count);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_HandWheel(int iThread) {
    CMyArray<tHandWheel> wheels;
    CMyArray<int> mappedRegs;  // per axis: the register the loop fills with its map state
    {
        CEngineReadLock read(m_csEngine);
        wheels = m_cConfig.gcHandWheel;
        mappedRegs.SetArraySize(m_cConfig.gcAxis.GetSize());
        for (int a = 0; a < mappedRegs.GetSize(); ++a) mappedRegs[a] = m_cConfig.gcAxis[a].nReg_Mapped;
    }
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread);
    const int value = s[0], flag = s[1];
    int count = 0;
    for (int i = 0; i < wheels.GetSize(); ++i) {
        const tHandWheel& w = wheels[i];
        if (w.bInitialised != 1 || w.fRatio == 0.0) continue;
        MY_ASSERT(w.nID != -1 && w.nBoundAxis != -1, u"UpdateLoop_HandWheel: an initialised handwheel without input or axis");
        MY_ASSERT(w.nBoundAxis >= 0 && w.nBoundAxis < mappedRegs.GetSize() && mappedRegs[w.nBoundAxis] >= 0,
                  u"UpdateLoop_HandWheel: the handwheel's axis is not an axis of the engine");
        const int axis = w.nBoundAxis;
        port.GET_DATA_INPUT(iThread, w.nID, value, flag);
        ++count;
        ZR_Controller_Jmp got;
        count += got.IF_NOT_EQUAL(iThread, flag, 0.0);
        ZR_Controller_Jmp mapped;
        count += mapped.IF_EQUAL(iThread, mappedRegs[axis], 1.0);
        // From the end position by value x ratio, with the axis's own S-curve move.
        port.SET_REG_VAL(iThread, flag, w.fRatio);
        port.MUL_R_R(iThread, value, flag, flag);
        port.GET_AXIS_END_POS(iThread, axis, value);
        port.ADD_R_R(iThread, value, flag, value);
        port.SGO_R(iThread, axis, value);
        count += 5;
        count += mapped.END_IF();
        count += got.END_IF();
    }
    if (count > 0) Sign_Thread_Ins(iThread, count);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Thread_Buffer_State(int iThread) {
    CMyArray<int> lengths, finished;
    {
        CEngineReadLock read(m_csEngine);
        lengths = m_cRuntime.gnReg_BufLen;
        finished = m_cRuntime.gnReg_Finished;
    }
    const int n = lengths.GetSize();
    if (n == 0) return;  // the properties are not read yet: no threads known
    MY_ASSERT(finished.GetSize() == n, u"UpdateLoop_Thread_Buffer_State: the two register lists differ in length");
    // One instruction over register ranges: each list must be one run.
    for (int t = 1; t < n; ++t)
        MY_ASSERT(lengths[t] == lengths[0] + t && finished[t] == finished[0] + t,
                  u"UpdateLoop_Thread_Buffer_State: the thread registers are not consecutive");
    AxisLinkPort().GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH(iThread, 0, n - 1, lengths[0], lengths[n - 1], finished[0],
                                                            finished[n - 1]);
    Sign_Thread_Ins(iThread, 1);
}
