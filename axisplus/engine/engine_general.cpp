// Pause, resume and stop of lists of axes and precise-trigger outputs: each
// service emits a short program on one controller thread, the working
// thread, and the stop holds the controller lock for its whole run.
#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/engine/controller_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using ZR_Controller_Extend_Cmd::CLock_AtomThreadIns;

namespace {

bool Contains(const CMyArray<int>& list, int value) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == value) return true;
    return false;
}

}  // namespace

int Engine::General_CheckArgs(const char* function, const CMyArray<int>* gnThread, const CMyArray<int>& giAxis,
                              const CMyArray<int>& giIoOut, const CMyArray<int>& gbIoOutState) {
    MY_ASSERT(giIoOut.GetSize() == gbIoOutState.GetSize(),
              u"giIoOut and gbIoOutState differ in length");
    if (gnThread && !CCheckUserVar::Check(function, "gnThread", *gnThread, ArgValid_NonNegative, 0)) return 0;
    if (!CCheckUserVar::Check(function, "giAxis", giAxis, ArgValid_NonNegative, 0)) return 0;
    if (!CCheckUserVar::Check(function, "giIoOut", giIoOut, ArgValid_NonNegative, 0)) return 0;
    if (!CCheckUserVar::Check(function, "gbIoOutState", gbIoOutState, ArgValid_Level, 0)) return 0;
    return 1;
}

int Engine::General_WorkingThread() {
    const int thread = Get_Free_Thread(0);
    if (thread == -2) return -2;
    // Its thread check rejects -1 (no free thread) with its box and the report.
    SetBackJmpInsSize_Ex(thread, 3000);
    return thread;
}

int Engine::General_AxisPause_Ins(int iThread, int nAxis, int iReg) {
    CAxisLinkPort& port = AxisLinkPort();
    // A limit of exactly 0 would hold the pause's deceleration for ever:
    // it becomes 1.0; any other value stays.
    port.GET_MAX_VEL(iThread, nAxis, iReg);
    port.CONDITION_NEG_JMP(iThread, iReg, 0.0, 2);
    port.SET_MAX_VEL(iThread, nAxis, 1.0);
    port.GET_MAX_ACC(iThread, nAxis, iReg);
    port.CONDITION_NEG_JMP(iThread, iReg, 0.0, 2);
    port.SET_MAX_ACC(iThread, nAxis, 1.0);
    port.GET_MAX_JERK(iThread, nAxis, iReg);
    port.CONDITION_NEG_JMP(iThread, iReg, 0.0, 2);
    port.SET_MAX_JERK(iThread, nAxis, 1.0);
    port.AXIS_PAUSE(iThread, nAxis);
    return 10;
}

void Engine::General_Outputs(int iThread, const CMyArray<int>& giIoOut, const CMyArray<int>& gbIoOutState) {
    MY_ASSERT(giIoOut.GetSize() == gbIoOutState.GetSize(), u"giIoOut and gbIoOutState differ in length");
    for (int j = 0; j < giIoOut.GetSize(); ++j) {
        MY_ASSERT(giIoOut[j] >= 0 && (gbIoOutState[j] == 0 || gbIoOutState[j] == 1),
                  u"an output below 0 or a state other than 0 and 1");
        // Both book their own instructions.
        Clear_Output_Fifo(iThread, giIoOut[j]);
        DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(iThread, giIoOut[j], 0.0, gbIoOutState[j]);
    }
}

int Engine::General_PauseAndWait_Ins(int iThread, int iReg, const CMyArray<int>& giAxis, const CMyArray<int>& giIoOut,
                                     const CMyArray<int>& gbIoOutState, bool bWait) {
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    int count = 1;
    for (int i = 0; i < giAxis.GetSize(); ++i) count += General_AxisPause_Ins(iThread, giAxis[i], iReg);
    General_Outputs(iThread, giIoOut, gbIoOutState);
    if (bWait) {
        for (int i = 0; i < giAxis.GetSize(); ++i) port.TILL_AXIS_PAUSE(iThread, giAxis[i]);
        count += giAxis.GetSize();
        // Set again once every listed axis stands.
        General_Outputs(iThread, giIoOut, gbIoOutState);
    }
    return count;
}

int Engine::GENERAL_PAUSE(int iThread, CMyArray<int> giAxis, CMyArray<int> giIoOut, CMyArray<int> gbIoOutState,
                          int bWait) {
    if (!General_CheckArgs("ZR_VovoziVuzodoverExtend_Client_Internal::GENERAL_PAUSE", nullptr, giAxis, giIoOut,
                           gbIoOutState))
        return 0;
    int thread = iThread;
    if (thread == -1) {
        thread = General_WorkingThread();
        if (thread == -2) return 0;
    } else {
        SetBackJmpInsSize_Ex(thread, 3000);
    }
    ZR_Controller_Stack stack(thread);
    const int r = stack[0];
    int count = 0;
    {
        CLock_AtomThreadIns atom(thread);
        count = General_PauseAndWait_Ins(thread, r, giAxis, giIoOut, gbIoOutState, bWait == 1);
    }
    if (bWait == 1 && ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread) != 1) return 0;
    return count;
}

