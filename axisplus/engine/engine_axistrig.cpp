// Axis position triggers (records the looping program carries out), the
// controller wait for an axis position and virtual axes fed from a register
// of the scan thread.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

void ZR_VovoziVuzodoverExtend_Client_Internal::RetireTrigRecords(CMyArray<tAxis_Trig>& list, int nFrom) {
    for (int i = nFrom; i < list.GetSize(); ++i) {
        if (list[i].nReg_NextPos != -1) m_gnRetiredTrigRegs.Add(list[i].nReg_NextPos);
        if (list[i].nReg_Remain != -1) m_gnRetiredTrigRegs.Add(list[i].nReg_Remain);
    }
    if (nFrom < list.GetSize()) list.SetArraySize(nFrom);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Trig_Output(int nAxis, int nMode, double fFirstPos,
                                                                    double fIncrement, int nCount, int nTarget,
                                                                    int nAction, double fUnused) {
    (void)fUnused;
    Update_Prop();
    MY_ASSERT(nAxis >= 0, u"Set_Axis_Trig_Output: negative axis number");
    // Refused before any register is taken: the record could not hold them.
    MY_ASSERT(nAxis < kAxisRecordLimit, u"Set_Axis_Trig_Output: axis number past the records' limit");
    tAxis_Trig trig;
    trig.nMode = nMode;
    trig.fFirstPos = fFirstPos;
    trig.fIncrement = fIncrement;
    trig.nCount = nCount;
    trig.nAction = nAction;
    trig.nTarget = nTarget;
    // The trigger registers are the scan thread's: without buffer sync they
    // would be the application's global registers.
    const int scan = SyncScanThread();
    CAxisLinkPort& port = AxisLinkPort();
    trig.nReg_NextPos = New_Reg();
    double value = fFirstPos;
    port.WriteControlerRegVal(scan, trig.nReg_NextPos, trig.nReg_NextPos, &value);
    if (nCount != -1) {
        trig.nReg_Remain = New_Reg();
        trig.nRemainMirror = nCount;  // until the worker reads the register back
        value = nCount;
        port.WriteControlerRegVal(scan, trig.nReg_Remain, trig.nReg_Remain, &value);
    }
    {
        CEngineWriteLock write(m_csEngine);
        GrowAxisRecords(nAxis).gcTrig.Add(trig);
    }
    return RequestLoopUpdate(1);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Axis_Trig_Count(int nAxis) {
    int sum = 0;
    bool removed = false;
    {
        CEngineWriteLock write(m_csEngine);
        if (nAxis < 0 || nAxis >= m_cConfig.gcAxis.GetSize()) return 0;
        CMyArray<tAxis_Trig>& list = m_cConfig.gcAxis[nAxis].gcTrig;
        for (int i = 0; i < list.GetSize(); ++i) sum += list[i].nRemainMirror;
        removed = list.GetSize() > 0;
        RetireTrigRecords(list, 0);
    }
    if (removed) RequestLoopUpdate(0);
    return sum;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Axis_Clear_Trig(int nAxis) {
    {
        CEngineWriteLock write(m_csEngine);
        if (nAxis < 0 || nAxis >= m_cConfig.gcAxis.GetSize()) return 0;
        RetireTrigRecords(m_cConfig.gcAxis[nAxis].gcTrig, 0);
    }
    return RequestLoopUpdate(1);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Axis_Get_Trigged_Count(int nAxis, int& nCount) {
    const CMyArray<tAxis_State>& m = m_cRuntime.gcAxisState;
    if (nAxis < 0 || nAxis >= m.GetSize()) return 0;
    nCount = m[nAxis].nTrigCounter.Get();
    return 1;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::TILL_AXIS_POS(int iThread, int nAxis, double fPos, int nDirection) {
    Update_Prop();
    int scan = -1, regPos = -1, regPrev = -1;
    {
        CEngineReadLock read(m_csEngine);
        MY_ASSERT(nAxis >= 0 && nAxis < m_cConfig.gcAxis.GetSize(), u"TILL_AXIS_POS: no such axis");
        scan = m_cConfig.cProp.nThreadCount - 1;
        regPos = m_cConfig.gcAxis[nAxis].nReg_Pos;
        regPrev = m_cConfig.gcAxis[nAxis].nReg_PrevPos;
    }
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    if (nDirection < -1 || nDirection > 1) return;
    ZR_Controller_Stack r(iThread, 2);
    const int r0 = r[0], r1 = r[1];
    // Waits, one control cycle per pass, until the register copied from the
    // scan thread compares true with fPos.
    auto until = [&](int nSourceReg, bool bAtOrBelow) {
        ZR_Controller_Jmp loop;
        loop.WHILE(iThread);
        X::COPY_REG_THREAD(iThread, scan, nSourceReg, iThread, r0);
        if (bAtOrBelow)
            port.CMPLE_R_C(iThread, r0, r0, fPos);
        else
            port.CMPHE_R_C(iThread, r0, r0, fPos);
        ZR_Controller_Jmp cond;
        cond.IF_EQUAL(iThread, r0, 1.0);
        loop.BREAK();
        cond.END_IF();
        port.TILLTIME(iThread, 1);
        loop.END_WHILE();
    };
    if (nDirection == 1) {
        until(regPrev, true);
        until(regPos, false);
        return;
    }
    if (nDirection == -1) {
        until(regPrev, false);
        until(regPos, true);
        return;
    }
    // Either way: note the starting side, then wait for fPos itself or the other side.
    X::COPY_REG_THREAD(iThread, scan, regPrev, iThread, r0);
    port.CMPLE_R_C(iThread, r0, r0, fPos);
    ZR_Controller_Jmp loop;
    loop.WHILE(iThread);
    X::COPY_REG_THREAD(iThread, scan, regPos, iThread, r1);
    {
        ZR_Controller_Jmp on;
        on.IF_EQUAL(iThread, r1, fPos);
        loop.BREAK();
        on.END_IF();
    }
    port.CMPLE_R_C(iThread, r1, r1, fPos);
    port.CMPE_R_R(iThread, r0, r1, r1);
    {
        ZR_Controller_Jmp crossed;
        crossed.IF_NOT_EQUAL(iThread, r1, 1.0);
        loop.BREAK();
        crossed.END_IF();
    }
    port.TILLTIME(iThread, 1);
    loop.END_WHILE();
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel,
                                                                             double fAcc, double fJerk) {
    Update_Prop();
    // The feeding register is the scan thread's: without buffer sync the axis
    // would follow an application's global register.
    const int scan = SyncScanThread();
    const int b = New_Reg();
    int q = -1;
    CAxisLinkPort& port = AxisLinkPort();
    {
        ZR_Controller_Stack stack(iThread, 1);
        q = stack;
        {
            X::CLock_AtomThreadIns whole(iThread);
            port.USE_LOCAL_REG(iThread);
            port.CHECK_BE_AXIS_MAP(iThread, nAxis, q);
            port.CONDITION_JMP(iThread, q, 1.0, fVel > 0 ? 5 : 2);
            port.SET_VIRTUAL_AXIS_MAP(iThread, scan, b, nAxis);
            if (fVel > 0) {
                port.SET_MAX_VEL(iThread, nAxis, fVel);
                port.SET_MAX_ACC(iThread, nAxis, fAcc);
                port.SET_MAX_JERK(iThread, nAxis, fJerk);
            }
        }
        if (X::WaitForAllInsFinish(iThread) != 1) return 0;
        double mapped = 0;
        if (port.ReadControlerRegVal(iThread, q, q, &mapped) != 1) return 0;
        if (mapped == 1.0) Delete_Reg(b);
    }
    return 1;
}