int Engine::General_Resume(CMyArray<int> giAxis, CMyArray<int> giIoOut, CMyArray<int> gbIoOutState) {
    if (!General_CheckArgs("ZR_VovoziVuzodoverExtend_Client_Internal::General_Resume", nullptr, giAxis, giIoOut,
                           gbIoOutState))
        return 0;
    const int thread = General_WorkingThread();
    if (thread == -2) return 0;
    ZR_Controller_Stack stack(thread);
    {
        CLock_AtomThreadIns atom(thread);
        CAxisLinkPort& port = AxisLinkPort();
        for (int i = 0; i < giAxis.GetSize(); ++i) port.AXIS_RESUME(thread, giAxis[i]);
        General_Outputs(thread, giIoOut, gbIoOutState);
    }
    return ReleaseSGO_Extend(thread, giAxis) == 1 ? 1 : 0;
}

int Engine::General_Stop(CMyArray<int> gnThread, CMyArray<int> giAxis, CMyArray<int> giIoOut,
                         CMyArray<int> gbIoOutState) {
    if (!General_CheckArgs("ZR_VovoziVuzodoverExtend_Client_Internal::General_Stop", &gnThread, giAxis, giIoOut,
                           gbIoOutState))
        return 0;
    const int thread = General_WorkingThread();
    if (thread == -2) return 0;
    ZR_Controller_Stack stack(thread);
    const int r = stack[0];
    CAxisLinkPort& port = AxisLinkPort();
    using ZR_Controller_Extend_Cmd::WaitForAllInsFinish;

    // The scan loop is held at its safe point until the lock is left, so it
    // neither clears threads nor regenerates while the stop runs.
    CControllerLock lock(*this, thread);

    // Pause: every listed axis decelerates and stands.
    {
        CLock_AtomThreadIns a(thread);
        General_PauseAndWait_Ins(thread, r, giAxis, giIoOut, gbIoOutState, true);
    }
    lock.FlushCmd();
    if (WaitForAllInsFinish(thread) != 1) return 0;

    // Clear: the listed threads lose what they still hold. An axis that one
    // of them interpolates with but the caller did not list is paused too,
    // otherwise it would be left running an interpolation cut short.
    CMyArray<int> uncovered, uncoveredThread;
    {
        CLock_AtomThreadIns b(thread);
        if (WaitForAllInsFinish(thread) != 1) return 0;
        for (int i = 0; i < giAxis.GetSize(); ++i) port.TILL_AXIS_PAUSE(thread, giAxis[i]);
        for (int x = 0; x < m_cRuntime.gcAxisState.GetSize(); ++x) {
            const tAxis_State& s = m_cRuntime.gcAxisState[x];
            const int joint = s.nJointThread.Get();
            if (s.bMapped.Get() == 1 && Contains(gnThread, joint) && !Contains(giAxis, x)) {
                uncovered.Add(x);
                uncoveredThread.Add(joint);
            }
        }
        for (int i = 0; i < uncovered.GetSize(); ++i) port.TILL_AXIS_PAUSE(thread, uncovered[i]);
        for (int i = 0; i < gnThread.GetSize(); ++i) {
            MY_ASSERT(gnThread[i] >= 0, u"General_Stop: a thread below 0");
            // The working thread carries this very program.
            if (gnThread[i] != thread) port.CLEAR_THREAD_INS(thread, gnThread[i]);
        }
    }
    lock.FlushCmd();
    if (WaitForAllInsFinish(thread) != 1) return 0;

    // Release: stopped with their own limits, the pause lifted.
    {
        CLock_AtomThreadIns c(thread);
        for (const CMyArray<int>* list : {&giAxis, &uncovered})
            for (int i = 0; i < list->GetSize(); ++i) {
                ZR_Controller_Extend_Cmd::STOP_AXIS_BY_LIMITS(thread, (*list)[i]);
                port.AXIS_RESUME(thread, (*list)[i]);
            }
        General_Outputs(thread, giIoOut, gbIoOutState);
    }
    if (ReleaseSGO_Extend(thread, giAxis) != 1) return 0;
    lock.FlushCmd();
    if (WaitForAllInsFinish(thread) != 1) return 0;

    if (uncovered.GetSize() > 0) {
        CMyStringW text;
        text.Format(u"调用 General_Stop 清除线程 %d 时 ,\n检测到该线程正在执行的插补轴 %d 不在停止轴列表中 ,"
                    u"\n请检查输入参数与执行逻辑是否相符 .",
                    uncoveredThread[0], uncovered[0]);
        ShowMessageBox(text);
    }
    return 1;
}
